#pragma once
// Rectangle value types. Both edges belong to a rectangle. Operations without "Geo" in their
// names treat y as growing downward (top <= bottom when normalised); the "Geo" operations treat
// y as growing upward (top >= bottom, top is the northern edge).
//
// Every two-argument operation reads both arguments before it writes, so the object itself
// may be passed as either argument.

#include "core/GeometryRecords.h"
#include "core/Point.h"

namespace ov::detail {

// Overlap box of a and b without any emptiness check; on equal values a's is taken.
template <typename R>
constexpr R OverlapBox(const R& a, const R& b)
{
    R r = a;
    r.left = a.left >= b.left ? a.left : b.left;
    r.top = a.top >= b.top ? a.top : b.top;
    r.right = a.right <= b.right ? a.right : b.right;
    r.bottom = a.bottom <= b.bottom ? a.bottom : b.bottom;
    return r;
}

// Bounding box of a and b; on equal values a's is taken.
template <typename R>
constexpr R BoundingBox(const R& a, const R& b)
{
    R r = a;
    r.left = a.left <= b.left ? a.left : b.left;
    r.top = a.top <= b.top ? a.top : b.top;
    r.right = a.right >= b.right ? a.right : b.right;
    r.bottom = a.bottom >= b.bottom ? a.bottom : b.bottom;
    return r;
}

}  // namespace ov::detail

// A rectangle with the two x values first; only its 64-bit instance occurs, as a source of
// COV_Rect64.
template <typename T>
struct COV_Rect {
    T left;
    T right;
    T top;
    T bottom;
};

class COV_Rect64 : public tagOV_RECT64 {
public:
    COV_Rect64() : tagOV_RECT64{0, 0, 0, 0} {}
    COV_Rect64(int64_t l, int64_t t, int64_t r, int64_t b) : tagOV_RECT64{l, t, r, b} {}
    COV_Rect64(const tagOV_POINT64& topLeft, const tagOV_POINT64& bottomRight)
        : tagOV_RECT64{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}
    {
    }
    explicit COV_Rect64(const tagOV_RECT64* r) : tagOV_RECT64(*r) {}
    COV_Rect64(const COV_Rect<int64_t>& r) : tagOV_RECT64{r.left, r.top, r.right, r.bottom} {}

    COV_Rect64& operator=(const tagOV_RECT64& r)
    {
        CopyRect(&r);
        return *this;
    }

