// Paged memory against plain mmap + memcpy over the same swap file.
//
// Prints, after the runs, the throughput of Ckor_VMStream Read and Write with 256 KiB blocks and
// of the memory's own Get_Ptr on sequential 4 KiB records, each as a ratio to the same copies
// done through one mmap of the whole file.

#include "core/VMStream.h"
#include "core/VirtualMem.h"

#include "platform/FileMapping.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "support/RateReporter.h"

namespace {

// 256 MiB is a whole number of both units, 1,024 blocks or 65,536 records. The wrap in the loops
// below depends on it: offset returns to exactly 0 and no copy runs past the end.
constexpr int64_t kSize = 256ll * 1024 * 1024;
constexpr uint32_t kBlock = 256 * 1024;
constexpr uint32_t kRecord = 4096;

// One file-mode memory, and the same swap file mapped whole with mmap.
struct Fixture {
    CVirtualMem mem;
    char* whole = nullptr;
    std::vector<char> buffer = std::vector<char>(kBlock, 'x');

    Fixture()
    {
        // Anything but file mode leaves no swap file to map, so there would be nothing to compare
        // with and the program stops.
        if (mem.InitMemory(kSize, nullptr, nullptr, 2) != OV_VM_FILE) {
            std::fprintf(stderr, "no swap file: %s\n", mem.GetErrorText().c_str());
            std::abort();
        }
        // A second descriptor on the memory's own file. With MAP_SHARED both routes work on the
        // same file, so the comparison is of the access path and not of the storage.
        const int fd = ::open(mem.GetHFile()->Path().c_str(), O_RDWR | O_CLOEXEC);
        void* p = fd >= 0 ? mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        // The mapping keeps its own hold on the file, so the descriptor can go at once.
        if (fd >= 0)
            ::close(fd);
        if (p == MAP_FAILED) {
            std::perror("mmap");
            std::abort();
        }
        whole = static_cast<char*>(p);
        std::memset(whole, 1, kSize);  // every page present before any timing
    }
    // Runs before the members are destroyed, so the mapping is gone before mem is.
    ~Fixture() { munmap(whole, kSize); }
};

// Built when the first benchmark asks for it, ahead of its timed loop, and shared by the rest. The
// read runs overwrite buffer, so its contents are not to be relied on.
Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void StreamWrite(benchmark::State& state)
{
    Fixture& f = Shared();
    Ckor_VMStream stream(&f.mem);
    int64_t offset = 0;
    for (auto _ : state) {
        stream.Write(f.buffer.data(), offset, kBlock);
        // Walks the memory from start to end and begins again: after 1,024 blocks offset is back
        // at 0.
        offset = (offset + kBlock) % kSize;
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}

// The same with one view over the whole memory: what is left is the stream's own cost, without
// remapping and the page faults of fresh views.
void StreamWriteOneView(benchmark::State& state)
{
    Fixture& f = Shared();
    Ckor_VMStream stream(&f.mem);
    stream.SetPageSize(kSize);
    int64_t offset = 0;
    for (auto _ : state) {
        stream.Write(f.buffer.data(), offset, kBlock);
        offset = (offset + kBlock) % kSize;
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}

void MmapWrite(benchmark::State& state)
{
    Fixture& f = Shared();
    int64_t offset = 0;
    for (auto _ : state) {
        std::memcpy(f.whole + offset, f.buffer.data(), kBlock);
        // Tells the compiler that memory may be read elsewhere, so the copied bytes must really be
        // stored.
        benchmark::ClobberMemory();
        offset = (offset + kBlock) % kSize;
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}

void StreamRead(benchmark::State& state)
{
    Fixture& f = Shared();
    Ckor_VMStream stream(&f.mem);
    int64_t offset = 0;
    for (auto _ : state) {
        stream.Read(f.buffer.data(), offset, kBlock);
        benchmark::DoNotOptimize(f.buffer.data());
        offset = (offset + kBlock) % kSize;
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}

void MmapRead(benchmark::State& state)
{
    Fixture& f = Shared();
    int64_t offset = 0;
    for (auto _ : state) {
        std::memcpy(f.buffer.data(), f.whole + offset, kBlock);
        benchmark::DoNotOptimize(f.buffer.data());
        offset = (offset + kBlock) % kSize;
    }
    state.SetBytesProcessed(state.iterations() * kBlock);
}

void GetPtrRecords(benchmark::State& state)
{
    Fixture& f = Shared();
    int64_t offset = 0;
    for (auto _ : state) {
        // The pointer is asked for anew for each record and used at once, so the cost of getting
        // it is in the figure, spread over 4 KiB of copying.
        char* p = f.mem.Get_Ptr(offset, kRecord);
        std::memcpy(p, f.buffer.data(), kRecord);
        benchmark::ClobberMemory();
        offset = (offset + kRecord) % kSize;
    }
    state.SetBytesProcessed(state.iterations() * kRecord);
}

void MmapRecords(benchmark::State& state)
{
    Fixture& f = Shared();
    int64_t offset = 0;
    for (auto _ : state) {
        std::memcpy(f.whole + offset, f.buffer.data(), kRecord);
        benchmark::ClobberMemory();
        offset = (offset + kRecord) % kSize;
    }
    state.SetBytesProcessed(state.iterations() * kRecord);
}

}  // namespace

// main looks results up by these names, so a change here has to be made in its table too.
BENCHMARK(StreamWrite)->Name("VMStream_Write_256KiB");
BENCHMARK(StreamWriteOneView)->Name("VMStream_Write_256KiB_one_view");
BENCHMARK(MmapWrite)->Name("mmap_memcpy_Write_256KiB");
BENCHMARK(StreamRead)->Name("VMStream_Read_256KiB");
BENCHMARK(MmapRead)->Name("mmap_memcpy_Read_256KiB");
BENCHMARK(GetPtrRecords)->Name("VirtualMem_Get_Ptr_4KiB_records");
BENCHMARK(MmapRecords)->Name("mmap_memcpy_4KiB_records");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // SetBytesProcessed reports under bytes_per_second, so the reporter is told to read that
    // counter.
    ov::bench::RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both stream writes are set against the same mmap run, so their two ratios can be compared
    // directly to see what the page size changes.
    const std::pair<const char*, const char*> pairs[] = {
        {"VMStream_Write_256KiB", "mmap_memcpy_Write_256KiB"},
        {"VMStream_Write_256KiB_one_view", "mmap_memcpy_Write_256KiB"},
        {"VMStream_Read_256KiB", "mmap_memcpy_Read_256KiB"},
        {"VirtualMem_Get_Ptr_4KiB_records", "mmap_memcpy_4KiB_records"},
    };
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    std::printf("\nthroughput ratio to plain mmap + memcpy over the same file (1.0 = as fast):\n");
    for (const auto& [ours, anchor] : pairs) {
        const double a = reporter.Rate(anchor);
        if (a > 0 && reporter.Rate(ours) > 0)
            std::printf("  %-34s %.3f\n", ours, reporter.Rate(ours) / a);
    }
    benchmark::Shutdown();
    return 0;
}
