// Line styles against their peers: pens against a plain QPainter, offsets against GEOS's offset
// curve, element positions and chunks against shapely, and a table of styles drawn after a
// round trip through the style set's record, written as PNGs for review.

#include <gtest/gtest.h>

#include <geos_c.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "LineStyleSupport.h"
#include "TestFiles.h"
#include "RequirePeers.h"

using namespace linetest;

namespace {

// Runs the import through the same interpreter path that later runs the check script, so a yes
// holds for that run too. Both output streams are discarded, which keeps a failed import from
// cluttering the test log.
bool HaveShapely()
{
    return RunCommand("/usr/bin/python3 -c 'import shapely.geometry' >/dev/null 2>&1");
}

// The process id in the name keeps test processes that run at the same time out of each other's
// files. Making a directory that already exists is no error, so a second call in one process
// returns the same place. Removing it is left to the caller.
std::string WorkDir()
{
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("ov_line_peers_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    return dir;
}

class LinePeers : public testing::Test {
protected:
    void SetUp() override
    {
        // The makers are registered before a set creates anything, because the tests cast what
        // CreateStyle returns straight to CStyleLine or CStyleMarker and use it without a null
        // check.
        ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
        ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
    }
};

// Random simple-looking polylines: 3 to 10 integer vertices, segments 25 to 85 px, turns below 60°.
std::vector<std::vector<ov::POINT>> RandomPolylines(int count, unsigned seed)
{
    // A fixed seed repeats the same lines on every run with the same standard library. The offset
    // test and the position test both ask for 1000 lines with seed 4711, so they work on the same
    // geometry.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> vertices(3, 10);
    // The start range keeps coordinates positive: ten vertices make nine segments of at most 85,
    // which is 765 px, and rounding adds at most half a pixel per step, so a line starting at 800
    // cannot reach 0.
    std::uniform_real_distribution<double> length(25, 85), turn(-59.0, 59.0), heading(0, 360), start(800, 1200);
    std::vector<std::vector<ov::POINT>> lines;
    for (int i = 0; i < count; ++i) {
        std::vector<ov::POINT> p;
        double x = start(rng), y = start(rng), a = heading(rng) * M_PI / 180;
        p.push_back({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
        const int n = vertices(rng);
        for (int v = 1; v < n; ++v) {
            // The first segment keeps the drawn heading; turns begin with the second, so a line of
            // n vertices consumes n - 2 turns from the generator.
            if (v > 1)
                a += turn(rng) * M_PI / 180;
            const double len = length(rng);
            // Each vertex is stepped off from the previous one after rounding, so the rounding of
            // one vertex is not added to that of the next and a segment misses its drawn length by
            // less than a pixel.
            x = p.back().x + len * std::cos(a);
            y = p.back().y + len * std::sin(a);
            p.push_back({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
        }
        lines.push_back(p);
    }
    return lines;
}

// --- Pens against QPainter --------------------------------------------------------------------------

constexpr int kPeerW = 301, kPeerH = 201;

// One pen setting, drawn both by a style item and by ReferenceDraw. A simple pen uses only dash
// and width; a normal pen uses cap, join, pattern and width and leaves dash at 0.
struct PenCase {
    int type;   // 1 simple, 2 normal
    int dash;   // simple
    int cap, join;
    // Dash and gap lengths in turn, in multiples of the pen width, so the count is even. {3, 1} at
    // width 6 is 18 px of ink and 6 px of gap; an empty list is a solid line.
    std::vector<float> pattern;   // normal
    double width;
};

// The pen of the reference, written out from GDI+'s behaviour.
void ReferenceDraw(QImage& image, const PenCase& c, std::vector<ov::POINT> pts)
{
    QPainter p(&image);
    QPen pen(QColor(0, 0, 0, 255));
    pen.setWidthF(c.width);
    // Qt starts a pen with a miter limit of 2 pen widths, which would cut the sharp corners of the
    // zigzag much sooner than a limit of 10 does.
    pen.setMiterLimit(10);
    QPolygonF poly;
    for (const ov::POINT& q : pts)
        poly << QPointF(q.x, q.y);
    if (c.type == 1) {
        // Leaves before anything is drawn, so the reference stays the blank image the caller
        // filled and the test can ask for no ink at all.
        if (c.dash == 5)
            return;
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        // Indexed by the dash number, in pen widths. Entry 0 is a placeholder for solid and is not
        // handed to the pen. Entry 3 at width 6 gives 18 on, 6 off, 6 on, 6 off: a period of 36
        // px.
        const QList<QList<qreal>> gdiplus = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
        if (c.dash >= 1 && c.dash <= 4)
            pen.setDashPattern(gdiplus[c.dash]);
    } else {
        // Values other than the three known ones, such as the 7 in the case table, fall through to
        // the SVG miter join, which turns into a bevel once the miter limit is passed.
        pen.setJoinStyle(c.join == 0 ? Qt::RoundJoin
                                     : c.join == 0x1000 ? Qt::BevelJoin
                                                        : c.join == 0x2000 ? Qt::MiterJoin : Qt::SvgMiterJoin);
        const bool dashed = !c.pattern.empty();
        // Round caps go on every dash as well as on the line's ends. Square caps are given to Qt
        // only for solid lines, since Qt would put them on each dash too; with a pattern the pen
        // stays flat and the ends are moved by hand below.
        if (c.cap == 0) {
            pen.setCapStyle(Qt::RoundCap);
        } else if (c.cap == 0x100 && !dashed) {
            pen.setCapStyle(Qt::SquareCap);
        } else {
            pen.setCapStyle(Qt::FlatCap);
        }
        if (dashed) {
            QList<qreal> d(c.pattern.begin(), c.pattern.end());
            pen.setDashPattern(d);
            if (c.cap == 0x100) {
                // Square ends, flat dashes: the ends reach w/2 further, the dashes stay put.
                const int n = static_cast<int>(poly.size());
                // Pushes the first point outward along its own segment. The length is a divisor,
                // so the first two points must differ, as must the last two. On a two-point line
                // the second push sees the moved first point, but the direction is unchanged.
                QPointF u0 = poly[0] - poly[1];
                poly[0] += u0 / std::hypot(u0.x(), u0.y()) * (c.width / 2);
                QPointF u1 = poly[n - 1] - poly[n - 2];
                poly[n - 1] += u1 / std::hypot(u1.x(), u1.y()) * (c.width / 2);
                double period = 0;
                for (float v : c.pattern)
                    period += v;
                // The line now starts half a pen width early, so the pattern has to start half a
                // unit before its period ends. For {3, 1} the offset is 3.5: the added half width
                // falls in the gap and the first dash begins at the original point.
                pen.setDashOffset(period - std::fmod(0.5, period));
            }
        }
    }
    p.setPen(pen);
    p.drawPolyline(poly);
}

// Counts a pixel as ink when any channel is below half, so faint antialiased edges count as paper.
// It reads the row as 32-bit pixels and does not check x and y; callers keep them inside the
// image.
bool Inked(const QImage& image, int x, int y)
{
    const QRgb c = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
    return qRed(c) < 128 || qGreen(c) < 128 || qBlue(c) < 128;
}

TEST_F(LinePeers, PensMatchAPlainQPainter)
{
    // The order matters: the first two shapes have corners and may differ slightly from the
    // reference, while those from index 2 on are single straight strokes and must match pixel for
    // pixel.
    const std::vector<std::vector<ov::POINT>> geometries = {
        {{20, 150}, {80, 40}, {140, 160}, {200, 50}, {280, 170}},
        {{60, 50}, {240, 50}, {240, 150}, {60, 150}, {60, 50}},
        {{10, 0}, {290, 0}},
        {{10, kPeerH - 1}, {290, kPeerH - 1}},
        {{150, 10}, {150, 190}},
    };
    std::vector<PenCase> cases;
    // Each width gives 6 simple pens and 4 caps × 4 joins × 3 patterns = 48 normal ones, so three
    // widths make 162 cases. The cap and join value 7 stands for any unknown number and exercises
    // the fall-through choices.
    for (double w : {1.0, 2.5, 6.0}) {
        for (int dash = 0; dash <= 5; ++dash)
            cases.push_back({1, dash, 0, 0, {}, w});
        for (int cap : {0, 0x100, 0x200, 7})
            for (int join : {0, 0x1000, 0x2000, 7})
                for (const std::vector<float>& t : {std::vector<float>{}, {3, 1}, {4, 2, 1, 2}})
                    cases.push_back({2, 0, cap, join, t, w});
    }
    CStyleSet set;
    Surface s(kPeerW, kPeerH);
    int worstPercent = 0;
    for (const PenCase& c : cases) {
        auto* line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        COV_StyleLineItem* item = nullptr;
        if (c.type == 1) {
            item = line->AddSimple(0, c.width, 0, c.dash);
        } else {
            auto* n = line->AddNormal(0, c.width, 0, c.cap, c.join, 0.0);
            // SetPattern counts pairs of dash and gap, not single values, hence the division by
            // two. An empty list passes a count of 0, which leaves the pen solid.
            n->GetTemplate()->SetPattern(static_cast<int>(c.pattern.size() / 2), c.pattern.data());
            item = n;
        }
        for (size_t g = 0; g < geometries.size(); ++g) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " dash " << c.dash << " cap " << c.cap
                                            << " join " << c.join << " pattern " << c.pattern.size() << " width "
                                            << c.width << " geometry " << g);
            s.Clear();
            // Draw takes the points as writable, so each geometry is copied and the table stays
            // unchanged for the remaining cases and for the reference.
            std::vector<ov::POINT> pts = geometries[g];
            item->Draw(s.dc, pts.data(), static_cast<int>(pts.size()));
            const QImage ours = s.Upright();
            QImage ref(kPeerW, kPeerH, QImage::Format_ARGB32);
            ref.fill(Qt::white);
            ReferenceDraw(ref, c, geometries[g]);
            int inked = 0, differ = 0, stray = 0;
            for (int y = 0; y < kPeerH; ++y)
                for (int x = 0; x < kPeerW; ++x) {
                    const bool a = Inked(ours, x, y), b = Inked(ref, x, y);
                    // Counts pixels inked in either render, so the shares below are measured
                    // against the union and ink that is missing on one side weighs as much as ink
                    // that is extra.
                    inked += a || b;
                    if (a == b)
                        continue;
                    ++differ;
                    // A differing pixel must touch ink of the other render.
                    const QImage& other = a ? ref : ours;
                    bool touches = false;
                    for (int dy = -1; dy <= 1 && !touches; ++dy)
                        for (int dx = -1; dx <= 1 && !touches; ++dx) {
                            const int xx = x + dx, yy = y + dy;
                            touches = xx >= 0 && yy >= 0 && xx < kPeerW && yy < kPeerH && Inked(other, xx, yy);
                        }
                    // A differing pixel is stray when the other render has no ink in the 3 × 3
                    // block around it. An edge that is off by one pixel passes; a dash or join in
                    // the wrong place does not.
                    stray += !touches;
                }
            // Both renders must be blank here, so the checks that expect ink are skipped.
            if (c.type == 1 && c.dash == 5) {
                EXPECT_EQ(inked, 0);
                continue;
            }
            EXPECT_GT(inked, 0);
            if (g >= 2) {
                EXPECT_EQ(differ, 0) << "straight strokes are identical";
            } else {
                EXPECT_EQ(stray, 0);
                // Allows one differing pixel in fifty: 1000 inked pixels may include 20 that
                // differ.
                EXPECT_LE(differ * 50, inked) << differ << " of " << inked;
            }
            if (inked)
                worstPercent = std::max(worstPercent, differ * 100 / inked);
        }
    }
    std::printf("pens: %zu cases, worst %d %% of inked pixels differ\n", cases.size(), worstPercent);

    // Square caps with a pattern: the dashes stay where they were, with flat ends; the line
    // reaches half a width beyond its end where a dash runs into it.
    s.Clear();
    auto* line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    auto* n = line->AddNormal(0, 6.0, 0, 0x100, 0, 0.0);
    n->GetTemplate()->SetPattern1(3, 1);
    std::vector<ov::POINT> h = {{20, 100}, {100, 100}};
    n->Draw(s.dc, h.data(), 2);
    // At width 6 a {3, 1} pattern is 18 px on and 6 px off, giving dashes at 20 to 38, 44 to 62,
    // 68 to 86 and 92 to 110. The last is cut at 103, half a width past the end at 100. No ink
    // precedes 20, because the extension at the start falls in a gap.
    std::vector<int> edges;   // first inked and first clear columns, in turn
    bool ink = false;
    for (int x = 0; x < kPeerW; ++x)
        if (s.Ink(x, 100) != ink) {
            edges.push_back(x);
            ink = !ink;
        }
    EXPECT_EQ(edges, (std::vector<int>{20, 38, 44, 62, 68, 86, 92, 103}));
    // Flat dash ends: the rows above and below start and stop with the middle one.
    for (int y : {98, 102}) {
        EXPECT_TRUE(s.Ink(44, y) && s.Ink(61, y));
        EXPECT_FALSE(s.Ink(43, y) || s.Ink(62, y));
    }
}

// --- Offsets against GEOS ---------------------------------------------------------------------------

TEST_F(LinePeers, OffsetsFollowGeosOffsetCurves)
{
    GEOSContextHandle_t ctx = GEOS_init_r();
    auto lineString = [&](const std::vector<ov::POINT>& p) {
        // The sequence passes into the line string, which frees it, so only the geometry has to be
        // destroyed by the caller.
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, static_cast<unsigned>(p.size()), 2);
        for (size_t i = 0; i < p.size(); ++i)
            GEOSCoordSeq_setXY_r(ctx, seq, static_cast<unsigned>(i), p[i].x, p[i].y);
        return GEOSGeom_createLineString_r(ctx, seq);
    };
    double worst = 0.0;
    int compared = 0, failures = 0;
    for (const std::vector<ov::POINT>& p : RandomPolylines(1000, 4711)) {
        GEOSGeometry* line = lineString(p);
        if (GEOSisSimple_r(ctx, line) != 1) {
            GEOSGeom_destroy_r(ctx, line);
            continue;   // GEOS cleans such lines up first
        }
        for (double d : {-5.0, -2.0, 2.0, 3.5}) {
            // The offset is applied in place, so each distance starts from a fresh copy of the
            // line.
            std::vector<ov::POINT> q = p;
            CStyleLineProperty::OffsetPolylineBy(q.data(), static_cast<int>(q.size()), d);
            GEOSGeometry* ours = lineString(q);
            // GEOS's y runs up: our screen-left offset d is its -d.
            GEOSGeometry* theirs = GEOSOffsetCurve_r(ctx, line, -d, 8, GEOSBUF_JOIN_MITRE, 100);
            ASSERT_NE(theirs, nullptr);
            double h = 0.0;
            ASSERT_EQ(GEOSHausdorffDistance_r(ctx, ours, theirs, &h), 1);
            worst = std::max(worst, h);
            // Our vertices are whole pixels, and rounding alone can move a corner by up to 0.71
            // px, half a pixel on each axis. One pixel leaves little beyond that.
            failures += h > 1.0;
            ++compared;
            GEOSGeom_destroy_r(ctx, ours);
            GEOSGeom_destroy_r(ctx, theirs);
        }
        GEOSGeom_destroy_r(ctx, line);
    }
    GEOS_finish_r(ctx);
    std::printf("offsets: %d compared, worst Hausdorff distance %.3f px\n", compared, worst);
    // Four distances per simple line give at most 4000 comparisons. Needing more than 2000 means
    // over half of the random lines must survive the simplicity filter, so the test cannot pass on
    // a handful.
    EXPECT_GT(compared, 2000);
    EXPECT_EQ(failures, 0);
    EXPECT_LE(worst, 1.0);
}

// --- Positions and chunks against shapely -----------------------------------------------------------

std::string Line(const std::vector<ov::POINT>& p)
{
    // One row for the check script: the letter L, then x and y in turn. The caller adds the line
    // end, and the rows after it refer to this line until the next L.
    std::ostringstream out;
    out << "L";
    for (const ov::POINT& q : p)
        out << ' ' << q.x << ' ' << q.y;
    return out.str();
}

TEST_F(LinePeers, PositionsAndChunksMatchShapely)
{
    if (!HaveShapely())
        OV_PEER_MISSING() << "python3-shapely is not installed";
    const std::string dir = WorkDir();
    std::ofstream out(dir + "/positions.txt");
    // The default six significant digits would write 1234.567 as 1234.57; ten keep the files'
    // rounding far below the tolerances.
    out.precision(10);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> value(1.0, 6.0), width(2.0, 8.0);
    std::uniform_int_distribution<int> pairs(1, 3);

    int elements = 0;
    auto lines = RandomPolylines(1000, 4711);
    // The example of a horizontal line: marks at 3 and 27.
    lines.push_back({{0, 0}, {50, 0}});
    for (const std::vector<ov::POINT>& p : lines) {
        out << Line(p) << '\n';
        CStyleLineTemplate tmpl(nullptr);
        // Recognised by its address, which works because the loop holds references into the vector
        // and nothing is added to it meanwhile.
        const bool example = &p == &lines.back();
        const int n = example ? 1 : pairs(rng);
        std::vector<float> v;
        for (int i = 0; i < 2 * n; ++i)
            v.push_back(example ? (i == 0 ? 1.0f : 3.0f) : static_cast<float>(value(rng)));
        // The example's {1, 3} at width 6 is a 6 px dash and an 18 px gap. The first dash centre
        // is at 3, the next a period of 24 later at 27, and the one at 51 is past the end at 50.
        tmpl.SetPattern(n, v.data());
        const double w = example ? 6.0 : width(rng);

        // Hash marks: centres of the marks' rounded ends, as the hash item places them.
        std::vector<std::pair<double, double>> centres;
        ov::PlaceAlongLine(p.data(), static_cast<int>(p.size()), tmpl, w, 0.0,
                           [&](double x, double y, double ux, double uy) {
                               ov::POINT ends[2];
                               CStyleLineItemHash::MarkEnds(x, y, ux, uy, w, 90.0, ends);
                               centres.push_back({(ends[0].x + ends[1].x) / 2.0, (ends[0].y + ends[1].y) / 2.0});
                               // Symmetric about an integer centre.
                               if (x == std::floor(x) && y == std::floor(y)) {
                                   // A whole-pixel centre has no fraction to share out, so the two
                                   // rounded ends must lie equally far on either side and their
                                   // sum is twice the centre.
                                   EXPECT_EQ(ends[0].x + ends[1].x, 2 * x);
                                   EXPECT_EQ(ends[0].y + ends[1].y, 2 * y);
                               }
                           });
        int i = 0;
        double at = 0.0;
        for (size_t m = 0; m < centres.size(); ++m) {
            // Walks the template a second time, apart from the placement, to learn how far along
            // the line each mark should be. The index carries the place in the pattern from one
            // step to the next.
            at += tmpl.NextStep(i, w);
            out << "E " << at << ' ' << centres[m].first << ' ' << centres[m].second << '\n';
            ++elements;
        }
        if (example) {
            ASSERT_EQ(centres.size(), 2u);
            EXPECT_EQ(centres[0].first, 3.0);
            EXPECT_EQ(centres[1].first, 27.0);
        }

        // Marker positions: the step adds the marker's width (in points, as it is) to each
        // distance at k = 96 × width ÷ 72.
        const double k = 96.0 * w / 72.0, extra = 7.0;
        i = 0;
        at = 0.0;
        bool firstStep = true;
        ov::PlaceAlongLine(p.data(), static_cast<int>(p.size()), tmpl, k, extra, [&](double x, double y, double, double) {
            // The extra width counts between markers, not before the first. In the example k is 8,
            // so the first marker sits at 4 and the second at 4 + 32 + 7 = 43.
            at += tmpl.NextStep(i, k) + (firstStep ? 0.0 : extra);
            firstStep = false;
            out << "E " << at << ' ' << x << ' ' << y << '\n';
            ++elements;
        });

        // End markers: half their size from either end.
        const double size = 4 + w;
        const ov::POINT start = CStyleLineProperty::PointAlong(p.data(), static_cast<int>(p.size()), size / 2, false);
        const ov::POINT end = CStyleLineProperty::PointAlong(p.data(), static_cast<int>(p.size()), size / 2, true);
        out << "E " << size / 2 << ' ' << start.x << ' ' << start.y << '\n';
        // E rows measure from the start of the line and R rows from its end; the script turns the
        // latter round with the line's length.
        out << "R " << size / 2 << ' ' << end.x << ' ' << end.y << '\n';
        elements += 2;
    }

    // Chunks at the period of two items of periods 6 and 10.
    int chunks = 0;
    for (const std::vector<ov::POINT>& p : RandomPolylines(2000, 1234)) {
        out << Line(p) << '\n';
        CStyleLine::ForEachChunk(p.data(), static_cast<int>(p.size()), 10.0, [&](const CStyleLine::Chunk& c) {
            EXPECT_GE(c.count, 2) << "a chunk passes at least one vertex";
            out << "C " << c.start.x << ' ' << c.start.y << '\n';
            if (c.hasEnd)
                out << "C " << c.end.x << ' ' << c.end.y << '\n';
            ++chunks;
        });
    }
    // Flushes the rows to disk before the script opens the file.
    out.close();

    const std::string script = dir + "/check.py";
    // The stream is a temporary, so the script is complete on disk when this statement ends.
    // Positions may be 0.75 px from the point at their distance along the line; chunk points only
    // have to lie within 0.71 px of the line. One row beyond its limit makes the exit status 1.
    std::ofstream(script) << "import sys\n"
                             "from shapely.geometry import LineString, Point\n"
                             "worst_e = worst_c = 0.0\n"
                             "bad = 0\n"
                             "line = None\n"
                             "for row in open(sys.argv[1]):\n"
                             "    f = row.split()\n"
                             "    if f[0] == 'L':\n"
                             "        v = list(map(float, f[1:]))\n"
                             "        line = LineString(list(zip(v[0::2], v[1::2])))\n"
                             "        continue\n"
                             "    a = list(map(float, f[1:]))\n"
                             "    if f[0] in 'ER':\n"
                             "        s = a[0] if f[0] == 'E' else line.length - a[0]\n"
                             "        d = line.interpolate(s).distance(Point(a[1], a[2]))\n"
                             "        worst_e = max(worst_e, d)\n"
                             "        bad += d > 0.75\n"
                             "        if d > 0.75: print(row.strip(), line.length, d)\n"
                             "    else:\n"
                             "        d = line.distance(Point(a[0], a[1]))\n"
                             "        worst_c = max(worst_c, d)\n"
                             "        bad += d > 0.71\n"
                             "        if d > 0.71: print(row.strip(), d)\n"
                             "print('positions: worst %.3f px; chunk points: worst %.3f px; %d beyond' % (worst_e, "
                             "worst_c, bad))\n"
                             "sys.exit(1 if bad else 0)\n";
    EXPECT_TRUE(RunCommand("/usr/bin/python3 " + script + " " + dir + "/positions.txt"));
    std::printf("%d elements, %d chunks\n", elements, chunks);
    // After a failure the rows and the script stay behind, so the check can be run again by hand.
    if (!HasFailure())
        std::filesystem::remove_all(dir);
}

// --- A table of styles for review -------------------------------------------------------------------

TEST_F(LinePeers, StyleTableDrawsAfterARoundTrip)
{
    CStyleSet set;
    // The marker and the tick line live in the same set as the styles that name them, so one
    // record carries both the names and the styles they stand for.
    auto* marker = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
    marker->AddSimple(0x202020, 8.0, 0.0, 0, 3, 0.0, 0.0);
    auto* tick = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    tick->AddSimple(0, 1.0, 0, 0);
    tick->SetName("tick");
    struct Entry {
        const char* name;
        std::function<void(CStyleLine*)> build;
    };
    const std::vector<Entry> entries = {
        {"simple_solid", [](CStyleLine* l) { l->AddSimple(0x000000, 2.0, 0, 0); }},
        {"simple_dashdot", [](CStyleLine* l) { l->AddSimple(0x800000, 2.0, 0, 3); }},
        {"normal_round_pattern", [](CStyleLine* l) { l->AddNormal(0x008000, 5.0, 0, 0, 0, 0)->GetTemplate()->SetPattern2(4, 2, 1, 2); }},
        {"normal_square_flat_dashes", [](CStyleLine* l) { l->AddNormal(0x000080, 6.0, 0, 0x100, 0x2000, 0)->GetTemplate()->SetPattern1(3, 1); }},
        {"normal_offset_end_markers",
         [&](CStyleLine* l) {
             auto* n = l->AddNormal(0x404040, 2.0, 0, 0x200, 0x1000, 4.0);
             n->GetLineProperty()->SetStartMarker(marker);
             n->GetLineProperty()->SetStartSize(10.0);
             n->GetLineProperty()->SetEndMarker(marker);
             n->GetLineProperty()->SetEndSize(14.0);
         }},
        {"hash_ticks",
         [&](CStyleLine* l) {
             l->AddSimple(0, 1.0, 0, 0);
             l->AddHash(0x0000C0, 10.0, 0, tick, 90.0, 1.0, 0.0)->GetTemplate()->SetPattern1(1, 1);
         }},
        {"marker_chain", [&](CStyleLine* l) { l->AddMarker(0x00A0A0, 8.0, 0, marker, 0.0, 0.0)->GetTemplate()->SetPattern1(1, 1); }},
        {"two_items",
         [](CStyleLine* l) {
             l->AddNormal(0x000000, 3.0, 0, 0, 0, 0.0)->GetTemplate()->SetPattern1(3, 1);
             l->AddSimple(0xC0C0C0, 7.0, 0, 0);
         }},
    };
    std::vector<ov::GUID> guids;
    for (const Entry& e : entries) {
        auto* l = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        l->SetName(e.name);
        e.build(l);
        // Kept in the order of the entries, since the styles read back are new objects and are
        // found again only by these GUIDs.
        guids.push_back(GuidOf(l));
    }
    // With no buffer Serialize only returns the size it needs; the second call, with read 0, fills
    // a buffer of just that size.
    std::vector<uint8_t> rec(static_cast<size_t>(set.Serialize(nullptr, nullptr, 0, 0, 0)));
    ASSERT_GT(set.Serialize(nullptr, rec.data(), 0, 0, rec.size()), 0);
    CStyleSet read;
    ASSERT_GT(read.Serialize(nullptr, rec.data(), 1, 0, rec.size()), 0);
    read.BindAllItemStyles(nullptr);

    const std::string folder = "line_styles";
    QDir().mkpath(QString::fromStdString(folder));
    const std::vector<ov::POINT> path = {{20, 90}, {70, 25}, {130, 80}, {190, 30}, {260, 95}, {260, 110}};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        COV_StyleLine* style = read.FindLine(&guids[i]);
        ASSERT_NE(style, nullptr);
        Surface s(280, 120);
        // Scratch space for chunked drawing, as long as the path itself; the path stays const and
        // serves every style.
        std::vector<ov::POINT> work(path.size());
        style->DrawPolylineChunked(s.dc, path.data(), work.data(), static_cast<int>(path.size()), style->GetColor(),
                                   style->GetWidth());
        EXPECT_GT(s.InkCount(), 200);
        EXPECT_TRUE(s.Upright().save(QString::fromStdString(folder + "/" + entries[i].name + ".png")));
        // FindLine hands out a reference, which is given back here.
        style->Release();
    }
}

}  // namespace
