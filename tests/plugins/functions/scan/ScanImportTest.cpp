// The two imports end to end on SANE's "test" backend, against scanimage's pictures of the same
// devices. Every test writes the backend's configuration into this process's SANE_CONFIG_DIR,
// set before anything starts a session.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ScanDialogs.h"
#include "ScanStrings.h"
#include "ScanTestSupport.h"
#include "ScannerThread.h"
#include <sane/sane.h>
#include "BarsTestSupport.h"
#include "RequirePeers.h"

namespace {

// How often this process's scanner code started, ended and listed a SANE session; how often a
// session was started while another was still open; how long each listing is held back first.
struct SaneCallCounts {
    std::atomic<int> inits{0};
    std::atomic<int> exits{0};
    std::atomic<int> lists{0};
    std::atomic<int> listingsBegun{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> listingDelayMs{0};
};
SaneCallCounts& SaneCalls()
{
    static SaneCallCounts counts;
    return counts;
}

// How many of the next threads made through std::thread are refused, as a loaded machine may.
std::atomic<int>& RefusedThreadStarts()
{
    static std::atomic<int> count{0};
    return count;
}

}  // namespace

// The sanitizer's own wrapper when its run-time is linked into the test (clang's); otherwise the
// next definition, a sanitizer's shared run-time (GCC's) or the C library.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    Dl_info where{};
    if (RefusedThreadStarts().load() > 0 && dladdr(reinterpret_cast<void*>(start), &where) && where.dli_fname &&
        std::strstr(where.dli_fname, "libstdc++") && RefusedThreadStarts().fetch_sub(1) > 0)
        return EAGAIN;
    if (__interceptor_pthread_create)
        return __interceptor_pthread_create(thread, attributes, start, argument);
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attributes, start, argument);
}

// The scanner code linked into this test calls these, which count and pass on to libsane.
extern "C" SANE_Status sane_init(SANE_Int* version, SANE_Auth_Callback authorize)
{
    if (SaneCalls().inits.load() != SaneCalls().exits.load())
        SaneCalls().overlaps.fetch_add(1);
    SaneCalls().inits.fetch_add(1);
    static auto next = reinterpret_cast<SANE_Status (*)(SANE_Int*, SANE_Auth_Callback)>(dlsym(RTLD_NEXT, "sane_init"));
    return next(version, authorize);
}

extern "C" void sane_exit(void)
{
    SaneCalls().exits.fetch_add(1);
    static auto next = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "sane_exit"));
    next();
}

// The parameters of the last frame the scanner code started.
static SANE_Parameters& LastFrame()
{
    static SANE_Parameters last{};
    return last;
}

extern "C" SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters* parameters)
{
    static auto next =
        reinterpret_cast<SANE_Status (*)(SANE_Handle, SANE_Parameters*)>(dlsym(RTLD_NEXT, "sane_get_parameters"));
    const SANE_Status status = next(handle, parameters);
    if (status == SANE_STATUS_GOOD && parameters)
        LastFrame() = *parameters;
    return status;
}