    void SetRect(int64_t l, int64_t t, int64_t r, int64_t b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRect(const tagOV_POINT64& topLeft, const tagOV_POINT64& bottomRight)
    {
        SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(const tagOV_RECT64* r) { SetRect(r->left, r->top, r->right, r->bottom); }

    int64_t Width() const { return ov::WrapSub(right, left); }
    int64_t Height() const { return ov::WrapSub(bottom, top); }
    COV_Point64 TopLeft() const { return COV_Point64(left, top); }
    COV_Point64 BottomRight() const { return COV_Point64(right, bottom); }
    // Half the size: an offset from the top-left corner, not an absolute position.
    COV_Point64 CenterPoint() const { return COV_Point64(Width() / 2, Height() / 2); }

    void SwapLeftRight()
    {
        const int64_t t = left;
        left = right;
        right = t;
    }
    void SwapTopBottom()
    {
        const int64_t t = top;
        top = bottom;
        bottom = t;
    }

    int IsRectEmpty() const { return left == right && top == bottom ? 1 : 0; }
    int IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0 ? 1 : 0; }
    int PointInRect(int64_t px, int64_t py) const
    {
        return left <= px && px <= right && top <= py && py <= bottom ? 1 : 0;
    }
    int PointInRect(const tagOV_POINT64& p) const { return PointInRect(p.x, p.y); }
    int RectInRect(const tagOV_RECT64& inner) const
    {
        return PointInRect(inner.left, inner.top) && PointInRect(inner.right, inner.bottom) ? 1 : 0;
    }
    // Same size; positions are not compared.
    int EqualRect(const tagOV_RECT64& r) const
    {
        return Width() == ov::WrapSub(r.right, r.left) && Height() == ov::WrapSub(r.bottom, r.top) ? 1 : 0;
    }
    bool operator==(const tagOV_RECT64& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const tagOV_RECT64& r) const { return !(*this == r); }

    void InflateRect(int64_t dx, int64_t dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(int64_t l, int64_t t, int64_t r, int64_t b)
    {
        left = ov::WrapSub(left, l);
        top = ov::WrapSub(top, t);
        right = ov::WrapAdd(right, r);
        bottom = ov::WrapAdd(bottom, b);
    }
    void InflateRect(const tagOV_RECT64* r) { InflateRect(r->left, r->top, r->right, r->bottom); }
    void DeflateRect(int64_t dx, int64_t dy) { DeflateRect(dx, dy, dx, dy); }
    void DeflateRect(int64_t l, int64_t t, int64_t r, int64_t b)
    {
        left = ov::WrapAdd(left, l);
        top = ov::WrapAdd(top, t);
        right = ov::WrapSub(right, r);
        bottom = ov::WrapSub(bottom, b);
    }
    void DeflateRect(const tagOV_RECT64* r) { DeflateRect(r->left, r->top, r->right, r->bottom); }

    void OffsetRect(int64_t dx, int64_t dy)
    {
        left = ov::WrapAdd(left, dx);
        right = ov::WrapAdd(right, dx);
        top = ov::WrapAdd(top, dy);
        bottom = ov::WrapAdd(bottom, dy);
    }
    void OffsetRect(const tagOV_POINT64& p) { OffsetRect(p.x, p.y); }
    COV_Rect64& operator+=(const tagOV_POINT64& p)
    {
        OffsetRect(p.x, p.y);
        return *this;
    }
    COV_Rect64& operator-=(const tagOV_POINT64& p)
    {
        OffsetRect(ov::WrapNeg(p.x), ov::WrapNeg(p.y));
        return *this;
    }
    COV_Rect64 operator+(const tagOV_POINT64& p) const
    {
        COV_Rect64 r(*this);
        r += p;
        return r;
    }
    COV_Rect64 operator-(const tagOV_POINT64& p) const
    {
        COV_Rect64 r(*this);
        r -= p;
        return r;
    }

    void NormalizeRect()
    {
        if (left > right)
            SwapLeftRight();
        if (top > bottom)
            SwapTopBottom();
    }

    // The overlap of a and b; zero when they do not overlap. 0 when the result is empty.
    int IntersectRect(const tagOV_RECT64& a, const tagOV_RECT64& b)
    {
        tagOV_RECT64 r = ov::detail::OverlapBox(a, b);
        if (r.right < r.left || r.bottom < r.top)
            r = tagOV_RECT64{0, 0, 0, 0};
        CopyRect(&r);
        return IsRectEmpty() ? 0 : 1;
    }
    int UnionRect(const tagOV_RECT64& a, const tagOV_RECT64& b)
    {
        const tagOV_RECT64 r = ov::detail::BoundingBox(a, b);
        CopyRect(&r);
        return IsRectEmpty() ? 0 : 1;
    }
    // The overlap box without any check: rectangles apart leave right < left or bottom < top.
    int SubtractRect(const tagOV_RECT64& a, const tagOV_RECT64& b)
    {
        const tagOV_RECT64 r = ov::detail::OverlapBox(a, b);
        CopyRect(&r);
        return IsRectEmpty() ? 0 : 1;
    }
    COV_Rect64& operator+=(const tagOV_RECT64* r)
    {
        const tagOV_RECT64 u = ov::detail::BoundingBox<tagOV_RECT64>(*this, *r);
        CopyRect(&u);
        return *this;
    }
    COV_Rect64& operator-=(const tagOV_RECT64* r)
    {
        const tagOV_RECT64 o = ov::detail::OverlapBox<tagOV_RECT64>(*this, *r);
        CopyRect(&o);
        return *this;
    }
    COV_Rect64 operator+(const tagOV_RECT64* r) const
    {
        COV_Rect64 t(*this);
        t += r;
        return t;
    }
    COV_Rect64 operator-(const tagOV_RECT64* r) const
    {
        COV_Rect64 t(*this);
        t -= r;
        return t;
    }

    // For two rectangles of the same size offset from each other: afterwards this and `other`
    // together cover the part of the old object that `other` does not cover. Returns 0.
    int Get2RectDif(COV_Rect64& other);
    // Grip of a selection frame under the point: 0..7 for corners and sides, 8 inside, -1 outside.
    int HitTest(const COV_Point64& p) const;
};

class COV_RectD : public tagOV_RECTD {
public:
    COV_RectD() : tagOV_RECTD{0.0, 0.0, 0.0, 0.0} {}
    COV_RectD(const tagPARE& topLeft, const tagPARE& bottomRight)
        : tagOV_RECTD{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y}
    {
    }
    COV_RectD(double l, double t, double r, double b) : tagOV_RECTD{l, t, r, b} {}
    explicit COV_RectD(const tagOV_RECTD* r) : tagOV_RECTD(*r) {}
    COV_RectD(const tagOV_RECTD& r) : tagOV_RECTD(r) {}

    COV_RectD& operator=(const tagOV_RECTD& r)
    {
        CopyRect(&r);
        return *this;
    }

    void SetRect(double l, double t, double r, double b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRect(const tagPARE& topLeft, const tagPARE& bottomRight)
    {
        SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
    }
    void SetRectEmpty() { SetRect(0.0, 0.0, 0.0, 0.0); }
    void CopyRect(const tagOV_RECTD* r) { SetRect(r->left, r->top, r->right, r->bottom); }

    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    double WidthGeo() const { return right - left; }
    double HeightGeo() const { return top - bottom; }
    CPare TopLeft() const { return CPare(left, top); }
    CPare BottomRight() const { return CPare(right, bottom); }
    // Half the size: an offset from the top-left corner, not an absolute position.
    CPare CenterPoint() const { return CPare((right - left) * 0.5, (bottom - top) * 0.5); }

    void SwapLeftRight()
    {
        const double t = left;
        left = right;
        right = t;
    }
    void SwapTopBottom()
    {
        const double t = top;
        top = bottom;
        bottom = t;
    }

    int IsRectEmpty() const { return left == right && top == bottom ? 1 : 0; }
    int IsRectNull() const { return left == 0.0 && top == 0.0 && right == 0.0 && bottom == 0.0 ? 1 : 0; }
    int PointInRect(const tagPARE& p) const
    {
        return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom ? 1 : 0;
    }
    int PointInGeoRect(const tagPARE& p) const
    {
        return left <= p.x && p.x <= right && bottom <= p.y && p.y <= top ? 1 : 0;
    }
    int RectInRect(const tagOV_RECTD& inner) const
    {
        return PointInRect(CPare(inner.left, inner.top)) && PointInRect(CPare(inner.right, inner.bottom)) ? 1 : 0;
    }
    // Same size; positions are not compared.
    int EqualRect(const tagOV_RECTD& r) const
    {
        return Width() == r.right - r.left && Height() == r.bottom - r.top ? 1 : 0;
    }
    bool operator==(const tagOV_RECTD& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const tagOV_RECTD& r) const { return !(*this == r); }

    void InflateRect(double dx, double dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(double l, double t, double r, double b)
    {
        left -= l;
        top -= t;
        right += r;
        bottom += b;
    }
    void InflateRect(const tagOV_RECTD* r) { InflateRect(r->left, r->top, r->right, r->bottom); }
    void DeflateRect(double dx, double dy) { DeflateRect(dx, dy, dx, dy); }
    void DeflateRect(double l, double t, double r, double b)
    {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    void DeflateRect(const tagOV_RECTD* r) { DeflateRect(r->left, r->top, r->right, r->bottom); }

    void OffsetRect(double dx, double dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(const tagPARE& p) { OffsetRect(p.x, p.y); }
    COV_RectD& operator+=(const tagPARE& p)
    {
        OffsetRect(p.x, p.y);
        return *this;
    }
    COV_RectD& operator-=(const tagPARE& p)
    {
        OffsetRect(-p.x, -p.y);
        return *this;
    }
    COV_RectD operator+(const tagPARE& p) const
    {
        COV_RectD r(*this);
        r.OffsetRect(p.x, p.y);
        return r;
    }
    COV_RectD operator-(const tagPARE& p) const
    {
        COV_RectD r(*this);
        r.OffsetRect(-p.x, -p.y);
        return r;
    }

    void NormalizeRect()
    {
        if (left > right)
            SwapLeftRight();
        if (top > bottom)
            SwapTopBottom();
    }

    // The overlap of a and b; zero when they do not overlap. 0 only when the result is null,
    // so a single shared corner away from the origin gives 1.
    int IntersectRect(const tagOV_RECTD& a, const tagOV_RECTD& b)
    {
        tagOV_RECTD r = ov::detail::OverlapBox(a, b);
        if (r.right < r.left || r.bottom < r.top)
            r = tagOV_RECTD{0.0, 0.0, 0.0, 0.0};
        CopyRect(&r);
        return IsRectNull() ? 0 : 1;
    }
    int UnionRect(const tagOV_RECTD& a, const tagOV_RECTD& b)
    {
        const tagOV_RECTD r = ov::detail::BoundingBox(a, b);
        CopyRect(&r);
        return IsRectEmpty() ? 0 : 1;
    }
    // The overlap box without any check: rectangles apart leave right < left or bottom < top.
    int SubtractRect(const tagOV_RECTD& a, const tagOV_RECTD& b)
    {
        const tagOV_RECTD r = ov::detail::OverlapBox(a, b);
        CopyRect(&r);
        return IsRectEmpty() ? 0 : 1;
    }
    // Geographic overlap (y upward); zero when apart. 0 when the result is null.
    int IntersectGeoRect(const tagOV_RECTD& a, const tagOV_RECTD& b)
    {
        tagOV_RECTD r;
        r.left = a.left >= b.left ? a.left : b.left;
        r.right = a.right <= b.right ? a.right : b.right;
        r.top = a.top <= b.top ? a.top : b.top;
        r.bottom = a.bottom >= b.bottom ? a.bottom : b.bottom;
        if (r.right < r.left || r.bottom > r.top)
            r = tagOV_RECTD{0.0, 0.0, 0.0, 0.0};
        CopyRect(&r);
        return IsRectNull() ? 0 : 1;
    }
    COV_RectD& operator+=(const tagOV_RECTD* r)
    {
        const tagOV_RECTD u = ov::detail::BoundingBox<tagOV_RECTD>(*this, *r);
        CopyRect(&u);
        return *this;
    }
    COV_RectD& operator-=(const tagOV_RECTD* r)
    {
        const tagOV_RECTD o = ov::detail::OverlapBox<tagOV_RECTD>(*this, *r);
        CopyRect(&o);
        return *this;
    }
    COV_RectD operator+(const tagOV_RECTD* r) const
    {
        COV_RectD t(*this);
        t += r;
        return t;
    }
    COV_RectD operator-(const tagOV_RECTD* r) const
    {
        COV_RectD t(*this);
        t -= r;
        return t;
    }

    // As COV_Rect64::Get2RectDif; returns 1.
    int Get2RectDif(COV_RectD& other);
};

// A georeferenced bound with a vertical range. The vertical pair is zTop then zBottom here,
// the other way round in tagOV_RECT3DD.
class COV_Rect3DD : public COV_RectD {
public:
    double zTop;
    double zBottom;

    COV_Rect3DD() : COV_RectD(), zTop(0.0), zBottom(0.0) {}
    explicit COV_Rect3DD(const tagOV_RECTD* r) : COV_RectD(r), zTop(0.0), zBottom(0.0) {}
    COV_Rect3DD(const tagOV_RECTD& r) : COV_RectD(r), zTop(0.0), zBottom(0.0) {}
    COV_Rect3DD(const tagPARE& p1, const tagPARE& p2) : COV_RectD(p1, p2), zTop(0.0), zBottom(0.0) {}
    COV_Rect3DD(double l, double t, double r, double b) : COV_RectD(l, t, r, b), zTop(0.0), zBottom(0.0) {}
    // The first corner carries the lower height, the second the upper.
    COV_Rect3DD(const tagOV_POINT3DD& p1, const tagOV_POINT3DD& p2)
        : COV_RectD(p1.x, p1.y, p2.x, p2.y), zTop(p2.z), zBottom(p1.z)
    {
    }
    COV_Rect3DD(const tagOV_RECT3DD& r)
        : COV_RectD(r.left, r.top, r.right, r.bottom), zTop(r.zTop), zBottom(r.zBottom)
    {
    }
    // Nothing calls this form; which of the last two values would be zTop is not settled, so
    // both heights start at zero.
    COV_Rect3DD(double l, double t, double r, double b, double /*z1*/, double /*z2*/)
        : COV_RectD(l, t, r, b), zTop(0.0), zBottom(0.0)
    {
    }

    COV_Rect3DD(const COV_Rect3DD&) = default;
    COV_Rect3DD& operator=(const COV_Rect3DD&) = default;

    double Vertical() const { return zTop - zBottom; }

    using COV_RectD::operator+=;
    using COV_RectD::operator-=;
    COV_Rect3DD& operator+=(const COV_Point3DD& p)
    {
        OffsetRect(p.x, p.y);
        zTop += p.z;
        zBottom += p.z;
        return *this;
    }
    COV_Rect3DD& operator-=(const COV_Point3DD& p)
    {
        OffsetRect(-p.x, -p.y);
        zTop -= p.z;
        zBottom -= p.z;
        return *this;
    }

    using COV_RectD::PointInRect;
    using COV_RectD::PointInGeoRect;
    int PointInRect(const tagOV_POINT3DD& p) const { return COV_RectD::PointInRect(CPare(p.x, p.y)); }
    int PointInGeoRect(const tagOV_POINT3DD& p) const { return COV_RectD::PointInGeoRect(CPare(p.x, p.y)); }

    // left <= right and top >= bottom; the vertical pair is untouched.
    void NormalizeGeoRect()
    {
        if (left > right)
            SwapLeftRight();
        if (top < bottom)
            SwapTopBottom();
    }
    // Geographic bounding box (y upward); the vertical pair is untouched. 0 when the result
    // is null.
    int UnionGeoRect(const tagOV_RECTD& a, const tagOV_RECTD& b)
    {
        tagOV_RECTD r;
        r.left = a.left <= b.left ? a.left : b.left;
        r.bottom = a.bottom <= b.bottom ? a.bottom : b.bottom;
        r.right = a.right >= b.right ? a.right : b.right;
        r.top = a.top >= b.top ? a.top : b.top;
        CopyRect(&r);
        return IsRectNull() ? 0 : 1;
    }
};

static_assert(sizeof(COV_Rect64) == sizeof(tagOV_RECT64));
static_assert(sizeof(COV_RectD) == sizeof(tagOV_RECTD));
static_assert(sizeof(COV_Rect3DD) == 48);
