/*
 * Reports processor and memory figures from Linux and manages private anonymous memory by whole
 * pages. A block starts with ReservePrivate and ends with ReleasePrivate, given the same size; in
 * between, PrefaultPrivate and DiscardPrivate bring in or drop its pages while the address range
 * stays mapped.
 */
#include "platform/SysInfo.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace ov {

int ProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask counts the processors this process may use: pinned to 4 of 16, it gives 4.
    // The call can fail where the kernel's mask is larger than cpu_set_t, hence the second source
    // and the final 1.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

MemoryStatus GetMemoryStatus()
{
    MemoryStatus s;
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        // Every paged memory asks this when it grows: the two lines come near the top, so the
        // reading stops once both are seen, and only their lines are parsed.
        char line[256];
        bool total = false;
        bool available = false;
        while (!(total && available) && std::fgets(line, sizeof(line), f)) {
            unsigned long long kb = 0;
            if (!total && std::strncmp(line, "MemTotal:", 9) == 0 && std::sscanf(line, "MemTotal: %llu kB", &kb) == 1) {
                s.totalPhysical = kb * 1024ull;
                total = true;
            } else if (!available && std::strncmp(line, "MemAvailable:", 13) == 0
                       && std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                s.availablePhysical = kb * 1024ull;
                available = true;
            }
        }
        std::fclose(f);
    }
    // Reached when /proc/meminfo could not be opened or gave no total. Each sysconf result may be
    // -1, so it is tested before the cast to unsigned.
    if (s.totalPhysical == 0) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long avail = sysconf(_SC_AVPHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0)
            s.totalPhysical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
        if (avail > 0 && page > 0)
            s.availablePhysical = static_cast<uint64_t>(avail) * static_cast<uint64_t>(page);
    }
    // The share in use, in percent: 16 GiB in total with 4 GiB available gives 100 - 25 = 75.
    if (s.totalPhysical > 0)
        s.memoryLoad = static_cast<uint32_t>(100 - (s.availablePhysical * 100) / s.totalPhysical);
    // 47 bits of user address space on x86-64 Linux.
    s.totalVirtual = 1ull << 47;
    s.availableVirtual = s.totalVirtual;
    return s;
}

namespace {

uintptr_t PageSize()
{
    static const uintptr_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<uintptr_t>(size) : uintptr_t(4096);
    }();
    return page;
}

}  // namespace

void* ReservePrivate(size_t room)
{
    if (room == 0)
        return nullptr;
    // MAP_NORESERVE sets no swap aside for the whole room, so a large range can be reserved and
    // physical pages are taken only as they are touched.
    void* p = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    // Only a hint: the mapping works the same if the kernel refuses it, so the result is not
    // checked.
    madvise(p, room, MADV_HUGEPAGE);
#endif
    return p;
}

void ReleasePrivate(void* address, size_t room)
{
    if (address && room)
        munmap(address, room);
}

void PrefaultPrivate(void* address, size_t length)
{
#ifdef MADV_POPULATE_WRITE
    if (!address || length == 0)
        return;
    // madvise needs a page-aligned start, so it is rounded down; the kernel rounds the length up,
    // and partly covered pages are populated as well.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(PageSize() - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(address) + length;
    // On failure the pages fault in as they are written.
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)address;
    (void)length;
#endif
}

void DiscardPrivate(void* address, size_t length)
{
    if (!address)
        return;
    const uintptr_t page = PageSize();
    // Rounded inwards, unlike the prefault, because a page shared with neighbouring data would
    // lose that data too. With 4096-byte pages, address 0x1100 and length 0x3000 drop only 0x2000
    // to 0x4000. Dropped pages read as zero when next touched.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(address) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + length) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace ov
