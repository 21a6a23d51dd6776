// The compositor and its surfaces beside their anchors, in one run, each ratio printed at the
// end (ours / anchor in time; below 1 is faster):
// - a full repaint of a 1920 x 1080 client (1921 x 1081 surfaces) from four Normal alpha
//   layers whose tiles are drawn, against pixman compositing the same a8r8g8b8 images OVER a
//   r8g8b8 destination after a background fill, and against a QPainter::drawImage stack;
// - a 100 px scroll of the five surfaces against memmove of the same bytes;
// - a 256 x 256 FillColor against pixman_fill.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "CompositorFixture.h"
#include "support/RateReporter.h"

namespace {

// Times repaint, scroll and fill of the compositor's surfaces next to pixman, QPainter and memmove
// doing equal work. The three repaint runs share the layer images from Pictures and start from the
// same background colour; the two scroll runs each build their own FiveSurfaces. Set-up stays
// outside the timed loops wherever a run can reuse it. The BENCHMARK macros register the functions
// under their own names before main starts, and main looks the times up by those names.
constexpr int kW = 1921;
constexpr int kH = 1081;

// Builds four images of random straight-alpha pixels on the first call and returns the same vector
// afterwards. The vector does not change again, so the addresses OursRepaint hands to AddLayer
// stay valid.
std::vector<QImage>& Pictures()
{
    static std::vector<QImage> pictures = [] {
        std::vector<QImage> v;
        std::mt19937 random(3);
        for (int i = 0; i < 4; ++i) {
            QImage image(kW, kH, QImage::Format_ARGB32);
            for (int y = 0; y < kH; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < kW; ++x)
                    row[x] = random();
            }
            // QImage shares its pixels between copies, so this adds a handle and does not copy the
            // image.
            v.push_back(image);
        }
        return v;
    }();
    return pictures;
}

