/*
 * Creates an empty raster layer filled with one background colour, either from a dialog or from a
 * recorded argument object. ExecNewRasterLayer picks the way by the call mode; both ways check the
 * values with IsCreatableRaster, hold the document's exclusive lock and end in
 * CreateNewRasterLayer, which takes no lock itself. That function describes the layer in a
 * COV_ImageInfo, inserts it, then fills its raster, adds the history entry and makes it the edit
 * layer. The argument object ties the two ways together: the dialog writes its values there, and
 * Serialize and ReadRecord carry them as a fixed 60-byte record.
 */
#include "NewRasterLayer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "NewLayers.h"
#include "NewRasterDialog.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/Attributes.h"
#include "core/ColorSpace.h"
#include "geo/GeoInfo.h"
#include "platform/ByteIO.h"
#include "platform/StringTable.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace {

constexpr int kInchUnit = 10003;

int PixelBytes(int pixelType)
{
    // Indexed by pixel type, so slot 0 only pads the table. A type outside 1..10 yields 0 bytes,
    // which would make any size seem to fit; IsCreatableRaster therefore checks the range before
    // it multiplies.
    static const int bytes[] = {0, 1, 1, 2, 2, 4, 4, 4, 8, 8, 16};
    return pixelType >= 1 && pixelType <= 10 ? bytes[pixelType] : 0;
}

// The background's components in the colour mode, each 0..1; empty for an unknown mode.
std::vector<double> BackgroundComponents(int colorMode, uint32_t colour)
{
    // Red sits in the lowest byte, then green, then blue: 0x00FF8000 gives r = 0, g = 128/255, b =
    // 1.
    const double r = (colour & 0xFF) / 255.0;
    const double g = ((colour >> 8) & 0xFF) / 255.0;
    const double b = ((colour >> 16) & 0xFF) / 255.0;
    double x = 0, y = 0, z = 0, k = 0;
    switch (colorMode) {
    case 1:
        return {(r + g + b) / 3.0};
    case 2:
        return {r, g, b};
    case 3:
        fncMath::RGBtoHSB(r, g, b, x, y, z);
        return {x / 360.0, y, z};
    case 4:
        fncMath::RGBtoHLS(r, g, b, x, y, z);
        return {x / 360.0, y, z};
    case 5:
        fncMath::RGBtoLab(r, g, b, x, y, z);
        // L is scaled down from 0..100; a and b are shifted by 128 first because they can be
        // negative, so a neutral a = 0 becomes 128/255, about 0.502.
        return {x / 100.0, (y + 128.0) / 255.0, (z + 128.0) / 255.0};
    case 6:
        fncMath::RGBtoCMYK(r, g, b, x, y, z, k);
        return {x, y, z, k};
    default:
        return {};
    }
}

void SetLayerItem(Ckor_Attributes* attributes, const char* key, int value)
{
    if (Ckor_AttributeValue* item = attributes ? attributes->Item(key) : nullptr)
        item->SetInt(value, 0);
}

}  // namespace

// For writing the size is fixed; for reading it is whatever the size word at the start of the
// buffer says, and Serialize compares that with 60 before it reads on. A null buffer has no size
// word and counts as 0.
int NEW_RASTER_LAYER_DATA::GetSerializeSize(void* buffer, int read)
{
    if (!read)
        return kRecordSize;
    if (!buffer)
        return 0;
    uint32_t size = 0;
    std::memcpy(&size, buffer, 4);
    return static_cast<int>(size);
}

int NEW_RASTER_LAYER_DATA::Serialize(void* buffer, int read)
{
    // Without a buffer only the size question is answered: 60 for writing, 0 for reading.
    if (!buffer)
        return GetSerializeSize(nullptr, read);
    if (read)
        // Without a length, the record's own size word is the bound (and must be 60).
        return GetSerializeSize(buffer, 1) == static_cast<int>(kRecordSize) && ReadRecord(buffer, kRecordSize)
                   ? static_cast<int>(kRecordSize)
                   : 0;
    // The layout is 4 bytes of size, two 8-byte dimensions and ten 4-byte fields: 4 + 16 + 40 =
    // 60. A field added or moved here needs the same change in ReadRecord and, if the length
    // changes, in kRecordSize. The document, the name and the georeference pointer are not part of
    // the record.
    ov::ByteWriter out(buffer, kRecordSize);
    out.U32(kRecordSize);
    out.I64(width);
    out.I64(height);
    for (int32_t v : {colorMode, bandCount, pixelType, static_cast<int32_t>(backgroundColor), blendMode, opacity, group,
                      visible, editable, transparent})
        out.I32(v);
    return static_cast<int>(kRecordSize);
}

int NEW_RASTER_LAYER_DATA::ReadRecord(const void* data, size_t size)
{
    ov::ByteReader in(data, size);
    // The length is tested first, so a short block is refused before its size word is looked at,
    // and a refused record leaves the fields as they were. A longer block is accepted as long as
    // its size word says 60.
    if (size < kRecordSize || in.U32() != kRecordSize)
        return 0;
    width = in.I64();
    height = in.I64();
    colorMode = in.I32();
    bandCount = in.I32();
    pixelType = in.I32();
    backgroundColor = in.U32();
    blendMode = in.I32();
    opacity = in.I32();
    group = in.I32();
    visible = in.I32();
    editable = in.I32();
    transparent = in.I32();
    return in.Ok() ? 1 : 0;
}

