// The pixel work of the copy and clear commands: the copy region of a selection, the
// pixel-aligned extent of a copy, the copy's raster or layer, the masked block copy (with the
// cut) and the blended clear of the selected area.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "CopyImageData.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/PolygonD.h"
#include "core/RgnD.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/ColorItem.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"
#include "services/AppVariables.h"

// The destructors are defined out of line here. The abstract base needs a body for its destructor
// too, because the derived destructor calls it.
Carg_CopyRaster::~Carg_CopyRaster() = default;
ICarg_ClearRaster::~ICarg_ClearRaster() = default;
Carg_ClearRaster::~Carg_ClearRaster() = default;

namespace copyimage {
namespace {

// A rectangle in map units with y growing upwards, so a box with content has left < right and
// bottom < top.
struct Box {
    double left, bottom, right, top;
    // The comparisons are negated so that a NaN edge counts as empty, as does a box of zero width
    // or height.
    bool Empty() const { return !(left < right) || !(bottom < top); }
};

// Intersects two boxes. Disjoint input gives crossed edges: spans 0..2 and 5..7 meet as left 5,
// right 2. Callers therefore test Empty() before they use the result.
Box Meet(const Box& a, const Box& b)
{
    return {std::max(a.left, b.left), std::max(a.bottom, b.bottom), std::min(a.right, b.right), std::min(a.top, b.top)};
}

// Sorts the edges, so a rectangle stored with top below bottom, or right before left, still gives
// a usable Box.
Box BoxOf(const tagOV_RECTD& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// Prefers the context's own frame and falls back to the application's. The result may be null, so
// progress calls have to be guarded.
Ckor_MainFrame* FrameOfKor(CKOR* kor)
{
    if (!kor)
        return nullptr;
    if (Ckor_MainFrame* frame = kor->GetMainFrame())
        return frame;
    return kor->GetApp() ? kor->GetApp()->GetMainFrame() : nullptr;
}

// Converts a computed value to the pixel type. Integers saturate and drop the fraction: for
// uint8_t, 300 gives 255, -3 gives 0 and 254.9 gives 254. This differs from PixelOps::Store, which
// keeps the low bits.
template <typename T>
T Stored(double v)
{
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // NaN would pass both range tests below and reach the integer cast, which is undefined for
        // it.
        if (std::isnan(v))
            return 0;
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
        if (v <= lo)
            return std::numeric_limits<T>::min();
        if (v >= hi)
            return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }
}

// A pixel rectangle inside one block, counted from the block's top left corner; right and bottom
// are exclusive.
struct Part {
    int left, top, right, bottom;
};

// One source block part into the destination part, for one pixel type. Components: 1 for
// the real types, 2 for the complex ones (real and imaginary parts side by side).
template <typename T, int Components>
void CopyPart(int role, bool sourceHas, const Part& sp, const Part& dp, const COPY_RASTER_SIDE* S,
              COPY_RASTER_SIDE* D, const double* mask, double v, double lo, double hi, double t, int cut)
{
    // The two parts are rounded separately, so the smaller size is used and neither block is
    // overrun.
    const int cols = std::min(sp.right - sp.left, dp.right - dp.left);
    const int rows = std::min(sp.bottom - sp.top, dp.bottom - dp.top);
    auto* src = static_cast<T*>(S->buffer);
    auto* dst = static_cast<T*>(D->buffer);
    const bool alpha = (role & OV_BAND_ALPHA) != 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            // The mask has the layout of the destination block, so di indexes both; the source
            // block has its own row width and needs si.
            const size_t di = static_cast<size_t>(dp.top + y) * static_cast<size_t>(D->blockWidth) + static_cast<size_t>(dp.left + x);
            const size_t si = static_cast<size_t>(sp.top + y) * static_cast<size_t>(S->blockWidth) + static_cast<size_t>(sp.left + x);
            double m = mask[di];
            // Complex float pixels compare coverage in float precision: a share of 1 - 1e-9
            // becomes exactly 1 here.
            if constexpr (std::is_same_v<T, float> && Components == 2)
                m = static_cast<float>(m);
            T* d = dst + di * Components;
            T* s = src + si * Components;
            if (!alpha) {
                // A colour pixel is not blended. Any coverage above 0 copies it whole, and the
                // partial share is expressed in the alpha band instead.
                if (m > 0.0) {
                    for (int k = 0; k < Components; ++k)
                        d[k] = s[k];
                    // The cut erases a source colour only where the pixel is covered completely,
                    // within the tolerance t. A partly covered pixel keeps its colour, since part
                    // of it stays behind.
                    if (cut && m >= 1.0 - t) {
                        s[0] = Stored<T>(v);
                        if constexpr (Components == 2)
                            s[1] = T(0);
                    }
                } else {
                    d[0] = Stored<T>(v);
                    if constexpr (Components == 2)
                        d[1] = T(0);
                }
            } else if (sourceHas) {
                for (int k = 0; k < Components; ++k) {
                    // Scales the source alpha to 0..1 over the band's display range. An empty
                    // range gives 0 instead of a division by zero.
                    const double h = hi != lo ? (static_cast<double>(s[k]) - lo) / (hi - lo) : 0.0;
                    // The alpha is split by coverage: the copy gets the share m and a cut leaves 1
                    // - m. With range 0..255, alpha 255 and m = 0.5, both sides get 127.5, stored
                    // as 127 in an integer band. h is taken before s[k] is overwritten.
                    d[k] = Stored<T>(lo + (hi - lo) * m * h);
                    if (cut)
                        s[k] = Stored<T>(lo + (hi - lo) * h * (1.0 - m));
                }
            } else {
                // The source has no such alpha band, so the coverage itself becomes the alpha: m =
                // 0.25 over 0..255 gives 63.75, stored as 63 in an integer band. The source buffer
                // is not touched.
                d[0] = Stored<T>(lo + (hi - lo) * m);
                if constexpr (Components == 2)
                    d[1] = T(0);
            }
        }
}

using PartCopier = void (*)(int, bool, const Part&, const Part&, const COPY_RASTER_SIDE*, COPY_RASTER_SIDE*,
                            const double*, double, double, double, double, int);

// Picks the instantiation once per band, so the pixel loop has no type switch. Another type gives
// null, and CopySelectedArea then skips the parts.
PartCopier CopierFor(uint32_t type)
{
    switch (type) {
    case OV_PIXEL_UCHAR: return &CopyPart<uint8_t, 1>;
    case OV_PIXEL_CHAR: return &CopyPart<int8_t, 1>;
    case OV_PIXEL_USHORT: return &CopyPart<uint16_t, 1>;
    case OV_PIXEL_SHORT: return &CopyPart<int16_t, 1>;
    case OV_PIXEL_ULONG: return &CopyPart<uint32_t, 1>;
    case OV_PIXEL_LONG: return &CopyPart<int32_t, 1>;
    case OV_PIXEL_FLOAT: return &CopyPart<float, 1>;
    case OV_PIXEL_DOUBLE: return &CopyPart<double, 1>;
    case OV_PIXEL_CFLOAT: return &CopyPart<float, 2>;
    case OV_PIXEL_CDOUBLE: return &CopyPart<double, 2>;
    default: return nullptr;
    }
}

// Fills a destination block with the fill value (what a pixel outside every part shows).
template <typename T, int Components>
void FillBlock(void* buffer, size_t pixels, double v)
{
    // The count is in pixels, not components: a complex pixel takes two slots, the value and a
    // zero imaginary part.
    auto* p = static_cast<T*>(buffer);
    for (size_t i = 0; i < pixels; ++i) {
        p[i * Components] = Stored<T>(v);
        if constexpr (Components == 2)
            p[i * Components + 1] = T(0);
    }
}

// Selects FillBlock by pixel type; a type outside the list leaves the buffer as it was.
void Fill(uint32_t type, void* buffer, size_t pixels, double v)
{
    switch (type) {
    case OV_PIXEL_UCHAR: return FillBlock<uint8_t, 1>(buffer, pixels, v);
    case OV_PIXEL_CHAR: return FillBlock<int8_t, 1>(buffer, pixels, v);
    case OV_PIXEL_USHORT: return FillBlock<uint16_t, 1>(buffer, pixels, v);
    case OV_PIXEL_SHORT: return FillBlock<int16_t, 1>(buffer, pixels, v);
    case OV_PIXEL_ULONG: return FillBlock<uint32_t, 1>(buffer, pixels, v);
    case OV_PIXEL_LONG: return FillBlock<int32_t, 1>(buffer, pixels, v);
    case OV_PIXEL_FLOAT: return FillBlock<float, 1>(buffer, pixels, v);
    case OV_PIXEL_DOUBLE: return FillBlock<double, 1>(buffer, pixels, v);
    case OV_PIXEL_CFLOAT: return FillBlock<float, 2>(buffer, pixels, v);
    case OV_PIXEL_CDOUBLE: return FillBlock<double, 2>(buffer, pixels, v);
    default: break;
    }
}

// The clear of one locked block, for one pixel type: covered pixels blend toward v (the
// magnitude of complex ones), or every pixel takes v without a selection.
template <typename T, int Components>
void ClearBlock(char* block, size_t pixels, const double* coverage, double a, double v)
{
    // The block is changed in place. A null coverage means there is no selection, which differs
    // from a coverage buffer full of zeros, where nothing changes.
    auto* p = reinterpret_cast<T*>(block);
    for (size_t i = 0; i < pixels; ++i) {
        T* px = p + i * Components;
        if (!coverage) {
            px[0] = Stored<T>(v);
            if constexpr (Components == 2)
                px[1] = T(0);
            continue;
        }
        // Coverage arrives as an area and a is the reciprocal of the pixel area, so c is the
        // covered share of the pixel.
        const double c = a * coverage[i];
        // Written as a negated test so that a NaN share is skipped as well as zero and negative
        // ones.
        if (!(c > 0.0))
            continue;
        double old;
        if constexpr (Components == 2)
            old = std::hypot(static_cast<double>(px[0]), static_cast<double>(px[1]));
        else
            old = static_cast<double>(px[0]);
        // Moves the old value toward v by the share c: old 200, v 0 and c 0.25 give 150. A complex
        // pixel ends up with the blended magnitude as its real part, so its phase is lost even
        // under partial coverage.
        px[0] = Stored<T>(old + c * (v - old));
        if constexpr (Components == 2)
            px[1] = T(0);
    }
}

using BlockClearer = void (*)(char*, size_t, const double*, double, double);

// Same scheme as CopierFor; ClearBand treats null as nothing to do.
BlockClearer ClearerFor(uint32_t type)
{
    switch (type) {
    case OV_PIXEL_UCHAR: return &ClearBlock<uint8_t, 1>;
    case OV_PIXEL_CHAR: return &ClearBlock<int8_t, 1>;
    case OV_PIXEL_USHORT: return &ClearBlock<uint16_t, 1>;
    case OV_PIXEL_SHORT: return &ClearBlock<int16_t, 1>;
    case OV_PIXEL_ULONG: return &ClearBlock<uint32_t, 1>;
    case OV_PIXEL_LONG: return &ClearBlock<int32_t, 1>;
    case OV_PIXEL_FLOAT: return &ClearBlock<float, 1>;
    case OV_PIXEL_DOUBLE: return &ClearBlock<double, 1>;
    case OV_PIXEL_CFLOAT: return &ClearBlock<float, 2>;
    case OV_PIXEL_CDOUBLE: return &ClearBlock<double, 2>;
    default: return nullptr;
    }
}

}  // namespace

