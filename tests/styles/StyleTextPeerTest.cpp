// Text styles against their peers: measured boxes against the font file's own advances and line
// spacing (fontTools), turned outlines against shapely, drawing against a plain QPainter, and
// face validation against fontconfig's list of scalable families.

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TextStyleSupport.h"
#include "core/PolygonD.h"
#include "platform/Cp1251.h"
#include "RequirePeers.h"

using namespace texttest;
using linetest::Surface;

namespace {

std::string TextPeerDir()
{
    static const std::string dir = MakeProcessTestDir(std::filesystem::temp_directory_path().string(), "ov_text_peers");
    return dir;
}

// Runs a command and gives its standard output; empty when it fails.
std::string CaptureOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    if (::pclose(pipe) != 0)
        out.clear();
    return out;
}

// Runs a Python script (Debian's interpreter) and gives its output.
std::string RunPythonScript(const std::string& name, const std::string& script)
{
    const std::string path = TextPeerDir() + "/" + name;
    WriteBytes(path, std::vector<uint8_t>(script.begin(), script.end()));
    return CaptureOutput("/usr/bin/python3 " + path);
}

bool HavePythonModule(const char* module)
{
    return RunCommand(std::string("/usr/bin/python3 -c 'import ") + module + "' >/dev/null 2>&1");
}

std::string FontFile(const char* pattern)
{
    std::string path = CaptureOutput(std::string("fc-match -f '%{file}' '") + pattern + "'");
    return path;
}

class TextPeers : public testing::Test {
protected:
    void SetUp() override { InstallKernelKinds(); }
};

// The unrotated box of an outline at angle 0: left, top, right, bottom.
struct Box {
    double left, top, right, bottom;
};
Box BoxOf(const COV_PolygonD& outline)
{
    const tagOV_POINT3DD* p = outline.GetData();
    Box b{p[0].x, p[0].y, p[0].x, p[0].y};
    for (uint32_t i = 1; i < outline.GetSize(); ++i) {
        b.left = std::min(b.left, p[i].x);
        b.top = std::min(b.top, p[i].y);
        b.right = std::max(b.right, p[i].x);
        b.bottom = std::max(b.bottom, p[i].y);
    }
    return b;
}

// --- Measuring against the font file ---------------------------------------------------------------

TEST_F(TextPeers, MeasuredBoxesMatchTheFontFile)
{
    if (!HavePythonModule("fontTools.ttLib"))
        OV_PEER_MISSING() << "python3-fonttools is not installed";
    const std::string regular = FontFile("DejaVu Sans");
    const std::string bold = FontFile("DejaVu Sans:bold");
    ASSERT_FALSE(regular.empty());
    ASSERT_FALSE(bold.empty());
    const std::vector<std::string> texts = {"AaBbYyZz", "Привет", "WWii"};
    const int sizes[] = {8, 10, 24};

    // The file's advance sums (font units) and hhea line spacing, per font and text.
    std::ostringstream script;
    script << "from fontTools.ttLib import TTFont\n"
              "for path in ['" << regular << "', '" << bold << "']:\n"
              "    f = TTFont(path)\n"
              "    cmap = f.getBestCmap(); hmtx = f['hmtx']; hhea = f['hhea']\n"
              "    upm = f['head'].unitsPerEm\n"
              "    for t in ['AaBbYyZz', 'Привет', 'WWii']:\n"
              "        adv = sum(hmtx[cmap[ord(c)]][0] for c in t)\n"
              "        print(adv / upm, (hhea.ascent - hhea.descent + hhea.lineGap) / upm)\n";
    std::istringstream answers(RunPythonScript("measure.py", script.str()));

    Surface surface(8, 8);
    for (int weight = 0; weight < 2; ++weight) {
        for (const std::string& text : texts) {
            double advance = 0, spacing = 0;
            ASSERT_TRUE(answers >> advance >> spacing);
            const std::string bytes = ov::Utf8ToCp1251(text);
            for (int size : sizes) {
                SCOPED_TRACE(text + " " + std::to_string(size) + (weight ? " bold" : ""));
                CStyleText style(nullptr);
                style.SetAll(0, size, "DejaVu Sans", 0, 0, 0, weight ? OV_TEXT_BOLD : 0, 0, 0);
                std::unique_ptr<COV_PolygonD> outline(style.GetTextOutline(
                    surface.dc, 50, 60, bytes.data(), static_cast<int>(bytes.size()), size, 0.0, 0.0));
                ASSERT_TRUE(outline);
                const Box b = BoxOf(*outline);
                const int pixels = (size * 96 + 36) / 72;   // MulDiv
                EXPECT_NEAR(b.right - b.left, advance * pixels, 1.0);
                EXPECT_NEAR(b.bottom - b.top, spacing * pixels, 1.0);
                EXPECT_DOUBLE_EQ(b.left, 50);
                EXPECT_DOUBLE_EQ(b.top, 60);
            }
        }
    }
}