extern "C" SANE_Status sane_get_devices(const SANE_Device*** list, SANE_Bool local)
{
    static auto next =
        reinterpret_cast<SANE_Status (*)(const SANE_Device***, SANE_Bool)>(dlsym(RTLD_NEXT, "sane_get_devices"));
    SaneCalls().listingsBegun.fetch_add(1);
    // A backend's network probe, which waits out its own time-outs.
    if (const int delay = SaneCalls().listingDelayMs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    const SANE_Status status = next(list, local);
    SaneCalls().lists.fetch_add(1);
    return status;
}

namespace {

const std::string& SaneDir()
{
    static const std::string dir = [] {
        std::string d = MakeProcessTestDir(::testing::TempDir(), "ov_sane");
        setenv("SANE_CONFIG_DIR", d.c_str(), 1);
        return d;
    }();
    return dir;
}
// Before main: no session may start before the variable is set.
const bool kSaneDirSet = !SaneDir().empty();
// The test backend leaks the buffer of a read that is cancelled or fails. Kept loaded, it is
// named in the leak report and its own leaks are left out; a backend that stays loaded keeps
// the values of its configuration from one session to the next, so every configuration below
// states each of them.
void* const kTestBackend = dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);

void WriteSaneConfig(const std::string& dll, const std::vector<std::string>& test)
{
    std::ofstream(SaneDir() + "/dll.conf") << dll;
    std::ofstream out(SaneDir() + "/test.conf");
    for (const std::string& line : test)
        out << line << "\n";
}

std::vector<std::string> ColourPattern(const std::string& resolution = "75")
{
    return {"number_of_devices 2", "mode Color", "resolution " + resolution, "test-picture \"Color pattern\"",
            "hand-scanner false", "three-pass false", "read-delay false", "read-status-code \"Default\"",
            "tl_x 0.0", "tl_y 0.0", "br_x 80.0", "br_y 100.0"};
}

// scanimage's picture of a device as R, G, B bytes (grey pages as grey bytes).
std::vector<uint8_t> ScanimageBytes(const std::string& arguments, const char* kind = "rgb")
{
    const std::string pnm = SaneDir() + "/ref.pnm";
    const std::string out = ScanShell("SANE_CONFIG_DIR='" + SaneDir() + "' scanimage " + arguments + " --format=pnm > '" +
                                      pnm + "' && convert '" + pnm + "' -depth 8 " + kind + ":-");
    return std::vector<uint8_t>(out.begin(), out.end());
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Answers the imports' windows as a user would: message boxes are recorded and closed, the
// device list picks a row, the options dialog takes a mode, the progress dialog is cancelled
// at its first report when asked.
class ScanAnswerer : public QObject {
public:
    ScanAnswerer()
    {
        // Its timer needs the application, which a test may not have made yet.
        ScanTestQApp();
        connect(&m_timer, &QTimer::timeout, this, [this] { Look(); });
        m_timer.start(0);
    }
    std::vector<std::string> messages;
    int deviceRow = 0;
    bool cancelDeviceList = false;
    std::string mode;
    int resolution = 0;
    bool cancelAtFirstProgress = false;
    QString stopText;
    bool stopEnabled = true;
    std::function<void()> onDeviceList;
    std::function<void(QWidget*)> onSourceWindow;

private:
    // With OV_SCAN_SCREENSHOT_DIR set (a run under xvfb-run on the xcb platform), each window's
    // picture goes once to DIR/name.png.
    void Shot(QWidget* window, const char* name)
    {
        const char* dir = std::getenv("OV_SCAN_SCREENSHOT_DIR");
        if (!dir || !m_shot.insert(name).second)
            return;
        window->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
    void Look()
    {
        if (cancelAtFirstProgress)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "ProgressDlg" && w->isVisible()) {
                    auto* text = w->findChild<QLabel*>("1001");
                    auto* button = w->findChild<QPushButton*>("2");
                    if (text && button && !text->text().isEmpty() && button->isEnabled()) {
                        Shot(w, "progress");
                        button->click();
                        stopText = button->text();
                        stopEnabled = button->isEnabled();
                        cancelAtFirstProgress = false;
                    }
                }
        if (onSourceWindow)
            for (QWidget* w : QApplication::topLevelWidgets())
                // By name: the program's own plug-in has a copy of the window class of its own.
                if (w->objectName() == "SourceWindow" && w->isVisible()) {
                    Shot(w, "source_window");
                    auto next = std::move(onSourceWindow);
                    onSourceWindow = nullptr;
                    next(w);
                    return;
                }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(box->text().toStdString());
            box->done(0);
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog)
            return;
        if (dialog->objectName() == "SelectDeviceDlg") {
            if (onDeviceList) {
                auto call = std::move(onDeviceList);
                onDeviceList = nullptr;
                call();
            }
            if (cancelDeviceList) {
                dialog->reject();
                return;
            }
            if (auto* list = dialog->findChild<QListWidget*>("devices"))
                list->setCurrentRow(deviceRow);
            Shot(dialog, "device_list");
            dialog->accept();
        } else if (dialog->objectName() == "DeviceDlg") {
            if (auto* combo = dialog->findChild<QComboBox*>("mode"); combo && !mode.empty())
                combo->setCurrentText(QString::fromStdString(mode));
            if (auto* spin = dialog->findChild<QSpinBox*>("resolution"); spin && resolution > 0)
                spin->setValue(resolution);
            Shot(dialog, "device_options");
            dialog->accept();
        }
    }
    QTimer m_timer;
    std::set<std::string> m_shot;
};

// The entries the import submenu gets when it opens: text and command id.
std::vector<std::pair<std::string, unsigned>> OpenImportMenu(FunctionTestApp& app, QMenu& menu)
{
    menu.clear();
    app.Functions().SendMessageA(FNMSG_MENU_POPUP, reinterpret_cast<intptr_t>(&menu), 0, &menu);
    std::vector<std::pair<std::string, unsigned>> items;
    for (QAction* a : menu.actions())
        items.emplace_back(a->text().toStdString(), a->data().toUInt());
    return items;
}

// Whether a source window still exists.
bool SourceWindowLeft()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "SourceWindow")
            return true;
    return false;
}

