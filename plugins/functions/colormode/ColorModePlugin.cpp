// px_colormode: the six commands that convert the active raster layer, or a raster handed in
// by the kernel, into another colour mode. A conversion always builds a new raster from the
// old one; a user run swaps it into the document with an undo step, a program call hands it
// back to the caller.

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ColorModeData.h"
#include "ColorModeStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/ModuleIdentify.h"
#include "core/Attributes.h"
#include "document/OrvDoc.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "raster/ColorProfile.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

// The destructor frees nothing but the colorBands vector; the raster, info and transform pointers
// are plain pointers it leaves alone. sourceInfo and targetInfo are set to local objects of
// UserRun or ProgramCall, so they may be read only while that function is running.
Carg_CONVERT_DATA::~Carg_CONVERT_DATA() = default;

namespace colormode {
namespace {

// key becomes the name in the announced record, caption and menu are ids in the plugin's string
// table, and name is the word put into the progress and undo texts.
struct ModeEntry {
    int mode;
    const char* key;
    int caption;
    int menu;
    const char* name;
};

// In the order the records are announced.
constexpr ModeEntry kModes[6] = {
    {OV_COLOR_GRAY, "ConvertToGray", IDS_CM_GRAY, IDS_CM_GRAY_MENU, "Grayscale"},
    {OV_COLOR_RGB, "ConvertToRGB", IDS_CM_RGB, IDS_CM_RGB_MENU, "RGB"},
    {OV_COLOR_LAB, "ConvertToLAB", IDS_CM_LAB, IDS_CM_LAB_MENU, "Lab"},
    {OV_COLOR_HSB, "ConvertToHSB", IDS_CM_HSB, IDS_CM_HSB_MENU, "HSB"},
    {OV_COLOR_HLS, "ConvertToHLS", IDS_CM_HLS, IDS_CM_HLS_MENU, "HLS"},
    {OV_COLOR_CMYK, "ConvertToCMYK", IDS_CM_CMYK, IDS_CM_CMYK_MENU, "CMYK"},
};

// An unknown mode falls back to the first entry, the grey one, so the returned reference is always
// valid.
const ModeEntry& EntryOf(int mode)
{
    for (const ModeEntry& e : kModes)
        if (e.mode == mode)
            return e;
    return kModes[0];
}

// The marker is replaced by searching rather than by a printf call, so a text without it comes
// back unchanged. In "To %s now" the marker is at 3: the result is the first 3 characters, the
// name, and the rest from position 5. Only the first marker is replaced.
std::string WithModeName(int id, const char* name)
{
    const std::string format = ColorModeString(id);
    const size_t at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + name + format.substr(at + 2);
}

// The channel ranges of the new layer's view, channel by channel.
void SetChannelRanges(Ckor_Raster* raster, int mode)
{
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    Ckor_Gradient* gradient = view ? view->GetGradient() : nullptr;
    if (!gradient)
        return;
    // The ranges follow the channel order of the mode: hue comes first and spans 0 to 360 while
    // its two companions are fractions, Lab has one 0 to 100 channel and two signed ones, and CMYK
    // has four fractions.
    switch (mode) {
    case OV_COLOR_GRAY:
        gradient->SetRange(0, 0, 255, 1);
        break;
    case OV_COLOR_RGB:
        for (int c = 0; c < 3; ++c)
            gradient->SetRange(c, 0, 255, 1);
        break;
    case OV_COLOR_HSB:
    case OV_COLOR_HLS:
        gradient->SetRange(0, 0, 360, 1);
        gradient->SetRange(1, 0, 1, 1);
        gradient->SetRange(2, 0, 1, 1);
        break;
    case OV_COLOR_LAB:
        gradient->SetRange(0, 0, 100, 1);
        gradient->SetRange(1, -128, 127, 1);
        gradient->SetRange(2, -128, 127, 1);
        break;
    case OV_COLOR_CMYK:
        for (int c = 0; c < 4; ++c)
            gradient->SetRange(c, 0, 1, 1);
        break;
    default:
        break;
    }
}

// The active document and, under a use lock, whether it has an active raster layer; the
// colour mode of that layer in *mode.
bool ActiveRaster(CKOR* kor, int* mode)
{
    Ckor_MainFrame* frame = FrameOf(kor);
    Ckor_Document* document = frame ? frame->GetActiveDocument() : nullptr;
    // Lock 4 is the one UserRun holds during a conversion, so the menu checks answer false while
    // one is running. Once LockDocument(2) has succeeded there is no return before the matching
    // unlock below.
    if (!document || document->IsLockDocument(4) || !document->LockDocument(2, nullptr, -1, 0))
        return false;
    Ckor_Layers* layers = document->GetLayers();
    const int index = layers ? layers->GetLayerActive("RASTER") : -1;
    Ckor_Layer* layer = index >= 0 ? layers->GetLayer(index) : nullptr;
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    // *mode is written only when the layer has a raster, so callers must initialise it. Unreadable
    // raster information gives OV_COLOR_NONE, which matches none of the six commands.
    if (mode && raster) {
        COV_ImageInfo info(kor ? kor->GetApp() : nullptr);
        *mode = raster->GetRasterInfo(&info) ? info.GetColorMode() : OV_COLOR_NONE;
    }
    document->UnlockDocument(2, nullptr, -1);
    return layer != nullptr;
}

bool IsRasterActive(CKOR* kor, CCmdUI*)
{
    ov::ResourceModuleScope scope(&ColorModeStrings());
    return ActiveRaster(kor, nullptr);
}

// The mode is a template argument because the record takes a plain function pointer and the call
// itself carries no mode.
template <int Mode>
int IsMode(CKOR* kor, CCmdUI*)
{
    ov::ResourceModuleScope scope(&ColorModeStrings());
    int mode = OV_COLOR_NONE;
    return ActiveRaster(kor, &mode) && mode == Mode ? 1 : 0;
}

Ckor_Arguments* CreateConvertArgs(CKOR* kor, int)
{
    return new Carg_CONVERT_DATA(kor);
}

// One block is counted per band and grid cell: 3 bands on a grid of 10 by 8 give 240. The cast
// comes first so that the whole product is computed in 64 bits.
int64_t BlocksOf(Ckor_Raster* raster)
{
    const COV_Point64 grid = raster->GetNumberBlocks(0, 0);
    return static_cast<int64_t>(raster->GetImageInfo()->GetBandCount()) * grid.x * grid.y;
}

// Colour bands, then plain bands, then alpha, each only after the previous one succeeded.
bool ConvertAll(Carg_CONVERT_DATA* data, int sourceMode, int targetMode)
{
    return ConvertBlocks(data, sourceMode, targetMode) && CopyPlainBands(data) && CopyAlphaBand(data);
}

void EndProgress(Ckor_MainFrame* frame)
{
    if (!frame)
        return;
    frame->EndProgress(1);
    frame->SetMessageBarText("", 3, 1);
}

// Converts the active raster layer in place: lock the document, describe and create the new layer,
// fill it, record the undo step, then swap the layers. Whatever sourceRaster held before is
// overwritten with the active layer's raster.
bool UserRun(Carg_CONVERT_DATA* data, int target)
{
    CKOR* kor = data->context;
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_MainFrame* frame = FrameOf(kor);
    Ckor_Document* document = frame ? frame->GetActiveDocument() : nullptr;
    if (!document || !document->LockDocument(4, nullptr, -1, 0))
        return false;
    // Releases lock 4 on every return path, including the early failures. Clearing d tells it that
    // the lock has already been given back.
    struct Unlock {
        Ckor_Document* d;
        ~Unlock()
        {
            if (d)
                d->UnlockDocument(4, nullptr, -1);
        }
    } unlock{document};

    Ckor_Layers* layers = document->GetLayers();
    const int index = layers ? layers->GetLayerActive("RASTER") : -1;
    Ckor_Layer* oldLayer = index >= 0 ? layers->GetLayer(index) : nullptr;
    Ckor_Raster* source = oldLayer ? Ckor_Layer::GetRaster(oldLayer) : nullptr;
    if (!source)
        return false;
    data->sourceRaster = source;
    COV_ImageInfo sourceInfo(app);
    if (!source->GetRasterInfo(&sourceInfo))
        return false;
    // A layer already in the target mode counts as success; no new layer, undo step or modified
    // mark results.
    if (sourceInfo.GetColorMode() == target)
        return true;
    const int sourceMode = sourceInfo.GetColorMode();

    COV_ImageInfo targetInfo(app);
    if (Ckor_Attributes* attributes = oldLayer->GetAttributes())
        if (Ckor_Attributes* into = targetInfo.GetAttributes())
            into->CopyFrom(attributes, 0, 0);
    data->sourceInfo = &sourceInfo;
    data->targetInfo = &targetInfo;
    // The target mode has to be set before the layout, which reads it from targetInfo to decide
    // the bands. CreateLayer in turn needs the finished layout.
    targetInfo.SetColorMode(target);
    if (!LayOutTargetBands(data))
        return false;

    Ckor_Layer* newLayer = layers->CreateLayer(&targetInfo);
    Ckor_Raster* result = newLayer ? Ckor_Layer::GetRaster(newLayer) : nullptr;
    if (!result) {
        Ckor_Layers::DeleteLayer(newLayer);
        return false;
    }
    data->resultRaster = result;
    ApplyLayoutView(data);
    SetChannelRanges(result, target);

    Ckor_Profile* profile = nullptr;
    // A transform is created here only for CMYK and RGB targets, and only if the source has a
    // profile with colour management switched on. Clearing the pointer first means that without
    // such a profile these conversions run with a null transform.
    if (target == OV_COLOR_CMYK || target == OV_COLOR_RGB) {
        data->colorTransform = nullptr;
        profile = source->GetColorProfile();
        if (profile && profile->IsColorManagment())
            data->colorTransform = profile->CreateCTransform(target == OV_COLOR_CMYK ? 6 : 2);
    }
    const ModeEntry& entry = EntryOf(target);
    if (frame) {
        frame->SetMessageBarText(WithModeName(IDS_CM_PROGRESS, entry.name).c_str(), 3, 1);
        data->blocksTotal = BlocksOf(result);
        frame->StartProgress(1);
    } else {
        data->blocksTotal = BlocksOf(result);
    }
    const bool converted = ConvertBlocks(data, sourceMode, target);
    // The transform is needed for the colour bands only, so it is deleted before the plain and
    // alpha copies, whether or not the conversion succeeded. This is why the steps are written out
    // here instead of calling ConvertAll.
    if (data->colorTransform) {
        Ckor_Profile::DeleteCTransform(data->colorTransform);
        data->colorTransform = nullptr;
    }
    const bool ok = converted && CopyPlainBands(data) && CopyAlphaBand(data);
    EndProgress(frame);
    // The old layer is still in its place at this point, so a cancelled or failed run only has to
    // delete the new one.
    if (!ok) {
        Ckor_Layers::DeleteLayer(newLayer);
        data->resultRaster = nullptr;
        return false;
    }
    result->UpdateImage(-1, true);

    if (target != OV_COLOR_LAB)
        layers->SetLayerEdit(index, 1, 1);
    // The undo step is given the old layer, so it must be recorded before ReplaceLayer puts the
    // new layer at the same index.
    if (Ckor_History* history = document->GetHistory())
        history->AddItem(WithModeName(IDS_CM_UNDO, entry.name).c_str(), 1, index, static_cast<COV_Object*>(oldLayer), 1, nullptr,
                         &ColorModeStrings(), IDB_CM_UNDO);
    try {
        layers->ReplaceLayer(index, newLayer, 1);
    } catch (const std::exception&) {
        Ckor_Layers::DeleteLayer(newLayer);
        data->resultRaster = nullptr;
        return false;
    }
    layers->SetLayerEdit(index, 1, 1);
    if (auto* orv = dynamic_cast<COrvDoc*>(document))
        orv->SetModified(1);
    else
        document->SetModifiedFlag(1);
    // The notification goes out after the swap, so a receiver that looks up index finds the
    // converted layer. It carries the new mode as well.
    if (Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr)
        functions->SendMessageA(FNMSG_LAYER_REPLACED, index, target, document);
    // The lock is given back before the views are asked to redraw, and d is cleared so that the
    // guard does not unlock a second time.
    unlock.d->UnlockDocument(4, nullptr, -1);
    unlock.d = nullptr;
    document->InvalidateViews(1, index);
    return true;
}

// Converts the raster in sourceRaster without touching the active document: no document lock,
// layer swap or undo step. A transform set by the caller stays in colorTransform and is not
// deleted here. After success the new raster is left in resultRaster for the caller.
bool ProgramCall(Carg_CONVERT_DATA* data, int target)
{
    CKOR* kor = data->context;
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_Raster* source = data->sourceRaster;
    // Cleared before any check, so a result from an earlier call with the same arguments cannot be
    // mistaken for this one's.
    data->resultRaster = nullptr;
    if (!source)
        return false;
    COV_ImageInfo sourceInfo(app);
    if (!source->GetRasterInfo(&sourceInfo))
        return false;
    if (sourceInfo.GetColorMode() == target)
        return true;
    const int sourceMode = sourceInfo.GetColorMode();
    COV_ImageInfo targetInfo(app);
    if (COV_ImageInfo* own = source->GetImageInfo())
        if (Ckor_Attributes* attributes = own->GetAttributes())
            if (Ckor_Attributes* into = targetInfo.GetAttributes())
                into->CopyFrom(attributes, 0, 0);
    data->sourceInfo = &sourceInfo;
    data->targetInfo = &targetInfo;
    targetInfo.SetColorMode(target);
    if (!LayOutTargetBands(data))
        return false;

    // A raster that cannot be made is a failure: the caller could not tell a true answer
    // without a result from "already in that mode".
    Ckor_LayerObject* object = targetInfo.CreateLayerObject();
    int edit = 1;
    if (!object)
        return false;
    if (!object->Init(kor, &targetInfo, &edit)) {
        if (auto* made = dynamic_cast<Ckor_Raster*>(object))
            made->DeleteObject();
        return false;
    }
    auto* result = dynamic_cast<Ckor_Raster*>(object);
    if (!result)
        return false;
    data->resultRaster = result;
    ApplyLayoutView(data);
    SetChannelRanges(result, target);

    Ckor_MainFrame* frame = FrameOf(kor);
    data->blocksTotal = BlocksOf(result);
    if (frame)
        frame->StartProgress(1);
    const bool ok = ConvertAll(data, sourceMode, target);
    EndProgress(frame);
    if (!ok) {
        // The pointer is cleared along with the deletion, so the caller never receives a raster
        // that is already gone.
        result->DeleteObject();
        data->resultRaster = nullptr;
        return false;
    }
    return true;
}

template <int Mode>
bool OnConvert(CKOR* kor, OV_PARAM* param)
{
    ov::ResourceModuleScope scope(&ColorModeStrings());
    if (!param || param->message != FNMSG_EXECUTE || !param->arguments)
        return false;
    // The arguments arrive as a general type; anything not made by CreateConvertArgs's class is
    // refused before its fields are used.
    auto* data = dynamic_cast<Carg_CONVERT_DATA*>(param->arguments);
    if (!data)
        return false;
    data->context = kor;
    // User and macro calls are tested first, so a call that also has the program flag still
    // converts the active layer. With none of the three flags nothing is converted and the answer
    // is true.
    if (param->callMode & (OV_CALL_USER | OV_CALL_MACRO))
        return UserRun(data, Mode);
    if (param->callMode & OV_CALL_PROGRAM)
        return ProgramCall(data, Mode);
    return true;
}

OV_FUNCTION_IDENTIFY RecordOf(const ModeEntry& e, OV_ExecuteProc execute, OV_CheckProc check)
{
    OV_FUNCTION_IDENTIFY r;
    // Zeroing the record first also terminates the name: strncpy copies at most size minus 1
    // characters, so the last byte stays 0 even for a key that is too long.
    std::memset(&r, 0, sizeof(r));
    std::strncpy(r.name, e.key, sizeof(r.name) - 1);
    // The record's texts are Windows-1251; the string table's are UTF-8.
    ov::Utf8ToCp1251Field(ColorModeString(e.caption), r.caption, sizeof(r.caption));
    ov::Utf8ToCp1251Field(ColorModeString(e.menu), r.menuPath, sizeof(r.menuPath));
    r.state = OV_STATE_REST;
    r.flags = 5;
    r.execute = execute;
    // All six commands share this check, since each needs just an active raster layer; the check
    // mark is what differs by mode.
    r.enable = &IsRasterActive;
    r.checkMark = check;
    r.createArguments = &CreateConvertArgs;
    return r;
}

}  // namespace
}  // namespace colormode

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FUNCTION;
    std::strncpy(answer->name, "Converting raster functions", sizeof(answer->name) - 1);
    return 1;
}

