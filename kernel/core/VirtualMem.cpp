#include "core/VirtualMem.h"

#include "platform/FileMapping.h"
#include "platform/SysInfo.h"

#include <QDir>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The memory's own window maps at least this much.
constexpr int64_t kDefaultPageSize = 16777216;
// RAM is taken only below this size.
constexpr int64_t kRamLimit = 16777216;
// Sizes above this are refused: with the grow margin and the rounding added they must stay
// far from overflowing 64 bits (and no file system holds that much anyway).
constexpr int64_t kMaxSize = int64_t(1) << 60;
// A swap file is mapped once, over at least this much address space (and twice its size), so
// that it can grow without being mapped again. On 64 bits address space is plentiful; only the
// pages touched take memory.
constexpr int64_t kMinMapping = int64_t(1) << 30;
// A RAM block of this size and more gets address space to grow in place up to twice the RAM
// limit: growing it then neither copies the store nor touches a new block. Every fresh page
// costs a fault, and a store appended to in RAM otherwise writes each byte about three times
// into fresh pages before it reaches the RAM limit.
constexpr int64_t kRoomyRamFrom = int64_t(1) << 20;
constexpr int64_t kRamRoom = 2 * kRamLimit;
// How far past the last view a writer's pages are made present on a thread of their own: a
// writer that fills a view faster than the pages after it are made present would otherwise
// catch up with the thread and make the rest present itself.
constexpr int64_t kPagesAhead = 3 * kDefaultPageSize;

const char kSwapPrefix[] = "~fnc";

}  // namespace

namespace ov {

// One mapping of a swap file from offset 0. Pages past the file's end are never handed out.
struct SwapMapping {
    char* base = nullptr;
    int64_t length = 0;

    SwapMapping(char* b, int64_t l)
        : base(b)
        , length(l)
    {
    }
    ~SwapMapping() { ov::FileMapping::UnmapView(base, static_cast<size_t>(length)); }
    SwapMapping(const SwapMapping&) = delete;
    SwapMapping& operator=(const SwapMapping&) = delete;
};

// Makes the pages of a swap file present ahead of the memory's writer, on a thread of its own.
// A fresh page of the file costs most of its price in the system (found, zeroed, mapped), and a
// memory appended to window after window would otherwise pay it between its own writes, for
// every window. The thread runs only while it has pages left to make present, and it never
// writes a byte: a page made present for writing keeps what it holds, so the writer may write
// any page at any time, and a page the thread has not reached yet is made present by the writer
// itself (or faults in as it is written) exactly as without the thread.
class PagesAhead {
public:
    PagesAhead() = default;
    ~PagesAhead() { Stop(); }
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

    // Asks for the pages [from, to) of `mapping` to be made present; returns at once. A range
    // that follows the one asked before extends it; any other replaces it.
    void Ask(const std::shared_ptr<SwapMapping>& mapping, int64_t from, int64_t to)
    {
        std::lock_guard lock(m_mutex);
        if (m_stop || from >= to)
            return;
        if (mapping != m_mapping || from < m_begin || from > std::max(m_end, m_done)) {
            m_mapping = mapping;
            m_begin = m_done = from;
            m_end = to;
            ++m_range;
        } else {
            m_end = std::max(m_end, to);
        }
        if (m_running || m_done >= m_end)
            return;
        // A thread that has just run out of work has let go of everything.
        if (m_thread.joinable())
            m_thread.join();
        try {
            m_thread = std::thread(&PagesAhead::Run, this);
            m_running = true;
        } catch (const std::system_error&) {
            // Without a thread the writer makes its pages present itself.
        }
    }

    // How far from `from` (up to `to`) the pages of `mapping` are present already; the rest
    // up to `to` is the caller's to make present now, and the thread goes on beyond it.
    int64_t Reach(const SwapMapping* mapping, int64_t from, int64_t to)
    {
        std::lock_guard lock(m_mutex);
        if (!mapping || mapping != m_mapping.get())
            return from;
        const int64_t present = from >= m_begin && from <= m_done ? std::max(from, std::min(m_done, to)) : from;
        m_done = std::max(m_done, to);
        return present;
    }

    // Waits for the thread and lets go of the mapping: the memory may then close, keep or
    // hand on its file.
    void Stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        // Ask starts no thread while the stop is on, so the thread object stays as it is.
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        m_mapping.reset();
        m_begin = m_done = m_end = 0;
        ++m_range;
        m_running = false;
        m_stop = false;
    }

private:
    // A stop waits for at most one piece.
    static constexpr int64_t kPiece = int64_t(2) << 20;

    void Run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop && m_done < m_end) {
            const int64_t from = m_done;
            const int64_t to = std::min(m_end, from + kPiece);
            const uint64_t range = m_range;
            const std::shared_ptr<SwapMapping> mapping = m_mapping;
            lock.unlock();
            ov::FileMapping::PrefaultWritable(mapping->base + from, static_cast<size_t>(to - from));
            lock.lock();
            if (range == m_range)
                m_done = std::max(m_done, to);
        }
        m_running = false;
    }

    std::mutex m_mutex;
    std::thread m_thread;
    std::shared_ptr<SwapMapping> m_mapping;
    int64_t m_begin = 0;  // the range asked for
    int64_t m_end = 0;
    int64_t m_done = 0;   // present from m_begin up to here
    uint64_t m_range = 0;  // changes when the range is replaced
    bool m_running = false;
    bool m_stop = false;
};

}  // namespace ov

