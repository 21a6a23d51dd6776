// The capture's pointing on a real X server: the test runs itself again under xvfb-run
// (1280 x 1024, 96 dpi) with the xcb platform, where the screen can be photographed with
// ImageMagick's import and its size read with xdpyinfo.
#include "DocInfoProgramSupport.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <unistd.h>

#include "DocInfoStrings.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "RequirePeers.h"

namespace {

// The inner run makes its application on the platform it was started with, before the shared
// helpers would make an offscreen one.
bool OnScreenServer()
{
    // Only the outer test's command sets this variable, so in an ordinary run of the binary the
    // inner tests skip themselves.
    if (!qEnvironmentVariableIsSet("OV_DOCINFO_SCREEN"))
        return false;
    // QApplication keeps references to argc and argv, so both are static and outlive this call.
    // The application is not deleted and stays until the process ends. If one exists already it is
    // kept, and the platform check below decides whether it will do.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_docinfo";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

// Path of the running test binary, taken from the link the kernel keeps, so that the outer test
// can start the same binary again. readlink writes no terminating zero, so the returned length
// bounds the string; a failure gives an empty one.
std::string SelfPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Waits with the event loop turning. A plain sleep would hold back the painting, timers and window
// events that the caller is waiting for.
void WaitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Photographs a w x h part of the screen at (x, y) into a file and reads it back. The +repage
// drops the offset that the crop leaves in the image, and extra stands after it so that its
// options work on the cropped picture. A failed import gives a null image, or an older picture if
// the file was there already, so callers compare size or content.
QImage Shot(const std::string& file, int x, int y, int w, int h, const char* extra = "")
{
    RunShell(QString::fromStdString("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                    std::to_string(x) + "+" + std::to_string(y) + " +repage " + extra + " '" +
                                    file + "'"));
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
}

// Puts one band together from its blocks into a tight array of width x height bytes, row after
// row, so that pixel (x, y) lies at y * width + x.
std::vector<uint8_t> Plane(CRasterChif* raster, int band, int width, int height)
{
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    const int bw = static_cast<int>(raster->GetBlockWidth());
    const int bh = static_cast<int>(raster->GetBlockHeight());
    std::vector<uint8_t> block(static_cast<size_t>(bw) * bh);
    const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    for (int64_t row = 0; row < n.y; ++row)
        for (int64_t col = 0; col < n.x; ++col) {
            raster->ReadBlock(static_cast<uint32_t>(band), 0, col, row, block.data());
            // Blocks have full size even where they reach past the raster, so the surplus is left
            // out. With blocks 256 wide and a raster 300 wide, the second column gives x 256 to
            // 299, its first 44 pixels, and the other 212 are skipped.
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x)
                    if (col * bw + x < width && row * bh + y < height)
                        plane[static_cast<size_t>((row * bh + y) * width + col * bw + x)] =
                            block[static_cast<size_t>(y * bw + x)];
        }
    return plane;
}

// The scene of every check on the X server: a picture to show (tex.png, 300 x 200) and the
// program started on a small GeoTIFF at the top-left of the screen.
struct ScreenScene {
    // The order of the members matters: tex asks env for its path, and the program, declared last,
    // is destroyed before the folders it works in.
    DocInfoEnvironment env;
    std::string tex = env.File("tex.png");
    std::unique_ptr<DocInfoProgram> program;
    bool Start()
    {
        // The seed is fixed so that the fractal picture comes out the same on each run. The &&
        // joins both tools into one status, so a failure of either one makes Start return false.
        const std::string small = env.File("small.tif");
        if (std::system(("convert -size 300x200 -seed 7 plasma:fractal '" + tex + "' && gdal_create -of GTiff "
                         "-outsize 64 64 -bands 1 -burn 1 '" + small + "' >/dev/null").c_str()) != 0)
            return false;
        program = std::make_unique<DocInfoProgram>(std::vector<std::string>{small});
        if (!program->started)
            return false;
        program->window->move(0, 0);
        return true;
    }
};

// Compares colours only, as the mask drops the alpha byte. A null image equals nothing, not even
// another null image, so a loop that waits for a match goes on after a failed shot.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) ^ b.pixel(x, y)) & 0xFFFFFFu)
                return false;
    return true;
}

// The program's current document count, then the capture's new document, if one came.
CShellDoc* NewDocument(DocInfoProgram& program, int before)
{
    // New documents go to the end of the list, so the count from before the capture is the index
    // of the new one. Null also comes back when more than one document was added.
    return program.app->GetDocTemplate()->GetCount() == before + 1 ? program.Document(before) : nullptr;
}

