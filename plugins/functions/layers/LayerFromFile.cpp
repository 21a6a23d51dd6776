/*
 * Reads the objects of files the user picks into new layers of one document. LoadLayersFromFile
 * shows the file dialog, locks the document and walks the files and their objects;
 * ProjectionDiffers decides whether a question is due, and RecordLayerFromFile gathers the layers
 * of one file in one history item. Function messages are switched off while loading, and a single
 * message follows after the unlock. LayerFromFileExecute picks the document and turns exceptions
 * into false.
 */
#include "LayerFromFile.h"

#include <string>
#include <vector>

#include "GeoCheckDialog.h"
#include "LayersCommands.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "raster/FileInfo.h"
#include "registry/ObjectInfo.h"
#include "services/FileManager.h"
#include "view/OpenFileDialog.h"

namespace layersfx {

// The result must be passed back in for the file's next layer: -1 opens an item with this layer as
// its first action, another value adds an action to that item. Without a layer or a history the
// index comes back unchanged, so a later call can still open the item.
int RecordLayerFromFile(int itemIndex, bool severalObjects, Ckor_Document* document, int layerIndex)
{
    const std::string text = Text(severalObjects ? IDS_LAY_MANY_FROM_FILE : IDS_LAY_ONE_FROM_FILE);
    Ckor_Layers* layers = LayersOf(document);
    Ckor_Layer* layer = layers ? layers->GetLayer(layerIndex) : nullptr;
    Ckor_History* history = document ? document->GetHistory() : nullptr;
    if (!layer || !history)
        return itemIndex;
    if (itemIndex == -1)
        return history->AddItem(text.c_str(), OV_HISTORY_ADDED, layerIndex, static_cast<COV_Object*>(layer), 1, nullptr, ModuleHandle(), 1055);
    if (Ckor_HistoryItem* item = history->GetItem(itemIndex))
        item->AddAction(OV_HISTORY_ADDED, layerIndex, static_cast<COV_Object*>(layer), nullptr);
    return itemIndex;
}

namespace {

// True only when both projections exist, both name a coordinate system and IsEqual tells them
// apart.
bool ProjectionDiffers(COV_ObjectInfo* object, CXMLGeoProjection* documentProjection)
{
    CGeoInfo* geo = object ? object->GetGeoInfoA() : nullptr;
    CXMLGeoProjection* own = geo ? geo->GetGeoProjection() : nullptr;
    // A projection without a coordinate system on either side: nothing to compare.
    if (!own || !documentProjection || own->GetModelType() == 0 || documentProjection->GetModelType() == 0)
        return false;
    return own->IsEqual(documentProjection, 1) == 0;
}

}  // namespace

// False means only that the lock was refused: leaving the dialog, cancelling midway and skipping
// files that do not open all give true. The document must not be null, since it is used without a
// test; LayerFromFileExecute checks it.
bool LoadLayersFromFile(CKOR* context, Ckor_Document* document)
{
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_MainApp* app = AppOf(context);
    Ckor_OpenFileDialog dialog(frame, 0, 1, 0, 5, "RASTER", "VECTOR", "TEXT", "SELECT", "GCP");
    if (dialog.DoModal() != 1)
        return true;
    const std::vector<std::string> paths = dialog.GetPaths();
    document->RedrawViews(0, -1);
    // Taken after the dialog has closed, so the document is not held while the user chooses files.
    if (!document->LockDocument(4, nullptr, -1, 0))
        return false;
    CGeoInfo* documentGeo = document->GetDocGeoInfo();
    CXMLGeoProjection* documentProjection = documentGeo ? documentGeo->GetGeoProjection() : nullptr;
    Ckor_fncFunctions* functions = FunctionsOf(context);
    if (functions)
        functions->EnableMessages(0);
    Ckor_Layers* layers = LayersOf(document);
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    bool cancelled = false;
    bool forAll = false;
    bool transform = false;
    for (const std::string& path : paths) {
        if (cancelled || !dialog.IsMemAvailable(1))
            break;
        CFileInfo* file = files && layers ? files->Open(path.c_str()) : nullptr;
        if (!file)
            continue;
        // Held while the objects are read, so that a failed object cannot close the file under
        // the next one.
        file->AddReader();
        transform = false;
        // Reset for each file, which is what gives every file a history item of its own.
        int item = -1;
        const bool several = file->GetSize() > 1;
        for (int i = 0; i < file->GetSize() && !cancelled; ++i) {
            if (!forAll && ProjectionDiffers(file->GetItem(i), documentProjection)) {
                CGeoCheckDialog ask(path);
                const int answer = ask.DoModal();
                if (answer == CGeoCheckDialog::kCancel) {
                    // Ends both loops. Layers already read stay in the document, and the cleanup
                    // below still runs.
                    cancelled = true;
                    break;
                }
                transform = answer == CGeoCheckDialog::kYes;
                forAll = ask.ForAll() != 0;
            }
            const int index = layers->ReadFileObjectToLayer(file, i, -1, dialog.IsOpenEditMode(), 1);
            // A failed object left no layer: there is nothing to make editable or transform.
            if (index < 0)
                continue;
            layers->SetLayerEdit(index, 1, 1);
            if (transform && documentGeo)
                if (Ckor_Layer* layer = layers->GetLayer(index))
                    if (Ckor_LayerObject* object = layer->GetObjectA())
                        object->TransformProjection(documentGeo, 1);
            item = RecordLayerFromFile(item, several, document, index);
        }
        // Gives back the hold taken above; the file is closed only if no other reader is left.
        file->ReleaseReader();
        if (!file->HasReaders())
            files->Close(file);
    }
    document->UpdateDocSize(0, 0);
    if (functions)
        functions->EnableMessages(1);
    document->UnlockDocument(4, nullptr, -1);
    // Sent once for all files, with messages enabled again and the lock already given back.
    if (functions)
        functions->SendMessageA(FNMSG_DOCUMENT_NEW, 0, 0, document);
    return true;
}

}  // namespace layersfx

bool LayerFromFileExecute(CKOR* context, OV_PARAM* param)
{
    try {
        if (param && param->message != FNMSG_EXECUTE)
            return false;
        if (param && param->arguments) {
            // A program call hands the address of a word that holds the target document.
            auto* document = *reinterpret_cast<Ckor_Document**>(param->arguments);
            return document && layersfx::LoadLayersFromFile(context, document);
        }
        Ckor_Document* document = layersfx::ActiveDocument(context);
        if (!document)
            return false;
        const bool result = layersfx::LoadLayersFromFile(context, document);
        // Only the active document is refreshed here; a program call has returned above.
        document->InvalidateViews(1, -1);
        return result;
    } catch (...) {
        return false;
    }
}
