#include "platform/SysInfo.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace ov {

int ProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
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
        char line[256];
        while (std::fgets(line, sizeof(line), f)) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemTotal: %llu kB", &kb) == 1)
                s.totalPhysical = kb * 1024ull;
            else if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
                s.availablePhysical = kb * 1024ull;
        }
        std::fclose(f);
    }
    if (s.totalPhysical == 0) {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long avail = sysconf(_SC_AVPHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0)
            s.totalPhysical = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
        if (avail > 0 && page > 0)
            s.availablePhysical = static_cast<uint64_t>(avail) * static_cast<uint64_t>(page);
    }
    if (s.totalPhysical > 0)
        s.memoryLoad = static_cast<uint32_t>(100 - (s.availablePhysical * 100) / s.totalPhysical);
    // 47 bits of user address space on x86-64 Linux.
    s.totalVirtual = 1ull << 47;
    s.availableVirtual = s.totalVirtual;
    return s;
}

}  // namespace ov
