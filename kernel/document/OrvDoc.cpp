/*
 * Keeps a document's layers, history, description and lock manager together from construction to
 * deletion, and reads and writes its files. Saving in place, saving under a chosen name and saving
 * a copy all end in SaveLayers, which writes a temporary file beside the target and renames it
 * once everything else has succeeded. Menu-level methods such as OnFileSave take the exclusive
 * lock (4) and call workers such as SaveNoLock and SaveAs, which expect it to be held already.
 * Closing and saving under a new name go through the function registry when their procedures are
 * registered there, and otherwise run the same steps directly. Closing ends in the document
 * deleting itself, unless lock holders delay it until the last unlock.
 */
#include "document/OrvDoc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include "context/Functions.h"
#include "context/KernelMessage.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "document/LockManager.h"
#include "geo/GeoInfo.h"
#include "platform/ByteIO.h"
#include "platform/StringTable.h"
#include "raster/RasterChif.h"
#include "registry/ObjectInfo.h"
#include "services/FileManager.h"
#include "services/FileNames.h"
#include "context/WaitCursorScope.h"

namespace {

// TemporaryName puts this in front of the file name, and SaveLayers cuts it out of the companion
// names again, so both must use the same text.
constexpr const char* kTemporaryPrefix = "~fn";
// A document with two or more layers is saved in place only under this extension; see SaveNoLock.
constexpr const char* kOwnExtension = ".ord";

// The folder part of a path, without its separator; empty when it has none.
std::string FolderOf(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// Writes a file's bytes to the disk before it is renamed over anything.
bool FlushFile(const std::string& path)
{
    // fsync flushes the file's data whichever descriptor wrote it, so a read-only one is enough
    // here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Results are ignored on purpose of cleanup: a name that was not created yet simply fails to be
// removed.
void RemoveFiles(const std::string& main, const std::vector<std::string>& further)
{
    std::remove(main.c_str());
    for (const std::string& name : further)
        std::remove(name.c_str());
}

// A negative result tells the callers to do the work themselves instead of through the registry.
int FindFunction(Ckor_MainApp* app, OV_ExecuteProc proc)
{
    Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
    return functions ? functions->GetFuncIndex(proc) : -1;
}

// Gives null for a null pointer and for a document of another class, so callers need one test for
// both.
COrvDoc* AsOrvDoc(Ckor_Document* document)
{
    return dynamic_cast<COrvDoc*>(document);
}

}  // namespace

// ---------------------------------------------------------------- Carg_doc

Carg_doc::~Carg_doc() = default;

// The record is a 32-bit total, a 32-bit text length and the text without a terminator: "abc"
// gives 4 + 4 + 3 = 11. When reading, the stored total is returned as it stands; Serialize does
// the checking.
int Carg_doc::GetSerializeSize(void* buffer, int read)
{
    if (buffer && read) {
        int32_t total = 0;
        std::memcpy(&total, buffer, 4);
        return total;
    }
    return static_cast<int>(m_text.size()) + 8;
}

// Without a buffer this returns the size needed, so a caller can ask first and allocate then.
// Writing returns the bytes written; reading returns the bytes consumed, or 0 for a record that
// does not agree with itself.
int Carg_doc::Serialize(void* buffer, int read)
{
    if (!buffer)
        return static_cast<int>(m_text.size()) + 8;
    if (read) {
        int32_t total = 0;
        std::memcpy(&total, buffer, 4);
        // Only the record's own total bounds it here; it must agree with the text length.
        return total >= 8 && ReadRecord(buffer, static_cast<size_t>(total)) ? total : 0;
    }
    const auto length = static_cast<int32_t>(m_text.size());
    const int32_t total = length + 8;
    auto* p = static_cast<char*>(buffer);
    // Copied bytewise because the buffer need not be aligned for a 32-bit integer.
    std::memcpy(p, &total, 4);
    std::memcpy(p + 4, &length, 4);
    std::memcpy(p + 8, m_text.data(), m_text.size());
    return total;
}

std::string Carg_doc::ToString()
{
    return m_document ? m_document->GetTitle() : std::string();
}

// Returns 1 and replaces the text, or returns 0 and leaves the old text as it was.
int Carg_doc::ReadRecord(const void* data, size_t size)
{
    ov::ByteReader reader(data, size);
    int32_t total = 0;
    int32_t length = 0;
    if (!reader.Read(total) || !reader.Read(length))
        return 0;
    // Since total is at least 8 and length must equal total - 8, length cannot be negative when it
    // is converted to a size below. A total of 11 is accepted only with a length of 3 and at least
    // 11 bytes of data.
    if (total < 8 || static_cast<size_t>(total) > size || length != total - 8)
        return 0;
    // Read into a local string first, so that a short read does not leave m_text half filled.
    std::string text(static_cast<size_t>(length), '\0');
    if (!reader.ReadBytes(text.data(), text.size()))
        return 0;
    m_text = std::move(text);
    return 1;
}

// ---------------------------------------------------------------- construction

COrvDoc::COrvDoc()
    : Ckor_Document(GetExternalKor()->GetApp())
{
    Construct(new CKOR());
}

// The document works on its own copy of the caller's context, so the caller may drop its object
// afterwards; null gives a default context.
COrvDoc::COrvDoc(CKOR* kor)
    : Ckor_Document(kor ? kor->GetApp() : nullptr)
{
    Construct(new CKOR(kor ? *kor : CKOR()));
}

// Shared by both constructors; takes ownership of kor, which must not be null.
void COrvDoc::Construct(CKOR* kor)
{
    m_kor.reset(kor);
    Ckor_MainApp* app = GetApp();
    m_moduleState = ov::CurrentResourceModule();
    // The context's own main frame wins; the application's is the fallback.
    m_mainFrame = m_kor->GetMainFrame() ? m_kor->GetMainFrame() : (app ? app->GetMainFrame() : nullptr);
    m_layers = std::make_unique<Ckor_Layers>(app);
    m_layers->SetDocument(this);
    m_history.Init(this, app);
    m_info = std::make_unique<CDocumentInfo>(app, this);

    // The callbacks capture this, so the manager must not call them once the document is gone; the
    // destructor detaches it for that reason. The close callback can end in the deletion of this
    // document.
    CLockManager::Callbacks callbacks;
    callbacks.cancel = [this](int value) { CancelSignal(value); };
    callbacks.releaseDraw = [this] { StopDrawing(); };
    callbacks.close = [this] { CloseDocument(); };
    callbacks.painting = [this](int flag, int) {
        if (flag)
            InvalidateViews(0, -1);
    };
    SetLockManager(new CLockManager(this, callbacks, CLockManager::MainThreadHooks(app ? app->GetRequestBlock() : nullptr)));
    CancelSignal(0);
    // Sent last, when layers, description and lock manager exist, because receivers get the
    // document's address and may use it at once. Overrides in a derived class are not yet in
    // effect during this call.
    if (app)
        app->SendMessageToFunctions(FNMSG_DOCUMENT_CREATED, reinterpret_cast<intptr_t>(this), 0, this);
}

COrvDoc::~COrvDoc()
{
    Ckor_MainApp* app = GetApp();
    // Sent first, while the layers and the description can still be queried by the receivers.
    if (app)
        app->SendMessageToFunctions(FNMSG_DOCUMENT_DESTROYED, reinterpret_cast<intptr_t>(this), 0, this);
    // The history goes before the layers whose records it holds.
    m_history.RemoveAllItems(0);
    m_layers.reset();
    m_info.reset();
    // The document forgets the manager before it is disposed of, so nothing can reach it through
    // the document in between. It is deleted here if it was retired earlier or if ReleaseForClose
    // returns false; after a true result it is left alone.
    if (CLockManager* manager = GetLockManagerImpl()) {
        SetLockManager(nullptr);
        if (manager->IsRetired() || !CLockManager::ReleaseForClose(manager))
            delete manager;
    }
}

CGeoInfo* COrvDoc::GetDocGeoInfo()
{
    return m_info ? m_info->GetGeoInfo() : nullptr;
}

void COrvDoc::SetPrintResolution(double x, double y, int unit)
{
    if (m_info)
        m_info->GetPrintResolution().Set(x, y, unit);
}

// Returns 0 when the size is not automatic, otherwise what UpdateFromLayers reports. The views are
// redrawn only after a real change.
int COrvDoc::UpdateDocSize(int redraw, int notify)
{
    (void)notify;
    if (!m_info || !m_info->IsAutoSize())
        return 0;
    const int changed = m_info->UpdateFromLayers(m_layers.get());
    if (changed && redraw)
        RedrawViews(0, -1);
    return changed;
}

// ---------------------------------------------------------------- title and mark

void COrvDoc::SetPathName(const std::string& path, bool addToRecent)
{
    // SaveLayers compares the target with this string as it stands to decide whether the
    // document's own file is being replaced.
    m_path = path;
    SetTitle(ov::PathFileName(path), 0);
    if (addToRecent && !IsPreviewDocument())
        AddToRecentFiles(path);
}

// The title is kept in the member and mirrored into the description's attribute when that
// attribute exists; functions are told only if notify is set.
void COrvDoc::SetTitle(const std::string& title, int notify)
{
    m_title = title;
    if (m_info)
        if (Ckor_AttributeValue* name = m_info->GetAttributes()->Item("Название"))
            name->SetString(title.c_str(), 0);
    if (notify && GetApp())
        GetApp()->SendMessageToFunctions(FNMSG_DOCUMENT_MODIFIED, reinterpret_cast<intptr_t>(this), 0, this);
}

// The mark is set on the document and on each layer together, so a completed save clears both
// levels with one call.
void COrvDoc::SetModified(int modified)
{
    SetModifiedFlag(modified);
    for (int i = 0; i < m_layers->GetNumberLayers(); ++i)
        m_layers->GetLayer(i)->SetModified(modified);
}

// ---------------------------------------------------------------- life

int COrvDoc::OnNewDocument()
{
    // A new document still reaches the save dialog at its first save, because SaveNoLock also
    // tests for an empty path.
    m_saveAs = 0;
    m_history.AddItem("Новый", 0, nullptr, 183);
    return 1;
}

int COrvDoc::OnOpenDocument(const char* path)
{
    // The exclusive lock covers the whole reading, since ReadFile replaces the layers that drawing
    // uses.
    if (!LockDocument(4, nullptr, -1, 0))
        return 0;
    const int result = ReadFile(path, -1);
    UnlockDocument(4, nullptr, -1);
    // Redrawn after the unlock, and also after a failure: ReadFile may have removed the old layers
    // before the new one could not be added.
    RedrawViews(0, -1);
    return result;
}

int COrvDoc::ReadFile(const char* path, int object)
{
    Ckor_MainApp* app = GetApp();
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!path || !files)
        return 0;
    // A preview turns down an unsuitable file here without a message; the probe below is silent
    // for previews too.
    if (IsPreviewDocument() && !files->IsFileValid(path))
        return 0;
    if (!FrameworkOpen(path))
        return 0;
    ov::WaitCursorScope wait(app);
    CFileInfo probe(app);
    // The file is probed before RemoveAll, so an unknown type or an empty file does not cost the
    // document its present layers.
    if (files->GetFileInfo(path, &probe) < 0 || probe.GetSize() <= 0) {
        if (!IsPreviewDocument())
            ov::ShowKernelMessage("Неизвестный тип файла!");
        return 0;
    }
    m_layers->RemoveAll(1);
    SetPathName(path, true);
    m_history.AddItem("Открыть", 0, nullptr, 186);
    const int edit = 1;
    const int index = m_layers->AddLayer(path, edit, 1, object);
    if (index < 0)
        return 0;
    m_layers->SetLayerEdit(index, 1, 1);
    CGeoInfo* geo = GetDocGeoInfo();
    // A layer may bring no usable size or georeference; the defaults then fill in, so later code
    // can count on both.
    if (m_info->GetWidth() <= 0 || m_info->GetHeight() <= 0 || !CDocumentInfo::IsUsable(geo))
        m_info->SetDefaultGeoInfo();
    m_info->SetPrintResolutionFromLayers(m_layers.get());
    return 1;
}

// Sets up an empty document of the given pixel size with its upper left corner at the origin. A
// size below 1 is raised to 1, and an empty title keeps the present one.
void COrvDoc::InitNewDocument(const std::string& title, int64_t width, int64_t height, int resolution, int unit,
                              int notify)
{
    if (!title.empty())
        SetTitle(title, notify);
    width = std::max<int64_t>(width, 1);
    height = std::max<int64_t>(height, 1);
    m_info->SetSize(width, height);
    m_info->GetPrintResolution().Set(resolution, unit);
    CGeoInfo* geo = m_info->GetGeoInfo();
    // Must come before the corners, which are computed from the pixel size set here.
    geo->SetPixelFromResolutions(0, resolution, resolution);
    geo->upperLeftX = 0;
    geo->upperLeftY = 0;
    // Y grows upwards, so the lower edge is negative: 200 x 100 pixels of size 0.5 give a lower
    // right corner of (100, -50).
    geo->lowerRightX = static_cast<double>(width) * geo->pixelWidth;
    geo->lowerRightY = -static_cast<double>(height) * geo->pixelHeight;
}

// Puts text in front of the file name and keeps the folder: "/a/b.ord" with "Copy " becomes
// "/a/Copy b.ord". A path without a folder part is left unchanged, and the new name is not added
// to the recent files.
void COrvDoc::NameAsCopy(const std::string& text)
{
    const size_t cut = m_path.find_last_of("/\\");
    if (m_path.empty() || cut == std::string::npos)
        return;
    SetPathName(m_path.substr(0, cut + 1) + text + m_path.substr(cut + 1), false);
}

void COrvDoc::ClearDocument(int notify)
{
    SetTitle("Пустой документ", notify);
    m_layers->RemoveAll(notify);
    m_info->Reset();
}

// Returns 1 when closing may go on now. After 0 the caller must stop, because the close callback
// resumes the work at the last unlock.
int COrvDoc::ReleaseLockManager()
{
    CLockManager* manager = GetLockManagerImpl();
    if (!manager)
        return 1;
    // The manager is retired when the holders let it; otherwise the last unlock closes. It
    // stays with the document, which deletes it: until the views are gone their drawing
    // workers may still ask it for locks, which it then refuses. (Deleted here, a worker that
    // had read its address before the document forgot it called into freed memory.)
    return manager->RetireForClose();
}

// The document must have been created with new, and no caller may touch a member after this
// returns.
void COrvDoc::FrameworkClose()
{
    delete this;
}

void COrvDoc::CloseDocument()
{
    Ckor_MainApp* app = GetApp();
    const int index = FindFunction(app, &COrvDoc::CloseDocumentProc);
    // The registered procedure may delete this document during DoFunction, so the code after that
    // call uses no member and returns straight away.
    if (index >= 0) {
        Ckor_fncFunctions* functions = app->GetFncFunctions();
        OV_PARAM param;
        functions->SetParamDefault(&param, FNMSG_EXECUTE);
        Carg_doc arguments(this, "");
        param.arguments = &arguments;
        functions->DoFunction(index, &param, 0);
        // The registry must not delete the caller's argument object.
        return;
    }
    if (!ReleaseLockManager())
        return;
    // Preview views are detached first, so that none is left pointing at a deleted document.
    DetachPreviewViews();
    FrameworkClose();
}

// Returns 1 when the caller may go on, because nothing needed saving, the user declined or the
// save worked; returns 0 when the user cancelled, a lock was refused or the save failed.
int COrvDoc::SaveModified()
{
    if (!LockDocument(2, nullptr, -1, 0))
        return 0;
    const int count = m_layers->GetNumberLayers();
    // Released before the question, so that no lock is held while the user thinks.
    UnlockDocument(2, nullptr, -1);
    if (count == 0)
        return 1;
    if (!IsModified())
        return 1;
    // An answer of 0 cancels, 2 goes on without saving, and anything else saves.
    const int answer = Ask(m_title + "\n" + "Сохранить измененный документ?", 3);
    if (answer == 0)
        return 0;
    if (answer == 2)
        return 1;
    // Saving swaps the storage of rasters that drawing may read: the document alone.
    if (!LockDocument(4, nullptr, -1, 0))
        return 0;
    const int result = SaveNoLock();
    UnlockDocument(4, nullptr, -1);
    return result;
}

// Answers 0, which SaveAs takes as a cancelled dialog: it returns 0 and writes nothing.
int COrvDoc::AskSavePath(const std::string&, const std::string&, int, std::string*, int*)
{
    return 0;
}

// Asks nobody and answers 1, the go-ahead: SaveModified then saves, and SaveLayers continues
// although other documents read the file.
int COrvDoc::Ask(const std::string& text, int buttons)
{
    (void)text;
    (void)buttons;
    return 1;
}

// ---------------------------------------------------------------- saving

std::string COrvDoc::TemporaryName(const std::string& path)
{
    // "/a/b.ord" gives "/a/~fnb.ord". Staying in the target's folder keeps both names on one file
    // system, which rename needs to replace the target in a single step.
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return kTemporaryPrefix + path;
    return path.substr(0, cut) + "/" + kTemporaryPrefix + path.substr(cut + 1);
}

// Writes the layers to path but leaves the document's own path, modified mark and history as they
// are. The caller has to hold the lock.
int COrvDoc::Save(const char* path, int askOptions)
{
    Ckor_MainApp* app = GetApp();
    auto* files = app ? static_cast<CFileManager*>(app->GetFileManager()) : nullptr;
    if (!path || !files)
        return 0;
    const int format = files->FindFormatByExtension(path, 0);
    int bound = 0;
    return SaveLayers(path, format, askOptions, &bound, 0, 1);
}

int COrvDoc::OnFileSave()
{
    if (!LockDocument(4, nullptr, -1, 0))
        return 0;
    const int result = SaveNoLock();
    UnlockDocument(4, nullptr, -1);
    return result;
}

int COrvDoc::OnFileSaveAs()
{
    if (!LockDocument(4, nullptr, -1, 0)) {
        ov::ShowKernelMessage("Не удалось сохранить документ.");
        return 0;
    }
    const int result = RunSaveDocument();
    UnlockDocument(4, nullptr, -1);
    InvalidateViews(0, -1);
    return result;
}

// Goes to the save dialog when it was requested, when there is no path, or when several layers
// would go into a foreign format: three layers under "map.tif" ask for a name, under "map.ord"
// they are saved in place.
int COrvDoc::SaveNoLock()
{
    const std::string path = m_path;
    bool qualifies = true;
    if (m_layers->GetNumberLayers() >= 2)
        qualifies = path.size() >= 4 && path.compare(path.size() - 4, 4, kOwnExtension) == 0;
    if (m_saveAs || path.empty() || !qualifies)
        return RunSaveDocument();
    return OnSaveDocument(path);
}

int COrvDoc::OnSaveDocument(const std::string& path)
{
    // Format -1 leaves the format index of the layers alone. The request for the options dialog
    // counts for one save, whether it succeeds or not.
    const int result = DoSave(path, -1, m_askOptions, 0);
    m_askOptions = 0;
    return result;
}

int COrvDoc::RunSaveDocument()
{
    Ckor_MainApp* app = GetApp();
    const int index = FindFunction(app, &COrvDoc::SaveDocumentProc);
    if (index < 0) {
        std::string folder;
        return SaveAs(folder);
    }
    Ckor_fncFunctions* functions = app->GetFncFunctions();
    OV_PARAM param;
    functions->SetParamDefault(&param, FNMSG_EXECUTE);
    // The argument names this document, so SaveDocumentProc takes no lock of its own; the one held
    // by our caller covers the save.
    Carg_doc arguments(this, "");
    param.arguments = &arguments;
    return functions->DoFunction(index, &param, 0) ? 1 : 0;
}

// folder works both ways: if not empty it sets the proposed folder, and on return it holds the
// folder of the chosen file, even if the save then failed. A cancelled dialog leaves it unchanged.
int COrvDoc::SaveAs(std::string& folder)
{
    if (m_layers->GetNumberLayers() == 0)
        return 0;
    Ckor_MainApp* app = GetApp();
    auto* files = app ? static_cast<CFileManager*>(app->GetFileManager()) : nullptr;
    if (!files)
        return 0;
    std::vector<std::string> classes;
    for (int i = 0; i < m_layers->GetNumberLayers(); ++i)
        classes.push_back(static_cast<CLayer*>(m_layers->GetLayer(i))->GetClassName());
    const std::string filter = files->BuildFilter(OV_FORMAT_WRITE, false, classes);

    // The proposal: the path without its extension, or the title; the name made safe.
    std::string proposal;
    if (!m_path.empty()) {
        const std::string name = ov::PathFileName(m_path);
        // Only the last extension is dropped: "a.b.tif" proposes "a.b".
        const size_t dot = name.rfind('.');
        const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
        proposal = m_path.substr(0, m_path.size() - name.size()) + ov::SafeFileName(base);
    } else {
        proposal = ov::SafeFileName(m_title);
    }
    if (!folder.empty())
        proposal = JoinPath(folder, ov::SafeFileName(m_title));
    // FilterPosition counts from 0 and the dialog from 1, hence the + 1 here and the - 1 below. If
    // "ord" is not in the filter, the first entry is proposed.
    const int position = CFileManager::FilterPosition(filter, "ord");
    const int initial = position >= 0 ? position + 1 : 1;

    std::string chosen;
    int chosenFilter = initial;
    if (!AskSavePath(proposal, filter, initial, &chosen, &chosenFilter) || chosen.empty())
        return 0;
    folder = FolderOf(chosen);
    // Needs the same flags and class list as BuildFilter, or the number would point into a
    // different list.
    const int format = files->FindFormatByNumber(chosenFilter - 1, OV_FORMAT_WRITE, classes);
    // The document moves to the new file only if the proposed filter was kept and the path
    // differs. Choosing another filter writes an export, and the document stays with its old path.
    const int rebind = chosenFilter == initial && chosen != m_path ? 1 : 0;

    int bound = 0;
    {
        ov::WaitCursorScope wait(app);
        if (!SaveLayers(chosen, format, 1, &bound, rebind, 1))
            return 0;
    }
    // The path and the marks change only after SaveLayers succeeded, so a failed save leaves the
    // document still modified and under its old name.
    if (bound) {
        SetModified(0);
        m_history.SetClean();
    }
    if (rebind)
        SetPathName(chosen, true);
    m_askOptions = 0;
    m_saveAs = 0;
    return 1;
}

// A result of 1 means the file was written. The modified mark goes only if the save was also
// bound, so a successful save may leave the document marked as modified.
int COrvDoc::DoSave(const std::string& path, int format, int askOptions, int rebind)
{
    ov::WaitCursorScope wait(GetApp());
    int bound = 0;
    if (!SaveLayers(path, format, askOptions, &bound, rebind, 1))
        return 0;
    if (bound) {
        SetModified(0);
        m_history.SetClean();
    }
    return 1;
}

// Returns 1 once the new file stands under path; until the rename, every failure leaves the old
// target untouched. bound receives 1 only when the plug-in's save returned 2. The caller holds
// this document's exclusive lock, and rebind says that the document will move to path afterwards.
int COrvDoc::SaveLayers(const std::string& path, int format, int askOptions, int* bound, int rebind, int notify)
{
    if (bound)
        *bound = 0;
    Ckor_MainApp* app = GetApp();
    auto* files = app ? static_cast<CFileManager*>(app->GetFileManager()) : nullptr;
    if (!files || path.empty())
        return 0;

    // 1-2: the transparency setting and the product name on every layer.
    int addAlpha = 0;
    if (Ckor_Attributes* settings = app->GetAttributes())
        if (Ckor_AttributeValue* item = settings->Item("Изображение\\Общие", "Создавать слой прозрачности"))
            addAlpha = item->GetInt();
    char product[256] = {};
    app->GetAppInfo("ProductName", product, sizeof(product));
    for (int i = 0; i < m_layers->GetNumberLayers(); ++i)
        if (Ckor_Attributes* attributes = m_layers->GetLayer(i)->GetAttributes())
            if (Ckor_AttributeValue* software = attributes->Item("Software"))
                software->SetString(product, notify);

    // 3: the open description of the document's own file, and the description to write.
    CFileInfo* source = m_path.empty() ? nullptr : files->FindOpenFile(m_path.c_str());
    CFileInfo file(app);
    m_layers->SetLayersFileInfo(&file);

    // 4: other documents that still read the file that is replaced.
    const bool samePath = path == m_path;
    if (samePath && source) {
        int own = 0;
        for (int i = 0; i < m_layers->GetNumberLayers(); ++i)
            if (static_cast<CLayer*>(m_layers->GetLayer(i))->GetFile() == source)
                ++own;
        // Readers beyond our own layers belong to others: 3 readers with 2 layers of ours leave 1,
        // so the user is asked. Nothing has been written yet, so refusing needs no cleanup.
        if (source->GetReaderCount() - own > 0 && Ask("Слой используется другим документом!", 1) == 0)
            return 0;
    }
    // Every save writes the temporary name beside the target first.
    const std::string temporary = TemporaryName(path);

    // 5-6: the format, the plug-in's consent and options, then its save.
    if (format != -1)
        m_layers->SetFormatIndex(format);
    // The target's extension, not the format argument, picks the plug-in that writes.
    const int index = files->FindFormatByExtension(path.c_str(), 0);
    if (index < 0)
        return 0;
    void* module = files->GetFormat(index)->module;
    if (!module)
        return 0;
    // The check is optional: a plug-in that does not export it is taken to agree, while an
    // exception from it counts as a refusal.
    if (auto canSave = reinterpret_cast<OV_CanSaveProc>(dlsym(module, "OV_CanSave"))) {
        int answer = 0;
        try {
            answer = canSave(this);
        } catch (...) {
            answer = 0;
        }
        if (!answer) {
            ov::ShowKernelMessage(CFileManager::ErrorText(OV_FILE_ERROR_AVAILABLE));
            return 0;
        }
    }
    file.SetFormatIndex(index);
    file.SetModule(module);
    file.SetPath(path);
    // A false result cancels the save only if the plug-in exports OV_Options; without that export
    // there was no dialog to cancel.
    if (askOptions && !files->Options(module, &file) && dlsym(module, "OV_Options"))
        return 0;
    auto save = reinterpret_cast<OV_SaveProc>(dlsym(module, "OV_Save"));
    if (!save)
        return 0;
    // 2 and 3 are the successful results, and 2 also binds the document to the file. An exception
    // is turned into 0, so that it passes through the failure cleanup below.
    int result = 0;
    try {
        result = save(app->GetKor(), &file, this, temporary.c_str(), 0);
    } catch (...) {
        result = 0;
    }
    // Collected after the save, when the plug-in has had its chance to enter companion files in
    // the description.
    const std::vector<std::string> further = file.GetNames();

    // 7: a failure removes only what this save wrote.
    if (result != 2 && result != 3) {
        if (result == 0 && file.error)
            ov::ShowKernelMessage(CFileManager::ErrorText(file.error));
        RemoveFiles(temporary, further);
        return 0;
    }
    // Unflushed data could be lost in a crash after the rename had already replaced the old file,
    // so a failed flush ends the save. For the companions below a failed flush is tolerated.
    if (!FlushFile(temporary)) {
        RemoveFiles(temporary, further);
        return 0;
    }
    for (const std::string& name : further)
        FlushFile(name);

    // 8: rasters of every document that read the old file on demand take their pixels first.
    // Another document's drawing may be reading such a raster this very moment: its exclusive
    // lock stops that drawing first. When one cannot be had, the save fails and nothing changed.
    std::vector<CLayer*> readers;
    std::vector<Ckor_Document*> locked;
    // If neither the document's file is replaced nor the document moves, the readers can keep
    // their source and this step is skipped.
    if ((samePath || rebind) && source) {
        for (Ckor_Document* d = app->GetFirstDocument(); d; d = app->GetNextDocument(d)) {
            Ckor_Layers* layers = d->GetLayers();
            bool reads = false;
            for (int i = 0; layers && i < layers->GetNumberLayers(); ++i) {
                auto* layer = static_cast<CLayer*>(layers->GetLayer(i));
                Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
                if (!raster || layer->GetFile() != source || raster->IsModeEdit())
                    continue;
                readers.push_back(layer);
                reads = true;
            }
            // This document is already locked by the caller. Each other one is locked once, after
            // its layers have been gathered, however many of them read the file.
            if (reads && d != this) {
                if (!d->LockDocument(4, nullptr, -1, 0)) {
                    // Gives back the locks taken so far; no raster has been converted yet, so the
                    // temporary files are all that remains to undo.
                    for (Ckor_Document* other : locked)
                        other->UnlockDocument(4, nullptr, -1);
                    ov::ShowKernelMessage("Документ не сохранён: файл читает документ \"" + d->GetTitle()
                                          + "\", занятый другой операцией.");
                    RemoveFiles(temporary, further);
                    return 0;
                }
                locked.push_back(d);
            }
            // Stops the walk if the list names the same document as its own successor, which would
            // otherwise loop for ever.
            if (d == app->GetNextDocument(d))
                break;
        }
    }
    if (!readers.empty()) {
        Ckor_MainFrame* frame = app->GetMainFrame();
        for (CLayer* layer : readers) {
            Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
            if (frame)
                frame->SetMessageBarText("Перевод слоя в режим редактирования", 3);
            Ckor_Raster* copy = raster->NewRasterCopy(true, true, true, addAlpha != 0, false);
            // The layer lets go of the file only after the raster has accepted the copy. Otherwise
            // the copy is discarded and the layer goes on reading as before.
            if (copy && raster->SetRaster(copy))
                layer->ReleaseFileInfo();
            else
                Ckor_Raster::DeleteRaster(copy);
            if (frame)
                frame->SetMessageBarText("", 3);
        }
    }
    const auto unlockOthers = [&locked] {
        for (Ckor_Document* other : locked)
            other->UnlockDocument(4, nullptr, -1);
        locked.clear();
    };

    // 9: the new file replaces the target, then each companion takes its own name.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Copied at once, because the unlocking that follows may overwrite errno.
        const std::string reason = std::strerror(errno);
        // The other documents are released before the message, so they are not blocked while it is
        // shown.
        unlockOthers();
        ov::ShowKernelMessage("Program Error: " + reason);
        RemoveFiles(temporary, further);
        return 0;
    }
    unlockOthers();
    // Whoever still reads the replaced file keeps reading it; the path names the new one.
    files->DetachPath(path.c_str());
    const std::string folder = FolderOf(path);
    for (const std::string& name : further) {
        std::string target = ov::PathFileName(name);
        const size_t at = target.find(kTemporaryPrefix);
        if (at != std::string::npos)
            target.erase(at, std::strlen(kTemporaryPrefix));
        // Companion "/a/~fnb.tfw" becomes "/a/b.tfw". The result is not checked, since the main
        // file is already in place and the save counts as done.
        std::rename(name.c_str(), JoinPath(folder, target).c_str());
    }
    if (bound)
        *bound = result == 2 ? 1 : 0;
    return 1;
}