Ckor_Arguments* CreateNewRasterLayerData(CKOR*, int)
{
    // Gives null instead of throwing when memory runs out, so the caller has to test the result.
    return new (std::nothrow) NEW_RASTER_LAYER_DATA;
}

namespace layersfx {

bool IsCreatableRaster(int64_t width, int64_t height, int colorMode, int bandCount, int pixelType, int blendMode,
                       int opacity)
{
    // The signed values are checked before the casts below, where a negative one would turn into a
    // huge unsigned number.
    if (width < 1 || height < 1 || bandCount < 1 || bandCount > 100 || pixelType < 1 || pixelType > 10 ||
        colorMode < 1 || colorMode > 6 || blendMode < 0 || blendMode > 16 || opacity < 0 || opacity > 100)
        return false;
    const auto limit = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
    // 50000 x 50000 pixels with 3 one-byte bands count as 2.5e9 x 4 x 1 = 1e10 bytes and pass. The
    // extra band is counted for an opaque layer as well.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(width) * static_cast<unsigned __int128>(height) *
                                    static_cast<unsigned __int128>(bandCount + 1) *
                                    static_cast<unsigned __int128>(PixelBytes(pixelType));
    return bytes <= limit;
}

bool CreateNewRasterLayer(Ckor_MainFrame* frame, Ckor_Document* document, const std::string& name, int64_t width,
                          int64_t height, int colorMode, int bandCount, int pixelType, uint32_t backgroundColor,
                          int blendMode, int opacity, int group, int visible, int editable, CGeoInfo* geoInfo,
                          int transparent)
{
    (void)frame;
    Ckor_Layers* layers = LayersOf(document);
    if (!document || !layers)
        return false;
    // An unknown colour mode ends here, before anything has been built or inserted.
    const std::vector<double> components = BackgroundComponents(colorMode, backgroundColor);
    if (components.empty())
        return false;
    COV_ImageInfo info(document->GetApp());
    Ckor_Attributes* attributes = info.GetAttributes();
    // Attributes are looked up by these exact names; one that is not found is skipped without an
    // error.
    if (Ckor_AttributeValue* item = attributes ? attributes->Item("Название") : nullptr)
        item->SetString(name.c_str(), 0);
    SetLayerItem(attributes, "Режим наложения", blendMode);
    SetLayerItem(attributes, "Непрозрачность", opacity);
    SetLayerItem(attributes, "Видимость", visible);
    SetLayerItem(attributes, "Редактируемость", editable);
    SetLayerItem(attributes, "Группа", group);
    if (!info.Init(static_cast<unsigned long>(bandCount), pixelType, colorMode, transparent ? 1 : 0))
        return false;
    info.SetColorMode(colorMode);
    info.SetImageSize(width, height);
    double low = 0, high = 0;
    int levels = 0;
    COV_ImageInfo::GetDefaultRange(pixelType, &low, &high, &levels);
    // Each component is stretched over the pixel type's default range: if that is 0..255, a
    // component of 0.2 becomes 0 + 255 x 0.2 = 51. Bands beyond the mode's components start at 0,
    // for instance bands 3 and 4 of a five-band layer in mode 2.
    for (int i = 0; i < bandCount; ++i)
        info.GetBand(i)->background =
            i < static_cast<int>(components.size()) ? low + (high - low) * components[static_cast<size_t>(i)] : 0.0;
    // Bands count from 0, so index bandCount is the one after the colour bands, asked for through
    // the last argument of Init.
    if (transparent)
        info.GetBand(bandCount)->background = 0.0;
    CGeoInfo* geo = info.InitGeoInfo();
    if (geo) {
        if (geoInfo)
            *geo = *geoInfo;
        // Called after the copy, so that the corner is checked for this layer's own size rather
        // than for that of the georeference's source.
        geo->CheckLowerRight(width, height);
        // The pixel size in inches, inverted, is pixels per inch: 0.01 inch gives 100. A size of
        // zero gives infinity, which the isfinite test catches; if either direction fails, both
        // fall back to 72.
        const double perInchX = 1.0 / geo->TransformUnit(kInchUnit, geo->pixelWidth);
        const double perInchY = 1.0 / geo->TransformUnit(kInchUnit, geo->pixelHeight);
        // Without a usable pixel size the layer prints at the default 72 pixels per inch.
        const bool usable = std::isfinite(perInchX) && std::isfinite(perInchY) && perInchX > 0 && perInchY > 0;
        info.SetPrintResolution(0, usable ? perInchX : 72.0, usable ? perInchY : 72.0);
    }
    const int index = layers->InsertLayer(layers->GetNumFirstEditLayer() + 1, &info, 1);
    if (index < 0)
        return false;
    // The layer stays hidden while its raster is filled; it is shown afterwards, and only when the
    // visible argument asks for it.
    layers->SetLayerVisible(index, 0, 1);
    if (Ckor_Raster* raster = Ckor_Layer::GetRaster(layers->GetLayer(index))) {
        raster->FillBackground(nullptr);
        raster->UpdateImage(-1, true);
        if (transparent)
            raster->SetEditBand(bandCount, 1);
    }
    if (visible)
        layers->SetLayerVisible(index, 1, 1);
    if (Ckor_History* history = document->GetHistory())
        history->AddItem(Text(IDS_LAY_HISTORY_NEW_RASTER).c_str(), OV_HISTORY_ADDED, index,
                         static_cast<COV_Object*>(layers->GetLayer(index)), 1, nullptr, ModuleHandle(), 2003);
    // The new layer becomes the edit layer whatever the editable argument says; that value only
    // goes into the attribute.
    layers->SetLayerEdit(index, 1, 1);
    return true;
}

}  // namespace layersfx

