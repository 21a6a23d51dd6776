// The file browser's three measured paths, each beside its anchor in one run:
//  - filling the list in details style from a folder of 10,000 entries, beside
//    QDir::entryInfoList with QFileIconProvider::icon and QMimeDatabase::mimeTypeForFile over the
//    same entries, and beside QFileSystemModel up to directoryLoaded;
//  - the watch thread's messages per second for 10,000 creates and 10,000 removes in a two-level
//    tree, beside the line rate of inotifywait -m -r on the same run;
//  - preview thumbnails (PreviewFile, FitInView, one composed paint in a 150 x 150 window) of
//    500 TGA plasma pictures and 500 GeoTIFFs made from them, beside GDALTranslate in process
//    (-of MEM -outsize 150 150 -r nearest) and beside one montage -geometry 150x150+0+0 run
//    over the TGA files, per image.
// OV_FILEVIEW_BENCH_IMAGES sets the number of pictures of each kind (500).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QMimeDatabase>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gdal.h>
#include <gdal_utils.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <chrono>
#include <cstdio>
#include <thread>

#include "BrowserPane.h"
#include "FolderWatcher.h"
#include "shell/MainWindow.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "support/RateReporter.h"
#include "view/Preview.h"

namespace {

// Returns the existing application or makes the only one. It is never deleted, so it stays valid
// for static objects that are destroyed at exit.
QApplication* BenchApp()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return app;
    // Must be set before the constructor, which picks the platform plug-in. Offscreen lets the
    // widgets paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "bench_fileview";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// ---------------------------------------------------------------- the list

const QString& ListFolder()
{
    // Being static, the temporary folder lasts until the program ends and is then removed with its
    // files, so all list benchmarks see the same entries.
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 10000; ++i) {
            // The extension cycles with i: e_0.tga, e_1.txt, e_2.tif, e_3.tga. This gives three
            // file types in nearly equal shares, 3,334 of the first and 3,333 of each of the
            // others. The files are empty.
            const QByteArray name = QFile::encodeName(dir.path() + QStringLiteral("/e_%1.%2").arg(i).arg(
                                                          i % 3 == 0 ? "tga" : i % 3 == 1 ? "txt" : "tif"));
            const int fd = ::open(name.constData(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        made = true;
    }
    static const QString path = dir.path();
    return path;
}

void BM_ListFill(benchmark::State& state)
{
    BenchApp();
    const fileview::ShellItem folder = fileview::ShellItem::FromPath(ListFolder());
    // One list serves all iterations, so each Fill after the first also has to replace the rows of
    // the one before.
    fileview::CBrowserListCtrl list(nullptr, nullptr);
    list.SetStyle(1);
    for (auto _ : state) {
        list.Fill(nullptr, folder);
        benchmark::DoNotOptimize(list.Model()->rowCount());
    }
    // Reported so that a short or empty fill shows up beside its time.
    state.counters["rows"] = list.Model()->rowCount();
}
BENCHMARK(BM_ListFill)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListFill_Anchor_QtEntryInfoIconMime(benchmark::State& state)
{
    BenchApp();
    QFileIconProvider icons;
    QMimeDatabase mimes;
    for (auto _ : state) {
        // The flags include hidden and system entries but not the two dot entries, so the count is
        // that of the files made in ListFolder.
        const QFileInfoList entries = QDir(ListFolder()).entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                                       QDir::System | QDir::NoDotAndDotDot);
        size_t n = 0;
        for (const QFileInfo& info : entries) {
            const QIcon icon = icons.icon(info);
            // Summing the length of the type description and one for a valid icon makes every
            // result count, so none of the lookups can be optimised away.
            n += mimes.mimeTypeForFile(info).comment().size() + !icon.isNull();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ListFill_Anchor_QtEntryInfoIconMime)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListFill_Anchor_QFileSystemModel(benchmark::State& state)
{
    BenchApp();
    for (auto _ : state) {
        // A new model per iteration, because a model keeps the folders it has already read.
        QFileSystemModel model;
        bool loaded = false;
        // The model reads the folder on a thread of its own and reports back through the event
        // loop, so this flag changes only while events are being processed below.
        QObject::connect(&model, &QFileSystemModel::directoryLoaded, [&](const QString&) { loaded = true; });
        model.setRootPath(ListFolder());
        QElapsedTimer t;
        t.start();
        // Handles events for at most 10 ms per turn and gives up after 60 seconds, so a lost
        // signal cannot hang the run.
        while (!loaded && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        benchmark::DoNotOptimize(model.rowCount(model.index(ListFolder())));
    }
}
BENCHMARK(BM_ListFill_Anchor_QFileSystemModel)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---------------------------------------------------------------- the watch

constexpr int kWatchFiles = 10000;

// 10,000 creates then 10,000 removes in a two-level tree (10 folders of 10 subfolders).
void WatchWorkload(const QString& root)
{
    // The names are built first, so that the loops below consist of little more than the system
    // calls that cause the events.
    std::vector<QByteArray> names;
    names.reserve(kWatchFiles);
    // The last digit of i picks the folder and the digit before it the subfolder: file 123 goes to
    // a3/b2/f123. Each of the 100 subfolders receives 100 files.
    for (int i = 0; i < kWatchFiles; ++i)
        names.push_back(QFile::encodeName(root + QStringLiteral("/a%1/b%2/f%3").arg(i % 10).arg((i / 10) % 10).arg(i)));
    for (const QByteArray& n : names) {
        const int fd = ::open(n.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    // Removing starts only after every file was created, so each file gives one create and one
    // remove, 20,000 events in all.
    for (const QByteArray& n : names)
        ::unlink(n.constData());
}

// The caller owns the temporary folder and must keep it alive while the returned path is in use.
QString MakeWatchTree(QTemporaryDir& dir)
{
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b)
            QDir().mkpath(dir.path() + QStringLiteral("/a%1/b%2").arg(a).arg(b));
    return dir.path();
}

void BM_WatchThroughput(benchmark::State& state)
{
    for (auto _ : state) {
        // Making the tree and setting up the watches is kept out of the measured time.
        state.PauseTiming();
        QTemporaryDir dir;
        const QString root = MakeWatchTree(dir);
        fileview::WatchTarget target;
        fileview::WatchEvent newPath, endThread, confirm;
        // Atomic so that deliver can add to it on another thread while this one polls it.
        std::atomic<size_t> delivered{0};
        target.deliver = [&](const std::string&, std::vector<fileview::WatchMessage>&& m) { delivered += m.size(); };
        fileview::FolderWatcher watcher(&target, &newPath, &endThread, &confirm);
        watcher.Start();
        watcher.SetPath(root.toStdString());
        // 111 is the root plus 10 folders plus 100 subfolders. The workload must not start
        // earlier, because files created in a folder that is not yet watched give no events.
        while (watcher.WatchedFolders() < 111)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        state.ResumeTiming();
        WatchWorkload(root);
        // The 30 second limit counts from the end of the workload, not from its start. It ends the
        // wait when messages are lost, and the "messages" counter then shows fewer than 20,000.
        const auto t0 = std::chrono::steady_clock::now();
        while (delivered.load() < 2 * kWatchFiles && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30))
            std::this_thread::yield();
        state.PauseTiming();
        // Stopped explicitly while the target, the events and the counter that the watcher was
        // given are still alive.
        watcher.Stop();
        state.counters["messages"] = static_cast<double>(delivered.load());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WatchThroughput)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WatchThroughput_Anchor_Inotifywait(benchmark::State& state)
{
    BenchApp();
    double lastLines = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString root = MakeWatchTree(dir);
        QProcess peer;
        peer.start("inotifywait", {"-m", "-r", "-e", "create,delete", "--format", "%e|%w%f", root});
        peer.waitForStarted();
        QByteArray said;
        // inotifywait writes to standard error once its watches are in place. At most 200 turns of
        // 50 ms wait for that, about 10 seconds, before the workload starts regardless.
        for (int i = 0; i < 200 && !said.contains("established"); ++i) {
            peer.waitForReadyRead(50);
            said += peer.readAllStandardError();
        }
        // Until every line came, or none came for a second (a line rate, measured to the last line).
        const auto t0 = std::chrono::steady_clock::now();
        WatchWorkload(root);
        qsizetype lines = 0;
        auto last = t0;
        while (lines < 2 * kWatchFiles && std::chrono::steady_clock::now() - last < std::chrono::seconds(1)) {
            peer.waitForReadyRead(10);
            // Counts line ends, so a line that arrives in two pieces is counted once, when its end
            // comes in.
            const qsizetype n = peer.readAllStandardOutput().count('\n');
            if (n > 0) {
                lines += n;
                last = std::chrono::steady_clock::now();
            }
        }
        // With -m the tool runs until it is stopped.
        peer.kill();
        peer.waitForFinished();
        // The time runs from the start of the workload to the last output received, so the silent
        // second that ends the loop is left out. The library uses this value because of
        // UseManualTime in the registration.
        state.SetIterationTime(std::chrono::duration<double>(last - t0).count());
        lastLines = static_cast<double>(lines);
    }
    state.counters["lines"] = lastLines;
}
BENCHMARK(BM_WatchThroughput_Anchor_Inotifywait)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// ---------------------------------------------------------------- thumbnails

int ImageCount()
{
    const QByteArray v = qgetenv("OV_FILEVIEW_BENCH_IMAGES");
    const int n = v.isEmpty() ? 500 : v.toInt();
    return n > 0 ? n : 500;
}

// The pictures, made once and kept beside the program.
const QString& ThumbFolder()
{
    // applicationDirPath needs a running application, so BenchApp must have been called before;
    // main does this.
    static const QString folder = QCoreApplication::applicationDirPath() + "/bench_data/fileview";
    // Spares the later calls the thousand file checks, since ThumbFiles asks for the folder twice
    // per picture.
    static bool made = false;
    if (!made) {
        QDir().mkpath(folder);
        for (int i = 0; i < ImageCount(); ++i) {
            // Padded to four digits: f_0007.tga and its converted copy g_0007.tif. Only missing
            // files are made, so later runs start quickly, and raising the count adds just the new
            // ones.
            const QString tga = folder + QStringLiteral("/f_%1.tga").arg(i, 4, 10, QLatin1Char('0'));
            const QString tif = folder + QStringLiteral("/g_%1.tif").arg(i, 4, 10, QLatin1Char('0'));
            if (!QFile::exists(tga))
                QProcess::execute("convert", {"-size", "512x512", "-seed", QString::number(i + 1), "plasma:fractal",
                                              "-depth", "8", "-type", "TrueColor", tga});
            if (!QFile::exists(tif)) {
                // gdal_translate's work, in process (the tool's start-up would dominate).
                GDALAllRegister();
                if (GDALDatasetH src = GDALOpen(QFile::encodeName(tga).constData(), GA_ReadOnly)) {
                    char* args[] = {const_cast<char*>("-of"), const_cast<char*>("GTiff"), nullptr};
                    GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
                    if (GDALDatasetH out = GDALTranslate(QFile::encodeName(tif).constData(), src, options, nullptr))
                        GDALClose(out);
                    GDALTranslateOptionsFree(options);
                    GDALClose(src);
                }
            }
        }
        made = true;
    }
    return folder;
}

// Alternates TGA and GeoTIFF and returns twice ImageCount() names, which is why main divides by 2
// * n. The first call also makes the pictures, so callers do it before their timed loop.
QStringList ThumbFiles()
{
    QStringList files;
    for (int i = 0; i < ImageCount(); ++i) {
        files << ThumbFolder() + QStringLiteral("/f_%1.tga").arg(i, 4, 10, QLatin1Char('0'));
        files << ThumbFolder() + QStringLiteral("/g_%1.tif").arg(i, 4, 10, QLatin1Char('0'));
    }
    return files;
}

// The program with the TGA reader and the GeoTIFF reader, on a private profile.
struct ThumbProgram {
    // Declared before app, so the folders are removed only after the program that uses them is
    // gone.
    QTemporaryDir config, work, data;
    std::unique_ptr<COrvApp> app;
    ThumbProgram()
    {
        BenchApp();
        // The data folder, the application names and the settings path have to be in place before
        // the first COrvApp is constructed, or it could pick up the user's own profile.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Telvora"));
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        // The readers are copied into LIB under the private working folder, which is entered in
        // the settings below.
        QDir(work.path()).mkpath(QStringLiteral("LIB"));
        // QFile::copy does not overwrite, which is no obstacle in a new temporary folder.
        QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), work.path() + "/LIB/fmt_targa.so");
        if (*OV_FIXTURE_LIB_DIR)
            QFile::copy(QStringLiteral(OV_FIXTURE_LIB_DIR "/fmt_gdalraster.so"), work.path() + "/LIB/fmt_gdalraster.so");
        // Stays in force until the constructor ends, so it covers both the settings step and the
        // start of the real program.
        ov::ResourceModuleScope resources(ov::ProgramResources());
        {
            // A short-lived instance that only stores the working folder, under a group and key
            // that mean "General" and "Working folder". The braces end its life before the real
            // one is made, so two never exist at once.
            COrvApp first;
            first.LoadSettings();
            first.GetSettings().Item("Общие", "Рабочий каталог")->SetString(work.path().toUtf8().constData(), 0);
        }
        app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        app->InitInstance();
    }
    ~ThumbProgram()
    {
        // The main window is closed while the application object still exists. Both tests allow
        // for a program that has no frame.
        if (app && app->GetFrame())
            app->GetFrame()->close();
        app.reset();
    }
};

void BM_Thumbnails_PreviewPath(benchmark::State& state)
{
    const QStringList files = ThumbFiles();
    // Started after the pictures exist and before the loop, so neither the conversion nor the
    // program start is timed.
    ThumbProgram program;
    QWidget pane;
    pane.resize(150, 150);
    Ckor_Preview* preview = ov::CreatePreview(program.app.get(), &pane, ov::RECT{0, 0, 150, 150});
    // Without scroll bars the full 150 x 150 area is left for the picture.
    preview->ShowScrollBar(0);
    preview->EnableWindow(0);
    preview->GetHWnd()->setGeometry(0, 0, 150, 150);
    preview->GetHWnd()->show();
    pane.show();
    int shown = 0;
    for (auto _ : state) {
        // Reset so that the counter describes one pass over the files, not the sum of several.
        shown = 0;
        for (const QString& f : files) {
            shown += preview->PreviewFile(QFile::encodeName(f).constData());
            preview->FitInView();
            // grab renders the widget into a pixmap at once, so the paint is part of the measured
            // time without waiting for the event loop.
            benchmark::DoNotOptimize(preview->GetHWnd()->grab());
        }
    }
    // Done while the pane and the program still exist, as both go out of scope at the end of the
    // function.
    ov::DeletePreview(preview);
    state.counters["shown"] = shown;
}
BENCHMARK(BM_Thumbnails_PreviewPath)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Thumbnails_Anchor_GDALTranslate(benchmark::State& state)
{
    const QStringList files = ThumbFiles();
    GDALAllRegister();
    char* args[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), const_cast<char*>("-outsize"),
                    const_cast<char*>("150"), const_cast<char*>("150"), const_cast<char*>("-r"),
                    const_cast<char*>("nearest"), nullptr};
    for (auto _ : state) {
        for (const QString& f : files) {
            // Opening and closing the file is timed, since the preview path also starts from a
            // file name. A file that does not open is left out.
            GDALDatasetH src = GDALOpen(QFile::encodeName(f).constData(), GA_ReadOnly);
            if (!src)
                continue;
            GDALTranslateOptions* options = GDALTranslateOptionsNew(args, nullptr);
            // The MEM format needs no file name. The result is dropped at once, as only the work
            // of making it matters.
            GDALDatasetH out = GDALTranslate("", src, options, nullptr);
            GDALTranslateOptionsFree(options);
            if (out)
                GDALClose(out);
            GDALClose(src);
        }
    }
}
BENCHMARK(BM_Thumbnails_Anchor_GDALTranslate)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Thumbnails_Anchor_Montage(benchmark::State& state)
{
    // Called only to make the pictures before timing starts; the names are put together again
    // below.
    ThumbFiles();
    QTemporaryDir out;
    for (auto _ : state) {
        // f_*.tga of the folder, named one by one so that a smaller count takes only its own.
        QStringList args{"-geometry", "150x150+0+0"};
        for (int i = 0; i < ImageCount(); ++i)
            args << ThumbFolder() + QStringLiteral("/f_%1.tga").arg(i, 4, 10, QLatin1Char('0'));
        args << out.path() + "/sheet.png";
        // Blocks until montage has ended. One process handles all pictures, so its start-up is
        // spread over them in the time per image.
        QProcess::execute("montage", args);
    }
}
BENCHMARK(BM_Thumbnails_Anchor_Montage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Keeps each run's adjusted real time (milliseconds) by name for the ratios.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The adjusted time is in the unit the benchmark was registered with. It is
            // milliseconds only because every registration here says kMillisecond, and a new one
            // must do so too.
            m_ms.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
            for (const auto& [key, counter] : run.counters)
                m_counters[run.benchmark_name() + "#" + key] = counter.value;
        }
    }
    // Finds a counter by the start of the run name and the key at the end, so callers need not
    // know the suffixes added by the library. Returns 0 when nothing matches.
    double Counter(const std::string& prefix, const std::string& key) const
    {
        for (const auto& [name, value] : m_counters)
            if (name.rfind(prefix + "/", 0) == 0 && name.size() > key.size() &&
                name.compare(name.size() - key.size() - 1, std::string::npos, "#" + key) == 0)
                return value;
        return 0.0;
    }
    // The time of the first run whose name starts with `prefix`; 0 when none ran.
    double Ms(const std::string& prefix) const
    {
        // Also accepts the bare name, for a run to which the library added no suffix.
        for (const auto& [name, ms] : m_ms)
            if (name.rfind(prefix + "/", 0) == 0 || name == prefix)
                return ms;
        return 0.0;
    }

