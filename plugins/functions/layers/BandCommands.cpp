// The band commands of the bands panel: a new band, a duplicate, bands pasted from other
// layers, a deleted band and the colour model change. Each works on the raster layer the band
// list shows, under the document's exclusive lock, with one history item before the change.

#include <cstring>

#include "BandDialogs.h"
#include "BandsPanel.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

using namespace layersfx;

namespace {

// The panel's list when the block asks for a run and the list shows a layer; else null.
CBandsListBox* ListForRun(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return nullptr;
    return BandListOf(context);
}

std::string WithName(int text, const std::string& name)
{
    std::string s = Text(text);
    if (const size_t at = s.find("%s"); at != std::string::npos)
        s.replace(at, 2, name);
    return s;
}

int LayerIndexOf(Ckor_Document* document, Ckor_Layer* layer)
{
    Ckor_Layers* layers = LayersOf(document);
    return layers && layer ? layers->GetLayerNum(layer->GetObjectA()) : -1;
}

// Opens the history item of a band change, with the layer's snapshot as its first action.
void RecordLayer(Ckor_Document* document, Ckor_Layer* layer, int layerIndex, const std::string& text)
{
    if (Ckor_History* history = document->GetHistory())
        history->AddItem(text.c_str(), 1, layerIndex, static_cast<COV_Object*>(layer), 1, nullptr, ModuleHandle(), 0);
}

// The band's name in the list's copy of the description; empty for a band it lacks.
std::string ListBandName(CBandsListBox* list, int band)
{
    if (!list->imageInfo || band < 0 || band >= list->imageInfo->GetBandCount())
        return {};
    return ov::Cp1251FieldToUtf8(list->imageInfo->GetBand(band)->name, 128);
}

}  // namespace

bool NewBandExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        CBandsListBox* list = ListForRun(context, param);
        Ckor_Raster* raster = list ? list->Raster() : nullptr;
        COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
        if (!info || info->GetBandCount() < 1)
            return false;
        Ckor_Document* document = list->document;
        const int templateBand = list->contextBand == -1 ? info->GetBandCount() - 1 : list->contextBand;
        if (templateBand < 0 || templateBand >= info->GetBandCount())
            return false;
        CDlgNewBand dialog;
        dialog.templateRecord = *info->GetBand(templateBand);
        const std::string name = Ckor_MainApp::IncrementString(
            ov::Cp1251FieldToUtf8(dialog.templateRecord.name, sizeof dialog.templateRecord.name), Text(IDS_BAND_NEW_NAME));
        std::memset(dialog.templateRecord.name, 0, sizeof dialog.templateRecord.name);
        ov::Utf8ToCp1251Field(name, dialog.templateRecord.name, sizeof dialog.templateRecord.name);
        dialog.Open();
        if (RunModal(&dialog) != QDialog::Accepted)
            return false;
        RE_BAND_IMAGE_INFO record = dialog.working;
        int levels = 0;
        COV_ImageInfo::GetDefaultRange(static_cast<int>(record.pixelType), &record.displayMinimum,
                                       &record.displayMaximum, &levels);
        record.background = dialog.fill;
        if (!document->LockDocument(4, BandsLockOwner(), -1, 0))
            return false;
        const int layerIndex = LayerIndexOf(document, list->layer);
        RecordLayer(document, list->layer, layerIndex,
                    WithName(IDS_BAND_HISTORY_NEW, ov::Cp1251FieldToUtf8(record.name, sizeof record.name)));
        raster->InsertBand(&record, list->contextBand);
        list->contextBand = -1;
        document->UnlockDocument(4, BandsLockOwner(), -1);
        document->InvalidateViews(1, layerIndex);
        return true;
    } catch (...) {
        return false;
    }
}

bool DuplicateBandExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        CBandsListBox* list = ListForRun(context, param);
        Ckor_Raster* raster = list ? list->Raster() : nullptr;
        if (!raster || list->contextBand == -1)
            return false;
        Ckor_Document* document = list->document;
        const int band = list->contextBand;
        const std::string text = WithName(IDS_BAND_HISTORY_DUPLICATE, ListBandName(list, band));
        if (!document->LockDocument(4, BandsLockOwner(), -1, 0))
            return false;
        const int layerIndex = LayerIndexOf(document, list->layer);
        RecordLayer(document, list->layer, layerIndex, text);
        const int before = raster->GetImageInfo()->GetBandCount();
        raster->DuplicateBand(band);
        list->contextBand = -1;
        // A duplicate stopped by the user leaves the bands as they were: nothing to rename.
        COV_ImageInfo* info = raster->GetImageInfo();
        if (info->GetBandCount() == before + 1 && band + 1 < info->GetBandCount()) {
            RE_BAND_IMAGE_INFO* copy = info->GetBand(band + 1);
            const std::string name =
                Ckor_MainApp::IncrementString(ov::Cp1251FieldToUtf8(copy->name, sizeof copy->name), Text(IDS_LAY_COPY));
            std::memset(copy->name, 0, sizeof copy->name);
            ov::Utf8ToCp1251Field(name, copy->name, sizeof copy->name);
        }
        document->UnlockDocument(4, BandsLockOwner(), -1);
        document->InvalidateViews(1, layerIndex);
        return true;
    } catch (...) {
        return false;
    }
}

