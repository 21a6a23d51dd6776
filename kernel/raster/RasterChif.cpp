// The raster layer object: its parts, its creation and initialisation, reading a file, the
// automatic correction at load, the projection change and the merge into another layer.
#include "raster/RasterChif.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <new>

#include "core/Attributes.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "registry/ObjectInfo.h"
#include "raster/BlockCache.h"
#include "raster/ColorProfile.h"
#include "raster/Histogram.h"
#include "raster/ImageMask.h"
#include "raster/MainFrameProgress.h"
#include "raster/Raster.h"
#include "raster/RasterArguments.h"
#include "raster/RasterDraw.h"
#include "raster/RasterPreview.h"
#include "raster/RasterReadSource.h"
#include "raster/RasterTexts.h"
#include "raster/ViewBand.h"
#include "raster/WarpLink.h"

namespace {

// Atomic because the installing call and a merge may run on different threads. PutToLayer loads it
// once into a local, so its null test and its call see the same pointer.
std::atomic<ov::RasterLayerMerge> g_merge{nullptr};

Ckor_LayerObject* MakeRasterLayer(Ckor_MainApp* app)
{
    return new (std::nothrow) CRasterChif(app);
}

// The layer list makes the layer object of class "RASTER" through this seam.
const bool g_registered = (ov::SetBuiltinLayerObjectMaker("RASTER", &MakeRasterLayer), true);

constexpr const char* kGeneralImageSection = "Изображение\\Общие";
constexpr const char* kBlockSizeItem = "Размер блока изображения";
constexpr const char* kGeneralSection = "Общие";
constexpr const char* kTempDirItem = "Временный каталог";
constexpr const char* kCorrectionSection = "Изображение\\Автокоррекция";
constexpr const char* kCorrectionItem = "Автокоррекция при загрузке";

// Clearing the lowest set bit leaves zero only for a power of two: 256 & 255 is 0 and passes, 96 &
// 95 is 64 and fails. The lower bound also keeps out 0, which the bit test alone would accept.
bool IsPowerOfTwoBlock(uint32_t v)
{
    return v >= 32 && v <= 4096 && (v & (v - 1)) == 0;
}

// Null without an application or its attribute set. Callers then use their own fallback: 64-pixel
// blocks, an empty temporary directory, no correction at load.
Ckor_AttributeValue* Setting(Ckor_MainApp* app, const char* section, const char* name)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    return settings ? settings->Item(section, name) : nullptr;
}

}  // namespace

namespace ov {

void SetRasterLayerMerge(RasterLayerMerge merge)
{
    g_merge.store(merge);
}

}  // namespace ov

// ---------------------------------------------------------------- creation

Ckor_Raster::~Ckor_Raster() = default;

CRasterChif::CRasterChif(Ckor_MainApp* app)
    : Ckor_LayerObject(app ? app->GetKor() : nullptr, OV_CLASS_RASTER)
    , m_app(app)
{
    // The description has to exist before BuildParts, which hands Info() to the store and the read
    // source.
    m_info = new COV_ImageInfo(app);
    BuildParts();
}

// With m_store, m_source and m_viewBand null, Init still swaps in a new description but then
// returns 0, and ReadFile refuses as well.
CRasterChif::CRasterChif()
    : Ckor_LayerObject(nullptr, OV_CLASS_RASTER)
{
}

CRasterChif::~CRasterChif()
{
    // Explicit release fixes the order. Implicit member destruction runs against the declaration
    // order and would destroy m_storeProgress before m_store, which was given a pointer to it.
    FreeParts();
}

const CRuntimeClass* CRasterChif::GetThisClass()
{
    static const CRuntimeClass runtime{"CRasterChif", &CRasterChif::CreateObject};
    return &runtime;
}

void* CRasterChif::CreateObject()
{
    // The class has two bases, so the address that goes into the void* matters: it is that of the
    // Ckor_LayerObject part and must be cast back to that type, not to Ckor_Raster.
    return static_cast<Ckor_LayerObject*>(new (std::nothrow) CRasterChif);
}

