#pragma once
// Paged memory: a byte store addressed by 64-bit offsets. While the address space allows it the
// store is one block of RAM; otherwise it is a temporary swap file mapped one window at a time.
//
// Ckor_VirtualMem is the exported interface and a handle that owns a CVirtualMem; CVirtualMem is
// the memory itself. A pointer handed out by Get_Ptr stays valid only until the next request
// through the same window, so callers that may run at once use one Ckor_VMStream each.
//
// Nothing here shows a message: a failure is returned, and the reason stays in GetErrorText()
// for the caller on the user-interface thread to show.

#include "core/ReadWriteLock.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ov {
class FileMapping;
struct SwapMapping;
class PagesAhead;
}

class CVirtualMem;

// Where a memory keeps its bytes (GetLocation, InitMemory and Resize results).
enum : int {
    OV_VM_NONE = 0,
    OV_VM_RAM = 1,
    OV_VM_FILE = 2,
};

// The facts about the machine that a memory takes at construction.
struct SYSTEM_INFO {
    uint32_t dwPageSize = 0;
    uint32_t dwAllocationGranularity = 0;
    uint32_t dwNumberOfProcessors = 0;
};

// One window onto a memory.
//
// In a file the view is a stretch of one large mapping of the swap file that every window of
// the memory shares: moving a window is pointer arithmetic, not a system call. The window
// keeps that mapping alive while its view points into it, so a view stays readable when the
// memory maps its file anew to grow.
struct VIRTUAL_DATA {
    int64_t pageSize = 0;    // the least number of bytes a view covers
    char* view = nullptr;    // the view (file), the RAM block (RAM), or null
    int64_t viewOffset = 0;  // memory offset of the view's first byte
    int64_t viewLength = 0;
    // The storage the view belongs to. When the memory moves to new storage (RAM to file, a
    // new InitMemory, Clear) the views of every other window go stale; the window notices by
    // this number on its next request.
    uint64_t generation = 0;
    bool mapped = false;     // the view lies in a mapping of the swap file
    std::shared_ptr<ov::SwapMapping> mapping;  // that mapping, while the view points into it
};

class Ckor_VirtualMem {
public:
    // Makes and owns an empty memory.
    Ckor_VirtualMem();
    virtual ~Ckor_VirtualMem();
    Ckor_VirtualMem(const Ckor_VirtualMem&) = delete;
    Ckor_VirtualMem& operator=(const Ckor_VirtualMem&) = delete;

    // 0 failure, 1 in RAM, 2 in a file. Mode 0: RAM when it fits, else a file; mode 1: RAM or
    // nothing; any other mode: a file. A null prefix names the file "~fnc...".
    virtual int InitMemory(int64_t size, const char* folder, const char* prefix, int mode);
    // 1 in RAM, 2 in a file, -1 when the memory cannot take the size (it is then unchanged),
    // or the current location when only the used size changed.
    virtual int Resize(int64_t newSize);
    virtual void Clear();
    virtual int GetLocation();
    virtual int64_t GetPageSize();
    // Rounded up to the allocation granularity.
    virtual void SetPageSize(int64_t size);
    // The byte at `offset` through the memory's own window, growing the memory when the range
    // lies beyond it; null on failure.
    virtual char* Get_Ptr(int64_t offset, uint32_t length);
    virtual char* GetVirtual();
    // The swap file (null when there is none); on this platform the file and its mapping are
    // one object, so GetHFileMapping gives the same while the memory is mapped.
    virtual ov::FileMapping* GetHFile();
    virtual ov::FileMapping* GetHFileMapping();
    virtual int IsVirtualMemAvailable(int64_t size);
    virtual int64_t GetAvailableVirtualMem();
    virtual std::string ExtractFileDrive(const std::string& path);
    // Bytes free for this user on the file system that holds `path`; its total size into
    // `total` when given. 0 (and total 0) when the folder cannot be queried.
    virtual int64_t GetTempDiskFreeSpace(const std::string& path, int64_t* total);
    // The used size when `used` is non-zero, else the allocated size.
    virtual int64_t GetMemSize(int used);
    virtual std::string GetTmpDir();
    virtual void SetGrow(int64_t margin);
    virtual const SYSTEM_INFO* GetSysInfo();
    virtual CVirtualMem* GetMemObject();
    virtual VIRTUAL_DATA* GetVirtaulData();

