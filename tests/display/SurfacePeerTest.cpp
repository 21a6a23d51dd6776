// Surfaces against their peers: drawing through a surface's painter against Qt's own upright
// drawing, and the colour transform against Little CMS's transicc.

#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRegion>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/MemoryDC.h"
#include "raster/ColorProfile.h"
#include "RequirePeers.h"
#include "WideBuildLimit.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_display";
            static char* argv[] = {name, nullptr};
            m_app = new QGuiApplication(argc, argv);
        }
    }
    void TearDown() override
    {
        delete m_app;
        m_app = nullptr;
    }

private:
    QGuiApplication* m_app = nullptr;
};
[[maybe_unused]] ::testing::Environment* const g_gui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

const QRect kEllipse(400, 40, 150, 90);
const QRect kTextArea(10, 180, 300, 80);

template <typename Painter>
void DrawScene(Painter& p)
{
    p.fillRect(QRect(10, 10, 100, 50), QColor(220, 30, 40));
    p.fillRect(QRect(0, 290, 601, 11), QColor(20, 200, 90));
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.drawLine(0, 0, 600, 0);          // the top row
    p.drawLine(0, 300, 600, 300);      // the bottom row
    p.drawLine(590, 20, 590, 150);     // a vertical stroke
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(300, 150, 80, 40));
    p.setBrush(QColor(240, 200, 10));
    p.drawRect(QRect(150, 100, 60, 30));  // filled and outlined
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(kEllipse.adjusted(2, 2, -2, -2)));
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(10, 10, 120));
    QFont font;
    font.setPointSize(14);
    p.setFont(font);
    p.drawText(QPoint(20, 220), "Orvanta карта 14");
}

// The bounding box of pixels in `area` whose word differs from `background`.
QRect Ink(const QImage& image, const QRect& area, QRgb background)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

int ChannelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

TEST(SurfacePeer, DrawingThroughTheSurfaceMatchesQtUprightDrawing)
{
    // A 32-bit surface keeps straight alpha, and `FillColor` leaves it at 0: antialiased edges
    // drawn there take the brush colour with their coverage as alpha, which only a reference
    // that starts from the same transparent white can match. Both are compared premultiplied,
    // as the blitters weigh them. An opaque 32-bit surface must match Qt's plain drawing too.
    struct Case {
        int bits;
        bool opaque;
    };
    for (const Case c : {Case{24, true}, Case{32, false}, Case{32, true}}) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << (c.opaque ? "opaque" : "alpha 0"));
        CMemoryDC surface(nullptr);
        ASSERT_EQ(surface.SetSize(601, 301, c.bits), 1);
        const uint32_t white = 0xFFFFFF;
        surface.FillColor(nullptr, &white);
        COV_Graphics* g = surface.GetGraphics();
        ASSERT_NE(g, nullptr);
        if (c.bits == 32) {
            // Filling leaves alpha 0.
            EXPECT_EQ(surface.GetBits()[3], 0);
            if (c.opaque)
                g->fillRect(QRect(0, 0, 601, 301), Qt::white);
        }
        DrawScene(*g);
        const QImage::Format format = c.bits == 24 ? QImage::Format_BGR888 : QImage::Format_ARGB32;
        const QImage flipped = QImage(surface.GetBits(), 601, 301, surface.GetStride(), format)
                                   .mirrored(false, true)
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);

        QImage plain(601, 301, format);
        plain.fill(c.opaque ? QColor(255, 255, 255) : QColor(255, 255, 255, 0));
        {
            QPainter p(&plain);
            DrawScene(p);
        }
        plain = plain.convertToFormat(QImage::Format_ARGB32_Premultiplied);

        // Row 0 of the picture lies in the last memory row.
        const uint8_t* topRow = surface.GetBits() + 300 * static_cast<size_t>(surface.GetStride());
        EXPECT_EQ(topRow[0], 0);
        EXPECT_EQ(topRow[1], 0);

        int worstEllipse = 0;
        for (int y = 0; y < 301; ++y) {
            const auto* rowA = reinterpret_cast<const QRgb*>(flipped.constScanLine(y));
            const auto* rowB = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
            for (int x = 0; x < 601; ++x) {
                const QPoint pt(x, y);
                if (kTextArea.contains(pt))
                    continue;
                if (kEllipse.contains(pt)) {
                    // The flipped ellipse is rasterised along mirrored edges: coverage noise only.
                    worstEllipse = std::max(worstEllipse, ChannelDifference(rowA[x], rowB[x]));
                    continue;
                }
                ASSERT_EQ(rowA[x], rowB[x]) << "at " << x << "," << y;
            }
        }
        EXPECT_LE(worstEllipse, 5);
        const QRgb background = c.opaque ? 0xFFFFFFFF : 0;
        EXPECT_EQ(Ink(flipped, kEllipse, background), Ink(plain, kEllipse, background));
        const QRect inkA = Ink(flipped, kTextArea, background);
        const QRect inkB = Ink(plain, kTextArea, background);
        ASSERT_FALSE(inkB.isEmpty());
        EXPECT_LE(std::abs(inkA.left() - inkB.left()), 2);
        EXPECT_LE(std::abs(inkA.top() - inkB.top()), 2);
        EXPECT_LE(std::abs(inkA.right() - inkB.right()), 2);
        EXPECT_LE(std::abs(inkA.bottom() - inkB.bottom()), 2);
    }
}