const CRuntimeClass* CRasterChif::GetRuntimeClass() const
{
    return GetThisClass();
}

// Starts by freeing, so it can also rebuild an object that already has parts. Init is still needed
// afterwards: the store, the source and the profile are only constructed here, not initialised.
void CRasterChif::BuildParts()
{
    FreeParts();
    m_modified = 1;
    m_lockCount.store(0);
    m_editMode = 0;
    m_storeProgress = std::make_unique<ov::MainFrameProgress>(m_app);
    // The store gets a raw pointer to the progress object, so that object is made first and must
    // outlive the store.
    m_store = std::make_unique<CRaster>(Info(), m_app ? m_app->GetMainFrame() : nullptr, m_storeProgress.get());
    m_source = std::make_unique<CRasterReadSource>(this, Info(), GetDocument());
    m_previewTarget = 0;
    m_cache = std::make_unique<CBlockCache>(this);
    m_viewBand = std::make_unique<CViewBand>(this);
    m_skipZero = 0;
    m_profile = std::make_unique<Ckor_Profile>();
    m_draw = std::make_unique<CDrawRaster>(this);
    m_preview = std::make_unique<CRasterPreview>(this);
}

// Works on a partly built or empty object, since every member is tested or reset through its smart
// pointer. The histogram and the mask are emptied but kept; the other parts are destroyed.
void CRasterChif::FreeParts()
{
    // The preview's rasters and the drawing's workers go before the parts they read.
    m_preview.reset();
    m_draw.reset();
    m_profile.reset();
    // Masks and counts describe the pixels that are going away.
    if (m_imageMask)
        m_imageMask->Remove();
    if (m_histogram)
        m_histogram->Empty();
    // The store goes before the progress object it points to.
    m_store.reset();
    m_storeProgress.reset();
    m_source.reset();
    if (m_cache)
        m_cache->End();
    m_cache.reset();
    m_viewBand.reset();
}

Ckor_MainFrame* CRasterChif::Frame() const
{
    return m_app ? m_app->GetMainFrame() : nullptr;
}

COV_FileInfo* CRasterChif::GetReadFile() const
{
    return !m_editMode && m_source ? m_source->GetFileInfo() : nullptr;
}

CGeoInfo* CRasterChif::GetGeoInfoA()
{
    return Info() ? Info()->geoInfo : nullptr;
}

// ---------------------------------------------------------------- initialisation

uint32_t CRasterChif::BlockSizeFor(uint32_t requested) const
{
    if (IsPowerOfTwoBlock(requested))
        return requested;
    // The setting is a choice number, not a size: 1 to 4 give 128 to 1024, and anything else, a
    // missing item included, gives 64. A file asking for 300 with the setting at 2 gets 256.
    const Ckor_AttributeValue* item = Setting(m_app, kGeneralImageSection, kBlockSizeItem);
    switch (item ? item->GetInt() : 0) {
    case 1:
        return 128;
    case 2:
        return 256;
    case 3:
        return 512;
    case 4:
        return 1024;
    default:
        return 64;
    }
}

std::string CRasterChif::TempDirSetting() const
{
    const Ckor_AttributeValue* item = Setting(m_app, kGeneralSection, kTempDirItem);
    if (!item)
        return {};
    // One byte longer than the length passed on and zeroed beforehand, so the text stays
    // terminated even when all 1024 bytes are filled.
    char buffer[1025] = {};
    item->GetString(buffer, 1024);
    return buffer;
}

