/*
 * Keeps the ordered list of a document's layers, which it owns, and tells the plug-in functions
 * and the document about changes to it. Layers come in from an object description, a ready layer,
 * a reader callback or the objects of a file, and the adding paths end in much the same way:
 * refresh the document size, notify, set the modified flag. Positions in the list serve as layer
 * numbers, so an insertion, removal or move changes the numbers of other layers. The active state
 * is kept per class name, while editing is centred on the first editable layer and the layers that
 * share its group. File reading counts readers so that a file is closed only when nobody needs it.
 */
#include "context/Layers.h"

#include "context/History.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/Attributes.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "registry/ObjectInfo.h"
#include "services/FileManager.h"
#include "services/FileNames.h"
#include "context/KernelMessage.h"
#include "platform/StringTable.h"
#include "raster/FileInfo.h"

namespace {


}  // namespace

Ckor_Layers::Ckor_Layers(Ckor_MainApp* app)
    : COV_Object(OV_CLASS_LAYERS)
    , m_app(app)
    , m_mainFrame(app ? app->GetMainFrame() : nullptr)
{
}

Ckor_Layers::~Ckor_Layers()
{
    // The list owns its layers, so they are released and deleted here, with notification on. This
    // still goes through m_app and m_document, which must be alive or null at this point.
    RemoveAll(1);
}

CLayer* Ckor_Layers::At(int index) const
{
    return InRange(index) ? m_layers[static_cast<size_t>(index)] : nullptr;
}

Ckor_Layer* Ckor_Layers::GetLayer(int index) const
{
    return At(index);
}

const char* Ckor_Layers::ClassOf(int index) const
{
    // An index out of range gives an empty string and not null, so callers can compare the result
    // without a check.
    CLayer* layer = At(index);
    return layer ? layer->GetClassName() : "";
}

void Ckor_Layers::Notify(int notify, unsigned int message, long wParam, long lParam)
{
    // A zero notify flag silences the message, and so does a missing application. The functions
    // are also given the document, so they can tell whose layer the index refers to.
    if (notify && m_app)
        m_app->SendMessageToFunctions(message, wParam, lParam, m_document);
}

void Ckor_Layers::AfterChange()
{
    if (m_document)
        m_document->UpdateDocSize(0, 0);
}

int Ckor_Layers::GetLayerNum(const void* layerObject) const
{
    // Layers without an object also return null from GetObjectA, so a null argument must be kept
    // from matching them.
    for (int i = 0; i < GetNumberLayers(); ++i)
        if (layerObject && m_layers[static_cast<size_t>(i)]->GetObjectA() == layerObject)
            return i;
    return -1;
}

int Ckor_Layers::IsLayerVisible(int index) const
{
    CLayer* layer = At(index);
    return layer ? layer->IsVisible() : 0;
}

int Ckor_Layers::IsLayerEdit(int index) const
{
    CLayer* layer = At(index);
    return layer ? layer->IsEdit() : 0;
}

int Ckor_Layers::IsLayerRasterizable(int index) const
{
    CLayer* layer = At(index);
    return layer && layer->GetObjectA() ? layer->GetObjectA()->IsRasterizable() : 0;
}

void Ckor_Layers::SetLayerVisible(int index, int visible, int notify)
{
    CLayer* layer = At(index);
    if (!layer)
        return;
    layer->SetVisible(visible, notify);
    Notify(notify, visible ? FNMSG_LAYER_VISIBILITY : FNMSG_LAYER_HIDDEN, index);
}

void Ckor_Layers::SetLayerActive(int index, int notify)
{
    if (!InRange(index))
        return;
    // Activity is exclusive within a class: all layers with the same class name are switched off
    // first, then the chosen one is switched on. With classes A, B, A and index 2, layer 0 loses
    // the state and layer 1 keeps its own.
    const std::string className = ClassOf(index);
    for (int i = 0; i < GetNumberLayers(); ++i)
        if (className == ClassOf(i))
            At(i)->SetActive(0, notify);
    At(index)->SetActive(1, notify);
    Notify(notify, FNMSG_LAYER_EDIT_FLAGS, index);
}

