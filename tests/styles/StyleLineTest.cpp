// Line styles and their items: templates, offsets, end markers, placement, chunking, records,
// binding and hostile input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "FakeApp.h"
#include "LineStyleSupport.h"
#include "platform/ByteIO.h"

using namespace linetest;

namespace {

// Every call a recording item or style saw.
struct Call {
    // A copy taken at the time of the call, so later changes to the caller's buffer do not alter
    // the log.
    std::vector<ov::POINT> points;
    uint32_t colour;
    // Holds the scale factor when an item logs the call and the pen width when a line style logs a
    // segment.
    double factor;
};

// An item that records what it is asked to draw and shifts its points as an offset item would.
class RecordingItem : public CStyleLineItem {
public:
    // The log belongs to the test and is only pointed to, so it has to outlive the item and every
    // clone made of it.
    RecordingItem(COV_StyleLine* owner, std::vector<Call>* log, double extent, int shift)
        : CStyleLineItem(owner, OV_LINE_ITEM_BASE)
        , m_log(log)
        , m_extent(extent)
        , m_shift(shift)
    {
    }
    COV_StyleLineItem* Clone(COV_StyleLine* owner) override
    {
        // Clones write to the same log. AddItem stores a clone, not the object it is given, so
        // without the shared pointer the tests would see no calls.
        return new RecordingItem(owner, m_log, m_extent, m_shift);
    }
    double GetExtent(double scale) override { return m_extent * scale; }
    // Plain drawing goes through the scaled form with the item's own colour and factor 1, so both
    // ways end in one kind of log entry.
    void Draw(Ckor_MemoryDC* dc, ov::POINT* p, int n) override { DrawScaledEx(dc, p, n, colour, 1.0); }
    void DrawScaledEx(Ckor_MemoryDC*, ov::POINT* p, int n, uint32_t c, double factor) override
    {
        // Logs first and shifts afterwards. An item that is wrongly given the same buffer as an
        // earlier one would therefore log points already moved by that item's shift.
        m_log->push_back({std::vector<ov::POINT>(p, p + n), c, factor});
        for (int i = 0; i < n; ++i)
            p[i].y += m_shift;
    }

private:
    std::vector<Call>* m_log;
    double m_extent;
    int m_shift;
};

// Records the segments and markers drawn through it.
std::vector<Call> g_segments;
struct MarkerCall {
    int x, y;
    double size, angle;
};
std::vector<MarkerCall> g_markers;
// Off by default, so segments are gathered only in tests that look at them; markers are logged all
// the time.
bool g_recordLines = false;

class RecordingLine : public CStyleLine {
public:
    using CStyleLine::CStyleLine;
    void DrawSegmentScaled(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2, uint32_t colour, double width) override
    {
        // Logs one segment as a two-point call and then draws it as usual, so a test can check the
        // calls and the resulting ink together. Nested hash styles pass through here too, once for
        // each mark.
        if (g_recordLines)
            g_segments.push_back({{{x1, y1}, {x2, y2}}, colour, width});
        CStyleLine::DrawSegmentScaled(dc, x1, y1, x2, y2, colour, width);
    }
    // Returns the recording type again, so a cloned style goes on logging.
    COV_StyleObject* Clone(COV_StyleSet* set) override { return static_cast<CStyleObject*>(new RecordingLine(set, *this)); }
};

class RecordingMarker : public CStyleMarker {
public:
    using CStyleMarker::CStyleMarker;
    void DrawScaled(Ckor_MemoryDC* dc, int x, int y, uint32_t colour, double size, double angle) override
    {
        // Logs each time the marker style itself draws. A marker item that draws one stamp and
        // copies it along the line therefore shows up once, not once for each copy.
        g_markers.push_back({x, y, size, angle});
        CStyleMarker::DrawScaled(dc, x, y, colour, size, angle);
    }
};

// The maker the fixture registers for both kinds. With a GUID the new style takes that identity,
// without one it gets its own; any other kind gives null.
CStyleObject* MakeRecording(COV_StyleSet* set, int kind, const ov::GUID* guid)
{
    if (kind == OV_STYLE_LINE)
        return guid ? new RecordingLine(set, *guid) : new RecordingLine(set);
    if (kind == OV_STYLE_MARKER)
        return guid ? new RecordingMarker(set, *guid) : new RecordingMarker(set);
    return nullptr;
}

class LineStyles : public testing::Test {
protected:
    void SetUp() override
    {
        // The makers are shared by the whole process, so they are swapped for each test and the
        // logs of the test before are emptied.
        ov::SetStyleMaker(OV_STYLE_LINE, &MakeRecording);
        ov::SetStyleMaker(OV_STYLE_MARKER, &MakeRecording);
        g_segments.clear();
        g_markers.clear();
        g_recordLines = false;
    }
    void TearDown() override
    {
        // Puts the ordinary makers back, so that tests outside this fixture do not create
        // recording styles.
        ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
        ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
    }
    CStyleLine* NewLine(CStyleSet& set) { return dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE)); }
    // Adds one black simple marker of the given size, since a style without items would leave no
    // ink to check.
    CStyleMarker* NewMarker(CStyleSet& set, double size = 6.0)
    {
        auto* m = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
        m->AddSimple(0x000000, size, 0.0, 0, 1, 0.0, 0.0);
        return m;
    }
};

std::vector<ov::POINT> Pts(std::initializer_list<ov::POINT> list)
{
    return std::vector<ov::POINT>(list);
}

// --- Templates ------------------------------------------------------------------------------------

TEST_F(LineStyles, TemplateStepsLengthsAndScaling)
{
    // A fresh template has a count of 0 but a first value of 1e-9 as a placeholder. Length and
    // HasPattern both ignore it.
    CStyleLineTemplate fresh(nullptr);
    EXPECT_EQ(fresh.GetCount(), 0);
    EXPECT_FALSE(fresh.HasPattern());
    EXPECT_EQ(fresh.GetLength(1.0), 0.0);
    EXPECT_FLOAT_EQ(fresh.GetValues()[0], 1e-9f);
    EXPECT_EQ(fresh.GetScale(), 1.0f);

    struct Case {
        std::vector<double> pattern;
        double k;
        double length;
        std::vector<double> steps;
    };
    // The first step is half the first dash, each later one runs from dash centre to dash centre:
    // half a dash, the gap, half the next dash. For {4, 2, 1, 2} that is 2, then 2 + 2 + 0.5 =
    // 4.5. In {2, 0, 0, 4} the empty dash still counts as an element, giving 1, 1, 5, 1.
    const Case cases[] = {
        {{3, 1}, 2.0, 8.0, {3, 8, 8, 8}},
        {{4, 2, 1, 2}, 1.0, 9.0, {2, 4.5, 4.5, 4.5, 4.5}},
        {{1, 3}, 6.0, 24.0, {3, 24, 24}},
        {{2, 0, 0, 4}, 1.0, 6.0, {1, 1, 5, 1}},
    };
    for (const Case& c : cases) {
        CStyleLineTemplate t(nullptr);
        std::vector<float> f(c.pattern.begin(), c.pattern.end());
        t.SetPattern(static_cast<int>(f.size() / 2), f.data());
        EXPECT_TRUE(t.HasPattern());
        EXPECT_DOUBLE_EQ(t.GetLength(c.k), c.length);
        int i = 0;
        // NextStep moves the index on and wraps it, so the list of steps runs past one period in
        // each case.
        for (double step : c.steps)
            EXPECT_DOUBLE_EQ(t.NextStep(i, c.k), step);
    }

    CStyleLineTemplate t(nullptr);
    t.SetPattern2(3, 0, 1, 2);
    // Scaling multiplies the values themselves and also keeps the factor, so GetScale reports what
    // has been applied.
    t.ScaleValues(2.0);
    EXPECT_EQ(std::vector<float>(t.GetValues(), t.GetValues() + 4), (std::vector<float>{6, 0, 2, 4}));
    EXPECT_EQ(t.GetScale(), 2.0f);
    // The placeholder dash of a fresh template stays below the threshold.
    CStyleLineTemplate placeholder(nullptr);
    // Scaled like a real dash, 1e-9 × 1e6 would become 0.001 and could pass for a pattern; the
    // placeholder therefore stays as it is.
    placeholder.ScaleValues(1e6);
    EXPECT_FLOAT_EQ(placeholder.GetValues()[0], 1e-9f);

    // Zeros only: no pattern.
    CStyleLineTemplate zeros(nullptr);
    zeros.SetPattern1(0, 0);
    EXPECT_FALSE(zeros.HasPattern());
}

