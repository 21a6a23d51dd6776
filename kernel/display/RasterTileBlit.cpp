// The blit of one display tile of a raster layer into the layer's memory device context,
// compiled here because it draws with this folder's blitters.

#include "display/Blitters.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"

void CDib::BlitToMemoryDC(ov::RasterView* view, ov::DrawSurface* surface)
{
    if (!m_buffer || !view || !surface || !surface->info || !surface->bits || !m_renderer)
        return;
    CRasterChif* raster = m_renderer->m_raster;
    if (!raster)
        return;
    const double* level = m_renderer->GetLevelPixelSize();
    const tagPARE pixel{level[0], level[1]};
    const COV_Rect64 r = view->GeoRectToClientSq(m_geo, &pixel, raster->GetGeoInfoA());
    const int64_t w = r.right - r.left + 1;
    const int64_t h = r.bottom - r.top + 1;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX || r.left < INT32_MIN || r.left > INT32_MAX ||
        r.top < INT32_MIN || r.top > INT32_MAX)
        return;
    const auto blit = raster->GetSkipZero() ? OVStretchBltSkip0 : OVStretchBlt;
    blit(surface->info, surface->bits, static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(w),
         static_cast<int>(h), 0, 0, m_header->biWidth, m_header->biHeight, Info(), m_bits);
}