int Ckor_Layers::GetLayerActive(const char* className) const
{
    // Null finds nothing here, unlike in the edit-layer searches below, where a null class name
    // means any class.
    if (!className)
        return -1;
    for (int i = 0; i < GetNumberLayers(); ++i)
        if (std::strcmp(ClassOf(i), className) == 0 && At(i)->IsActive())
            return i;
    return -1;
}

int Ckor_Layers::GetNumFirstEditLayer(const char* className) const
{
    for (int i = 0; i < GetNumberLayers(); ++i)
        if (At(i)->IsEdit() && (!className || std::strcmp(ClassOf(i), className) == 0))
            return i;
    return -1;
}

int Ckor_Layers::GetNumNextEditLayer(int index, const char* className) const
{
    if (!InRange(index))
        throw std::out_of_range("layer index");
    // Only a positive group links layers together; a layer with group 0 or less has no next one.
    const int group = At(index)->GetGroup();
    if (group <= 0)
        return -1;
    // The walk begins at the first editable layer, which need not be the lowest member of its
    // group. From there the search restarts at 0 and skips that layer; from any other it goes on
    // upwards. If the group is at 1, 2 and 4 and the first editable layer is 2, the order is 2, 1,
    // 4, then -1.
    const int first = GetNumFirstEditLayer(className);
    for (int i = index != first ? index + 1 : 0; i < GetNumberLayers(); ++i)
        if (i != first && At(i)->GetGroup() == group && (!className || std::strcmp(ClassOf(i), className) == 0))
            return i;
    return -1;
}

int Ckor_Layers::GetNumberEditLayers(const char* className) const
{
    const int first = GetNumFirstEditLayer(className);
    if (first < 0)
        return 0;
    const int group = At(first)->GetGroup();
    // An ungrouped editable layer counts alone. Otherwise the members of its group are counted,
    // whether or not their own edit flag is set: groups 3, 0, 3 with layer 0 editable give 2.
    if (group <= 0)
        return 1;
    int n = 0;
    for (int i = 0; i < GetNumberLayers(); ++i)
        if (At(i)->GetGroup() == group && (!className || std::strcmp(ClassOf(i), className) == 0))
            ++n;
    return n;
}

void Ckor_Layers::SetLayerEdit(int index, int on, int notify)
{
    if (!InRange(index))
        return;
    if (!on) {
        At(index)->SetEdit(0, notify);
        Notify(notify, FNMSG_LAYER_EDIT_FLAGS, index);
        return;
    }
    // This must be read before the loop below clears the flags. The position is what RemoveLayer
    // falls back on when no editable layer is left; it is kept when the same layer is chosen
    // again, and becomes 0 when there was none.
    const int first = GetNumFirstEditLayer();
    if (index != first)
        m_rememberedEdit = first < 0 ? 0 : first;
    for (int i = 0; i < GetNumberLayers(); ++i) {
        if (i == index) {
            At(i)->SetEdit(1, notify);
            // The layer being edited also becomes the active one of its class, which sends a
            // message of its own before the edit message.
            SetLayerActive(i, notify);
            Notify(notify, FNMSG_LAYER_EDIT, i);
        } else {
            At(i)->SetEdit(0, notify);
            Notify(notify, FNMSG_LAYER_EDIT_FLAGS, i);
        }
    }
}

int Ckor_Layers::InsertFromInfo(int index, COV_ObjectInfo* info, int notify, unsigned int message)
{
    if (m_app && !m_app->IsMemAvailable(1))
        return -1;
    CKOR* kor = m_app ? m_app->GetKor() : nullptr;
    auto* layer = new CLayer(kor, this);
    // An index outside 0 to the current count means append, and the position really used is
    // returned.
    if (index < 0 || index > GetNumberLayers())
        index = GetNumberLayers();
    m_layers.insert(m_layers.begin() + index, layer);
    // The layer is already in the list while it initialises. On failure it is taken out again and
    // deleted, before any message is sent or the document is marked as modified.
    if (!layer->Init(info, 1)) {
        m_layers.erase(m_layers.begin() + index);
        delete layer;
        return -1;
    }
    AfterChange();
    Notify(notify, message, index);
    if (m_document)
        m_document->SetModifiedFlag(1);
    return index;
}