// Needs at least one band, which Init checks first. Band 0 alone decides the block size for the
// whole raster, width and height being settled separately.
void CRasterChif::PrepareDescription()
{
    COV_ImageInfo& info = *Info();
    const RE_BAND_IMAGE_INFO& first = *info.GetBand(0);
    const uint32_t width = BlockSizeFor(first.blockWidth);
    const uint32_t height = BlockSizeFor(first.blockHeight);
    if (m_store)
        m_store->SetBlockSize(static_cast<int>(width), static_cast<int>(height));
    if (m_source)
        m_source->SetBlockSize(width, height);
    info.CheckPrintResolution();
    if (!info.geoInfo)
        info.InitGeoInfo();
    else if (!info.geoInfo->IsCorrect())
        info.geoInfo->InitialGeoInfo(&info);
    // Tested again because geoInfo may have been null on entry and only the branch above tries to
    // create it.
    if (info.geoInfo)
        info.geoInfo->CheckLowerRight(info.GetWidth(0), info.GetHeight(0));
}

// Needs the view band and runs before the store or the source is initialised. Also gives every
// band that is not alpha the colour role, leaving its other role bits alone.
void CRasterChif::PrepareBandRanges()
{
    COV_ImageInfo& info = *Info();
    for (int i = 0; i < info.GetBandCount(); ++i) {
        RE_BAND_IMAGE_INFO& band = *info.GetBand(i);
        if (!(band.role & OV_BAND_ALPHA))
            band.role |= OV_BAND_COLOR;
        const ov::PixelRange range = ov::DefaultRange(band.pixelType);
        // The display range is chosen in three steps: the description's own if its maximum exceeds
        // its minimum, then the statistics, then the pixel type's default. A band with display
        // 0..0 and statistics 12..200 is shown as 12..200. A valid range keeps its level count
        // too, unless that lies outside 1 to kGradientMaxLevels.
        if (band.displayMaximum > band.displayMinimum) {
            if (band.levels < 1 || band.levels > static_cast<int32_t>(ov::kGradientMaxLevels))
                band.levels = range.levels;
        } else {
            if (band.statistics.maximum > band.statistics.minimum) {
                band.displayMinimum = band.statistics.minimum;
                band.displayMaximum = band.statistics.maximum;
            } else {
                band.displayMinimum = range.minimum;
                band.displayMaximum = range.maximum;
            }
            band.levels = range.levels;
        }
    }
    m_viewBand->SetDefaultBands(&info);
    const int count = info.GetBandCount();
    // The last band's level count sizes the one gradient that the whole view band shares; the
    // lower limit of 1 keeps it from being empty.
    const int32_t levels = count > 0 ? info.GetBand(count - 1)->levels : 256;
    m_viewBand->GetGradient()->Init(static_cast<uint32_t>(std::max(levels, 1)), info.GetColorMode());
}

// Depends on the channel assignment made in PrepareBandRanges. Old marks are cleared first, then
// the band behind each visible colour channel is marked: if RGB shows bands 4, 2 and 1 and the
// second channel is hidden, only 4 and 1 get the flag. A colour mode not listed marks none.
void CRasterChif::MarkEditBands()
{
    COV_ImageInfo& info = *Info();
    for (int i = 0; i < info.GetBandCount(); ++i)
        info.GetBand(i)->flags &= ~OV_BAND_EDIT;
    int channels = 0;
    switch (info.GetColorMode()) {
    case OV_COLOR_GRAY:
        channels = 1;
        break;
    case OV_COLOR_RGB:
    case OV_COLOR_HSB:
    case OV_COLOR_HLS:
    case OV_COLOR_LAB:
        channels = 3;
        break;
    case OV_COLOR_CMYK:
        channels = 4;
        break;
    default:
        break;
    }
    for (int c = 0; c < channels; ++c)
        if (m_viewBand->IsShowBand(c))
            info.GetBand(m_viewBand->GetBand(c))->flags |= OV_BAND_EDIT;
}

// Runs only after the store or the source has initialised successfully. LoadWhole computes its
// block grid from these copies, so they must be refreshed whenever the description is replaced.
void CRasterChif::CacheSizes()
{
    const COV_ImageInfo& info = *Info();
    m_blockWidth = info.GetBlockWidth(0);
    m_blockHeight = info.GetBlockHeight(0);
    m_width = info.GetWidth(0);
    m_height = info.GetHeight(0);
}

