// One drawing that ezdxf writes (200,000 LINE, 50,000 20-vertex LWPOLYLINE, 20,000 CIRCLE,
// 20,000 TEXT, 1,000 INSERT; about 77 MB as ASCII R2018, 50 MB as binary): read document,
// then the typed record of every entity built and freed, through the text reader and, on the
// binary twin, through the binary reader; beside GDAL's DXF driver opening the ASCII file and
// reading every feature. GDAL 3.6 does not open binary DXF, so the binary run is set beside
// the same ASCII anchor. Prints ours / anchor of the times.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DxfBinaryFile.h"
#include "DxfFile.h"
#include "support/RateReporter.h"

namespace {

constexpr int64_t kEntities = 200000 + 50000 + 20000 + 20000 + 1000;

std::string Dir()
{
    const char* d = std::getenv("OV_BENCH_DIR");
    return d ? d : "/tmp";
}

bool Exists(const std::string& path)
{
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return true;
    }
    return false;
}

// The drawing and its binary twin, made once.
struct Files {
    std::string text = Dir() + "/bench_dxf.dxf";
    std::string binary = Dir() + "/bench_dxf.bin.dxf";
    bool ok = false;
    Files()
    {
        if (Exists(text) && Exists(binary)) {
            ok = true;
            return;
        }
        const std::string command = "/usr/bin/python3 '" OV_BENCH_SOURCE_DIR "/make_bench_dxf.py' '" + text + "' '" + binary + "'";
        ok = std::system(command.c_str()) == 0;
    }
};

const Files& TheFiles()
{
    static const Files files;
    return files;
}

// Read document, then every entity's typed record built and freed.
template <class Reader>
void ReadAll(benchmark::State& state, const std::string& path)
{
    if (!TheFiles().ok) {
        state.SkipWithError("no drawing: make_bench_dxf.py failed");
        return;
    }
    for (auto _ : state) {
        Reader reader;
        if (!reader.ReadHeader(path.c_str()) || !reader.ReadDocument()) {
            state.SkipWithError("read document failed");
            return;
        }
        int64_t records = 0;
        for (const DXF_ENTITY& e : reader.entities) {
            reader.currentEntity = &e;
            if (reader.ReadObject())
                ++records;
            reader.FreeObject();
        }
        reader.Reset();
        if (records != kEntities) {
            state.SkipWithError("wrong entity count");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void OursText(benchmark::State& state) { ReadAll<CDXFFile>(state, TheFiles().text); }
void OursBinary(benchmark::State& state) { ReadAll<CDXFBinaryFile>(state, TheFiles().binary); }

void OgrText(benchmark::State& state)
{
    GDALAllRegister();
    if (!TheFiles().ok) {
        state.SkipWithError("no drawing: make_bench_dxf.py failed");
        return;
    }
    int64_t features = 0;
    for (auto _ : state) {
        GDALDatasetUniquePtr ds(GDALDataset::Open(TheFiles().text.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
        if (!ds) {
            state.SkipWithError("OGR open failed");
            return;
        }
        features = 0;
        OGRLayer* layer = ds->GetLayer(0);
        while (OGRFeature* feature = layer->GetNextFeature()) {
            ++features;
            OGRFeature::DestroyFeature(feature);
        }
        benchmark::DoNotOptimize(features);
    }
    state.counters["features"] = static_cast<double>(features);
    state.SetItemsProcessed(state.iterations() * kEntities);
}

BENCHMARK(OursText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OursBinary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OgrText)->Unit(benchmark::kMillisecond)->Iterations(3);

void PrintRatio(const ov::bench::RateReporter& reporter, const char* ours, const char* anchor, const char* note)
{
    reporter.Pair(ours, anchor);
    if (reporter.HasTime(ours) && reporter.Time(anchor) > 0)
        std::printf("%s / %s = %.2f%s\n", ours, anchor, reporter.Time(ours) / reporter.Time(anchor), note);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "OursText/iterations:3", "OgrText/iterations:3", "");
    PrintRatio(reporter, "OursBinary/iterations:3", "OgrText/iterations:3",
               " (binary twin against OGR on the ASCII file: GDAL 3.6 does not read binary DXF)");
    benchmark::Shutdown();
    return 0;
}
