#include "core/Rect.h"

namespace {

// Shared by both rectangle classes: the strip of the old object left of or right of `other`
// goes into `other`, the strip above or below it into the object.
template <typename R>
void SplitDifference(R& self, R& other)
{
    const R o = self;
    const R t = other;
    if (t.left > o.left) {
        other.left = o.left;
        other.right = t.left;
    } else {
        other.left = t.right;
        other.right = o.right;
    }
    if (t.top > o.top) {
        self.top = o.top;
        self.bottom = t.top;
        other.top = t.top;
        other.bottom = o.bottom;
    } else {
        self.top = t.bottom;
        self.bottom = o.bottom;
        other.top = o.top;
        other.bottom = t.bottom;
    }
    self.NormalizeRect();
    other.NormalizeRect();
}

// Grip zones run from c - 3 to c + 4 around each grip coordinate, both ends included.
bool InZone(int64_t v, int64_t c)
{
    return ov::WrapSub(c, 3) <= v && v <= ov::WrapAdd(c, 4);
}

}  // namespace

int COV_Rect64::Get2RectDif(COV_Rect64& other)
{
    SplitDifference(*this, other);
    return 0;
}

int COV_RectD::Get2RectDif(COV_RectD& other)
{
    SplitDifference(*this, other);
    return 1;
}

int COV_Rect64::HitTest(const COV_Point64& p) const
{
    const int64_t cx = ov::WrapAdd(left, right) / 2;
    const int64_t cy = ov::WrapAdd(top, bottom) / 2;
    struct Grip {
        int64_t x;
        int64_t y;
        int code;
    };
    const Grip grips[] = {
        {cx, cy, 8},     {left, top, 0},    {cx, top, 4},     {right, top, 1}, {right, cy, 5},
        {right, bottom, 2}, {cx, bottom, 6}, {left, bottom, 3}, {left, cy, 7},
    };
    for (const Grip& g : grips) {
        if (InZone(p.x, g.x) && InZone(p.y, g.y))
            return g.code;
    }
    COV_Rect64 grown(*this);
    grown.InflateRect(3, 3);
    return grown.PointInRect(p) ? 8 : -1;
}
