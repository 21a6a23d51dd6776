// The module frame of the own-format plug-in: identification, registration, and the entry points
// that open, read, close and save files, dispatching by layer class.
//
// Saving writes a temporary file beside the target, checks every write, syncs it and only then
// renames it over the target: a document that still reads the old file through its mapping
// keeps the old bytes, and a failed save leaves the old file as it was.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "OrdItems.h"
#include "OrdStrings.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/ModuleIdentify.h"
#include "platform/StringTable.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "services/FileManager.h"
#include "document/Selection.h"
#include "vector/Vector.h"
#include "vector/text/TextLayer.h"
#include "warp/GCPLayer.h"

namespace {

ORD_CONTEXT* ContextOf(COV_FileInfo* file)
{
    return file ? static_cast<ORD_CONTEXT*>(file->context) : nullptr;
}

bool IsClass(COV_ObjectInfo* info, const char* name)
{
    return info && Ckor_RegisterClass::IsClass(info->GetRegisterClass(), name);
}

// The layer classes this plug-in writes and reads, in the order the class test runs. Further
// classes add their writer and reader here.
struct OrdClassEntry {
    const char* name;
    int (*write)(ORD_FILE_STATE& state, COV_FileInfo* file, Ckor_Layer* layer, int index);
    int (*read)(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer, RE_READ_REQUEST* request);
};

int WriteRaster(ORD_FILE_STATE& state, COV_FileInfo* file, Ckor_Layer* layer, int index)
{
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    if (!raster)
        return 0;
    return WriteRasterLayer(file, raster, state, index, &state.topLink);
}

int ReadRaster(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject*, RE_READ_REQUEST* request)
{
    return ReadRasterBlock(state, file, index, request);
}

int WriteSelect(ORD_FILE_STATE& state, COV_FileInfo* file, Ckor_Layer* layer, int index)
{
    auto* selection = layer ? dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(layer)) : nullptr;
    return selection ? WriteSelectLayer(index, selection, state, file, &state.topLink) : 0;
}

int ReadSelect(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer, RE_READ_REQUEST*)
{
    return ReadSelectLayer(state, file, index, layer);
}

int WriteGcp(ORD_FILE_STATE& state, COV_FileInfo* file, Ckor_Layer* layer, int index)
{
    auto* gcp = layer ? dynamic_cast<Ckor_GCP*>(Ckor_Layer::GetGCP(layer)) : nullptr;
    return gcp ? WriteGCPLayer(index, gcp, state, file, &state.topLink) : 0;
}

int ReadGcp(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer, RE_READ_REQUEST*)
{
    return ReadGCPLayer(state, file, index, layer);
}

int WriteVector(ORD_FILE_STATE& state, COV_FileInfo* file, Ckor_Layer* layer, int index)
{
    auto* vector = layer ? dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layer)) : nullptr;
    return vector ? WriteVectorLayer(index, vector, state, file, &state.topLink) : 0;
}

int ReadVector(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer, RE_READ_REQUEST*)
{
    return ReadVectorLayer(state, file, index, dynamic_cast<Ckor_Vector*>(layer));
}

int WriteText(ORD_FILE_STATE& state, COV_FileInfo* file, Ckor_Layer* layer, int index)
{
    auto* text = layer ? dynamic_cast<Ckor_Text*>(Ckor_Layer::GetText(layer)) : nullptr;
    return text ? WriteTextLayer(index, text, state, file, &state.topLink) : 0;
}

int ReadText(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer, RE_READ_REQUEST*)
{
    return ReadTextLayer(state, file, index, dynamic_cast<Ckor_Text*>(layer));
}

const OrdClassEntry kClasses[] = {
    {"RASTER", &WriteRaster, &ReadRaster},
    {"VECTOR", &WriteVector, &ReadVector},
    {"TEXT", &WriteText, &ReadText},
    {"SELECT", &WriteSelect, &ReadSelect},
    {"GCP", &WriteGcp, &ReadGcp},
};

int WriteCustom(ORD_FILE_STATE& state, COV_FileInfo* file, Ckor_Layer* layer, int index)
{
    return WriteCustomLayer(index, layer, state, file, &state.topLink);
}

int ReadCustom(ORD_FILE_STATE& state, COV_FileInfo* file, int index, Ckor_LayerObject* layer, RE_READ_REQUEST*)
{
    return ReadCustomLayer(state, file, index, layer);
}

