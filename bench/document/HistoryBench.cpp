// The undo history's recording, undo and redo of items without actions against QUndoStack's
// push, undo and redo of empty commands (the same limit of 1000 items); and raster rectangle
// snapshots of 1024 x 1024 bytes, 1 GiB of them, written into and restored from the history's
// paged memory against memcpy of the same bytes into and out of a mapping of a tmpfs file.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QUndoStack>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ServicesApp.h"
#include "context/Document.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "document/History.h"
#include "support/RateReporter.h"

namespace {

constexpr int kLimit = 1000;
constexpr int64_t kSide = 1024;

class BenchDocument : public Ckor_Document {
public:
    explicit BenchDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
    {
    }
};

ServicesApp* App()
{
    static ServicesApp app;
    return &app;
}

// A one-band u8 raster in edit mode, every block filled.
Ckor_Raster* MakeRaster()
{
    COV_ImageInfo description(App());
    description.Init(1, static_cast<int>(OV_PIXEL_UCHAR), -1, 0);
    description.SetImageSize(kSide, kSide);
    CGeoInfo* geo = description.InitGeoInfo();
    geo->pixelWidth = 1;
    geo->pixelHeight = 1;
    geo->CheckLowerRight(kSide, kSide);
    Ckor_Raster* raster = Ckor_Raster::NewRaster(&description, nullptr);
    if (!raster)
        return nullptr;
    const COV_Point64 n = raster->GetNumberBlocks(0, 0);
    for (int64_t row = 0; row < n.y; ++row)
        for (int64_t col = 0; col < n.x; ++col) {
            if (char* p = raster->Get_lpBlock(0, 0, col, row))
                std::memset(p, static_cast<int>((col * 7 + row) & 0xff), raster->GetBlockSize(0));
            raster->ReleaseLPBlock(0, 0, col, row);
        }
    return raster;
}

void History_AddUndoRedo(benchmark::State& state)
{
    BenchDocument document(App());
    CHistory history;
    history.Init(&document, App());
    history.SetMaxSize(kLimit);
    history.AddItem("Новый", 0, nullptr, 0);
    for (auto _ : state) {
        history.AddItem("step", 0, nullptr, 0);
        history.UndoItem(0);
        history.RedoItem(0);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(History_AddUndoRedo);

void Qt_PushUndoRedo(benchmark::State& state)
{
    QUndoStack stack;
    stack.setUndoLimit(kLimit);
    for (auto _ : state) {
        stack.push(new QUndoCommand("step"));
        stack.undo();
        stack.redo();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Qt_PushUndoRedo);

// 1 GiB of snapshots: 1024 rectangles of 1024 x 1024 u8 written one after the other into
// paged memory, then each read back into the raster (its pyramid rebuilt, as every undo does).
constexpr int kSnapshots = 1024;

void History_RasterSnapshots1GiB(benchmark::State& state)
{
    std::unique_ptr<Ckor_Raster, void (*)(Ckor_Raster*)> raster(MakeRaster(), &Ckor_Raster::DeleteRaster);
    if (!raster) {
        state.SkipWithError("no raster");
        return;
    }
    auto* chif = static_cast<CRasterChif*>(raster.get());
    COV_Rect64 rect(0, 0, kSide, kSide);
    const int64_t record = chif->Serialize(nullptr, 0, 0, &rect, 0);
    CVirtualMem memory;
    if (record <= 0 || !memory.InitMemory(record * kSnapshots, nullptr, nullptr, 0)) {
        state.SkipWithError("no memory");
        return;
    }
    // Both sides touch their pages once before the clock runs: the first touch measures the
    // kernel's page allocation, not the copy.
    for (int i = 0; i < kSnapshots; ++i)
        chif->Serialize(&memory, i * record, 0, &rect, 0);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSnapshots; ++i)
            if (chif->Serialize(&memory, i * record, 0, &rect, 0) <= 0)
                state.SkipWithError("snapshot failed");
        for (int i = kSnapshots - 1; i >= 0; --i)
            if (chif->Serialize(&memory, i * record, 1, &rect, 0) <= 0)
                state.SkipWithError("restore failed");
        bytes += 2 * kSnapshots * kSide * kSide;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(History_RasterSnapshots1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes copied into a mapping of a 1 GiB tmpfs file and back.
void Memcpy_TmpfsMapping1GiB(benchmark::State& state)
{
    const size_t one = size_t(kSide) * kSide;
    const size_t size = one * kSnapshots;
    char name[] = "/dev/shm/orv_bench_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0) {
            ::unlink(name);
            ::close(fd);
        }
        state.SkipWithError("no tmpfs");
        return;
    }
    ::unlink(name);
    auto* map = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (map == MAP_FAILED) {
        ::close(fd);
        state.SkipWithError("no mapping");
        return;
    }
    std::memset(map, 0, size);
    std::vector<char> pixels(one, 7);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSnapshots; ++i)
            std::memcpy(map + i * one, pixels.data(), one);
        for (int i = kSnapshots - 1; i >= 0; --i) {
            std::memcpy(pixels.data(), map + i * one, one);
            benchmark::DoNotOptimize(pixels.data());
        }
        bytes += 2 * static_cast<int64_t>(size);
    }
    ::munmap(map, size);
    ::close(fd);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(Memcpy_TmpfsMapping1GiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    items.Pair("History_AddUndoRedo", "Qt_PushUndoRedo");
    items.Pair("History_RasterSnapshots1GiB/real_time", "Memcpy_TmpfsMapping1GiB/real_time");
    const double ours = items.Rate("History_AddUndoRedo");
    const double qt = items.Rate("Qt_PushUndoRedo");
    if (ours > 0 && qt > 0)
        std::printf("\nAdd, undo and redo, time ours / QUndoStack: %.1f ns / %.1f ns = %.2f\n", 1e9 / ours, 1e9 / qt,
                    qt / ours);
    const double snapshot = items.Time("History_RasterSnapshots1GiB/real_time");
    const double copy = items.Time("Memcpy_TmpfsMapping1GiB/real_time");
    if (snapshot > 0 && copy > 0)
        std::printf("Snapshots of 1 GiB written and restored, throughput ours / memcpy through tmpfs: %.2f\n",
                    copy / snapshot);
    benchmark::Shutdown();
    return 0;
}
