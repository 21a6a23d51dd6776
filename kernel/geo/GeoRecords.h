#pragma once
// The coordinate-system records as the kernel exports them: a projection (CGeoProjection) owns a
// datum (CDatum), a spheroid (CSpheroid) and a prime meridian (CPrimeMeridian). Plug-ins bind
// to these operations in this order, so new operations go after the last one.
//
// Text is UTF-8 in memory; the flat records hold it as Windows-1251.

#include <stdexcept>
#include <string>
#include <vector>

class CDatum;
class CSpheroid;
class CPrimeMeridian;

class CGeoProjection {
public:
    CGeoProjection() = default;
    // The interface carries no data: copying it copies nothing.
    CGeoProjection(const CGeoProjection&) {}
    CGeoProjection& operator=(const CGeoProjection&) { return *this; }
    virtual ~CGeoProjection() = default;

    // 1 when the record is bound to a catalogue entry.
    virtual int HasNode() const = 0;
    // 1 when the model type is 0.
    virtual int IsEmpty() const = 0;
    virtual std::string GetName() const = 0;
    // The name of the catalogue category the projection belongs to.
    virtual std::string GetCategory() const = 0;
    virtual CDatum* GetDatum() const = 0;
    virtual CSpheroid* GetSpheroid() const = 0;
    // The projection kind, 0 to 90.
    virtual int GetType() const = 0;
    // The ten parameters, read and written in place.
    virtual double* GetParams() = 0;
    virtual double GetParam(int index) const = 0;
    virtual int GetZone() const = 0;
    // 0 none, 1 geographic, 2 projected, 3 geocentric, 4 local plane.
    virtual int GetModelType() const = 0;
    // The unit code of the coordinates (10000: no unit).
    virtual int GetUnit() const = 0;
    virtual CPrimeMeridian* GetPrimeMeridian() const = 0;
    // Nonzero: the projected transformers take their latitudes as geocentric.
    virtual int GetTag() const = 0;
    virtual void SetName(const char* name) = 0;
    virtual void SetCategory(const char* category) = 0;
    // Takes ownership of the datum and deletes the one held. The datum held already, null, or a
    // datum of another implementation is refused and the record stays as it was.
    virtual void SetDatum(CDatum* datum) = 0;
    virtual void SetSpheroid(CSpheroid* spheroid) = 0;
    virtual void SetType(int type) = 0;
    virtual void SetParam(int index, double value) = 0;
    virtual void SetZone(int zone) = 0;
    virtual void SetModelType(int modelType) = 0;
    // A projection of model type 0 becomes a local plane (4) first.
    virtual void SetUnit(int unit) = 0;
    virtual void SetPrimeMeridian(CPrimeMeridian* primeMeridian) = 0;
    virtual void SetTag(int tag) = 0;
    virtual int IsEqual(CGeoProjection* other, int ignoreNames) const = 0;
    virtual void CopyFrom(CGeoProjection* other) = 0;
    virtual CGeoProjection* Clone() const = 0;
    virtual long GetSerializeSize(void* buffer, int read) const = 0;
    virtual long Serialize(void* buffer, int read) = 0;
};

class CDatum {
public:
    CDatum() = default;
    CDatum(const CDatum&) {}
    CDatum& operator=(const CDatum&) { return *this; }
    virtual ~CDatum() = default;

    virtual int HasNode() const = 0;
    virtual int IsSameNode(CDatum* other) const = 0;
    virtual std::string GetName() const = 0;
    virtual void SetName(const char* name) = 0;
    // 0 three-parameter shift, 1 seven-parameter transformation, 2 none.
    virtual int GetMethod() const = 0;
    virtual void SetMethod(int method) = 0;
    // dx, dy, dz (metres), rx, ry, rz (radians), scale (1 + ppm / 1e6), in place.
    virtual double* GetParams() = 0;
    virtual double GetParam(int index) const = 0;
    virtual void SetParam(int index, double value) = 0;
    virtual int IsEqual(CDatum* other, int ignoreNames) const = 0;
    virtual void CopyFrom(CDatum* other) = 0;
    virtual CDatum* Clone() const = 0;
    virtual long GetSerializeSize(void* buffer, int read) const = 0;
    virtual long Serialize(void* buffer, int read) = 0;
};

class CSpheroid {
public:
    CSpheroid() = default;
    CSpheroid(const CSpheroid&) {}
    CSpheroid& operator=(const CSpheroid&) { return *this; }
    virtual ~CSpheroid() = default;

    virtual int HasNode() const = 0;
    virtual int IsSameNode(CSpheroid* other) const = 0;
    virtual std::string GetName() const = 0;
    // The semi-major axis converted into `unit`.
    virtual double GetSemiMajor(int unit) const = 0;
    virtual double GetInvFlattening() const = 0;
    virtual int GetUnit() const = 0;
    virtual void SetName(const char* name) = 0;
    // Stored as given, in the spheroid's unit.
    virtual void SetSemiMajor(double semiMajor) = 0;
    virtual void SetInvFlattening(double invFlattening) = 0;
    // Changes the code only, not the stored axis.
    virtual void SetUnit(int unit) = 0;
    virtual int IsEqual(CSpheroid* other, int ignoreNames) const = 0;
    virtual void CopyFrom(CSpheroid* other) = 0;
    virtual CSpheroid* Clone() const = 0;
    virtual long GetSerializeSize(void* buffer, int read) const = 0;
    virtual long Serialize(void* buffer, int read) = 0;
};

class CPrimeMeridian {
public:
    CPrimeMeridian() = default;
    CPrimeMeridian(const CPrimeMeridian&) {}
    CPrimeMeridian& operator=(const CPrimeMeridian&) { return *this; }
    virtual ~CPrimeMeridian() = default;

    virtual int HasNode() const = 0;
    virtual int IsSameNode(CPrimeMeridian* other) const = 0;
    virtual std::string GetName() const = 0;
    virtual void SetName(const char* name) = 0;
    // Stored as given, in the meridian's unit.
    virtual void SetLongitude(double longitude) = 0;
    // The Greenwich longitude converted into `unit`.
    virtual double GetLongitude(int unit) const = 0;
    virtual int GetUnit() const = 0;
    virtual void SetUnit(int unit) = 0;
    virtual int IsEqual(CPrimeMeridian* other, int ignoreNames) const = 0;
    virtual void CopyFrom(CPrimeMeridian* other) = 0;
    virtual CPrimeMeridian* Clone() const = 0;
    virtual long GetSerializeSize(void* buffer, int read) const = 0;
    virtual long Serialize(void* buffer, int read) = 0;
};

// An owning list of records, as the catalogue's users keep them.
template <class T>
class CGeoObjectList {
public:
    CGeoObjectList() = default;
    CGeoObjectList(const CGeoObjectList&) = delete;
    CGeoObjectList& operator=(const CGeoObjectList&) = delete;
    ~CGeoObjectList() { RemoveAll(); }

    // Appends the record and takes ownership of it.
    void AddObject(T* object) { m_objects.push_back(object); }
    T* GetAt(long index) const
    {
        if (index < 0 || index >= GetLength())
            throw std::out_of_range("CGeoObjectList::GetAt");
        return m_objects[static_cast<size_t>(index)];
    }
    long GetLength() const { return static_cast<long>(m_objects.size()); }
    // Deletes every record in index order and empties the list.
    void RemoveAll()
    {
        for (T* object : m_objects)
            delete object;
        m_objects.clear();
    }

private:
    std::vector<T*> m_objects;
};