// ---------------------------------------------------------------- built-in functions

Ckor_Arguments* COrvDoc::CreateArguments(CKOR*, int)
{
    return new Carg_doc();
}

namespace {

OV_FUNCTION_IDENTIFY DocumentRecord(const char* key, OV_ExecuteProc execute)
{
    OV_FUNCTION_IDENTIFY record;
    // The zeroed record also ends both strings: strncpy copies at most size - 1 characters, so the
    // last byte stays zero even for an overlong key.
    std::memset(&record, 0, sizeof(record));
    std::strncpy(record.name, key, sizeof(record.name) - 1);
    std::strncpy(record.caption, key, sizeof(record.caption) - 1);
    record.state = OV_STATE_REST;
    record.flags = 5;
    record.execute = execute;
    record.createArguments = &COrvDoc::CreateArguments;
    return record;
}

// The document a built-in function works on: the argument's (its caller holds the lock), else
// the active one, locked here; null when there is none.
struct ChosenDocument {
    Ckor_Document* document = nullptr;
    // Set only if ChooseDocument took the lock itself; the caller must then unlock, and must not
    // otherwise.
    bool locked = false;
};

// refused separates a document that could not be locked from having no active document; both
// return a null document.
ChosenDocument ChooseDocument(CKOR* kor, Carg_doc* arguments, bool lock, bool* refused)
{
    ChosenDocument chosen;
    *refused = false;
    if (arguments && arguments->GetDocument()) {
        chosen.document = arguments->GetDocument();
        return chosen;
    }
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    Ckor_MainFrame* frame = kor && kor->GetMainFrame() ? kor->GetMainFrame() : (app ? app->GetMainFrame() : nullptr);
    chosen.document = frame ? frame->GetActiveDocument() : nullptr;
    if (chosen.document && lock) {
        if (!chosen.document->LockDocument(4, nullptr, -1, 0)) {
            *refused = true;
            chosen.document = nullptr;
        } else {
            chosen.locked = true;
        }
    }
    return chosen;
}

}  // namespace