TEST_F(LineStyles, TemplateKeepsToItsTenPairs)
{
    CStyleLineTemplate t(nullptr);
    t.SetPattern1(5, 5);
    // A count above ten is cut to ten. Only the first pair was set, so the 18 values that come
    // into use must read as zero and not as leftovers.
    t.SetCount(40);
    EXPECT_EQ(t.GetCount(), 10);
    for (int i = 2; i < 20; ++i)
        EXPECT_EQ(t.GetValues()[i], 0.0f);
    t.SetCount(-3);
    EXPECT_EQ(t.GetCount(), 0);
    const float before[20] = {};
    t.SetPattern(0, before);
    // Pair numbers outside 0 to 9 are ignored. The extreme ones matter because a pair number is
    // doubled to reach its value, which would overflow for the smallest int.
    for (int i : {-1, 10, 1000, std::numeric_limits<int>::min()}) {
        t.SetDash(i, 7);
        t.SetGap(i, 7);
    }
    for (int i = 2; i < 20; ++i)
        EXPECT_EQ(t.GetValues()[i], 0.0f) << i;
    std::vector<float> many(40, 2.0f);
    // Twenty pairs are offered and ten are kept; a negative number of pairs counts as none.
    t.SetPattern(20, many.data());
    EXPECT_EQ(t.GetCount(), 10);
    t.SetPattern(-5, many.data());
    EXPECT_EQ(t.GetCount(), 0);

    // Records: 88 bytes; a count outside 0..10 or a value that is not finite is refused.
    CStyleLineTemplate w(nullptr);
    w.SetPattern2(3, 1, 4, 2);
    // The layout is the scale in 4 bytes, the count in 4, then all twenty values of 4 bytes
    // whatever the count: 4 + 4 + 80 = 88.
    uint8_t rec[88];
    ASSERT_EQ(w.Serialize(rec, 0, 0, sizeof(rec)), 88);
    CStyleLineTemplate r(nullptr);
    ASSERT_EQ(r.Serialize(rec, 1, 0, sizeof(rec)), 88);
    EXPECT_EQ(r.GetCount(), 2);
    EXPECT_EQ(r.GetLength(1.0), 10.0);
    // One byte too few is refused before anything is taken from the record.
    EXPECT_EQ(r.Serialize(rec, 1, 0, 87), 0);
    for (int32_t bad : {-1, 11, INT32_MAX}) {
        uint8_t copy[88];
        std::memcpy(copy, rec, 88);
        std::memcpy(copy + 4, &bad, 4);
        EXPECT_EQ(CStyleLineTemplate(nullptr).Serialize(copy, 1, 0, 88), 0) << bad;
    }
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // These are the scale, the first value and the last value. The record uses only two pairs,
        // so the value at 84 is not in use, and it still has to be finite.
        for (int at : {0, 8, 84}) {
            uint8_t copy[88];
            std::memcpy(copy, rec, 88);
            std::memcpy(copy + at, &bad, 4);
            EXPECT_EQ(CStyleLineTemplate(nullptr).Serialize(copy, 1, 0, 88), 0) << at;
        }
    }
}

// --- Offsets and end markers -----------------------------------------------------------------------

TEST_F(LineStyles, OffsetPolylineRoundsHalfAwayFromZero)
{
    struct Case {
        const char* name;
        std::vector<ov::POINT> in;
        double d;
        std::vector<ov::POINT> out;
    };
    // With y running down, a positive distance moves to the left of the direction of travel: a
    // line heading right moves up. At a corner both shifted sides meet, so (10, 0) before a right
    // turn becomes (12, -2). A shift of 2.5 up lands on -3, and a point that turns straight back
    // moves on along its old heading.
    const Case cases[] = {
        {"heading left", Pts({{10, 0}, {0, 0}}), 2, Pts({{10, 2}, {0, 2}})},
        {"heading right", Pts({{0, 0}, {10, 0}}), 2, Pts({{0, -2}, {10, -2}})},
        {"right turn", Pts({{0, 0}, {10, 0}, {10, 10}}), 2, Pts({{0, -2}, {12, -2}, {12, 10}})},
        {"negative offset", Pts({{0, 0}, {10, 0}}), -2.4, Pts({{0, 2}, {10, 2}})},
        {"half pixel", Pts({{0, 0}, {10, 0}}), 2.5, Pts({{0, -3}, {10, -3}})},
        {"duplicates move with their vertex", Pts({{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}}), 2,
         Pts({{0, -2}, {0, -2}, {12, -2}, {12, -2}, {12, 10}})},
        {"turning back", Pts({{0, 0}, {10, 0}, {0, 0}}), 2, Pts({{0, -2}, {12, 0}, {0, 2}})},
        {"coincident points stay", Pts({{5, 5}, {5, 5}, {5, 5}}), 3, Pts({{5, 5}, {5, 5}, {5, 5}})},
        {"one point stays", Pts({{5, 5}}), 3, Pts({{5, 5}})},
        {"saturates at the int range", Pts({{0, INT32_MIN}, {10, INT32_MIN}}), 5, Pts({{0, INT32_MIN}, {10, INT32_MIN}})},
    };
    for (const Case& c : cases) {
        // The offset works in place and keeps the number of points, so the result is compared with
        // the expected list index by index.
        std::vector<ov::POINT> p = c.in;
        CStyleLineProperty::OffsetPolylineBy(p.data(), static_cast<int>(p.size()), c.d);
        ASSERT_EQ(p.size(), c.out.size()) << c.name;
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].x, c.out[i].x) << c.name << " point " << i;
            EXPECT_EQ(p[i].y, c.out[i].y) << c.name << " point " << i;
        }
    }
}

TEST_F(LineStyles, EndMarkersSitHalfTheirSizeFromTheEnds)
{
    struct Case {
        std::vector<ov::POINT> line;
        double size;
        ov::POINT start, end;
        double startAngle, endAngle;
    };
    // Angles are in degrees and grow anticlockwise on the screen, so a line going up is at 90 and
    // one going down at -90. Doubled points at either end are passed over when the direction is
    // found. For the line to x = -10 with size 4, the start at -2 becomes -1.5 and is cut to -1.
    const Case cases[] = {
        {Pts({{0, 0}, {100, 0}}), 10, {5, 0}, {95, 0}, 0.0, 0.0},
        // Device points keep adding 0.5 and truncating: -5 becomes -4.
        {Pts({{0, 0}, {0, -100}}), 10, {0, -4}, {0, -94}, 90.0, 90.0},
        {Pts({{0, 0}, {0, 0}, {0, 100}, {0, 100}}), 20, {0, 10}, {0, 90}, -90.0, -90.0},
        // Shorter than half the size: the end points themselves.
        {Pts({{0, 0}, {3, 0}}), 20, {0, 0}, {3, 0}, 0.0, 0.0},
        // All points coincide: angle 0 at that point.
        {Pts({{7, 7}, {7, 7}}), 10, {7, 7}, {7, 7}, 0.0, 0.0},
        {Pts({{0, 0}, {-10, 0}}), 4, {-1, 0}, {-7, 0}, -180.0, -180.0},
    };
    CStyleSet set;
    CStyleLine* line = NewLine(set);
    auto* item = line->AddNormal(0, 1.0, 0, 0, 0, 0.0);
    CStyleMarker* marker = NewMarker(set);
    COV_StyleLineProperty* property = item->GetLineProperty();
    property->SetStartMarker(marker);
    property->SetEndMarker(marker);
    // Only the start marker gets an angle of its own, which shows that it is added to the line's
    // direction and that the end marker is not affected by it.
    property->SetStartAngle(5.0);
    Surface s(8, 8);
    for (const Case& c : cases) {
        property->SetStartSize(c.size);
        property->SetEndSize(c.size);
        g_markers.clear();
        // Most of the points lie outside the 8 × 8 surface. That does no harm, because the
        // recording marker logs its arguments before it draws.
        static_cast<CStyleLineProperty*>(property)->DrawMarkers(s.dc, c.line.data(), static_cast<int>(c.line.size()));
        ASSERT_EQ(g_markers.size(), 2u);
        EXPECT_EQ(g_markers[0].x, c.start.x);
        EXPECT_EQ(g_markers[0].y, c.start.y);
        EXPECT_DOUBLE_EQ(g_markers[0].angle, c.startAngle + 5.0);
        EXPECT_EQ(g_markers[1].x, c.end.x);
        EXPECT_EQ(g_markers[1].y, c.end.y);
        EXPECT_DOUBLE_EQ(g_markers[1].angle, c.endAngle);
        EXPECT_DOUBLE_EQ(g_markers[1].size, c.size);
    }
    // Size 0 draws nothing.
    property->SetStartSize(0.0);
    property->SetEndSize(0.0);
    g_markers.clear();
    const auto l = Pts({{0, 0}, {10, 0}});
    static_cast<CStyleLineProperty*>(property)->DrawMarkers(s.dc, l.data(), 2);
    EXPECT_TRUE(g_markers.empty());
}

// --- Hash and marker placement ----------------------------------------------------------------------

TEST_F(LineStyles, HashMarksAtDashCentres)
{
    CStyleSet set;
    CStyleLine* marks = NewLine(set);
    marks->AddSimple(0, 1.0, 0, 0);
    CStyleLine* line = NewLine(set);
    auto* hash = line->AddHash(0x123456, 6.0, 0, marks, 90.0, 2.0, 0.0);
    // At width 6 the pattern {1, 3} puts dash centres at 3 and 27; the next would be at 51, past
    // the end at 50, so exactly two marks are expected.
    hash->GetTemplate()->SetPattern1(1, 3);
    g_recordLines = true;
    Surface s(64, 16);
    auto p = Pts({{0, 0}, {50, 0}});
    hash->Draw(s.dc, p.data(), 2);
    ASSERT_EQ(g_segments.size(), 2u);
    // The mark is as long as the item is wide: 6 px centred on the line, from 3 below to 3 above.
    // The angle is taken from the line's direction, so 90 lies across it.
    EXPECT_EQ(g_segments[0].points[0].x, 3);
    EXPECT_EQ(g_segments[0].points[0].y, 3);
    EXPECT_EQ(g_segments[0].points[1].x, 3);
    EXPECT_EQ(g_segments[0].points[1].y, -3);
    EXPECT_EQ(g_segments[1].points[0].x, 27);
    EXPECT_EQ(g_segments[0].colour, 0x123456u);
    EXPECT_EQ(g_segments[0].factor, 2.0);   // the hash width

    // Angle 0: along the line.
    g_segments.clear();
    hash->SetAngle(0.0);
    hash->Draw(s.dc, p.data(), 2);
    ASSERT_EQ(g_segments.size(), 2u);
    EXPECT_EQ(g_segments[0].points[0].x, 0);
    // The same 6 px mark laid along the line reaches from 0 to 6 around its centre at 3.
    EXPECT_EQ(g_segments[0].points[1].x, 6);
    EXPECT_EQ(g_segments[0].points[0].y, 0);

    // A position exactly on a vertex takes the following segment's direction.
    g_segments.clear();
    hash->SetAngle(90.0);
    hash->GetTemplate()->SetPattern1(4, 6);   // at k = 6 the first centre lies 12 along
    // The corner is exactly 12 along the line. If the mark took the direction of the segment that
    // ends there it would stand upright, with x the same at both ends.
    auto corner = Pts({{0, 0}, {12, 0}, {12, 40}});
    hash->Draw(s.dc, corner.data(), 3);
    ASSERT_FALSE(g_segments.empty());
    EXPECT_EQ(g_segments[0].points[0].x, 9);    // across a downward segment: x varies
    EXPECT_EQ(g_segments[0].points[1].x, 15);
    EXPECT_EQ(g_segments[0].points[0].y, 0);

    // Reset gives angle 90 and hash width 1 whatever they were.
    hash->SetAngle(33.0);
    hash->SetHashWidth(7.0);
    // Reset also lets go of the hash style, so the getter returns null afterwards.
    hash->Reset();
    EXPECT_EQ(hash->GetAngle(), 90.0);
    EXPECT_EQ(hash->GetHashWidth(), 1.0);
    COV_StyleLine* none = hash->GetLineStyle();
    EXPECT_EQ(none, nullptr);
}