// A device import that is cancelled or fails while its frame is still coming, at 600 dpi. The
// backend's reader thread writes 30 lines at a time into a pipe, sleeping the read delay before
// each write, and the backend's cancel closes that pipe and then kills the thread
// asynchronously. A reader whose write fails on the closed pipe formats the error with the C
// library's message lookup, and killed there it leaves the library's locale locks held for good:
// the next setlocale or freelocale of the process (at the latest at exit) waits forever. So the
// reader must be asleep whenever the pipe closes: the longest delay, and 30 lines that go into
// the drained pipe in one piece without ever waiting. A 10 mm square keeps them small at 600 dpi
// (236 grey bytes a line, 7 080 bytes a write) and the frame short (8 writes).
constexpr int kInterruptedDpi = 600;
constexpr int kInterruptedPixels = 236;   // 10 mm at 600 dpi
std::vector<std::string> InterruptedPattern()
{
    return {"number_of_devices 2", "mode Gray", "resolution " + std::to_string(kInterruptedDpi),
            "test-picture \"Color pattern\"", "hand-scanner false", "three-pass false", "read-delay true",
            "read-delay-duration 200000", "read-status-code \"Default\"", "tl_x 0.0", "tl_y 0.0", "br_x 10.0",
            "br_y 10.0"};
}

}  // namespace

class ScanImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ScanHasTool("scanimage") || !ScanHasTool("convert"))
            OV_PEER_MISSING() << "sane-utils or ImageMagick missing";
    }
    void Start(int intervalMs = 5000)
    {
        scan::SetScannerInterval(intervalMs);
        app = std::make_unique<ScanTestApp>();
        app->Functions().NotifyStartup();
    }
    void TearDown() override
    {
        if (app)
            app->Functions().NotifyClosing();
        app.reset();
        scan::SetScannerInterval(5000);
    }
    bool Enabled() { return scan::ImportFromDeviceEnable(app->Context(), nullptr); }
    // A device import cancelled at the first report of its progress dialog.
    void RunCancelledImport(ScanAnswerer& answer)
    {
        WriteSaneConfig("test\n", InterruptedPattern());
        Start();
        ASSERT_TRUE(WaitEnabled());
        answer.cancelAtFirstProgress = true;
        answer.resolution = kInterruptedDpi;
        LastFrame() = SANE_Parameters{};
        ASSERT_TRUE(app->Run("ImportFromDevice"));
        // The frame that was cancelled was the 600 dpi one.
        EXPECT_EQ(LastFrame().pixels_per_line, kInterruptedPixels);
        EXPECT_EQ(LastFrame().lines, kInterruptedPixels);
    }
    bool WaitEnabled(int ms = 5000)
    {
        return WaitFor([this] { return Enabled(); }, ms);
    }
    std::vector<std::string> Titles()
    {
        std::vector<std::string> t;
        for (auto* d : app->docs)
            t.push_back(d->GetTitle());
        return t;
    }
    std::unique_ptr<ScanTestApp> app;
};