OV_FUNCTION_IDENTIFY COrvDoc::CloseDocumentRecord()
{
    return DocumentRecord("CloseDocument", &COrvDoc::CloseDocumentProc);
}

OV_FUNCTION_IDENTIFY COrvDoc::SaveDocumentRecord()
{
    return DocumentRecord("SaveDocument", &COrvDoc::SaveDocumentProc);
}

// Answers true on every path, so the result does not tell whether the document was closed now,
// later or at all.
bool COrvDoc::CloseDocumentProc(CKOR* kor, OV_PARAM* param)
{
    if (!param || param->message != FNMSG_EXECUTE)
        return true;
    try {
        auto* arguments = dynamic_cast<Carg_doc*>(param->arguments);
        bool refused = false;
        // No lock is requested, because ReleaseLockManager settles with the present holders
        // itself.
        ChosenDocument chosen = ChooseDocument(kor, arguments, false, &refused);
        COrvDoc* document = AsOrvDoc(chosen.document);
        // Cleared before the document can be deleted, so the caller's argument object is not left
        // with a dangling pointer.
        if (arguments)
            arguments->SetDocument(nullptr);
        if (!document)
            return true;
        if (!document->ReleaseLockManager())
            return true;
        document->DetachPreviewViews();
        document->FrameworkClose();
        return true;
    } catch (...) {
        return true;
    }
}