int CRasterChif::Init(CKOR* kor, COV_ObjectInfo* info, void* extra)
{
    if (!m_kor)
        m_kor = kor;
    const int edit = extra ? *static_cast<int*>(extra) : 0;
    m_editMode = edit ? 1 : 0;
    Ckor_MainApp* app = kor && kor->GetApp() ? kor->GetApp() : m_app;
    auto* description = new COV_ImageInfo(app);
    // Copied before the old description is deleted, so the caller may pass the layer's own
    // description.
    if (info)
        *description = *info;
    if (m_info)
        m_info->DeleteObject();
    m_info = description;
    // The store and the source still point at the description just deleted, so both are redirected
    // before anything else uses them.
    if (m_store)
        m_store->SetImageInfo(description);
    if (m_source)
        m_source->SetImageInfo(description);

    // This test comes after the swap, so a refused Init returns 0 but leaves the new description
    // in place. It also guards PrepareDescription, which reads band 0 without checking.
    if (!m_store || !m_source || !m_viewBand || description->GetBandCount() <= 0 || description->GetWidth(0) <= 0
        || description->GetHeight(0) <= 0)
        return 0;
    PrepareDescription();

    int result = 0;
    if (m_editMode) {
        description->pyramid = 1;
        m_store->SetTempDir(TempDirSetting());
        PrepareBandRanges();
        result = m_store->Init(0);
    } else {
        PrepareBandRanges();
        result = m_source->Init();
    }
    if (result) {
        CacheSizes();
        MarkEditBands();
        if (m_profile)
            m_profile->Init(app, description->GetColorMode());
    }
    return result;
}

Ckor_Profile* CRasterChif::GetColorProfile()
{
    return m_profile.get();
}

void CRasterChif::Draw(Ckor_View* view, Ckor_MemoryDC* dc, void* extra)
{
    (void)extra;
    // A view without a port draws nothing. A device context without a surface does not stop the
    // drawing; DrawInto then receives null for it.
    ov::RasterView* port = ov::RasterViewFor(view);
    ov::DrawSurface surface;
    const bool hasSurface = ov::DrawSurfaceFor(dc, &surface);
    if (port)
        DrawInto(port, hasSurface ? &surface : nullptr);
}

int CRasterChif::GetClientExtent(Ckor_View* view, ov::RECT* rect)
{
    ov::RasterView* port = ov::RasterViewFor(view);
    CGeoInfo* geo = GetGeoInfoA();
    if (!rect || !port || !Info() || !geo)
        return 0;
    const COV_RectD corners(geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY);
    ov::RECT client{};
    double viewWidth = 0.0;
    double viewHeight = 0.0;
    if (!port->GeoRectToClient(corners, &client) || !port->GetViewPixelSize(&viewWidth, &viewHeight))
        return 0;
    // One layer pixel in client pixels; an axis the view gives no size grows by nothing.
    auto grow = [](double layerPixel, double viewPixel) -> int {
        if (!(viewPixel != 0.0))
            return 0;
        // A layer pixel of 10 units over a view pixel of 4 gives 2.5, so 3 client pixels. The sign
        // is dropped because pixel sizes may be negative, and the cap keeps the conversion to int
        // in range; a result that is not finite adds nothing.
        const double g = std::ceil(std::fabs(layerPixel / viewPixel));
        return std::isfinite(g) ? static_cast<int>(std::min(g, 1.0e6)) : 0;
    };
    const int gx = grow(geo->pixelWidth, viewWidth);
    const int gy = grow(geo->pixelHeight, viewHeight);
    auto widen = [](int v, int by) {
        // The sum is made in 64 bits and clamped, so a coordinate near the int limit stops there
        // instead of overflowing.
        return static_cast<int>(std::clamp<int64_t>(int64_t{v} + by, INT32_MIN, INT32_MAX));
    };
    // The converted corners may come out swapped, so each side is sorted before it is widened:
    // left 50 and right 20 with a growth of 3 give 17 and 53.
    rect->left = widen(std::min(client.left, client.right), -gx);
    rect->right = widen(std::max(client.left, client.right), gx);
    rect->top = widen(std::min(client.top, client.bottom), -gy);
    rect->bottom = widen(std::max(client.top, client.bottom), gy);
    return 1;
}