int Ckor_Layers::AddLayer(COV_ObjectInfo* info, int notify)
{
    return InsertFromInfo(GetNumberLayers(), info, notify, FNMSG_LAYER_ADDED);
}

int Ckor_Layers::InsertLayer(int index, COV_ObjectInfo* info, int notify)
{
    return InsertFromInfo(index, info, notify, FNMSG_LAYER_INSERTED);
}

int Ckor_Layers::AddLayer(Ckor_Layer* layer, int notify)
{
    if (!layer)
        return -1;
    // A nameless layer gets the default name only on this path; InsertLayer takes a ready layer as
    // it is.
    if (layer->GetLayerName().empty())
        layer->SetName(ov::kNewLayerName, 0);
    // The list takes ownership here, so the caller must not delete the layer afterwards. The cast
    // requires the object to be a CLayer.
    m_layers.push_back(static_cast<CLayer*>(layer));
    const int index = GetNumberLayers() - 1;
    AfterChange();
    Notify(notify, FNMSG_LAYER_ADDED, index);
    if (m_document)
        m_document->SetModifiedFlag(1);
    return index;
}

int Ckor_Layers::InsertLayer(int index, Ckor_Layer* layer, int notify)
{
    if (!layer || (m_app && !m_app->IsMemAvailable(1)))
        return -1;
    if (index < 0 || index > GetNumberLayers())
        index = GetNumberLayers();
    m_layers.insert(m_layers.begin() + index, static_cast<CLayer*>(layer));
    AfterChange();
    Notify(notify, FNMSG_LAYER_INSERTED, index);
    if (m_document)
        m_document->SetModifiedFlag(1);
    return index;
}

int Ckor_Layers::InsertLayer(int index, LayerReader reader, Ckor_VirtualMem* memory, int* userData, int notify)
{
    if (!reader || (m_app && !m_app->IsMemAvailable(1)))
        return -1;
    auto* layer = new CLayer(m_app ? m_app->GetKor() : nullptr, this);
    if (index < 0 || index > GetNumberLayers())
        index = GetNumberLayers();
    m_layers.insert(m_layers.begin() + index, layer);
    int filled = 0;
    // An exception from the callback counts as a layer that was not filled, so the half-made layer
    // is removed below and the exception does not reach the caller.
    try {
        filled = reader(layer, memory, userData);
    } catch (...) {
        filled = 0;
    }
    if (!filled) {
        m_layers.erase(m_layers.begin() + index);
        layer->ReleaseFile();
        delete layer;
        return -1;
    }
    AfterChange();
    Notify(notify, FNMSG_LAYER_INSERTED, index);
    if (m_document)
        m_document->SetModifiedFlag(1);
    return index;
}

void Ckor_Layers::ReplaceLayer(int index, Ckor_Layer* layer, int notify)
{
    if (!InRange(index))
        throw std::out_of_range("layer index");
    if (!layer)
        return;
    // The layer in the list stays the same object and takes over from the one passed in, which is
    // then deleted. The caller must not use its pointer after this call. With a bad index the
    // function throws first and the passed layer stays alive.
    At(index)->SetLayer(layer);
    DeleteLayer(layer);
    AfterChange();
    Notify(notify, FNMSG_LAYER_CHANGED, index);
    if (m_document)
        m_document->SetModifiedFlag(1);
}

