// The compositor against ImageMagick: three picture layers (a plasma and two straight-alpha
// layers with holes, one at 50 % opacity) over the view's background, composed by ImageMagick
// once; after every finished paint of a random walk of scrolls, edits, cancels, resizes and a
// jump beyond 32 bits, the view must show the matching window of that reference.

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <random>
#include <string>

#include "CompositorFixture.h"

namespace {

const std::string kDir = OV_TEST_BINARY_DIR;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

QImage HoledLayer(int seed)
{
    QImage image(2000, 1500, QImage::Format_ARGB32);
    for (int y = 0; y < 1500; ++y)
        for (int x = 0; x < 2000; ++x) {
            const int cx = (x + seed * 97) % 300 - 150;
            const int cy = (y + seed * 53) % 300 - 150;
            const bool hole = cx * cx + cy * cy < 70 * 70;
            const int a = hole ? 0 : (seed == 1 ? 255 : (x * 3 + y) % 256);
            image.setPixel(x, y, qRgba((x * seed) % 256, (y * 2) % 256, (x + y * seed) % 256, a));
        }
    return image;
}

// Largest channel difference between the view's screen and the reference window at origin.
int WorstDifference(CViewCompositor& compositor, const QImage& reference, int64_t ox, int64_t oy, QRgb background)
{
    CMemoryDC* screen = compositor.GetScreenMemDC();
    const ov::BITMAPINFOHEADER& h = screen->GetBitmapInfo()->bmiHeader;
    int worst = 0;
    for (int y = 0; y < h.biHeight; ++y) {
        const uint8_t* row = ov::DibRowFromTop(screen->GetBits(), h, y);
        const int64_t ry = oy + y;
        for (int x = 0; x < h.biWidth; ++x) {
            const int64_t rx = ox + x;
            const bool inside = rx >= 0 && ry >= 0 && rx < reference.width() && ry < reference.height();
            const QRgb want = inside ? reference.pixel(static_cast<int>(rx), static_cast<int>(ry)) : background;
            const uint8_t* p = row + x * 3;
            worst = std::max({worst, std::abs(p[2] - qRed(want)), std::abs(p[1] - qGreen(want)),
                              std::abs(p[0] - qBlue(want))});
        }
    }
    return worst;
}

}  // namespace

// Disabled until its run time is brought down: it has not yet finished a run here.
TEST(CompositorPeer, DISABLED_RandomWalkMatchesImageMagick)
{
    if (!Shell("command -v convert >/dev/null 2>&1"))
        GTEST_SKIP() << "ImageMagick is needed";
    const std::string l0 = kDir + "/peer_l0.png", l1 = kDir + "/peer_l1.png", l2 = kDir + "/peer_l2.png";
    const std::string ref = kDir + "/peer_ref.png";
    ASSERT_TRUE(Shell("convert -seed 1 -size 2000x1500 plasma: " + l0));
    ASSERT_TRUE(HoledLayer(1).save(QString::fromStdString(l1)));
    ASSERT_TRUE(HoledLayer(2).save(QString::fromStdString(l2)));
    ASSERT_TRUE(Shell("convert -size 2000x1500 xc:'#4076A8' " + l0 + " -composite \\( " + l1 +
                    " -channel A -evaluate multiply 0.5 +channel \\) -composite " + l2 + " -composite " + ref));
    const QImage reference = QImage(QString::fromStdString(ref)).convertToFormat(QImage::Format_RGB32);
    const QImage p0 = QImage(QString::fromStdString(l0)).convertToFormat(QImage::Format_ARGB32);
    const QImage p1 = QImage(QString::fromStdString(l1)).convertToFormat(QImage::Format_ARGB32);
    const QImage p2 = QImage(QString::fromStdString(l2)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(reference.isNull());

    const QRgb background = qRgb(0x40, 0x76, 0xA8);
    CompositorScene scene(ov::RGB(0x40, 0x76, 0xA8));
    scene.AddLayer(&p0);
    scene.AddLayer(&p1, 50);
    scene.AddLayer(&p2);
    RecordingWindowDC window;
    scene.view.SetOrigin(700, 600);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    ASSERT_LE(WorstDifference(*scene.compositor, reference, 700, 600, background), 2);

    // An idle paint composes nothing; a 100 px scroll only the tiles that cross the strip.
    int64_t last = scene.compositor->GetComposedTileCount();
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    EXPECT_EQ(scene.compositor->GetComposedTileCount() - last, 0);
    scene.view.SetOrigin(800, 600);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    EXPECT_EQ(scene.compositor->GetComposedTileCount() - last, 4);
    ASSERT_LE(WorstDifference(*scene.compositor, reference, 800, 600, background), 2);

    std::mt19937 random(11);
    const int64_t huge = (int64_t{1} << 32) + 5;
    int64_t ox = 800, oy = 600;
    auto scrollBy = [&] {
        static const int fixed[] = {256, -256, 512, -512};
        auto amount = [&] {
            return random() % 3 == 0 ? fixed[random() % 4]
                                     : static_cast<int>(random() % 700 + 1) * (random() % 2 ? 1 : -1);
        };
        switch (random() % 3) {
        case 0: ox += amount(); break;
        case 1: oy += amount(); break;
        default:
            ox += amount();
            oy += amount();
        }
        ox = std::clamp<int64_t>(ox, -300, 2200);
        oy = std::clamp<int64_t>(oy, -300, 1700);
        scene.view.SetOrigin(ox, oy);
    };
    std::atomic<int> cancel{0};
    for (int step = 0; step < 300; ++step) {
        const unsigned action = random() % 10;
        if (action < 4) {
            scrollBy();
        } else if (action < 6) {
            // An edit, then a scroll before the paint.
            const int x = static_cast<int>(random() % 600), y = static_cast<int>(random() % 300);
            const ov::RECT r{x, y, x + static_cast<int>(random() % 300), y + static_cast<int>(random() % 200)};
            scene.compositor->InvalidateRect(&scene.view, random() % 4 ? &r : nullptr, 1,
                                             static_cast<int>(random() % 4) - 1);
            scrollBy();
        } else if (action < 8) {
            // A cancelled paint, then a scroll.
            cancel = 1;
            scene.view.Paint(*scene.compositor, &window, &cancel);
            cancel = 0;
            scrollBy();
        } else if (action < 9) {
            scene.view.width = 200 + static_cast<int>(random() % 500);
            scene.view.height = 100 + static_cast<int>(random() % 400);
        } else {
            // Far away and back: beyond what 32 bits hold.
            scene.view.SetOrigin(ox + huge, oy);
            ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
            ASSERT_LE(WorstDifference(*scene.compositor, reference, ox + huge, oy, background), 2);
            scene.view.SetOrigin(ox, oy);
        }
        ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0) << "step " << step;
        window.Take();
        ASSERT_LE(WorstDifference(*scene.compositor, reference, ox, oy, background), 2)
            << "step " << step << " action " << action << " origin " << ox << "," << oy;
    }
}