// Each step of the chain may be null. The result is returned by value, so callers keep their own
// colour item.
Ckor_ColorItem BackgroundColor(CKOR* kor)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    Ckor_ColorsManager* colours = variables ? variables->GetColorsManager() : nullptr;
    if (colours && colours->GetBackgroundColor())
        return *colours->GetBackgroundColor();
    return Ckor_ColorItem(app);
}

// Works in one of two modes. Implementation 1 uses just the active item; otherwise the regions of
// the items are joined. Both finish by rebuilding the rectangles in *region and succeed only if
// there is at least one.
bool BuildSelectionRegion(Ckor_Layer* selectLayer, CKOR* kor, COV_RegionCmx* region)
{
    auto* selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(selectLayer));
    if (!selection || !region)
        return false;
    if (Ckor_Selection::GetImlementation(kor ? kor->GetApp() : nullptr) == 1) {
        Ckor_SelectionItem* item = selection->GetItem(selection->GetActiveItem());
        if (!item)
            return false;
        COV_RgnD* rgn = item->GetRgn();
        // The item may have a shape whose rectangles are not built yet, so they are created and
        // fetched again before the item is judged empty.
        if (!rgn && item->GetRegionCmx()) {
            item->GetRegionCmx()->CreateRegion();
            rgn = item->GetRgn();
        }
        if (!rgn || rgn->GetSize() == 0)
            return false;
        // The item's own region is copied so that the copy owns what it works on.
        *region = *item->GetRegionCmx();
        region->CreateRegion();
        return region->GetRgn() && region->GetRgn()->GetSize() > 0;
    }
    // The union is added to whatever the region holds, so earlier content has to go first.
    region->Clear();
    bool any = false;
    for (int i = 0; i < selection->GetSize(); ++i)
        if (Ckor_SelectionItem* item = selection->GetItem(i))
            if (COV_RegionCmx* r = item->GetRegionCmx()) {
                region->Add(r, COV_RegionCmx::kUnion);
                any = true;
            }
    // With no item region to join, the function fails and leaves the caller's region cleared.
    if (!any || !region->CreateRegion())
        return false;
    return region->GetRgn() && region->GetRgn()->GetSize() > 0;
}

