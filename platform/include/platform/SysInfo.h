#pragma once
// Facts about the machine that sizing decisions rest on.

#include <cstddef>
#include <cstdint>

namespace ov {

// Offsets of mapped views and the sizes of paged memory are rounded to this. It is kept at
// the original platform's 64 KiB, a multiple of every Linux page size, so all rounding stays
// as designed.
constexpr uint32_t kAllocationGranularity = 65536;

inline uint32_t AllocationGranularity() { return kAllocationGranularity; }

// Number of processors available to this process (at least 1).
int ProcessorCount();

struct MemoryStatus {
    uint64_t totalPhysical = 0;
    uint64_t availablePhysical = 0;   // what can be had without swapping ("MemAvailable")
    uint64_t totalVirtual = 0;        // address space of the process
    uint64_t availableVirtual = 0;    // taken as large on 64 bits
    uint32_t memoryLoad = 0;          // percent of physical memory in use
};

MemoryStatus GetMemoryStatus();

// Address space for a block of private memory that may grow in place up to `room` bytes. It
// reads zero and takes memory only where it is touched; 2 MiB pages are asked for where the
// system gives them. Null on failure.
void* ReservePrivate(size_t room);
void ReleasePrivate(void* address, size_t room);
// Makes the pages of [address, address + length) of such a block present and writable in one
// sweep, instead of one page fault each at their first write. A hint only.
void PrefaultPrivate(void* address, size_t length);
// Gives back the whole pages inside [address, address + length): they read zero again.
void DiscardPrivate(void* address, size_t length);

}  // namespace ov
