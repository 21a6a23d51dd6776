// The fast raster preview limited to a selection. The preview lives with the raster layer,
// below the document; only the step that asks the selection for its surface is here.

#include "core/RegionCmx.h"
#include "document/Selection.h"
#include "raster/RasterPreview.h"

void Ckor_RasterPreviewFast::SetAlpha(Ckor_Selection* selection)
{
    if (!selection || !GetRaster())
        return;
    COV_RegionCmx region;
    selection->BuildSurfaceRegion(&region);
    ApplyAlphaCoverage(&region);
}