// The edges lie half a pixel inside the outer ones for area pixels. With pixel size 1, ten columns
// and an upper left x of 0.5, the lower right x is 9.5, so left is 0.5 and right 10.5: the span is
// still ten pixels. Point pixels get a half size of 0.
void InitSourceSide(COPY_RASTER_SIDE* side, COV_ImageInfo* info)
{
    CGeoInfo* geo = info->GetGeoInfoA() ? info->GetGeoInfoA() : info->InitGeoInfo();
    side->imageInfo = info;
    // Sizes are made positive because the directions are written out in the formulas: columns add
    // to x and rows subtract from y.
    side->pixelWidth = std::fabs(geo->pixelWidth);
    side->pixelHeight = std::fabs(geo->pixelHeight);
    const bool area = geo->pixelKind == OV_PIXEL_AREA;
    side->halfWidth = area ? side->pixelWidth / 2 : 0.0;
    side->halfHeight = area ? side->pixelHeight / 2 : 0.0;
    side->left = geo->upperLeftX;
    side->top = geo->upperLeftY;
    side->right = geo->lowerRightX + side->pixelWidth;
    side->bottom = geo->lowerRightY - side->pixelHeight;
    side->width = info->GetWidth(0);
    side->height = info->GetHeight(0);
}

void WholeImageRegion(COV_ImageInfo* info, COV_RegionCmx* region)
{
    COPY_RASTER_SIDE s{};
    InitSourceSide(&s, info);
    COV_PolygonD rect;
    // Shifts back by half a pixel to the outer edges, the space in which selection rectangles are
    // compared: 0.5..10.5 becomes 0..10.
    rect.CreateRectPolygon(s.left - s.halfWidth, s.top + s.halfHeight, s.right - s.halfWidth, s.bottom + s.halfHeight);
    region->Clear();
    region->AddPolygon(&rect, 1);
    region->CreateRegion();
}