// The four planes of a captured document against a screen picture: the number of pixels that
// differ, or that are not opaque.
int WrongPixels(CShellDoc* captured, const QImage& reference)
{
    // Negative results tell a wrong document from wrong pixels: -1 means there is not exactly one
    // layer with a raster of the expected class, -2 that its size differs from the reference. Only
    // 0 is a match.
    Ckor_Layers* layers = captured->GetLayers();
    auto* raster = layers->GetNumberLayers() == 1 ? dynamic_cast<CRasterChif*>(Ckor_Layer::GetRaster(layers->GetLayer(0)))
                                                  : nullptr;
    if (!raster)
        return -1;
    const int width = static_cast<int>(raster->GetImageInfo()->GetWidth(0));
    const int height = static_cast<int>(raster->GetImageInfo()->GetHeight(0));
    if (QSize(width, height) != reference.size())
        return -2;
    std::vector<uint8_t> planes[4];
    for (int b = 0; b < 4; ++b)
        planes[b] = Plane(raster, b, width, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb s = reference.pixel(x, y);
            const size_t at = static_cast<size_t>(y * width + x);
            // The bands are red, green, blue and alpha in that order. The whole condition adds at
            // most one, so a pixel wrong in three bands still counts once.
            wrong += planes[0][at] != qRed(s) || planes[1][at] != qGreen(s) || planes[2][at] != qBlue(s) ||
                     planes[3][at] != 255;
        }
    return wrong;
}

}  // namespace

TEST(DocInfoScreen, CaptureOnAnXServer)
{
    // Without this a run with the variable set by hand and no filter would start a further run of
    // itself.
    if (qEnvironmentVariableIsSet("OV_DOCINFO_SCREEN"))
        GTEST_SKIP() << "the inner run";
    if (std::system("command -v xvfb-run >/dev/null && command -v import >/dev/null "
                    "&& command -v xdpyinfo >/dev/null && command -v convert >/dev/null") != 0)
        OV_PEER_MISSING() << "xvfb, ImageMagick or x11-utils is missing";
    // The screen is fixed at 1280 x 1024 because the inner tests place windows by absolute
    // coordinates, one of them across the right edge. The -a option takes a free display number,
    // so runs side by side do not collide.
    const std::string command = "OV_DOCINFO_SCREEN=1 QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24 -dpi 96' '" +
                                SelfPath() + "' --gtest_filter='DocInfoScreenInner.*' 2>&1";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // The command needs a shell, since it starts with variable assignments and carries quoted
    // arguments.
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QString::fromStdString(command)});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QByteArray out = p.readAll();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    // The exit code alone is not enough, because skipped tests also leave it at 0. This line
    // appears only when all three inner tests have really passed, so the number has to follow when
    // an inner test is added or removed.
    EXPECT_TRUE(out.contains("[  PASSED  ] 3 tests")) << out.toStdString();
}