void CRasterChif::DrawInto(ov::RasterView* view, ov::DrawSurface* surface)
{
    if (m_preview && m_preview->IsActive(view)) {
        m_preview->Draw(view, surface);
        return;
    }
    if (m_draw)
        m_draw->Draw(view, surface);
}

int Ckor_Raster::GetActivePyramid(Ckor_View* view)
{
    CRasterChif* r = Impl();
    ov::RasterView* port = ov::RasterViewFor(view);
    return r->m_draw && port ? r->m_draw->GetActivePyramid(port, nullptr) : 0;
}

Ckor_Profile* Ckor_Raster::GetColorProfile()
{
    return Impl()->GetColorProfile();
}

Ckor_RasterPreview* Ckor_Raster::GetPreview()
{
    return Impl()->m_preview.get();
}

// ---------------------------------------------------------------- reading a file

int CRasterChif::ReadFile(void* module, COV_FileInfo* file, int index)
{
    // The null test matters: on platforms where RTLD_DEFAULT is null, dlsym with a null handle
    // would search the whole process for the symbol instead of failing.
    auto read = module ? reinterpret_cast<OV_READ_PROC>(dlsym(module, "OV_Read")) : nullptr;
    // A module that cannot read blocks gives no layer, in either mode.
    if (!read || !file || !Info() || !m_source || !m_store || (m_editMode && !m_store->IsReady()))
        return 0;
    // OV_Prepare is optional, unlike OV_Read; both modes skip the call when the module does not
    // export it.
    auto prepare = reinterpret_cast<OV_PREPARE_PROC>(dlsym(module, "OV_Prepare"));
    int result = 0;
    if (m_editMode) {
        result = LoadWhole(module, file, index);
    } else {
        if (prepare)
            ov::PrepareLocked(prepare, file, index, GetDocument(), this);
        // Read-through only records where blocks come from; this branch requests none itself and
        // therefore reports success at once.
        m_source->SetModule(module, file, index);
        result = 1;
    }
    if (!result)
        return 0;

    Ckor_Document* document = GetDocument();
    // Documents that belong to a parent preview are not corrected. The outcome of the correction
    // does not change the result of the load.
    if (!(document && document->GetParentPreview())) {
        if (const Ckor_AttributeValue* item = Setting(m_app, kCorrectionSection, kCorrectionItem)) {
            const int value = item->GetInt();
            if (value > 0)
                AutoCorrect(value);
        }
    }
    return result;
}