// Snaps the bounding box to the source's pixel grid and clips it to the image. The box comes in
// outer edges and leaves in the centre coordinates of InitSourceSide, hence the half pixel terms.
bool ComputeCopyExtent(COPY_RASTER_SIDE* S, double x0, double y0, double x1, double y1,
                       const COPY_RASTER_OPTIONS& options, COPY_RASTER_SIDE* D)
{
    const double pw = S->pixelWidth, ph = S->pixelHeight, hw = S->halfWidth, hh = S->halfHeight;
    const double ulx = S->left;
    const double b = S->bottom;
    Box e;
    if (!options.fixedSize) {
        // Rounds outwards so that each touched pixel is included. With S->left 0.5 and pixel size
        // 1, x 2.3..5.1 gives 2.5..6.5, four columns. Rows are counted upwards from the bottom
        // edge.
        e.left = ulx + pw * std::floor((x0 + hw - ulx) / pw);
        e.bottom = b + ph * std::floor((y0 - hh - b) / ph);
        e.right = ulx + pw * std::ceil((x1 + hw - ulx) / pw);
        e.top = b + ph * std::ceil((y1 - hh - b) / ph);
    } else {
        // Fixed size rounds the size first and then the position: 2.3..5.1 is 2.8 wide, so it
        // gives three columns, 2.5..5.5. A side shorter than half a pixel rounds to 0 and ends as
        // an empty extent.
        const double n = std::trunc((x1 - x0) / pw + 0.5);
        const double m = std::trunc((y1 - y0) / ph + 0.5);
        e.left = ulx + pw * std::floor((x0 + hw - ulx) / pw + 0.5);
        // At exactly half a pixel this rounds down, while the left edge above rounds up: 2.5 gives
        // row 2 here but column 3 there.
        e.bottom = b + ph * std::ceil((y0 - hh - b) / ph - 0.5);
        e.right = e.left + n * pw;
        e.top = e.bottom + m * ph;
    }
    // Clipping comes last, so even a fixed size copy gets smaller where it passes the image edge.
    e = Meet(e, Box{S->left, S->bottom, S->right, S->top});
    *D = COPY_RASTER_SIDE{};
    D->options = S->options;
    D->context = S->context;
    D->mainFrame = S->mainFrame;
    D->attributes = S->attributes;
    D->pixelWidth = pw;
    D->pixelHeight = ph;
    D->halfWidth = hw;
    D->halfHeight = hh;
    // The sum is finite only if no edge is infinite or NaN. On failure the destination keeps its
    // pixel sizes and shared pointers but has a zero extent.
    if (e.Empty() || !std::isfinite(e.left + e.right + e.top + e.bottom))
        return false;
    D->left = e.left;
    D->bottom = e.bottom;
    D->right = e.right;
    D->top = e.top;
    // The extent is a whole number of pixels apart from rounding noise; adding 0.5 keeps 3.9999999
    // from being cut to 3.
    D->width = std::max<int64_t>(1, static_cast<int64_t>(std::fabs(e.right - e.left) / pw + 0.5));
    D->height = std::max<int64_t>(1, static_cast<int64_t>(std::fabs(e.top - e.bottom) / ph + 0.5));
    return true;
}