TEST(DocInfoScreenInner, PointingCapturesTheWindowUnderTheCursor)
{
    if (!OnScreenServer())
        GTEST_SKIP() << "only under the X server run";
    ScreenScene scene;
    ASSERT_TRUE(scene.Start());
    DocInfoEnvironment& env = scene.env;
    const std::string& tex = scene.tex;
    DocInfoProgram& program = *scene.program;
    QLabel label;
    // Without a frame the window's corner is the picture's corner, so screen coordinates and
    // picture coordinates differ only by the window's position.
    label.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    label.setPixmap(QPixmap(QString::fromStdString(tex)));
    // Nine characters that common file systems refuse in names, each between two letters. The
    // expected title below shows every one of them replaced by an underscore.
    label.setWindowTitle(QStringLiteral("a<b>c:d\"e/f\\g|h?i*j"));
    label.setFixedSize(300, 200);
    label.move(950, 600);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    WaitMs(300);
    const QByteArray dims = RunShell(QStringLiteral("xdpyinfo | grep dimensions"));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(\\d+)x(\\d+) pixels \\((\\d+)x(\\d+) millimeters\\)")).match(QString::fromUtf8(dims));
    ASSERT_TRUE(m.hasMatch()) << dims.toStdString();
    // The smaller of the two millimetre-per-pixel ratios is the pixel size the capture should
    // record. For 1280x1024 pixels and 339x271 millimetres these are 0.26484 and 0.26465, so mm is
    // 0.26465.
    const double mm = std::min(m.captured(3).toDouble() / m.captured(1).toDouble(),
                               m.captured(4).toDouble() / m.captured(2).toDouble());

    // One row is one capture: the button pressed, the window's left edge and the width that is
    // visible. The last row puts the window at x = 1130, so 150 of its 300 pixels are past the
    // right edge and the capture should hold the visible 150 only.
    struct Row {
        Qt::MouseButton button;
        int x;
        int width;
    } rows[] = {{Qt::LeftButton, 950, 300}, {Qt::RightButton, 950, 300}, {Qt::LeftButton, 1280 - 150, 150}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        label.move(row.x, 600);
        WaitMs(300);
        // Taken before the capture starts, so that nothing drawn while pointing can get into the
        // reference.
        const QImage reference = Shot(env.File("ref.png"), row.x, 600, row.width, 200);
        ASSERT_EQ(reference.size(), QSize(row.width, 200));
        const int before = program.app->GetDocTemplate()->GetCount();
        // The middle of the visible part: x is 1100 for the first two rows and 1205 for the last,
        // and y is 100 below the window's top.
        QCursor::setPos(row.x + row.width / 2, 700);
        WaitMs(100);
        const Qt::MouseButton button = row.button;
        // The press is scheduled beforehand because it has to arrive while Run below is still
        // waiting for it. Its point is relative to the label and falls on the same spot as the
        // cursor.
        QTimer::singleShot(100, [&label, button, row] {
            QTest::mousePress(&label, button, Qt::NoModifier, QPoint(row.width / 2, 100));
        });
        // The round before has added a document, so the first document's view is made active
        // again.
        program.app->GetMainFrame()->SetActiveView(program.View(program.Document(0)));
        ASSERT_TRUE(program.Run("PhotoScene"));
        // Ends the press sent by the timer, so that the next row does not begin with a button
        // still down.
        QTest::mouseRelease(&label, button, Qt::NoModifier, QPoint(row.width / 2, 100));
        ASSERT_EQ(program.app->GetDocTemplate()->GetCount(), before + 1);
        CShellDoc* captured = program.Document(before);
        EXPECT_EQ(captured->GetTitle(), "Захват a_b_c_d_e_f_g_h_i_j");
        Ckor_Layers* layers = captured->GetLayers();
        ASSERT_EQ(layers->GetNumberLayers(), 1);
        auto* raster = dynamic_cast<CRasterChif*>(Ckor_Layer::GetRaster(layers->GetLayer(0)));
        ASSERT_NE(raster, nullptr);
        ASSERT_EQ(raster->GetImageInfo()->GetWidth(0), row.width);
        ASSERT_EQ(raster->GetImageInfo()->GetHeight(0), 200);
        std::vector<uint8_t> planes[4];
        for (int b = 0; b < 4; ++b)
            planes[b] = Plane(raster, b, row.width, 200);
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < row.width; ++x) {
                const QRgb s = reference.pixel(x, y);
                const size_t at = static_cast<size_t>(y * row.width + x);
                wrong += planes[0][at] != qRed(s) || planes[1][at] != qGreen(s) || planes[2][at] != qBlue(s) ||
                         planes[3][at] != 255;
            }
        EXPECT_EQ(wrong, 0);
        CGeoInfo* geo = layers->GetLayer(0)->GetGeoInfoA();
        EXPECT_NEAR(geo->pixelWidth, mm, 1e-3);
        // Ten millimetres divided by the pixel size gives pixels per centimetre, about 37.8 for a
        // pixel of 0.26465 mm.
        EXPECT_NEAR(captured->GetInfo()->GetPrintResolution().GetX(), 10.0 / geo->pixelWidth, 1e-9);
    }
}

