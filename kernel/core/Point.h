/*
 * Adds constructors, comparison and component-wise arithmetic to the plain point records. Each
 * class derives from its record and holds no data of its own, so records and classes convert into
 * each other freely. The compound operators change the object and return it, while the binary ones
 * build a new value. Double points use ordinary arithmetic; 64-bit integer points send sums,
 * differences and negation through the ov::Wrap helpers.
 */
#pragma once
// Point value types: a pair of doubles (2-D point, offset or size), 64-bit integer points
// and 3-D points. Plain records with member operations; copied bitwise.

#include "core/GeometryRecords.h"

class CPare : public tagPARE {
public:
    CPare() : tagPARE{0.0, 0.0} {}
    // Left implicit on purpose of use: a bare tagPARE can be passed wherever a CPare is taken by
    // value or const reference.
    CPare(const tagPARE& p) : tagPARE(p) {}
    CPare(double px, double py) : tagPARE{px, py} {}

    CPare& operator=(const tagPARE& p)
    {
        x = p.x;
        y = p.y;
        return *this;
    }

    // Exact comparison with no tolerance, so two results that differ in the last bit are unequal.
    // A point holding a NaN does not equal even itself.
    bool operator==(const tagPARE& p) const { return x == p.x && y == p.y; }
    bool operator!=(const tagPARE& p) const { return !(*this == p); }

    CPare& operator+=(const tagPARE& p)
    {
        x += p.x;
        y += p.y;
        return *this;
    }
    // Each component reads only its own counterpart, so p may be this same object: a -= a gives
    // (0, 0) for finite values.
    CPare& operator-=(const tagPARE& p)
    {
        x -= p.x;
        y -= p.y;
        return *this;
    }
    CPare operator+(const tagPARE& p) const { return CPare(x + p.x, y + p.y); }
    CPare operator-(const tagPARE& p) const { return CPare(x - p.x, y - p.y); }
    CPare operator-() const { return CPare(-x, -y); }

    // p turned about the origin by `angle` degrees in a y-down frame: a positive angle turns
    // counter-clockwise as seen on the screen. The object itself plays no part.
    static CPare RotatePare(const CPare& p, double angle);
};

// Integer point whose operators avoid plain + and -, because overflow of a signed integer is
// undefined behaviour in C++. New arithmetic added here should keep to the same helpers.
class COV_Point64 : public tagOV_POINT64 {
public:
    COV_Point64() : tagOV_POINT64{0, 0} {}
    COV_Point64(int64_t px, int64_t py) : tagOV_POINT64{px, py} {}
    COV_Point64(const tagOV_POINT64& p) : tagOV_POINT64(p) {}

    COV_Point64& operator=(const tagOV_POINT64& p)
    {
        x = p.x;
        y = p.y;
        return *this;
    }

    bool operator==(const tagOV_POINT64& p) const { return x == p.x && y == p.y; }
    bool operator!=(const tagOV_POINT64& p) const { return !(*this == p); }

    COV_Point64& operator+=(const tagOV_POINT64& p)
    {
        x = ov::WrapAdd(x, p.x);
        y = ov::WrapAdd(y, p.y);
        return *this;
    }
    COV_Point64& operator-=(const tagOV_POINT64& p)
    {
        x = ov::WrapSub(x, p.x);
        y = ov::WrapSub(y, p.y);
        return *this;
    }
    COV_Point64 operator+(const tagOV_POINT64& p) const { return COV_Point64(ov::WrapAdd(x, p.x), ov::WrapAdd(y, p.y)); }
    COV_Point64 operator-(const tagOV_POINT64& p) const { return COV_Point64(ov::WrapSub(x, p.x), ov::WrapSub(y, p.y)); }
    // Negation needs a helper as well: the smallest int64_t has no positive counterpart, so a
    // plain minus would overflow on it.
    COV_Point64 operator-() const { return COV_Point64(ov::WrapNeg(x), ov::WrapNeg(y)); }
};