namespace {

// Moves the entries retired longer than `maxAge` ago from `entries` to the end of `out`, the
// others keeping their order: what the pools below let go of, closed outside their locks.
template <class Entry>
void MoveOutExpired(std::vector<Entry>& entries, std::chrono::seconds maxAge, std::vector<Entry>& out)
{
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < entries.size();) {
        if (now - entries[i].retired > maxAge) {
            out.push_back(std::move(entries[i]));
            entries.erase(entries.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

// Swap files whose memory went away, kept open with their mapping for the next memory that
// needs a file of about their size. A fresh file's pages are found and zeroed by the system one
// page fault at a time; a kept file's pages are still in place, and zeroing them in one sweep
// costs a fraction of that. A command that builds a large layer and an undo that removes it
// again would otherwise fault in the whole store each time.
//
// Only files that nobody maps any more come here, so no stale view can see the next owner's
// bytes; their names go as they come, so the folder looks as if they were closed. The pool stays
// small (a few files of 16 MB and more, a bounded total, a short life), and the program's end
// closes what it still holds.
class RetiredSwapFiles {
public:
    static RetiredSwapFiles& Instance()
    {
        // Never destroyed: memories that static objects own may still retire files after the
        // program's end has emptied the pool, and then close them at once.
        static RetiredSwapFiles* pool = [] {
            auto* made = new RetiredSwapFiles;
            std::atexit([] { Instance().Drain(); });
            return made;
        }();
        return *pool;
    }

    // Takes the file over, of which no more than the first `written` bytes were ever written
    // (the rest still reads zero); false (the caller closes it) when the pool cannot keep it.
    bool Put(std::unique_ptr<ov::FileMapping>& file, std::shared_ptr<ov::SwapMapping>& mapping,
             const std::string& folder, int64_t written)
    {
        const int64_t size = static_cast<int64_t>(file->Size());
        if (size < kMinPoolBytes || size > kMaxPoolBytes || mapping->length < size)
            return false;
        // The file goes from its folder now, as a closed swap file does; only the pool holds it.
        file->RemoveName();
        std::vector<Entry> expired;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return false;
            Expire(expired);
            m_entries.push_back(
                {std::move(file), std::move(mapping), folder, size, std::clamp<int64_t>(written, 0, size), Clock::now()});
            m_bytes += size;
            // The oldest go first when the pool is over its bounds.
            while (m_entries.size() > kMaxPoolFiles || m_bytes > kMaxPoolBytes) {
                m_bytes -= m_entries.front().size;
                expired.push_back(std::move(m_entries.front()));
                m_entries.erase(m_entries.begin());
            }
        }
        return true;  // `expired` closes its files outside the lock
    }

    // A kept file of the folder whose size is at least `size`, its bytes from `zeroFrom` to
    // `size` zeroed through its mapping; false when there is none. A memory of a known size
    // takes the smallest that is not much larger. A memory that is being appended to takes the
    // largest: it goes on growing into the file, and the store that reaches a file first is
    // mostly the one that grows most. The bytes past `size` still hold the former memory's:
    // the new owner zeroes them as it grows into them, up to `written` (beyond, the former
    // memory never wrote: the pages there still read zero, and zeroing them would only fault
    // them in).
    bool Take(const std::string& folder, int64_t size, bool growing, int64_t zeroFrom,
              std::unique_ptr<ov::FileMapping>& file, std::shared_ptr<ov::SwapMapping>& mapping, int64_t* written)
    {
        Entry taken;
        std::vector<Entry> expired;
        {
            std::lock_guard lock(m_mutex);
            Expire(expired);
            size_t best = m_entries.size();
            for (size_t i = 0; i < m_entries.size(); ++i) {
                const Entry& e = m_entries[i];
                if (e.folder != folder || e.size < size || (!growing && e.size > size + size / 2 + kSlack))
                    continue;
                if (best == m_entries.size() || (growing ? e.size > m_entries[best].size : e.size < m_entries[best].size))
                    best = i;
            }
            if (best == m_entries.size())
                return false;
            taken = std::move(m_entries[best]);
            m_entries.erase(m_entries.begin() + static_cast<long>(best));
            m_bytes -= taken.size;
        }
        zeroFrom = std::clamp<int64_t>(zeroFrom, 0, size);
        const int64_t zeroTo = std::min(size, taken.written);
        if (zeroTo > zeroFrom)
            std::memset(taken.mapping->base + zeroFrom, 0, static_cast<size_t>(zeroTo - zeroFrom));
        *written = taken.written;
        file = std::move(taken.file);
        mapping = std::move(taken.mapping);
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::unique_ptr<ov::FileMapping> file;
        std::shared_ptr<ov::SwapMapping> mapping;
        std::string folder;
        int64_t size = 0;
        int64_t written = 0;
        Clock::time_point retired;
    };
    // A vector layer alone keeps four stores (objects, references, grid, table).
    static constexpr size_t kMaxPoolFiles = 6;
    // Smaller stores live in RAM unless asked otherwise; their files are not worth keeping.
    static constexpr int64_t kMinPoolBytes = kRamLimit;
    // The pages stay in the page cache, where the system may write them out and take them
    // back like those of any file; the bound keeps a closed document's stores from holding
    // more than a layer of a million objects takes.
    static constexpr int64_t kMaxPoolBytes = int64_t(1) << 30;
    // A file a little larger than asked still serves (the rounding of a layer's store).
    static constexpr int64_t kSlack = int64_t(1) << 20;
    // Pages of a file kept longer may have gone to the disk; faulting them back costs more
    // than fresh ones.
    static constexpr std::chrono::seconds kMaxAge{20};

    void Expire(std::vector<Entry>& out)
    {
        const size_t first = out.size();
        MoveOutExpired(m_entries, kMaxAge, out);
        for (size_t i = first; i < out.size(); ++i)
            m_bytes -= out[i].size;
    }

    void Drain()
    {
        std::vector<Entry> all;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            all.swap(m_entries);
            m_bytes = 0;
        }
    }

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    int64_t m_bytes = 0;
    bool m_closed = false;
};

// RAM blocks with room to grow in place whose memory went away (or moved to a swap file), kept
// for the next memory that grows past a megabyte in RAM. A fresh block's large pages are found
// and zeroed by the system as they are first touched, which costs far more than zeroing in
// place the bytes a kept block was written with; a layer's stores each pass through such a
// block before they reach the RAM limit, one after another.
//
// A block comes here only when its memory lets go of it, as it would otherwise be unmapped; the
// pool is small (a few blocks of the one room size, a short life), and the pages it holds are
// those the memories had.
class RetiredRamBlocks {
public:
    static RetiredRamBlocks& Instance()
    {
        // Never destroyed: memories that static objects own may still let go of blocks after
        // the program's end; the system takes the pages back then.
        static RetiredRamBlocks* pool = new RetiredRamBlocks;
        return *pool;
    }

    // Takes the block over, of which no more than the first `written` bytes were written (the
    // rest reads zero); false (the caller unmaps it) when the pool cannot keep it.
    bool Put(char* block, int64_t room, int64_t written)
    {
        if (!block || room != kRamRoom)
            return false;
        std::vector<Entry> expired;
        bool kept = false;
        {
            std::lock_guard lock(m_mutex);
            Expire(expired);
            if (m_entries.size() < kMaxBlocks) {
                m_entries.push_back({block, std::clamp<int64_t>(written, 0, room), Clock::now()});
                kept = true;
            }
        }
        for (const Entry& e : expired)
            ov::ReleasePrivate(e.block, static_cast<size_t>(kRamRoom));
        return kept;
    }

    // A block of `room` bytes whose first `written` bytes hold what its former memory wrote (the
    // rest reads zero); null when there is none.
    char* Take(int64_t room, int64_t* written)
    {
        if (room != kRamRoom)
            return nullptr;
        std::vector<Entry> expired;
        Entry taken{};
        {
            std::lock_guard lock(m_mutex);
            Expire(expired);
            if (!m_entries.empty()) {
                // The newest: its pages are the likeliest still in place.
                taken = m_entries.back();
                m_entries.pop_back();
            }
        }
        for (const Entry& e : expired)
            ov::ReleasePrivate(e.block, static_cast<size_t>(kRamRoom));
        *written = taken.written;
        return taken.block;
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        char* block = nullptr;
        int64_t written = 0;
        Clock::time_point retired;
    };
    // Each of a layer's stores passes through RAM on its way to a file.
    static constexpr size_t kMaxBlocks = 4;
    static constexpr std::chrono::seconds kMaxAge{20};

    void Expire(std::vector<Entry>& out) { MoveOutExpired(m_entries, kMaxAge, out); }

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The handle forwards everything to the memory it owns.

Ckor_VirtualMem::Ckor_VirtualMem()
    : m_pImpl(new CVirtualMem)
{
}

Ckor_VirtualMem::Ckor_VirtualMem(CVirtualMem* implementation)
    : m_pImpl(implementation)
{
}

Ckor_VirtualMem::~Ckor_VirtualMem() = default;

int Ckor_VirtualMem::InitMemory(int64_t size, const char* folder, const char* prefix, int mode)
{
    return m_pImpl->InitMemory(size, folder, prefix, mode);
}

int Ckor_VirtualMem::Resize(int64_t newSize) { return m_pImpl->Resize(newSize); }
void Ckor_VirtualMem::Clear() { m_pImpl->Clear(); }
int Ckor_VirtualMem::GetLocation() { return m_pImpl->GetLocation(); }
int64_t Ckor_VirtualMem::GetPageSize() { return m_pImpl->GetPageSize(); }
void Ckor_VirtualMem::SetPageSize(int64_t size) { m_pImpl->SetPageSize(size); }

char* Ckor_VirtualMem::Get_Ptr(int64_t offset, uint32_t length)
{
    return m_pImpl->Get_Ptr(offset, length);
}

char* Ckor_VirtualMem::GetVirtual() { return m_pImpl->GetVirtual(); }
ov::FileMapping* Ckor_VirtualMem::GetHFile() { return m_pImpl->GetHFile(); }
ov::FileMapping* Ckor_VirtualMem::GetHFileMapping() { return m_pImpl->GetHFileMapping(); }
int Ckor_VirtualMem::IsVirtualMemAvailable(int64_t size) { return m_pImpl->IsVirtualMemAvailable(size); }
int64_t Ckor_VirtualMem::GetAvailableVirtualMem() { return m_pImpl->GetAvailableVirtualMem(); }

std::string Ckor_VirtualMem::ExtractFileDrive(const std::string& path)
{
    return m_pImpl->ExtractFileDrive(path);
}

int64_t Ckor_VirtualMem::GetTempDiskFreeSpace(const std::string& path, int64_t* total)
{
    return m_pImpl->GetTempDiskFreeSpace(path, total);
}

int64_t Ckor_VirtualMem::GetMemSize(int used) { return m_pImpl->GetMemSize(used); }
std::string Ckor_VirtualMem::GetTmpDir() { return m_pImpl->GetTmpDir(); }
void Ckor_VirtualMem::SetGrow(int64_t margin) { m_pImpl->SetGrow(margin); }
const SYSTEM_INFO* Ckor_VirtualMem::GetSysInfo() { return m_pImpl->GetSysInfo(); }
CVirtualMem* Ckor_VirtualMem::GetMemObject() { return m_pImpl.get(); }
VIRTUAL_DATA* Ckor_VirtualMem::GetVirtaulData() { return m_pImpl->GetVirtaulData(); }

std::string Ckor_VirtualMem::GetErrorText()
{
    CVirtualMem* memory = GetMemObject();
    return memory ? memory->ErrorText() : std::string();
}

// ---------------------------------------------------------------------------------------------

CMMFile::CMMFile() = default;
CMMFile::~CMMFile() = default;

// ---------------------------------------------------------------------------------------------

CVirtualMem::CVirtualMem()
    : Ckor_VirtualMem(nullptr)
{
    m_tempDir = QDir::tempPath().toStdString();
    const long page = sysconf(_SC_PAGESIZE);
    m_sysInfo.dwPageSize = page > 0 ? static_cast<uint32_t>(page) : 4096;
    m_sysInfo.dwAllocationGranularity = ov::AllocationGranularity();
    m_sysInfo.dwNumberOfProcessors = static_cast<uint32_t>(ov::ProcessorCount());
    m_own.pageSize = RoundUp(kDefaultPageSize);
    m_own.generation = m_generation;
    if (m_sysInfo.dwNumberOfProcessors > 1)
        m_ahead = std::make_unique<ov::PagesAhead>();
}

CVirtualMem::~CVirtualMem()
{
    Clear();
}

int64_t CVirtualMem::RoundUp(int64_t size) const
{
    const int64_t g = m_sysInfo.dwAllocationGranularity;
    if (size <= 0)
        return -((-std::max(size, -kMaxSize)) / g) * g;
    size = std::min(size, kMaxSize);
    return (size + g - 1) / g * g;
}

void CVirtualMem::ReleaseWindow(VIRTUAL_DATA* window)
{
    if (!window)
        return;
    // The mapping goes when the last window that points into it lets go.
    window->mapping.reset();
    window->view = nullptr;
    window->viewOffset = 0;
    window->viewLength = 0;
    window->mapped = false;
}

void CVirtualMem::ReleaseRam()
{
    if (m_ramRoom) {
        // Past the used size the block reads zero (see PlaceRam).
        const int64_t written = std::min({m_used.load(), m_allocated.load(), m_ramRoom});
        if (!RetiredRamBlocks::Instance().Put(m_ram, m_ramRoom, written))
            ov::ReleasePrivate(m_ram, static_cast<size_t>(m_ramRoom));
    } else
        std::free(m_ram);
    m_ram = nullptr;
    m_ramRoom = 0;
}

bool CVirtualMem::PlaceRam(int64_t target, int64_t keep)
{
    const int64_t allocated = m_ram ? m_allocated.load() : 0;
    keep = std::clamp<int64_t>(keep, 0, std::min(target, allocated));
    if (m_ram && target >= kRoomyRamFrom && target <= m_ramRoom) {
        // In place. Past the used size the block reads zero already; a shrink zeroes what it
        // gives up, and hands the pages past the new end back.
        const int64_t written = std::min(m_used.load(), allocated);
        if (written > keep)
            std::memset(m_ram + keep, 0, static_cast<size_t>(written - keep));
        if (allocated > target)
            ov::DiscardPrivate(m_ram + target, static_cast<size_t>(allocated - target));
        else
            ov::PrefaultPrivate(m_ram + allocated, static_cast<size_t>(target - allocated));
        return true;
    }
    char* block = nullptr;
    int64_t room = 0;
    // Bytes at the start of the new block that an earlier memory wrote.
    int64_t stale = 0;
    if (target >= kRoomyRamFrom) {
        room = std::max(target, kRamRoom);
        block = RetiredRamBlocks::Instance().Take(room, &stale);
        if (!block)
            block = static_cast<char*>(ov::ReservePrivate(static_cast<size_t>(room)));
        if (block)
            ov::PrefaultPrivate(block, static_cast<size_t>(target));
    }
    if (!block) {
        room = 0;
        // calloc gives zero bytes, as committed pages do.
        block = static_cast<char*>(std::calloc(static_cast<size_t>(target), 1));
        if (!block)
            return false;
    }
    if (keep > 0)
        std::memcpy(block, m_ram, static_cast<size_t>(keep));
    if (stale > keep)
        std::memset(block + keep, 0, static_cast<size_t>(stale - keep));
    ReleaseRam();
    m_ram = block;
    m_ramRoom = room;
    return true;
}

void CVirtualMem::CloseFile()
{
    // The thread that makes pages present holds the mapping: it lets go first.
    if (m_ahead)
        m_ahead->Stop();
    if (m_own.mapped)
        ReleaseWindow(&m_own);
    std::shared_ptr<ov::SwapMapping> mapping;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        mapping = std::exchange(m_mapping, nullptr);
    }
    // A file that no window maps any more may serve the next memory; one that a window still
    // maps goes, and the window keeps reading what it had.
    bool kept = false;
    if (m_file && m_file->IsOpen() && m_reusableFile && mapping && mapping.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire);
        // What the file holds of this memory and of an earlier one not yet zeroed.
        int64_t written = std::max(m_written, m_used.load());
        if (m_staleFrom < m_staleEnd)
            written = std::max(written, m_staleEnd);
        kept = RetiredSwapFiles::Instance().Put(m_file, mapping, m_tempDir, written);
    }
    mapping.reset();
    if (!kept && m_file) {
        // A temporary mapping removes its file when closed.
        m_file->Close();
    }
    m_file.reset();
    m_reusableFile = false;
    m_staleFrom = 0;
    m_staleEnd = 0;
    m_written = 0;
    m_prefaulted = 0;
}

bool CVirtualMem::ReuseFile(const char* prefix, int64_t size, bool growing, int64_t zeroFrom,
                            std::unique_ptr<ov::FileMapping>& file, std::shared_ptr<ov::SwapMapping>& mapping,
                            int64_t* written)
{
    if (prefix && std::strcmp(prefix, kSwapPrefix) != 0)
        return false;
    return RetiredSwapFiles::Instance().Take(m_tempDir, size, growing, zeroFrom, file, mapping, written);
}

void CVirtualMem::ZeroStale(int64_t end)
{
    if (end <= m_staleFrom || m_staleFrom >= m_staleEnd)
        return;
    const std::shared_ptr<ov::SwapMapping> mapping = CurrentMapping();
    const int64_t to = std::min({end, m_staleEnd, mapping ? mapping->length : int64_t(0)});
    if (to > m_staleFrom)
        std::memset(mapping->base + m_staleFrom, 0, static_cast<size_t>(to - m_staleFrom));
    m_staleFrom = std::max(m_staleFrom, to);
}

std::unique_ptr<ov::FileMapping> CVirtualMem::MakeFile(const char* prefix, int64_t size)
{
    auto file = std::make_unique<ov::FileMapping>();
    if (!file->CreateTemporary(m_tempDir, prefix ? prefix : kSwapPrefix, static_cast<uint64_t>(size))) {
        m_error = file->LastError();
        return nullptr;
    }
    return file;
}

std::shared_ptr<ov::SwapMapping> CVirtualMem::MapFile(ov::FileMapping& file, int64_t size)
{
    const int64_t room = std::max(kMinMapping, RoundUp(std::min(size, kMaxSize / 2) * 2));
    void* base = file.MapGrowing(static_cast<size_t>(room), true, m_largeFolios);
    int64_t length = room;
    if (!base) {
        // Where address space is short (a limit on it, a sanitizer's layout), the file itself
        // is enough; growing then maps it again.
        base = file.MapGrowing(static_cast<size_t>(size), true, m_largeFolios);
        length = size;
    }
    if (!base) {
        m_error = file.LastError();
        return nullptr;
    }
    try {
        return std::make_shared<ov::SwapMapping>(static_cast<char*>(base), length);
    } catch (const std::bad_alloc&) {
        ov::FileMapping::UnmapView(base, static_cast<size_t>(length));
        m_error = std::strerror(ENOMEM);
        return nullptr;
    }
}

std::shared_ptr<ov::SwapMapping> CVirtualMem::CurrentMapping()
{
    std::lock_guard<std::mutex> lock(m_mapMutex);
    return m_mapping;
}

void CVirtualMem::SetMapping(std::shared_ptr<ov::SwapMapping> mapping)
{
    std::shared_ptr<ov::SwapMapping> old;
    {
        std::lock_guard<std::mutex> lock(m_mapMutex);
        old = std::exchange(m_mapping, std::move(mapping));
    }
    // The old mapping is let go outside the lock; windows that still point into it keep it.
}

int CVirtualMem::InitMemory(int64_t size, const char* folder, const char* prefix, int mode)
{
    if (size < 0 || size > kMaxSize) {
        m_error = std::strerror(EINVAL);
        return 0;
    }
    m_error.clear();
    int64_t allocated = RoundUp(size);
    if (folder)
        m_tempDir = folder;

    // The earlier storage goes first, and with it every window's view.
    ReleaseRam();
    CloseFile();
    ReleaseWindow(&m_own);
    m_allocated = 0;
    m_used = 0;
    m_location = OV_VM_NONE;
    m_own.generation = ++m_generation;

    if (allocated == 0)
        allocated = m_sysInfo.dwAllocationGranularity;

    if (mode == 0 || mode == 1) {
        if (IsVirtualMemAvailable(allocated)) {
            if (PlaceRam(allocated, 0)) {
                m_allocated = allocated;
                m_used = size;
                m_location = OV_VM_RAM;
                m_own.view = m_ram;
                m_own.viewOffset = 0;
                m_own.viewLength = allocated;
                return OV_VM_RAM;
            }
        }
        if (mode == 1) {
            m_error = std::strerror(ENOMEM);
            return 0;
        }
    }

    int64_t total = 0;
    const int64_t available = GetTempDiskFreeSpace(m_tempDir, &total);
    if (!(available > std::max(total / 25, allocated))) {
        m_error = std::strerror(ENOSPC);
        return 0;
    }
    std::unique_ptr<ov::FileMapping> file;
    std::shared_ptr<ov::SwapMapping> mapping;
    m_largeFolios = true;
    int64_t written = 0;
    const bool reused = ReuseFile(prefix, allocated, false, 0, file, mapping, &written);
    if (!reused) {
        file = MakeFile(prefix, allocated);
        if (!file)
            return 0;
        mapping = MapFile(*file, allocated);
        if (!mapping)
            return 0;  // the file is removed as it goes out of scope
    }
    m_file = std::move(file);
    m_reusableFile = !prefix || std::strcmp(prefix, kSwapPrefix) == 0;
    if (reused) {
        m_staleFrom = allocated;
        m_staleEnd = std::min(static_cast<int64_t>(m_file->Size()), written);
    }
    SetMapping(std::move(mapping));
    m_allocated = allocated;
    m_used = size;
    m_location = OV_VM_FILE;
    return OV_VM_FILE;
}

int CVirtualMem::Resize(int64_t newSize)
{
    return ResizeTo(newSize, 0);
}

int CVirtualMem::ResizeTo(int64_t newSize, int64_t atLeast)
{
    if (newSize < 0 || newSize > kMaxSize) {
        m_error = std::strerror(EINVAL);
        return -1;
    }
    const int64_t used = m_used.load();
    // A shrink lowers the used size, not what the file holds beyond it.
    m_written = std::max(m_written, used);
    if (used < newSize && newSize < m_allocated) {
        m_used = newSize;
        return m_location;
    }

    m_error.clear();
    const int64_t g = m_sysInfo.dwAllocationGranularity;
    // An empty store still keeps one unit, so that Resize (0) empties it instead of failing.
    const int64_t target =
        std::max({RoundUp(newSize + std::clamp(m_grow, -kMaxSize, kMaxSize)), RoundUp(std::min(atLeast, kMaxSize)), g});

    if ((m_location == OV_VM_NONE || m_location == OV_VM_RAM) && IsVirtualMemAvailable(newSize)) {
        if (PlaceRam(target, std::min(used, newSize))) {
            m_location = OV_VM_RAM;
            m_allocated = target;
            m_used = newSize;
            m_own.view = m_ram;
            m_own.viewOffset = 0;
            m_own.viewLength = target;
            m_own.generation = ++m_generation;
            return OV_VM_RAM;
        }
        // Without a new block the old one stays and the memory tries a file.
    }

    int64_t total = 0;
    const int64_t available = GetTempDiskFreeSpace(m_tempDir, &total);
    if (!(available > std::max(total / 25, target - m_allocated))) {
        m_error = std::strerror(ENOSPC);
        return -1;
    }

    if (m_location != OV_VM_FILE || !m_file || !m_file->IsOpen()) {
        // From RAM (or from nothing) to a new swap file. Everything is built beside the old
        // storage first, so that a failure leaves the memory as it was.
        std::unique_ptr<ov::FileMapping> file;
        std::shared_ptr<ov::SwapMapping> mapping;
        m_largeFolios = false;
        // What the RAM block fills is copied over: only the rest needs zeroing.
        const int64_t copied = m_ram ? std::min<int64_t>(m_allocated, target) : 0;
        int64_t written = 0;
        const bool reused = ReuseFile(kSwapPrefix, target, true, copied, file, mapping, &written);
        if (!reused) {
            file = MakeFile(kSwapPrefix, target);
            if (!file)
                return -1;
            mapping = MapFile(*file, target);
            if (!mapping)
                return -1;  // the new file is removed as it goes out of scope
        }
        // The pages the copy writes are made present in one sweep first: a fresh page of a
        // shared file mapping costs far more through its own write fault.
        ov::FileMapping::PrefaultWritable(mapping->base, static_cast<size_t>(copied));
        if (m_ram)
            std::memcpy(mapping->base, m_ram, static_cast<size_t>(std::min<int64_t>(m_allocated, target)));
        ReleaseRam();
        CloseFile();
        ReleaseWindow(&m_own);
        m_file = std::move(file);
        m_reusableFile = true;
        if (reused) {
            m_staleFrom = target;
            m_staleEnd = std::min(static_cast<int64_t>(m_file->Size()), written);
        }
        SetMapping(std::move(mapping));
        m_prefaulted = copied;
        // Other windows still point into the RAM block: their views are stale now.
        m_own.generation = ++m_generation;
    } else {
        // The file only grows: views that other windows hold must stay valid, and a shorter
        // file would cut them off. After shrinking, the file stays larger than the allocation.
        std::shared_ptr<ov::SwapMapping> current = CurrentMapping();
        std::shared_ptr<ov::SwapMapping> larger;
        if (!current || current->length < target) {
            // Past the room of the mapping: a larger one before the file grows, so that a
            // failure changes nothing. Windows keep the old one as long as they point into it.
            larger = MapFile(*m_file, target);
            if (!larger)
                return -1;
        }
        if (static_cast<uint64_t>(target) > m_file->Size() && !m_file->Resize(static_cast<uint64_t>(target))) {
            m_error = m_file->LastError();
            return -1;
        }
        if (larger)
            SetMapping(std::move(larger));
        // A file taken over from an earlier memory still holds its bytes where this memory
        // has not been yet.
        ZeroStale(target);
        ReleaseWindow(&m_own);
    }
    m_allocated = target;
    m_used = newSize;
    m_location = OV_VM_FILE;
    return OV_VM_FILE;
}

void CVirtualMem::Clear()
{
    ReleaseRam();
    CloseFile();
    m_allocated = 0;
    m_used = 0;
    ReleaseWindow(&m_own);
    m_own.generation = ++m_generation;
    m_location = OV_VM_NONE;
}

char* CVirtualMem::MapWindowAnew(int64_t offset, uint32_t length, VIRTUAL_DATA* window, bool grow)
{
    if (!window || offset < 0 || offset > std::numeric_limits<int64_t>::max() - length)
        return nullptr;
    const int64_t end = offset + length;
    int64_t allocated = m_allocated.load(std::memory_order_acquire);
    if (end > allocated) {
        // Writes that run past the end grow the memory by half at least: growing by a fixed
        // margin copies (in RAM) the whole store every few appends, quadratic in its size.
        // In RAM the headroom stops at the RAM limit, where the store would go to a file anyway.
        int64_t atLeast = allocated + allocated / 2;
        if (end < kRamLimit)
            atLeast = std::min(atLeast, kRamLimit);
        if (!grow || ResizeTo(end, atLeast) < 1)
            return nullptr;
        allocated = m_allocated.load(std::memory_order_acquire);
    } else {
        // Several streams may raise the high-water mark at once.
        int64_t used = m_used.load(std::memory_order_relaxed);
        while (end > used && !m_used.compare_exchange_weak(used, end, std::memory_order_relaxed)) {
        }
    }

    const uint64_t generation = m_generation.load(std::memory_order_acquire);
    if (window->generation != generation) {
        ReleaseWindow(window);
        window->generation = generation;
    }

    if (m_location.load(std::memory_order_relaxed) != OV_VM_FILE) {
        window->view = m_ram;
        window->viewOffset = 0;
        window->viewLength = m_ram ? allocated : 0;
        window->mapped = false;
        return m_ram ? m_ram + offset : nullptr;
    }

    if (window->view && window->mapped && offset >= window->viewOffset &&
        end <= window->viewOffset + window->viewLength)
        return window->view + (offset - window->viewOffset);

    // A new view: from the granularity boundary at or below the offset over at least a page,
    // never past the allocation. It is a stretch of the shared mapping.
    const int64_t g = m_sysInfo.dwAllocationGranularity;
    const int64_t viewOffset = offset / g * g;
    const int64_t viewLength = std::min(std::max(end - viewOffset, window->pageSize), allocated - viewOffset);
    if (viewLength <= 0) {
        ReleaseWindow(window);
        return nullptr;
    }
    if (!window->mapping || window->mapping->length < viewOffset + viewLength) {
        std::shared_ptr<ov::SwapMapping> mapping = CurrentMapping();
        if (!mapping || mapping->length < viewOffset + viewLength) {
            ReleaseWindow(window);
            return nullptr;
        }
        window->mapping = std::move(mapping);
    }
    // A view that reaches past what is present yet is made present in one call: a memory is
    // mostly written front to back, window after window, and a fresh page of the file costs
    // far more through a write fault of its own. Views of pages present already cost nothing.
    int64_t prefaulted = m_prefaulted.load(std::memory_order_relaxed);
    const int64_t viewEnd = viewOffset + viewLength;
    if (viewEnd > prefaulted) {
        int64_t from = std::max(prefaulted, viewOffset);
        if (m_ahead)
            from = m_ahead->Reach(window->mapping.get(), from, viewEnd);
        if (viewEnd > from)
            ov::FileMapping::PrefaultWritable(window->mapping->base + from, static_cast<size_t>(viewEnd - from));
        while (viewEnd > prefaulted &&
               !m_prefaulted.compare_exchange_weak(prefaulted, viewEnd, std::memory_order_relaxed)) {
        }
        // What follows is made present while this view is written.
        if (m_ahead)
            m_ahead->Ask(window->mapping, viewEnd,
                         std::min({viewEnd + kPagesAhead, allocated, window->mapping->length}));
    }
    window->view = window->mapping->base + viewOffset;
    window->viewOffset = viewOffset;
    window->viewLength = viewLength;
    window->mapped = true;
    return window->view + (offset - viewOffset);
}

char* CVirtualMem::Get_Ptr(int64_t offset, uint32_t length)
{
    return MapWindow(offset, length, &m_own, true);
}

int CVirtualMem::GetLocation() { return m_location; }
int64_t CVirtualMem::GetPageSize() { return m_own.pageSize; }
void CVirtualMem::SetPageSize(int64_t size) { m_own.pageSize = RoundUp(size); }
char* CVirtualMem::GetVirtual() { return m_location == OV_VM_RAM ? m_ram : nullptr; }

ov::FileMapping* CVirtualMem::GetHFile()
{
    return m_file && m_file->IsOpen() ? m_file.get() : nullptr;
}

ov::FileMapping* CVirtualMem::GetHFileMapping()
{
    return m_location == OV_VM_FILE ? GetHFile() : nullptr;
}

int CVirtualMem::IsVirtualMemAvailable(int64_t size)
{
    if (size >= kRamLimit)
        return 0;
    const ov::MemoryStatus status = ov::GetMemoryStatus();
    if (status.totalVirtual == 0 ||
        static_cast<double>(status.availableVirtual) / static_cast<double>(status.totalVirtual) < 0.07)
        return 0;
    const uint64_t tenth = status.availableVirtual / 10;
    return size >= 0 && static_cast<uint64_t>(size) < tenth ? 1 : 0;
}

int64_t CVirtualMem::GetAvailableVirtualMem()
{
    const uint64_t available = ov::GetMemoryStatus().availableVirtual;
    return static_cast<int64_t>(std::min<uint64_t>(available, std::numeric_limits<int64_t>::max()));
}

std::string CVirtualMem::ExtractFileDrive(const std::string& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        // "\\server\share\..." gives "\\server\share".
        const size_t serverEnd = path.find('\\', 2);
        if (serverEnd == std::string::npos)
            return path;
        const size_t shareEnd = path.find('\\', serverEnd + 1);
        return shareEnd == std::string::npos ? path : path.substr(0, shareEnd);
    }
    return std::string();
}