// test:0 with the dialog's defaults takes the feeder: ten documents equal to scanimage's
// picture at 75 dpi; a grey import goes on counting, R = G = B = scanimage's grey.
TEST_F(ScanImport, DeviceImportEqualsScanimage)
{
    WriteSaneConfig("test\n", ColourPattern());
    const std::vector<uint8_t> colour = ScanimageBytes("-d test:0");
    // The grey import at 25 dpi, to keep the test short.
    const std::vector<uint8_t> grey = ScanimageBytes("-d test:0 --mode Gray --resolution 25", "gray");
    ASSERT_EQ(colour.size(), 236u * 295 * 3);
    ASSERT_EQ(grey.size(), 78u * 98);
    const std::string listed = ScanShell("SANE_CONFIG_DIR='" + SaneDir() + "' scanimage -L");
    EXPECT_NE(listed.find("`test:0'"), std::string::npos);
    EXPECT_NE(listed.find("`test:1'"), std::string::npos);
    Start();
    ASSERT_TRUE(WaitEnabled());

    ScanAnswerer answer;
    ASSERT_TRUE(app->Run("ImportFromDevice"));
    EXPECT_TRUE(answer.messages.empty());
    ASSERT_EQ(app->docs.size(), 10u);
    for (size_t i = 0; i < 10; ++i) {
        FunctionTestDoc* d = app->docs[i];
        EXPECT_EQ(d->GetTitle(), "Изображение " + std::to_string(i + 1));
        Ckor_Raster* raster = RasterAt(d, 0);
        ASSERT_TRUE(raster);
        EXPECT_EQ(raster->GetWidth(), 236);
        EXPECT_EQ(raster->GetHeight(), 295);
        EXPECT_EQ(raster->GetPixelType(0), 1);
        EXPECT_TRUE(RasterRgb(raster) == colour) << "page " << i;
        double x = 0, y = 0;
        d->GetInfo()->GetPrintResolution().Get(0, &x, &y);
        EXPECT_NEAR(x, 75.0, 0.01);
    }

    answer.mode = "Gray";
    answer.resolution = 25;
    ASSERT_TRUE(app->Run("ImportFromDevice"));
    ASSERT_EQ(app->docs.size(), 20u);
    EXPECT_EQ(app->docs[10]->GetTitle(), "Изображение 11");
    EXPECT_EQ(app->docs[19]->GetTitle(), "Изображение 20");
    std::vector<uint8_t> expected;
    for (uint8_t g : grey)
        expected.insert(expected.end(), {g, g, g});
    EXPECT_TRUE(RasterRgb(RasterAt(app->docs[15], 0)) == expected);
}

// Lines -1 (a hand scanner): the page is as high as what arrived, equal to scanimage's; three
// passes give the same picture as one. At 25 dpi, to keep the test short.
TEST_F(ScanImport, UnknownHeightAndThreePasses)
{
    for (const char* option : {"hand-scanner true", "three-pass true"}) {
        std::vector<std::string> config = ColourPattern("25");
        config.push_back(option);
        WriteSaneConfig("test\n", config);
        const std::vector<uint8_t> reference = ScanimageBytes("-d test:0");
        Start();
        ASSERT_TRUE(WaitEnabled());
        ScanAnswerer answer;
        ASSERT_TRUE(app->Run("ImportFromDevice"));
        ASSERT_EQ(app->docs.size(), 10u) << option;
        Ckor_Raster* raster = RasterAt(app->docs[0], 0);
        ASSERT_TRUE(raster);
        EXPECT_EQ(raster->GetWidth() * raster->GetHeight() * 3, static_cast<int64_t>(reference.size())) << option;
        EXPECT_TRUE(RasterRgb(raster) == reference) << option;
        TearDown();
    }
}

// A read error shows string 8 and makes nothing.
TEST_F(ScanImport, ReadFailureShowsString8)
{
    std::vector<std::string> failing = InterruptedPattern();
    failing.push_back("read-status-code \"SANE_STATUS_IO_ERROR\"");
    WriteSaneConfig("test\n", failing);
    Start();
    ASSERT_TRUE(WaitEnabled());
    ScanAnswerer answer;
    ASSERT_TRUE(app->Run("ImportFromDevice"));
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0], scan::Text(IDS_SCAN_FAILED));
    EXPECT_TRUE(app->docs.empty());
}

// A second run while the first waits answers false at once and changes nothing; the command
// is disabled meanwhile. Cancelling the device list imports nothing and says nothing.
TEST_F(ScanImport, SecondRunWhileTheFirstWaits)
{
    WriteSaneConfig("test\n", ColourPattern());
    Start();
    ASSERT_TRUE(WaitEnabled());
    ScanAnswerer answer;
    bool second = true;
    bool enabledDuring = true;
    answer.onDeviceList = [&] {
        second = app->Run("ImportFromDevice");
        enabledDuring = Enabled();
    };
    answer.cancelDeviceList = true;
    ASSERT_TRUE(app->Run("ImportFromDevice"));
    EXPECT_FALSE(second);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(app->docs.empty());
    EXPECT_TRUE(answer.messages.empty());
    EXPECT_TRUE(Enabled());
}