TEST_F(LineStyles, MarkerItemsTurnWithTheLine)
{
    // The first two arguments are the direction with y running down, the third is the item's own
    // angle. Going up gives 90, and 15 is simply added to make 105.
    EXPECT_DOUBLE_EQ(CStyleLineItemMarker::PlacementAngle(0, -1, 0), 90.0);
    EXPECT_DOUBLE_EQ(CStyleLineItemMarker::PlacementAngle(0, -1, 15), 105.0);
    EXPECT_DOUBLE_EQ(CStyleLineItemMarker::PlacementAngle(0, 1, 0), -90.0);
    EXPECT_DOUBLE_EQ(CStyleLineItemMarker::PlacementAngle(-1, 0, 0), 180.0);

    CStyleSet set;
    CStyleMarker* marker = NewMarker(set, 10.0);
    CStyleLine* line = NewLine(set);
    // The colour has red in its lowest byte, while a pixel's bytes run blue, green, red; that is
    // why the check below looks for a high value at index 2.
    auto* item = line->AddMarker(0x0000FF, 12.0, 0, marker, 0.0, 0.0);
    // No pattern: nothing, end markers included; the extent is half the width.
    item->GetLineProperty()->SetStartMarker(marker);
    item->GetLineProperty()->SetStartSize(8.0);
    Surface s(120, 40);
    auto p = Pts({{10, 20}, {110, 20}});
    g_markers.clear();
    // Without a pattern there is no distance between markers, so the item draws nothing, and the
    // start marker set just above is left out as well.
    item->Draw(s.dc, p.data(), 2);
    EXPECT_EQ(s.InkCount(), 0);
    EXPECT_TRUE(g_markers.empty());
    EXPECT_DOUBLE_EQ(item->GetExtent(1.0), 6.0);

    // With a pattern the stamp is drawn once and placed along the line, in the item's colour.
    item->GetTemplate()->SetPattern1(1, 1);
    item->Draw(s.dc, p.data(), 2);
    // The pattern calls for several markers along these 100 px, but the style is drawn only once
    // into the stamp. The second entry is the start marker.
    EXPECT_EQ(g_markers.size(), 2u);   // one stamp render, one start marker
    EXPECT_GT(s.InkCount(), 0);
    int red = 0;
    for (int x = 0; x < 120; ++x)
        for (int y = 0; y < 40; ++y)
            red += s.Px(x, y)[2] > 192 && s.Px(x, y)[0] < 64 && s.Px(x, y)[1] < 64;
    EXPECT_GT(red, 0);
}

// --- The line style -------------------------------------------------------------------------------

TEST_F(LineStyles, StyleOperations)
{
    CStyleSet set;
    CStyleLine* line = NewLine(set);
    EXPECT_EQ(line->GetExtent(1.0), 0.0);
    line->SetColor(0x112233);
    // With no items there is no width to derive, so it is 0, and the colour set before is kept.
    line->Recalc();
    EXPECT_EQ(line->GetWidth(), 0);
    EXPECT_EQ(line->GetColor(), 0x112233u);

    struct RecalcCase {
        double a, b;
        int width;
    };
    // The style's width is that of its widest item, rounded: 1.6 gives 2, while 0.4 gives 0.
    for (const RecalcCase& c : {RecalcCase{1.4, 1.6, 2}, RecalcCase{2.0, 1.0, 2}, RecalcCase{0.2, 0.4, 0}}) {
        line->RemoveAll(false);
        line->AddSimple(1, c.a, 0, 0);
        line->AddSimple(2, c.b, 0, 0);
        EXPECT_EQ(line->GetWidth(), c.width) << c.a << " " << c.b;
    }
    // The colour of the first free item, or of item 0 when all are fixed.
    line->RemoveAll(false);
    line->AddSimple(1, 1.0, OV_LINE_COLOR_FIXED, 0);
    line->AddSimple(2, 1.0, 0, 0);
    EXPECT_EQ(line->GetColor(), 2u);
    line->GetItem(1)->SetFlags(OV_LINE_COLOR_FIXED);
    // The flag was changed on the item directly, so the style has to be asked to work out its
    // colour again.
    line->Recalc();
    EXPECT_EQ(line->GetColor(), 1u);
    // SetColor leaves fixed colours alone.
    line->GetItem(1)->ClearFlags(OV_LINE_COLOR_FIXED);
    line->SetColor(9);
    EXPECT_EQ(line->GetItem(0)->GetColor(), 1u);
    EXPECT_EQ(line->GetItem(1)->GetColor(), 9u);

    // SetWidth: from 0 every item takes the width, fixed or not; otherwise free items scale.
    line->RemoveAll(false);
    line->AddSimple(0, 1.0, OV_LINE_WIDTH_FIXED, 0);
    line->AddSimple(0, 2.0, 0, 0);
    // The qualified call sets only the stored width of the base class and leaves the items at 1
    // and 2. It makes the starting point of 0 from which the next call treats all items alike.
    line->CStyleObject::SetWidth(0);
    line->SetWidth(3);
    EXPECT_EQ(line->GetItem(0)->GetBaseWidth(), 3.0);
    EXPECT_EQ(line->GetItem(1)->GetBaseWidth(), 3.0);
    // The style goes from 3 to 6, a factor of 2. The free item doubles and the fixed one stays at
    // 3.
    line->SetWidth(6);
    EXPECT_EQ(line->GetItem(0)->GetBaseWidth(), 3.0);
    EXPECT_EQ(line->GetItem(1)->GetBaseWidth(), 6.0);

    // Moves and removals outside the stack change nothing.
    COV_StyleLineItem* first = line->GetItem(0);
    line->MoveItemUp(0);
    line->MoveItemDown(1);
    line->RemoveItem(2);
    line->RemoveItem(-1);
    EXPECT_EQ(line->GetItem(0), first);
    EXPECT_EQ(line->GetItemCount(), 2);
    line->MoveItemDown(0);
    EXPECT_EQ(line->GetItem(1), first);
    EXPECT_EQ(line->GetItem(2), nullptr);
    EXPECT_EQ(line->GetItem(-1), nullptr);
    // A bad index, a null source and an unknown type all return null and add nothing; the count is
    // checked after the whole group.
    EXPECT_EQ(line->ReplaceItem(5, first), nullptr);
    EXPECT_EQ(line->ReplaceItem(0, nullptr), nullptr);
    EXPECT_EQ(line->AddItem(nullptr), nullptr);
    EXPECT_EQ(line->CreateItem(5), nullptr);
    EXPECT_EQ(line->CreateItem(-1), nullptr);
    EXPECT_EQ(line->GetItemCount(), 2);

    // CreateItem defaults per type.
    line->RemoveAll(false);
    for (int type = 0; type <= 4; ++type) {
        COV_StyleLineItem* item = line->CreateItem(type);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetType(), type);
        EXPECT_EQ(item->GetBaseWidth(), 1.0);
        EXPECT_EQ(item->GetColor(), 0u);
        // Exactly one of the four getters answers for types 1 to 4, and none of them for the base
        // type 0.
        EXPECT_EQ(item->GetItemSimple() != nullptr, type == 1);
        EXPECT_EQ(item->GetItemNormal() != nullptr, type == 2);
        EXPECT_EQ(item->GetItemHash() != nullptr, type == 3);
        EXPECT_EQ(item->GetItemMarker() != nullptr, type == 4);
    }
    EXPECT_EQ(line->GetItem(3)->GetItemHash()->GetHashWidth(), 1.0);
    // A created hash item starts at angle 0, whereas Reset puts it at 90; the two defaults differ
    // and should be kept apart.
    EXPECT_EQ(line->GetItem(3)->GetItemHash()->GetAngle(), 0.0);

    // InflateRect by the integer half width; extent filters invalid values.
    EXPECT_EQ(line->InflateRect(nullptr, {10, 10, 20, 20}, 3.0).left, 9);
    EXPECT_EQ(line->InflateRect(nullptr, {10, 10, 20, 20}, 1.0).right, 20);
    EXPECT_FALSE(line->IsValidExtent(1e-9));
    // The upper bound itself is refused and the whole number below it is accepted.
    EXPECT_FALSE(line->IsValidExtent(16777215.0));
    EXPECT_TRUE(line->IsValidExtent(16777214.0));
}

