// The raster layer's analysis parts: its histogram and image mask, made when first asked for
// and deleted with the layer.

#include <memory>

#include "raster/Histogram.h"
#include "raster/ImageMask.h"
#include "raster/RasterChif.h"

Ckor_Histogram* Ckor_Raster::GetHistogram()
{
    CRasterChif* r = Impl();
    if (!r->m_histogram)
        r->m_histogram = std::make_unique<Ckor_Histogram>(r);
    return r->m_histogram.get();
}

Ckor_ImageMask* Ckor_Raster::GetImageMask()
{
    CRasterChif* r = Impl();
    if (!r->m_imageMask)
        r->m_imageMask = std::make_unique<Ckor_ImageMask>(r);
    return r->m_imageMask.get();
}