// Left idle without a device, the scanner thread lists the devices again at every interval
// within the one session it opened: SANE is not restarted, and the process's descriptors stay
// as they were (restarting leaked the backends' descriptors until select() aborted).
TEST_F(ScanImport, IdleEnumerationKeepsOneSession)
{
    WriteSaneConfig("", ColourPattern());
    const int initsBefore = SaneCalls().inits.load();
    const int exitsBefore = SaneCalls().exits.load();
    const int listsBefore = SaneCalls().lists.load();
    Start(20);
    QCoreApplication::processEvents();
    ASSERT_TRUE(WaitFor([&] { return SaneCalls().lists.load() - listsBefore >= 3; }, 5000));
    const int descriptors = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files).size();
    ASSERT_TRUE(WaitFor([&] { return SaneCalls().lists.load() - listsBefore >= 40; }, 20000));
    EXPECT_FALSE(Enabled());
    EXPECT_EQ(SaneCalls().inits.load() - initsBefore, 1);
    EXPECT_EQ(SaneCalls().exits.load() - exitsBefore, 0);
    EXPECT_EQ(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files).size(), descriptors);
}

// A thread refused at the program's start (a loaded machine may refuse one). The first command's
// refused, the second command starts the one thread that both share: the device import is
// enabled once the devices are found. Every start refused, nothing is found or listed. Either
// way the close gives the scanner back whole: the next program finds the devices again.
TEST_F(ScanImport, RefusedThreadStart)
{
    WriteSaneConfig("test\n", ColourPattern());
    RefusedThreadStarts() = 1;
    Start();
    EXPECT_EQ(RefusedThreadStarts().load(), 0);
    EXPECT_TRUE(WaitEnabled());
    TearDown();

    RefusedThreadStarts() = 1000;
    Start();
    RefusedThreadStarts() = 0;
    QMenu menu(QString::fromStdString(scan::Text(IDS_SCAN_IMPORT_MENU)));
    EXPECT_TRUE(OpenImportMenu(*app, menu).empty());
    EXPECT_FALSE(Enabled());
    TearDown();

    Start();
    EXPECT_TRUE(WaitEnabled());
    EXPECT_EQ(OpenImportMenu(*app, menu).size(), 2u);
}