// --- Turning against shapely -----------------------------------------------------------------------

TEST_F(TextPeers, TurnedOutlinesMatchShapely)
{
    if (!HavePythonModule("shapely.affinity"))
        OV_PEER_MISSING() << "python3-shapely is not installed";
    Surface surface(8, 8);
    CStyleText style(nullptr);
    style.SetAll(0, 12, "DejaVu Sans", 0, 4.0, -2.0, 0, 1, 1);
    const char text[] = "Peer";
    const int x = 70, y = 40;
    std::unique_ptr<COV_PolygonD> upright(style.GetTextOutline(surface.dc, x, y, text, 4, 12, 0.0, 3.0));
    ASSERT_TRUE(upright);
    const Box box = BoxOf(*upright);
    const double angles[] = {0, 30, 90, -45};

    // Counter-clockwise on a y-down screen is clockwise in shapely's y-up frame.
    std::ostringstream script;
    script.precision(17);
    script << "from shapely.geometry import box\nfrom shapely.affinity import rotate\n"
           << "b = box(" << box.left << ", " << box.top << ", " << box.right << ", " << box.bottom << ")\n"
           << "for a in [0, 30, 90, -45]:\n"
           << "    print(' '.join('%.17g %.17g' % p for p in list(rotate(b, -a, origin=(" << x << ", " << y
           << ")).exterior.coords)[:4]))\n";
    std::istringstream answers(RunPythonScript("turn.py", script.str()));
    for (double angle : angles) {
        SCOPED_TRACE(angle);
        std::vector<std::pair<double, double>> expected(4);
        for (auto& p : expected)
            ASSERT_TRUE(answers >> p.first >> p.second);
        std::unique_ptr<COV_PolygonD> outline(style.GetTextOutline(surface.dc, x, y, text, 4, 12, angle, 3.0));
        ASSERT_TRUE(outline);
        ASSERT_EQ(outline->GetSize(), 4u);
        // The same corners, in whatever order each lists them.
        for (const auto& e : expected) {
            bool found = false;
            for (uint32_t i = 0; i < 4; ++i)
                found = found || (std::abs(outline->GetData()[i].x - e.first) < 1e-6 &&
                                  std::abs(outline->GetData()[i].y - e.second) < 1e-6);
            EXPECT_TRUE(found) << e.first << ", " << e.second;
        }
        // The bounds are the integer envelope of the margin-free outline and the anchor's box.
        std::unique_ptr<COV_PolygonD> bare(style.GetTextOutline(surface.dc, x, y, text, 4, 12, angle, 0.0));
        ov::RECT expect{x - 1, y - 1, x + 1, y + 1};
        for (uint32_t i = 0; i < 4; ++i) {
            expect.left = std::min(expect.left, static_cast<int>(bare->GetData()[i].x));
            expect.top = std::min(expect.top, static_cast<int>(bare->GetData()[i].y));
            expect.right = std::max(expect.right, static_cast<int>(bare->GetData()[i].x));
            expect.bottom = std::max(expect.bottom, static_cast<int>(bare->GetData()[i].y));
        }
        ov::RECT bounds{};
        style.GetTextBounds(&bounds, surface.dc, x, y, text, 4, 12, angle);
        EXPECT_EQ(bounds.left, expect.left);
        EXPECT_EQ(bounds.top, expect.top);
        EXPECT_EQ(bounds.right, expect.right);
        EXPECT_EQ(bounds.bottom, expect.bottom);
    }
}

// --- Drawing against QPainter ----------------------------------------------------------------------

// Inked: any channel below 128 on white.
bool Inked(QRgb p)
{
    return qRed(p) < 128 || qGreen(p) < 128 || qBlue(p) < 128;
}

QImage SurfaceImage(const Surface& s)
{
    return s.Upright();
}

struct InkCompare {
    QRect oursBox, theirsBox;
    double shared;   // shared inked pixels ÷ the larger ink count
};

InkCompare CompareInk(const QImage& ours, const QImage& theirs)
{
    InkCompare c{};
    int a = 0, b = 0, both = 0;
    for (int y = 0; y < ours.height(); ++y)
        for (int x = 0; x < ours.width(); ++x) {
            const bool ia = Inked(ours.pixel(x, y)), ib = Inked(theirs.pixel(x, y));
            a += ia;
            b += ib;
            both += ia && ib;
            if (ia)
                c.oursBox |= QRect(x, y, 1, 1);
            if (ib)
                c.theirsBox |= QRect(x, y, 1, 1);
        }
    c.shared = std::max(a, b) ? static_cast<double>(both) / std::max(a, b) : 1.0;
    return c;
}