// Another program's window (ImageMagick's display) under the cursor: a real press, made with
// xdotool while the view holds the pointer, captures that window's inside and names the
// document after its title.
TEST(DocInfoScreenInner, PointingCapturesAnotherProgramsWindow)
{
    if (!OnScreenServer())
        GTEST_SKIP() << "only under the X server run";
    if (std::system("command -v display >/dev/null && command -v xdotool >/dev/null && command -v xwininfo >/dev/null") != 0)
        OV_PEER_MISSING() << "ImageMagick's display, xdotool or xwininfo is missing";
    ScreenScene scene;
    ASSERT_TRUE(scene.Start());
    DocInfoEnvironment& env = scene.env;
    const std::string& tex = scene.tex;
    DocInfoProgram& program = *scene.program;
    QProcess other;
    other.start(QStringLiteral("display"), {QStringLiteral("-geometry"), QStringLiteral("+900+500"), QStringLiteral("-title"),
                                            QStringLiteral("other<program>"), QString::fromStdString(tex)});
    ASSERT_TRUE(other.waitForStarted());
    QByteArray info;
    // The other program needs time to open its window, so xwininfo is asked up to 50 times, about
    // 100 ms apart, until it reports a position.
    for (int i = 0; i < 50 && !info.contains("Absolute upper-left X"); ++i) {
        WaitMs(100);
        info = RunShell(QStringLiteral("xwininfo -name 'other<program>' 2>/dev/null"));
    }
    ASSERT_TRUE(info.contains("Absolute upper-left X:  900")) << info.toStdString();
    // xwininfo places the window by its border; the capture takes what is inside it.
    const QRegularExpressionMatch border = QRegularExpression(QStringLiteral("Border width: (\\d+)")).match(QString::fromUtf8(info));
    ASSERT_TRUE(border.hasMatch());
    const int inside = border.captured(1).toInt();
    // display paints its window in steps; the reference is the screen once it shows the picture.
    const QImage picture = QImage(QString::fromStdString(tex)).convertToFormat(QImage::Format_RGB32);
    QImage reference;
    // The reference is null at first, which never matches, so at least one shot is taken. If the
    // picture has not appeared after 50 tries the assertion below stops the test.
    for (int i = 0; i < 50 && !SamePixels(reference, picture); ++i) {
        WaitMs(100);
        reference = Shot(env.File("other.png"), 900 + inside, 500 + inside, 300, 200);
    }
    ASSERT_TRUE(SamePixels(reference, picture));

    const int before = program.app->GetDocTemplate()->GetCount();
    // Close to the middle of the 300 x 200 window that begins at (900, 500).
    QCursor::setPos(1050, 600);
    WaitMs(100);
    // While pointing: a real move outlines the window (its shot stays for review), then a real
    // press captures it.
    QTimer::singleShot(300, [] {
        // Started detached so that the timer returns at once and the event loop stays free to
        // receive the real pointer move. Both timers are set before Run, which holds control until
        // the press has come.
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1052"), QStringLiteral("602")});
    });
    // Leaves the outline 700 ms to be drawn after the move. The shot is taken before the click,
    // since the click ends the pointing.
    QTimer::singleShot(1000, [] {
        RunShell(QStringLiteral("import -window root '" OV_TEST_BINARY_DIR "/docinfo-capture-outline.png'"));
        QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
    });
    program.app->GetMainFrame()->SetActiveView(program.View(program.Document(0)));
    ASSERT_TRUE(program.Run("PhotoScene"));
    // display would go on running after the capture, so it is ended and waited for before the
    // checks, any of which may leave the test.
    other.kill();
    other.waitForFinished();
    CShellDoc* captured = NewDocument(program, before);
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->GetTitle(), "Захват other_program_");
    // The reference was shot before the outline was drawn, so a count of 0 also shows that the
    // outline is not part of the captured picture.
    EXPECT_EQ(WrongPixels(captured, reference), 0);
}