// Relies on ReadFile having checked that OV_Read exists and the store is ready, and on the sizes
// cached by Init. Fills level 0 block by block, writing straight into the store's memory, then
// updates the image once for each band.
int CRasterChif::LoadWhole(void* module, COV_FileInfo* file, int index)
{
    auto read = reinterpret_cast<OV_READ_PROC>(dlsym(module, "OV_Read"));
    auto prepare = reinterpret_cast<OV_PREPARE_PROC>(dlsym(module, "OV_Prepare"));
    Ckor_MainFrame* frame = Frame();
    if (frame)
        frame->StartProgress(1);
    auto endProgress = [&] {
        if (frame)
            frame->EndProgress(1);
    };

    const int bands = GetBandCount();
    std::vector<int32_t> indices(static_cast<size_t>(bands));
    std::vector<void*> buffers(static_cast<size_t>(bands), nullptr);
    for (int i = 0; i < bands; ++i)
        indices[static_cast<size_t>(i)] = i;
    // The list points into the two vectors, so they must not be resized while it is in use.
    // Refilling buffers for each block is enough to update the request.
    RE_BAND_LIST list{bands, indices.data(), buffers.data()};
    RE_READ_REQUEST request{};
    request.level = 0;
    request.blockWidth = m_blockWidth;
    request.blockHeight = m_blockHeight;
    request.bandList = &list;
    // Rounds up so that a partial block at the edge counts: 1000 pixels in blocks of 256 give 1255
    // / 256 = 4. A block size of zero gives an empty grid instead of a division by zero.
    const int64_t columns = m_blockWidth ? (m_width + m_blockWidth - 1) / m_blockWidth : 0;
    const int64_t rows = m_blockHeight ? (m_height + m_blockHeight - 1) / m_blockHeight : 0;

    Ckor_Document* document = GetDocument();
    if (prepare)
        ov::PrepareLocked(prepare, file, index, document, this);

    for (int64_t row = 0; row < rows; ++row) {
        for (int64_t column = 0; column < columns; ++column) {
            bool mapped = true;
            for (int b = 0; b < bands; ++b) {
                // One request delivers all bands of a block, so every band's buffer is locked
                // before the plug-in is called.
                buffers[static_cast<size_t>(b)] = m_store->LockBlock(b, 0, column, row);
                mapped = mapped && buffers[static_cast<size_t>(b)] != nullptr;
            }
            request.column = column;
            request.row = row;
            // A block that cannot be mapped is never handed to the plug-in to write into.
            const int ok = mapped ? ov::ReadLocked(read, file, index, document, this, &request) : 0;
            // Unlocks every band, including those whose lock gave null, and does so before the
            // result is tested, so a failed read leaves no block locked.
            for (int b = 0; b < bands; ++b)
                m_store->UnlockBlock(b, 0, column, row);
            if (!ok) {
                endProgress();
                return 0;
            }
        }
        if (frame) {
            // Each row adds an equal share, for example 25 with four rows.
            frame->IncreaseProgress(100.0 / static_cast<double>(rows));
            // A cancelled load keeps the rows read so far.
            if (frame->CheckCanceledSignal())
                break;
        }
    }
    endProgress();
    // Only level 0 has been written so far. This also runs after a cancelled load, which counts as
    // a success, so the other levels match the rows that were read.
    for (int b = 0; b < bands; ++b)
        UpdateImage(b, true);
    return 1;
}

void CRasterChif::AutoCorrect(int value)
{
    // Indexed by the setting's value minus one: 1 runs levels, 2 contrast, 3 colour.
    static const char* const kCommands[] = {"AutoLevelsCom", "AutoContrastCom", "AutoColorCom"};
    if (value < 1 || value > 3)
        return;
    Ckor_fncFunctions* functions = m_app ? m_app->GetFncFunctions() : nullptr;
    if (!functions)
        return;
    const int index = functions->GetFuncIndexByName(kCommands[value - 1]);
    if (index < 0)
        return;
    OV_FUNCTION_IDENTIFY record;
    if (functions->GetFunctionInfo(index, &record) != 1 || !record.createArguments)
        return;
    Ckor_Arguments* arguments = nullptr;
    // An exception from the argument factory only cancels the correction; the image is already
    // loaded and stays usable.
    try {
        arguments = record.createArguments(GetKor(), 0);
    } catch (...) {
        arguments = nullptr;
    }
    // The cast gives null both for missing arguments and for arguments of another type, so one
    // branch handles both; deleting null does nothing.
    auto* levels = dynamic_cast<ICarg_AUTOLEVELS_DATA*>(arguments);
    if (!levels) {
        delete arguments;
        return;
    }
    levels->SetDocument(GetDocument());
    levels->SetRaster(this);
    levels->SetSelection(nullptr);
    levels->SetLowThreshold(-1.0);
    levels->SetHighThreshold(-1.0);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.commandId = static_cast<uint32_t>(index);
    param.arguments = arguments;
    param.callMode = OV_CALL_BROADCAST;
    functions->DoFunction(index, &param, 0);
    // The arguments remain owned here, so they are deleted after the function has run, whatever it
    // returned.
    delete arguments;
}

// ---------------------------------------------------------------- other layer-object operations