using namespace layersfx;

namespace {

// The user's run: the dialog under an exclusive lock, then the layer; the argument object
// keeps the values used, for the macro recorder. A cancel is a success too.
bool RunNewRasterDialog(CKOR* context, OV_PARAM* param)
{
    Ckor_MainFrame* frame = FrameOf(context);
    CNewRaster dialog(frame);
    Ckor_Document* document = ActiveDocument(context);
    // The lock is taken before the try block and released after the catch, so an accepted dialog,
    // a cancel and an exception all pass through the one UnlockDocument below.
    if (!document || !document->LockDocument(4, nullptr, -1, 0))
        return false;
    try {
        dialog.SetContext(context, document);
        dialog.InitDialog();
        if (RunModal(&dialog) == QDialog::Accepted) {
            const int group = GroupForNewLayer(document, dialog.GroupIndex());
            const NEW_RASTER_FORMAT& format = dialog.Format();
            // The dialog's limits hold already; the product of the sizes is checked here, so
            // that a store too large for 64 bits is never asked for.
            if (IsCreatableRaster(format.width, format.height, dialog.ColorMode(), dialog.BandCount(),
                                  dialog.PixelType(), dialog.BlendMode(), dialog.Opacity()))
                CreateNewRasterLayer(frame, document, dialog.Name(), format.width, format.height, dialog.ColorMode(),
                                     dialog.BandCount(), dialog.PixelType(), dialog.BackgroundColor(),
                                     dialog.BlendMode(), dialog.Opacity(), group, dialog.Visible() ? 1 : 0, 1,
                                     dialog.GeoInfo(), dialog.Transparent() ? 1 : 0);
            if (auto* args = dynamic_cast<NEW_RASTER_LAYER_DATA*>(param->arguments)) {
                args->width = format.width;
                args->height = format.height;
                args->colorMode = dialog.ColorMode();
                args->bandCount = dialog.BandCount();
                args->pixelType = dialog.PixelType();
                args->backgroundColor = dialog.BackgroundColor();
                args->blendMode = dialog.BlendMode();
                args->opacity = dialog.Opacity();
                args->group = group;
                args->visible = dialog.Visible() ? 1 : 0;
                args->editable = 1;
                // The record has no place for a georeference, so a replay passes null and the
                // layer keeps what InitGeoInfo set up.
                args->geoInfo = nullptr;
                args->transparent = dialog.Transparent() ? 1 : 0;
            }
        }
    } catch (...) {
    }
    document->UnlockDocument(4, nullptr, -1);
    document->RedrawViews(0, -1);
    return true;
}

}  // namespace

bool ExecNewRasterLayer(CKOR* context, OV_PARAM* param)
{
    try {
        if (!param || param->message != FNMSG_EXECUTE)
            return false;
        ov::ResourceModuleScope own(&Strings());
        // The user flag is tested first, so a call that carries both flags opens the dialog.
        if (param->callMode & OV_CALL_USER)
            return RunNewRasterDialog(context, param);
        if (!(param->callMode & OV_CALL_MACRO))
            return false;
        auto* args = dynamic_cast<NEW_RASTER_LAYER_DATA*>(param->arguments);
        if (!args)
            return false;
        // A replayed record comes from a file: it is used only within the dialog's own limits.
        if (!IsCreatableRaster(args->width, args->height, args->colorMode, args->bandCount, args->pixelType,
                               args->blendMode, args->opacity))
            return false;
        // The record names no document, so a replayed one works on the active document unless the
        // caller has set another.
        if (!args->document)
            args->document = ActiveDocument(context);
        Ckor_Document* document = args->document;
        return WithExclusiveLock(document, [&] {
            Ckor_Layers* layers = LayersOf(document);
            // The name is not in the record either. The default is built from the layer count
            // inside the lock, so the count is the one the layer is inserted with.
            const std::string name =
                args->name.empty() ? DefaultLayerName(layers ? layers->GetNumberLayers() : 0) : args->name;
            return CreateNewRasterLayer(FrameOf(context), document, name, args->width, args->height, args->colorMode,
                                        args->bandCount, args->pixelType, args->backgroundColor, args->blendMode,
                                        args->opacity, args->group, args->visible, args->editable, args->geoInfo,
                                        args->transparent);
        });
    } catch (...) {
        return false;
    }
}