// The glass at 200 x 200 and zoom 4 over a picture: after one tick it stands at the cursor plus
// (25, 25), and shows the 50 x 50 pixels around the cursor sampled four times, with its
// one-pixel border those pixels AND 0x37. The screen with the glass stays for review.
TEST(DocInfoScreenInner, GlassFollowsTheCursorAndMagnifies)
{
    if (!OnScreenServer())
        GTEST_SKIP() << "only under the X server run";
    ScreenScene scene;
    ASSERT_TRUE(scene.Start());
    DocInfoEnvironment& env = scene.env;
    const std::string& tex = scene.tex;
    DocInfoProgram& program = *scene.program;
    QLabel label;
    label.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    label.setPixmap(QPixmap(QString::fromStdString(tex)));
    label.setFixedSize(300, 200);
    label.move(900, 300);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    WaitMs(300);

    Ckor_Attributes* settings = program.app->GetAttributes();
    // Section and keys are read from the plug-in's own strings, so the test writes to the entries
    // the glass reads, whatever they are called.
    const std::string section = docinfo::Text(IDS_DI_GLASS_SECTION);
    const std::pair<int, int> values[] = {{IDS_DI_GLASS_WIDTH, 200}, {IDS_DI_GLASS_HEIGHT, 200},
                                          {IDS_DI_GLASS_ZOOM, 4}};
    for (const auto& [key, value] : values) {
        Ckor_AttributeValue* item = settings->Item(section.c_str(), docinfo::Text(key).c_str());
        ASSERT_NE(item, nullptr) << key;
        item->SetInt(value, 0);
    }
    // Shown elsewhere first, so that the settings' size is in use when the cursor comes to P.
    QCursor::setPos(600, 200);
    WaitMs(100);
    // The same function shows and hides the glass: this call opens it, the second one near the end
    // closes it.
    ASSERT_TRUE(program.Run("MagnifyingGlass"));
    WaitMs(200);
    const QPoint p(1000, 380);
    QCursor::setPos(p);
    WaitMs(200);
    QWidget* glass = nullptr;
    // The plug-in gives no pointer to its glass, so it is looked up by object name among the
    // top-level windows, and hidden ones are passed over.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("MagnifyingGlass") && w->isVisible())
            glass = w;
    ASSERT_NE(glass, nullptr);

    const QByteArray info = RunShell(QStringLiteral("xwininfo -name 'Magnifying glass'"));
    // With the cursor at (1000, 380) the glass should have its corner at (1025, 405).
    EXPECT_TRUE(info.contains(QStringLiteral("Absolute upper-left X:  %1").arg(p.x() + 25).toUtf8())) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Absolute upper-left Y:  %1").arg(p.y() + 25).toUtf8())) << info.toStdString();
    EXPECT_TRUE(info.contains("Width: 200") && info.contains("Height: 200")) << info.toStdString();

    const std::string around = env.File("around.png");
    const std::string sampled = env.File("sampled.png");
    // At zoom 4 a glass of 200 pixels covers 200 / 4 = 50 screen pixels, 25 to each side of the
    // cursor. The shot spans x 975 to 1024 and y 355 to 404, so it ends right before the glass
    // begins and lies wholly on the label's picture.
    Shot(around, p.x() - 25, p.y() - 25, 50, 50);
    // -sample repeats pixels without blending, so each one becomes a plain 4 x 4 block that can be
    // compared exactly.
    ASSERT_EQ(std::system(("convert '" + around + "' -sample 400% '" + sampled + "'").c_str()), 0);
    const QImage expected = QImage(QString::fromStdString(sampled)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), QSize(200, 200));
    const QImage shown = glass->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(200, 200));
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            // The outermost pixels carry the border, where each colour channel is masked: 0xF5 AND
            // 0x37 gives 0x35. The mask keeps the alpha byte, and the comparison sets alpha to 255
            // on both sides so that only colours count.
            const bool border = x == 0 || y == 0 || x == 199 || y == 199;
            const QRgb e = expected.pixel(x, y) & (border ? 0xFF373737u : 0xFFFFFFFFu);
            wrong += (shown.pixel(x, y) | 0xFF000000u) != (e | 0xFF000000u);
        }
    EXPECT_EQ(wrong, 0);
    RunShell(QStringLiteral("import -window root '" OV_TEST_BINARY_DIR "/docinfo-glass.png'"));

    // Values beyond the ranges, as a hand-edited settings file holds them (read as text, not
    // clamped): the glass keeps to 1000 pixels and zoom 1.
    settings->Item(section.c_str(), docinfo::Text(IDS_DI_GLASS_WIDTH).c_str())->SetString("5000", 0);
    settings->Item(section.c_str(), docinfo::Text(IDS_DI_GLASS_ZOOM).c_str())->SetString("0", 0);
    // Makes sure the settings really hand out the excessive number. If they limited it themselves,
    // the width check below would say nothing about the glass.
    ASSERT_EQ(settings->Item(section.c_str(), docinfo::Text(IDS_DI_GLASS_WIDTH).c_str())->GetInt(), 5000);
    QCursor::setPos(200, 200);
    // The glass is not reopened, so the new width can only come from its reading the settings
    // again while it is shown.
    WaitMs(300);
    EXPECT_EQ(glass->width(), 1000);
    EXPECT_EQ(glass->height(), 200);

    ASSERT_TRUE(program.Run("MagnifyingGlass"));
    // The pointer is still used here, so the second call hides the glass and does not delete it.
    EXPECT_FALSE(glass->isVisible());
    // Closed as the user closes it: the plug-in deletes its glass before its code goes.
    program.window->close();
}