// The scanner thread taken during the start-up opens its session only once the user-interface
// thread's loop first waits for events, or at once for a job that comes first; a program closed
// before either never opens one. The time limit needs the loop too: none runs here until asked.
TEST_F(ScanImport, SessionWaitsForTheFirstIdlePass)
{
    WriteSaneConfig("test\n", ColourPattern());
    const auto sessionsSince = [](int before) { return SaneCalls().inits.load() - before; };
    const auto spinUntil = [](const std::function<bool()>& condition) {
        // Without processing events: only the scanner thread can make it true.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };

    // Closed before the loop ran: no session, and nothing of the wait is left to run later.
    int before = SaneCalls().inits.load();
    const int exitsBefore = SaneCalls().exits.load();
    Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TearDown();
    {
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(sessionsSince(before), 0);
    EXPECT_EQ(SaneCalls().exits.load(), exitsBefore);

    // A job comes first: it finds the session open, past the time limit that nothing ran.
    before = SaneCalls().inits.load();
    Start();
    scan::CScannerThread* scanner = scan::AcquireScanner();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sessionsSince(before), 0);
    EXPECT_FALSE(scanner->SessionOpen());
    std::atomic<int> openInJob{-1};
    scanner->Post([&] { openInJob = scanner->SessionOpen() ? 1 : 0; });
    EXPECT_TRUE(spinUntil([&] { return openInJob.load() >= 0; }));
    EXPECT_EQ(openInJob.load(), 1);
    EXPECT_EQ(sessionsSince(before), 1);
    scan::ReleaseScanner();
    TearDown();

    // The loop's first wait for events opens it, and the devices are found.
    before = SaneCalls().inits.load();
    Start();
    EXPECT_EQ(sessionsSince(before), 0);
    {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(spinUntil([&] { return sessionsSince(before) == 1; }));
    EXPECT_TRUE(WaitEnabled());
    EXPECT_EQ(sessionsSince(before), 1);
}

// The source import: the submenu lists both devices with fresh ids each time it opens; test:1
// scans ten pictures from the feeder and one from the flatbed, all "Изображение 1"; while the
// source is open the submenu adds nothing; "Закрыть" ends it without a message.
TEST_F(ScanImport, SourceImportFromTheSubmenu)
{
    WriteSaneConfig("test\n", ColourPattern());
    const std::vector<uint8_t> reference = ScanimageBytes("-d test:1");
    Start();
    ASSERT_TRUE(WaitEnabled());
    QMenu menu(QString::fromStdString(scan::Text(IDS_SCAN_IMPORT_MENU)));
    auto popup = [&] { return OpenImportMenu(*app, menu); };
    const auto first = popup();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].first, "frontend-tester (test:0)");
    EXPECT_EQ(first[1].first, "frontend-tester (test:1)");
    const auto again = popup();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].first, first[1].first);
    EXPECT_NE(again[1].second, first[1].second);
    EXPECT_EQ(app->released.size(), 2u);
    // Another menu is left alone.
    QMenu other(QStringLiteral("Файл"));
    app->Functions().SendMessageA(FNMSG_MENU_POPUP, reinterpret_cast<intptr_t>(&other), 0, &other);
    EXPECT_TRUE(other.actions().isEmpty());

    ScanAnswerer answer;
    size_t duringPopup = 99;
    answer.onSourceWindow = [&](QWidget* window) {
        duringPopup = popup().size();
        // The backend's feeder holds ten sheets per opening, the flatbed counting among them:
        // the feeder first.
        window->findChild<QComboBox*>("source")->setCurrentText("Automatic Document Feeder");
        window->findChild<QPushButton*>("scan")->click();
        window->findChild<QComboBox*>("source")->setCurrentText("Flatbed");
        window->findChild<QPushButton*>("scan")->click();
        window->findChild<QPushButton*>("close")->click();
    };
    app->Functions().SendMessageA(273, static_cast<intptr_t>(again[1].second), 0, &app->docFrame);
    EXPECT_EQ(duringPopup, 0u);
    EXPECT_TRUE(answer.messages.empty());
    ASSERT_EQ(app->docs.size(), 11u);
    for (auto* d : app->docs)
        EXPECT_EQ(d->GetTitle(), "Изображение 1");
    EXPECT_TRUE(RasterRgb(RasterAt(app->docs[0], 0)) == reference);
    EXPECT_TRUE(RasterRgb(RasterAt(app->docs[10], 0)) == reference);
    // No document announcement on this road.
    for (const auto& m : app->messages)
        EXPECT_NE(m.message, static_cast<uint32_t>(FNMSG_DOCUMENT_NEW));
    // An id of no source is ignored.
    app->Functions().SendMessageA(273, 999999, 0, &app->docFrame);
    EXPECT_EQ(app->docs.size(), 11u);
}

// "Отмена" at the first report: no message, the button reads "Завершение..." and is disabled,
// and no document for the unfinished page.
TEST_F(ScanImport, CancelAtTheFirstReport)
{
    ScanAnswerer answer;
    RunCancelledImport(answer);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(answer.messages.empty());
    EXPECT_EQ(answer.stopText.toStdString(), "Завершение...");
    EXPECT_FALSE(answer.stopEnabled);
    EXPECT_TRUE(app->docs.empty());
}

namespace {

// A main frame that is a window, as the program's is.
class ScanWindowFrame : public QMainWindow, public FunctionTestFrame {};

class ScanWindowApp : public ScanTestApp {
public:
    ScanWindowApp()
        : windowKor(this, &window)
    {
        Functions().SetContext(windowKor);
    }
    Ckor_MainFrame* GetMainFrame() override { return &window; }
    ScanWindowFrame window;
    CKOR windowKor;
};

}  // namespace