// Messages other than execute are answered with true and do nothing. On execute, true means the
// file was written; a cancelled dialog gives false.
bool COrvDoc::SaveDocumentProc(CKOR* kor, OV_PARAM* param)
{
    if (!param || param->message != FNMSG_EXECUTE)
        return true;
    try {
        auto* arguments = dynamic_cast<Carg_doc*>(param->arguments);
        bool refused = false;
        ChosenDocument chosen = ChooseDocument(kor, arguments, true, &refused);
        if (refused) {
            ov::ShowKernelMessage("Не удалось сохранить документ.");
            return false;
        }
        COrvDoc* document = AsOrvDoc(chosen.document);
        if (!document) {
            // The active document may be of another class; the lock taken on it must still be
            // given back.
            if (chosen.locked)
                chosen.document->UnlockDocument(4, nullptr, -1);
            return false;
        }
        // The argument's text carries the proposed folder in and the chosen folder back, so a
        // caller can reuse it for the next save.
        std::string folder = arguments ? arguments->GetText() : std::string();
        const int result = document->SaveAs(folder);
        if (arguments)
            arguments->SetText(folder);
        // When the document came with the argument, its caller holds the lock and does the
        // unlocking and repainting. Views are invalidated after the unlock, so that drawing finds
        // the document free.
        if (chosen.locked) {
            document->UnlockDocument(4, nullptr, -1);
            document->InvalidateViews(0, -1);
        }
        return result != 0;
    } catch (...) {
        return false;
    }
}
