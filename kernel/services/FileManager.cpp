/*
 * Keeps the list of file formats that plug-in modules register and passes file work to the module
 * that fits. Reading goes by extension first and then by asking each matching module whether it
 * accepts the file; saving goes by the extension of the target path alone. Opened files are owned
 * by the manager until Close or CloseAll, and their descriptions carry the module that later
 * Prepare and Read calls use. Plug-in entry points are looked up by name, and a missing one counts
 * as a refusal or is skipped. The same list also supplies the filter texts for file dialogs.
 */
#include "services/FileManager.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>

#include "services/FileNames.h"
#include "context/KernelMessage.h"
#include "context/MainApp.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "platform/CaseFold.h"
#include "platform/StringTable.h"

namespace {

// Null for a null module as well as for a missing symbol. The test matters because dlsym takes a
// null handle on Linux as a search through the whole program, which could find another module's
// function of that name.
template <class Proc>
Proc Lookup(void* module, const char* name)
{
    return module ? reinterpret_cast<Proc>(dlsym(module, name)) : nullptr;
}

// Only spaces are removed, not tabs or line ends; a text of nothing but spaces comes back empty.
std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// The pattern of a filter text: its second "|"-separated field.
std::string PatternOf(const std::string& filterText)
{
    const size_t a = filterText.find('|');
    if (a == std::string::npos)
        return {};
    // "TIFF|*.tif|" gives "*.tif"; without a second bar the rest of the text is taken.
    const size_t b = filterText.find('|', a + 1);
    return filterText.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

bool Supports(const CFileFormat& format, const std::string& className)
{
    return std::find(format.classes.begin(), format.classes.end(), className) != format.classes.end();
}

// Stops at the first null even if `count` promises more. The caller starts and ends the argument
// list and must not read further arguments from it after this call.
std::vector<std::string> ReadClassNames(int count, va_list args)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const char* name = va_arg(args, const char*);
        if (!name)
            break;
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

// --- CFileInfo -----------------------------------------------------------------------------

CFileInfo::CFileInfo(Ckor_MainApp* app)
    : COV_FileInfo(app)
{
}

CFileInfo::~CFileInfo() = default;

// --- Facade forwarders ---------------------------------------------------------------------

CFileManager* Ckor_FileManager::Impl()
{
    // An unchecked cast: it holds only as long as every Ckor_FileManager is in fact a
    // CFileManager.
    return static_cast<CFileManager*>(this);
}

int Ckor_FileManager::RegisterFileFormat(const char* extension, const char* text, int canRead, int canWrite,
                                         int classCount, ...)
{
    if (classCount <= 0)
        return 0;
    // Exactly classCount arguments are read, and each must be a const char*. Nulls are passed on,
    // because the registering method judges them itself.
    std::vector<const char*> classes;
    va_list args;
    va_start(args, classCount);
    for (int i = 0; i < classCount; ++i)
        classes.push_back(va_arg(args, const char*));
    va_end(args);
    return Impl()->RegisterFileFormat(extension ? extension : "", text ? text : "", canRead, canWrite, classes);
}

std::string Ckor_FileManager::GetFormats(int capabilityMask, int classCount, ...)
{
    if (classCount <= 0)
        return {};
    va_list args;
    va_start(args, classCount);
    const std::vector<std::string> classes = ReadClassNames(classCount, args);
    va_end(args);
    if (classes.empty())
        return {};
    return Impl()->BuildFilter(capabilityMask, false, classes);
}

int Ckor_FileManager::IsFileValid(const char* path) { return Impl()->IsFileValid(path); }
int Ckor_FileManager::GetFileInfo(const char* path, COV_FileInfo* info) { return Impl()->GetFileInfo(path, info); }
void* Ckor_FileManager::GetModule(const char* path, int start) { return Impl()->GetModule(path, start); }
CFileInfo* Ckor_FileManager::Open(const char* path) { return Impl()->Open(path); }
void Ckor_FileManager::Close(COV_FileInfo* file) { Impl()->Close(file); }
int Ckor_FileManager::Prepare(COV_FileInfo* file, int item) { return Impl()->Prepare(file, item); }
int Ckor_FileManager::Read(COV_FileInfo* file, int item, RE_READ_REQUEST* request)
{
    return Impl()->Read(file, item, request);
}
int Ckor_FileManager::Read(COV_FileInfo* file, int item, void* target)
{
    // The untyped target must point to an RE_READ_REQUEST; nothing checks it.
    return Impl()->Read(file, item, static_cast<RE_READ_REQUEST*>(target));
}
int Ckor_FileManager::Options(void* module, COV_FileInfo* file) { return Impl()->Options(module, file); }
int Ckor_FileManager::CanSave(void* module, Ckor_Document* document) { return Impl()->CanSave(module, document); }
int Ckor_FileManager::Save(COV_FileInfo* file, Ckor_Document* document, const char* path, int /*unused*/, int extra,
                           int askOptions)
{
    return Impl()->Save(file, document, path, extra, askOptions);
}

// --- CFileManager --------------------------------------------------------------------------

CFileManager::~CFileManager()
{
    // Dropping the list alone would free the descriptions without telling the plug-ins, so each
    // file gets its OV_Close first.
    CloseAll();
}

// Unlike Close, this does not wait for readers, so none may still be using a file. Exceptions from
// a plug-in are swallowed because the destructor runs this code, and one that escaped there would
// end the program.
void CFileManager::CloseAll()
{
    for (auto& file : m_openFiles) {
        if (auto close = Lookup<OV_CloseProc>(file->GetModule(), "OV_Close")) {
            try {
                close(file.get());
            } catch (...) {
            }
        }
    }
    m_openFiles.clear();
    m_detached.clear();
}

CKOR* CFileManager::Context() const
{
    return m_app ? m_app->GetKor() : nullptr;
}

void CFileManager::RemoveAll()
{
    m_formats.clear();
    // The cached entry points belong to one module. A library loaded later can receive the same
    // handle value, and a cache left standing would then match it and call old addresses.
    std::lock_guard lock(m_cacheMutex);
    m_cachedModule = nullptr;
    m_cachedPrepare = nullptr;
    m_cachedRead = nullptr;
}

void CFileManager::ReadModuleFormats(void* module, CKOR* context)
{
    if (auto get = Lookup<OV_GetFormatsProc>(module, "OV_GetFormats")) {
        try {
            get(context);
        } catch (...) {
        }
    }
    // RegisterFileFormat leaves the module unset, and every record still without one is taken to
    // be this module's. Modules must therefore be read one after another, with this step done
    // before the next; records made before a plug-in threw are stamped too.
    for (CFileFormat& format : m_formats)
        if (!format.module)
            format.module = module;
}

// Returns 1 when a record was added, 0 when the class list is empty or begins with null, and -1
// for a blank extension. Later nulls and repeated class names are skipped.
int CFileManager::RegisterFileFormat(const std::string& extension, const std::string& text, int canRead,
                                     int canWrite, const std::vector<const char*>& classes)
{
    if (classes.empty() || !classes.front())
        return 0;
    CFileFormat format;
    format.capability = (canRead ? OV_FORMAT_READ : 0) | (canWrite ? OV_FORMAT_WRITE : 0);
    for (const char* name : classes) {
        if (!name)
            continue;
        if (!Supports(format, name))
            format.classes.emplace_back(name);
    }
    const std::string trimmed = Trim(extension);
    if (trimmed.empty())
        return -1;
    format.extension = ov::FoldCase(trimmed);
    // The filter pattern keeps the spelling given, while the extension used for matching is
    // case-folded. " TIF " with an empty text gives "TIF|*.TIF|".
    const std::string description = text.empty() ? trimmed : text;
    format.filterText = description + "|*." + trimmed + "|";
    // Several records may share an extension. Their order is kept, and it decides which one
    // FindReader and FindFormatByExtension meet first.
    m_formats.push_back(std::move(format));
    return 1;
}

// The pointer leads into the vector, so it must not be kept across a further registration or
// RemoveAll.
const CFileFormat* CFileManager::GetFormat(int index) const
{
    if (index < 0 || index >= GetFormatCount())
        return nullptr;
    return &m_formats[static_cast<size_t>(index)];
}

bool CFileManager::IsReadable(const char* path)
{
    if (!path || !*path)
        return false;
    // Opening the file tests the real access rights, and fstat on the same descriptor describes
    // the very file that was opened. A directory can be opened read-only too, so the check for a
    // regular file is what turns it away.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

// Returns the index of the first format, in order of registration, whose extension matches and
// whose module accepts the file, or -1. The extension alone is not enough, since several modules
// may claim the same one.
int CFileManager::FindReader(const char* path)
{
    if (!IsReadable(path))
        return -1;
    const std::string extension = ov::FoldCase(ov::PathExtension(path));
    CKOR* context = Context();
    for (int i = 0; i < GetFormatCount(); ++i) {
        const CFileFormat& format = m_formats[static_cast<size_t>(i)];
        if (!ov::EqualNoCase(format.extension, extension))
            continue;
        auto isValid = Lookup<OV_IsValidProc>(format.module, "OV_IsValid");
        if (!isValid)
            continue;
        int answer = 0;
        try {
            answer = isValid(context, path);
        } catch (...) {
            // A plug-in that throws counts as one that said no, and the search goes on with the
            // next format.
            answer = 0;
        }
        if (answer)
            return i;
    }
    return -1;
}

// Looks at the name only, so the file need not exist, as when saving to a new path. A caller can
// pass the last result plus one as `start` to find the next format with the same extension; a
// negative start means 0.
int CFileManager::FindFormatByExtension(const char* path, int start) const
{
    if (!path)
        return -1;
    const std::string extension = ov::PathExtension(path);
    for (int i = std::max(start, 0); i < GetFormatCount(); ++i)
        if (ov::EqualNoCase(m_formats[static_cast<size_t>(i)].extension, extension))
            return i;
    return -1;
}

int CFileManager::IsFileValid(const char* path)
{
    return FindReader(path) >= 0 ? 1 : 0;
}

int CFileManager::GetFileInfo(const char* path, COV_FileInfo* info)
{
    // The result is the reader's index, so 0 is a success and only a negative value means that no
    // reader was found. It is returned even if the reader then fails to open the file, which shows
    // only in info->error.
    const int reader = FindReader(path);
    if (reader < 0 || !info)
        return reader;
    void* module = m_formats[static_cast<size_t>(reader)].module;
    auto open = Lookup<OV_OpenProc>(module, "OV_Open");
    if (!open)
        return reader;
    // The plug-in fills a local description, so on a refusal the caller's `info` changes in
    // nothing but its error code.
    CFileInfo probe(m_app);
    probe.SetPath(path);
    int opened = 0;
    try {
        opened = open(Context(), &probe, path);
    } catch (...) {
        opened = 0;
    }
    if (!opened)
        info->error = probe.error;   // why the reader refused, for its message
    if (opened) {
        *info = probe;
        // The probe's plug-in context belongs to a file that is closed right here.
        info->context = nullptr;
        // OV_Close gets the probe, which still has its plug-in context; only the caller's copy had
        // it cleared.
        if (auto close = Lookup<OV_CloseProc>(module, "OV_Close")) {
            try {
                close(&probe);
            } catch (...) {
            }
        }
    }
    return reader;
}

void* CFileManager::GetModule(const char* path, int start)
{
    const CFileFormat* format = GetFormat(FindFormatByExtension(path, start));
    return format ? format->module : nullptr;
}

CFileInfo* CFileManager::FindOpenFile(const char* path) const
{
    if (!path)
        return nullptr;
    // Paths are compared as plain text, so another spelling of the same file counts as a different
    // file. Detached files are passed over.
    for (const auto& file : m_openFiles)
        if (file->GetPath() == path && std::find(m_detached.begin(), m_detached.end(), file.get()) == m_detached.end())
            return file.get();
    return nullptr;
}

void CFileManager::DetachPath(const char* path)
{
    // The file stays open for whoever uses it, but the next Open of this path makes a new
    // description. Detaching twice adds no second entry, because the search no longer finds the
    // file.
    if (CFileInfo* file = FindOpenFile(path))
        m_detached.push_back(file);
}

std::string CFileManager::ErrorText(int code)
{
    switch (code) {
    // The empty text for code 0 is what keeps ShowError silent when no error was recorded.
    case 0: return {};
    case OV_FILE_ERROR_OPEN: return "Error open file";
    case OV_FILE_ERROR_READ: return "Error read file";
    case OV_FILE_ERROR_SEEK: return "Error seek file";
    case OV_FILE_ERROR_MEMORY: return "Out of memory";
    case OV_FILE_ERROR_DATA: return "Invalid data";
    case OV_FILE_ERROR_AVAILABLE: return "Not available";
    case OV_FILE_ERROR_CREATE: return "Ошибка создания файла!";
    case OV_FILE_ERROR_WRITE: return "Ошибка записи!";
    case OV_FILE_ERROR_DISK_FULL: return "Недостаточно свободного места на диске!";
    default: return "Неизвестная ошибка!";
    }
}

void CFileManager::ShowError(int code) const
{
    const std::string text = ErrorText(code);
    if (!text.empty())
        ov::ShowKernelMessage(text);
}

// Returns a description that the manager owns; callers give it back through Close and do not
// delete it. A file that is already open is shared: the same pointer comes back and OV_Open is not
// called again.
CFileInfo* CFileManager::Open(const char* path)
{
    const int reader = FindReader(path);
    if (reader < 0)
        return nullptr;
    CFileInfo* file = FindOpenFile(path);
    if (!file) {
        void* module = m_formats[static_cast<size_t>(reader)].module;
        auto owned = std::make_unique<CFileInfo>(m_app);
        CFileInfo* candidate = owned.get();
        // The list takes ownership before the plug-in runs. The raw pointer stays good if the list
        // grows, because only the unique_ptr moves, not the object.
        m_openFiles.push_back(std::move(owned));
        int opened = 0;
        if (auto open = Lookup<OV_OpenProc>(module, "OV_Open")) {
            try {
                opened = open(Context(), candidate, path);
            } catch (...) {
                opened = 0;
            }
        }
        if (!opened) {
            // The code must be copied first, since the erase below destroys the candidate.
            const int error = candidate->error;
            std::erase_if(m_openFiles, [candidate](const auto& f) { return f.get() == candidate; });
            ShowError(error);
            return nullptr;
        }
        // Module, index and path are set only once the plug-in has accepted the file; Prepare,
        // Read and Close later find their plug-in through this module.
        candidate->SetModule(module);
        candidate->SetFormatIndex(reader);
        candidate->SetPath(path);
        file = candidate;
    }
    m_lastOpenFormat = reader;
    return file;
}

void CFileManager::Close(COV_FileInfo* file)
{
    // The argument is only compared by address, so null or an unknown description is ignored. A
    // file that still has readers stays open, and Close must be called again once they are done.
    auto it = std::find_if(m_openFiles.begin(), m_openFiles.end(), [file](const auto& f) { return f.get() == file; });
    if (it == m_openFiles.end() || (*it)->HasReaders())
        return;
    if (auto close = Lookup<OV_CloseProc>((*it)->GetModule(), "OV_Close")) {
        try {
            close(it->get());
        } catch (...) {
        }
    }
    // The detached entry must go along with the file: a later description could be allocated at
    // the same address and would then wrongly count as detached.
    std::erase(m_detached, it->get());
    m_openFiles.erase(it);
}

// Returns 1 when the plug-in's OV_Prepare was called, whatever came of it, and 0 when there is no
// module or no such entry point.
int CFileManager::Prepare(COV_FileInfo* file, int item)
{
    // The description's module decides the plug-in.
    const CFileInfo* described = dynamic_cast<const CFileInfo*>(file);
    void* module = described ? described->GetModule() : nullptr;
    if (!module)
        return 0;
    OV_PREPARE_PROC prepare = nullptr;
    {
        // The mutex guards only the cache. The pointer is copied out and called after the lock is
        // released, so a thread that switches the cache to another module cannot change the call
        // under way.
        std::lock_guard lock(m_cacheMutex);
        if (module != m_cachedModule) {
            m_cachedModule = module;
            // Both entry points are replaced together, as in Read, so that they always belong to
            // m_cachedModule. A missing one is remembered as null and not looked up again while
            // the module stays the same.
            m_cachedPrepare = Lookup<OV_PREPARE_PROC>(module, "OV_Prepare");
            m_cachedRead = Lookup<OV_READ_PROC>(module, "OV_Read");
        }
        prepare = m_cachedPrepare;
    }
    if (!prepare)
        return 0;
    ov::PrepareLocked(prepare, file, item, nullptr, nullptr);
    return 1;
}

int CFileManager::Read(COV_FileInfo* file, int item, RE_READ_REQUEST* request)
{
    // The description's module decides the plug-in.
    const CFileInfo* described = dynamic_cast<const CFileInfo*>(file);
    void* module = described ? described->GetModule() : nullptr;
    if (!module)
        return 0;
    OV_READ_PROC read = nullptr;
    {
        std::lock_guard lock(m_cacheMutex);
        if (module != m_cachedModule) {
            m_cachedModule = module;
            m_cachedPrepare = Lookup<OV_PREPARE_PROC>(module, "OV_Prepare");
            m_cachedRead = Lookup<OV_READ_PROC>(module, "OV_Read");
        }
        // This may be null for a module that has OV_Prepare but no OV_Read.
        read = m_cachedRead;
    }
    if (!read)
        return 0;
    // The plug-in's own answer is not passed on: readers of the registry test for 1.
    ov::ReadLocked(read, file, item, nullptr, nullptr, request);
    return 1;
}

// Passes on the plug-in's answer; a missing entry point and an exception both read as 0.
int CFileManager::Options(void* module, COV_FileInfo* file)
{
    auto options = Lookup<OV_OptionsProc>(module, "OV_Options");
    if (!options)
        return 0;
    try {
        return options(Context(), file);
    } catch (...) {
        return 0;
    }
}

int CFileManager::CanSave(void* module, Ckor_Document* document)
{
    auto canSave = Lookup<OV_CanSaveProc>(module, "OV_CanSave");
    if (!canSave)
        return 0;
    try {
        return canSave(document);
    } catch (...) {
        return 0;
    }
}

// The target path's extension picks the plug-in, not the module that opened the file, so an image
// read by one module can be written by another. The plug-in's result is returned, and 0 stands for
// each failure.
int CFileManager::Save(COV_FileInfo* file, Ckor_Document* document, const char* path, int extra, int askOptions)
{
    if (!file || !path)
        return 0;
    // The caller's description stays as it is; the plug-in works on a copy.
    CFileInfo copy(file->GetMainApp());
    // Only the COV_FileInfo part is copied; the module and the format index are set below for the
    // target format.
    static_cast<COV_FileInfo&>(copy) = *file;
    const int index = FindFormatByExtension(path, 0);
    if (index < 0)
        return 0;
    copy.SetFormatIndex(index);
    void* module = m_formats[static_cast<size_t>(index)].module;
    copy.SetModule(module);
    // A path already in the description is kept, since it names the source; the target goes to the
    // plug-in as an argument of its own.
    if (copy.GetPath().empty())
        copy.SetPath(path);
    if (module && askOptions) {
        if (auto options = Lookup<OV_OptionsProc>(module, "OV_Options")) {
            int accepted = 0;
            try {
                accepted = options(Context(), &copy);
            } catch (...) {
                accepted = 0;
            }
            // A refusal in the options ends the save without a message. A module without
            // OV_Options is not asked and goes straight on to saving.
            if (!accepted)
                return 0;
        }
    }
    auto save = Lookup<OV_SaveProc>(module, "OV_Save");
    if (!save)
        return 0;
    int result = 0;
    try {
        result = save(Context(), &copy, document, path, extra);
    } catch (...) {
        result = 0;
    }
    // An exception ends up here as well. If the plug-in left no error code, ShowError shows
    // nothing.
    if (result == 0)
        ShowError(copy.error);
    return result;
}

// Orders by class first and by registration within a class, listing each format once. If format 0
// is VECTOR, 1 is RASTER and 2 is both, the classes RASTER, VECTOR give 1, 2, 0. One shared bit
// with the mask is enough, so a mask of 0 lists nothing.
std::vector<int> CFileManager::ListedFormats(int capabilityMask, const std::vector<std::string>& classes) const
{
    std::vector<int> listed;
    std::vector<bool> taken(m_formats.size(), false);
    for (const std::string& className : classes) {
        for (size_t i = 0; i < m_formats.size(); ++i) {
            const CFileFormat& format = m_formats[i];
            if (taken[i] || !(format.capability & capabilityMask) || !Supports(format, className))
                continue;
            taken[i] = true;
            listed.push_back(static_cast<int>(i));
        }
    }
    return listed;
}

// Joins the entries of the listed formats in that order, and with groupEntries puts the "*.*"
// entry and the group entries in front.
std::string CFileManager::BuildFilter(int capabilityMask, bool groupEntries, const std::vector<std::string>& classes) const
{
    std::string entries;
    std::string all;
    std::string raster;
    std::string vector;
    for (int index : ListedFormats(capabilityMask, classes)) {
        const CFileFormat& format = m_formats[static_cast<size_t>(index)];
        entries += format.filterText;
        const std::string pattern = PatternOf(format.filterText);
        all += pattern + ";";
        if (Supports(format, "RASTER"))
            raster += pattern + ";";
        if (Supports(format, "VECTOR"))
            vector += pattern + ";";
    }
    // Each pattern was added with a semicolon behind it; this drops the last one, so
    // "*.tif;*.png;" becomes "*.tif;*.png".
    for (std::string* list : {&all, &raster, &vector})
        if (!list->empty())
            list->pop_back();
    // Without groups, entry n of the filter, counted from 0, is the format that FindFormatByNumber
    // gives for n. The groups shift this by one to four entries, since empty groups are left out.
    if (!groupEntries)
        return entries;
    ov::ResourceModuleScope scope(m_app ? m_app->GetModuleState() : ov::CurrentResourceModule());
    std::string result = ov::LoadResourceString(306) + " (*.*)|*.*|";
    const std::pair<int, const std::string*> groups[] = {{307, &all}, {308, &raster}, {309, &vector}};
    for (const auto& [id, list] : groups)
        if (!list->empty())
            result += ov::LoadResourceString(id) + " (" + *list + ")|" + *list + "|";
    return result + entries;
}

// `n` counts from 0, and mask and classes must be those the filter was built with, or the number
// points to another format.
int CFileManager::FindFormatByNumber(int n, int capabilityMask, const std::vector<std::string>& classes) const
{
    const std::vector<int> listed = ListedFormats(capabilityMask, classes);
    if (n < 0 || n >= static_cast<int>(listed.size()))
        return -1;
    return listed[static_cast<size_t>(n)];
}

// Returns the position of the pair with this pattern, counted from 0: in "TIFF|*.tif|PNG|*.png|",
// "png" and "*.png" both give 1. Case matters, and a combined pattern such as "*.tif;*.png"
// matches only as a whole.
int CFileManager::FilterPosition(const std::string& filter, const std::string& extension)
{
    if (filter.empty())
        return -1;
    const std::string pattern = extension.rfind("*.", 0) == 0 ? extension : "*." + extension;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = filter.find('|', start);
        if (bar == std::string::npos) {
            // A filter that ends in a bar leaves nothing after it, and no empty field is added
            // then.
            if (start < filter.size())
                fields.push_back(filter.substr(start));
            break;
        }
        fields.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    for (size_t pair = 0; 2 * pair + 1 < fields.size(); ++pair)
        if (fields[2 * pair + 1] == pattern)
            return static_cast<int>(pair);
    return -1;
}

namespace ov {

// Has a reader open the file briefly and looks for at least one item of a class that a document
// can hold. `why` may be null and is written only when the answer is false.
bool FileHoldsDocumentObject(Ckor_FileManager* files, const char* path, std::string* why)
{
    auto refuse = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    if (!files || !path)
        return refuse(CFileManager::ErrorText(OV_FILE_ERROR_OPEN));
    if (!CFileManager::IsReadable(path))
        return refuse(CFileManager::ErrorText(OV_FILE_ERROR_OPEN));
    CFileManager* registry = static_cast<CFileManager*>(files);
    COV_FileInfo probe(registry->GetApp());
    // Tested against below 0 because the result is a format index; a reader that refused the file
    // still passes here, with its code in probe.error.
    if (files->GetFileInfo(path, &probe) < 0)
        return refuse(kUnknownFileType);
    for (int i = 0; i < probe.GetSize(); ++i) {
        COV_ObjectInfo* item = probe.GetItem(i);
        // An item may be missing or have no class record; the static IsClass then answers 0 and
        // the search moves on.
        Ckor_RegisterClass* registered = item ? item->GetRegisterClass() : nullptr;
        for (const char* name : {"RASTER", "VECTOR", "TEXT", "SELECT", "GCP"})
            if (Ckor_RegisterClass::IsClass(registered, name))
                return true;
    }
    // The reader refused the file with its own code, or read nothing a document can hold.
    if (probe.GetSize() == 0 && probe.error != 0)
        return refuse(CFileManager::ErrorText(probe.error));
    return refuse(kUnknownFileType);
}

// Puts the file name on the first line and the reason on the second; a null path leaves the first
// line without a name.
std::string OpenFailureText(const char* path, const std::string& why)
{
    return ov::PathFileName(path ? path : "") + "\n" + why;
}

}  // namespace ov
