#pragma once
// The line property of a normal, hash or marker line item: a sideways offset of the whole line
// and the two end markers (CLineMarker), each a marker style drawn at one end with its own
// colour, size and angle.
//
// Marker styles that end markers take are registered in the set of the item's line style and
// held with one reference. An item without a style, or whose style has lost its set, has
// nowhere to register them: setting or binding a marker style then changes nothing.
//
// Records (little-endian): the property 80 bytes (offset f64, start marker, end marker); an end
// marker 36 bytes (GUID of its marker style, COLORREF, size f64, angle f64). Reading refuses a
// record whose offset, size or angle is not finite.

#include <cstddef>
#include <cstdint>

#include "platform/Dib.h"
#include "platform/Guid.h"

class CKOR;
class Ckor_MemoryDC;
class COV_StyleMarker;
class COV_StyleSet;
class COV_StyleLineItem;
class CStyleLineProperty;

constexpr int kLineMarkerRecordSize = 36;
constexpr int kLinePropertyRecordSize = 80;

class COV_StyleLineProperty {
public:
    COV_StyleLineProperty() = default;
    COV_StyleLineProperty(const COV_StyleLineProperty&) = default;
    COV_StyleLineProperty& operator=(const COV_StyleLineProperty&) { return *this; }

    virtual void BindMarkers(CKOR* kor) = 0;
    virtual double GetOffset() = 0;
    // The marker styles with one reference added for the caller, or null.
    virtual COV_StyleMarker* GetStartMarker() = 0;
    virtual uint32_t GetStartColor() = 0;
    virtual double GetStartSize() = 0;
    virtual double GetStartAngle() = 0;
    virtual COV_StyleMarker* GetEndMarker() = 0;
    virtual uint32_t GetEndColor() = 0;
    virtual double GetEndSize() = 0;
    virtual double GetEndAngle() = 0;
    virtual COV_StyleLineItem* GetOwner() = 0;
    virtual void SetOffset(double offset) = 0;
    virtual void SetStartMarker(COV_StyleMarker* style) = 0;
    virtual void SetStartColor(uint32_t colour) = 0;
    virtual void SetStartSize(double size) = 0;
    virtual void SetStartAngle(double angle) = 0;
    virtual void SetStartGuid(ov::GUID guid) = 0;
    virtual void SetEndMarker(COV_StyleMarker* style) = 0;
    virtual void SetEndColor(uint32_t colour) = 0;
    virtual void SetEndSize(double size) = 0;
    virtual void SetEndAngle(double angle) = 0;
    virtual void SetEndGuid(ov::GUID guid) = 0;
    virtual ~COV_StyleLineProperty() = default;
};

class CLineMarker {
public:
    explicit CLineMarker(CStyleLineProperty* property);
    CLineMarker(const CLineMarker&) = delete;
    CLineMarker& operator=(const CLineMarker&) = delete;
    // Releases the marker style unless the set-teardown flag is set.
    virtual ~CLineMarker();
    // Registers the style (or null) in the owning style's set and holds the set's answer;
    // the previous style is released last. Without a set nothing changes.
    virtual COV_StyleMarker* SetMarkerStyle(COV_StyleMarker* style);

    void BindStyle(CKOR* kor);
    int Serialize(void* buffer, int read, int param, size_t length);
    COV_StyleMarker* GetMarkerStyle();
    // The style as held, without a reference.
    COV_StyleMarker* PeekMarkerStyle() const { return m_style; }
    void SetGuid(const ov::GUID& guid) { m_pending = guid; }
    const ov::GUID& GetPendingGuid() const { return m_pending; }
    void CopyFrom(CLineMarker& source);
    void Reset();
    // Draws at (x, y) at the marker's own size, turned by the line's angle.
    void Draw(Ckor_MemoryDC* dc, int x, int y, double lineAngle);
    // The same at a size of the caller's (scaled drawing).
    void DrawSized(Ckor_MemoryDC* dc, int x, int y, double lineAngle, double size);
    void DestroyWithFlag(bool teardown);
    // What the destructor does, now, for a marker that lives inside its property: its style is
    // released unless `teardown`; the destructor that follows does nothing more.
    void EndInPlace(bool teardown);

    uint32_t GetColor() const { return m_colour; }
    void SetColor(uint32_t colour) { m_colour = colour; }
    double GetSize() const { return m_size; }
    void SetSize(double size) { m_size = size; }
    double GetAngle() const { return m_angle; }
    void SetAngle(double angle) { m_angle = angle; }

protected:
    // Swaps a style removed from its set for the style manager's default marker style.
    void ReplaceRemoved(Ckor_MemoryDC* dc);
    void Drop();

    CStyleLineProperty* m_property;
    COV_StyleMarker* m_style = nullptr;
    ov::GUID m_pending{};
    uint32_t m_colour = 0;
    double m_size = 0.0;
    double m_angle = 0.0;
    bool m_teardown = false;
};

class CStyleLineProperty : public COV_StyleLineProperty {
public:
    explicit CStyleLineProperty(COV_StyleLineItem* owner, double offset = 0.0);
    // Offset and both end markers of the source; the markers' styles are registered in the
    // new owner's set.
    CStyleLineProperty(COV_StyleLineItem* owner, CStyleLineProperty& source);
    CStyleLineProperty(const CStyleLineProperty&) = delete;
    CStyleLineProperty& operator=(const CStyleLineProperty&) = delete;
    ~CStyleLineProperty() override;