// Follows COV_Point64 with a third component; a change to the arithmetic of one belongs in the
// other too.
class COV_Point3D64 : public tagOV_POINT3D64 {
public:
    COV_Point3D64() : tagOV_POINT3D64{0, 0, 0} {}
    COV_Point3D64(int64_t px, int64_t py, int64_t pz) : tagOV_POINT3D64{px, py, pz} {}
    COV_Point3D64(const tagOV_POINT3D64& p) : tagOV_POINT3D64(p) {}

    COV_Point3D64& operator=(const tagOV_POINT3D64& p)
    {
        x = p.x;
        y = p.y;
        z = p.z;
        return *this;
    }

    bool operator==(const tagOV_POINT3D64& p) const { return x == p.x && y == p.y && z == p.z; }
    bool operator!=(const tagOV_POINT3D64& p) const { return !(*this == p); }

    COV_Point3D64& operator+=(const tagOV_POINT3D64& p)
    {
        x = ov::WrapAdd(x, p.x);
        y = ov::WrapAdd(y, p.y);
        z = ov::WrapAdd(z, p.z);
        return *this;
    }
    COV_Point3D64& operator-=(const tagOV_POINT3D64& p)
    {
        x = ov::WrapSub(x, p.x);
        y = ov::WrapSub(y, p.y);
        z = ov::WrapSub(z, p.z);
        return *this;
    }
    COV_Point3D64 operator+(const tagOV_POINT3D64& p) const
    {
        return COV_Point3D64(ov::WrapAdd(x, p.x), ov::WrapAdd(y, p.y), ov::WrapAdd(z, p.z));
    }
    COV_Point3D64 operator-(const tagOV_POINT3D64& p) const
    {
        return COV_Point3D64(ov::WrapSub(x, p.x), ov::WrapSub(y, p.y), ov::WrapSub(z, p.z));
    }
    COV_Point3D64 operator-() const { return COV_Point3D64(ov::WrapNeg(x), ov::WrapNeg(y), ov::WrapNeg(z)); }
};

// All three components take part in == and in the arithmetic, so points at the same place with
// different heights are unequal here and equal under IsEqualXY.
class COV_Point3DD : public tagOV_POINT3DD {
public:
    COV_Point3DD() : tagOV_POINT3DD{0.0, 0.0, 0.0} {}
    COV_Point3DD(double px, double py, double pz) : tagOV_POINT3DD{px, py, pz} {}
    COV_Point3DD(const tagOV_POINT3DD& p) : tagOV_POINT3DD(p) {}

    COV_Point3DD& operator=(const tagOV_POINT3DD& p)
    {
        x = p.x;
        y = p.y;
        z = p.z;
        return *this;
    }

    bool operator==(const tagOV_POINT3DD& p) const { return x == p.x && y == p.y && z == p.z; }
    bool operator!=(const tagOV_POINT3DD& p) const { return !(*this == p); }
    // Plan position only; the height is ignored.
    bool IsEqualXY(const tagOV_POINT3DD& p) const { return x == p.x && y == p.y; }

    COV_Point3DD& operator+=(const tagOV_POINT3DD& p)
    {
        x += p.x;
        y += p.y;
        z += p.z;
        return *this;
    }
    COV_Point3DD& operator-=(const tagOV_POINT3DD& p)
    {
        x -= p.x;
        y -= p.y;
        z -= p.z;
        return *this;
    }
    COV_Point3DD operator+(const tagOV_POINT3DD& p) const { return COV_Point3DD(x + p.x, y + p.y, z + p.z); }
    COV_Point3DD operator-(const tagOV_POINT3DD& p) const { return COV_Point3DD(x - p.x, y - p.y, z - p.z); }
    COV_Point3DD operator-() const { return COV_Point3DD(-x, -y, -z); }
};

// These checks stop the build if a class gains a data member or a virtual function that makes it
// larger than its record. Equal sizes keep the element spacing of an array of either type the
// same.
static_assert(sizeof(CPare) == sizeof(tagPARE));
static_assert(sizeof(COV_Point64) == sizeof(tagOV_POINT64));
static_assert(sizeof(COV_Point3D64) == sizeof(tagOV_POINT3D64));
static_assert(sizeof(COV_Point3DD) == sizeof(tagOV_POINT3DD));
