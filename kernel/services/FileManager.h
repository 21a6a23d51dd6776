#pragma once
// The format registry: every file format that a format plug-in offers, the finding of the
// plug-in that reads a file, the files that documents read from (kept open while layers read
// them), the calls into the plug-ins' entry points, and the filter strings of the open and save
// dialogs. The application owns the one registry; Ckor_MainApp::GetFileManager hands it out as
// the facade Ckor_FileManager, which is the same object.
//
// A format plug-in exports, by name and as plain C functions:
//   OV_GetFormats (context)                     registers its formats (RegisterFileFormat)
//   OV_IsValid (context, path)                  non-zero when it reads this file
//   OV_Open (context, file, path)               fills the description; 0 with an error code
//   OV_Close (file)                             ends the open file, frees the plug-in context
//   OV_Prepare, OV_Read                         see raster/FileInfo.h
//   OV_CanSave (document)                       non-zero when it can write the document
//   OV_Options (context, file)                  1 accepted, 0 cancelled by the user
//   OV_Save (context, file, document, path, n)  2 written and bound, 3 written, 0 failed
// Every entry point is looked up at each use; a missing one is skipped. Every context is the
// function registry's. Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "raster/FileInfo.h"

class CKOR;
class Ckor_MainApp;
class Ckor_Document;

extern "C" {
typedef int (*OV_GetFormatsProc)(CKOR* context);
typedef int (*OV_IsValidProc)(CKOR* context, const char* path);
typedef int (*OV_OpenProc)(CKOR* context, COV_FileInfo* file, const char* path);
typedef void (*OV_CloseProc)(COV_FileInfo* file);
typedef int (*OV_CanSaveProc)(Ckor_Document* document);
typedef int (*OV_OptionsProc)(CKOR* context, COV_FileInfo* file);
typedef int (*OV_SaveProc)(CKOR* context, COV_FileInfo* file, Ckor_Document* document, const char* path, int extra);
}

// Capability bits of a format.
enum : int {
    OV_FORMAT_READ = 1,
    OV_FORMAT_WRITE = 2,
};

// One registered format.
struct CFileFormat {
    int capability = 0;                 // OV_FORMAT_READ | OV_FORMAT_WRITE
    std::vector<std::string> classes;   // layer class names, each once, compared exactly
    void* module = nullptr;             // the plug-in; null until the loader binds it
    std::string extension;              // without a dot, lower case
    std::string filterText;             // description "|*." extension "|"
};

// The registry's file description: which plug-in opened (or saves) the file, in which format,
// and how many layers read from it.
class CFileInfo : public COV_FileInfo {
public:
    explicit CFileInfo(Ckor_MainApp* app);
    ~CFileInfo() override;

    void AddReader() { ++m_readers; }
    // Never below 0.
    void ReleaseReader()
    {
        if (m_readers > 0)
            --m_readers;
    }
    int HasReaders() const { return m_readers > 0 ? 1 : 0; }
    int GetReaderCount() const { return m_readers; }

    void* GetModule() const { return m_module; }
    void SetModule(void* module) { m_module = module; }
    int GetFormatIndex() const { return m_format; }
    void SetFormatIndex(int index) { m_format = index; }

private:
    int m_readers = 0;
    void* m_module = nullptr;
    int m_format = -1;
};

class CFileManager;

class Ckor_FileManager {
public:
    // Registers a format read by `canRead` and written by `canWrite` for `classCount` layer
    // classes given as further const char* arguments. 1 registered; 0 when the count is not
    // above 0 or the first class name is null; -1 when the extension is blank.
    int RegisterFileFormat(const char* extension, const char* text, int canRead, int canWrite, int classCount, ...);
    // The filter string of the formats with a capability bit of the mask that support one of
    // the `classCount` classes (const char* arguments); empty when the count is not above 0.
    std::string GetFormats(int capabilityMask, int classCount, ...);
    // 1 when a plug-in reads the file.
    int IsFileValid(const char* path);
    // The reader's format index, -1 when none; fills the description with the objects of the
    // file when the reader opened it. Its plug-in context is cleared: the probe's file is closed.
    int GetFileInfo(const char* path, COV_FileInfo* info);
    // The module of the first format at or after `start` whose extension is the path's.
    void* GetModule(const char* path, int start);
    // The open description of the path, opened now when needed; null when no plug-in reads it.
    CFileInfo* Open(const char* path);
    // Closes the file when no reader is left.
    void Close(COV_FileInfo* file);
    // 1 after the plug-in's OV_Prepare (item, no document, no layer); 0 when it has none.
    int Prepare(COV_FileInfo* file, int item);
    // 1 after the plug-in's OV_Read (item, no document, no layer, request); 0 when it has none.
    int Read(COV_FileInfo* file, int item, RE_READ_REQUEST* request);
    // The same for objects that are not rasters (a colour book): the object to fill goes to the
    // plug-in unchanged in the request's place, and the plug-in casts it back for its own classes.
    int Read(COV_FileInfo* file, int item, void* target);
    int Read(COV_FileInfo* file, int item, std::nullptr_t)
    {
        return Read(file, item, static_cast<RE_READ_REQUEST*>(nullptr));
    }
    int Options(void* module, COV_FileInfo* file);
    int CanSave(void* module, Ckor_Document* document);
    // Saves through the first format with the path's extension; the fourth argument is not
    // read. 0 when there is no such format or the user cancelled the options.
    int Save(COV_FileInfo* file, Ckor_Document* document, const char* path, int unused, int extra, int askOptions);

protected:
    Ckor_FileManager() = default;
    ~Ckor_FileManager() = default;
    Ckor_FileManager(const Ckor_FileManager&) = delete;
    Ckor_FileManager& operator=(const Ckor_FileManager&) = delete;

private:
    CFileManager* Impl();
};

