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
#include <QRegularExpression>
#include <QTimer>

#include <unistd.h>

#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace {

// The inner run makes its application on the platform it was started with, before the shared
// helpers would make an offscreen one.
bool OnScreenServer()
{
    if (!qEnvironmentVariableIsSet("OV_DOCINFO_SCREEN"))
        return false;
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_docinfo";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return QGuiApplication::platformName() == QStringLiteral("xcb");
}

std::string SelfPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void WaitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QImage Shot(const std::string& file, int x, int y, int w, int h, const char* extra = "")
{
    RunShell(QString::fromStdString("import -window root -crop " + std::to_string(w) + "x" + std::to_string(h) + "+" +
                                    std::to_string(x) + "+" + std::to_string(y) + " +repage " + extra + " '" +
                                    file + "'"));
    return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
}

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
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x)
                    if (col * bw + x < width && row * bh + y < height)
                        plane[static_cast<size_t>((row * bh + y) * width + col * bw + x)] =
                            block[static_cast<size_t>(y * bw + x)];
        }
    return plane;
}

}  // namespace

TEST(DocInfoScreen, CaptureOnAnXServer)
{
    if (qEnvironmentVariableIsSet("OV_DOCINFO_SCREEN"))
        GTEST_SKIP() << "the inner run";
    if (std::system("command -v xvfb-run >/dev/null && command -v import >/dev/null "
                    "&& command -v xdpyinfo >/dev/null && command -v convert >/dev/null") != 0)
        GTEST_SKIP() << "xvfb, ImageMagick or x11-utils is missing";
    const std::string command = "OV_DOCINFO_SCREEN=1 QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x1024x24 -dpi 96' '" +
                                SelfPath() + "' --gtest_filter='DocInfoScreenInner.*' 2>&1";
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QString::fromStdString(command)});
    ASSERT_TRUE(p.waitForFinished(300000));
    const QByteArray out = p.readAll();
    EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

TEST(DocInfoScreenInner, PointingCapturesTheWindowUnderTheCursor)
{
    if (!OnScreenServer())
        GTEST_SKIP() << "only under the X server run";
    DocInfoEnvironment env;
    const std::string tex = env.File("tex.png");
    const std::string small = env.File("small.tif");
    ASSERT_EQ(std::system(("convert -size 300x200 -seed 7 plasma:fractal '" + tex + "' && gdal_create -of GTiff "
                           "-outsize 64 64 -bands 1 -burn 1 '" + small + "' >/dev/null").c_str()), 0);
    DocInfoProgram program({small});
    ASSERT_TRUE(program.started);
    program.window->move(0, 0);
    QLabel label;
    label.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    label.setPixmap(QPixmap(QString::fromStdString(tex)));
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
    const double mm = std::min(m.captured(3).toDouble() / m.captured(1).toDouble(),
                               m.captured(4).toDouble() / m.captured(2).toDouble());

    struct Row {
        Qt::MouseButton button;
        int x;
        int width;
    } rows[] = {{Qt::LeftButton, 950, 300}, {Qt::RightButton, 950, 300}, {Qt::LeftButton, 1280 - 150, 150}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        label.move(row.x, 600);
        WaitMs(300);
        const QImage reference = Shot(env.File("ref.png"), row.x, 600, row.width, 200);
        ASSERT_EQ(reference.size(), QSize(row.width, 200));
        const int before = program.app->GetDocTemplate()->GetCount();
        QCursor::setPos(row.x + row.width / 2, 700);
        WaitMs(100);
        const Qt::MouseButton button = row.button;
        QTimer::singleShot(100, [&label, button, row] {
            QTest::mousePress(&label, button, Qt::NoModifier, QPoint(row.width / 2, 100));
        });
        program.app->GetMainFrame()->SetActiveView(program.View(program.Document(0)));
        ASSERT_TRUE(program.Run("PhotoScene"));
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
        EXPECT_NEAR(captured->GetInfo()->GetPrintResolution().GetX(), 10.0 / geo->pixelWidth, 1e-9);
    }
}