// Closing the main window while a source is open closes the source first, then the window.
TEST_F(ScanImport, MainWindowClosesTheSourceFirst)
{
    WriteSaneConfig("test\n", ColourPattern());
    scan::SetScannerInterval(5000);
    ScanWindowApp windowed;
    windowed.Functions().NotifyStartup();
    windowed.window.show();
    ASSERT_TRUE(WaitFor([&] { return scan::ImportFromDeviceEnable(windowed.Context(), nullptr); }, 5000));
    QMenu menu(QString::fromStdString(scan::Text(IDS_SCAN_IMPORT_MENU)));
    windowed.Functions().SendMessageA(FNMSG_MENU_POPUP, reinterpret_cast<intptr_t>(&menu), 0, &menu);
    ASSERT_EQ(menu.actions().size(), 2);
    ScanAnswerer answer;
    bool sourceShown = false;
    answer.onSourceWindow = [&](QWidget* source) {
        sourceShown = source->isVisible() && source->parentWidget() == &windowed.window;
        windowed.window.close();
    };
    windowed.Functions().SendMessageA(273, static_cast<intptr_t>(menu.actions()[0]->data().toUInt()), 0,
                                      static_cast<Ckor_MainFrame*>(&windowed.window));
    EXPECT_TRUE(sourceShown);
    // The source is gone, the window still open until the queued close runs.
    EXPECT_FALSE(SourceWindowLeft());
    EXPECT_TRUE(windowed.window.isVisible());
    EXPECT_TRUE(WaitFor([&] { return !windowed.window.isVisible(); }, 2000));
    EXPECT_TRUE(answer.messages.empty());
    windowed.Functions().NotifyClosing();
}

// The main window's close does not wait for a listing still running (a backend's probe waits out
// its time-outs): the commands give the scanner back at once, and the window's end joins the
// thread, which then ends its session. A program started before that waits for the old session
// to end before it opens its own.
TEST_F(ScanImport, CloseDoesNotWaitForTheListing)
{
    WriteSaneConfig("test\n", ColourPattern());
    constexpr int kListingMs = 2500;
    const int exitsBefore = SaneCalls().exits.load();
    const int overlapsBefore = SaneCalls().overlaps.load();
    auto windowed = std::make_unique<ScanWindowApp>();
    const int begun = SaneCalls().listingsBegun.load();
    SaneCalls().listingDelayMs = kListingMs;
    windowed->Functions().NotifyStartup();
    ASSERT_TRUE(WaitFor([&] { return SaneCalls().listingsBegun.load() > begun; }, 5000));
    QElapsedTimer closing;
    closing.start();
    windowed->Functions().NotifyClosing();
    EXPECT_LT(closing.elapsed(), kListingMs / 2);
    SaneCalls().listingDelayMs = 0;

    Start();
    EXPECT_EQ(SaneCalls().exits.load() - exitsBefore, 1);
    ASSERT_TRUE(WaitEnabled());
    windowed.reset();
    EXPECT_EQ(SaneCalls().overlaps.load(), overlapsBefore);

    // Alone, the window's end is what waits for the listing.
    TearDown();
    auto again = std::make_unique<ScanWindowApp>();
    const int begunAgain = SaneCalls().listingsBegun.load();
    const int exitsAgain = SaneCalls().exits.load();
    SaneCalls().listingDelayMs = kListingMs;
    again->Functions().NotifyStartup();
    ASSERT_TRUE(WaitFor([&] { return SaneCalls().listingsBegun.load() > begunAgain; }, 5000));
    closing.restart();
    again->Functions().NotifyClosing();
    EXPECT_LT(closing.elapsed(), kListingMs / 2);
    SaneCalls().listingDelayMs = 0;
    again.reset();
    EXPECT_EQ(SaneCalls().exits.load() - exitsAgain, 1);
    EXPECT_EQ(SaneCalls().overlaps.load(), overlapsBefore);
}

