// The raster layer's block access: blocks and pixels of every band and level, pyramid
// rebuilds and the change message, the block cache, the use count and edit bands, the colour
// mode, and the operations that replace the layer's whole store.
#include "raster/RasterChif.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "raster/BlockCache.h"
#include "raster/MainFrameProgress.h"
#include "raster/Raster.h"
#include "raster/RasterArguments.h"
#include "raster/RasterReadSource.h"
#include "raster/RasterTexts.h"
#include "raster/ViewBand.h"

namespace {

// Above this many pixels UpdateImage shows progress.
constexpr int64_t kProgressPixels = 16383;

// Caps instead of casting, because a plain cast could turn a large unsigned index negative.
// 4294967295 becomes 2147483647, which CheckBand then rejects as too high.
int ToInt(uint32_t v)
{
    return static_cast<int>(std::min<uint32_t>(v, INT32_MAX));
}

// Returns null for a mode outside gray to CMYK, and both callers test for that before looking the
// command up.
const char* ConversionCommand(int mode)
{
    // The table is indexed with mode - 1, so its order has to follow the numeric order of the
    // colour mode constants.
    static const char* const kCommands[] = {"ConvertToGray", "ConvertToRGB", "ConvertToHSB",
                                            "ConvertToHLS",  "ConvertToLAB", "ConvertToCMYK"};
    return mode >= OV_COLOR_GRAY && mode <= OV_COLOR_CMYK ? kCommands[mode - 1] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- helpers of the layer

void CRasterChif::CheckBand(int band) const
{
    // The methods below dereference the band's record or image without a null test, so they rely
    // on this check having thrown first.
    if (band < 0 || band >= GetBandCount())
        throw std::out_of_range("raster band index");
    // In edit mode the pixels come from the store while the band count comes from the layer, so an
    // index has to be valid in both.
    if (m_editMode && (!m_store || band >= m_store->GetBandCount()))
        throw std::out_of_range("raster band index");
}

bool CRasterChif::GradientOn()
{
    return m_viewBand && m_viewBand->GetGradient()->IsModify() != 0;
}

void CRasterChif::Notify(bool requireLayerClass)
{
    // Leaves silently when the raster has no layer, no list or no application, so the update
    // methods can call it for a raster that is not part of a document.
    Ckor_Layer* layer = GetLayer();
    if (!layer || (requireLayerClass && !layer->IsValidObject(OV_CLASS_LAYER)))
        return;
    Ckor_Layers* list = layer->GetLayers();
    if (!list || !m_app)
        return;
    // The message carries the layer's position in the list, not a pointer, so a raster that the
    // list does not hold has nothing to send.
    const int index = list->GetLayerNum(static_cast<const Ckor_LayerObject*>(this));
    if (index < 0)
        return;
    m_app->SendMessageToFunctions(FNMSG_LAYER_CHANGED, index, 0, list->GetDocument());
}

double CRasterChif::GetNormalisedValue(int band, double value)
{
    CheckBand(band);
    const RE_BAND_IMAGE_INFO& b = *Info()->GetBand(band);
    return ov::ValueToComponent(value, b.displayMinimum, b.displayMaximum);
}

RE_BLOCK_INFO CRasterChif::GetBlockInfo(int band)
{
    CheckBand(band);
    return Info()->GetBlockInfo(band);
}

// With neither edit mode nor a source, *blocks is left as it was, so the caller should give it a
// defined value beforehand.
void CRasterChif::GetBlockRect(int64_t divisorMinusOne, const COV_Rect64* pixels, COV_Rect64* blocks)
{
    if (m_editMode)
        m_store->GetViewBlocks(divisorMinusOne, pixels, blocks);
    else if (m_source)
        m_source->GetBlockRect(divisorMinusOne, pixels, blocks);
}

// Changes the block in place. Each pixel is scaled to its position in the band's display range,
// looked up in the channel's curve, and the result is stretched from the table's range back to the
// display range. With a display range of 0 to 200, pixel 50 gives x = 0.25; if the table runs from
// 0 to 1 and answers 0.5, the pixel becomes 100. The view band must exist, which ReadBlockGrad
// ensures through GradientOn.
void CRasterChif::ApplyDisplayCurve(int band, void* block)
{
    const int channel = m_viewBand->ChannelOf(band);
    const CGradientMatrix* table = m_viewBand->Gradient().Live().At(channel);
    if (!table || !block)
        return;
    const RE_BAND_IMAGE_INFO& record = *Info()->GetBand(band);
    const double dmin = record.displayMinimum;
    const double dmax = record.displayMaximum;
    // An empty display range would divide by zero. With a scale of 1 the lookup still runs, and
    // the zero width in the formula below then sets the pixels to dmin.
    const double s = dmax != dmin ? 1.0 / (dmax - dmin) : 1.0;
    const double gmin = table->data.minimum;
    const double gmax = table->data.maximum;
    const uint32_t type = static_cast<uint32_t>(GetPixelType(band));
    const int size = ov::PixelSize(type);
    const uint32_t bytes = GetBlockSize(static_cast<uint32_t>(band));
    auto* p = static_cast<char*>(block);
    // The bound stops before a pixel that would cross the end of the block: with 10 bytes and
    // 4-byte pixels, offsets 0 and 4 are handled and 8 is not. The entire block is converted,
    // including any part of it that lies beyond the image edge.
    for (uint32_t offset = 0; offset + static_cast<uint32_t>(size) <= bytes; offset += static_cast<uint32_t>(size)) {
        const double x = (ov::PixelToDouble(p + offset, type) - dmin) * s;
        const double y = table->Lookup(x);
        // A table without width maps everything to the bottom of the display range.
        const double v = gmax != gmin ? dmin + (dmax - dmin) / (gmax - gmin) * (y - gmin) : dmin;
        ov::DoubleToPixel(v, p + offset, type);
    }
}

// ---------------------------------------------------------------- blocks

char* Ckor_Raster::Get_lpBlock(uint32_t band, uint32_t level, int64_t column, int64_t row)
{
    // The block stays held until ReleaseLPBlock is called with the same band, level, column and
    // row; GetPixel shows the pairing.
    CRasterChif* r = Impl();
    r->CheckBand(ToInt(band));
    if (r->m_editMode)
        return r->m_store->LockBlock(ToInt(band), ToInt(level), column, row);
    return r->m_source->GetBlock(ToInt(band), ToInt(level), column, row);
}

// The current mode decides whether the store or the source gets the release. A switch to edit mode
// between Get_lpBlock and this call would therefore send it to an object that did not hand out the
// block.
void Ckor_Raster::ReleaseLPBlock(uint32_t band, uint32_t level, int64_t column, int64_t row)
{
    CRasterChif* r = Impl();
    r->CheckBand(ToInt(band));
    if (r->m_editMode)
        r->m_store->UnlockBlock(ToInt(band), ToInt(level), column, row);
    else
        r->m_source->ReleaseBlock(ToInt(band), ToInt(level), column, row);
}

void Ckor_Raster::ReadBlock(uint32_t band, uint32_t level, int64_t column, int64_t row, void* destination)
{
    CRasterChif* r = Impl();
    r->CheckBand(ToInt(band));
    if (r->m_editMode)
        r->m_store->ReadBlock(ToInt(band), ToInt(level), column, row, destination);
    else
        r->m_source->ReadBlock(ToInt(band), ToInt(level), column, row, destination);
}

// The destination needs room for GetBlockSize(band) bytes, because the curve pass runs over that
// many bytes after the read.
void Ckor_Raster::ReadBlockGrad(uint32_t band, uint32_t level, int64_t column, int64_t row, void* destination)
{
    ReadBlock(band, level, column, row, destination);
    CRasterChif* r = Impl();
    if (r->GradientOn())
        r->ApplyDisplayCurve(ToInt(band), destination);
}

// Outside edit mode the data is dropped without a sign to the caller, so test IsModeEdit first if
// the write matters.
void Ckor_Raster::WriteBlock(uint32_t band, uint32_t level, int64_t column, int64_t row, void* source, int flush)
{
    CRasterChif* r = Impl();
    r->CheckBand(ToInt(band));
    if (r->m_editMode)
        r->m_store->WriteBlock(ToInt(band), ToInt(level), column, row, source, flush);
}

// The method takes no level: the size of a level 0 block stands for the blocks of every level, and
// ApplyDisplayCurve depends on this when it walks a block of a higher level.
uint32_t Ckor_Raster::GetBlockSize(uint32_t band)
{
    CRasterChif* r = Impl();
    r->CheckBand(ToInt(band));
    if (!r->m_editMode)
        return r->Info()->GetBlockInfo(ToInt(band)).blockBytes;
    const CRasterImage* image = r->m_store->GetImage(ToInt(band));
    const CRasterBand* level0 = image ? image->GetLevel(0) : nullptr;
    if (!level0)
        throw std::out_of_range("raster band without levels");
    return static_cast<uint32_t>(level0->GetBlockBytes());
}

uint32_t Ckor_Raster::GetBlockWidth()
{
    return Impl()->m_blockWidth;
}

uint32_t Ckor_Raster::GetBlockHeight()
{
    return Impl()->m_blockHeight;
}

COV_Point64 Ckor_Raster::GetNumberBlocks(uint32_t band, uint32_t level)
{
    CRasterChif* r = Impl();
    r->CheckBand(ToInt(band));
    // The store knows the real block counts of a level. If it lacks the image or the level, the
    // count is worked out from the description below.
    if (r->m_editMode) {
        const CRasterImage* image = r->m_store->GetImage(ToInt(band));
        if (const CRasterBand* l = image ? image->GetLevel(ToInt(level)) : nullptr)
            return COV_Point64(l->GetAcross(), l->GetDown());
    }
    // Shifting a 64-bit value by 64 or more is undefined, so the level is capped.
    const int shift = static_cast<int>(std::min<uint32_t>(level, 62));
    const int64_t width = r->Info()->GetWidth(ToInt(band)) >> shift;
    const int64_t height = r->Info()->GetHeight(ToInt(band)) >> shift;
    const int64_t bw = r->m_blockWidth;
    const int64_t bh = r->m_blockHeight;
    // Rounds up so that a partly filled last block counts. A band 1000 wide has 500 pixels at
    // level 1, and with blocks of 256 that is (500 + 255) / 256 = 2 across. A level shrunk to zero
    // pixels gives zero blocks.
    return COV_Point64(bw ? (width + bw - 1) / bw : 0, bh ? (height + bh - 1) / bh : 0);
}

// ---------------------------------------------------------------- the description

int Ckor_Raster::GetRasterInfo(COV_ImageInfo* out)
{
    COV_ImageInfo* info = Impl()->Info();
    if (!out || !info)
        return 0;
    // GetImageInfo hands out the layer's own description, so a caller may pass that same object
    // back; copying it onto itself is skipped.
    if (out != info)
        *out = *info;
    return 1;
}

// This is the live description, not a copy, so a change made through the pointer changes the
// layer. GetRasterInfo fills a separate copy.
COV_ImageInfo* Ckor_Raster::GetImageInfo()
{
    return Impl()->Info();
}

CGeoInfo* Ckor_Raster::GetGeoInfoA()
{
    return Impl()->GetGeoInfoA();
}

int Ckor_Raster::GetPixelType(int band)
{
    CRasterChif* r = Impl();
    r->CheckBand(band);
    if (r->m_editMode)
        return r->m_store->GetImage(band)->GetPixelType();
    return static_cast<int>(r->Info()->GetBand(band)->pixelType);
}

int Ckor_Raster::GetPixelSize(int band)
{
    CRasterChif* r = Impl();
    r->CheckBand(band);
    if (r->m_editMode)
        return r->m_store->GetImage(band)->GetPixelSize();
    return static_cast<int>(r->Info()->GetPixelSize(band));
}

int64_t Ckor_Raster::GetWidth()
{
    return Impl()->m_width;
}

int64_t Ckor_Raster::GetHeight()
{
    return Impl()->m_height;
}

void Ckor_Raster::SetPrintResolution(CPare resolution, int unit)
{
    if (COV_ImageInfo* info = Impl()->Info())
        info->SetPrintResolution(unit, resolution.x, resolution.y);
}

// Combines the role bits of the channels that show this band, since one band can feed several of
// them. Returns -1 for a band without a role and also for a bad index, where other methods throw.
int Ckor_Raster::GetBandType(uint32_t band)
{
    CRasterChif* r = Impl();
    // The comparison is made in 64 bits so that a large unsigned index stays large and is refused.
    if (static_cast<int64_t>(band) >= r->GetBandCount() || !r->m_viewBand)
        return -1;
    const CViewBand& view = *r->m_viewBand;
    const int mode = view.GetColorMode();
    const int colours = ov::ColorModeBandCount(mode);
    int64_t roles = 0;
    // A negative role bit would set the high bits of the mask, so it is raised to 0 and adds
    // nothing. Alpha lies outside the mode's colour channels and is tested separately below.
    for (int c = 0; c < colours && c < 4; ++c)
        if (view.HasBand(c) && view.Table().channels[c].band == static_cast<int>(band))
            roles |= std::max<int64_t>(ov::ChannelRoleBit(mode, c), 0);
    if (view.HasBand(ov::kAlphaChannel) && view.Table().channels[ov::kAlphaChannel].band == static_cast<int>(band))
        roles |= OV_BAND_ALPHA;
    return roles ? static_cast<int>(roles) : -1;
}

// ---------------------------------------------------------------- pyramids and notification

int CRasterChif::UpdateImage(int band, bool progress, bool notify)
{
    // Outside edit mode there is no pyramid to rebuild, so the call goes straight to the message
    // and succeeds. A failed rebuild returns before the message.
    if (m_editMode && !m_store->UpdateAll(band, progress ? 1 : 0))
        return 0;
    if (notify)
        Notify(true);
    return 1;
}

int Ckor_Raster::UpdateImage(int band, bool notify)
{
    CRasterChif* r = Impl();
    // An image of 128 by 128 has 16384 pixels and shows progress; one of 127 by 129 has 16383 and
    // does not.
    return r->UpdateImage(band, r->m_width * r->m_height > kProgressPixels, notify);
}

// The rectangle is in blocks here, while UpdateImageRect takes pixels.
int Ckor_Raster::UpdateBlocks(int band, COV_Rect64 blocks, bool progress, bool notify)
{
    CRasterChif* r = Impl();
    if (r->m_editMode
        && !r->m_store->UpdatePyramid(band, blocks.left, blocks.top, blocks.right, blocks.bottom, progress ? 1 : 0))
        return 0;
    if (notify)
        r->Notify(false);
    return 1;
}

int Ckor_Raster::UpdateImageRect(int band, COV_Rect64 pixels, bool progress, bool notify)
{
    CRasterChif* r = Impl();
    if (r->m_editMode
        && !r->m_store->UpdateRect(band, pixels.left, pixels.top, pixels.right, pixels.bottom, progress ? 1 : 0))
        return 0;
    if (notify)
        r->Notify(false);
    return 1;
}

int Ckor_Raster::UpdateImageRects(int band, int count, COV_Rect64* rectangles, bool progress, bool notify)
{
    // Each rectangle is rebuilt without a message so that listeners get a single one at the end.
    // The first failure stops the loop: earlier rectangles stay rebuilt, but no message is sent.
    for (int i = 0; i < count && rectangles; ++i)
        if (!UpdateImageRect(band, rectangles[i], progress, false))
            return 0;
    if (notify)
        Impl()->Notify(false);
    return 1;
}

// Sizes round down: a width of 1001 gives 125 at level 3. A small image reaches zero at a deep
// enough level.
COV_Point64 Ckor_Raster::GetWHPyramid(int level)
{
    CRasterChif* r = Impl();
    const int shift = std::clamp(level, 0, 62);
    return COV_Point64(r->m_width >> shift, r->m_height >> shift);
}

// Finds how many halvings bring a down to b. For 1000 and 300 the logarithm is about 1.74, so
// truncating gives level 1, which is still larger than b, and rounding up gives level 2, which is
// smaller.
int Ckor_Raster::GetPyramid(int64_t a, int64_t b, int truncate)
{
    if (a <= 0 || b <= 0)
        return 0;
    // The quotient's logarithm: exact where a / b is a power of two.
    const double d = std::log2(static_cast<double>(a) / static_cast<double>(b));
    // When a is not larger than b the logarithm is zero or negative, and level 0 is the answer.
    if (!(d > 0.0))
        return 0;
    return static_cast<int>(truncate ? std::trunc(d) : std::ceil(d));
}

// ---------------------------------------------------------------- pixels

int Ckor_Raster::GetPixel(uint32_t band, uint32_t level, int64_t x, int64_t y, void* destination, double* value)
{
    // x and y are pixels of level 0 whatever level is asked for. A bad band throws, while a point
    // outside the image returns 0 and leaves both outputs untouched.
    CRasterChif* r = Impl();
    const int b = ToInt(band);
    r->CheckBand(b);
    // A point left of or above the image is outside at every level.
    if (x < 0 || y < 0 || level > 62)
        return 0;
    const int64_t lx = x >> level;
    const int64_t ly = y >> level;
    const COV_Point64 size = GetWHPyramid(static_cast<int>(level));
    // The level's size is rounded down, so the shifted point has to be tested too. In an image
    // 1001 wide, x = 1000 becomes 125 at level 3, where the columns end at 124.
    if (lx >= size.x || ly >= size.y)
        return 0;
    const uint32_t type = static_cast<uint32_t>(GetPixelType(b));
    const int pixelSize = ov::PixelSize(type);
    // The buffer bounds the pixel size: a pixel type of more than 16 bytes would overrun it. The
    // alignment lets it hold a value of any pixel type.
    alignas(16) unsigned char pixel[16] = {};
    if (r->m_editMode) {
        if (!r->m_store->ReadPixel(b, static_cast<int>(level), lx, ly, pixel))
            return 0;
    } else {
        const int64_t bw = r->m_blockWidth;
        const int64_t bh = r->m_blockHeight;
        if (bw <= 0 || bh <= 0)
            return 0;
        // Block and position come from the same division: with blocks 256 wide, lx = 300 lies in
        // column 1 at offset 44. Rows are a full block width apart, also in a block at the image
        // edge.
        const char* block = Get_lpBlock(band, level, lx / bw, ly / bh);
        if (block)
            std::memcpy(pixel, block + ((ly % bh) * bw + (lx % bw)) * pixelSize, static_cast<size_t>(pixelSize));
        // The pixel has been copied out by now, because the block pointer must not be used after
        // the release.
        ReleaseLPBlock(band, level, lx / bw, ly / bh);
        if (!block)
            return 0;
    }
    if (destination)
        std::memcpy(destination, pixel, static_cast<size_t>(pixelSize));
    // The destination receives the stored bytes, while the value goes through the gradient if the
    // band feeds a channel. The two can therefore differ for the same pixel.
    if (value) {
        double v = ov::PixelToDouble(pixel, type);
        const int channel = r->m_viewBand->ChannelOf(b);
        if (channel >= 0) {
            const RE_BAND_IMAGE_INFO& record = *r->Info()->GetBand(b);
            v = r->m_viewBand->GetGradient()->GetImageValueNewEx(channel, v, record.displayMinimum,
                                                                 record.displayMaximum);
        }
        *value = v;
    }
    return 1;
}

int Ckor_Raster::GetPixel(uint32_t band, uint32_t level, COV_Point3DD geo, void* destination, double* value)
{
    COV_Point64 pixel;
    // The conversion yields level 0 pixels, which is what the other overload expects; the level is
    // applied there.
    Impl()->Info()->GetPixelXY(&geo, &pixel);
    return GetPixel(band, level, pixel.x, pixel.y, destination, value);
}

int Ckor_Raster::FillBackground(double* value)
{
    CRasterChif* r = Impl();
    // A raster outside edit mode has no store to fill, so the result is 0 and nothing changes.
    return r->m_editMode ? r->m_store->FillBackground(-1, 0, value) : 0;
}

int Ckor_Raster::FillBackground(int band, int level, double* value)
{
    CRasterChif* r = Impl();
    return r->m_editMode ? r->m_store->FillBackground(band, level, value) : 0;
}

// ---------------------------------------------------------------- block cache

int Ckor_Raster::StartCashing(int64_t count, int level, int throughGradient)
{
    // Level and gradient choice are fixed here for the run, as ReadBlockCash has no parameter for
    // them. Call this first, then ReadBlockCash, then EndCashing.
    Impl()->m_cache->Start(count, level, throughGradient);
    return 1;
}

void Ckor_Raster::EndCashing()
{
    Impl()->m_cache->End();
}

unsigned char* Ckor_Raster::ReadBlockCash(int band, int64_t column, int64_t row)
{
    return Impl()->m_cache->Get(band, column, row);
}

// ---------------------------------------------------------------- use count, flags

void Ckor_Raster::Lock()
{
    Impl()->m_lockCount.fetch_add(1);
}

// An extra Unlock must not push the count below zero: IsLock tests for non-zero, so -1 would read
// as locked.
void Ckor_Raster::Unlock()
{
    std::atomic<int>& count = Impl()->m_lockCount;
    int current = count.load();
    // A failed exchange reloads current, so the loop retries with the fresh count and ends if
    // another thread has brought it to zero.
    while (current > 0 && !count.compare_exchange_weak(current, current - 1)) {
    }
}

int Ckor_Raster::IsLock()
{
    return Impl()->m_lockCount.load() != 0 ? 1 : 0;
}

// A bad index is ignored here and reads as 0 in IsEditBand, unlike the block methods, which throw.
void Ckor_Raster::SetEditBand(int band, int on)
{
    CRasterChif* r = Impl();
    if (band < 0 || band >= r->GetBandCount())
        return;
    uint32_t& flags = r->Info()->GetBand(band)->flags;
    flags = on ? (flags | OV_BAND_EDIT) : (flags & ~uint32_t(OV_BAND_EDIT));
}

int Ckor_Raster::IsEditBand(int band)
{
    CRasterChif* r = Impl();
    if (band < 0 || band >= r->GetBandCount())
        return 0;
    return (r->Info()->GetBand(band)->flags & OV_BAND_EDIT) ? 1 : 0;
}

int Ckor_Raster::IsModeEdit()
{
    return Impl()->m_editMode;
}

int Ckor_Raster::IsModified()
{
    return Impl()->m_modified;
}

void Ckor_Raster::SetModified(int modified)
{
    Impl()->m_modified = modified;
}

Ckor_RasterViewBand* Ckor_Raster::GetViewBand()
{
    return Impl()->m_viewBand.get();
}

// ---------------------------------------------------------------- colour mode

int Ckor_Raster::GetColorMode()
{
    const COV_ImageInfo* info = Impl()->Info();
    return info ? info->GetColorMode() : OV_COLOR_NONE;
}

Ckor_Raster* Ckor_Raster::SetColorMode(Ckor_Raster* raster, int mode, int convert)
{
    // There are two ways out. Without conversion the same raster is returned with a new mode and
    // untouched pixels; with conversion a command runs and its result raster is returned. Null
    // means that nothing could be done, so the caller has to compare the result with what was
    // passed in.
    if (!raster)
        return nullptr;
    CRasterChif* r = raster->Impl();
    if (!r->Info())
        return nullptr;
    // A raster without a mode has nothing to convert from, so the mode is just assigned even if
    // conversion was asked for.
    if (r->Info()->GetColorMode() == OV_COLOR_NONE || !convert) {
        r->Info()->SetColorMode(mode);
        // The gradient is reset along with the mode, so that its channels follow the new mode and
        // not the old one.
        if (r->m_viewBand)
            r->m_viewBand->GetGradient()->ResetColorMode(mode);
        return raster;
    }
    const char* command = ConversionCommand(mode);
    Ckor_fncFunctions* functions = r->m_app ? r->m_app->GetFncFunctions() : nullptr;
    if (!command || !functions)
        return nullptr;
    const int index = functions->GetFuncIndexByName(command);
    OV_FUNCTION_IDENTIFY record;
    // The order matters: the record is filled by GetFunctionInfo, so its factory pointer can be
    // tested only after that call has succeeded.
    if (index < 0 || functions->GetFunctionInfo(index, &record) != 1 || !record.createArguments)
        return nullptr;
    Ckor_Arguments* arguments = nullptr;
    // A factory that throws is treated like one that returns nothing, and the cast below then
    // yields null.
    try {
        arguments = record.createArguments(r->GetKor(), 0);
    } catch (...) {
        arguments = nullptr;
    }
    auto* conversion = dynamic_cast<ICarg_ColorMode*>(arguments);
    // Reached both for null and for arguments of another type. Deleting null is harmless, and the
    // other object must be freed here.
    if (!conversion) {
        delete arguments;
        return nullptr;
    }
    conversion->SetRaster(raster);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.commandId = static_cast<uint32_t>(index);
    param.arguments = arguments;
    param.callMode = OV_CALL_PROGRAM;
    functions->DoFunction(index, &param, 0);
    // The result is read before the arguments that hold it are deleted. It is also the sole sign
    // of success, since the return of DoFunction is not used.
    Ckor_Raster* result = conversion->GetResultRaster();
    delete arguments;
    return result;
}

// Returns the mode from before the call, not whether the change worked; call GetColorMode
// afterwards to find out.
int Ckor_Raster::SetColorModeInterface(int mode, int convert)
{
    CRasterChif* r = Impl();
    if (!r->Info())
        return OV_COLOR_NONE;
    const int previous = r->Info()->GetColorMode();
    if (previous == OV_COLOR_NONE || !convert) {
        SetColorMode(this, mode, 0);
        return previous;
    }
    const char* command = ConversionCommand(mode);
    Ckor_fncFunctions* functions = r->m_app ? r->m_app->GetFncFunctions() : nullptr;
    if (command && functions) {
        // The command runs without prepared arguments, so unlike SetColorMode no result raster
        // comes back to this method.
        const int index = functions->GetFuncIndexByName(command);
        if (index >= 0)
            functions->DoFunction(index, nullptr, 0);
    }
    return previous;
}

// ---------------------------------------------------------------- whole-store operations

int Ckor_Raster::SetRaster(Ckor_Raster* other)
{
    // Moves the store of the other raster into this one. Success deletes the other raster, so its
    // pointer is dead afterwards; on 0 it still belongs to the caller, who has to free it.
    CRasterChif* r = Impl();
    if (!other || other == this)
        return 0;
    CRasterChif* o = other->Impl();
    CRaster* store = o->m_store.get();
    // Everything is checked before anything changes: the file stays open and read until the
    // other raster's store is known to be usable.
    if (!store || !store->IsReady() || !o->Info() || !r->Info() || store->GetBandCount() <= 0 || store->GetWidth() <= 0
        || store->GetHeight() <= 0)
        return 0;

    // The layer lets go of its file and the source is detached before the store arrives, as pixels
    // no longer come from the file from here on.
    if (Ckor_Layer* layer = r->GetLayer())
        layer->ReleaseFileInfo();
    if (r->m_source)
        r->m_source->SetModule(nullptr, nullptr, 0);

    COV_ImageInfo& info = *r->Info();
    // The description is copied by value into the existing object, so pointers obtained from
    // GetImageInfo keep pointing at the layer's description.
    info = *o->Info();
    r->m_store = std::move(o->m_store);
    r->m_storeProgress = std::move(o->m_storeProgress);
    // The store came from the other raster, so it is given this layer's description before that
    // raster is deleted.
    r->m_store->SetImageInfo(&info);
    r->PrepareDescription();
    // Set once the store is in place, since this flag sends the block methods to m_store without a
    // null test.
    r->m_editMode = 1;
    info.pyramid = 1;
    r->m_store->SetTempDir(r->TempDirSetting());
    r->CacheSizes();

    // The channel table and the gradient still live in the other raster, so they must be taken
    // over before DeleteObject.
    r->m_viewBand->SetViewBands(&o->m_viewBand->Table());
    r->m_viewBand->GetGradient()->SetGradient(o->m_viewBand->GetGradient());

    other->DeleteObject();
    r->m_modified = 1;
    return 1;
}

int Ckor_Raster::AddAlphaBand(bool message)
{
    CRasterChif* r = Impl();
    if (!r->Info())
        return 0;
    Ckor_MainFrame* frame = r->Frame();
    if (message && frame)
        frame->SetMessageBarText(ov::RasterText(r->m_app, ov::kTextSettingEditable), ov::kStatusPane);
    // The new raster is described with one band more than this one. Bands count from zero, so with
    // three bands the alpha band gets index 3.
    COV_ImageInfo description(r->m_app);
    const int count = r->GetBandCount();
    if (!description.Init(static_cast<unsigned long>(count) + 1, r->Info()))
        return 0;
    description.SetAlpha(count);
    Ckor_Raster* made = NewRaster(&description, r->m_viewBand->GetGradient());
    if (!made)
        return 0;
    // The blocks are copied while this raster still has its old store or source, as SetRaster
    // replaces it.
    const int result = r->CopyBlocksInto(made->Impl(), true);
    // A raster that is not taken over is not left behind.
    if (!result || !SetRaster(made)) {
        made->DeleteObject();
        return 0;
    }
    if (message) {
        if (Ckor_fncFunctions* functions = r->m_app ? r->m_app->GetFncFunctions() : nullptr)
            functions->SendMessageA(FNMSG_LAYER_CHANGED, 0, 0, r->GetDocument());
        if (frame)
            frame->SetMessageBarText(std::string(), ov::kStatusPane);
    }
    return result;
}

int Ckor_Raster::RasterToEditMode(bool addAlpha, bool message)
{
    CRasterChif* r = Impl();
    Ckor_MainFrame* frame = r->Frame();
    if (message && frame)
        frame->SetMessageBarText(ov::RasterText(r->m_app, ov::kTextSettingEditable), ov::kStatusPane);
    // The copy is a complete second raster, so until SetRaster succeeds this one can still be read
    // as before.
    Ckor_Raster* copy = NewRasterCopy(true, true, true, addAlpha, false);
    if (!copy || !SetRaster(copy)) {
        // Also reached with null when no copy was made. After a successful SetRaster the copy is
        // already gone and must not be deleted again.
        DeleteRaster(copy);
        if (frame)
            frame->SetMessageBarText(ov::RasterText(r->m_app, ov::kTextActionStopped), ov::kStatusPane);
        return 0;
    }
    if (message) {
        if (Ckor_fncFunctions* functions = r->m_app ? r->m_app->GetFncFunctions() : nullptr)
            functions->SendMessageA(FNMSG_LAYER_CHANGED, 0, 0, r->GetDocument());
        if (frame)
            frame->SetMessageBarText(std::string(), ov::kStatusPane);
    }
    return 1;
}

int Ckor_Raster::Flutter()
{
    // Without a modified gradient there is nothing to do, and 0 is returned just as for a failure.
    if (!Impl()->GradientOn())
        return 0;
    Ckor_Raster* copy = NewRasterCopy(true, true, true, false, true);
    if (!copy)
        return 0;
    // Success also puts the raster into edit mode and marks it modified, even if it was read from
    // a file before.
    if (!SetRaster(copy)) {
        copy->DeleteObject();
        return 0;
    }
    return 1;
}