// Writes a 4-byte count followed directly by the six records, so the buffer must hold 4 + 6 *
// sizeof(OV_FUNCTION_IDENTIFY) bytes. The size is not checked here.
OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* buffer)
{
    using namespace colormode;
    // The index into kModes and the two template arguments must name the same mode in each row;
    // otherwise a command would show one mode's caption and convert to another.
    const OV_FUNCTION_IDENTIFY records[6] = {
        RecordOf(kModes[0], &OnConvert<OV_COLOR_GRAY>, &IsMode<OV_COLOR_GRAY>),
        RecordOf(kModes[1], &OnConvert<OV_COLOR_RGB>, &IsMode<OV_COLOR_RGB>),
        RecordOf(kModes[2], &OnConvert<OV_COLOR_LAB>, &IsMode<OV_COLOR_LAB>),
        RecordOf(kModes[3], &OnConvert<OV_COLOR_HSB>, &IsMode<OV_COLOR_HSB>),
        RecordOf(kModes[4], &OnConvert<OV_COLOR_HLS>, &IsMode<OV_COLOR_HLS>),
        RecordOf(kModes[5], &OnConvert<OV_COLOR_CMYK>, &IsMode<OV_COLOR_CMYK>),
    };
    const int32_t count = 6;
    auto* out = static_cast<char*>(buffer);
    std::memcpy(out, &count, 4);
    // The records start at offset 4, which need not suit their alignment, so they are copied as
    // bytes rather than assigned through a record pointer.
    std::memcpy(out + 4, records, sizeof(records));
    return 1;
}
