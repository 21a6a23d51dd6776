// The built-in styles drawn against their peers: pen-only line styles against a plain QPainter,
// hatch-brush fills against Qt's brush patterns, line hatches against plain stripes, faces and
// character markers against fontconfig and QPainter, and a review sheet of every built-in style.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BuiltInStylesSupport.h"
#include "context/Kor.h"
#include "platform/Cp1251.h"
#include "styles/StyleText.h"

using namespace builtin;
using linetest::Surface;

namespace {

// Fonts need an application object.
class BuiltInGuiEnvironment : public testing::Environment {
public:
    // Creates an application only if none exists yet. Otherwise m_app stays null and TearDown
    // deletes nothing, so an application owned elsewhere is left alone.
    void SetUp() override
    {
        if (!QGuiApplication::instance()) {
            // QGuiApplication keeps a reference to argc and the argv pointer for its whole life,
            // so these have to outlive SetUp and cannot be plain locals.
            static int argc = 1;
            static char name[] = "test_app_styles";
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
// Registration happens during static initialization, before the tests run, and googletest then
// owns and deletes the environment. The variable exists just to make the call happen.
[[maybe_unused]] testing::Environment* const g_builtInGui =
    testing::AddGlobalTestEnvironment(new BuiltInGuiEnvironment);

// The catalogue set is built once and shared by the tests of this suite, so they should draw with
// its styles and not change them. It holds the catalogues without the manager's defaults.
class BuiltInPeers : public testing::Test {
protected:
    // Ownership passes from the smart pointer to the raw static, which makes TearDownTestSuite
    // responsible for the delete.
    static void SetUpTestSuite() { s_set = MakeCatalogueSet().release(); }
    static void TearDownTestSuite()
    {
        delete s_set;
        s_set = nullptr;
    }
    static CDefaultStyleSet* s_set;
};
CDefaultStyleSet* BuiltInPeers::s_set = nullptr;

// Red is in the low byte and blue in the third: 0x0000FF becomes (255, 0, 0), and 0xFF7F00 becomes
// (0, 127, 255), a blue.
QColor OpaqueColour(uint32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Surface pixels are stored blue, green, red, hence the reversed indexes. qRgb sets alpha to 255,
// which matters when whole values are compared.
QRgb SurfaceRgb(const Surface& s, int x, int y)
{
    const uint8_t* p = s.Px(x, y);
    return qRgb(p[2], p[1], p[0]);
}

// One channel below 128 is enough, so a saturated colour such as pure red counts as ink and not
// just black or grey.
bool DarkInk(QRgb c)
{
    return qRed(c) < 128 || qGreen(c) < 128 || qBlue(c) < 128;
}

// The corners go round the box without repeating the first, and the same array serves as both
// point lists.
void DrawBox(COV_StylePolygon* style, Ckor_MemoryDC* dc, int left, int top, int right, int bottom)
{
    const ov::POINT box[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    style->DrawPolygon(dc, box, 4, box, 4, nullptr);
}

// --- Pen-only line styles against QPainter -----------------------------------------------------------

// A pen of the reference: N items round-capped (or flat) with round joins and the row's dashes,
// S items with GDI+'s flat caps and mitre joins.
struct ExpectedPen {
    // Selects the join alone; the cap comes from flat, so a simple pen has to set both.
    bool simple;
    uint32_t colour;
    double width;
    bool flat;
    // Dash and gap lengths in multiples of the pen width, as QPen takes them: {0.75, 16777215} at
    // width 4 is a 3 px dash followed by a gap far longer than the path. An empty list means a
    // solid line.
    std::vector<double> dashes;
};

constexpr uint32_t kBlack = 0x000000, kRed = 0x0000FF, kWhite = 0xFFFFFF, kYellow = 0x00FFFF, kBlue = 0xFF7F00;

TEST_F(BuiltInPeers, PenOnlyLineStylesMatchAPlainQPainter)
{
    // The rows' items, top first, written out from the catalogue.
    const std::map<int, std::vector<ExpectedPen>> rows = {
        {0, {}},
        {1, {{true, kBlack, 1, true, {}}}},
        {2, {{false, kBlack, 1, false, {1.2, 2.2}}}},
        {9, {{false, kBlack, 1, false, {1, 7}}}},
        {23, {{false, kBlack, 1, false, {6, 2, 1, 2, 1, 2}}}},
        {24, {{false, kBlack, 1, false, {10, 2, 1, 2, 4, 2, 1, 2}}}},
        {25, {{false, kBlack, 5, true, {1e-9, 1, 0.2, 1}}, {false, kBlack, 1, false, {}}}},
        {44, {{false, kBlack, 3, false, {1, 6}}, {false, kBlack, 1, false, {}}}},
        {61, {{false, kBlack, 4, false, {0.75, 16777215}}, {false, kBlack, 1, false, {}}}},
        {65, {{false, kBlack, 1, false, {}}, {false, kRed, 3, false, {}}, {false, kBlack, 5, false, {}}}},
        {72,
         {{false, kWhite, 1, false, {1e-9, 16777215}},
          {false, kRed, 1, false, {1e-9, 10, 9, 1}},
          {false, kWhite, 1, false, {}},
          {false, kRed, 3, false, {}}}},
        {81, {{false, kBlack, 5, false, {1e-9, 1}}}},
        {89, {{false, kBlack, 5, true, {1, 1}}}},
        {120, {{false, kBlack, 0.8, true, {}}, {false, kYellow, 2.6, true, {}}, {false, kBlack, 5, true, {}}}},
        {126, {{false, kBlue, 1, true, {}}}},
        {133, {{false, kRed, 1, false, {12, 20}}, {false, kBlack, 1, false, {12, 4, 12, 4}}}},
    };
    constexpr int kW = 301, kH = 201;
    // Two right-angle corners exercise the joins and two open ends the caps. The first run, at y =
    // 150, is the one the column checks below look at.
    const std::vector<ov::POINT> path = {{20, 150}, {280, 150}, {280, 40}, {60, 40}};
    Surface s(kW, kH);
    for (const auto& [row, pens] : rows) {
        SCOPED_TRACE(row);
        s.Clear();
        s_set->GetLine(row)->DrawPolyline(s.dc, path.data(), static_cast<int>(path.size()));
        QImage reference(kW, kH, QImage::Format_RGB32);
        reference.fill(Qt::white);
        {
            // The painter has its own block so that it has finished with the image before the
            // pixels are read.
            QPainter p(&reference);
            // The comparison allows no differing pixel, so the reference must have hard edges.
            p.setRenderHint(QPainter::Antialiasing, false);
            QPolygonF poly;
            for (const ov::POINT& q : path)
                poly << QPointF(q.x, q.y);
            // Rows list the top item first, so painting goes backwards. In row 65 the black 5 px
            // pen goes down first, then red 3 px, then black 1 px, which leaves both red bands
            // visible.
            for (auto it = pens.rbegin(); it != pens.rend(); ++it) {
                QPen pen(OpaqueColour(it->colour));
                pen.setWidthF(it->width);
                pen.setCapStyle(it->flat ? Qt::FlatCap : Qt::RoundCap);
                pen.setJoinStyle(it->simple ? Qt::MiterJoin : Qt::RoundJoin);
                if (!it->dashes.empty())
                    pen.setDashPattern(QList<qreal>(it->dashes.begin(), it->dashes.end()));
                p.setPen(pen);
                p.drawPolyline(poly);
            }
        }
        int differ = 0;
        // Forcing the reference's alpha to 255 matches what SurfaceRgb returns, so a difference
        // can come from colour alone.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                differ += SurfaceRgb(s, x, y) != (reference.pixel(x, y) | 0xFF000000u);
        EXPECT_EQ(differ, 0);
        if (row == 0) {
            EXPECT_EQ(s.InkCount(), 0) << "Null draws nothing";
        }
        // The ink rows of a column of the first, horizontal run.
        auto column = [&](int x) {
            int n = 0;
            // The window of 21 rows is centred on y = 150 and stays clear of the upper run at y =
            // 40. Callers keep x below 270, away from the vertical run at x = 280.
            for (int y = 140; y < 161; ++y)
                n += s.Ink(x, y);
            return n;
        };
        if (row == 61) {
            // Only the first dash of the 4-px item is drawn, at the start; the rest is 1 px.
            EXPECT_GE(column(21), 4);
            // The dash starts at x = 20, is 3 px long and gets a round cap of 2 px, so it ends
            // near x = 25. From 30 on, just the solid 1 px line may show.
            for (int x = 30; x < 270; ++x)
                EXPECT_EQ(column(x), 1) << x;
        }
        if (row == 81) {
            // Round dots, not a band: columns through a dot are taller than those between two.
            int lowest = 100, highest = 0;
            // Width 5 with dashes {1e-9, 1} puts the dots 5 px apart, and each is about 5 px
            // across. Neighbours just touch, so height has to vary from column to column; a solid
            // band would give equal heights.
            for (int x = 30; x < 270; ++x) {
                lowest = std::min(lowest, column(x));
                highest = std::max(highest, column(x));
            }
            EXPECT_GE(highest, 4);
            EXPECT_LT(lowest, highest);
        }
    }
}

// --- Hatch-brush fills -------------------------------------------------------------------------------

TEST_F(BuiltInPeers, HatchBrushFillsMatchQtPatterns)
{
    constexpr int kSide = 100, kLo = 12, kHi = 88;   // the 80 × 80 box at 10 .. 90, inset by 2
    const std::pair<int, Qt::BrushStyle> patterns[] = {
        {33, Qt::HorPattern},   {34, Qt::VerPattern},   {35, Qt::BDiagPattern},
        {36, Qt::FDiagPattern}, {37, Qt::CrossPattern}, {38, Qt::DiagCrossPattern},
    };
    Surface s(kSide, kSide);
    for (const auto& [index, pattern] : patterns) {
        SCOPED_TRACE(index);
        s.Clear();
        DrawBox(s_set->GetPolygon(index), s.dc, 10, 10, 90, 90);
        // The extra 8 pixels leave room for the shifts tried below: the largest coordinate read is
        // 87 + 7 = 94.
        QImage reference(kSide + 8, kSide + 8, QImage::Format_RGB32);
        reference.fill(Qt::white);
        QPainter(&reference).fillRect(reference.rect(), QBrush(Qt::black, pattern));
        bool matched = false;
        // Where the pattern starts may differ between the two drawings. Qt's patterns repeat every
        // 8 pixels both ways, so trying the 64 shifts covers each possible phase, and one full
        // match is enough.
        for (int dy = 0; dy < 8 && !matched; ++dy)
            for (int dx = 0; dx < 8 && !matched; ++dx) {
                bool same = true;
                for (int y = kLo; y < kHi && same; ++y)
                    for (int x = kLo; x < kHi && same; ++x)
                        same = s.Ink(x, y) == DarkInk(reference.pixel(x + dx, y + dy));
                matched = same;
            }
        EXPECT_TRUE(matched);
    }
    // The percentages: the inked share of every 8 × 8 tile.
    const std::pair<int, int> shares[] = {{39, 90}, {40, 80}, {41, 70}, {42, 50}, {43, 25}, {44, 20}, {45, 5}};
    for (const auto& [index, percent] : shares) {
        SCOPED_TRACE(index);
        s.Clear();
        DrawBox(s_set->GetPolygon(index), s.dc, 10, 10, 90, 90);
        // Only whole tiles are counted. From 12 to 88 nine fit on each side, and the last 4 pixels
        // are left out.
        for (int ty = kLo; ty + 8 <= kHi; ty += 8)
            for (int tx = kLo; tx + 8 <= kHi; tx += 8) {
                int inked = 0;
                for (int y = ty; y < ty + 8; ++y)
                    for (int x = tx; x < tx + 8; ++x)
                        inked += s.Ink(x, y);
                // Both sides are scaled by 100 to stay in integers, which allows 4 pixels of error
                // in a tile of 64. For 50 percent the target is 32, so 28 to 36 inked pixels pass.
                EXPECT_LE(std::abs(inked * 100 - percent * 64), 4 * 100) << tx << "," << ty << ": " << inked;
            }
    }
}

// --- Line hatches ------------------------------------------------------------------------------------

struct StripeAgreement {
    double along;
    double across;
};

// The share of interior pixels whose ink matches the pixel one step on, in percent.
double Agreement(const Surface& s, int lo, int hi, int dx, int dy)
{
    // Pairs whose second pixel falls outside the square are not counted. On an 80 pixel side, step
    // (1, 0) compares 79 × 80 = 6320 pairs.
    int same = 0, all = 0;
    for (int y = lo; y < hi; ++y)
        for (int x = lo; x < hi; ++x) {
            const int x2 = x + dx, y2 = y + dy;
            if (x2 < lo || x2 >= hi || y2 < lo || y2 >= hi)
                continue;
            ++all;
            same += s.Ink(x, y) == s.Ink(x2, y2);
        }
    return all ? 100.0 * same / all : 0.0;
}

TEST_F(BuiltInPeers, LineHatchesRunLikePlainStripes)
{
    constexpr int kSide = 112, kLo = 16, kHi = 96;   // the 96 × 96 box at 8 .. 104, inset by 8
    struct Step {
        int dx, dy;
    };
    // Along and across, in top-down surface rows: 45 is "/", -45 is "\".
    const std::map<int, std::pair<Step, Step>> steps = {
        {0, {{1, 0}, {0, 1}}}, {90, {{0, 1}, {1, 0}}}, {45, {{1, -1}, {1, 1}}}, {-45, {{1, 1}, {1, -1}}}};
    // The order follows the catalogue's blocks of five: 46 to 50 run at 0 degrees, 51 to 55 at 90,
    // 56 to 60 at 45 and 61 to 65 at -45.
    const int angles[4] = {0, 90, 45, -45};
    Surface s(kSide, kSide);
    // Ink masks of the 20 single hatches, kept for the crosses. The loop has to go upwards, since
    // styles 66 to 75 read masks stored by 46 to 65.
    std::vector<std::vector<bool>> single(20);
    for (int index = 46; index < 76; ++index) {
        SCOPED_TRACE(s_set->GetPolygon(index)->GetName());
        s.Clear();
        DrawBox(s_set->GetPolygon(index), s.dc, 8, 8, 104, 104);
        int ink = 0, white = 0;
        for (int y = kLo; y < kHi; ++y)
            for (int x = kLo; x < kHi; ++x) {
                const QRgb c = SurfaceRgb(s, x, y);
                ink += c == qRgb(0, 0, 0);
                white += c == qRgb(255, 255, 255);
            }
        // Black lines over white, nothing else, both present.
        EXPECT_EQ(ink + white, (kHi - kLo) * (kHi - kLo));
        EXPECT_GT(ink, 0);
        EXPECT_GT(white, 0);
        std::vector<bool> mask;
        for (int y = kLo; y < kHi; ++y)
            for (int x = kLo; x < kHi; ++x)
                mask.push_back(s.Ink(x, y));
        if (index < 66) {
            const auto& [along, across] = steps.at(angles[(index - 46) / 5]);
            const double a = Agreement(s, kLo, kHi, along.dx, along.dy);
            const double c = Agreement(s, kLo, kHi, across.dx, across.dy);
            EXPECT_GE(a, 90.0);
            EXPECT_LE(c, a - 10.0);
            single[static_cast<size_t>(index - 46)] = mask;
        } else {
            // A cross is its two directions' stripes together, where they share width and spacing.
            const int variant = (index - 66) % 5;
            const bool diagonal = index >= 71;
            if (diagonal && variant == 1)
                continue;   // 4 wide here, 2 wide in the single diagonals
            const auto& first = single[static_cast<size_t>((diagonal ? 10 : 0) + variant)];
            const auto& second = single[static_cast<size_t>((diagonal ? 15 : 5) + variant)];
            int differ = 0;
            for (size_t i = 0; i < mask.size(); ++i)
                differ += mask[i] != (first[i] || second[i]);
            EXPECT_EQ(differ, 0);
        }
    }

    // Ink rows 8 apart in "Horisontal1 Hatch", 4 apart in "Horisontal3 Hatch".
    for (const auto& [index, spacing] : {std::pair{46, 8}, std::pair{48, 4}}) {
        s.Clear();
        DrawBox(s_set->GetPolygon(index), s.dc, 8, 8, 104, 104);
        // Collects each inked row in one column, so the equal gaps checked below also require
        // lines one pixel thick: a thicker line would give a gap of 1.
        std::vector<int> rows;
        for (int y = kLo; y < kHi; ++y)
            if (s.Ink(kLo + 5, y))
                rows.push_back(y);
        ASSERT_GE(rows.size(), 4u) << index;
        for (size_t i = 1; i < rows.size(); ++i)
            EXPECT_EQ(rows[i] - rows[i - 1], spacing) << index;
    }

    // Between the lines of "Wetlands" lies its bottom item's blue.
    s.Clear();
    DrawBox(s_set->GetPolygon(31), s.dc, 8, 8, 104, 104);
    int blue = 0, other = 0;
    for (int y = kLo; y < kHi; ++y)
        for (int x = kLo; x < kHi; ++x) {
            const QRgb c = SurfaceRgb(s, x, y);
            // Three colours are accepted: this blue, white and the green (109, 187, 67). The rest
            // count as other, which must stay 0, and blue has to cover more than 1600 of the 6400
            // pixels.
            if (c == qRgb(151, 219, 242))
                ++blue;
            else if (c != qRgb(255, 255, 255) && c != qRgb(109, 187, 67))
                ++other;
        }
    EXPECT_GT(blue, (kHi - kLo) * (kHi - kLo) / 4);
    EXPECT_EQ(other, 0);
}

// --- Faces and character markers ---------------------------------------------------------------------

std::string FcMatch(const std::string& face)
{
    // The format asks for the first family name alone and adds no line break, so the output can be
    // compared as it stands.
    const std::string command = "fc-match -f '%{family[0]}' '" + face + "' 2>/dev/null";
    std::string out;
    // If the command cannot start or prints nothing the result is empty, which the caller asserts
    // against before comparing.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The ink box (x0, y0, x1, y1) of an image region, or all -1 when there is none.
struct InkBox {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    // An empty box also yields 1 here, since -1 - (-1) + 1 = 1, so x0 has to be checked before a
    // size means anything.
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

// Takes the ink test as a callable, so that one scan serves both the surface and the reference
// image.
template <class IsInk>
InkBox BoxOf(int w, int h, IsInk ink)
{
    InkBox box;
    // Rows are visited from the top, so the first inked row fixes y0 and the latest one sets y1.
    // Columns can turn up in any order from row to row, so both x ends are compared.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) {
                if (box.x0 < 0 || x < box.x0)
                    box.x0 = x;
                if (box.x1 < x)
                    box.x1 = x;
                if (box.y0 < 0)
                    box.y0 = y;
                box.y1 = y;
            }
    return box;
}

TEST_F(BuiltInPeers, FacesAndCharactersMatchFontconfigAndQPainter)
{
    for (const char* face : {"Times New Roman", "Arial Unicode MS", "Arial", "Symbol"}) {
        SCOPED_TRACE(face);
        const std::string fc = FcMatch(face);
        ASSERT_FALSE(fc.empty()) << "fc-match";
        // Qt names the foundry after the family when several foundries have one ("[URW ]").
        std::string family = QFontInfo(QFont(face)).family().toStdString();
        if (const size_t bracket = family.find(" ["); bracket != std::string::npos)
            family.resize(bracket);
        EXPECT_EQ(family, fc);
    }
    // Pins the substitute by name, so this check depends on the fonts and fontconfig rules of the
    // machine it runs on.
    EXPECT_EQ(FcMatch("Times New Roman"), "Liberation Serif");

    constexpr int kSide = 64;
    for (int index : {22, 23, 24}) {
        COV_StyleMarker* marker = s_set->GetMarker(index);
        COV_StyleMarkerItemCharacter* item = marker->GetItem(0)->GetCharacter();
        SCOPED_TRACE(marker->GetName());
        Surface s(kSide, kSide);
        marker->Draw(s.dc, kSide / 2, kSide / 2);
        const InkBox ours = BoxOf(kSide, kSide, [&](int x, int y) { return s.Ink(x, y); });
        QImage reference(kSide, kSide, QImage::Format_RGB32);
        reference.fill(Qt::white);
        {
            QPainter p(&reference);
            QFont font(QString::fromLatin1(item->GetFaceName()));
            font.setPixelSize(27);
            p.setFont(font);
            p.setPen(Qt::black);
            // The point is the left end of the baseline, whereas the marker is drawn at the
            // surface's centre. The offset does not matter because only box sizes are compared, as
            // long as the glyph fits in the image.
            p.drawText(QPointF(16, 44), QString(QChar(static_cast<char16_t>(item->GetCharCode()))));
        }
        const InkBox theirs = BoxOf(kSide, kSide, [&](int x, int y) { return DarkInk(reference.pixel(x, y)); });
        ASSERT_GE(ours.x0, 0);
        ASSERT_GE(theirs.x0, 0);
        // One pixel of slack in each direction allows for rounding differences between the two
        // ways of drawing.
        EXPECT_LE(std::abs(ours.Width() - theirs.Width()), 1);
        EXPECT_LE(std::abs(ours.Height() - theirs.Height()), 1);
    }
}

// --- Review sheet ------------------------------------------------------------------------------------

// Every built-in style on one sheet, kept beside the test for review: lines along a zigzag,
// markers, polygons over 60 × 40 boxes and texts, with the manager's defaults last of each kind.
TEST(BuiltInSheet, EveryBuiltInStyleDrawsOnOneSheet)
{
    SetPtr set = MakeCatalogueSet();
    // Must come before any drawing: BuiltInManager answers the last style of each kind as the
    // default, and these become the last ones.
    AddManagerDefaults(set.get());
    BuiltInApp app(set.get());
    // The kernel gets pointers to the application and its frame, so it is declared after them.
    // Destruction then runs in reverse: sheet, kernel, application, set.
    CKOR kor(&app, &app.frame);
    constexpr int kW = 1120;
    // Rounds up to whole rows of 7 lines and 14 polygons: 15 lines give (15 + 6) / 7 = 3 rows.
    const int lineRows = (set->GetLineCount() + 6) / 7, polygonRows = (set->GetPolygonCount() + 13) / 14;
    // Bands are stacked from top to bottom, each starting where the one above ends, and the ink
    // checks at the end use the same limits.
    const int markerTop = lineRows * 40, polygonTop = markerTop + 50, textTop = polygonTop + polygonRows * 50;
    const int kH = textTop + ((set->GetTextCount() + 5) / 6) * 40;
    Surface sheet(kW, kH, &kor);
    for (int i = 0; i < set->GetLineCount(); ++i) {
        const int x = (i % 7) * 160 + 10, y = (i / 7) * 40 + 10;
        const ov::POINT zigzag[] = {{x, y + 20}, {x + 40, y}, {x + 80, y + 20}, {x + 140, y}};
        set->GetLine(i)->DrawPolyline(sheet.dc, zigzag, 4);
    }
    // Markers have a single row, 40 px apart from x = 20. The width of 1120 holds 28 of them, the
    // last at x = 1100; more would need a second row and a taller band.
    for (int i = 0; i < set->GetMarkerCount(); ++i)
        set->GetMarker(i)->Draw(sheet.dc, 20 + i * 40, markerTop + 25);
    for (int i = 0; i < set->GetPolygonCount(); ++i) {
        const int x = (i % 14) * 80 + 10, y = polygonTop + (i / 14) * 50 + 5;
        DrawBox(set->GetPolygon(i), sheet.dc, x, y, x + 60, y + 40);
    }
    // In this encoding each letter is one byte, so the size passed to DrawText is also the number
    // of letters, 6.
    const std::string moscow = ov::Utf8ToCp1251("Москва");
    for (int i = 0; i < set->GetTextCount(); ++i)
        set->GetText(i)->DrawText(sheet.dc, (i % 6) * 180 + 90, textTop + (i / 6) * 40 + 20, moscow.c_str(),
                                  static_cast<int>(moscow.size()));
    const QImage upright = sheet.Upright();
    const std::string path = std::string(OV_TEST_BINARY_DIR) + "/built_in_styles.png";
    EXPECT_TRUE(upright.save(QString::fromStdString(path)));
    // Every kind left ink in its band.
    auto inkIn = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < kW; x += 2)
                n += sheet.Ink(x, y);
        return n;
    };
    // These checks show that a band is not blank, not that each style in it drew; the saved
    // picture is there for that.
    EXPECT_GT(inkIn(0, markerTop), 0);
    EXPECT_GT(inkIn(markerTop, polygonTop), 0);
    EXPECT_GT(inkIn(polygonTop, textTop), 0);
    EXPECT_GT(inkIn(textTop, kH), 0);
}

}  // namespace
