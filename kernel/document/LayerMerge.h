#pragma once
// Layer merge and rasterisation: the description of a merged raster, the two workers that put
// a source into a raster target (raster onto raster, text items onto raster), and the document
// members that drive them (declared on Ckor_Document).
//
// The text layer reaches its worker through TextMergeSource: what one text item gives the
// worker, so that the worker needs nothing of the text layer's own classes.

#include <cstdint>
#include <vector>

class CGeoInfo;
class CKOR;
class COV_ImageInfo;
class Ckor_Document;
class Ckor_Layer;
class Ckor_LayerObject;
class Ckor_MainApp;
class Ckor_Raster;

namespace ov {

// One text item as the text-onto-raster worker sees it.
struct TextMergeItem {
    // The item's rectangle in map units (GeoBoundItem): left, top, right, bottom.
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
    // The rendered picture: 32 bits per pixel, bytes blue, green, red, alpha with straight
    // (not premultiplied) colours, rows bottom-up, each row width x 4 bytes. Null: no picture.
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The size of one picture pixel in map units.
    double pixelWidth = 0.0;
    double pixelHeight = 0.0;
};

// What a text layer hands the worker; the items are asked in order and may be made on demand
// (the pointer stays valid until the next call).
class TextMergeSource {
public:
    virtual ~TextMergeSource() = default;
    virtual int GetItemCount() = 0;
    // False skips the item.
    virtual bool GetItem(int index, TextMergeItem* item) = 0;
    // The document whose cancel flag stops the worker; null: none.
    virtual Ckor_Document* GetDocument() = 0;
};

// Raster onto raster: the source raster layer object blended into the target raster (held in
// the edit store) with the mode and opacity 0..1. 1 done, 2 cancelled, 0 refused (no raster
// source, a target not in edit mode, a pixel size that is not positive and finite, no memory).
int MergeRasterOntoRaster(CKOR* kor, Ckor_LayerObject* source, Ckor_Raster* target, int blendMode, double opacity,
                          int progress);
// Text onto raster, the same results.
int MergeTextOntoRaster(CKOR* kor, TextMergeSource* source, Ckor_Raster* target, int blendMode, double opacity,
                        int progress);

// The merged size along one axis: the extent over the pixel size, an integer when within 1e-6
// of one, else truncated. -1 when the quotient is not finite, below 1 or not below 2^63.
int64_t MergedPixelCount(double extent, double pixelSize);

// Describes the raster that merging the layers gives: its colour mode with an alpha band, the
// size of the union of their extents at the smallest pixel size, the largest pixel type, the
// background colour of the application as the bands' background. False when it cannot be
// described.
bool DescribeMergedRaster(Ckor_MainApp* app, const std::vector<Ckor_Layer*>& layers, COV_ImageInfo* out);

// The attribute columns of a source vector layer object go into the target's table. The
// vector layer installs it; until then vector targets receive no columns.
using VectorColumnsMerge = void (*)(Ckor_LayerObject* target, Ckor_LayerObject* source);
void SetVectorColumnsMerge(VectorColumnsMerge merge);

}  // namespace ov