int64_t CVirtualMem::GetTempDiskFreeSpace(const std::string& path, int64_t* total)
{
    // The folder itself is asked: a mount point anywhere below the root has its own space.
    uint64_t available = 0;
    uint64_t size = 0;
    if (!ov::FileMapping::DiskSpace(path, available, size))
        available = size = 0;  // nothing can be put where nothing can be asked
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (total)
        *total = static_cast<int64_t>(std::min(size, limit));
    return static_cast<int64_t>(std::min(available, limit));
}

int64_t CVirtualMem::GetMemSize(int used) { return used ? m_used.load() : m_allocated.load(); }
std::string CVirtualMem::GetTmpDir() { return m_tempDir; }
void CVirtualMem::SetGrow(int64_t margin) { m_grow = margin; }
const SYSTEM_INFO* CVirtualMem::GetSysInfo() { return &m_sysInfo; }
CVirtualMem* CVirtualMem::GetMemObject() { return this; }
VIRTUAL_DATA* CVirtualMem::GetVirtaulData() { return &m_own; }

namespace ov {

namespace {
constexpr int64_t kMemoryCopyPiece = 1 << 20;
}  // namespace

bool WriteMemory(Ckor_VirtualMem* memory, int64_t offset, const void* source, int64_t size)
{
    if (!memory || offset < 0 || size < 0)
        return false;
    const auto* from = static_cast<const char*>(source);
    while (size > 0) {
        const int64_t piece = std::min(size, kMemoryCopyPiece);
        char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(piece));
        if (!p)
            return false;
        std::memcpy(p, from, static_cast<size_t>(piece));
        offset += piece;
        from += piece;
        size -= piece;
    }
    return true;
}

bool ReadMemory(Ckor_VirtualMem* memory, int64_t offset, void* target, int64_t size)
{
    if (!memory || offset < 0 || size < 0)
        return false;
    auto* to = static_cast<char*>(target);
    while (size > 0) {
        const int64_t piece = std::min(size, kMemoryCopyPiece);
        const char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(piece));
        if (!p)
            return false;
        std::memcpy(to, p, static_cast<size_t>(piece));
        offset += piece;
        to += piece;
        size -= piece;
    }
    return true;
}

}  // namespace ov