// Shared by the raster and the layer variant, so both describe the copy alike. ComputeCopyExtent
// must have filled the destination first.
bool DescribeCopy(COPY_RASTER_SIDE* S, COPY_RASTER_SIDE* D, int alpha, COV_ImageInfo* copy)
{
    if (!copy->Init(S->imageInfo, alpha))
        return false;
    copy->SetImageSize(D->width, D->height);
    CGeoInfo* geo = copy->InitGeoInfo();
    if (!geo)
        return false;
    geo->upperLeftX = D->left;
    geo->upperLeftY = D->top;
    geo->pixelWidth = S->pixelWidth;
    geo->pixelHeight = S->pixelHeight;
    // Comes after the corner and the pixel sizes are set, because the lower right corner depends
    // on them and on the new size.
    geo->CheckLowerRight(D->width, D->height);
    return true;
}

// Needs side->raster to be set; the grid is that of band 0 at full resolution.
void InitBlockSide(COPY_RASTER_SIDE* side)
{
    Ckor_Raster* r = side->raster;
    side->blockWidth = static_cast<int32_t>(r->GetBlockWidth());
    side->blockHeight = static_cast<int32_t>(r->GetBlockHeight());
    const COV_Point64 grid = r->GetNumberBlocks(0, 0);
    side->blocksAcross = grid.x;
    side->blocksDown = grid.y;
    // 16 bytes is the largest pixel, a complex double, so one buffer serves bands of different
    // types. A 256 by 256 block takes 1048576 bytes.
    side->bufferSize = 16 * side->blockWidth * side->blockHeight;
}

// Returns null if the description or the raster cannot be made, and the destination's raster and
// imageInfo are then unchanged.
Ckor_Raster* CreateCopyRaster(COPY_RASTER_SIDE* S, COPY_RASTER_SIDE* D, int alpha)
{
    COV_ImageInfo copy(S->context ? S->context->GetApp() : nullptr);
    if (!DescribeCopy(S, D, alpha, &copy))
        return nullptr;
    Ckor_RasterViewBand* view = S->raster->GetViewBand();
    Ckor_Raster* made = Ckor_Raster::NewRaster(&copy, view ? view->GetGradient() : nullptr);
    if (!made)
        return nullptr;
    if (Ckor_RasterViewBand* own = made->GetViewBand())
        own->SetSafeViewBands(S->raster);
    D->raster = made;
    // Points at the raster's own description, since the local one ends with this function.
    D->imageInfo = made->GetImageInfo();
    return made;
}

Ckor_Layer* CreateCopyLayer(Ckor_Layers* layers, COPY_RASTER_SIDE* S, COPY_RASTER_SIDE* D, int alpha)
{
    COV_ImageInfo copy(S->context ? S->context->GetApp() : nullptr);
    if (!layers || !DescribeCopy(S, D, alpha, &copy))
        return nullptr;
    Ckor_Layer* layer = layers->CreateLayer(&copy);
    Ckor_Raster* made = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    // A layer without a raster cannot receive pixels, so it is deleted and the destination is left
    // unchanged.
    if (!made) {
        Ckor_Layers::DeleteLayer(layer);
        return nullptr;
    }
    if (Ckor_RasterViewBand* own = made->GetViewBand()) {
        own->SetSafeViewBands(S->raster);
        Ckor_RasterViewBand* theirs = S->raster->GetViewBand();
        // CreateLayer is not given a gradient, unlike NewRaster, so it is transferred here when
        // both sides have one.
        if (theirs && own->GetGradient() && theirs->GetGradient())
            own->GetGradient()->SetGradient(theirs->GetGradient());
    }
    D->layer = layer;
    D->raster = made;
    D->imageInfo = made->GetImageInfo();
    return layer;
}

