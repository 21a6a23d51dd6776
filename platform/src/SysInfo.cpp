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