int CRasterChif::PutToLayer(Ckor_Layer* target, int flag)
{
    Ckor_Raster* raster = Ckor_Layer::GetRaster(target);
    if (!raster || !raster->IsModeEdit())
        return 0;
    int blendMode = 0;
    double opacity = 100.0;
    // Without a layer, attributes or items the merge uses blend mode 0 and full opacity. Opacity
    // is stored as a percentage and passed on as a fraction: 35 becomes 0.35.
    if (Ckor_Attributes* attributes = m_layer ? m_layer->GetAttributes() : nullptr) {
        if (const Ckor_AttributeValue* item = attributes->Item("Режим наложения"))
            blendMode = item->GetInt();
        if (const Ckor_AttributeValue* item = attributes->Item("Непрозрачность"))
            opacity = item->GetInt();
    }
    const ov::RasterLayerMerge merge = g_merge.load();
    return merge ? merge(GetKor(), this, raster, blendMode, opacity / 100.0, flag) : 0;
}

bool CRasterChif::WndProc(void*, CKOR*, unsigned int, unsigned int, long)
{
    return true;
}

Ckor_LayerObject* CRasterChif::TransformProjection(CGeoInfo* target, int)
{
    // Since the return value is null on success too, a caller cannot tell from it whether the
    // projection changed.
    CGeoInfo* geo = GetGeoInfoA();
    if (!geo || !target || !geo->GetGeoProjection() || !target->GetGeoProjection())
        return nullptr;
    const int own = geo->GetGeoProjection()->GetModelType();
    const int wanted = target->GetGeoProjection()->GetModelType();
    if (own == 0 || own == 4 || wanted == 0 || wanted == 4)
        return nullptr;
    // A warp that failed leaves the layer as it was, its georeference included.
    if (!ReprojectRaster(GetKor(), this, target))
        return nullptr;

    // The caller holds the document's exclusive lock; the functions are told of the change
    // without it, and it is taken again with the value it had.
    Ckor_Document* document = GetDocument();
    // Read before unlocking, because LockDocument needs this value to restore the same permission
    // afterwards.
    const int value = document ? document->GetDrawPermission() : 0;
    if (document)
        document->UnlockDocument(4, nullptr, -1);
    if (m_app)
        m_app->SendMessageToFunctions(FNMSG_LAYER_CHANGED, 0, 0, document);
    if (document)
        document->LockDocument(4, nullptr, -1, value);
    // The georeference is fetched again instead of reusing the pointer from the start, as the
    // reprojection and the notified functions have run in between.
    if (CGeoInfo* now = GetGeoInfoA())
        now->GetGeoProjection()->CopyFrom(target->GetGeoProjection());
    return nullptr;
}

// ---------------------------------------------------------------- the interface's own parts

CRasterChif* Ckor_Raster::Impl()
{
    // Valid only while every Ckor_Raster is part of a CRasterChif; another class derived from the
    // interface would make this cast undefined.
    return static_cast<CRasterChif*>(this);
}

void Ckor_Raster::DeleteObject()
{
    // The cast selects the layer object's DeleteObject; calling the interface's own would come
    // back to this method.
    static_cast<Ckor_LayerObject*>(Impl())->DeleteObject();
}

void Ckor_Raster::DeleteRaster(Ckor_Raster* raster)
{
    if (raster)
        raster->DeleteObject();
}

// The new raster is in edit mode. Init copies the description, so the caller keeps its own, and
// the returned raster belongs to the caller.
Ckor_Raster* Ckor_Raster::NewRaster(COV_ImageInfo* description, Ckor_Gradient* gradient)
{
    if (!description)
        return nullptr;
    Ckor_MainApp* app = description->GetApp();
    auto* raster = new (std::nothrow) CRasterChif(app);
    if (!raster)
        return nullptr;
    int edit = 1;
    if (!raster->Init(raster->GetKor(), description, &edit)) {
        delete raster;
        return nullptr;
    }
    // Must follow Init, which sets up the gradient anew in PrepareBandRanges and would overwrite
    // one set earlier.
    if (gradient)
        raster->GetViewBand()->GetGradient()->SetGradient(gradient);
    return raster;
}
