#pragma once
// The records and argument objects of px_copyimage and its pixel work: the copy region of a
// selection, the pixel-aligned extent of a copy, the copy's raster or layer, the masked block
// copy (with the cut) and the blended clear.

#include <cstdint>

#include "core/RegionCmx.h"
#include "raster/CopyRasterArguments.h"

class CKOR;
class COV_ImageInfo;
class COV_RgnD;
class Ckor_Attributes;
class Ckor_ColorItem;
class Ckor_Document;
class Ckor_Layer;
class Ckor_Layers;
class Ckor_MainFrame;
class Ckor_Raster;
class Ckor_Selection;
class Ckor_SelectionItem;

// The data buffer of CopyRASTER: three flags filled from the settings.
struct COPY_RASTER_OPTIONS {
    int32_t pixelInside;  // only pixels wholly inside the area count
    int32_t fixedSize;    // the copy keeps the area's size rounded to whole pixels
    int32_t smoothEdges;  // partly covered pixels keep their partial coverage
};
static_assert(sizeof(COPY_RASTER_OPTIONS) == 12);

// One side of a copy (source or destination).
struct COPY_RASTER_SIDE {
    COPY_RASTER_OPTIONS* options;
    CKOR* context;
    Ckor_MainFrame* mainFrame;
    Ckor_Document* document;
    Ckor_Attributes* attributes;
    Ckor_Layer* layer;
    Ckor_Layer* selectLayer;
    Ckor_SelectionItem* selectionItem;
    COV_RgnD* region;
    Ckor_Raster* raster;
    COV_ImageInfo* imageInfo;
    double left, bottom, right, top;
    double pixelWidth, pixelHeight;
    double halfWidth, halfHeight;
    int64_t width, height;
    int64_t blocksAcross, blocksDown;
    int32_t blockWidth, blockHeight;
    int32_t bufferSize;
    void* buffer;
};

// One clear: the band in hand, the coverage buffer and the region.
struct CLEAR_BAND_JOB {
    int band;
    double* coverage;
    COV_RegionCmx region;
};

class Carg_CopyRaster : public ICarg_CopyRaster {
public:
    ~Carg_CopyRaster() override;
    int GetSerializeSize(void*, int) override { return 0; }
    int Serialize(void*, int) override { return 0; }
    std::string ToString() override { return {}; }
    void SetSelectionLayer(Ckor_Layer* layer) override { selectionLayer = layer; }
    Ckor_Layer* GetSelectionLayer() override { return selectionLayer; }

    Ckor_Layer* selectionLayer = nullptr;
};

class ICarg_ClearRaster : public Ckor_Arguments {
public:
    ~ICarg_ClearRaster() override;
    virtual void SetRaster(Ckor_Raster* raster) = 0;
    virtual void SetSelection(Ckor_Selection* selection) = 0;
    virtual Ckor_Raster* GetRaster() = 0;
    virtual Ckor_Selection* GetSelection() = 0;
};

class Carg_ClearRaster : public ICarg_ClearRaster {
public:
    ~Carg_ClearRaster() override;
    int GetSerializeSize(void*, int) override { return 0; }
    int Serialize(void*, int) override { return 0; }
    std::string ToString() override { return {}; }
    void SetRaster(Ckor_Raster* r) override { raster = r; }
    void SetSelection(Ckor_Selection* s) override { selection = s; }
    Ckor_Raster* GetRaster() override { return raster; }
    Ckor_Selection* GetSelection() override { return selection; }

    Ckor_Document* document = nullptr;
    Ckor_Raster* raster = nullptr;
    Ckor_Selection* selection = nullptr;
};

namespace copyimage {

// The copy region of a selection layer's selection, decomposed into rectangles, in *region;
// false when the selection gives none.
bool BuildSelectionRegion(Ckor_Layer* selectLayer, CKOR* kor, COV_RegionCmx* region);
// The whole image as a region.
void WholeImageRegion(COV_ImageInfo* info, COV_RegionCmx* region);

// Fills a side's extent (source: the image in centre coordinates), pixel and block sizes.
void InitSourceSide(COPY_RASTER_SIDE* side, COV_ImageInfo* info);
// The destination extent and size from the region's bounding box; false when the box misses
// the image (nothing to copy).
bool ComputeCopyExtent(COPY_RASTER_SIDE* source, double x0, double y0, double x1, double y1,
                       const COPY_RASTER_OPTIONS& options, COPY_RASTER_SIDE* destination);
// The copy's description: the source's, sized to the destination, georeferenced at the copy's
// extent, with an alpha band added when asked.
bool DescribeCopy(COPY_RASTER_SIDE* source, COPY_RASTER_SIDE* destination, int alpha, COV_ImageInfo* copy);
Ckor_Raster* CreateCopyRaster(COPY_RASTER_SIDE* source, COPY_RASTER_SIDE* destination, int alpha);
Ckor_Layer* CreateCopyLayer(Ckor_Layers* layers, COPY_RASTER_SIDE* source, COPY_RASTER_SIDE* destination,
                            int alpha);
// Block sizes and grid of a side from its raster.
void InitBlockSide(COPY_RASTER_SIDE* side);

// The background colour of the application (black without colour manager).
Ckor_ColorItem BackgroundColor(CKOR* kor);

bool CopySelectedArea(COPY_RASTER_SIDE* source, COPY_RASTER_SIDE* destination, int cut);
bool ClearBand(CKOR* kor, Carg_ClearRaster* arguments, CLEAR_BAND_JOB* job);

}  // namespace copyimage
