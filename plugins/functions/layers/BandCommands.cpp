// The band commands of the bands panel: a new band, a duplicate, bands pasted from other
// layers, a deleted band and the colour model change. Each works on the raster layer the band
// list shows, under the document's exclusive lock, with one history item before the change.

#include <cstring>
#include <functional>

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
    // Gives null unless the call is a run, so the commands test the list pointer before they use
    // it.
    if (!IsRun(param))
        return nullptr;
    return BandListOf(context);
}

// Puts a name into a message text: the first "%s" is replaced, and a text without one comes back
// unchanged. The search runs once, before the name goes in, so a "%s" inside a band's own name
// stays as typed.
std::string WithName(int text, const std::string& name)
{
    std::string s = Text(text);
    if (const size_t at = s.find("%s"); at != std::string::npos)
        s.replace(at, 2, name);
    return s;
}

// Gives -1 when the document has no layer table or the list has no layer, so callers need no null
// check of their own.
int LayerIndexOf(Ckor_Document* document, Ckor_Layer* layer)
{
    Ckor_Layers* layers = LayersOf(document);
    return layers && layer ? layers->GetLayerNum(layer->GetObjectA()) : -1;
}

// Opens the history item of a band change, with the layer's snapshot as its first action.
void RecordLayer(Ckor_Document* document, Ckor_Layer* layer, int layerIndex, const std::string& text)
{
    // A document without a history is still changed, just with nothing recorded.
    if (Ckor_History* history = document->GetHistory())
        history->AddItem(text.c_str(), 1, layerIndex, static_cast<COV_Object*>(layer), 1, nullptr, ModuleHandle(), 0);
}

// The panel's exclusive lock of a document, given back on every path.
class ExclusiveLock {
public:
    // The result of the lock call is kept, because the destructor may give back only what was
    // really obtained. Kind 4 and the owner must be the same in both calls.
    explicit ExclusiveLock(Ckor_Document* document)
        : m_document(document)
        , m_held(document->LockDocument(4, BandsLockOwner(), -1, 0) != 0)
    {
    }
    ~ExclusiveLock()
    {
        // A refused lock is not given back here.
        if (m_held)
            m_document->UnlockDocument(4, BandsLockOwner(), -1);
    }
    // A copy would give the same lock back twice, so copying is ruled out.
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;
    bool Held() const { return m_held; }

private:
    Ckor_Document* m_document;
    bool m_held;
};

// Runs a change of the list's raster under the document's exclusive lock, after the history
// item that keeps the layer as it was, then refreshes the views; false when the lock is refused.
bool ChangeBands(CBandsListBox* list, const std::string& text, const std::function<void(Ckor_Raster*)>& change)
{
    Ckor_Document* document = list->document;
    const int layerIndex = LayerIndexOf(document, list->layer);
    {
        // The inner block ends the lock before the views are invalidated. If the change throws,
        // the destructor still gives the lock back and the exception goes on to the command's own
        // catch.
        ExclusiveLock lock(document);
        if (!lock.Held())
            return false;
        // The history item has to come first: recorded after the change, it would hold the new
        // bands and not the ones to bring back.
        RecordLayer(document, list->layer, layerIndex, text);
        change(list->Raster());
    }
    document->InvalidateViews(1, layerIndex);
    // True means that the lock was granted and the change was called, not that the bands differ; a
    // duplicate stopped by the user also ends here.
    return true;
}

// The band's name in the list's copy of the description; empty for a band it lacks.
std::string ListBandName(CBandsListBox* list, int band)
{
    if (!list->imageInfo || band < 0 || band >= list->imageInfo->GetBandCount())
        return {};
    return ov::Cp1251FieldToUtf8(list->imageInfo->GetBand(band)->name, 128);
}

}  // namespace

// Builds a new band from an existing one: a template record fills the dialog, the dialog's working
// record becomes the band, and ChangeBands inserts it. Cancelling returns false and leaves the
// list's contextBand as it was.
bool NewBandExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        CBandsListBox* list = ListForRun(context, param);
        Ckor_Raster* raster = list ? list->Raster() : nullptr;
        COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
        if (!info || info->GetBandCount() < 1)
            return false;
        // With contextBand at -1 the last band serves as the template: of 3 bands, index 2. The
        // check below also turns away an index that the raster no longer has.
        const int templateBand = list->contextBand == -1 ? info->GetBandCount() - 1 : list->contextBand;
        if (templateBand < 0 || templateBand >= info->GetBandCount())
            return false;
        CDlgNewBand dialog;
        // The record is copied, so renaming it below does not touch the raster's own band.
        dialog.templateRecord = *info->GetBand(templateBand);
        const std::string name = Ckor_MainApp::IncrementString(
            ov::Cp1251FieldToUtf8(dialog.templateRecord.name, sizeof dialog.templateRecord.name), Text(IDS_BAND_NEW_NAME));
        // Zeroing the field first keeps the tail of a longer old name from staying behind a
        // shorter new one.
        std::memset(dialog.templateRecord.name, 0, sizeof dialog.templateRecord.name);
        ov::Utf8ToCp1251Field(name, dialog.templateRecord.name, sizeof dialog.templateRecord.name);
        // Open copies templateRecord into the working record and the controls, so the template
        // must be complete before this call.
        dialog.Open();
        if (RunModal(&dialog) != QDialog::Accepted)
            return false;
        RE_BAND_IMAGE_INFO record = dialog.working;
        // The display range copied from the template belongs to the template's pixel type; it is
        // replaced by the default range of the type chosen in the dialog.
        int levels = 0;
        COV_ImageInfo::GetDefaultRange(static_cast<int>(record.pixelType), &record.displayMinimum,
                                       &record.displayMaximum, &levels);
        // The fill is taken from the dialog's own field because checking alpha changes that field
        // and leaves working.background at the earlier value.
        record.background = dialog.fill;
        return ChangeBands(list, WithName(IDS_BAND_HISTORY_NEW, ov::Cp1251FieldToUtf8(record.name, sizeof record.name)),
                           [&](Ckor_Raster* target) {
                               // The captures by reference are sound because ChangeBands runs the
                               // function before it returns. The reset of contextBand sits inside
                               // it, so a refused lock leaves the choice in place.
                               target->InsertBand(&record, list->contextBand);
                               list->contextBand = -1;
                           });
    } catch (...) {
        return false;
    }
}

