// The open-file dialog's work per selection change beside GDAL, in one run, the ratio printed at
// the end (ours / anchor in time; below 1 is faster): the information probe of a 4000 x 3000
// TGA through the format registry and fmt_targa (the preview switched off), against GDALOpenEx
// with the size, band and type queries and GDALClose on the same file.

#include <benchmark/benchmark.h>

#include <gdal_priv.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ViewFixture.h"
#include "support/RateReporter.h"
#include "view/OpenFileDialog.h"

namespace {

const std::string& BenchTga()
{
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "ov_open_dialog_bench.tga").string();
        // Uncompressed 24-bit true colour, rows from the top.
        std::string bytes(18, '\0');
        bytes[2] = 2;
        bytes[12] = static_cast<char>(4000 & 0xFF);
        bytes[13] = static_cast<char>(4000 >> 8);
        bytes[14] = static_cast<char>(3000 & 0xFF);
        bytes[15] = static_cast<char>(3000 >> 8);
        bytes[16] = 24;
        bytes[17] = 0x20;
        bytes.append(size_t{4000} * 3000 * 3, '\x40');
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }();
    return path;
}

struct OpenDialogBenchState {
    OpenDialogBenchState()
    {
        app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_targa.so");
        wrapper = std::make_unique<Ckor_OpenFileDialog>(app.GetMainFrame(), 1, 0, 1, 1, "RASTER");
        // The probe alone: the preview is what the view's own benchmark measures.
        wrapper->GetDialog()->OnPreviewClicked();
    }
    ViewApp app;
    std::unique_ptr<Ckor_OpenFileDialog> wrapper;
};

OpenDialogBenchState& BenchState()
{
    static auto* state = new OpenDialogBenchState;
    return *state;
}

void OursSelectionProbe(benchmark::State& state)
{
    COpenFileDialog* dialog = BenchState().wrapper->GetDialog();
    const std::string& path = BenchTga();
    for (auto _ : state) {
        dialog->ShowInfo(path);
        benchmark::DoNotOptimize(dialog->FieldText(COpenFileDialog::Width));
    }
    if (dialog->FieldText(COpenFileDialog::Width) != QStringLiteral("4000"))
        state.SkipWithError("the probe did not read the file");
}

void GdalOpenQueryClose(benchmark::State& state)
{
    GDALAllRegister();
    const std::string& path = BenchTga();
    for (auto _ : state) {
        GDALDatasetH dataset = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (!dataset) {
            state.SkipWithError("GDAL does not open the file");
            break;
        }
        int width = GDALGetRasterXSize(dataset);
        int height = GDALGetRasterYSize(dataset);
        int bands = GDALGetRasterCount(dataset);
        GDALDataType type = bands > 0 ? GDALGetRasterDataType(GDALGetRasterBand(dataset, 1)) : GDT_Unknown;
        benchmark::DoNotOptimize(width + height + bands + static_cast<int>(type));
        GDALClose(dataset);
    }
}

}  // namespace

BENCHMARK(OursSelectionProbe)->Unit(benchmark::kMicrosecond);
BENCHMARK(GdalOpenQueryClose)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    EnsureApplication();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("OursSelectionProbe", "GdalOpenQueryClose");
    std::printf("\nRatio ours / anchor in time (below 1: faster):\n");
    if (reporter.HasTime("OursSelectionProbe") && reporter.HasTime("GdalOpenQueryClose"))
        std::printf("  %-18s / %-18s = %.2f\n", "OursSelectionProbe", "GdalOpenQueryClose",
                    reporter.Time("OursSelectionProbe") / reporter.Time("GdalOpenQueryClose"));
    benchmark::Shutdown();
    std::filesystem::remove(BenchTga());
    return 0;
}