// Goes through the destination block by block. For each it builds one coverage mask from the
// region's rectangles, then for each band assembles the block from the source blocks beneath it
// and writes it. Both sides need their raster, imageInfo and extent set beforehand. Returns false
// when cancelled.
bool CopySelectedArea(COPY_RASTER_SIDE* S, COPY_RASTER_SIDE* D, int cut)
{
    InitBlockSide(S);
    InitBlockSide(D);
    const double pw = D->pixelWidth, ph = D->pixelHeight, hw = D->halfWidth, hh = D->halfHeight;
    // Two tolerances: E is for rounding noise in a coverage share, t is for the cut's test for
    // full coverage. Both are about 1.5e-8 for a pixel of area 1; for area 100, E is 1.5e-9 and t
    // 1.5e-10.
    const double E = std::sqrt(DBL_EPSILON / (pw * ph));
    const double t = std::sqrt(DBL_EPSILON) / (pw * ph);
    // Without options the copy keeps partial coverage and takes touched pixels too.
    const COPY_RASTER_OPTIONS options = S->options ? *S->options : COPY_RASTER_OPTIONS{0, 0, 1};
    const int BW = D->blockWidth, BH = D->blockHeight;
    std::vector<double> mask(static_cast<size_t>(BW) * static_cast<size_t>(BH));
    std::vector<char> sourceBuffer(static_cast<size_t>(S->bufferSize));
    std::vector<char> destinationBuffer(static_cast<size_t>(D->bufferSize));
    // The sides only borrow these buffers, so the pointers are cleared again before the vectors go
    // out of scope.
    S->buffer = sourceBuffer.data();
    D->buffer = destinationBuffer.data();
    Ckor_MainFrame* frame = D->mainFrame ? D->mainFrame : FrameOfKor(D->context);
    const Ckor_ColorItem background = BackgroundColor(D->context);
    const int sourceBands = S->imageInfo->GetBandCount();
    const int bands = D->imageInfo->GetBandCount();
    // The background is converted once per destination band, as each band may need a different
    // number for the same colour.
    std::vector<double> fill(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b)
        fill[static_cast<size_t>(b)] = D->raster->GetColorValue(const_cast<Ckor_ColorItem*>(&background), b);

    const tagOV_RECTD* rects = S->region ? S->region->GetData() : nullptr;
    const uint32_t rectCount = S->region ? S->region->GetSize() : 0;
    if (frame)
        frame->StartProgress(1);
    bool cancelled = false;
    bool lastWritten = true;
    // The steps of all blocks add up to 100; the lower bound of 1 avoids dividing by zero.
    const double step = 100.0 / static_cast<double>(std::max<int64_t>(1, D->blocksAcross * D->blocksDown));
    for (int64_t r = 0; r < D->blocksDown && !cancelled; ++r)
        for (int64_t c = 0; c < D->blocksAcross && !cancelled; ++c) {
            if (frame) {
                cancelled = frame->CheckCanceledSignal() != 0;
                frame->IncreaseProgress(step);
            }
            if (cancelled)
                break;
            std::fill(mask.begin(), mask.end(), 0.0);
            Box block;
            // The block is laid out in outer edges to match the region. The last column and row
            // are clipped to the copy: with 256 pixel blocks and a width of 300, the second block
            // spans 44 columns, though the mask keeps its row length of 256.
            block.left = D->left + static_cast<double>(c) * BW * pw - hw;
            block.right = std::min(D->left + static_cast<double>(c + 1) * BW * pw, D->right) - hw;
            block.top = D->top - static_cast<double>(r) * BH * ph + hh;
            block.bottom = std::max(D->top - static_cast<double>(r + 1) * BH * ph, D->bottom) + hh;
            for (uint32_t k = 0; k < rectCount; ++k) {
                const Box g = Meet(BoxOf(rects[k]), block);
                if (g.Empty())
                    continue;
                // Range of mask columns the rectangle touches, rounded outwards and held inside
                // the block; rows below are counted down from the top.
                const int i0 = std::max(0, static_cast<int>(std::trunc((g.left - block.left) / pw)));
                const int i1 = std::min(BW, static_cast<int>(std::ceil((g.right - block.left) / pw)));
                const int j0 = std::max(0, static_cast<int>(std::trunc((block.top - g.top) / ph)));
                const int j1 = std::min(BH, static_cast<int>(std::ceil((block.top - g.bottom) / ph)));
                for (int j = j0; j < j1; ++j) {
                    const double cellTop = block.top - j * ph, cellBottom = block.top - (j + 1) * ph;
                    const double h = std::min(g.top, cellTop) - std::max(g.bottom, cellBottom);
                    if (!(h > 0.0))
                        continue;
                    for (int i = i0; i < i1; ++i) {
                        const double cellLeft = block.left + i * pw, cellRight = block.left + (i + 1) * pw;
                        const double w = std::min(g.right, cellRight) - std::max(g.left, cellLeft);
                        // Overlap areas are summed, so a pixel shared by several rectangles gets
                        // its full coverage. This relies on the rectangles not overlapping one
                        // another.
                        if (w > 0.0)
                            mask[static_cast<size_t>(j) * BW + i] += w * h;
                    }
                }
            }
            for (double& m : mask) {
                // Turns area into a share: an overlap of 1 by 2 in a 2 by 2 pixel gives 0.5.
                m /= pw * ph;
                // This has to precede the next test: a partial pixel must drop to 0 before the
                // remaining ones are raised to 1.
                if (options.pixelInside && m < 1.0 - E)
                    m = 0.0;
                if (!options.smoothEdges && m > E)
                    m = 1.0;
            }
            // Back to centre coordinates, in which the source extent is given; the mask is
            // finished and no longer needs the outer edges.
            block.left += hw;
            block.right += hw;
            block.top -= hh;
            block.bottom -= hh;
            const double sbw = S->blockWidth * S->pixelWidth, sbh = S->blockHeight * S->pixelHeight;
            // Range of source blocks under this block, rounded outwards. With 256 pixel blocks,
            // source columns 200 to 456 give 0.78 and 1.78, so blocks 0 and 1 are visited.
            const int64_t sc0 = std::max<int64_t>(0, static_cast<int64_t>(std::trunc((block.left - S->left) / sbw)));
            const int64_t sc1 = std::min(static_cast<int64_t>(std::ceil((block.right - S->left) / sbw)), S->blocksAcross);
            const int64_t sr0 = std::max<int64_t>(0, static_cast<int64_t>(std::trunc((S->top - block.top) / sbh)));
            const int64_t sr1 = std::min(static_cast<int64_t>(std::ceil((S->top - block.bottom) / sbh)), S->blocksDown);
            for (int b = 0; b < bands && !cancelled; ++b) {
                const RE_BAND_IMAGE_INFO& rec = *D->imageInfo->GetBand(b);
                const PartCopier copier = CopierFor(rec.pixelType);
                const double v = fill[static_cast<size_t>(b)];
                // The buffer is reused by all bands and blocks, so it is filled first; otherwise
                // pixels no part reaches would show the previous content.
                Fill(rec.pixelType, D->buffer, mask.size(), v);
                const bool alpha = (rec.role & OV_BAND_ALPHA) != 0;
                // An alpha band added to the copy lies past the source's bands and is made from
                // coverage alone.
                const bool sourceHas = b < sourceBands;
                for (int64_t sr = sr0; sr < sr1 && !cancelled; ++sr)
                    for (int64_t sc = sc0; sc < sc1 && !cancelled; ++sc) {
                        if (frame && frame->CheckCanceledSignal()) {
                            cancelled = true;
                            break;
                        }
                        Box q;
                        q.left = S->left + static_cast<double>(sc) * sbw;
                        q.top = S->top - static_cast<double>(sr) * sbh;
                        q.right = q.left + sbw;
                        q.bottom = q.top - sbh;
                        const Box g = Meet(q, block);
                        if (g.Empty() || !copier)
                            continue;
                        Part sp, dp;
                        // The offsets are whole pixels apart from rounding noise, so adding 0.5
                        // before truncation finds the right one: 2.9999999 becomes 3, not 2.
                        sp.left = std::max(0, static_cast<int>(std::trunc((g.left - q.left) / S->pixelWidth + 0.5)));
                        sp.right = std::min(S->blockWidth, static_cast<int>(std::trunc((g.right - q.left) / S->pixelWidth + 0.5)));
                        sp.top = std::max(0, static_cast<int>(std::trunc((q.top - g.top) / S->pixelHeight + 0.5)));
                        sp.bottom = std::min(S->blockHeight, static_cast<int>(std::trunc((q.top - g.bottom) / S->pixelHeight + 0.5)));
                        dp.left = std::max(0, static_cast<int>(std::trunc((g.left - block.left) / pw + 0.5)));
                        dp.right = std::min(BW, static_cast<int>(std::trunc((g.right - block.left) / pw + 0.5)));
                        dp.top = std::max(0, static_cast<int>(std::trunc((block.top - g.top) / ph + 0.5)));
                        dp.bottom = std::min(BH, static_cast<int>(std::trunc((block.top - g.bottom) / ph + 0.5)));
                        const bool reads = !alpha || sourceHas;
                        if (reads && sourceHas)
                            S->raster->ReadBlock(static_cast<uint32_t>(b), 0, sc, sr, S->buffer);
                        copier(static_cast<int>(rec.role), sourceHas, sp, dp, S, D, mask.data(), v, rec.displayMinimum,
                               rec.displayMaximum, t, cut);
                        // The cut is written back at once, because a neighbouring destination
                        // block may read the same source block again and must find the earlier
                        // cuts in it.
                        if (cut && reads && sourceHas)
                            S->raster->WriteBlock(static_cast<uint32_t>(b), 0, sc, sr, S->buffer, 0);
                    }
                // A cancelled band is only partly assembled, so its block is not written.
                if (cancelled) {
                    lastWritten = false;
                    break;
                }
                D->raster->WriteBlock(static_cast<uint32_t>(b), 0, c, r, D->buffer, 0);
                lastWritten = true;
            }
        }
    // Images are refreshed once, after the last block, and the source only if the cut changed it.
    if (!cancelled) {
        if (cut)
            S->raster->UpdateImage(-1, true);
        D->raster->UpdateImage(-1, true);
    }
    // Also runs after a cancel, to match StartProgress.
    if (frame)
        frame->EndProgress(1);
    S->buffer = nullptr;
    D->buffer = nullptr;
    return !cancelled && lastWritten;
}