class CFileManager : public Ckor_FileManager {
public:
    CFileManager() = default;
    ~CFileManager();

    void Init(Ckor_MainApp* app) { m_app = app; }
    Ckor_MainApp* GetApp() const { return m_app; }
    // Forgets every format and the read cache (the loader, before it reads the plug-ins again).
    void RemoveAll();
    // Ends every open file with its plug-in's OV_Close, whatever readers it has; this must run
    // while the plug-ins are still loaded (the destructor does it too).
    void CloseAll();
    // Calls the module's OV_GetFormats and binds every format without a module to it.
    void ReadModuleFormats(void* module, CKOR* context);

    int RegisterFileFormat(const std::string& extension, const std::string& text, int canRead, int canWrite,
                           const std::vector<const char*>& classes);
    int IsFileValid(const char* path);
    int GetFileInfo(const char* path, COV_FileInfo* info);
    void* GetModule(const char* path, int start);
    CFileInfo* Open(const char* path);
    void Close(COV_FileInfo* file);
    int Prepare(COV_FileInfo* file, int item);
    int Read(COV_FileInfo* file, int item, RE_READ_REQUEST* request);
    int Options(void* module, COV_FileInfo* file);
    int CanSave(void* module, Ckor_Document* document);
    int Save(COV_FileInfo* file, Ckor_Document* document, const char* path, int extra, int askOptions);

    int GetFormatCount() const { return static_cast<int>(m_formats.size()); }
    const CFileFormat* GetFormat(int index) const;
    // The index of the reader of a path, -1 when none.
    int FindReader(const char* path);
    // The first format at or after max(start, 0) with the path's extension; -1 when none.
    int FindFormatByExtension(const char* path, int start) const;
    // The filter string: the formats with a bit of the mask, class by class, each once; with
    // group entries led by "all files" and the lists of all, raster and vector patterns.
    std::string BuildFilter(int capabilityMask, bool groupEntries, const std::vector<std::string>& classes) const;
    // The format of the n-th entry of BuildFilter (without group entries) for the same mask and
    // classes; -1 when there are fewer entries.
    int FindFormatByNumber(int n, int capabilityMask, const std::vector<std::string>& classes) const;
    // The number of the first (description, pattern) pair of a filter whose pattern is "*." and
    // the extension (or the extension itself when it starts with "*."); -1 when none.
    static int FilterPosition(const std::string& filter, const std::string& extension);
    // The open description of exactly this path, or null; the index of the format last opened.
    CFileInfo* FindOpenFile(const char* path) const;
    // After a save replaced the file at the path: the description open on the old file stays
    // with its readers, but later opens of the path read the new file.
    void DetachPath(const char* path);
    int GetLastOpenFormat() const { return m_lastOpenFormat; }
    int GetOpenFileCount() const { return static_cast<int>(m_openFiles.size()); }

    // The text shown for a plug-in's error code (empty for 0).
    static std::string ErrorText(int code);
    // The file exists, is a regular file and can be opened for reading.
    static bool IsReadable(const char* path);

private:
    CKOR* Context() const;
    void ShowError(int code) const;
    std::vector<int> ListedFormats(int capabilityMask, const std::vector<std::string>& classes) const;

    std::vector<CFileFormat> m_formats;
    Ckor_MainApp* m_app = nullptr;
    std::vector<std::unique_ptr<CFileInfo>> m_openFiles;
    // Descriptions whose path names a newer file now: found by no path.
    std::vector<const CFileInfo*> m_detached;
    int m_lastOpenFormat = -1;
    std::mutex m_cacheMutex;
    void* m_cachedModule = nullptr;
    OV_PREPARE_PROC m_cachedPrepare = nullptr;
    OV_READ_PROC m_cachedRead = nullptr;
};

namespace ov {

// The open-file test of the application: the registry's reader opened the file and found at
// least one object of class "RASTER", "VECTOR", "TEXT", "SELECT" or "GCP".
// With `why`, the text that tells the user why not: the file cannot be read, no reader knows it
// (kUnknownFileType), or the message of the reader's error code.
bool FileHoldsDocumentObject(Ckor_FileManager* files, const char* path, std::string* why = nullptr);
// The message of a file that did not open: its name, then the reason.
std::string OpenFailureText(const char* path, const std::string& why);
inline constexpr const char* kUnknownFileType = "Неизвестный тип файла!";

}  // namespace ov