    void BindMarkers(CKOR* kor) override;
    double GetOffset() override { return m_offset; }
    COV_StyleMarker* GetStartMarker() override { return m_start->GetMarkerStyle(); }
    uint32_t GetStartColor() override { return m_start->GetColor(); }
    double GetStartSize() override { return m_start->GetSize(); }
    double GetStartAngle() override { return m_start->GetAngle(); }
    COV_StyleMarker* GetEndMarker() override { return m_end->GetMarkerStyle(); }
    uint32_t GetEndColor() override { return m_end->GetColor(); }
    double GetEndSize() override { return m_end->GetSize(); }
    double GetEndAngle() override { return m_end->GetAngle(); }
    COV_StyleLineItem* GetOwner() override { return m_owner; }
    void SetOffset(double offset) override { m_offset = offset; }
    void SetStartMarker(COV_StyleMarker* style) override { m_start->SetMarkerStyle(style); }
    void SetStartColor(uint32_t colour) override { m_start->SetColor(colour); }
    void SetStartSize(double size) override { m_start->SetSize(size); }
    void SetStartAngle(double angle) override { m_start->SetAngle(angle); }
    void SetStartGuid(ov::GUID guid) override { m_start->SetGuid(guid); }
    void SetEndMarker(COV_StyleMarker* style) override { m_end->SetMarkerStyle(style); }
    void SetEndColor(uint32_t colour) override { m_end->SetColor(colour); }
    void SetEndSize(double size) override { m_end->SetSize(size); }
    void SetEndAngle(double angle) override { m_end->SetAngle(angle); }
    void SetEndGuid(ov::GUID guid) override { m_end->SetGuid(guid); }

    int Serialize(void* buffer, int read, int param, size_t length);
    void Reset();
    void Scale(double factor);
    // Shifts the points in place by the property's offset.
    void OffsetPolyline(ov::POINT* points, int count) { OffsetPolylineBy(points, count, m_offset); }
    // Draws the end markers at their sizes times `sizeFactor`.
    void DrawMarkers(Ckor_MemoryDC* dc, const ov::POINT* points, int count, double sizeFactor = 1.0);
    void DestroyWithFlag(bool teardown);
    // For a property that lives inside its item: its destruction, when it comes, leaves the
    // marker styles alone when `teardown`.
    void SetTeardown(bool teardown) { m_teardown = teardown; }

    CLineMarker* Start() { return m_start; }
    CLineMarker* End() { return m_end; }
    // The set in which the owning item's style lives, or null.
    COV_StyleSet* OwnerSet();

    // Shifts the points by d to the left of travel (on the screen), mitred at the vertices.
    static void OffsetPolylineBy(ov::POINT* points, int count, double d);
    // The counter-clockwise screen angle of the direction (x1, y1) → (x2, y2), in degrees.
    static double DirectionAngle(double x1, double y1, double x2, double y2);
    // The point at distance s along the points (rounded), or the first point.
    static ov::POINT PointAlong(const ov::POINT* points, int count, double s, bool backwards);

protected:
    // Puts the markers (made for this property, owned by it from now on) in place of the present
    // ones, which end as a deletion ends them.
    void ReplaceMarkers(CLineMarker* start, CLineMarker* end);

    COV_StyleLineItem* m_owner;
    CLineMarker* m_start;
    CLineMarker* m_end;
    double m_offset;
    bool m_teardown = false;

private:
    // Ends a marker of m_start or m_end: in place when it is one of the property's own.
    void EndMarker(CLineMarker* marker, bool teardown);

    // The plain end markers live in the property, so that a line item does not allocate them one
    // by one (a style file holds thousands of items); m_start and m_end point at them unless a
    // derived property put markers of its own in their place.
    CLineMarker m_ownStart{this};
    CLineMarker m_ownEnd{this};
};

// The line property of a line item. The item's own property lives inside the item, so that an
// item does not allocate it (a style file holds thousands of items); a derived item may put a
// property of its own in its place, which the slot then owns.
class CLinePropertySlot {
public:
    CLinePropertySlot(COV_StyleLineItem* owner, double offset)
        : m_own(owner, offset)
    {
    }
    // A copy of the source's property for a new owner.
    CLinePropertySlot(COV_StyleLineItem* owner, CStyleLineProperty& source)
        : m_own(owner, source)
    {
    }
    CLinePropertySlot(const CLinePropertySlot&) = delete;
    CLinePropertySlot& operator=(const CLinePropertySlot&) = delete;
    // The item's destructor calls End first.
    ~CLinePropertySlot() = default;

    CStyleLineProperty* get() const { return m_current; }
    CStyleLineProperty* operator->() const { return m_current; }
    CStyleLineProperty& operator*() const { return *m_current; }
    operator CStyleLineProperty*() const { return m_current; }

    // Puts the property (made for the slot's item) in place of the present one, which ends.
    void Replace(CStyleLineProperty* property)
    {
        if (m_current != &m_own)
            m_current->DestroyWithFlag(false);
        m_current = property;
    }
    // Ends the property as the item ends; `teardown` as for DestroyWithFlag. The item's own
    // property lets go of its marker styles here, as a deleted one would; what is left of it
    // ends with the slot.
    void End(bool teardown)
    {
        if (m_current != &m_own)
            m_current->DestroyWithFlag(teardown);
        m_own.Start()->EndInPlace(teardown);
        m_own.End()->EndInPlace(teardown);
        m_own.SetTeardown(teardown);
        m_current = &m_own;
    }

private:
    CStyleLineProperty m_own;
    CStyleLineProperty* m_current = &m_own;
};