// A plain QPainter's drawing of the text: the same font, the frame turned at the anchor, the box
// placed by centre alignments, the baseline at the box's top plus the ascent.
QImage ReferenceText(int w, int h, int x, int y, double angle, const QFont& font, const char* text, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.translate(x, y);
    p.rotate(-angle);
    p.setFont(font);
    p.setPen(colour);
    const QFontMetricsF m(font);
    const QString s = QString::fromUtf8(text);
    const double width = m.horizontalAdvance(s), height = m.lineSpacing();
    p.drawText(QPointF(-width / 2, -height / 2 + m.ascent()), s);
    return image;
}

TEST_F(TextPeers, DrawingMatchesAPlainPainter)
{
    struct DrawCase {
        int w, h, x, y;
        double angle;
    };
    for (const DrawCase& c : {DrawCase{200, 32, 100, 16, 0.0}, DrawCase{301, 201, 150, 100, 30.0}}) {
        SCOPED_TRACE(c.angle);
        CStyleText style(nullptr);
        style.SetAll(0x000080, 10, "DejaVu Sans", c.angle, 0, 0, 0, 1, 1);
        Surface surface(c.w, c.h);
        ASSERT_EQ(style.DrawText(surface.dc, c.x, c.y, "AaBbYyZz", 8), 0);
        const QFont font = ov::FontFromLogFont(style.MakeLogFont(-13));
        const QImage theirs = ReferenceText(c.w, c.h, c.x, c.y, c.angle, font, "AaBbYyZz", QColor(128, 0, 0, 254));
        const InkCompare cmp = CompareInk(SurfaceImage(surface), theirs);
        EXPECT_FALSE(cmp.oursBox.isEmpty());
        EXPECT_LE(std::abs(cmp.oursBox.left() - cmp.theirsBox.left()), 1);
        EXPECT_LE(std::abs(cmp.oursBox.top() - cmp.theirsBox.top()), 1);
        EXPECT_LE(std::abs(cmp.oursBox.right() - cmp.theirsBox.right()), 1);
        EXPECT_LE(std::abs(cmp.oursBox.bottom() - cmp.theirsBox.bottom()), 1);
        EXPECT_GE(cmp.shared, 0.98);
    }
}

TEST_F(TextPeers, ShadowIsTheTextShiftedUnderIt)
{
    // The text in blue; the shadow in red, 2 pixels right and down.
    CStyleText plain(nullptr);
    plain.SetAll(0xFF0000, 14, "DejaVu Sans", 0, 0, 0, OV_TEXT_BOLD, 1, 1);
    CStyleText shadowed(nullptr, plain);
    shadowed.GetProperties()->SetShadow(0x0000FF, 2.0, 2.0);
    CStyleText shifted(nullptr, plain);
    shifted.SetColor(0x0000FF);

    Surface withShadow(120, 40), text(120, 40), shadowOnly(120, 40);
    shadowed.DrawText(withShadow.dc, 60, 20, "Shadow", 6);
    plain.DrawText(text.dc, 60, 20, "Shadow", 6);
    shifted.DrawText(shadowOnly.dc, 62, 22, "Shadow", 6);
    const QImage s = withShadow.Upright(), t = text.Upright(), r = shadowOnly.Upright();
    int away = 0, awayMatch = 0, solid = 0, solidMatch = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            const QRgb tp = t.pixel(x, y), sp = s.pixel(x, y), rp = r.pixel(x, y);
            if (qRed(tp) >= 250 && qGreen(tp) >= 250) {
                // Where the text leaves white, the picture is the shifted shadow.
                ++away;
                awayMatch += std::abs(qRed(sp) - qRed(rp)) <= 2 && std::abs(qGreen(sp) - qGreen(rp)) <= 2 &&
                             std::abs(qBlue(sp) - qBlue(rp)) <= 2;
            } else if (qRed(tp) <= 2 && qGreen(tp) <= 2) {
                // Where the text covers fully, the text is on top.
                ++solid;
                solidMatch += qRed(sp) <= 2 && qBlue(sp) >= 250;
            }
        }
    EXPECT_GT(solid, 50);
    EXPECT_GE(awayMatch, away * 98 / 100);
    EXPECT_EQ(solidMatch, solid);
}