TEST_F(LineStyles, ItemFlagsAndWidths)
{
    CStyleSet set;
    CStyleLine* line = NewLine(set);
    auto* normal = line->AddNormal(0x10, 2.0, OV_LINE_WIDTH_FIXED, 0, 0, 1.5);
    normal->GetTemplate()->SetPattern1(3, 1);
    // While the width is fixed, scaling leaves the pattern and the offset alone too; all three
    // change together or not at all.
    normal->ScaleWidth(3.0);
    EXPECT_EQ(normal->GetBaseWidth(), 2.0);
    EXPECT_EQ(normal->GetTemplate()->GetValues()[0], 3.0f);
    EXPECT_EQ(normal->GetLineProperty()->GetOffset(), 1.5);
    normal->ClearFlags(OV_LINE_WIDTH_FIXED);
    // Once free, everything doubles: the width from 2 to 4, the first dash from 3 to 6 and the
    // offset from 1.5 to 3.
    normal->ScaleWidth(2.0);
    EXPECT_EQ(normal->GetBaseWidth(), 4.0);
    EXPECT_EQ(normal->GetTemplate()->GetValues()[0], 6.0f);
    EXPECT_EQ(normal->GetLineProperty()->GetOffset(), 3.0);
    // Unlike scaling, setting the width touches only the width, so the offset is still 3 in the
    // sum below.
    normal->SetWidth(2.0);
    EXPECT_EQ(normal->GetWidth(), 8.0);   // 2 + twice the offset 3
    normal->ToggleFlags(3);
    EXPECT_TRUE(normal->IsColorFixed());
    EXPECT_TRUE(normal->IsWidthFixed());
    // The IfFree setters respect the flags, so both calls leave the item unchanged.
    normal->SetColorIfFree(5);
    normal->SetWidthIfFree(5.0);
    EXPECT_EQ(normal->GetColor(), 0x10u);
    EXPECT_EQ(normal->GetBaseWidth(), 2.0);
    // Clears cap, pattern and offset but not the colour.
    normal->Reset();
    EXPECT_EQ(normal->GetCap(), 0);
    EXPECT_FALSE(normal->GetTemplate()->HasPattern());
    EXPECT_EQ(normal->GetLineProperty()->GetOffset(), 0.0);
    EXPECT_EQ(normal->GetColor(), 0x10u);

    // A colour-fixed simple item draws its own colour whatever it is asked to.
    Surface s(20, 10);
    line->RemoveAll(false);
    line->AddSimple(0x0000FF, 1.0, OV_LINE_COLOR_FIXED, 0);
    // Asks for green while the item is fixed to red; the pixel must be red, with no green in it.
    line->DrawSegmentScaled(s.dc, 0, 5, 20, 5, 0x00FF00, line->GetWidth());
    EXPECT_EQ(s.Px(10, 5)[2], 255);
    EXPECT_EQ(s.Px(10, 5)[1], 0);

    // Scaled pens of the simple item round their width: 1.2 × 2 gives 2, a fixed 1.2 gives 1.
    struct PenCase {
        uint32_t flags;
        int rows;
    };
    for (const PenCase& c : {PenCase{0, 2}, PenCase{OV_LINE_WIDTH_FIXED, 1}}) {
        s.Clear();
        line->RemoveAll(false);
        auto* simple = line->AddSimple(0, 1.2, c.flags, 0);
        auto p = Pts({{0, 5}, {20, 5}});
        simple->DrawScaled(s.dc, p.data(), 2, 2.0);
        int rows = 0;
        // Counts the inked rows in one column, which is the thickness of the pen as drawn.
        for (int y = 0; y < 10; ++y)
            rows += s.Ink(10, y);
        EXPECT_EQ(rows, c.rows) << c.flags;
    }
    // Dash style 5 draws nothing; a fresh simple item draws a black solid line.
    s.Clear();
    line->RemoveAll(false);
    line->AddSimple(0, 3.0, 0, OV_DASH_NONE);
    line->DrawSegment(s.dc, 0, 5, 20, 5);
    line->DrawSegmentScaled(s.dc, 0, 5, 20, 5, 0xFF, 9.0);
    EXPECT_EQ(s.InkCount(), 0);
    line->RemoveAll(false);
    line->CreateItem(1);
    line->DrawSegment(s.dc, 0, 5, 20, 5);
    EXPECT_GE(s.InkCount(), 20);
    EXPECT_LE(s.InkCount(), 21);
    EXPECT_EQ(s.Px(3, 5)[0], 0);
}

TEST_F(LineStyles, ItemsDrawTheirOwnCopyOfThePoints)
{
    CStyleSet set;
    CStyleLine* line = NewLine(set);
    std::vector<Call> log;
    // Both items are on the stack without an owner; the style keeps clones, and these write to the
    // same log.
    RecordingItem shifting(nullptr, &log, 0.0, 7), plain(nullptr, &log, 0.0, 0);
    line->AddItem(&plain);      // item 0: drawn last
    line->AddItem(&shifting);   // item 1: drawn first, shifts what it got
    const auto p = Pts({{1, 1}, {5, 1}, {9, 4}});
    const std::vector<ov::POINT> original = p;
    Surface s(4, 4);
    std::vector<ov::POINT> work(p.size());
    // Goes through three entry points: scaled, plain and chunked. The items have an extent of 0,
    // which is no usable period, so the chunked form also draws the line in one go and each form
    // logs two calls.
    for (int form = 0; form < 3; ++form) {
        log.clear();
        if (form == 0)
            line->DrawPolylineScaled(s.dc, p.data(), 3, 0, 1.0);
        else if (form == 1)
            line->DrawPolyline(s.dc, p.data(), 3);
        else
            line->DrawPolylineChunked(s.dc, p.data(), work.data(), 3, 0, 1.0);
        ASSERT_EQ(log.size(), 2u) << form;
        for (const Call& call : log)
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(call.points[i].y, original[i].y) << form;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(p[i].y, original[i].y);
    }
    // A normal item with an offset leaves the caller's points where they were.
    line->RemoveAll(false);
    line->AddNormal(0, 1.0, 0, 0, 0, 3.0);
    std::vector<ov::POINT> q = original;
    // The offset is applied to a copy inside the style, so the caller's first y is still 1 after
    // the draw.
    line->DrawPolylineScaled(s.dc, q.data(), 3, 0, 2.0);
    EXPECT_EQ(q[0].y, 1);
}

TEST_F(LineStyles, ChunksFollowThePeriod)
{
    CStyleSet set;
    CStyleLine* line = NewLine(set);
    std::vector<Call> log;
    RecordingItem six(nullptr, &log, 6.0, 0), ten(nullptr, &log, 10.0, 0);
    line->AddItem(&six);
    line->AddItem(&ten);
    // The extent of a style is the largest of its items', here 10 and not 6, and it serves as the
    // period for cutting the line into chunks.
    EXPECT_EQ(line->GetExtent(1.0), 10.0);
    Surface s(4, 4);
    line->CStyleObject::SetWidth(0);

    auto straight = Pts({{0, 0}, {95, 0}});
    std::vector<ov::POINT> work(8);
    // A line without inner vertices has nothing to cut at, so both items get the whole of it in a
    // single chunk.
    line->DrawPolylineChunked(s.dc, straight.data(), work.data(), 2, 0, 1.0);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].points.size(), 2u);

    log.clear();
    auto bent = Pts({{0, 0}, {25, 0}, {25, 40}, {60, 40}});
    // A chunk goes past a vertex and ends at the next full period. The corner is 25 along, so the
    // first chunk ends at 30, which is 5 down the second segment. Both items log each chunk, so
    // the second chunk starts at log entry 2.
    line->DrawPolylineChunked(s.dc, bent.data(), work.data(), 4, 0, 1.0);
    // Chunk 1: (0,0) (25,0) and 5 along the second segment; the next starts there.
    ASSERT_GE(log.size(), 4u);
    ASSERT_EQ(log[0].points.size(), 3u);
    EXPECT_EQ(log[0].points[2].x, 25);
    EXPECT_EQ(log[0].points[2].y, 5);
    EXPECT_EQ(log[2].points[0].y, 5);

    // One item, or a period that is not a positive finite number: the whole line at once.
    for (double bad : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Empties the style first. The items made in the last round were only sources for clones,
        // so nothing refers to them once they go out of scope.
        line->RemoveAll(false);
        RecordingItem a(nullptr, &log, bad, 0), b(nullptr, &log, bad, 0);
        line->AddItem(&a);
        line->AddItem(&b);
        log.clear();
        line->DrawPolylineChunked(s.dc, bent.data(), work.data(), 4, 0, 1.0);
        ASSERT_EQ(log.size(), 2u) << bad;
        EXPECT_EQ(log[0].points.size(), 4u);
    }
}

// --- Records ---------------------------------------------------------------------------------------