bool PasteBandsExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        CBandsListBox* list = ListForRun(context, param);
        Ckor_Raster* raster = list ? list->Raster() : nullptr;
        if (!raster)
            return false;
        Ckor_Document* document = list->document;
        CDlgPasteBands dialog(context, document, list->layer);
        if (RunModal(&dialog) == QDialog::Accepted) {
            if (!document->LockDocument(4, BandsLockOwner(), -1, 0))
                return false;
            const int layerIndex = LayerIndexOf(document, list->layer);
            RecordLayer(document, list->layer, layerIndex, Text(IDS_BAND_HISTORY_PASTE));
            raster->CopyBands(dialog.chosen.data(), static_cast<int>(dialog.chosen.size()), list->contextBand);
            document->UnlockDocument(4, BandsLockOwner(), -1);
            document->InvalidateViews(1, layerIndex);
        }
        list->contextBand = -1;
        return true;
    } catch (...) {
        return false;
    }
}

bool DeleteBandExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        CBandsListBox* list = ListForRun(context, param);
        Ckor_Raster* raster = list ? list->Raster() : nullptr;
        if (!raster || list->contextBand == -1)
            return false;
        Ckor_Document* document = list->document;
        const std::string text = WithName(IDS_BAND_HISTORY_DELETE, ListBandName(list, list->contextBand));
        if (!document->LockDocument(4, BandsLockOwner(), -1, 0))
            return false;
        const int layerIndex = LayerIndexOf(document, list->layer);
        RecordLayer(document, list->layer, layerIndex, text);
        raster->DeleteBand(list->contextBand);
        document->UnlockDocument(4, BandsLockOwner(), -1);
        document->InvalidateViews(1, layerIndex);
        list->contextBand = -1;
        return true;
    } catch (...) {
        return false;
    }
}

bool ChangeModelExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        CBandsListBox* list = ListForRun(context, param);
        if (!list)
            return false;
        Ckor_Document* document = list->document;
        if (!document->LockDocument(4, BandsLockOwner(), -1, 0))
            return false;
        Ckor_Layers* layers = LayersOf(document);
        const int layerIndex = layers ? layers->GetLayerActive("RASTER") : -1;
        Ckor_Layer* layer = layerIndex >= 0 ? layers->GetLayer(layerIndex) : nullptr;
        Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
        if (raster) {
            CDlgChangeModel dialog(raster->GetColorMode());
            if (RunModal(&dialog) == QDialog::Accepted) {
                const std::string text = WithName(IDS_BAND_HISTORY_MODEL, ModelName(dialog.model));
                Ckor_History* history = document->GetHistory();
                if (dialog.recalculate) {
                    Ckor_Raster* result = Ckor_Raster::SetColorMode(raster, dialog.model, 1);
                    if (result && result != raster) {
                        // The layer's snapshot brings back bands, pixels and colour model alike.
                        if (history)
                            history->AddItem(text.c_str(), 1, layerIndex, static_cast<COV_Object*>(layer), 1, nullptr,
                                             ModuleHandle(), 4001);
                        raster->SetRaster(result);
                        raster->UpdateImage(-1, false);
                    }
                } else {
                    const int item = history ? history->AddItem(text.c_str(), 1, layerIndex,
                                                                static_cast<COV_Object*>(raster->GetImageInfo()), 1,
                                                                nullptr, ModuleHandle(), 4001)
                                             : -1;
                    if (Ckor_HistoryItem* entry = item >= 0 ? history->GetItem(item) : nullptr) {
                        Ckor_Gradient* gradient = raster->GetViewBand() ? raster->GetViewBand()->GetGradient() : nullptr;
                        if (gradient)
                            entry->AddAction(1, layerIndex, static_cast<COV_Object*>(static_cast<CGradientImage*>(gradient)),
                                             nullptr);
                    }
                    raster->SetColorModeInterface(dialog.model, 0);
                }
                document->RedrawViews(1, -1);
                if (Ckor_MainApp* app = AppOf(context))
                    app->SendMessageToFunctions(FNMSG_LAYER_CHANGED, layerIndex, 0, document);
            }
        }
        document->UnlockDocument(4, BandsLockOwner(), -1);
        return true;
    } catch (...) {
        return false;
    }
}