// Clears the band job->band in place, block by block. With a selection, job->coverage must hold
// one double per pixel of a block and job->region the area to clear.
bool ClearBand(CKOR* kor, Carg_ClearRaster* arguments, CLEAR_BAND_JOB* job)
{
    Ckor_Raster* raster = arguments->raster;
    const int band = job->band;
    COV_ImageInfo* info = raster->GetImageInfo();
    const BlockClearer clear = ClearerFor(info->GetBand(band)->pixelType);
    // A pixel type without a clearer is left alone and still counts as success.
    if (!clear)
        return true;
    Ckor_ColorItem background = BackgroundColor(kor);
    const double v = raster->GetColorValue(&background, band);
    const COV_Point64 grid = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    const size_t pixels = static_cast<size_t>(raster->GetBlockWidth()) * raster->GetBlockHeight();
    CGeoInfo* geo = raster->GetGeoInfoA();
    // Without georeference a pixel counts as 1 by 1, so coverage is used as it is.
    const tagOV_PIXELSIZE size = geo ? geo->GetPixelSize() : tagOV_PIXELSIZE{1.0, 1.0};
    const double a = 1.0 / (size.width * size.height);
    for (int64_t row = 0; row < grid.y; ++row)
        for (int64_t col = 0; col < grid.x; ++col) {
            const double* coverage = nullptr;
            if (arguments->selection) {
                // The buffer is shared by all blocks, so the last block's coverage is wiped before
                // the mask is built.
                std::fill(job->coverage, job->coverage + pixels, 0.0);
                tagOV_POINT64 at{col, row};
                // A zero result skips the block before it is locked, so its pixels stay as they
                // are.
                if (!info->GetMaskBlockEx(job->coverage, at, &job->region, nullptr))
                    continue;
                coverage = job->coverage;
            }
            char* block = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, col, row);
            if (block)
                clear(block, pixels, coverage, a, v);
            // Pairs with Get_lpBlock above and runs even when that returned null.
            raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, col, row);
        }
    return true;
}

}  // namespace copyimage