// Every class that is none of the named ones: the layer object stores itself.
const OrdClassEntry kCustomClass = {"", &WriteCustom, &ReadCustom};

// The entry of the description's class; the other-class entry for a class registered by
// another plug-in; null for none ("UNKNOWN" stands for an item of no known kind).
const OrdClassEntry* EntryOf(COV_ObjectInfo* info)
{
    if (!info)
        return nullptr;
    const Ckor_RegisterClass* registered = info->GetRegisterClass();
    const char* name = registered ? registered->GetNameClass() : nullptr;
    if (!name || std::strcmp(name, "UNKNOWN") == 0)
        return nullptr;
    for (const OrdClassEntry& e : kClasses)
        if (IsClass(info, e.name))
            return &e;
    return &kCustomClass;
}

int SaveObject(ORD_FILE_STATE& state, COV_FileInfo* file, Ckor_Document* document, int index)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    Ckor_Layer* layer = layers ? layers->GetLayer(index) : nullptr;
    COV_ObjectInfo* info = file->GetItem(index);
    if (!info)
        return 1;
    const OrdClassEntry* entry = EntryOf(info);
    const int result = entry && entry->write ? (entry->write(state, file, layer, index) ? 1 : 0) : 0;
    if (Ckor_MainFrame* frame = OrdMainFrame(state))
        frame->SetMessageBarText("", 3);
    return result;
}

constexpr char kTemporaryPattern[] = ".~ord_";
constexpr size_t kTemporaryNameLength = sizeof(kTemporaryPattern) - 1 + 6;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Removes what saves killed mid-write left in the folder: files named as this plug-in names its
// temporaries, owned by this user, that nobody holds (a save holds its temporary locked until it
// is renamed) and that were last written a while ago (a save takes the lock just after making
// the file).
void RemoveLeftoverTemporaries(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    const int dirFd = ::dirfd(d);
    const time_t now = ::time(nullptr);
    while (dirent* entry = ::readdir(d)) {
        if (std::strlen(entry->d_name) != kTemporaryNameLength
            || std::strncmp(entry->d_name, kTemporaryPattern, sizeof(kTemporaryPattern) - 1) != 0)
            continue;
        const int fd = ::openat(dirFd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && now - st.st_mtime > 60
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(d);
}

// A new file beside `path` for the save to write, locked against the leftover cleanup of other
// saves for as long as `*held` stays open; -1 when it cannot be made.
int CreateTemporary(const std::string& path, std::string* temporary, int* held)
{
    std::string name = FolderOf(path) + "/" + kTemporaryPattern + "XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return -1;
    // A second descriptor of the same open file keeps the lock after the writer closes its own.
    *held = ::dup(fd);
    if (*held < 0 || ::flock(*held, LOCK_EX) != 0) {
        if (*held >= 0)
            ::close(*held);
        *held = -1;
        ::close(fd);
        ::unlink(name.data());
        return -1;
    }
    // mkstemp makes the file private; the saved file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    *temporary = name;
    return fd;
}

void CloseFile(COV_FileInfo* file)
{
    ORD_CONTEXT* context = ContextOf(file);
    if (!context)
        return;
    if (context->mode == 0) {
        for (int i = 0; i < file->GetSize(); ++i)
            if (auto* image = dynamic_cast<COV_ImageInfo*>(file->GetItem(i)))
                image->FreeMem();
        file->FreeMem();
    }
    file->context = nullptr;
    delete context;
}

}  // namespace

Ckor_MainFrame* OrdMainFrame(const ORD_FILE_STATE& state)
{
    return state.app ? state.app->GetMainFrame() : nullptr;
}

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FORMAT;
    std::strncpy(answer->name, "Raster Format", sizeof(answer->name) - 1);
    return 1;
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* context)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!files)
        return 0;
    return files->RegisterFileFormat("ord", "Orvanta File Format ORD (*.ord)", 1, 1, 5, "RASTER", "VECTOR", "TEXT",
                                     "SELECT", "GCP");
}

OV_PLUGIN_EXPORT int OV_IsValid(CKOR*, const char* path)
{
    return IsOrdFile(path) ? 1 : 0;
}

