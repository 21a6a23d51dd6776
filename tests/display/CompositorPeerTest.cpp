// The compositor against ImageMagick: three picture layers (a plasma and two straight-alpha
// layers with holes, one at 50 % opacity) over the view's background, composed by ImageMagick
// once; after every finished paint of a random walk of scrolls, edits, cancels, resizes and a
// jump beyond 32 bits, the view must show the matching window of that reference.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CompositorFixture.h"
#include "RequirePeers.h"

namespace {

const std::string kDir = OV_TEST_BINARY_DIR;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

QImage HoledLayer(int seed)
{
    QImage image(2000, 1500, QImage::Format_ARGB32);
    for (int y = 0; y < 1500; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 2000; ++x) {
            const int cx = (x + seed * 97) % 300 - 150;
            const int cy = (y + seed * 53) % 300 - 150;
            const bool hole = cx * cx + cy * cy < 70 * 70;
            const int a = hole ? 0 : (seed == 1 ? 255 : (x * 3 + y) % 256);
            row[x] = qRgba((x * seed) % 256, (y * 2) % 256, (x + y * seed) % 256, a);
        }
    }
    return image;
}

// A loaded picture as straight-alpha ARGB32, rounded from 16 bits the way QImage converts.
// Done here on this thread: QImage converts large pictures on its own thread pool, which the
// thread checker cannot follow.
QImage ToArgb32(const QImage& loaded)
{
    if (loaded.isNull() || loaded.format() == QImage::Format_ARGB32)
        return loaded;
    if (loaded.format() == QImage::Format_RGB32) {
        // Its words already hold 0xff alpha.
        QImage image = loaded;
        return image.reinterpretAsFormat(QImage::Format_ARGB32) ? image : QImage();
    }
    EXPECT_TRUE(loaded.format() == QImage::Format_RGBX64 || loaded.format() == QImage::Format_RGBA64)
        << "format " << loaded.format();
    QImage image(loaded.size(), QImage::Format_ARGB32);
    for (int y = 0; y < loaded.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgba64*>(loaded.constScanLine(y));
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < loaded.width(); ++x)
            dst[x] = src[x].toArgb32();
    }
    return image;
}

// The reference as top-down rows of B, G, R bytes, the screen surface's own pixel layout, so
// that a window of it compares with a screen row as one run of bytes.
struct ReferenceRows {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> background;  // one row of the background colour, wide enough for any view

    ReferenceRows(const QImage& reference, QRgb colour)
        : width(reference.width())
        , height(reference.height())
        , bytes(static_cast<size_t>(width) * height * 3)
    {
        for (int y = 0; y < height; ++y) {
            const auto* src = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
            uint8_t* dst = bytes.data() + static_cast<size_t>(y) * width * 3;
            for (int x = 0; x < width; ++x, dst += 3) {
                dst[0] = static_cast<uint8_t>(qBlue(src[x]));
                dst[1] = static_cast<uint8_t>(qGreen(src[x]));
                dst[2] = static_cast<uint8_t>(qRed(src[x]));
            }
        }
        for (int x = 0; x < 4096; ++x)
            background.insert(background.end(), {static_cast<uint8_t>(qBlue(colour)),
                                                 static_cast<uint8_t>(qGreen(colour)),
                                                 static_cast<uint8_t>(qRed(colour))});
    }
};