private:
    std::vector<std::pair<std::string, double>> m_ms;
    std::map<std::string, double> m_counters;
};

}  // namespace

int main(int argc, char** argv)
{
    // Comes first so that the library takes its own options from the command line before anything
    // runs.
    benchmark::Initialize(&argc, argv);
    BenchApp();
    TimeReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    // Gives 0 when either side has no time, for instance because a filter left it out, so a
    // printed 0.000 means "not measured".
    auto ratio = [](double ours, double anchor) { return ours > 0 && anchor > 0 ? ours / anchor : 0.0; };
    ov::bench::PrintPair("BM_ListFill", "BM_ListFill_Anchor_QtEntryInfoIconMime");
    ov::bench::PrintPair("BM_ListFill", "BM_ListFill_Anchor_QFileSystemModel");
    ov::bench::PrintPair("BM_WatchThroughput", "BM_WatchThroughput_Anchor_Inotifywait");
    ov::bench::PrintPair("BM_Thumbnails_PreviewPath", "BM_Thumbnails_Anchor_GDALTranslate");
    ov::bench::PrintPair("BM_Thumbnails_PreviewPath", "BM_Thumbnails_Anchor_Montage");
    std::printf("\nours / anchor time (below 1.0 = faster):\n");
    const double fill = times.Ms("BM_ListFill");
    std::printf("  list fill, 10,000 entries, details    / entryInfoList+icon+mime  %.3f\n",
                ratio(fill, times.Ms("BM_ListFill_Anchor_QtEntryInfoIconMime")));
    std::printf("  list fill, 10,000 entries, details    / QFileSystemModel loaded  %.3f\n",
                ratio(fill, times.Ms("BM_ListFill_Anchor_QFileSystemModel")));
    const double watch = times.Ms("BM_WatchThroughput");
    const double peer = times.Ms("BM_WatchThroughput_Anchor_Inotifywait");
    // Turns milliseconds into a rate over the 20,000 messages the benchmark waits for: 500 ms
    // gives 40,000 per second. This presumes that the wait ended by count and not by its time
    // limit.
    const double ourRate = watch > 0 ? 2.0 * kWatchFiles / (watch / 1000.0) : 0.0;
    // Uses the lines actually received, because that benchmark may end on silence with fewer than
    // 20,000.
    const double peerRate = peer > 0 ? times.Counter("BM_WatchThroughput_Anchor_Inotifywait", "lines") / (peer / 1000.0) : 0.0;
    std::printf("  watch messages/s %.0f                 / inotifywait lines/s %.0f   %.3f (rate ratio, above 1.0 = faster)\n",
                ourRate, peerRate, peerRate > 0 ? ourRate / peerRate : 0.0);
    const double n = ImageCount();
    // One timed pass covers both kinds of picture, so with 500 of each the total is divided by
    // 1,000: 3,000 ms means 3.00 ms per image.
    const double ours = times.Ms("BM_Thumbnails_PreviewPath") / (2 * n);
    const double gdal = times.Ms("BM_Thumbnails_Anchor_GDALTranslate") / (2 * n);
    // Divided by n alone, since montage gets only the TGA files.
    const double montage = times.Ms("BM_Thumbnails_Anchor_Montage") / n;
    std::printf("  thumbnail per image (%.2f ms)          / GDALTranslate (%.2f ms)    %.3f\n", ours, gdal, ratio(ours, gdal));
    std::printf("  thumbnail per image (%.2f ms)          / montage (%.2f ms)          %.3f\n", ours, montage,
                ratio(ours, montage));
    benchmark::Shutdown();
    return 0;
}
