#pragma once
// One opened file as the kernel and a format plug-in share it (COV_FileInfo), and the request
// with which the kernel asks a plug-in's OV_Read for one block of a raster (RE_READ_REQUEST).
//
// Plug-ins read and write the fields of tagOV_FILE_INFO in place. The records that hold
// pointers keep their designed field order; their sizes follow the 64-bit pointers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Event.h"

class COV_ObjectInfo;
class Ckor_MainApp;
class Ckor_Document;
class Ckor_LayerObject;

// Error codes a plug-in leaves in the file description.
using OV_FILE_ERROR = int32_t;
enum : int32_t {
    OV_FILE_OK = 0,
    OV_FILE_ERROR_OPEN = 2,        // "Error open file"
    OV_FILE_ERROR_READ = 3,        // "Error read file"
    OV_FILE_ERROR_SEEK = 4,        // "Error seek file"
    OV_FILE_ERROR_MEMORY = 5,      // "Out of memory"
    OV_FILE_ERROR_DATA = 6,        // "Invalid data"
    OV_FILE_ERROR_AVAILABLE = 7,   // "Not available"
    OV_FILE_ERROR_CREATE = 8,      // "Ошибка создания файла!"
    OV_FILE_ERROR_WRITE = 9,       // "Ошибка записи!"
    OV_FILE_ERROR_DISK_FULL = 10,  // "Недостаточно свободного места на диске!"
};

// The part of a file description that plug-ins read and write in place.
struct tagOV_FILE_INFO {
    int32_t count;              // item count
    COV_ObjectInfo** items;     // count entries, owned
    void* context;              // the plug-in's private state; the kernel only copies it
    int32_t error;              // OV_FILE_ERROR; 0 when no error was reported
};
static_assert(offsetof(tagOV_FILE_INFO, count) == 0);
static_assert(offsetof(tagOV_FILE_INFO, items) == 8);
static_assert(offsetof(tagOV_FILE_INFO, context) == 16);
static_assert(offsetof(tagOV_FILE_INFO, error) == 24);

// The bands of one block request: buffer k receives the block of band bands[k].
struct RE_BAND_LIST {
    int32_t count;
    int32_t* bands;
    void** buffers;
};
static_assert(offsetof(RE_BAND_LIST, bands) == 8);
static_assert(offsetof(RE_BAND_LIST, buffers) == 16);

// One block of a raster item at pyramid level `level` (the image reduced by 2^level in both
// directions; level pixel (x, y) stands for full-resolution pixel (x 2^level, y 2^level)).
// Block (column, row) covers level pixels column x blockWidth .. (column + 1) x blockWidth - 1
// and likewise down. Each buffer holds blockWidth x blockHeight pixels of its band's type, row
// after row, top row first, without gaps.
struct RE_READ_REQUEST {
    int32_t level;
    int32_t reserved;          // plug-ins ignore it
    int64_t column;
    int64_t row;
    uint32_t blockWidth;
    uint32_t blockHeight;
    RE_BAND_LIST* bandList;
    int32_t reserved2;
};
static_assert(offsetof(RE_READ_REQUEST, column) == 8);
static_assert(offsetof(RE_READ_REQUEST, row) == 16);
static_assert(offsetof(RE_READ_REQUEST, blockWidth) == 24);
static_assert(offsetof(RE_READ_REQUEST, blockHeight) == 28);
static_assert(offsetof(RE_READ_REQUEST, bandList) == 32);
static_assert(offsetof(RE_READ_REQUEST, reserved2) == 40);

class COV_FileInfo;

// The raster entry points of a format plug-in, exported under the names "OV_Read" and
// "OV_Prepare". OV_Read fills the block of every band of the request's band list (a null
// request asks for the whole item); non-zero on success. OV_Prepare readies one item.
using OV_READ_PROC = int (*)(COV_FileInfo* file, int item, Ckor_Document* document,
                             Ckor_LayerObject* layer, RE_READ_REQUEST* request);