TEST_F(LineStyles, RecordSizesAndRoundTrip)
{
    CStyleSet set;
    CStyleLine* line = NewLine(set);
    // The part every item record starts with takes 16 bytes; the kinds add their own fields after
    // it.
    EXPECT_EQ(CStyleLineItem(nullptr, 0).Serialize(nullptr, nullptr, 0, 0, 0), 16);
    line->AddSimple(0x0102, 1.5, 0x80, OV_DASH_DOT);
    auto* normal = line->AddNormal(0x0304, 2.5, 1, OV_CAP_SQUARE, OV_JOIN_MITER, -1.25);
    normal->GetTemplate()->SetPattern2(4, 2, 1, 2);
    normal->GetTemplate()->SetScale(1.5f);
    normal->GetLineProperty()->SetEndSize(7.0);
    normal->GetLineProperty()->SetEndColor(0xABCDEF);
    normal->GetLineProperty()->SetEndAngle(30.0);
    const int size = line->Serialize(nullptr, nullptr, 0, 0, 0);
    // The style's head is 100 bytes and the item count 4. Each item has a type word of 4 before
    // its own bytes, 20 for the simple item and 193 for the normal one: 325 in all.
    EXPECT_EQ(size, 100 + 4 + (4 + 20) + (4 + 193));
    std::vector<uint8_t> rec(static_cast<size_t>(size));
    ASSERT_EQ(line->Serialize(nullptr, rec.data(), 0, 0, rec.size()), size);
    // One byte too few for the whole record makes the write fail with 0; there is no partial
    // success.
    EXPECT_EQ(line->Serialize(nullptr, rec.data(), 0, 0, rec.size() - 1), 0);
    EXPECT_EQ(rec[104 + 4 + 20 + 4 + 192], 1);   // the offset flag byte

    CStyleSet other;
    CStyleLine* copy = NewLine(other);
    // Reads into a style of another set, so nothing can be carried over through shared objects.
    ASSERT_EQ(copy->Serialize(nullptr, rec.data(), 1, 0, rec.size()), size);
    ASSERT_EQ(copy->GetItemCount(), 2);
    auto* s = copy->GetItem(0)->GetItemSimple();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetDashStyle(), OV_DASH_DOT);
    // The bit 0x80 is neither the fixed colour nor the fixed width flag and still has to survive
    // the record.
    EXPECT_EQ(s->GetFlags(), 0x80u);
    auto* n = copy->GetItem(1)->GetItemNormal();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetColor(), 0x0304u);
    EXPECT_EQ(n->GetBaseWidth(), 2.5);
    EXPECT_EQ(n->GetCap(), OV_CAP_SQUARE);
    EXPECT_EQ(n->GetJoin(), OV_JOIN_MITER);
    EXPECT_EQ(n->GetTemplate()->GetCount(), 2);
    EXPECT_EQ(n->GetTemplate()->GetScale(), 1.5f);
    EXPECT_EQ(n->GetLineProperty()->GetOffset(), -1.25);
    EXPECT_EQ(n->GetLineProperty()->GetEndSize(), 7.0);
    EXPECT_EQ(n->GetLineProperty()->GetEndColor(), 0xABCDEFu);
    EXPECT_EQ(n->GetLineProperty()->GetEndAngle(), 30.0);
    EXPECT_TRUE(static_cast<CStyleLineItemNormal*>(n)->GetOffsetFlag());
    // Writing the copy out again and comparing all bytes also covers the fields that have no check
    // of their own above.
    std::vector<uint8_t> again(rec.size());
    ASSERT_EQ(copy->Serialize(nullptr, again.data(), 0, 0, again.size()), size);
    EXPECT_EQ(again, rec);

    // A property whose start marker has a style and whose end marker has none: 80 bytes, the
    // end marker's GUID all zero; an end marker alone is 36.
    CStyleMarker* marker = NewMarker(set);
    auto* withMarker = line->AddNormal(0, 1.0, 0, 0, 0, 0.0);
    withMarker->GetLineProperty()->SetStartMarker(marker);
    auto* property = static_cast<CStyleLineProperty*>(withMarker->GetLineProperty());
    uint8_t propRec[80];
    // The property is the offset in 8 bytes followed by two end markers of 36, with the start
    // marker at 8 and the end marker at 44. Each begins with the 16 bytes of its style's GUID.
    EXPECT_EQ(property->Serialize(nullptr, 0, 0, 0), 80);
    ASSERT_EQ(property->Serialize(propRec, 0, 0, sizeof(propRec)), 80);
    const ov::GUID markerGuid = GuidOf(marker);
    EXPECT_EQ(std::memcmp(propRec + 8, &markerGuid, 16), 0);
    const uint8_t zeros[16] = {};
    EXPECT_EQ(std::memcmp(propRec + 44, zeros, 16), 0);
    EXPECT_EQ(property->Start()->Serialize(nullptr, 0, 0, 0), 36);

    // Item sizes by type.
    line->RemoveAll(false);
    // The normal item is 16 for the base, 8 for cap and join, 88 for the template, 80 for the
    // property and 1 for the flag: 193. The hash item has a GUID and two doubles in place of cap
    // and join, 32 bytes, which makes 217. The marker item has a GUID and one double, 24 bytes,
    // which makes 209.
    const int sizes[5] = {16, 20, 193, 217, 209};
    for (int type = 0; type <= 4; ++type)
        EXPECT_EQ(line->CreateItem(type)->Serialize(nullptr, nullptr, 0, 0, 0), sizes[type]);
}

// Whether an offset shifts the line is each kind's own test: the normal item takes any offset
// that is not zero, the hash and marker items none below a millionth. The flag follows a changed
// offset once the item updates, and it is the last byte of each kind's record.
TEST_F(LineStyles, EachKindDecidesWhetherItsOffsetShifts)
{
    struct Case {
        double offset;
        bool normal, placing;
    };
    // The limit of a millionth belongs to the shifting side: 1e-6 shifts all three kinds, 5e-7
    // only the normal item. Negative zero counts as zero, and the sign does not matter elsewhere.
    const Case cases[] = {
        {0.0, false, false}, {-0.0, false, false}, {5e-7, true, false},   {-5e-7, true, false},
        {1e-6, true, true},  {-1e-6, true, true},  {-2.0, true, true},
    };
    CStyleSet set;
    CStyleLine* marks = NewLine(set);
    CStyleMarker* marker = NewMarker(set);
    CStyleLine* line = NewLine(set);
    auto* normal = static_cast<CStyleLineItemNormal*>(line->AddNormal(0, 1.0, 0, 0, 0, 0.0));
    auto* hash = static_cast<CStyleLineItemHash*>(line->AddHash(0, 1.0, 0, marks, 90.0, 1.0, 0.0));
    auto* along = static_cast<CStyleLineItemMarker*>(line->AddMarker(0, 1.0, 0, marker, 0.0, 0.0));
    // Measures and writes the item's record and returns its last byte, so the test sees the flag
    // as stored and not only as the getter reports it.
    const auto flagByte = [](CStyleLineItem* item) {
        std::vector<uint8_t> rec(static_cast<size_t>(item->Serialize(nullptr, nullptr, 0, 0, 0)));
        EXPECT_EQ(item->Serialize(nullptr, rec.data(), 0, 0, rec.size()), static_cast<int>(rec.size()));
        return rec.back();
    };
    const std::pair<COV_StyleLineItem*, COV_StyleLineProperty*> items[] = {
        {normal, normal->GetLineProperty()}, {hash, hash->GetLineProperty()}, {along, along->GetLineProperty()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        for (auto [item, property] : items) {
            property->SetOffset(c.offset);
            // Setting the offset goes to the property alone; the item works its flag out anew when
            // it is updated.
            item->Update();
        }
        EXPECT_EQ(normal->GetOffsetFlag(), c.normal);
        EXPECT_EQ(hash->GetOffsetFlag(), c.placing);
        EXPECT_EQ(along->GetOffsetFlag(), c.placing);
        EXPECT_EQ(flagByte(normal), c.normal ? 1 : 0);
        EXPECT_EQ(flagByte(hash), c.placing ? 1 : 0);
        EXPECT_EQ(flagByte(along), c.placing ? 1 : 0);
    }
    // A new item decides at once from the offset it is made with.
    EXPECT_TRUE(static_cast<CStyleLineItemNormal*>(line->AddNormal(0, 1.0, 0, 0, 0, 5e-7))->GetOffsetFlag());
    // 5e-7 lies between the two tests, so at construction the hash and marker items must say no
    // where the normal item says yes.
    EXPECT_FALSE(static_cast<CStyleLineItemHash*>(line->AddHash(0, 1.0, 0, marks, 90.0, 1.0, 5e-7))->GetOffsetFlag());
    EXPECT_FALSE(static_cast<CStyleLineItemMarker*>(line->AddMarker(0, 1.0, 0, marker, 0.0, 5e-7))->GetOffsetFlag());
}

// The items a record brings are made together; each then lives and ends on its own: removed,
// replaced and added items among them, a copy of the style, and a second reading into the
// same style keep the record as it was and leave nothing behind (ASan watches).
TEST_F(LineStyles, ItemsReadTogetherAreEditedAndEndOneByOne)
{
    CStyleSet set;
    CStyleLine* line = NewLine(set);
    // Gives each item a colour that names its type, 0x100 to 0x104, so the order can be followed
    // through the edits below.
    for (int type = 0; type <= 4; ++type)
        line->CreateItem(type)->SetColor(0x100u + static_cast<uint32_t>(type));
    std::vector<uint8_t> rec(static_cast<size_t>(line->Serialize(nullptr, nullptr, 0, 0, 0)));
    ASSERT_EQ(line->Serialize(nullptr, rec.data(), 0, 0, rec.size()), static_cast<int>(rec.size()));

    CStyleSet other;
    CStyleLine* copy = NewLine(other);
    ASSERT_EQ(copy->Serialize(nullptr, rec.data(), 1, 0, rec.size()), static_cast<int>(rec.size()));
    copy->RemoveItem(2);
    // The source item belongs to a style in another set. The copy takes its place at index 0 and
    // the item it replaces ends there.
    ASSERT_NE(copy->ReplaceItem(0, line->GetItem(4)), nullptr);
    ASSERT_NE(copy->AddItem(line->GetItem(2)), nullptr);
    ASSERT_NE(copy->CreateItem(OV_LINE_ITEM_SIMPLE), nullptr);
    copy->MoveItemUp(4);
    std::vector<uint32_t> colours;
    for (int i = 0; i < copy->GetItemCount(); ++i)
        colours.push_back(copy->GetItem(i)->GetColor());
    // Removing index 2 leaves 100, 101, 103, 104. The replacement puts 104 first, 102 and the new
    // black item go to the end, and moving index 4 up swaps 102 with the 104 before it.
    EXPECT_EQ(colours, (std::vector<uint32_t>{0x104, 0x101, 0x103, 0x102, 0x104, 0}));

    COV_StyleObject* clone = copy->Clone(&other);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetStyleLine()->GetItemCount(), 6);
    // Gives back the reference that Clone returned; the style it was made from is used further and
    // must be unaffected.
    clone->Release();

    // Read again, the style is what the record says, byte for byte.
    ASSERT_EQ(copy->Serialize(nullptr, rec.data(), 1, 0, rec.size()), static_cast<int>(rec.size()));
    std::vector<uint8_t> again(rec.size());
    ASSERT_EQ(copy->Serialize(nullptr, again.data(), 0, 0, again.size()), static_cast<int>(rec.size()));
    EXPECT_EQ(again, rec);
    while (copy->GetItemCount() > 0)
        copy->RemoveItem(0);
    // A style emptied item by item after a read must still accept a new item.
    ASSERT_NE(copy->CreateItem(OV_LINE_ITEM_NORMAL), nullptr);
    EXPECT_EQ(copy->GetItemCount(), 1);
}

