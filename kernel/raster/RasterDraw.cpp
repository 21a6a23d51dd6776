// Which pyramid level a view shows of a raster layer, which of its pixels are visible in the
// area being repainted, and the hand-over to the tile renderer.

#include "raster/RasterDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "geo/GeoInfo.h"
#include "raster/RasterChif.h"

namespace {

// Draw works in two coordinate systems: it intersects the layer's extent with the repainted area
// in map coordinates, then divides by the pixel size of the chosen level to get the pixel
// rectangle for DrawBlocks. GetActivePyramid has to run first, because that pixel size scales the
// later steps. The two atomic function pointers are separate from this path: SetRasterDrawLinks
// installs them, and until then RasterViewFor returns null and DrawSurfaceFor returns false.
std::atomic<ov::RasterViewOf> g_viewOf{nullptr};
std::atomic<ov::DrawSurfaceOf> g_surfaceOf{nullptr};

bool PositiveFinite(double v)
{
    return v > 0.0 && std::isfinite(v);
}

int UnitOf(const CGeoInfo* geo)
{
    return geo && geo->GetGeoProjection() ? geo->GetGeoProjection()->GetUnit() : 0;
}

void Normalise(COV_RectD& r)
{
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
}

}  // namespace

namespace ov {

void SetRasterDrawLinks(RasterViewOf view, DrawSurfaceOf surface)
{
    g_viewOf.store(view);
    g_surfaceOf.store(surface);
}

RasterView* RasterViewFor(Ckor_View* view)
{
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread replaces the link in between.
    const RasterViewOf f = g_viewOf.load();
    return f && view ? f(view) : nullptr;
}

bool DrawSurfaceFor(Ckor_MemoryDC* dc, DrawSurface* out)
{
    const DrawSurfaceOf f = g_surfaceOf.load();
    return f && dc && out && f(dc, out);
}

}  // namespace ov

int CDrawRaster::GetActivePyramid(ov::RasterView* view, double* pixelSize)
{
    CGeoInfo* layerGeo = m_owner ? m_owner->GetGeoInfoA() : nullptr;
    CGeoInfo* docGeo = view ? view->GetDocumentGeoInfo() : nullptr;
    // The layer is measured in the document's unit, which makes the two pixel sizes comparable
    // below.
    const int unit = UnitOf(docGeo);
    tagOV_PIXELSIZE layer{0.0, 0.0};
    if (layerGeo)
        layer = layerGeo->GetPixelSize(unit);
    int level = 0;
    // A georeference without a pixel size (or one that is not a finite positive number) shows
    // level 0; the draw then stops before it reaches the blocks.
    if (docGeo && view && PositiveFinite(layer.width) && PositiveFinite(layer.height)) {
        const tagOV_PIXELSIZE doc = docGeo->GetPixelSize();
        const double zoom = view->GetZoom();
        double rx = doc.width / zoom / layer.width;
        double ry = doc.height / zoom / layer.height;
        if (std::fabs(rx - 1.0) < 1e-10)
            rx = 1.0;
        if (std::fabs(ry - 1.0) < 1e-10)
            ry = 1.0;
        // The axis with the smaller ratio decides, so neither axis gets a level coarser than it
        // needs. With document and layer pixels of 1 and a zoom of 0.1, both ratios are 10, log2
        // is about 3.32, and level 3 results, with pixels 8 units wide.
        const double m = std::min(std::log2(rx), std::log2(ry));
        // A zoom of zero makes the ratios infinite and so leaves level 0.
        if (std::isfinite(m) && m > 0.0)
            level = static_cast<int>(std::min(std::trunc(m), 62.0));
    }
    if (pixelSize) {
        const double scale = std::ldexp(1.0, level);
        pixelSize[0] = scale * layer.width;
        pixelSize[1] = scale * layer.height;
    }
    return level;
}

void CDrawRaster::Draw(ov::RasterView* view, ov::DrawSurface* surface)
{
    // Lives until Draw returns, so it also spans the DrawBlocks call.
    const Use use(*this);
    if (!use || !m_owner || !m_owner->Info() || !view)
        return;
    GetActivePyramid(view, m_levelPixel);
    CGeoInfo* layerGeo = m_owner->GetGeoInfoA();
    if (!layerGeo)
        return;
    const int unit = UnitOf(view->GetDocumentGeoInfo());
    const tagOV_MAPCOORDINATE ul = layerGeo->GetUpperLeftCenter(unit);
    const tagOV_MAPCOORDINATE lr = layerGeo->GetLowerRightCenter(unit);
    m_layerRect = COV_RectD(ul.x, ul.y, lr.x, lr.y);

    const ov::RECT update = view->GetUpdateClientRect();
    COV_RectD seen;
    if (update.left == 0 && update.top == 0 && update.right == 0 && update.bottom == 0) {
        seen = view->ClientToGeo();
    } else {
        ov::RECT grown = update;
        grown.right += 1;
        grown.bottom += 1;
        seen = view->ClientToGeo(grown);
        seen.right += static_cast<double>(static_cast<int64_t>(std::ceil(view->GetZoom()))) * m_levelPixel[0];
    }
    // A copy is normalised because m_layerRect keeps its corner order.
    COV_RectD layer = m_layerRect;
    Normalise(layer);
    Normalise(seen);
    COV_RectD visible(std::max(layer.left, seen.left), std::max(layer.top, seen.top), std::min(layer.right, seen.right),
                      std::min(layer.bottom, seen.bottom));
    // Written as a negation so that a NaN edge that reaches the comparison also ends the draw.
    if (!(visible.left <= visible.right && visible.top <= visible.bottom))
        return;
    // Normalise left the smaller y in top; rows are counted down from the largest y, so the edges
    // are swapped back.
    std::swap(visible.top, visible.bottom);
    m_visible = visible;

    const double pw = m_levelPixel[0];
    const double ph = m_levelPixel[1];
    if (!PositiveFinite(pw) || !PositiveFinite(ph))
        return;
    const double left = m_layerRect.left < m_layerRect.right ? m_layerRect.left : m_layerRect.right;
    const double top = m_layerRect.top > m_layerRect.bottom ? m_layerRect.top : m_layerRect.bottom;
    auto toInt = [](double v) -> int64_t {
        // Converting a NaN or out-of-range double to an integer is undefined; the negated test
        // sends both to 0.
        if (!(std::fabs(v) < 9.2e18))
            return 0;
        return static_cast<int64_t>(v);
    };
    // Rounding outward keeps partly covered pixels: with left 100 and pw 2, a visible span of 105
    // to 111 gives 2.5 and 5.5, stored as 2 and 6.
    m_drawRect = COV_Rect64(toInt(std::trunc((visible.left - left) / pw)), toInt(std::trunc((top - visible.top) / ph)),
                            toInt(std::ceil((visible.right - left) / pw)), toInt(std::ceil((top - visible.bottom) / ph)));
    DrawBlocks(m_owner, m_drawRect, view, surface);
}