// Pictures of the device list, the options dialog, the progress dialog and the source window as
// an X server draws them: the test runs itself again under xvfb-run on the xcb platform, and the
// pictures stay in the build tree's "screenshots/scan" folder (kept by CI).
TEST(ScanOnX, WindowsPhotographed)
{
    if (std::getenv("OV_SCAN_SCREENSHOT_DIR"))
        GTEST_SKIP() << "this is the run on the X server";
#if defined(__SANITIZE_THREAD__)
    // The xcb platform hands X events from its reader thread to the user-interface thread
    // through a list of its own that the checker cannot see; the pictures come from the other
    // runs.
    GTEST_SKIP() << "not on the X server under ThreadSanitizer";
#endif
    if (!ScanHasTool("xvfb-run") || !ScanHasTool("scanimage"))
        OV_PEER_MISSING() << "xvfb-run or sane-utils missing";
    const std::string dir = OV_BUILD_DIR "/screenshots/scan";
    ScanShell("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    const std::string self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    const std::string log = ScanShell("xvfb-run -a -s '-screen 0 1280x1024x24' timeout 240 env QT_QPA_PLATFORM=xcb "
                                      "OV_SCAN_SCREENSHOT_DIR='" + dir + "' '" + self +
                                      "' --gtest_filter='ScanScreens.*' 2>&1; echo status=$?");
    ASSERT_NE(log.find("status=0"), std::string::npos) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    for (const char* name : {"device_list", "device_options", "progress", "source_window"}) {
        const QImage shot(QString::fromStdString(dir + "/" + name + ".png"));
        EXPECT_FALSE(shot.isNull()) << name;
        EXPECT_GT(shot.width(), 50) << name;
    }
}

using ScanScreens = ScanImport;

// Run only by the test above, on the X server: the answerer photographs each window it meets.
TEST_F(ScanScreens, EveryWindowIsGrabbed)
{
    if (!std::getenv("OV_SCAN_SCREENSHOT_DIR"))
        GTEST_SKIP() << "runs under xvfb-run, started by ScanOnX";
    ScanAnswerer answer;
    RunCancelledImport(answer);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(answer.messages.empty());

    QMenu menu(QString::fromStdString(scan::Text(IDS_SCAN_IMPORT_MENU)));
    const auto items = OpenImportMenu(*app, menu);
    ASSERT_FALSE(items.empty());
    bool shown = false;
    answer.onSourceWindow = [&](QWidget* window) {
        shown = true;
        window->findChild<QPushButton*>("close")->click();
    };
    app->Functions().SendMessageA(273, static_cast<intptr_t>(items[0].second), 0, &app->docFrame);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(answer.messages.empty());
}

// The same with the program's own main window and the plug-in as the program loads it: the
// submenu lists the devices when it opens, the chosen one opens its source window over the main
// window, and closing the main window closes the source first, then the window itself.
TEST(ScanProgram, MainFrameClosesTheSourceFirst)
{
    if (!ScanHasTool("scanimage"))
        OV_PEER_MISSING() << "sane-utils missing";
    WriteSaneConfig("test\n", ColourPattern());
    BarsEnvironment environment;
    ASSERT_TRUE(QFile::copy(QStringLiteral(OV_PLUGIN_LIB_DIR "/px_scan.so"), environment.Lib("px_scan")));
    BarsApp program;
    ASSERT_TRUE(program.started);
    CMainFrame* frame = program.Frame();
    ASSERT_NE(frame, nullptr);
    frame->show();
    // The import popup is in the file menu, which the user opens first.
    for (QAction* a : frame->menuBar()->actions())
        if (a->menu() && a->text() == QStringLiteral("Файл"))
            Q_EMIT a->menu()->aboutToShow();
    QMenu* import = nullptr;
    for (QMenu* menu : frame->menuBar()->findChildren<QMenu*>())
        if (menu->title() == QString::fromStdString(scan::Text(IDS_SCAN_IMPORT_MENU)))
            import = menu;
    ASSERT_NE(import, nullptr);
    // The devices of the first enumeration, as the submenu shows them when it opens.
    QAction* device = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            Q_EMIT import->aboutToShow();
            for (QAction* a : import->actions())
                if (a->text() == "frontend-tester (test:0)")
                    device = a;
            return device != nullptr;
        },
        5000));
    ScanAnswerer answer;
    bool overFrame = false;
    answer.onSourceWindow = [&](QWidget* source) {
        overFrame = source->parentWidget() == frame;
        frame->close();
    };
    frame->OnCommand(device->data().toUInt());
    EXPECT_TRUE(overFrame);
    EXPECT_FALSE(SourceWindowLeft());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(WaitFor([&] { return !frame->isVisible(); }, 2000));
    EXPECT_TRUE(answer.messages.empty());
}