void Ckor_Layers::RemoveLayer(int index, int lock, int notify)
{
    // A removal that cannot happen takes no lock, so it cannot leave the document locked.
    if (!InRange(index))
        return;
    Ckor_Document* document = m_document;
    if (lock) {
        if (!document || !document->LockDocument(4, nullptr, -1, 0))
            return;
    }
    // Gives the lock back if something throws during the removal. It is disarmed before the normal
    // unlock further down, so the document is not unlocked twice.
    struct Unlock {
        Ckor_Document* document;
        bool active;
        ~Unlock()
        {
            if (active)
                document->UnlockDocument(4, nullptr, -1);
        }
    } unlock{document, lock != 0};

    CLayer* layer = At(index);
    // The name is copied because the layer is deleted before the search for another layer of its
    // class.
    const std::string className = layer->GetClassName();
    layer->ReleaseFile();
    m_layers.erase(m_layers.begin() + index);
    delete layer;
    AfterChange();
    // If the removal took away the last editable layer, editing passes to the remembered position.
    // SetLayerEdit ignores it when it is out of range, as it is after the last layer has gone.
    if (GetNumFirstEditLayer() < 0)
        SetLayerEdit(m_rememberedEdit, 1, notify);
    // The lock is dropped before the removal message goes out, so the functions are not called
    // while it is held. A second lock, with the value 2, covers the activation that follows.
    unlock.active = false;
    if (lock)
        document->UnlockDocument(4, nullptr, -1);
    Notify(notify, FNMSG_LAYER_REMOVED, index);

    if (lock && (!document || !document->LockDocument(2, nullptr, -1, 0)))
        return;
    for (int i = 0; i < GetNumberLayers(); ++i)
        if (className == ClassOf(i)) {
            At(i)->SetActive(1, notify);
            break;
        }
    if (lock)
        document->UnlockDocument(2, nullptr, -1);
}

void Ckor_Layers::RemoveAll(int notify)
{
    // Files are released before the layers are deleted, and the list is cleared before
    // AfterChange, so the document does not meet deleted layers when it updates its size.
    for (CLayer* layer : m_layers) {
        layer->ReleaseFile();
        delete layer;
    }
    m_layers.clear();
    AfterChange();
    Notify(notify, FNMSG_LAYERS_REMOVED, 0);
}

void Ckor_Layers::LayerUp(int index, int notify)
{
    if (!InRange(index) || !InRange(index + 1))
        return;
    std::swap(m_layers[static_cast<size_t>(index)], m_layers[static_cast<size_t>(index + 1)]);
    // Up means towards a higher index. The message carries the position the layer had before the
    // move.
    Notify(notify, FNMSG_LAYER_MOVED, index);
}

void Ckor_Layers::LayerDown(int index, int notify)
{
    if (!InRange(index) || !InRange(index - 1))
        return;
    std::swap(m_layers[static_cast<size_t>(index)], m_layers[static_cast<size_t>(index - 1)]);
    Notify(notify, FNMSG_LAYER_MOVED_DOWN, index);
}

void Ckor_Layers::SetLayerPos(int from, int to, int record, int notify)
{
    if (!InRange(from) || !InRange(to) || from == to)
        return;
    // Each one-place step is one action, so that undo walks the layer back step by step.
    Ckor_History* history = record && m_document ? m_document->GetHistory() : nullptr;
    Ckor_HistoryItem* item = nullptr;
    if (history) {
        // The history item is created before the list changes. Without a history, or when no item
        // comes back, the move still happens but is not recorded.
        const int index = history->AddItem("Порядок слоев", notify, nullptr, 0);
        item = history->GetItem(index);
    }
    // The moved layer is held aside while the ones between shift by one place, then put into the
    // gap. Moving 1 to 3 in A, B, C, D gives A, C, D, B, with actions recorded for positions 1 and
    // 2.
    CLayer* moved = m_layers[static_cast<size_t>(from)];
    if (from < to)
        for (int i = from; i < to; ++i) {
            if (item)
                item->AddAction(OV_HISTORY_LAYER_UP, i, static_cast<COV_Object*>(m_layers[static_cast<size_t>(i)]), nullptr);
            m_layers[static_cast<size_t>(i)] = m_layers[static_cast<size_t>(i + 1)];
        }
    else
        for (int d = from; d > to; --d) {
            if (item)
                item->AddAction(OV_HISTORY_LAYER_DOWN, d, static_cast<COV_Object*>(m_layers[static_cast<size_t>(d)]), nullptr);
            m_layers[static_cast<size_t>(d)] = m_layers[static_cast<size_t>(d - 1)];
        }
    m_layers[static_cast<size_t>(to)] = moved;
    Notify(notify, FNMSG_LAYER_MOVED_TO, from, to);
}