    // Why the last InitMemory or Resize failed (the system's text); empty after a success.
    std::string GetErrorText();

protected:
    // For the implementation, which passes null.
    explicit Ckor_VirtualMem(CVirtualMem* implementation);

private:
    std::unique_ptr<CVirtualMem> m_pImpl;
};

// The swap-file part of a memory.
class CMMFile {
public:
    CMMFile();
    ~CMMFile();
    CMMFile(const CMMFile&) = delete;
    CMMFile& operator=(const CMMFile&) = delete;

protected:
    std::unique_ptr<ov::FileMapping> m_file;  // null when the memory has no file
};

class CVirtualMem : public Ckor_VirtualMem, public CMMFile {
public:
    CVirtualMem();
    ~CVirtualMem() override;

    int InitMemory(int64_t size, const char* folder, const char* prefix, int mode) override;
    int Resize(int64_t newSize) override;
    void Clear() override;
    int GetLocation() override;
    int64_t GetPageSize() override;
    void SetPageSize(int64_t size) override;
    char* Get_Ptr(int64_t offset, uint32_t length) override;
    char* GetVirtual() override;
    ov::FileMapping* GetHFile() override;
    ov::FileMapping* GetHFileMapping() override;
    int IsVirtualMemAvailable(int64_t size) override;
    int64_t GetAvailableVirtualMem() override;
    std::string ExtractFileDrive(const std::string& path) override;
    int64_t GetTempDiskFreeSpace(const std::string& path, int64_t* total) override;
    int64_t GetMemSize(int used) override;
    std::string GetTmpDir() override;
    void SetGrow(int64_t margin) override;
    const SYSTEM_INFO* GetSysInfo() override;
    CVirtualMem* GetMemObject() override;
    VIRTUAL_DATA* GetVirtaulData() override;

    // The memory's reader/writer lock; streams take it, nothing else in the memory does.
    CReadWriteLock* GetLock() { return &m_lock; }

    // The common core of both Get_Ptr operations: the byte at `offset` through `window`.
    // Growing happens only when `grow` is set.
    char* MapWindow(int64_t offset, uint32_t length, VIRTUAL_DATA* window, bool grow)
    {
        // Most requests fall in the window's view, of storage that has not moved, within the
        // allocation: the answer is then the view's, and at most the used size grows (an
        // append). Everything else is MapWindowAnew's.
        if (window && window->view && offset >= window->viewOffset &&
            window->generation == m_generation.load(std::memory_order_acquire) &&
            int64_t(length) <= window->viewOffset + window->viewLength - offset) {
            const int64_t end = offset + int64_t(length);
            int64_t used = m_used.load(std::memory_order_relaxed);
            if (end <= used || end <= m_allocated.load(std::memory_order_acquire)) {
                // Several streams may raise the high-water mark at once.
                while (end > used && !m_used.compare_exchange_weak(used, end, std::memory_order_relaxed)) {
                }
                return window->view + (offset - window->viewOffset);
            }
        }
        return MapWindowAnew(offset, length, window, grow);
    }
    // Lets go of a window's view and empties it.
    static void ReleaseWindow(VIRTUAL_DATA* window);
    // Closes and deletes the swap file.
    void CloseFile();