// An upright picture drawn through a 32-bit surface's flip by hand lands as Qt's drawImage puts
// it, over surface pixels of every alpha, through clips of every kind and at the surface's
// edges: the hand-put pixels of aliased pictures and Qt's own blend of the others alike. The
// hand-put rows go in vectors of eight and four pixels, the last one of a row ending with it:
// narrow clips give rows of every width around those, and every build of the loops is taken.
TEST(SurfacePeer, UprightPicturesLandAsQtDrawsThem)
{
    constexpr int kW = 160, kH = 120;
    std::mt19937 rng(3);
    // The surface's pixels before: clear and opaque ones as a layer holds them after fills and
    // strokes, clear ones keeping a colour as the transparency fill leaves them, and a few of
    // other alphas as antialiased stamps leave them.
    const auto surfacePixels = [&](const std::vector<uint32_t>& alphas, bool clearColour) {
        std::vector<uint32_t> bits(size_t(kW) * kH);
        for (uint32_t& p : bits) {
            const uint32_t a = alphas[rng() % alphas.size()];
            p = a == 0 && !clearColour ? 0 : (a << 24) | (rng() & 0xFFFFFF);
        }
        return bits;
    };
    std::vector<uint32_t> everyAlpha(256);
    for (uint32_t a = 0; a < 256; ++a)
        everyAlpha[a] = a;
    const std::vector<std::vector<uint32_t>> befores = {surfacePixels({0, 255}, false), surfacePixels({0, 255}, true),
                                                        surfacePixels({0, 1, 128, 254, 255}, true),
                                                        surfacePixels(everyAlpha, true)};
    // Pictures: an aliased stroke of clear and opaque pixels, and one with an antialiased edge.
    const auto picture = [](bool smooth) {
        QImage image(80, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, smooth);
        p.setPen(QPen(QColor(30, 110, 170), 3));
        p.drawPolyline(QPolygonF({QPointF(2, 50), QPointF(30, 4), QPointF(55, 40), QPointF(78, 10)}));
        return image;
    };
    const QImage pictures[] = {picture(false), picture(true)};
    struct Place {
        QPoint at;
        QRect area;
    };
    const Place places[] = {{{20, 15}, {0, 0, 80, 60}},
                            {{-30, -20}, {0, 0, 80, 60}},
                            {{kW - 40, kH - 30}, {0, 0, 80, 60}},
                            {{100, 70}, {10, 5, 50, 40}}};
    const auto clipRect = [](QPainter& g) { g.setClipRect(QRect(30, 20, 100, 60)); };
    const auto clipBeyond = [](QPainter& g) { g.setClipRect(QRect(-10, 50, 400, 30)); };
    const auto clipTwo = [](QPainter& g) { g.setClipRegion(QRegion(10, 10, 60, 40) + QRegion(50, 40, 80, 60)); };
    const auto clipHalves = [](QPainter& g) { g.setClipRect(QRectF(10.5, 12.5, 90, 70)); };
    std::vector<std::function<void(QPainter&)>> clips = {nullptr, clipRect, clipBeyond, clipTwo, clipHalves};
    for (const int width : {1, 3, 4, 5, 7, 8, 9, 12, 15, 17})
        clips.push_back([width](QPainter& g) { g.setClipRect(QRect(37, 5, width, 100)); });

    CMemoryDC ours(nullptr), theirs(nullptr);
    ASSERT_EQ(ours.SetSize(kW, kH, 32), 1);
    ASSERT_EQ(theirs.SetSize(kW, kH, 32), 1);
    const size_t bytes = size_t(kW) * kH * 4;
    for (const ov::blit::WideBuild build :
         {ov::blit::WideBuild::Plain, ov::blit::WideBuild::Avx2, ov::blit::WideBuild::Avx512}) {
        if (build > ov::blit::HostWideBuild())
            continue;
        const ovtest::WideBuildLimit limit(build);
        for (size_t b = 0; b < befores.size(); ++b)
            for (size_t k = 0; k < std::size(pictures); ++k)
                for (size_t c = 0; c < clips.size(); ++c)
                    for (size_t at = 0; at < std::size(places); ++at)
                        for (const double opacity : {1.0, 0.5}) {
                            SCOPED_TRACE(::testing::Message() << "build " << int(build) << " surface " << b
                                                              << " picture " << k << " clip " << c << " place " << at
                                                              << " opacity " << opacity);
                            const Place& place = places[at];
                            std::memcpy(ours.GetBits(), befores[b].data(), bytes);
                            std::memcpy(theirs.GetBits(), befores[b].data(), bytes);
                            for (CMemoryDC* s : {&ours, &theirs}) {
                                COV_Graphics* g = s->GetGraphics();
                                g->save();
                                g->setOpacity(opacity);
                                if (clips[c])
                                    clips[c](*g);
                                if (s == &ours)
                                    g->DrawUprightPicture(place.at, pictures[k], place.area);
                                else
                                    g->drawImage(place.at, pictures[k], place.area);
                                g->restore();
                            }
                            ASSERT_EQ(std::memcmp(ours.GetBits(), theirs.GetBits(), bytes), 0);
                        }
    }
}