// Largest byte difference of two runs; equal runs, the common case, cost one memcmp.
int RunDifference(const uint8_t* a, const uint8_t* b, size_t n)
{
    if (n == 0 || std::memcmp(a, b, n) == 0)
        return 0;
    int worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Largest channel difference between the view's screen and the reference window at origin:
// each screen row splits into the part left of the picture, the part over it and the part
// right of it, the outer parts showing the background.
int WorstDifference(CViewCompositor& compositor, const ReferenceRows& reference, int64_t ox, int64_t oy)
{
    CMemoryDC* screen = compositor.GetScreenMemDC();
    const ov::BITMAPINFOHEADER& h = screen->GetBitmapInfo()->bmiHeader;
    const int64_t w = h.biWidth;
    if (w > static_cast<int64_t>(reference.background.size() / 3)) {
        ADD_FAILURE() << "a view wider than the background row";
        return 255;
    }
    const int64_t left = std::clamp<int64_t>(-ox, 0, w);
    const int64_t right = std::clamp<int64_t>(reference.width - ox, left, w);
    int worst = 0;
    for (int y = 0; y < h.biHeight; ++y) {
        const uint8_t* row = ov::DibRowFromTop(screen->GetBits(), h, y);
        const int64_t ry = oy + y;
        if (ry < 0 || ry >= reference.height) {
            worst = std::max(worst, RunDifference(row, reference.background.data(), w * 3));
            continue;
        }
        worst = std::max(worst, RunDifference(row, reference.background.data(), left * 3));
        if (right > left) {
            const uint8_t* src = reference.bytes.data() + (ry * reference.width + ox + left) * 3;
            worst = std::max(worst, RunDifference(row + left * 3, src, (right - left) * 3));
        }
        worst = std::max(worst, RunDifference(row + right * 3, reference.background.data(), (w - right) * 3));
    }
    return worst;
}

}  // namespace

TEST(CompositorPeer, RandomWalkMatchesImageMagick)
{
    if (!Shell("command -v convert >/dev/null 2>&1"))
        OV_PEER_MISSING() << "ImageMagick is needed";
    const std::string l0 = kDir + "/peer_l0.png", l1 = kDir + "/peer_l1.png", l2 = kDir + "/peer_l2.png";
    const std::string ref = kDir + "/peer_ref.png";
    // Uncompressed PNGs: deflating 2000 x 1500 pictures would take most of the check's time.
    const std::string stored = " -define png:compression-level=0 ";
    ASSERT_TRUE(Shell("convert -seed 1 -size 2000x1500 plasma:" + stored + l0));
    ASSERT_TRUE(HoledLayer(1).save(QString::fromStdString(l1), "PNG", 100));
    ASSERT_TRUE(HoledLayer(2).save(QString::fromStdString(l2), "PNG", 100));
    ASSERT_TRUE(Shell("convert -size 2000x1500 xc:'#4076A8' " + l0 + " -composite \\( " + l1 +
                    " -channel A -evaluate multiply 0.5 +channel \\) -composite " + l2 + " -composite" + stored + ref));
    const QImage picture = ToArgb32(QImage(QString::fromStdString(ref)));
    const QImage p0 = ToArgb32(QImage(QString::fromStdString(l0)));
    const QImage p1 = ToArgb32(QImage(QString::fromStdString(l1)));
    const QImage p2 = ToArgb32(QImage(QString::fromStdString(l2)));
    ASSERT_FALSE(picture.isNull());
    const ReferenceRows reference(picture, qRgb(0x40, 0x76, 0xA8));

    CompositorScene scene(ov::RGB(0x40, 0x76, 0xA8));
    scene.AddLayer(&p0);
    scene.AddLayer(&p1, 50);
    scene.AddLayer(&p2);
    RecordingWindowDC window;
    scene.view.SetOrigin(700, 600);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    ASSERT_LE(WorstDifference(*scene.compositor, reference, 700, 600), 2);

    // An idle paint composes nothing; a 100 px scroll only the tiles that cross the strip.
    int64_t last = scene.compositor->GetComposedTileCount();
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    EXPECT_EQ(scene.compositor->GetComposedTileCount() - last, 0);
    scene.view.SetOrigin(800, 600);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    EXPECT_EQ(scene.compositor->GetComposedTileCount() - last, 4);
    ASSERT_LE(WorstDifference(*scene.compositor, reference, 800, 600), 2);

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
            ASSERT_LE(WorstDifference(*scene.compositor, reference, ox + huge, oy), 2);
            scene.view.SetOrigin(ox, oy);
        }
        ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0) << "step " << step;
        window.Take();
        ASSERT_LE(WorstDifference(*scene.compositor, reference, ox, oy), 2)
            << "step " << step << " action " << action << " origin " << ox << "," << oy;
    }
}