// Copies the chosen band and then renames the copy in place, all within one locked change and one
// history item.
bool DuplicateBandExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        CBandsListBox* list = ListForRun(context, param);
        Ckor_Raster* raster = list ? list->Raster() : nullptr;
        if (!raster || list->contextBand == -1)
            return false;
        // The index is kept in a local because the change resets contextBand and still needs the
        // band's position afterwards.
        const int band = list->contextBand;
        return ChangeBands(list, WithName(IDS_BAND_HISTORY_DUPLICATE, ListBandName(list, band)), [&](Ckor_Raster* target) {
            // The count before the call is the only sign of success used here. Duplicating band 1
            // of 3 must give 4 bands, with the copy at index 2.
            const int before = target->GetImageInfo()->GetBandCount();
            target->DuplicateBand(band);
            list->contextBand = -1;
            // A duplicate stopped by the user leaves the bands as they were: nothing to rename.
            COV_ImageInfo* info = target->GetImageInfo();
            if (info->GetBandCount() != before + 1 || band + 1 >= info->GetBandCount())
                return;
            RE_BAND_IMAGE_INFO* copy = info->GetBand(band + 1);
            const std::string name =
                Ckor_MainApp::IncrementString(ov::Cp1251FieldToUtf8(copy->name, sizeof copy->name), Text(IDS_LAY_COPY));
            std::memset(copy->name, 0, sizeof copy->name);
            ov::Utf8ToCp1251Field(name, copy->name, sizeof copy->name);
        });
    } catch (...) {
        return false;
    }
}

// Pastes the bands gathered in the dialog at the list's contextBand, in the order in which they
// were chosen.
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
        // Cancelling skips ChangeBands and still ends in the reset and true below. False comes
        // back here just for a refused lock, and contextBand then stays.
        if (RunModal(&dialog) == QDialog::Accepted &&
            !ChangeBands(list, Text(IDS_BAND_HISTORY_PASTE), [&](Ckor_Raster* target) {
                target->CopyBands(dialog.chosen.data(), static_cast<int>(dialog.chosen.size()), list->contextBand);
            }))
            return false;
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
        // The name for the history text is read before the change runs, while the band still
        // exists.
        return ChangeBands(list, WithName(IDS_BAND_HISTORY_DELETE, ListBandName(list, list->contextBand)),
                           [&](Ckor_Raster* target) {
                               // The index must be used before it is reset in the next step.
                               target->DeleteBand(list->contextBand);
                               list->contextBand = -1;
                           });
    } catch (...) {
        return false;
    }
}

// Works on the document's active raster layer, not on the layer stored in the list. It takes the
// lock itself instead of using ChangeBands, because the two branches record different things in
// the history.
bool ChangeModelExecute(CKOR* context, OV_PARAM* param)
{
    try {
        ov::ResourceModuleScope own(&Strings());
        CBandsListBox* list = ListForRun(context, param);
        if (!list)
            return false;
        Ckor_Document* document = list->document;
        // This lock lasts to the end of the function, so it covers the modal dialog, the redraw
        // and the message to the functions.
        ExclusiveLock lock(document);
        if (!lock.Held())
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
                    // Null or the same raster means that there is no converted result, so neither
                    // a history item nor a replacement is made. The redraw and the message below
                    // follow all the same.
                    if (result && result != raster) {
                        // The layer's snapshot brings back bands, pixels and colour model alike.
                        if (history)
                            history->AddItem(text.c_str(), 1, layerIndex, static_cast<COV_Object*>(layer), 1, nullptr,
                                             ModuleHandle(), 4001);
                        raster->SetRaster(result);
                        raster->UpdateImage(-1, false);
                    }
                } else {
                    // Without recalculation the item keeps the image description instead of a
                    // snapshot of the whole layer.
                    const int item = history ? history->AddItem(text.c_str(), 1, layerIndex,
                                                                static_cast<COV_Object*>(raster->GetImageInfo()), 1,
                                                                nullptr, ModuleHandle(), 4001)
                                             : -1;
                    // The gradient of the view band joins the same item as a further action, so
                    // one history entry holds both. An index below 0 means that there is no item
                    // to extend.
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
        // Cancelling, or having no active raster layer, also counts as done; false is left for a
        // missing list, a refused lock or an exception.
        return true;
    } catch (...) {
        return false;
    }
}