TEST(SurfacePeer, ProfileTransformMatchesTransicc)
{
    const std::string src = "/usr/share/color/icc/sRGB.icc";
    const std::string dst = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    if (!std::ifstream(src) || !std::ifstream(dst) || std::system("command -v transicc >/dev/null 2>&1") != 0)
        OV_PEER_MISSING() << "icc-profiles-free and liblcms2-utils are needed";
    cmsHPROFILE in = cmsOpenProfileFromFile(src.c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(dst.c_str(), "r");
    ASSERT_TRUE(in && out);
    auto transform = COV_ColorTransform::Create(in, out, INTENT_PERCEPTUAL, 3);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    ASSERT_TRUE(transform);

    constexpr int kCount = 2000;
    std::mt19937 random(5);
    std::vector<std::array<int, 3>> rgb(kCount);
    for (auto& c : rgb)
        for (int& v : c)
            v = static_cast<int>(random() % 256);
    const std::string input = std::string(OV_TEST_BINARY_DIR) + "/transicc_in.txt";
    const std::string output = std::string(OV_TEST_BINARY_DIR) + "/transicc_out.txt";
    {
        std::ofstream f(input);
        for (const auto& c : rgb)
            f << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
    }
    const std::string command = "transicc -n -t0 -i " + src + " -o " + dst + " < " + input + " > " + output;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::array<double, 3>> expected;
    {
        std::ifstream f(output);
        std::string line;
        while (std::getline(f, line)) {
            std::istringstream s(line);
            std::array<double, 3> v{};
            if (s >> v[0] >> v[1] >> v[2])
                expected.push_back(v);
        }
    }
    ASSERT_EQ(expected.size(), static_cast<size_t>(kCount));

    for (int bits : {24, 32}) {
        // 2000 pixels: 50 by 40, inside a larger surface so that a clamped rectangle is seen.
        CMemoryDC surface(nullptr);
        ASSERT_EQ(surface.SetSize(60, 50, bits), 1);
        const int b = bits / 8;
        for (int i = 0; i < kCount; ++i) {
            uint8_t* p = ov::DibRowFromTop(surface.GetBits(), surface.GetBitmapInfo()->bmiHeader, i / 50) + (i % 50) * b;
            p[0] = static_cast<uint8_t>(rgb[i][2]);
            p[1] = static_cast<uint8_t>(rgb[i][1]);
            p[2] = static_cast<uint8_t>(rgb[i][0]);
            if (b == 4)
                p[3] = static_cast<uint8_t>(i * 7);
        }
        // Columns 50 and up and rows 40 and up are a frame that must not change.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x)
                if (x >= 50 || y >= 40)
                    std::memset(ov::DibRowFromTop(surface.GetBits(), surface.GetBitmapInfo()->bmiHeader, y) + x * b, 0x11,
                                static_cast<size_t>(b));
        const ov::RECT part{-10, -10, 49, 39};
        surface.TransformToProfile(transform.get(), &part);
        int worst = 0;
        for (int i = 0; i < kCount; ++i) {
            const uint8_t* p = ov::DibRowFromTop(surface.GetBits(), surface.GetBitmapInfo()->bmiHeader, i / 50) + (i % 50) * b;
            worst = std::max({worst, std::abs(p[2] - static_cast<int>(std::lround(expected[i][0]))),
                              std::abs(p[1] - static_cast<int>(std::lround(expected[i][1]))),
                              std::abs(p[0] - static_cast<int>(std::lround(expected[i][2])))});
            if (b == 4) {
                ASSERT_EQ(p[3], static_cast<uint8_t>(i * 7));
            }
        }
        EXPECT_LE(worst, 1) << bits;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x)
                if (x >= 50 || y >= 40) {
                    ASSERT_EQ(ov::DibRowFromTop(surface.GetBits(), surface.GetBitmapInfo()->bmiHeader, y)[x * b], 0x11);
                }
        // A rectangle partly outside the surface changes only inside pixels (ASan).
        const ov::RECT wide{-10, -10, 700, 400};
        surface.TransformToProfile(transform.get(), &wide);
    }
}