void OursRepaint(benchmark::State& state)
{
    CompositorScene scene(ov::RGB(0x40, 0x76, 0xA8));
    for (const QImage& picture : Pictures())
        scene.AddLayer(&picture);
    // The view is one pixel smaller each way than the images: 1920 x 1080 against 1921 x 1081.
    scene.view.width = kW - 1;
    scene.view.height = kH - 1;
    // One paint before the clock starts keeps first-time work out of the measurement.
    scene.view.Paint(*scene.compositor, nullptr);
    for (auto _ : state) {
        // Invalidating before each paint is what makes every iteration a repaint and not a paint
        // of an unchanged view.
        scene.compositor->InvalidateRect(&scene.view, nullptr, 0, 0);
        scene.view.Paint(*scene.compositor, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

void PixmanRepaint(benchmark::State& state)
{
    std::vector<pixman_image_t*> layers;
    std::vector<std::vector<uint32_t>> premultiplied;
    for (const QImage& picture : Pictures()) {
        const QImage p = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // An ARGB32 row is exactly 4 * kW bytes with no padding, so the image can be copied as one
        // run of kW * kH words.
        premultiplied.emplace_back(reinterpret_cast<const uint32_t*>(p.constBits()),
                                   reinterpret_cast<const uint32_t*>(p.constBits()) + kW * kH);
        // The image keeps a pointer into the inner vector. When the outer vector grows it moves
        // the inner ones, which leaves their pixel memory where it is, so earlier pointers remain
        // good.
        layers.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, premultiplied.back().data(), kW * 4));
    }
    // 1921 * 3 = 5763 bytes are padded to 5764, as DIB rows end on a 4-byte boundary; pixman also
    // requires a stride divisible by 4.
    const int stride = static_cast<int>(ov::DibRowBytes(kW, 24));
    std::vector<uint32_t> screen(static_cast<size_t>(stride) * kH / 4 + 1);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r8g8b8, kW, kH, screen.data(), stride);
    // pixman colours have 16 bits per channel; repeating the byte, 0x40 to 0x4040, keeps the same
    // fraction of full scale.
    const pixman_color_t background{0x4040, 0x7676, 0xA8A8, 0xFFFF};
    pixman_image_t* fill = pixman_image_create_solid_fill(&background);
    for (auto _ : state) {
        // SRC overwrites what the last iteration left, so the layers are blended onto a clean
        // background each time.
        pixman_image_composite32(PIXMAN_OP_SRC, fill, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        for (pixman_image_t* layer : layers)
            pixman_image_composite32(PIXMAN_OP_OVER, layer, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(screen.data());
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
    pixman_image_unref(fill);
    pixman_image_unref(dst);
    for (pixman_image_t* layer : layers)
        pixman_image_unref(layer);
}

void QPainterRepaint(benchmark::State& state)
{
    // BGR888 has the byte order of pixman's r8g8b8 on a little-endian machine, so both anchors
    // write the same layout.
    QImage screen(kW, kH, QImage::Format_BGR888);
    for (auto _ : state) {
        QPainter painter(&screen);
        painter.fillRect(screen.rect(), QColor(0x40, 0x76, 0xA8));
        // The pictures still have straight alpha, so Qt's conversion for blending is inside the
        // timed loop, while PixmanRepaint converts beforehand.
        for (const QImage& picture : Pictures())
            painter.drawImage(0, 0, picture);
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// One 24-bit surface and four 32-bit ones, matching a screen surface with four layers.
struct FiveSurfaces {
    FiveSurfaces()
    {
        for (int i = 0; i < 5; ++i) {
            surfaces.push_back(std::make_unique<CMemoryDC>(nullptr));
            surfaces.back()->SetSize(kW, kH, i == 0 ? 24 : 32);
        }
    }
    std::vector<std::unique_ptr<CMemoryDC>> surfaces;
};

void OursScroll(benchmark::State& state)
{
    FiveSurfaces five;
    int sign = 1;
    for (auto _ : state) {
        for (auto& s : five.surfaces)
            s->ScrollBits(0, 100 * sign);
        // Reversing the direction each time measures both copy directions in turn.
        sign = -sign;
    }
    // Bytes that stay on the surface: 981 rows of 1921 pixels, at 3 bytes once and 4 bytes four
    // times, 19 in all. Row padding is left out, here and in MemmoveScroll alike.
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * (kH - 100) * (3 + 4 * 4));
}

void MemmoveScroll(benchmark::State& state)
{
    FiveSurfaces five;
    int sign = 1;
    for (auto _ : state) {
        for (auto& s : five.surfaces) {
            const size_t moved = static_cast<size_t>(s->GetStride()) * (kH - 100);
            const size_t shift = static_cast<size_t>(s->GetStride()) * 100;
            // Source and destination overlap, since 981 rows move by only 100, so memcpy would not
            // do. A positive sign moves the rows to higher addresses.
            if (sign > 0)
                std::memmove(s->GetBits() + shift, s->GetBits(), moved);
            else
                std::memmove(s->GetBits(), s->GetBits() + shift, moved);
        }
        sign = -sign;
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * (kH - 100) * (3 + 4 * 4));
}

void OursFill(benchmark::State& state)
{
    CMemoryDC surface(nullptr);
    surface.SetSize(1024, 1024, 32);
    // The right and bottom edges belong to the tile: 511 - 256 + 1 = 256 pixels each way, the size
    // pixman_fill gets below.
    const ov::RECT tile{256, 256, 511, 511};
    const uint32_t colour = ov::RGB(1, 2, 3);
    for (auto _ : state) {
        surface.FillColor(&tile, &colour);
        benchmark::DoNotOptimize(surface.GetBits());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}

void PixmanFill(benchmark::State& state)
{
    std::vector<uint32_t> bits(1024 * 1024);
    for (auto _ : state) {
        // The stride here counts 32-bit words, not bytes, hence 1024 for a 1024-pixel row.
        // 0x00030201 is the value of RGB(1, 2, 3), with red in the low byte.
        pixman_fill(bits.data(), 1024, 32, 256, 256, 256, 256, 0x00030201);
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}

}  // namespace

BENCHMARK(OursRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(QPainterRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(OursScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(MemmoveScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(OursFill);
BENCHMARK(PixmanFill);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio ours / anchor in time (below 1: faster):\n");
    const std::pair<const char*, const char*> pairs[] = {{"OursRepaint", "PixmanRepaint"},
                                                         {"OursRepaint", "QPainterRepaint"},
                                                         {"OursScroll", "MemmoveScroll"},
                                                         {"OursFill", "PixmanFill"}};
    for (const auto& [ours, anchor] : pairs)
        reporter.Pair(ours, anchor);
    // These are times, so smaller is better: 2 ms against 4 ms prints 0.50. A pair with a run
    // filtered out on the command line is skipped.
    for (const auto& [ours, anchor] : pairs)
        if (reporter.HasTime(ours) && reporter.HasTime(anchor))
            std::printf("  %-16s / %-16s = %.2f\n", ours, anchor, reporter.Time(ours) / reporter.Time(anchor));
    benchmark::Shutdown();
    return 0;
}
