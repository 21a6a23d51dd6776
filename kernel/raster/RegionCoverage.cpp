// How much of each pixel of one image block a complex region covers, from the region's
// rectangle approximation and the image's georeference: the weights with which function
// previews and plug-ins blend their results inside a selection.

#include <algorithm>
#include <cmath>

#include "core/RegionCmx.h"
#include "core/RgnD.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"

namespace {

// A rectangle as x and y ranges, whichever of top and bottom holds the smaller y.
struct Span {
    double x0, x1, y0, y1;
    bool Empty() const { return !(x0 < x1) || !(y0 < y1); }
};

Span SpanOf(const tagOV_RECTD& r)
{
    return {std::min(r.left, r.right), std::max(r.left, r.right), std::min(r.top, r.bottom),
            std::max(r.top, r.bottom)};
}

Span Intersect(const Span& a, const Span& b)
{
    return {std::max(a.x0, b.x0), std::min(a.x1, b.x1), std::max(a.y0, b.y0), std::min(a.y1, b.y1)};
}

bool Positive(double v)
{
    return std::isfinite(v) && v > 0.0;
}

}  // namespace

int COV_ImageInfo::GetMaskBlockEx(double* coverage, tagOV_POINT64& block, COV_RegionCmx* region, COV_Rect3DD* clip)
{
    if (!coverage || !region || !geoInfo || bandCount <= 0)
        return 0;
    const COV_RgnD* rgn = region->GetRgn();
    if (!rgn || rgn->GetSize() == 0) {
        if (!region->CreateRegion())
            return 0;
        rgn = region->GetRgn();
        if (!rgn)
            return 0;
    }
    const Span limit = clip ? SpanOf(*clip) : SpanOf(rgn->GetBoundRect());

    const int64_t bw = GetBlockWidth(0);
    const int64_t bh = GetBlockHeight(0);
    const tagOV_PIXELSIZE size = geoInfo->GetPixelSize();
    const double px = size.width;
    const double py = size.height;
    // A pixel without size has no cells to spread the area over.
    if (!Positive(px) || !Positive(py) || bw <= 0 || bh <= 0)
        return 0;
    const bool area = geoInfo->pixelKind == OV_PIXEL_AREA;
    const double hx = area ? px / 2 : 0.0;
    const double hy = area ? py / 2 : 0.0;
    const tagOV_MAPCOORDINATE ul = geoInfo->GetUpperLeftCenter();
    const tagOV_MAPCOORDINATE lr = geoInfo->GetLowerRightCenter();
    const double right = lr.x - hx + px;
    const double bottom = lr.y + hy - py;
    const double left = ul.x - hx;
    const double top = ul.y + hy;

    const double x0 = left + static_cast<double>(block.x) * static_cast<double>(bw) * px;
    const double y0 = top - static_cast<double>(block.y) * static_cast<double>(bh) * py;
    const double x1 = std::min(right, x0 + static_cast<double>(bw) * px);
    const double y1 = std::max(bottom, y0 - static_cast<double>(bh) * py);
    const Span extent{x0, x1, y1, y0};
    if (extent.Empty())
        return 0;

    int hit = 0;
    const tagOV_RECTD* rects = rgn->GetData();
    for (uint32_t i = 0; i < rgn->GetSize(); ++i) {
        const Span r = Intersect(Intersect(SpanOf(rects[i]), limit), extent);
        if (r.Empty())
            continue;
        // Inside the block's extent the bounds stay within 0..bw and 0..bh.
        const int64_t c0 = std::max<int64_t>(0, static_cast<int64_t>(std::trunc((r.x0 - x0) / px)));
        const int64_t c1 = std::min<int64_t>(bw, static_cast<int64_t>(std::ceil((r.x1 - x0) / px)));
        const int64_t r0 = std::max<int64_t>(0, static_cast<int64_t>(std::trunc((y0 - r.y1) / py)));
        const int64_t r1 = std::min<int64_t>(bh, static_cast<int64_t>(std::ceil((y0 - r.y0) / py)));
        for (int64_t row = r0; row < r1; ++row) {
            const double cellTop = y0 - static_cast<double>(row) * py;
            const double h = std::min(cellTop, r.y1) - std::max(cellTop - py, r.y0);
            if (!(h > 0.0))
                continue;
            for (int64_t col = c0; col < c1; ++col) {
                const double cellLeft = x0 + static_cast<double>(col) * px;
                const double w = std::min(cellLeft + px, r.x1) - std::max(cellLeft, r.x0);
                if (w > 0.0) {
                    coverage[row * bw + col] += w * h;
                    hit = 1;
                }
            }
        }
    }
    return hit;
}