OV_PLUGIN_EXPORT int OV_Open(CKOR* app, COV_FileInfo* file, const char* path)
{
    if (!file || !path)
        return 0;
    try {
        auto state = std::make_unique<ORD_FILE_STATE>();
        state->app = app;
        state->file = ::open(path, O_RDONLY | O_CLOEXEC);
        if (state->file < 0) {
            file->error = OV_FILE_ERROR_OPEN;
            return 0;
        }
        struct stat st {};
        if (::fstat(state->file, &st) != 0) {
            file->error = OV_FILE_ERROR_DATA;
            return 0;
        }
        state->fileSize = static_cast<uint64_t>(st.st_size);
        if (!state->ReadHeader()) {
            file->error = OV_FILE_ERROR_DATA;
            return 0;
        }
        state->ReadDirectory();
        ReadObjectInfos(*state, file);
        auto* context = new ORD_CONTEXT;
        context->path = path;
        context->mode = 0;
        context->state = std::move(state);
        file->context = context;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

OV_PLUGIN_EXPORT void OV_Close(COV_FileInfo* file)
{
    CloseFile(file);
}

OV_PLUGIN_EXPORT int OV_Prepare(COV_FileInfo* file, int index, Ckor_Document* document, Ckor_LayerObject* layer)
{
    ORD_CONTEXT* context = ContextOf(file);
    if (!context || !context->state)
        return 0;
    try {
        ORD_FILE_STATE& state = *context->state;
        state.mapping = true;
        COV_ObjectInfo* info = file->GetItem(index);
        if (!info)
            return 0;
        if (IsClass(info, "RASTER"))
            return PrepareRaster(state, file, index, document, layer);
        return EntryOf(info) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

OV_PLUGIN_EXPORT int OV_Read(COV_FileInfo* file, int index, Ckor_Document*, Ckor_LayerObject* layer,
                             RE_READ_REQUEST* request)
{
    ORD_CONTEXT* context = ContextOf(file);
    if (!context || !context->state || !layer)
        return 0;
    try {
        COV_ObjectInfo* info = file->GetItem(index);
        if (!info)
            return 0;
        const OrdClassEntry* entry = EntryOf(info);
        if (!entry || !entry->read)
            return 0;
        return entry->read(*context->state, file, index, layer, request);
    } catch (const std::exception&) {
        return 0;
    }
}

OV_PLUGIN_EXPORT int OV_CanSave(Ckor_Document*)
{
    return 1;
}

OV_PLUGIN_EXPORT int OV_Save(CKOR* app, COV_FileInfo* file, Ckor_Document* document, const char* path, int)
{
    if (!file || !path)
        return 0;
    if (file->GetSize() == 0) {
        file->error = OV_FILE_ERROR_DATA;
        return 0;
    }
    std::string temporary;
    int ok = 0;
    int writeError = 0;
    int held = -1;
    try {
        ov::ResourceModuleScope scope(&OrdRussianStrings());
        RemoveLeftoverTemporaries(FolderOf(path));
        auto state = std::make_unique<ORD_FILE_STATE>();
        state->app = app;
        const int fd = CreateTemporary(path, &temporary, &held);
        if (fd < 0) {
            file->error = OV_FILE_ERROR_CREATE;
            return 0;
        }
        state->out.Attach(fd);
        ok = state->WriteHeader() ? 1 : 0;
        auto* context = new ORD_CONTEXT;
        context->path = path;
        context->mode = 1;
        context->state = std::move(state);
        file->context = context;
        ORD_FILE_STATE& s = *context->state;
        for (int i = 0; i < file->GetSize(); ++i)
            ok = SaveObject(s, file, document, i) && ok;
        ok = s.out.Finish() && ok;
        writeError = s.out.Error();
        CloseFile(file);
    } catch (const std::exception&) {
        CloseFile(file);
        ok = 0;
    }
    if (ok && ::rename(temporary.c_str(), path) != 0) {
        writeError = errno;
        ok = 0;
    }
    if (!ok && !temporary.empty())
        ::unlink(temporary.c_str());
    if (held >= 0)
        ::close(held);
    // The user is told why: a full disk by its own message, anything else as a failed write.
    if (!ok && file->error == 0)
        file->error = writeError == ENOSPC || writeError == EDQUOT ? OV_FILE_ERROR_DISK_FULL : OV_FILE_ERROR_WRITE;
    return ok ? 2 : 0;
}
