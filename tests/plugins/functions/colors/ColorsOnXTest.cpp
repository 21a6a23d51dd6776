// The sheet on a real X server (xvfb-run): its placement as xwininfo reports it, and pictures of
// the sheet in each model and of the swatch page in both views, kept beside the tests
// (colors-*.png) for review.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "ColorPage.h"
#include "ColorSheet.h"
#include "ColorsTestSupport.h"
#include "SamplesPage.h"
#include "TestFiles.h"
#include "WndSamples.h"

namespace {

// Returns the command's output with its errors, so a failed run can be shown whole. The status is
// pclose()'s raw value, 0 for a normal exit with 0. If the pipe cannot be opened, the status stays
// as the caller set it, which is why the test below starts from -1.
std::string RunOutput(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe))
        out += line;
    const int s = pclose(pipe);
    if (status)
        *status = s;
    return out;
}

// The window's absolute position and size as the X server has them.
QRect XWindowRect(WId id)
{
    const std::string out = RunOutput("xwininfo -id " + std::to_string(id));
    // Takes the first number after the name and a colon: "Width: 269" gives 269. An absent line
    // gives -99999, which fails the comparison in the test without an exception from stoi().
    auto field = [&](const char* name) {
        std::smatch m;
        const std::regex re(std::string(name) + R"(:\s+(-?\d+))");
        return std::regex_search(out, m, re) ? std::stoi(m[1]) : -99999;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// Starts its own program again inside a virtual X server and judges that run by its exit status,
// its log and the pictures. OV_COLORS_X carries the picture folder and also marks the inner run.
TEST(ColorsOnX, PlacementAndPictures)
{
    if (std::getenv("OV_COLORS_X"))
        GTEST_SKIP() << "this is the run on the X server";
    ASSERT_TRUE(HaveTool("xvfb-run")) << "xvfb is needed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(HaveTool("xwininfo")) << "x11-utils is needed (scripts/install-deps.sh installs it)";
    const std::string dir = OV_TEST_BINARY_DIR;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = -1;
    // The screen size matters: the inner test expects coordinates worked out from 1280 by 1024.
    // The filter picks the inner test alone, so the program does not start itself over and over.
    const std::string log = RunOutput("xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb OV_COLORS_X='" +
                                          dir + "' '" + self + "' --gtest_filter='ColorsOnXRun.*'",
                                      &status);
    ASSERT_EQ(status, 0) << log;
    // A skipped test also ends with status 0, so the log has to show that one test really passed.
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    for (int model = 0; model < 7; ++model)
        EXPECT_TRUE(QFile::exists(QString::fromStdString(dir + "/colors-model-" + std::to_string(model) + ".png")));
    for (const char* view : {"tiles", "list"})
        EXPECT_TRUE(QFile::exists(QString::fromStdString(dir + "/colors-swatches-" + view + ".png")));
}

// Run only by the test above, under xvfb-run.
TEST(ColorsOnXRun, PlacementAndPictures)
{
    const char* dir = std::getenv("OV_COLORS_X");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by ColorsOnX";
    ColorsTestApp app;
    app.window.setGeometry(100, 80, 1000, 800);
    app.window.show();
    // X works asynchronously, so positions are compared only after the server has shown the
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window));
    app.Notify(FNMSG_LOAD_STATE);
    ASSERT_TRUE(app.Run());
    CColorSamplesSheet* sheet = app.State()->sheet;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::qWait(100);
    const QRect frame = app.window.frameGeometry();
    const QRect placed = XWindowRect(sheet->winId());
    // For this window the corner is 431 to the right of the frame's corner and 8 below it.
    EXPECT_EQ(placed.topLeft(), QPoint(frame.left() + 1000 - 569, frame.top() + 800 / 100));
    EXPECT_EQ(placed.width(), 269);

    auto photograph = [&](const std::string& name) {
        QTest::qWait(40);
        const QRect r = sheet->frameGeometry();
        // Window 0 is the whole screen, so the picture holds what the server displays; the short
        // wait before it gives the sheet time to repaint.
        const QPixmap shot = sheet->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
        EXPECT_TRUE(shot.save(QString::fromStdString(std::string(dir) + "/colors-" + name + ".png")));
    };
    app.colours.GetForegroundColor()->SetRGB(0x3C8CDC);
    app.colours.GetBackgroundColor()->SetRGB(0x204080);
    for (int model = 0; model < 7; ++model) {
        sheet->ColorPage()->ChooseModel(model);
        photograph("model-" + std::to_string(model));
    }
    sheet->Tabs()->setCurrentIndex(1);
    sheet->SamplesPage()->Grid()->SetSizeIndex(1);
    photograph("swatches-tiles");
    sheet->SamplesPage()->Grid()->SetView(1);
    photograph("swatches-list");
    sheet->Tabs()->setCurrentIndex(0);

    // A rectangle stored on a larger screen comes back onto this one, keeping its size.
    ASSERT_TRUE(app.Run());
    // The Run() above has closed the sheet, so the rectangle written here is what the next Run()
    // opens from.
    COLOR_SHEET_STATE* state = app.State();
    state->left = 1500;
    state->top = 1200;
    state->right = 1769;
    state->bottom = 1469;
    ASSERT_TRUE(app.Run());
    // 1280 - 269 is 1011 and 1024 - 269 is 755: the rectangle is pushed back until its right and
    // bottom edges meet the screen's.
    EXPECT_EQ(state->left, 1011);
    EXPECT_EQ(state->top, 755);
    EXPECT_EQ(state->right, 1280);
    EXPECT_EQ(state->bottom, 1024);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(state->sheet));
    QTest::qWait(100);
    EXPECT_EQ(XWindowRect(state->sheet->winId()).topLeft(), QPoint(1011, 755));
}

}  // namespace