Ckor_Layer* Ckor_Layers::CreateLayer(COV_ObjectInfo* info)
{
    return Ckor_Layer::CreateLayer(m_app ? m_app->GetKor() : nullptr, this, info);
}

void Ckor_Layers::DeleteLayer(Ckor_Layer* layer)
{
    delete static_cast<CLayer*>(layer);
}

std::string Ckor_Layers::GenerateNewName(const std::string& base)
{
    const std::string text = base.empty() ? ov::kNewLayerName : base;
    // The counter rises before use and is shared by all base names: at 4, "Map" gives "Map 5" and
    // a following "Road" gives "Road 6".
    ++m_nameCounter;
    return text + " " + std::to_string(m_nameCounter);
}

void Ckor_Layers::SetLayersFileInfo(COV_FileInfo* file) const
{
    if (!file)
        return;
    for (int i = 0; i < GetNumberLayers(); ++i) {
        CLayer* layer = At(i);
        Ckor_LayerObject* object = layer->GetObjectA();
        if (COV_ObjectInfo* info = object ? object->GetObjectInfo() : nullptr) {
            file->AddItem(info);
            continue;
        }
        // A layer whose object is missing or has no description is still listed, by class name and
        // class ID, so AddItem is called once for each layer and in list order.
        COV_ObjectInfo plain(m_app, layer->GetClassName(), layer->GetClassID());
        file->AddItem(&plain);
    }
}

void Ckor_Layers::PassMessageToEditLayers(void* object, unsigned int message, unsigned int wParam, long lParam)
{
    CKOR* kor = m_app ? m_app->GetKor() : nullptr;
    const int first = GetNumFirstEditLayer();
    int visited = 0;
    // A handler may change the edit flags or groups while the walk runs, which could send it back
    // to the start. The visited count limits it to as many steps as there are layers.
    for (int i = first; i >= 0 && visited < GetNumberLayers(); i = GetNumNextEditLayer(i), ++visited)
        if (Ckor_LayerObject* layerObject = At(i)->GetObjectA())
            layerObject->WndProc(object, kor, message, wParam, lParam);
}

namespace {

Ckor_FileManager* FilesOf(Ckor_MainApp* app)
{
    return app ? app->GetFileManager() : nullptr;
}

void CloseWhenUnread(Ckor_MainApp* app, CFileInfo* file)
{
    // Closes the file only when no reader is left, so it can be called after any attempt, even if
    // a layer still holds the file.
    if (Ckor_FileManager* files = FilesOf(app); files && file && !file->HasReaders())
        files->Close(file);
}

}  // namespace