    const std::string& ErrorText() const { return m_error; }

private:
    int64_t RoundUp(int64_t size) const;
    // MapWindow where the window's view does not answer.
    char* MapWindowAnew(int64_t offset, uint32_t length, VIRTUAL_DATA* window, bool grow);
    // Resize, with room for at least `atLeast` bytes.
    int ResizeTo(int64_t newSize, int64_t atLeast);
    // Makes a new swap file of `size` bytes in the temporary folder.
    std::unique_ptr<ov::FileMapping> MakeFile(const char* prefix, int64_t size);
    // A swap file of at least `size` bytes, with its mapping, that an earlier memory left
    // behind in the same folder, zero from `zeroFrom` to `size` (the bytes below are the
    // caller's to fill); false when there is none to take. A growing memory may take a file
    // much larger than it is.
    // `written`: how far the former memory wrote into the file.
    bool ReuseFile(const char* prefix, int64_t size, bool growing, int64_t zeroFrom,
                   std::unique_ptr<ov::FileMapping>& file, std::shared_ptr<ov::SwapMapping>& mapping,
                   int64_t* written);
    // Zeroes what the file still holds of an earlier memory below `end`.
    void ZeroStale(int64_t end);
    // One mapping of `file` over at least `size` bytes, with room to grow; null on failure.
    // The mapping asks for large folios when m_largeFolios is set.
    std::shared_ptr<ov::SwapMapping> MapFile(ov::FileMapping& file, int64_t size);
    // The current mapping of the swap file (null in RAM or without storage).
    std::shared_ptr<ov::SwapMapping> CurrentMapping();
    void SetMapping(std::shared_ptr<ov::SwapMapping> mapping);
    void ReleaseRam();
    // Makes the RAM block at least `target` bytes, its first `keep` bytes those of the block
    // it had and the rest zero; false (the block unchanged) when there is no memory for it.
    bool PlaceRam(int64_t target, int64_t keep);

    // Read without a lock on every request, by streams of several threads.
    std::atomic<int64_t> m_allocated{0};
    std::atomic<int64_t> m_used{0};
    std::atomic<int> m_location{OV_VM_NONE};
    std::string m_tempDir;
    SYSTEM_INFO m_sysInfo;
    int64_t m_grow = 0;
    // The swap file is filled 2 MiB at a time where the file system allows it: for a file made
    // at the size the memory was asked for, written through once. A memory that moves to a file
    // while it is appended to goes page by page: there each large folio is read in (zeroed) at
    // the first touch of its 2 MiB, which costs far more than the faults it saves (an object
    // store of 430 MB took 2.5 times as long).
    bool m_largeFolios = false;
    VIRTUAL_DATA m_own;
    char* m_ram = nullptr;
    // The address space the RAM block may grow into in place; 0 for a block of the heap.
    int64_t m_ramRoom = 0;
    CReadWriteLock m_lock;
    std::atomic<uint64_t> m_generation{1};
    // Guards m_mapping: windows of several streams pick it up while a writer may replace it.
    std::mutex m_mapMutex;
    std::shared_ptr<ov::SwapMapping> m_mapping;
    // The file has the swap files' own name prefix, so that another memory may take it over.
    bool m_reusableFile = false;
    // The part of a file taken over from an earlier memory that still holds that memory's
    // bytes: zeroed as this memory grows into it.
    int64_t m_staleFrom = 0;
    int64_t m_staleEnd = 0;
    // The most the used size has been since the file was made or taken: the file holds
    // nothing this memory wrote beyond it.
    int64_t m_written = 0;
    // How far from its start the file's pages have been made present for writing: a window
    // that moves past it makes its whole view present in one call.
    std::atomic<int64_t> m_prefaulted{0};
    // Makes the file's pages beyond the last view present on a thread of its own while the
    // memory is written; null until a view first needs it.
    std::unique_ptr<ov::PagesAhead> m_ahead;
    std::string m_error;
};

namespace ov {

// Copies bytes into or out of a memory through its own window, in pieces that the window can
// map, growing it for a write beyond its end; false when a piece cannot be mapped.
bool WriteMemory(Ckor_VirtualMem* memory, int64_t offset, const void* source, int64_t size);
bool ReadMemory(Ckor_VirtualMem* memory, int64_t offset, void* target, int64_t size);

}  // namespace ov