// Bytes of a line style record with one item of the type, to be spoiled.
std::vector<uint8_t> OneItemRecord(CStyleSet& set, int type)
{
    // The style stays in the caller's set and only its bytes are returned, so each case can change
    // its own copy of the record.
    auto* line = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
    line->CreateItem(type);
    std::vector<uint8_t> rec(static_cast<size_t>(line->Serialize(nullptr, nullptr, 0, 0, 0)));
    line->Serialize(nullptr, rec.data(), 0, 0, rec.size());
    return rec;
}

TEST_F(LineStyles, HostileRecordsAreRefused)
{
    CStyleSet set;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        int type;
        // Offsets follow the record: the item count is at 100 and the first type word at 104.
        size_t at;   // from the start of the style record
        std::vector<uint8_t> bytes;
    };
    // Turns a number of any plain type into the bytes it has in a record, so one table can hold
    // counts, floats and doubles.
    auto bytesOf = [](auto v) {
        std::vector<uint8_t> b(sizeof(v));
        std::memcpy(b.data(), &v, sizeof(v));
        return b;
    };
    // Start of the first item's own bytes: 100 for the head, 4 for the count and 4 for the type
    // word.
    const size_t item = 108;
    // Within an item the template starts at 24, 48 or 40 and the property at 112, 136 or 128 for
    // the normal, hash and marker kinds. In an end marker the size is at 20 and the angle at 28,
    // after the GUID and the colour.
    const Case cases[] = {
        {"count beyond the bytes", 1, 100, bytesOf(int32_t{1000})},
        {"count negative", 1, 100, bytesOf(int32_t{-1})},
        {"type 5", 1, 104, bytesOf(int32_t{5})},
        {"type -1", 1, 104, bytesOf(int32_t{-1})},
        {"width NaN", 1, item + 4, bytesOf(nan)},
        {"width infinite", 2, item + 4, bytesOf(-inf)},
        {"template count 11", 2, item + 24 + 4, bytesOf(int32_t{11})},
        {"template value NaN", 2, item + 24 + 8, bytesOf(static_cast<float>(nan))},
        {"last template value infinite", 2, item + 24 + 8 + 19 * 4, bytesOf(static_cast<float>(-inf))},
        {"template scale infinite", 2, item + 24, bytesOf(static_cast<float>(inf))},
        {"offset NaN", 2, item + 112, bytesOf(nan)},
        {"end marker size infinite", 2, item + 112 + 44 + 20, bytesOf(inf)},
        {"start marker angle NaN", 3, item + 136 + 8 + 28, bytesOf(nan)},
        {"hash angle NaN", 3, item + 32, bytesOf(nan)},
        {"hash width infinite", 3, item + 40, bytesOf(inf)},
        {"marker angle NaN", 4, item + 32, bytesOf(nan)},
        {"marker template count -2", 4, item + 40 + 4, bytesOf(int32_t{-2})},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rec = OneItemRecord(set, c.type);
        std::memcpy(rec.data() + c.at, c.bytes.data(), c.bytes.size());
        auto* target = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        // Gives the target an item before the read. It must be gone after a refused record, so a
        // failed read leaves an empty style and not a mixture of old and new.
        target->AddSimple(0, 1, 0, 0);
        EXPECT_EQ(target->Serialize(nullptr, rec.data(), 1, 0, rec.size()), 0) << c.name;
        EXPECT_EQ(target->GetItemCount(), 0) << c.name;
    }
    // Truncated anywhere: refused, never read past.
    std::vector<uint8_t> rec = OneItemRecord(set, 3);
    for (size_t cut = 1; cut < rec.size(); ++cut) {
        // Each prefix gets a vector of exactly its own length, so a read past the end leaves the
        // allocation, where a memory checker can notice it.
        std::vector<uint8_t> part(rec.begin(), rec.begin() + static_cast<std::ptrdiff_t>(cut));
        auto* target = dynamic_cast<CStyleLine*>(set.CreateStyle(OV_STYLE_LINE));
        EXPECT_EQ(target->Serialize(nullptr, part.data(), 1, 0, part.size()), 0) << cut;
    }
}

// --- Hangs, cycles and lost sets --------------------------------------------------------------------

TEST_F(LineStyles, DegenerateWalksEnd)
{
    CStyleSet set;
    Surface s(64, 64);
    auto p = Pts({{0, 10}, {60, 10}, {60, 60}});
    std::vector<ov::POINT> work(p.size());

    // A hash item of hash width 0 (second constructor) on a hash style holding a hash item.
    CStyleLine* plain = NewLine(set);
    plain->AddSimple(0, 1.0, 0, 0);
    CStyleLine* inner = NewLine(set);
    auto* innerHash = inner->AddHash(0, 3.0, 0, plain, 90.0, 1.0, 0.0);
    innerHash->GetTemplate()->SetPattern1(1, 1);
    CStyleLine* outer = NewLine(set);
    // This item is owned by the outer style but is not in its list, so it is drawn directly. The
    // owner is needed so that the item can reach the set when its hash style is assigned.
    CStyleLineItemHash zeroWidth(outer, 0, 4.0, 0, 0.0);
    zeroWidth.GetTemplate()->SetPattern1(1, 1);
    zeroWidth.SetLineStyle(inner);
    // Draw may move the points it is given, and the original path is used again further down.
    std::vector<ov::POINT> q = p;
    zeroWidth.Draw(s.dc, q.data(), 3);

    // SetWidth(0) on a style with a hash item, then a draw at some width.
    auto* hash = outer->AddHash(0, 4.0, 0, inner, 90.0, 2.0, 0.0);
    hash->GetTemplate()->SetPattern1(1, 2);
    outer->SetWidth(0);
    outer->DrawPolylineChunked(s.dc, p.data(), work.data(), 3, 0, 3.0);
    outer->DrawPolyline(s.dc, p.data(), 3);
    // With width 0 every step along the pattern is 0 long, so a walk that only adds steps would
    // never reach the end of the line.
    hash->SetWidth(0.0);
    outer->DrawPolylineScaled(s.dc, p.data(), 3, 0, 1.0);

    // A marker item of width 0 on a marker style of width 0.
    CStyleMarker* empty = dynamic_cast<CStyleMarker*>(set.CreateStyle(OV_STYLE_MARKER));
    empty->CStyleObject::SetWidth(0);
    CStyleLine* markers = NewLine(set);
    // Both the item's width and the marker's own width are 0, so neither the step nor the extra
    // distance between markers moves the walk forward.
    auto* m = markers->AddMarker(0, 0.0, 0, empty, 0.0, 0.0);
    m->GetTemplate()->SetPattern1(1, 1);
    markers->DrawPolyline(s.dc, p.data(), 3);

    // A template (1e-9, 0) read from a record.
    CStyleLine* tiny = NewLine(set);
    auto* th = tiny->AddHash(0, 1.0, 0, inner, 90.0, 1.0, 0.0);
    uint8_t rec[88];
    CStyleLineTemplate t(nullptr);
    // On this 110 px line a period of 1e-9 would mean about 10^11 marks. Such a template is
    // accepted from a record but counts as no pattern, so nothing is drawn.
    t.SetPattern1(1e-9, 0);
    t.Serialize(rec, 0, 0, 88);
    ASSERT_EQ(static_cast<CStyleLineTemplate*>(th->GetTemplate())->Serialize(rec, 1, 0, 88), 88);
    g_recordLines = true;
    tiny->DrawPolyline(s.dc, p.data(), 3);
    EXPECT_TRUE(g_segments.empty());

    // A 100,000-point marker: no stamp that large is made.
    CStyleMarker* big = NewMarker(set, 10.0);
    CStyleLine* huge = NewLine(set);
    auto* hm = huge->AddMarker(0, 100000.0, 0, big, 0.0, 0.0);
    hm->GetTemplate()->SetPattern1(1, 1);
    s.Clear();
    huge->DrawPolyline(s.dc, p.data(), 3);
    EXPECT_EQ(s.InkCount(), 0);
}