TEST_F(TextPeers, BackgroundsDrawWhereTheyBelong)
{
    TextStyleApp app;
    CKOR kor(&app, &app.frame);
    CStyleSet set;
    auto* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
    marker->AddSimple(0x0000FF, 10.0, 0.0, 0, 1, 0.0, 0.0);
    auto* polygon = dynamic_cast<CStylePolygon*>(set.CreateStyle(OV_STYLE_POLYGON));
    polygon->AddSimple(0x00FF00, 0xFFFFFF, -1, 0x000000, 1.0, nullptr, 0);

    // The marker lands at the device anchor, unrotated, whatever the text's angle and offset;
    // in auto size its size follows the text box's height. (The text is white: only the
    // marker inks.)
    CStyleText* text = NewText(set);
    text->SetAll(0xFFFFFF, 12, "DejaVu Sans", 30.0, 20.0, 0, 0, 0, 0);
    COV_StyleTextProperties* props = text->GetProperties();
    props->SetBackgroundEnabled(1);
    COV_StyleTextBgrdMarker* bg = props->CreateBackground(1)->GetBgrdMarker();
    bg->SetMarkerStyle(marker);
    bg->SetColor(0x0000FF);
    bg->SetAutoSize(1);
    Surface drawn(120, 80, &kor), alone(120, 80, &kor);
    text->DrawText(drawn.dc, 60, 40, "Mg", 2);
    const QFont font = ov::FontFromLogFont(text->MakeLogFont(-16));
    const double box = QFontMetricsF(font).lineSpacing();
    marker->DrawScaled(alone.dc, 60, 40, 0x0000FF, CStyleTextBgrdMarker::AutoSize(box, 96), 0.0);
    int differ = 0;
    const QImage drawnImage = drawn.Upright(), aloneImage = alone.Upright();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            differ += Inked(drawnImage.pixel(x, y)) != Inked(aloneImage.pixel(x, y));
    EXPECT_GT(alone.InkCount(), 20);
    EXPECT_EQ(differ, 0);

    // The polygon box turns with the text: at 90° its long side stands upright.
    props->CreateBackground(2)->GetBgrdPolygon()->SetPolygonStyle(polygon);
    text->SetAll(0xFFFFFF, 12, "DejaVu Sans", 90.0, 0, 0, 0, 1, 1);
    Surface boxed(120, 120, &kor);
    text->DrawText(boxed.dc, 60, 60, "Wide text", 9);
    QRect green;
    const QImage img = boxed.Upright();
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (qGreen(img.pixel(x, y)) > 200 && qRed(img.pixel(x, y)) < 60)
                green |= QRect(x, y, 1, 1);
    ASSERT_FALSE(green.isEmpty());
    EXPECT_GT(green.height(), green.width() * 2);
    EXPECT_NEAR(green.center().x(), 60, 2);
    EXPECT_NEAR(green.center().y(), 60, 2);
}

// --- Faces against fontconfig ----------------------------------------------------------------------

TEST_F(TextPeers, EveryScalableFamilyIsAValidFace)
{
    if (!HaveTool("fc-list"))
        OV_PEER_MISSING() << "fontconfig's fc-list is not installed";
    std::istringstream lines(CaptureOutput("fc-list ':scalable=True' family"));
    std::string line;
    int families = 0;
    CStyleText style(nullptr);
    // A line lists a font's family names; the first is the family (later ones, such as "DejaVu
    // Sans Light", name a weight that the font database files under that family).
    while (std::getline(lines, line)) {
        const std::string name = line.substr(0, line.find(','));
        if (name.empty())
            continue;
        ++families;
        style.SetFaceName(name.c_str());
        EXPECT_EQ(std::string(style.GetFaceName()), ov::FitCp1251Field(name, 32)) << name;
    }
    EXPECT_GT(families, 0);

    for (const char* missing : {"NoSuchFace", "@DejaVu Sans"}) {
        style.SetFaceName(missing);
        EXPECT_STREQ(style.GetFaceName(), "Arial") << missing;
    }
    // "Arial" resolves to its metric twin.
    EXPECT_EQ(QFontInfo(ov::FontFromLogFont(style.MakeLogFont(-13))).family(), QString("Liberation Sans"));

    // A record keeps the face.
    CStyleSet set;
    CStyleText* stored = NewText(set);
    stored->SetFaceName("DejaVu Sans Mono");
    std::vector<uint8_t> bytes = RecordOf(stored);
    CStyleText* back = NewText(set);
    ASSERT_GT(back->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), 0);
    EXPECT_STREQ(back->GetFaceName(), "DejaVu Sans Mono");
}

}  // namespace