int Ckor_Layers::ReadFileObjectToLayer(COV_FileInfo* file, int object, int position, int edit, int notify)
{
    auto* described = dynamic_cast<CFileInfo*>(file);
    if (!described)
        return -1;
    const int count = GetNumberLayers();
    if (m_mainFrame)
        m_mainFrame->SetMessageBarText(
            "Чтение файла '" + ov::PathFileName(described->GetPath()) + "', слой " + std::to_string(object), 0);
    // Our reference is taken before reading starts, so the file has a reader while the layer
    // decides whether to keep it.
    described->AddReader();
    auto* layer = new CLayer(m_app ? m_app->GetKor() : nullptr, this);
    // Comparing this count after the read shows whether the reader has already told the user about
    // the failure.
    const unsigned long messagesBefore = ov::KernelMessagesShown();
    const int result = layer->ReadFromFile(file, described->GetModule(), object, edit);
    // A layer that does not read on demand needs no reference; one that does holds ours and
    // gives it back when it lets go. So each reference goes back exactly once.
    if (!layer->GetFile())
        described->ReleaseReader();
    // A position outside the existing layers, such as -1, means append. One equal to the count
    // also appends and is reported as added, not inserted.
    const bool inserted = position >= 0 && position < count;
    if (inserted)
        m_layers.insert(m_layers.begin() + position, layer);
    else {
        m_layers.push_back(layer);
        position = GetNumberLayers() - 1;
    }
    if (result) {
        if (m_mainFrame)
            m_mainFrame->SetMessageBarText(std::string(), 2);
        Notify(notify, inserted ? FNMSG_LAYER_INSERTED : FNMSG_LAYER_ADDED, position);
        Notify(notify, FNMSG_LAYER_CHANGED, position);
        return position;
    }
    if (m_mainFrame)
        m_mainFrame->SetMessageBarText("Loading error... ", 0);
    // The reader's own reason goes to the user as well, unless the reader has already said
    // it in its own words (where it broke); a preview tries files quietly.
    if ((!m_document || !m_document->IsPreviewDocument()) && ov::KernelMessagesShown() == messagesBefore) {
        const int code = described->error;
        ov::ShowKernelMessage(
            ov::OpenFailureText(described->GetPath().c_str(), code ? CFileManager::ErrorText(code) : "Loading error... "));
    }
    // The failed layer was put in the list too, so RemoveLayer can release its file, delete it and
    // restore editing. It takes no document lock here.
    RemoveLayer(position, 0, notify);
    CloseWhenUnread(m_app, described);
    return -1;
}

int Ckor_Layers::AddLayer(const char* path, int edit, int notify, int object)
{
    if (m_app && !m_app->IsMemAvailable(1))
        return -1;
    Ckor_FileManager* files = FilesOf(m_app);
    CFileInfo* file = files && path ? files->Open(path) : nullptr;
    if (!file) {
        // A preview tries files quietly: one that no plug-in reads is simply not shown.
        if (!m_document || !m_document->IsPreviewDocument())
            ov::ShowKernelMessage("Неизвестный тип файла!");
        return -1;
    }
    // Held while the objects are read, so that a failed object cannot close the file under
    // the next one.
    file->AddReader();
    int last = -1;
    // The value -1 reads all objects of the file in order; any other value must be a valid object
    // number, or nothing is read.
    if (object == -1) {
        for (int i = 0; i < file->GetSize(); ++i)
            last = ReadFileObjectToLayer(file, i, -1, edit, notify);
    } else if (object >= 0 && object < file->GetSize()) {
        last = ReadFileObjectToLayer(file, object, -1, edit, notify);
    }
    // The format index is set by the first file opened while it is still -1; later files leave it
    // alone.
    if (m_formatIndex == -1)
        m_formatIndex = file->GetFormatIndex();
    file->ReleaseReader();
    CloseWhenUnread(m_app, file);
    if (last < 0)
        return -1;
    AfterChange();
    // A single layer loaded into an empty document does not mark it as modified; a second layer
    // does.
    if (m_document && GetNumberLayers() > 1)
        m_document->SetModifiedFlag(1);
    return GetNumberLayers() - 1;
}

int Ckor_Layers::InsertLayer(int index, const char* path, int object, int edit, int notify)
{
    if (m_app && !m_app->IsMemAvailable(1))
        return -1;
    Ckor_FileManager* files = FilesOf(m_app);
    CFileInfo* file = files && path ? files->Open(path) : nullptr;
    if (!file)
        return -1;
    if (object < 0 || object >= file->GetSize()) {
        // The file may have been opened just for this call, so it is closed again unless others
        // are reading it.
        CloseWhenUnread(m_app, file);
        return -1;
    }
    file->AddReader();
    const int result = ReadFileObjectToLayer(file, object, index, edit, notify);
    // Our own reference must go back first, or CloseWhenUnread would still count it as a reader
    // and leave the file open.
    file->ReleaseReader();
    CloseWhenUnread(m_app, file);
    if (result < 0)
        return -1;
    AfterChange();
    if (m_document)
        m_document->SetModifiedFlag(1);
    return result;
}