using OV_PREPARE_PROC = int (*)(COV_FileInfo* file, int item, Ckor_Document* document,
                                Ckor_LayerObject* layer);

// The block-read lock of a file description: an auto-reset event, created free. Lock waits
// without time limit; Unlock frees it (from any thread); destroying it waits until it is free.
class COV_ThreadEvents {
public:
    COV_ThreadEvents();
    ~COV_ThreadEvents();
    COV_ThreadEvents(const COV_ThreadEvents&) = delete;
    COV_ThreadEvents& operator=(const COV_ThreadEvents&) = delete;

    void Lock();
    void Unlock();
    // Takes the lock only when it is free at once.
    bool TryLock();

private:
    ov::Event m_event;
};

class COV_FileInfo : public tagOV_FILE_INFO {
public:
    explicit COV_FileInfo(Ckor_MainApp* app);
    // Frees the items, then waits until no block read holds the lock.
    virtual ~COV_FileInfo();
    COV_FileInfo(const COV_FileInfo&) = delete;

    // Appends the item's own copy (its Dublicate); 1, or 0 when the item is null or gives no
    // copy. The new item's index is GetSize() - 1.
    int AddItem(COV_ObjectInfo* item);
    // Appends the pointer itself, which the description owns from then on; 1, or 0 for null.
    int AddPtrItem(COV_ObjectInfo* item);
    // The item at the index; null outside 0 .. count - 1.
    COV_ObjectInfo* GetItem(int index) const;
    // Puts the item at the index and returns the one that stood there, which the caller now
    // owns; null (and nothing changed) outside 0 .. count - 1.
    COV_ObjectInfo* ReplacePrtObject(int index, COV_ObjectInfo* item);
    // Deletes every item whose IsAutoDelete is 0, forgets the others; count 0.
    void FreeMem();

    int GetSize() const { return count; }
    Ckor_MainApp* GetMainApp() const { return m_app; }
    COV_ThreadEvents* GetThreadEvents() { return &m_lock; }

    const std::string& GetPath() const { return m_path; }
    void SetPath(const std::string& path) { m_path = path; }
    // Further names that travel with the description.
    std::vector<std::string>& GetNames() { return m_names; }
    const std::vector<std::string>& GetNames() const { return m_names; }

    // FreeMem, then the application, path and names, a copy of every item of the other, and
    // its plug-in context (both then name the same context). Error code and lock stay.
    COV_FileInfo& operator=(const COV_FileInfo& other);
    // 1 when the counts are equal and non-zero and at some position both arrays hold the very
    // same item whose registered class names are equal; otherwise 0.
    int operator==(const tagOV_FILE_INFO& other) const;

private:
    bool Append(COV_ObjectInfo* item);

    Ckor_MainApp* m_app;
    COV_ThreadEvents m_lock;
    std::string m_path;
    std::vector<std::string> m_names;
};

namespace ov {

// Calls a plug-in's entry point; an exception thrown inside counts as a failed call (0).
int CallPluginRead(OV_READ_PROC read, COV_FileInfo* file, int item, Ckor_Document* document,
                   Ckor_LayerObject* layer, RE_READ_REQUEST* request) noexcept;
int CallPluginPrepare(OV_PREPARE_PROC prepare, COV_FileInfo* file, int item, Ckor_Document* document,
                      Ckor_LayerObject* layer) noexcept;

// The same, under the file description's block-read lock, so that no two calls on one file
// overlap. The caller must hold no block of that file. A null entry point gives 0.
int ReadLocked(OV_READ_PROC read, COV_FileInfo* file, int item, Ckor_Document* document,
               Ckor_LayerObject* layer, RE_READ_REQUEST* request);
int PrepareLocked(OV_PREPARE_PROC prepare, COV_FileInfo* file, int item, Ckor_Document* document,
                  Ckor_LayerObject* layer);

}  // namespace ov
