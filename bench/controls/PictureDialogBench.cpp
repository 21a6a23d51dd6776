// Opening the picture dialog on a folder of 200 BMP files of 512 x 512: a 32 x 32 thumbnail of
// each through the format registry and the fixture plug-in (GDAL's BMP driver), beside the same
// thumbnails made by GDAL alone (GDALTranslate to MEM, -outsize 32 32 -r nearest) and by Qt
// alone (QImage::load, then scaled to 32 x 32 without smoothing), on the same files in the same
// process. After the runs it prints each anchor's time over the dialog's (1.0 = as fast).

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "ServicesApp.h"
#include "controls/PictureDialog.h"
#include "support/RateReporter.h"

namespace {

// Also the number of thumbnails the dialog must deliver; a smaller count stops the run with an
// error.
constexpr int kFiles = 200;
constexpr int kSide = 512;

QApplication* App()
{
    // QApplication refers to argc and argv for its whole life, hence the statics. Nothing here
    // sets a platform, so Qt takes it from the environment or its default.
    static int argc = 1;
    static char name[] = "bench_controls";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// The folder of pictures, made once per run.
const QString& Folder()
{
    // The three statics depend on this order: the directory, then the files in it, then the path.
    // The directory is removed with its contents when the static is destroyed at exit.
    static QTemporaryDir dir;
    static const bool made = [] {
        QImage image(kSide, kSide, QImage::Format_RGB888);
        for (int i = 0; i < kFiles; ++i) {
            for (int y = 0; y < kSide; ++y) {
                uint8_t* line = image.scanLine(y);
                for (int x = 0; x < kSide; ++x) {
                    // Mixing in the file number makes the pictures differ from each other. The
                    // casts keep the low eight bits: x = 200 in file 100 gives 300, stored as 44.
                    line[3 * x] = static_cast<uint8_t>(x + i);
                    line[3 * x + 1] = static_cast<uint8_t>(y ^ i);
                    line[3 * x + 2] = static_cast<uint8_t>((x * y) >> 8);
                }
            }
            // The number is padded to three digits so that sorting by name is also sorting by
            // number, from p000.bmp to p199.bmp. One failed save ends the work, and Folder() then
            // returns an empty path.
            if (!image.save(QStringLiteral("%1/p%2.bmp").arg(dir.path()).arg(i, 3, 10, QLatin1Char('0')), "BMP"))
                return false;
        }
        return true;
    }();
    static const QString path = made ? dir.path() : QString();
    return path;
}

QStringList Files()
{
    QStringList paths;
    for (const QFileInfo& info : QDir(Folder()).entryInfoList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name))
        paths << info.absoluteFilePath();
    return paths;
}

// If OV_FIXTURE_LIB_DIR is not defined, the module stays null and PictureDialog skips itself
// instead of failing to build.
struct Registry {
    ServicesApp app;
    void* module = nullptr;
    Registry()
    {
#ifdef OV_FIXTURE_LIB_DIR
        module = app.LoadFormats(OV_FIXTURE_LIB_DIR "/fmt_gdalbmp.so");
#endif
    }
};

void PictureDialog(benchmark::State& state)
{
    // Must come first, since the dialog is a widget and needs a living QApplication.
    App();
    // Static because the library may call this function several times while it settles the
    // iteration count; the plug-in is then loaded once and stays outside the timed loop.
    static Registry registry;
    if (!registry.module || Folder().isEmpty()) {
        state.SkipWithError("fmt_gdalbmp.so or the picture folder not available");
        return;
    }
    for (auto _ : state) {
        // Building and destroying the dialog fall inside the timed loop, so each pass starts
        // without thumbnails and measures a complete opening.
        CPictureDialog dialog(nullptr, nullptr, nullptr);
        dialog.LoadPictures(Folder(), registry.app.GetFileManager());
        // Guards the comparison: a dialog that gave up on some files would do less work and look
        // faster than it is.
        if (dialog.GetList()->GetPictureCount() != kFiles) {
            state.SkipWithError("not every file gave a thumbnail");
            return;
        }
        benchmark::DoNotOptimize(dialog.size());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void GdalTranslate(benchmark::State& state)
{
    // Registers GDAL's drivers, without which GDALOpen could not read the files.
    GDALAllRegister();
    const QStringList files = Files();
    std::vector<std::string> paths;
    for (const QString& f : files)
        paths.push_back(f.toStdString());
    // The list must end with a null pointer, as GDAL finds its end that way. The parsed options
    // are reused for all files and freed after the loop.
    const char* arguments[] = {"-of", "MEM", "-outsize", "32", "32", "-r", "nearest", nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments), nullptr);
    for (auto _ : state) {
        for (const std::string& path : paths) {
            GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
            GDALDatasetH small = GDALTranslate("", source, options, nullptr);
            // The pixels are fetched, as the thumbnail's are.
            uint8_t pixels[32 * 32 * 3];
            // The spacings 3, 96 and 1 interleave the three bands: column 2 of row 1 in the third
            // band lands at 96 + 6 + 2 = 104. The null band list means bands 1 to 3.
            if (!small || GDALDatasetRasterIO(small, GF_Read, 0, 0, 32, 32, pixels, 32, 32, GDT_Byte, 3, nullptr, 3,
                              96, 1)
                    != CE_None) {
                state.SkipWithError("GDALTranslate failed");
                return;
            }
            benchmark::DoNotOptimize(pixels);
            // Both datasets are closed within the pass; otherwise 200 more files would stay open
            // after each one.
            GDALClose(small);
            GDALClose(source);
        }
    }
    GDALTranslateOptionsFree(options);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(paths.size()));
}

void QtScaled(benchmark::State& state)
{
    App();
    const QStringList files = Files();
    for (auto _ : state) {
        for (const QString& path : files) {
            QImage image;
            // Decodes the full 512 x 512 picture before anything is scaled, so the cost of reading
            // every pixel is part of this anchor.
            image.load(path);
            const QImage small = image.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            benchmark::DoNotOptimize(small.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * files.size());
}

}  // namespace

// The names are looked up again in main(), so they must be changed in both places.
BENCHMARK(PictureDialog)->Name("PictureDialog_200_bmp_512")->Unit(benchmark::kMillisecond);
BENCHMARK(GdalTranslate)->Name("GDALTranslate_MEM_nearest_200_bmp_512")->Unit(benchmark::kMillisecond);
BENCHMARK(QtScaled)->Name("QImage_load_scaled_200_bmp_512")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* ours = "PictureDialog_200_bmp_512";
    std::printf("\ntime of the dialog's 200 thumbnails: %.1f ms\n", reporter.Time(ours));
    std::printf("anchor time over the dialog's (1.0 = as fast):\n");
    // Each anchor is divided by the dialog's time: 300 ms against 200 ms prints 1.500, meaning the
    // dialog is faster. An anchor without a time above zero, for instance one filtered out, prints
    // no line.
    for (const char* anchor : {"GDALTranslate_MEM_nearest_200_bmp_512", "QImage_load_scaled_200_bmp_512"}) {
        reporter.Pair(ours, anchor);
        if (reporter.Time(anchor) > 0 && reporter.Time(ours) > 0)
            std::printf("  %-40s %.1f ms  %.3f\n", anchor, reporter.Time(anchor),
                reporter.Time(anchor) / reporter.Time(ours));
    }
    benchmark::Shutdown();
    return 0;
}