TEST_F(LineStyles, LinesFarLongerThanTheSurfaceKeepTheirPhase)
{
    // Elements inside the clip are the same whether the walk passes the rest period by period
    // or in whole runs of periods.
    CStyleLineTemplate t(nullptr);
    // One period is 12 units, 20.4 px at the scale of 1.7. Its three elements each add the extra
    // distance, so with 3.0 the period is 29.4 px.
    t.SetPattern3(2, 3, 0.5, 1.5, 4, 1);
    // Some 400000 px lie before the clip, roughly 19600 periods of 20.4 px, so any error in
    // skipping whole periods would show up as a shift inside it.
    const std::vector<ov::POINT> line = Pts({{-400000, 7}, {300, 40}, {310, 60}, {900000, 61}});
    const ov::PlaceClip clip{0, 0, 400, 100};
    for (double extra : {0.0, 3.0}) {
        std::vector<std::pair<double, double>> all, clipped;
        // Keeps only elements with x from 0 to 400 in both runs, since the walk with a clip may
        // still report some just outside it.
        auto keep = [&](std::vector<std::pair<double, double>>& out) {
            return [&out](double x, double y, double, double) {
                if (x >= 0 && x <= 400)
                    out.push_back({x, y});
            };
        };
        ov::PlaceAlongLine(line.data(), 4, t, 1.7, extra, keep(all));
        ov::PlaceAlongLine(line.data(), 4, t, 1.7, extra, keep(clipped), &clip);
        ASSERT_FALSE(all.empty());
        ASSERT_EQ(all.size(), clipped.size()) << extra;
        for (size_t i = 0; i < all.size(); ++i) {
            // One walk adds up the steps and the other skips whole periods, so the positions may
            // differ by floating-point rounding but not more.
            EXPECT_NEAR(all[i].first, clipped[i].first, 1e-6);
            EXPECT_NEAR(all[i].second, clipped[i].second, 1e-6);
        }
    }
    // Across the whole int range, at a marker and a hash item: done in no time.
    CStyleSet set;
    CStyleLine* marks = NewLine(set);
    marks->AddSimple(0, 1.0, 0, 0);
    CStyleLine* line2 = NewLine(set);
    line2->AddHash(0, 6.0, 0, marks, 90.0, 1.0, 0.0)->GetTemplate()->SetPattern1(1, 1);
    line2->AddMarker(0, 6.0, 0, NewMarker(set), 0.0, 0.0)->GetTemplate()->SetPattern1(1, 1);
    Surface s(64, 64);
    // The line is about 2^32 px long, more than an int can hold as a difference. At 12 px per
    // period the hash item alone would have some 358 million marks if the walk visited them all.
    const std::vector<ov::POINT> huge = Pts({{INT32_MIN, 30}, {INT32_MAX, 31}});
    line2->DrawPolyline(s.dc, huge.data(), 2);
    EXPECT_GT(s.InkCount(), 0);
}

TEST_F(LineStyles, HashStylesLeadingBackToThemselvesNestAtMostEightDeep)
{
    Surface s(64, 64);
    auto p = Pts({{0, 10}, {60, 10}});
    // A style naming itself, and two naming each other.
    for (int styles : {1, 2}) {
        auto* set = new CStyleSet;
        CStyleLine* a = NewLine(*set);
        // With one style the second name is the first style itself, so the same loop body covers
        // both the self reference and the pair.
        CStyleLine* b = styles == 2 ? NewLine(*set) : a;
        auto* ha = a->AddHash(0, 6.0, 0, b, 90.0, 6.0, 0.0);
        ha->GetTemplate()->SetPattern1(1, 1);
        if (styles == 2) {
            auto* hb = b->AddHash(0, 6.0, 0, a, 90.0, 6.0, 0.0);
            hb->GetTemplate()->SetPattern1(1, 1);
        }
        g_segments.clear();
        g_recordLines = true;
        a->DrawPolyline(s.dc, p.data(), 2);
        g_recordLines = false;
        // Ten marks on the line, each drawing ten marks of its own ..., eight levels down.
        EXPECT_FALSE(g_segments.empty());
        // The bound shows that the nesting stops: without a depth limit each mark would go on
        // drawing marks of its own without end.
        EXPECT_LE(g_segments.size(), 20000000u);
        // The cycle of references is broken by the layer's outright teardown.
        set->RemoveAll();
        delete set;
    }
}

