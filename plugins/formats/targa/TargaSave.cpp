// Saving a document as TGA: which raster is written ("Сохранение": the edit layer, the visible
// rasterisable layers or all of them), merging, rasterising and colour-mode conversion in a
// temporary document, and the writer run over the chosen raster.
//
// The user's document is never changed by a save: everything that makes a new raster happens
// in the temporary document, which is unlocked and closed on every way out.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "TargaRasterSource.h"
#include "TargaSettings.h"
#include "TargaState.h"
#include "TargaWriter.h"
#include "SaveDocument.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/ModuleIdentify.h"
#include "core/Attributes.h"
#include "document/LockManager.h"
#include "document/OrvDoc.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"

namespace {

bool IsRasterLayer(const Ckor_Layer* layer)
{
    return layer && Ckor_RegisterClass::IsClass(layer->GetRegisterClass(), "RASTER");
}

bool IsRasterObject(COV_ObjectInfo* info)
{
    return info && Ckor_RegisterClass::IsClass(info->GetRegisterClass(), "RASTER");
}

// The raster to write: a layer of the user's document or of the temporary one.
struct Chosen {
    Ckor_Layer* layer = nullptr;
    int index = -1;
    bool temporary = false;
};

// Puts a new layer into the temporary document in edit mode; false (the layer deleted) when the
// list does not take it.
bool AddToTemporary(ov::SaveTemporaryDocument& temporary, Ckor_Layer* layer, int notify, Chosen* chosen)
{
    const int index = temporary.Layers()->AddLayer(layer, notify);
    if (index < 0) {
        Ckor_Layers::DeleteLayer(layer);
        return false;
    }
    temporary.Layers()->SetLayerEdit(index, 1, notify);
    *chosen = {temporary.Layers()->GetLayer(index), index, true};
    return chosen->layer != nullptr;
}

bool ChooseLayer(Ckor_Document* document, ov::SaveTemporaryDocument& temporary, Chosen* chosen)
{
    Ckor_Layers* layers = document->GetLayers();
    if (!layers)
        return false;
    const int mode = ov::SaveLayersMode(document->GetApp());
    if (mode == 0) {
        chosen->index = layers->GetNumFirstEditLayer();
    } else {
        std::vector<int> found;
        for (int i = 0; i < layers->GetNumberLayers(); ++i) {
            if (!IsRasterLayer(layers->GetLayer(i)) && !layers->IsLayerRasterizable(i))
                continue;
            if (mode != 2 && !layers->IsLayerVisible(i))
                continue;
            found.push_back(i);
        }
        if (found.empty())
            return false;
        if (found.size() == 1) {
            chosen->index = found.front();
        } else {
            if (!temporary.Create())
                return false;
            Ckor_Layer* merged = document->MergeLayers(static_cast<int>(found.size()), found.data(), 1, "RASTER");
            if (!merged || !AddToTemporary(temporary, merged, 1, chosen))
                return false;
        }
    }
    if (!chosen->temporary)
        chosen->layer = layers->GetLayer(chosen->index);
    if (!chosen->layer)
        return false;
    if (IsRasterLayer(chosen->layer))
        return true;

    if (chosen->temporary) {
        if (!temporary.Get()->RasterizeLayer(chosen->index, 1, 0))
            return false;
        chosen->layer = temporary.Layers()->GetLayer(chosen->index);
        return IsRasterLayer(chosen->layer);
    }
    if (!layers->IsLayerRasterizable(chosen->index)) {
        // Nothing of this layer can be written: the document's active raster instead.
        chosen->index = layers->GetLayerActive("RASTER");
        chosen->layer = layers->GetLayer(chosen->index);
        return IsRasterLayer(chosen->layer);
    }
    if (!temporary.Create())
        return false;
    Ckor_Layer* copy = document->CreateRasterizeLayer(chosen->index, 1, 0);
    return copy && AddToTemporary(temporary, copy, 1, chosen) && IsRasterLayer(chosen->layer);
}

// `target` takes over the RGB conversion of `source` (they may be one raster); false, with
// nothing left over, when there is no conversion.
bool TakeRgb(Ckor_Raster* source, Ckor_Raster* target)
{
    Ckor_Raster* converted = target ? Ckor_Raster::SetColorMode(source, OV_COLOR_RGB, 1) : nullptr;
    if (!converted || converted == source || !target->SetRaster(converted)) {
        if (converted != source)
            Ckor_Raster::DeleteRaster(converted);
        return false;
    }
    return target->GetColorMode() == OV_COLOR_RGB;
}

// HSB, HLS, Lab and CMYK rasters are written as RGB: converted in the temporary document, in
// place there, or in a copy made there of a layer of the user's document.
bool ConvertToRgb(ov::SaveTemporaryDocument& temporary, Chosen* chosen)
{
    Ckor_Raster* raster = Ckor_Layer::GetRaster(chosen->layer);
    const int mode = raster ? raster->GetColorMode() : 0;
    if (mode < OV_COLOR_HSB || mode > OV_COLOR_CMYK)
        return true;
    if (chosen->temporary)
        return TakeRgb(raster, raster);
    if (!temporary.Create())
        return false;
    // A copy of the description: making a layer marks its description for pyramids.
    auto* image = chosen->layer->GetObjectA() ? dynamic_cast<COV_ImageInfo*>(chosen->layer->GetObjectA()->GetObjectInfo())
                                              : nullptr;
    Ckor_MainApp* app = temporary.Get()->GetApp();
    if (!image || !app)
        return false;
    COV_ImageInfo copy(app);
    copy = *image;
    Ckor_Layer* layer = Ckor_Layer::CreateLayer(app->GetKor(), temporary.Layers(), &copy);
    if (!layer || !AddToTemporary(temporary, layer, 0, chosen))
        return false;
    return TakeRgb(raster, Ckor_Layer::GetRaster(chosen->layer));
}

// The state OV_Options left in the description, if it is a save state of this plug-in.
TGA_FILE_STATE* OptionsState(COV_FileInfo* file)
{
    auto* state = static_cast<TGA_FILE_STATE*>(file->context);
    return state && state->saveState == 1 ? state : nullptr;
}

void ReleaseOptionsState(COV_FileInfo* file)
{
    if (TGA_FILE_STATE* state = OptionsState(file)) {
        delete state;
        file->context = nullptr;
    }
}

int Save(CKOR* context, COV_FileInfo* file, Ckor_Document* document, const char* path)
{
    if (file->GetSize() == 0 || !document || !document->GetLayers()) {
        file->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    Ckor_MainApp* app = context && context->GetApp() ? context->GetApp() : file->GetMainApp();
    ov::SaveTemporaryDocument temporary(app ? app : document->GetApp());
    Chosen chosen;
    if (!ChooseLayer(document, temporary, &chosen) || !ConvertToRgb(temporary, &chosen))
        return 0;

    // The description the written object comes from must hold a raster at the layer's place.
    COV_FileInfo written(app);
    COV_FileInfo* from = file;
    if (chosen.temporary) {
        temporary.Layers()->SetLayersFileInfo(&written);
        from = &written;
    }
    if (chosen.index < 0 || chosen.index >= from->GetSize() || !IsRasterObject(from->GetItem(chosen.index)))
        return 0;
    Ckor_Raster* raster = Ckor_Layer::GetRaster(chosen.layer);
    if (!raster)
        return 0;

    // Options: the defaults of the raster, the stored settings, the dialog's choice if it ran.
    TGA_SAVE_OPTIONS options;
    if (auto* image = dynamic_cast<COV_ImageInfo*>(from->GetItem(chosen.index)))
        options = TgaDefaultOptions(*image);
    TgaLoadSettings(app ? app->GetAttributes() : nullptr, &options);
    if (TGA_FILE_STATE* state = OptionsState(file); state && state->hasOptions)
        options = state->options;

    const bool alpha = options.depth == 32;
    TgaRasterSource source(raster, alpha);
    Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    source.WatchProgress(frame, document, temporary.Get());
    if (frame) {
        std::string text(" ");
        text += chosen.layer->GetLayerName();
        frame->SetMessageBarText(text, 3);
        frame->StartProgress(1);
    }
    const int result = TgaWriteFile(path, source, options);
    if (frame) {
        frame->SetMessageBarText(std::string(), 3);
        frame->EndProgress(1);
    }
    if (result != 0) {
        // A cancel is no error to show.
        if (result > 0)
            file->error = result;
        return 0;
    }
    return file->GetSize() == 1 && IsRasterObject(file->GetItem(0)) ? 2 : 3;
}

}  // namespace

OV_PLUGIN_EXPORT int OV_CanSave(Ckor_Document* document)
{
    try {
        Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
        for (int i = 0; layers && i < layers->GetNumberLayers(); ++i)
            if (IsRasterLayer(layers->GetLayer(i)) || layers->IsLayerRasterizable(i))
                return 1;
        return 0;
    } catch (...) {
        return 0;
    }
}

OV_PLUGIN_EXPORT int OV_Save(CKOR* context, COV_FileInfo* file, Ckor_Document* document, const char* path, int)
{
    if (!file)
        return 0;
    int answer = 0;
    try {
        answer = path ? Save(context, file, document, path) : 0;
    } catch (...) {
        answer = 0;
    }
    // The state of the options dialog ends with the save; the caller's objects stay.
    ReleaseOptionsState(file);
    return answer;
}