TEST_F(LineStyles, DeletingASetFreesHashStylesThatOnlyEachOtherHold)
{
    // Every line style of a case draws a marker item with the marker the test holds: once the
    // lines are gone, the marker is held by the test alone.
    struct Case {
        const char* what;
        int lines;
        // Each pair is from and to: the hash item of the first line holds the second. Two pairs
        // with the same first line give it two hash items.
        std::vector<std::pair<int, int>> names;   // line i's hash item names line j
        int removed;                              // a line taken out of the set first, or -1
        bool byRemoveAllLines;
    };
    const Case cases[] = {
        {"a line naming itself", 1, {{0, 0}}, -1, false},
        {"two naming each other", 2, {{0, 1}, {1, 0}}, -1, false},
        {"three in a ring, one naming itself too", 3, {{0, 1}, {1, 2}, {2, 0}, {1, 1}}, -1, false},
        {"a chain ending in a ring", 3, {{0, 1}, {1, 2}, {2, 1}}, -1, false},
        {"a ring whose member was removed", 2, {{0, 1}, {1, 0}}, 0, false},
        {"a ring emptied with the lines", 2, {{0, 1}, {1, 0}}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* set = new CStyleSet;
        CStyleMarker* marker = NewMarker(*set);
        // The test's own reference keeps the marker alive after its set. Every line holds one more
        // through its marker item, so the count tells how many lines are left.
        marker->AddRef();
        std::vector<CStyleLine*> lines;
        for (int i = 0; i < c.lines; ++i) {
            lines.push_back(NewLine(*set));
            lines.back()->AddMarker(0, 5.0, 0, marker, 0.0, 0.0);
        }
        for (auto [from, to] : c.names)
            lines[size_t(from)]->AddHash(0, 6.0, 0, lines[size_t(to)], 90.0, 1.0, 0.0);
        // The line leaves the set but lives on, because the other member of the ring still holds
        // it through its hash item.
        if (c.removed >= 0)
            set->RemoveStyle(lines[size_t(c.removed)]);
        if (c.byRemoveAllLines) {
            set->RemoveAllLines();
            // Checked while the set still exists: the ring must be gone at once and not only when
            // the set is deleted.
            EXPECT_EQ(marker->GetRefCount(), 2);   // the set's and the test's
        }
        delete set;
        EXPECT_EQ(marker->GetRefCount(), 1);
        marker->Release();
    }

    // A style someone else holds stays whole, with the styles it names; the rest go.
    auto* set = new CStyleSet;
    CStyleMarker* marker = NewMarker(*set);
    marker->AddRef();
    CStyleLine* named = NewLine(*set);
    CStyleLine* holder = NewLine(*set);
    CStyleLine* loner = NewLine(*set);
    for (CStyleLine* line : {named, holder, loner})
        line->AddMarker(0, 5.0, 0, marker, 0.0, 0.0);
    holder->AddHash(0, 6.0, 0, named, 90.0, 1.0, 0.0);
    loner->AddHash(0, 6.0, 0, loner, 90.0, 1.0, 0.0);
    // Someone outside now holds this style, and through its hash item the style it names. The
    // third line is held by nobody but itself.
    holder->AddRef();
    delete set;
    EXPECT_EQ(marker->GetRefCount(), 3);   // the test's, the holder's and the named style's
    // The hash item was added after the marker item and is therefore at index 1.
    auto* hash = dynamic_cast<COV_StyleLineItemHash*>(holder->GetItem(1));
    ASSERT_NE(hash, nullptr);
    COV_StyleLine* still = hash->GetLineStyle();
    EXPECT_EQ(still, named);
    // The getter hands out a reference. If it were kept, the named style would outlive its holder
    // and the count below would be 2.
    still->Release();
    // The last reference to the holder ends it, and with its hash item the named style ends too;
    // their two references to the marker go with them.
    holder->Release();
    EXPECT_EQ(marker->GetRefCount(), 1);
    marker->Release();
}

TEST_F(LineStyles, ItemsWithoutASetChangeNothing)
{
    // An item without owner.
    CStyleSet set;
    CStyleMarker* marker = NewMarker(set);
    CStyleLine* hashStyle = NewLine(set);
    // An item reaches the style set through its owner. Without an owner, setting a style has no
    // effect, whether by pointer, by GUID with a bind, or on an end marker.
    CStyleLineItemMarker orphan(nullptr);
    orphan.SetMarkerStyle(marker);
    EXPECT_EQ(orphan.GetMarkerStyle(), nullptr);
    orphan.GetLineProperty()->SetStartMarker(marker);
    EXPECT_EQ(orphan.GetLineProperty()->GetStartMarker(), nullptr);
    orphan.SetMarkerStyleGuid(GuidOf(marker));
    orphan.BindStyle(nullptr);
    EXPECT_EQ(orphan.GetMarkerStyle(), nullptr);
    // The constructor follows the same rule as the setter: with no owner the style it is given is
    // not kept.
    CStyleLineItemHash orphanHash(nullptr, 0, 1.0, 0, hashStyle, 90.0, 1.0, 0.0);
    EXPECT_EQ(orphanHash.GetLineStyle(), nullptr);

    // Items of a style whose set is gone: what they hold stays.
    auto* doomed = new CStyleSet;
    CStyleLine* line = NewLine(*doomed);
    CStyleMarker* own = NewMarker(*doomed);
    auto* item = line->AddMarker(0, 5.0, 0, own, 0.0, 0.0);
    auto* hash = line->AddHash(0, 5.0, 0, line, 90.0, 1.0, 0.0);
    line->AddRef();     // the holder that outlives the set
    COV_StyleLine* self = hash->GetLineStyle();
    ASSERT_EQ(self, line);
    // Returns the getter's reference; the one the hash item holds remains.
    self->Release();
    // This has to come before the set is deleted. Afterwards the setter has no effect, and the
    // line would go on holding itself after the test's last Release.
    hash->SetLineStyle(nullptr);   // still in its set: lets go of itself
    delete doomed;
    EXPECT_EQ(line->GetStyleSet(), nullptr);
    COV_StyleMarker* before = item->GetMarkerStyle();
    ASSERT_NE(before, nullptr);
    // With the set gone, neither a new style nor null is taken. The item keeps the marker it had,
    // and the hash item and the end marker stay empty.
    item->SetMarkerStyle(marker);
    item->SetMarkerStyle(nullptr);
    hash->SetLineStyle(hashStyle);
    item->GetLineProperty()->SetEndMarker(marker);
    COV_StyleMarker* after = item->GetMarkerStyle();
    EXPECT_EQ(after, before);
    EXPECT_EQ(hash->GetLineStyle(), nullptr);
    EXPECT_EQ(item->GetLineProperty()->GetEndMarker(), nullptr);
    // Two getter calls returned the same object, so two references have to be given back.
    before->Release();
    after->Release();
    // Binding and drawing without a set must simply come to an end; there is no result to compare.
    line->BindItemStyles(nullptr);
    Surface s(16, 16);
    auto p = Pts({{0, 5}, {15, 5}});
    line->DrawPolyline(s.dc, p.data(), 2);
    line->Release();
}

// --- Binding through a record -----------------------------------------------------------------------

class StyleApp : public FakeApp {
public:
    // Gives the application a style manager, whose default styles take the place of those that a
    // record names and the set does not have.
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
    LineStyleManager manager;
};

TEST_F(LineStyles, RecordsBindTheirStylesByGuid)
{
    // Takes the place of the recording makers that SetUp registered, so styles made while reading
    // the set are the ordinary ones.
    ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
    ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
    StyleApp app;
    CKOR kor(&app, &app.frame);
    CStyleSet set;
    CStyleMarker* marker = NewMarker(set, 8.0);
    CStyleMarker* arrow = NewMarker(set, 4.0);
    CStyleLine* marks = NewLine(set);
    marks->AddSimple(0, 1.0, 0, 0);
    CStyleLine* line = NewLine(set);
    auto* mi = line->AddMarker(0, 8.0, 0, marker, 0.0, 0.0);
    mi->GetTemplate()->SetPattern1(1, 2);
    auto* hi = line->AddHash(0, 4.0, 0, marks, 90.0, 1.0, 0.0);
    hi->GetTemplate()->SetPattern1(1, 3);
    hi->GetLineProperty()->SetStartMarker(arrow);
    hi->GetLineProperty()->SetStartSize(6.0);
    auto* ni = line->AddNormal(0, 2.0, 0, 0, 0, 0.0);
    ni->GetLineProperty()->SetEndMarker(arrow);

    // The GUIDs sit at offset 16 of the hash and marker records and in the end-marker records.
    std::vector<uint8_t> styleRec(static_cast<size_t>(line->Serialize(nullptr, nullptr, 0, 0, 0)));
    ASSERT_GT(line->Serialize(nullptr, styleRec.data(), 0, 0, styleRec.size()), 0);
    const ov::GUID markerGuid = GuidOf(marker), marksGuid = GuidOf(marks), arrowGuid = GuidOf(arrow);
    // Each item begins after the one before it and the next type word: 108, then 108 + 209 + 4 =
    // 321, then 321 + 217 + 4 = 542.
    const size_t markerItem = 108, hashItem = markerItem + 209 + 4, normalItem = hashItem + 217 + 4;
    EXPECT_EQ(std::memcmp(styleRec.data() + markerItem + 16, &markerGuid, 16), 0);
    EXPECT_EQ(std::memcmp(styleRec.data() + hashItem + 16, &marksGuid, 16), 0);
    // In the hash item the property starts at 136 and its start marker 8 further on. In the normal
    // item the property is at 112 and the end marker 44 further on.
    EXPECT_EQ(std::memcmp(styleRec.data() + hashItem + 136 + 8, &arrowGuid, 16), 0);
    EXPECT_EQ(std::memcmp(styleRec.data() + normalItem + 112 + 44, &arrowGuid, 16), 0);
    const ov::GUID lineGuid = GuidOf(line);

    std::vector<uint8_t> setRec(static_cast<size_t>(set.Serialize(&kor, nullptr, 0, 0, 0)));
    ASSERT_GT(set.Serialize(&kor, setRec.data(), 0, 0, setRec.size()), 0);

    CStyleSet read;
    ASSERT_GT(read.Serialize(&kor, setRec.data(), 1, 0, setRec.size()), 0);
    COV_StyleLine* copy = read.FindLine(&lineGuid);
    ASSERT_NE(copy, nullptr);
    auto* rm = copy->GetItem(0)->GetItemMarker();
    auto* rh = copy->GetItem(1)->GetItemHash();
    ASSERT_NE(rm, nullptr);
    ASSERT_NE(rh, nullptr);
    // Reading the set binds its styles; binding again changes nothing.
    read.BindAllItemStyles(&kor);
    COV_StyleMarker* boundMarker = rm->GetMarkerStyle();
    COV_StyleLine* boundMarks = rh->GetLineStyle();
    COV_StyleMarker* boundArrow = rh->GetLineProperty()->GetStartMarker();
    COV_StyleMarker* boundEnd = copy->GetItem(2)->GetItemNormal()->GetLineProperty()->GetEndMarker();
    ASSERT_NE(boundMarker, nullptr);
    ASSERT_NE(boundMarks, nullptr);
    ASSERT_NE(boundArrow, nullptr);
    EXPECT_EQ(GuidOf(boundMarker), markerGuid);
    EXPECT_EQ(GuidOf(boundMarks), marksGuid);
    EXPECT_EQ(GuidOf(boundArrow), arrowGuid);
    // Two items name the same arrow style, and both must get the one object in the set, not a copy
    // each.
    EXPECT_EQ(boundEnd, boundArrow);
    COV_StyleMarker* inSet = read.FindMarker(&markerGuid);
    EXPECT_EQ(inSet, boundMarker);
    // The set still has the two markers that were written; binding found both and added none.
    EXPECT_EQ(read.GetMarkerCount(), 2);
    // Four item getters and FindMarker each handed out a reference, so there are five to give
    // back, even where two of them point to the same object.
    for (COV_StyleObject* s : std::initializer_list<COV_StyleObject*>{boundMarker, boundMarks, boundArrow, boundEnd,
                                                                      inSet})
        s->Release();

    // A GUID that the set lacks binds the manager's default style, registered in the set.
    std::vector<uint8_t> lonely = styleRec;
    ov::GUID unknown = ov::NewGuid();
    // Overwrites the GUIDs in the marker item and in the hash item with one that no style has, so
    // both lookups in the new set must fail.
    std::memcpy(lonely.data() + markerItem + 16, &unknown, 16);
    std::memcpy(lonely.data() + hashItem + 16, &unknown, 16);
    CStyleSet fresh;
    auto* target = dynamic_cast<CStyleLine*>(fresh.CreateStyle(OV_STYLE_LINE));
    ASSERT_GT(target->Serialize(&kor, lonely.data(), 1, 0, lonely.size()), 0);
    EXPECT_EQ(target->GetItem(0)->GetItemMarker()->GetMarkerStyle(), nullptr);   // unbound until bound
    // Reading a single style only stores the GUIDs; this call looks them up and falls back to the
    // defaults.
    target->BindItemStyles(&kor);
    COV_StyleMarker* def = target->GetItem(0)->GetItemMarker()->GetMarkerStyle();
    COV_StyleLine* defLine = target->GetItem(1)->GetItemHash()->GetLineStyle();
    ASSERT_NE(def, nullptr);
    ASSERT_NE(defLine, nullptr);
    EXPECT_EQ(GuidOf(def), GuidOf(&app.manager.realMarker));
    EXPECT_EQ(GuidOf(defLine), GuidOf(&app.manager.realLine));
    // The bound style has the default's GUID but belongs to this set and is not marked as a
    // default itself.
    EXPECT_EQ(def->GetStyleSet(), &fresh);
    EXPECT_FALSE(def->IsDefault());
    // The target itself and the line style that binding added for the hash item.
    EXPECT_EQ(fresh.GetLineCount(), 2);
    def->Release();
    defLine->Release();
    copy->Release();
}

TEST_F(LineStyles, RemovedStylesAreReplacedWhenDrawn)
{
    ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
    ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
    StyleApp app;
    CKOR kor(&app, &app.frame);
    CStyleSet set;
    CStyleMarker* marker = NewMarker(set, 8.0);
    CStyleLine* line = NewLine(set);
    auto* mi = line->AddMarker(0, 8.0, 0, marker, 0.0, 0.0);
    mi->GetTemplate()->SetPattern1(1, 2);
    // The marker item still holds a reference, so the marker can be asked whether it is removed
    // although the set has let go of it.
    set.RemoveStyle(marker);
    EXPECT_TRUE(marker->IsRemoved());
    // The surface carries the application object, through which the drawing item can reach the
    // manager and its default marker.
    Surface s(64, 32, &kor);
    auto p = Pts({{0, 16}, {60, 16}});
    line->DrawPolyline(s.dc, p.data(), 2);
    // Drawing itself has exchanged the removed style for the default one, without a call to bind;
    // the item now holds the replacement.
    COV_StyleMarker* now = mi->GetMarkerStyle();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(GuidOf(now), GuidOf(&app.manager.realMarker));
    now->Release();
    EXPECT_GT(s.InkCount(), 0);
}

}  // namespace
