// The selection layer: which item is active after each change, the description's box, the
// surface region in both modes, point tests, the paged record (and its refusal of damaged
// records), reprojection through both engines against PROJ, point transforms, and drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <ogr_spatialref.h>

#include "../raster/RasterLayerSupport.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/OrvDoc.h"
#include "context/View.h"
#include "core/VirtualMem.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "platform/ByteIO.h"
#include "RequirePeers.h"

namespace {

// Takes its sides as left, bottom, right, top, while CreateRectPolygon wants left, top, right,
// bottom, hence the swapped order in the call. Map y grows upwards: Rect(20, -5, 30, 5) has its
// top at 5 and its bottom at -5.
COV_PolygonD Rect(double left, double bottom, double right, double top)
{
    COV_PolygonD p;
    p.CreateRectPolygon(left, top, right, bottom);
    return p;
}

// The members are built in the order app, kor, layer, because CKOR takes the addresses of the app
// and its frame and the layer is then initialised with kor. They go in reverse order, so the layer
// is destroyed while both are still alive. Moving a declaration would break this.
struct SelectionFixture {
    SelectionFixture()
        : kor(&app, &app.frame)
        , layer(&app)
    {
        layer.Init(&kor, nullptr, nullptr);
    }
    // Writes an application setting, not a layer member. Tests may call it after items were added,
    // and the next GetSurfaceRegion must follow the new value.
    void SetApply(int value) { app.SetInt("Общие", "Применять отметку", value); }

    LayerApp app;
    CKOR kor;
    CSelectionLayer layer;
};

// Snapshots the mode of each item in index order, so one comparison shows both which item is
// active and that the others were reset to 0.
std::vector<int> Modes(CSelectionLayer& layer)
{
    std::vector<int> modes;
    for (int i = 0; i < layer.GetSize(); ++i)
        modes.push_back(layer.GetItem(i)->GetActiveMode());
    return modes;
}

// Area under the even-odd rule: outer contours count, holes take away.
double Area(const COV_RegionCmx& region)
{
    // Shoelace sum per contour: the cross products of neighbouring vertices add up to twice the
    // signed area. The absolute value removes the winding direction, so whether a contour adds or
    // subtracts depends on GetExternal alone.
    double total = 0;
    for (int i = 0; i < region.GetPolygonSize(); ++i) {
        const COV_PolygonD* p = region.GetPolygon(i);
        double a = 0;
        for (uint32_t k = 0; k < p->GetSize(); ++k) {
            const auto& u = p->GetData()[k];
            // The modulo joins the last vertex to the first. A contour that already repeats its
            // first point gives the same area, as the extra edge has a cross product of 0.
            const auto& v = p->GetData()[(k + 1) % p->GetSize()];
            a += u.x * v.y - v.x * u.y;
        }
        total += (p->GetExternal() ? 1 : -1) * std::fabs(a) / 2;
    }
    return total;
}

}  // namespace

TEST(Selection, ActiveItemFollowsEveryChange)
{
    SelectionFixture f;
    CSelectionLayer& s = f.layer;
    EXPECT_EQ(s.GetLayer(), nullptr);
    COV_PolygonD a = Rect(0, 0, 10, 10), b = Rect(20, -5, 30, 5), c = Rect(5, 5, 15, 15);
    EXPECT_EQ(s.Add(&a, 0), 0);
    EXPECT_EQ(s.Add(&b, 0), 1);
    // Each appended item takes over as the active one with mode 1, and the item before it falls
    // back to 0.
    EXPECT_EQ(Modes(s), (std::vector<int>{0, 1}));
    // The description's box over both: (0, 10) to (30, -5).
    const CGeoInfo* geo = s.GetGeoInfoA();
    // The pointer is kept and read again after RemoveAll below, so the description must update its
    // georeference in place. The upper left y is the largest y, max(10, 5) = 10, and the lower
    // right y the smallest, min(0, -5) = -5.
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->upperLeftX, 0);
    EXPECT_EQ(geo->upperLeftY, 10);
    EXPECT_EQ(geo->lowerRightX, 30);
    EXPECT_EQ(geo->lowerRightY, -5);
    EXPECT_EQ(s.GetSelectionInfo()->GetCount(), 2u);

    // Combining goes into the active item and answers its index.
    EXPECT_EQ(s.Add(&c, 3), 1);
    EXPECT_EQ(s.GetSize(), 2);
    // (12, 12) lies in c, which spans 5 to 15, but in neither a nor b, so a hit in item 1 proves
    // that c was merged there.
    EXPECT_EQ(s.GetItem(1)->PointInSel(12, 12), 1);

    EXPECT_EQ(s.InsertItem(99, &c), 2);  // clamped to the count
    EXPECT_EQ(Modes(s), (std::vector<int>{0, 0, 1}));
    s.SetActiveItem(1, 2);
    // Index -1 keeps the current active item and sets its mode back to 1, whatever mode is passed:
    // here item 1 goes from 2 to 1 although 7 is given, and further down item 2 goes from 4 to 1
    // with 0 given.
    s.SetActiveItem(-1, 7);
    EXPECT_EQ(Modes(s), (std::vector<int>{0, 1, 0}));
    // An index past the end is clamped to the last item, so 99 activates item 2, and the given
    // mode 2 is kept.
    s.SetActiveItem(99, 2);
    EXPECT_EQ(Modes(s), (std::vector<int>{0, 0, 2}));
    s.SetActiveItem(2, 4);
    s.SetActiveItem(-1, 0);
    EXPECT_EQ(Modes(s), (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(s.GetActiveItem(), 2);

    // Removing the active item of three makes the last remaining one active.
    s.SetActiveItem(0, 1);
    s.RemoveItem(0);
    EXPECT_EQ(Modes(s), (std::vector<int>{0, 1}));
    // An index past the end removes nothing, and GetItem answers null for one.
    s.RemoveItem(5);
    EXPECT_EQ(s.GetSize(), 2);
    EXPECT_EQ(s.GetItem(2), nullptr);

    // With no item active, a combining Add appends.
    s.SetActiveItem(0, 0);
    EXPECT_EQ(s.GetActiveItem(), -1);
    EXPECT_EQ(s.Add(&a, 3), 2);
    s.RemoveAll();
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetActiveItem(), -1);
    // Over no items both corners are 0.
    EXPECT_EQ(geo->upperLeftX, 0);
    EXPECT_EQ(geo->lowerRightY, 0);
    s.SetActiveItem(3, 1);  // nothing to activate
}

// Regions are added as polygons are: appended with mode 0 or without an active item, otherwise
// combined into the active item, whose index is answered; the description's box follows.
TEST(Selection, RegionsAppendOrCombineIntoTheActiveItem)
{
    SelectionFixture f;
    CSelectionLayer& s = f.layer;
    COV_PolygonD a = Rect(0, 0, 10, 10), b = Rect(20, 0, 30, 10);
    COV_RegionCmx first(&a), second(&b);
    // The cast picks the region overload, since a bare nullptr would fit the polygon overload as
    // well. A null region answers -1 and adds nothing, which the index 0 of the next Add confirms.
    EXPECT_EQ(s.Add(static_cast<COV_RegionCmx*>(nullptr), COV_RegionCmx::kUnion), -1);
    EXPECT_EQ(s.Add(&first, COV_RegionCmx::kReplace), 0);
    EXPECT_EQ(s.Add(&second, COV_RegionCmx::kUnion), 0);
    ASSERT_EQ(s.GetSize(), 1);
    // The two squares do not touch, so their union is one item with two contours, 100 + 100 = 200,
    // and the box stretches to x = 30.
    EXPECT_NEAR(Area(*s.GetItem(0)->GetRegionCmx()), 200.0, 1e-9);
    EXPECT_EQ(s.GetGeoInfoA()->lowerRightX, 30);

    s.SetActiveItem(0, 0);
    EXPECT_EQ(s.Add(&second, COV_RegionCmx::kUnion), 1);
    EXPECT_EQ(Modes(s), (std::vector<int>{0, 1}));
    // An area of 100 rather than 200 shows that the second region became an item of its own,
    // although kUnion was asked for.
    EXPECT_NEAR(Area(*s.GetItem(1)->GetRegionCmx()), 100.0, 1e-9);
}

TEST(Selection, SurfaceRegionIsTheActiveItemOrTheUnion)
{
    SelectionFixture f;
    CSelectionLayer& s = f.layer;
    COV_PolygonD a = Rect(0, 0, 10, 10), b = Rect(5, 5, 15, 15);
    s.Add(&a, 0);
    s.Add(&b, 0);
    // Without the setting only the active item counts.
    COV_RegionCmx* region = s.GetSurfaceRegion(0);
    // The result is the active item's own region, compared by address, and no copy of it. A caller
    // that changes it changes the item.
    ASSERT_EQ(region, s.GetItem(1)->GetRegionCmx());
    EXPECT_NE(region->GetRgn(), nullptr);
    s.SetActiveItem(0, 0);
    // With no active item and the setting at its default there is no surface region.
    // BuildSurfaceRegion then reports 0, as it does for a null target.
    EXPECT_EQ(s.GetSurfaceRegion(0), nullptr);
    COV_RegionCmx given;
    EXPECT_EQ(s.BuildSurfaceRegion(&given), 0);
    EXPECT_EQ(s.BuildSurfaceRegion(nullptr), 0);

    // "Применять отметку" 0: the union of every item.
    f.SetApply(0);
    region = s.GetSurfaceRegion(0);
    ASSERT_NE(region, nullptr);
    // The squares overlap in a 5 by 5 corner: 100 + 100 - 25 = 175. Item activity plays no part in
    // this mode, as both items are inactive at this point.
    EXPECT_NEAR(Area(*region), 175.0, 1e-9);
    // Repeated calls hand out the same region object, which belongs to the layer. The Add below
    // must still show in the next answer: 175 + 100 = 275.
    EXPECT_EQ(s.GetSurfaceRegion(0), region);
    COV_PolygonD c = Rect(100, 100, 110, 110);
    s.Add(&c, 0);
    EXPECT_NEAR(Area(*s.GetSurfaceRegion(0)), 275.0, 1e-9);
    // A region given from outside is combined into, not emptied.
    COV_RegionCmx outside(&c);
    COV_PolygonD d = Rect(-20, -20, -10, -10);
    outside.Add(&d, COV_RegionCmx::kUnion);
    // The target starts with c and d. The layer's union of 275 already contains c, so just the 100
    // of d comes on top: 375. Counting c twice would give 475, and emptying the target first would
    // give 275.
    EXPECT_EQ(s.BuildSurfaceRegion(&outside), 1);
    EXPECT_NEAR(Area(outside), 375.0, 1e-9);
}

TEST(Selection, PointTestsFindTheLowerItemFirstThenTheNext)
{
    SelectionFixture f;
    // The fixed seed repeats the same rectangles and points in each run, so a failing index can be
    // reproduced.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(0, 100);
    std::vector<COV_PolygonD> polygons;
    for (int i = 0; i < 12; ++i) {
        const double x = coordinate(random), y = coordinate(random);
        // Widths of 20 to 31 and a height of 15 within a field of about 100 by 100 make overlaps
        // likely, which the search for a next item needs.
        polygons.push_back(Rect(x, y, x + 20 + i, y + 15));
        f.layer.Add(&polygons.back(), 0);
    }
    for (int k = 0; k < 2000; ++k) {
        const CPare p{coordinate(random) + 0.5e-3, coordinate(random) + 0.5e-3};
        int expected = -1;
        // A plain scan over the source polygons serves as the reference: it stops at the lowest
        // index that contains the point and leaves -1 if none does.
        for (int i = 0; i < 12 && expected < 0; ++i)
            expected = polygons[static_cast<size_t>(i)].PointBelongPolygon(p.x, p.y, 0) ? i : -1;
        const int first = f.layer.PointInSelFirst(p);
        ASSERT_EQ(first, expected);
        if (first < 0)
            continue;
        int next = -1;
        // The search for the next item starts after the first hit, so neither that hit nor an item
        // below it can be answered again.
        for (int i = first + 1; i < 12 && next < 0; ++i)
            next = polygons[static_cast<size_t>(i)].PointBelongPolygon(p.x, p.y, 0) ? i : -1;
        ASSERT_EQ(f.layer.PointInSelNext(first, p), next);
    }
}

TEST(Selection, PointTestsFollowChangesMadeThroughAnItemsRegion)
{
    // The items' regions are handed out and changed by their callers, after the point tests
    // have asked them many times: every answer afterwards is that of the changed outline.
    auto star = [](double cx, double cy) {
        // Builds a star of 200 vertices whose radius alternates between 10 and 8. The two stars
        // reach x 0 to 20 and 40 to 60, so they stay apart, also after the first has moved by 100
        // to about 100 to 120.
        std::vector<tagOV_POINT3DD> pts;
        for (int i = 0; i < 200; ++i) {
            const double a = 2 * M_PI * i / 200, r = i % 2 ? 8.0 : 10.0;
            pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
        }
        COV_PolygonD p;
        p.AddPoints(pts.data(), static_cast<uint32_t>(pts.size()));
        return p;
    };
    COV_PolygonD first = star(10, 10), second = star(50, 10);
    const struct {
        const char* name;
        void (*change)(COV_RegionCmx* region);
    } changes[] = {
        {"Offset", [](COV_RegionCmx* r) { r->Offset(tagPARE{100, 0}); }},
        {"a contour's points",
         [](COV_RegionCmx* r) {
             // Writes straight into the contour's points. No call tells the region or the layer
             // that something changed, so a point test that relied on earlier results would still
             // answer for the old place.
             COV_PolygonD* c = r->GetPolygon(0);
             for (uint32_t k = 0; k < c->GetSize(); ++k)
                 c->GetData()[k].x += 100;
         }},
        {"Add, replace", [](COV_RegionCmx* r) {
             COV_RegionCmx moved(*r);
             moved.Offset(100.0, 0.0);
             r->Add(&moved, COV_RegionCmx::kReplace);
         }},
    };
    for (const auto& change : changes) {
        SelectionFixture g;
        g.layer.Add(&first, 0);
        g.layer.Add(&second, 0);
        // Asks both items 200 times before the change, so that anything the point tests prepare
        // from repeated use is in place when the outline moves. The probes stay within 2 units of
        // a centre, well inside the inner radius of 8.
        for (int k = 0; k < 200; ++k) {
            ASSERT_EQ(g.layer.PointInSelFirst(CPare{10 + k * 0.01, 10}), 0) << change.name;
            ASSERT_EQ(g.layer.PointInSelFirst(CPare{50, 10 + k * 0.01}), 1) << change.name;
        }
        change.change(g.layer.GetItem(0)->GetRegionCmx());
        // The old place must be empty and the new one hit, and the second star must keep its
        // answer, so a change to one item cannot disturb another.
        EXPECT_EQ(g.layer.PointInSelFirst(CPare{10, 10}), -1) << change.name;
        EXPECT_EQ(g.layer.GetItem(0)->PointInSel(10, 10), 0) << change.name;
        EXPECT_EQ(g.layer.PointInSelFirst(CPare{110, 10}), 0) << change.name;
        EXPECT_EQ(g.layer.PointInSelFirst(CPare{50, 10}), 1) << change.name;
    }
}

TEST(Selection, PagedRecordRoundTripsAndDamagedRecordsAreRefused)
{
    SelectionFixture f;
    COV_PolygonD a = Rect(0, 0, 10, 10), hole = Rect(2, 2, 4, 4), b = Rect(20, 20, 30, 25);
    f.layer.Add(&a, 0);
    f.layer.Add(&hole, 2);  // a hole cut into the first item
    f.layer.Add(&b, 0);
    f.layer.GetItem(0)->SetHandleSize(7);
    // Item 0 is made active before writing, so that the check after reading can tell a restored
    // active index from the rule that the last item read becomes active.
    f.layer.SetActiveItem(0, 1);
    // These bytes are the reference for the rest of the test: the paged form must have the same
    // length, and the damaged records are patched copies of them.
    const std::vector<uint8_t> record = f.layer.WriteRecordBytes();
    ASSERT_FALSE(record.empty());

    // Through paged memory into a new layer.
    CVirtualMem memory;
    ASSERT_NE(memory.InitMemory(1 << 20, nullptr, nullptr, 1), 0);
    // The record is placed at offset 100 and not at 0, so an address computed without the start
    // offset would show. The argument after it chooses the direction: 0 writes and 1 reads.
    const int64_t written = f.layer.Serialize(&memory, 100, 0, nullptr, 0);
    ASSERT_EQ(written, static_cast<int64_t>(record.size()));
    EXPECT_EQ(f.layer.GetSerializeSize(&memory, 100, 1, nullptr), written);
    CSelectionLayer back(&f.app);
    back.Init(&f.kor, nullptr, nullptr);
    ASSERT_EQ(back.Serialize(&memory, 100, 1, nullptr, 0), written);
    ASSERT_EQ(back.GetSize(), 2);
    EXPECT_EQ(back.GetItem(0)->GetHandleSize(), 7);
    EXPECT_EQ(back.GetItem(1)->GetHandleSize(), 4);
    EXPECT_EQ(Modes(back), (std::vector<int>{0, 1}));  // the last item read is active
    EXPECT_EQ(back.GetItem(0)->PointInSel(1, 1), 1);
    // (3, 3) lies in the hole from 2 to 4, so a miss there shows that the contours came back with
    // their roles and not just with their points.
    EXPECT_EQ(back.GetItem(0)->PointInSel(3, 3), 0);
    EXPECT_EQ(back.GetItem(1)->PointInSel(25, 22), 1);
    EXPECT_EQ(back.GetLayer(), nullptr);

    // One item's block copies alone as well.
    auto* item = static_cast<CSelectionItem*>(back.GetItem(0));
    CVirtualMem one;
    ASSERT_NE(one.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    const int64_t itemSize = item->Serialize(&one, 0, 0);
    ASSERT_GT(itemSize, 16);
    CSelectionItem copy;
    EXPECT_EQ(copy.Serialize(&one, 0, 1), itemSize);
    EXPECT_EQ(copy.GetHandleSize(), 7);
    EXPECT_EQ(copy.PointInSel(3, 3), 0);

    // Damaged records leave the layer as it was.
    const std::vector<uint8_t> before = back.WriteRecordBytes();
    ov::ByteReader probe(record.data(), record.size());
    // The record opens with the description's 32-bit size, which counts itself, so the item count
    // sits at that offset and the first item 4 bytes later. An item begins with its 64-bit size,
    // followed at offset 8 by the 32-bit length of its region.
    const int32_t infoSize = probe.I32();
    const size_t countAt = static_cast<size_t>(infoSize);
    const size_t firstItemAt = countAt + 4;
    // Copies the whole record and overwrites one field. The type of the value decides how many
    // bytes change, hence the explicit int32_t and int64_t at the calls. memcpy is used because
    // the offsets need not be aligned.
    auto patched = [&](size_t at, auto value) {
        std::vector<uint8_t> bytes = record;
        std::memcpy(bytes.data() + at, &value, sizeof value);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"negative item count", patched(countAt, int32_t{-1})},
        {"item count past the record", patched(countAt, int32_t{1000000})},
        {"item size past the record", patched(firstItemAt, int64_t{1} << 40)},
        {"item size below its fields", patched(firstItemAt, int64_t{12})},
        {"description size past the record", patched(0, int32_t{0x7fffffff})},
        {"description size of 0", patched(0, int32_t{0})},
        {"region longer than its item", patched(firstItemAt + 8, int32_t{0x7ffffff0})},
        {"cut short", std::vector<uint8_t>(record.begin(), record.end() - 5)},
        {"empty", {}},
    };
    // A refusal has to be complete: the layer is written out again after each case and must match
    // byte for byte, so a reader may not replace items before the whole record has been checked.
    for (const Case& c : cases) {
        EXPECT_FALSE(back.ReadRecordBytes(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(back.WriteRecordBytes(), before) << c.what;
    }
    // In paged memory a record longer than what was written is refused too.
    CVirtualMem small;
    ASSERT_NE(small.InitMemory(1 << 16, nullptr, nullptr, 1), 0);
    // Picks the case with the item size of 2^40 by its position, so reordering the table would
    // change what is tested here.
    const std::vector<uint8_t> bad = cases[2].bytes;
    char* at = small.Get_Ptr(0, static_cast<uint32_t>(bad.size()));
    ASSERT_NE(at, nullptr);
    std::memcpy(at, bad.data(), bad.size());
    EXPECT_EQ(back.Serialize(&small, 0, 1, nullptr, 0), 0);
    EXPECT_EQ(back.WriteRecordBytes(), before);
}

namespace {

// Answers null if the EPSG code cannot be loaded. A code that loads but has no counterpart in the
// kernel's projection records still gives an object.
std::unique_ptr<CGeoInfo> GeoOf(Ckor_MainApp* app, int epsg)
{
    auto geo = std::make_unique<CGeoInfo>(app);
    OGRSpatialReference srs;
    if (srs.importFromEPSG(epsg) != OGRERR_NONE)
        return nullptr;
    ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
    return geo;
}

// Runs a PROJ or GDAL tool over "x y" lines; the output's first two numbers per line.
std::vector<std::pair<double, double>> RunTool(const std::string& command, const std::vector<std::pair<double, double>>& in)
{
    // mkstemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char name[] = "/tmp/ov_selection_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return {};
    FILE* f = fdopen(fd, "w");
    for (const auto& [x, y] : in)
        std::fprintf(f, "%.12f %.12f\n", x, y);
    // Closing flushes the lines to disk, which must happen before the tool opens the file as its
    // input.
    std::fclose(f);
    std::vector<std::pair<double, double>> out;
    if (FILE* p = popen((command + " < " + name + " 2>/dev/null").c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, p)) {
            std::istringstream s(line);
            double x = 0, y = 0;
            // Lines without two leading numbers are dropped, and a third value such as a height is
            // ignored. A missing tool or a rejected point thus shows up as fewer results than
            // inputs, which the caller checks.
            if (s >> x >> y)
                out.emplace_back(x, y);
        }
        pclose(p);
    }
    std::remove(name);
    return out;
}

// Flattens the layer in the order item, contour, vertex. Comparing points before and after a
// transform by index relies on the transform keeping that order and count.
std::vector<std::pair<double, double>> Points(CSelectionLayer& layer)
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < layer.GetSize(); ++i)
        for (int p = 0; p < layer.GetItem(i)->GetPolygonsSize(); ++p) {
            const COV_PolygonD* polygon = layer.GetItem(i)->GetPolygon(p);
            for (uint32_t k = 0; k < polygon->GetSize(); ++k)
                points.emplace_back(polygon->GetData()[k].x, polygon->GetData()[k].y);
        }
    return points;
}

}  // namespace

TEST(Selection, ReprojectionThroughBothEnginesAgreesWithProj)
{
    struct Case {
        int engine;
        int epsg;
        const char* tool;
        double tolerance;
    };
    // Both rows aim at UTM zone 37 north on WGS84, once as an EPSG code and once spelled out.
    // Tolerances are in metres: a micrometre for engine 0 against gdaltransform, a centimetre for
    // engine 1 against cs2cs.
    const Case cases[] = {
        {0, 32637, "gdaltransform -s_srs EPSG:4326 -t_srs EPSG:32637", 1e-6},
        {1, 32637, "cs2cs -f %.6f +proj=longlat +datum=WGS84 +to +proj=utm +zone=37 +datum=WGS84", 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        SelectionFixture f;
        f.app.SetInt("География", "Тип преобразования проекции", c.engine);
        COV_PolygonD a = Rect(36.1, 55.2, 37.4, 56.0), b = Rect(38.0, 54.0, 38.5, 54.25);
        f.layer.Add(&a, 0);
        f.layer.Add(&b, 0);
        auto wgs = GeoOf(&f.app, 4326);
        ASSERT_NE(wgs, nullptr);
        // The layer's own description must state the source system before the transform, since
        // TransformProjection is given just the target.
        f.layer.GetGeoInfoA()->GetGeoProjection()->CopyFrom(wgs->GetGeoProjection());
        // Read before the transform, because the layer's points are then replaced in place.
        const auto input = Points(f.layer);
        const auto expected = RunTool(c.tool, input);
        if (expected.size() != input.size())
            OV_PEER_MISSING() << "the tool did not answer";
        auto target = GeoOf(&f.app, c.epsg);
        ASSERT_NE(target, nullptr);
        // Null is the answer on success too, as the layer itself is changed and no new object is
        // made. Whether anything moved can be told from the points alone.
        EXPECT_EQ(f.layer.TransformProjection(target.get(), 0), nullptr);
        const auto moved = Points(f.layer);
        ASSERT_EQ(moved.size(), expected.size());
        for (size_t i = 0; i < moved.size(); ++i) {
            EXPECT_NEAR(moved[i].first, expected[i].first, c.tolerance) << i;
            EXPECT_NEAR(moved[i].second, expected[i].second, c.tolerance) << i;
        }
        // The description's box and projection follow.
        double left = moved[0].first;
        // The box is recomputed from all moved vertices, because the smallest x after projection
        // need not belong to the corner that was leftmost before.
        for (const auto& p : moved)
            left = std::min(left, p.first);
        EXPECT_DOUBLE_EQ(f.layer.GetGeoInfoA()->upperLeftX, left);
        auto again = GeoOf(&f.app, c.epsg);
        EXPECT_EQ(f.layer.GetGeoInfoA()->GetGeoProjection()->GetType(), again->GetGeoProjection()->GetType());
    }
}

TEST(Selection, AFailedReprojectionOrTransformChangesNothing)
{
    for (const int engine : {0, 1}) {
        SelectionFixture f;
        f.app.SetInt("География", "Тип преобразования проекции", engine);
        COV_PolygonD a = Rect(36.1, 55.2, 37.4, 56.0);
        f.layer.Add(&a, 0);
        auto wgs = GeoOf(&f.app, 4326);
        f.layer.GetGeoInfoA()->GetGeoProjection()->CopyFrom(wgs->GetGeoProjection());
        // The record holds the description as well as the items, so comparing it also catches a
        // projection or box that was changed although the points stayed.
        const std::vector<uint8_t> before = f.layer.WriteRecordBytes();
        // A georeference with no coordinate system: neither engine can reach it.
        CGeoInfo nowhere(&f.app);
        EXPECT_EQ(f.layer.TransformProjection(&nowhere, 0), nullptr);
        EXPECT_EQ(f.layer.WriteRecordBytes(), before) << engine;
        // EPSG:3857 is a definition the kernel's records do not take: it converts to an empty
        // spatial reference, and nothing moves.
        auto mercator = GeoOf(&f.app, 3857);
        EXPECT_EQ(f.layer.TransformProjection(mercator.get(), 0), nullptr);
        EXPECT_EQ(f.layer.WriteRecordBytes(), before) << engine;
        if (engine != 0)
            continue;
        // Points that GDAL cannot convert (beyond the pole) change nothing.
        COV_PolygonD polar = Rect(10, 80, 20, 95);
        f.layer.Add(&polar, 0);
        const std::vector<uint8_t> withPolar = f.layer.WriteRecordBytes();
        auto utm = GeoOf(&f.app, 32637);
        f.layer.TransformProjection(utm.get(), 0);
        EXPECT_EQ(f.layer.WriteRecordBytes(), withPolar) << engine;
    }

    SelectionFixture f;
    COV_PolygonD a = Rect(0, 0, 10, 10);
    f.layer.Add(&a, 0);
    // A callback reports failure by returning 0, and Transform then answers null. The next call
    // returns 1 but leaves an infinite x, and that is refused as well.
    EXPECT_EQ(f.layer.Transform([](int, double*, double*) { return 0; }, nullptr), nullptr);
    EXPECT_EQ(f.layer.Transform(
                  [](int, double* x, double*) {
                      x[0] = HUGE_VAL;
                      return 1;
                  },
                  nullptr),
              nullptr);
    // The callback gets n points as two arrays and edits them in place. Unlike
    // TransformProjection, a successful Transform answers a new layer, which the caller has to
    // release with DeleteObject.
    Ckor_LayerObject* moved = f.layer.Transform(
        [](int n, double* x, double* y) {
            for (int i = 0; i < n; ++i)
                x[i] += 100, y[i] *= 2;
            return 1;
        },
        nullptr);
    ASSERT_NE(moved, nullptr);
    auto* selection = dynamic_cast<CSelectionLayer*>(moved);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->GetItem(0)->PointInSel(105, 15), 1);
    // The corner (0, 10) becomes (0 + 100, 10 * 2) = (100, 20), so the new layer's box is computed
    // from the transformed points.
    EXPECT_EQ(selection->GetGeoInfoA()->upperLeftX, 100);
    EXPECT_EQ(selection->GetGeoInfoA()->upperLeftY, 20);
    EXPECT_EQ(f.layer.GetItem(0)->PointInSel(5, 5), 1);  // the source keeps its points
    moved->DeleteObject();
}

// ---------------------------------------------------------------- drawing

namespace {

// A view: one map unit per client pixel, map (0, height) at the client's top-left.
class TestView : public Ckor_View, public ov::SelectionView {
public:
    explicit TestView(int height)
        : m_height(height)
    {
    }
    Ckor_Document* GetDocument() override { return nullptr; }
    void GetClientRect(ov::RECT* rect) override { *rect = {0, 0, 64, m_height}; }
    double GetZoom() override { return 1; }
    tagOV_POINT64 GetOrigin() override { return {}; }
    // Both update queries, this one and GetUpdateRect, answer the same public member, so a test
    // can narrow the area to be drawn by assigning it.
    ov::RECT* GetUpdateClientRect() override { return &update; }
    int IsPrinting() override { return 0; }
    int IsDrawCancel() override { return 0; }
    Ckor_OverDraw* GetOverDraw() override { return nullptr; }
    void DisablePaint(int) override {}
    void EnablePaint() override {}
    // Flips y, as map y grows upwards and client y downwards: with a height of 64, map y 34 lands
    // on client row 30.
    void GeoToClient(double x, double y, double* cx, double* cy) override
    {
        *cx = x;
        *cy = m_height - y;
    }
    ov::RECT GetUpdateRect() override { return update; }

    ov::RECT update{0, 0, 64, 64};

private:
    int m_height;
};

// Matches the link type that SetSelectionDrawLinks expects and leads from the kernel's view to the
// drawing interface. A view of another class gives null.
ov::SelectionView* ViewOf(Ckor_View* view)
{
    return dynamic_cast<TestView*>(view);
}

// Owns a 32-bit pixel buffer filled with mid grey, so that black and white pen pixels both stand
// out. Get hands out a bare pointer into it, so the surface must outlive the drawing. With a
// height of 64, client row 0 is stored as row 63.
struct Surface {
    explicit Surface(int w, int h)
        : bits(static_cast<size_t>(w * h * 4), 0x80)
        , width(w)
        , height(h)
    {
    }
    ov::SelectionSurface Get() { return {bits.data(), width, height, 32}; }
    // The pixel of client (x, y): rows are stored bottom-up.
    const uint8_t* At(int x, int y) const { return &bits[static_cast<size_t>(((height - 1 - y) * width + x) * 4)]; }
    std::vector<uint8_t> bits;
    int width, height;
};

}  // namespace

TEST(Selection, DrawingTouchesOnlyOutlinesAndTheFrameUndoesItself)
{
    // The links are global state, so they are cleared again at the end of the test and do not leak
    // into later ones.
    ov::SetSelectionDrawLinks(&ViewOf, nullptr);
    SelectionFixture f;
    // Client rectangle (10, 12) .. (40, 30) in a 64 x 64 view.
    COV_PolygonD a = Rect(10, 64 - 30, 40, 64 - 12);
    f.layer.Add(&a, 0);
    // An inactive item is drawn without handles or frame, so each changed pixel must lie on the
    // rectangle's outline.
    f.layer.SetActiveItem(0, 0);
    TestView view(64);
    Surface surface(64, 64);
    EXPECT_GT(f.layer.DrawInto(&view, surface.Get()), 0);
    int white = 0, black = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* p = surface.At(x, y);
            if (p[0] == 0x80 && p[1] == 0x80 && p[2] == 0x80)
                continue;
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool outline = ((x == 10 || x == 40) && y >= 12 && y <= 30) || ((y == 12 || y == 30) && x >= 10 && x <= 40);
            EXPECT_TRUE(outline);
            const bool isWhite = p[0] == 255 && p[1] == 255 && p[2] == 255;
            const bool isBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
            EXPECT_TRUE(isWhite || isBlack);
            white += isWhite;
            black += isBlack;
        }
    // The outline covers 2 * 31 + 2 * 17 = 96 pixels. More than 20 of each colour shows that the
    // line alternates between black and white.
    EXPECT_GT(white, 20);
    EXPECT_GT(black, 20);
    // Both rows at the surface's edges take a line.
    Surface edges(64, 64);
    CSelectionLayer edge(&f.app);
    edge.Init(&f.kor, nullptr, nullptr);
    // Map y 1 to 64 becomes client rows 63 to 0, the last and first rows of the surface. Of the 59
    // columns, more than 50 must be drawn in both.
    COV_PolygonD full = Rect(2, 64 - 63, 60, 64 - 0);
    edge.Add(&full, 0);
    edge.DrawInto(&view, edges.Get());
    int top = 0, bottom = 0;
    for (int x = 2; x <= 60; ++x) {
        top += edges.At(x, 0)[0] != 0x80;
        bottom += edges.At(x, 63)[0] != 0x80;
    }
    EXPECT_GT(top, 50);
    EXPECT_GT(bottom, 50);

    // Mode 2 adds the vertex circles: pixels off the outline near a corner change.
    Surface handles(64, 64);
    f.layer.SetActiveItem(0, 2);
    f.layer.DrawInto(&view, handles.Get());
    // The probes lie 4 pixels left of and above the corner (10, 12), which is the default handle
    // size, so they meet the circle and miss the outline.
    EXPECT_NE(handles.At(10 - 4, 12)[0], 0x80);
    EXPECT_NE(handles.At(10, 12 - 4)[0], 0x80);

    // Mode 4 draws the active outline and the XOR frame: drawn twice, the frame takes itself
    // away byte for byte and the outline alone stays.
    Surface outline(64, 64), frame(64, 64);
    // Both surfaces start from the same varying pattern rather than a flat colour, so a byte
    // restored to the wrong value or place would be noticed.
    for (size_t i = 0; i < frame.bits.size(); ++i)
        frame.bits[i] = outline.bits[i] = static_cast<uint8_t>(i * 7);
    f.layer.SetActiveItem(0, 1);
    f.layer.DrawInto(&view, outline.Get());
    f.layer.SetActiveItem(0, 4);
    f.layer.DrawInto(&view, frame.Get());
    EXPECT_NE(frame.bits, outline.bits);
    // The centre's cross and circle, h = 4: centre (25, 21).
    EXPECT_NE(frame.At(25 - 7, 21)[0], outline.At(25 - 7, 21)[0]);
    // The centre is ((10 + 40) / 2, (12 + 30) / 2) = (25, 21). Four pixels to its left the circle
    // has inverted the byte, so XOR with 0xFF gives the background back.
    EXPECT_EQ(frame.At(25 - 4, 21)[0] ^ 0xFF, outline.At(25 - 4, 21)[0]);
    f.layer.DrawInto(&view, frame.Get());
    // Off the outline (which the copy-mode pen redraws between the two frames) every byte is back.
    int compared = 0;
    for (size_t i = 0; i + 3 < frame.bits.size(); i += 4) {
        bool untouched = true;
        // A pixel counts as untouched if the mode 1 drawing left all four pattern bytes as they
        // were, which filters out the outline without computing where it runs.
        for (size_t k = 0; k < 4; ++k)
            untouched = untouched && outline.bits[i + k] == static_cast<uint8_t>((i + k) * 7);
        if (!untouched)
            continue;
        ++compared;
        ASSERT_TRUE(std::equal(&frame.bits[i], &frame.bits[i + 4], &outline.bits[i])) << i / 4;
    }
    // Guards against an empty comparison: of 4096 pixels about 96 belong to the outline, so well
    // over 3000 must have been compared.
    EXPECT_GT(compared, 3000);
    const std::vector<uint8_t> original = frame.bits;

    // Outside the update rectangle nothing is converted.
    view.update = {50, 50, 60, 60};
    EXPECT_EQ(f.layer.DrawInto(&view, frame.Get()), 0);
    EXPECT_EQ(frame.bits, original);
    ov::SetSelectionDrawLinks(nullptr, nullptr);
}

TEST(Selection, HandleHitTestCodes)
{
    ov::SetSelectionDrawLinks(&ViewOf, nullptr);
    SelectionFixture f;
    TestView view(100);
    // Client box (10, 20) .. (50, 60); h = 4.
    COV_PolygonD a = Rect(10, 100 - 60, 50, 100 - 20);
    f.layer.Add(&a, 0);
    Ckor_SelectionItem* item = f.layer.GetItem(0);
    struct Case {
        int x, y, code;
    };
    // Codes 0 to 3 are the corners clockwise from the top left, 4 to 7 the top, right, bottom and
    // left middles, 8 the rest of the box and -1 outside. A handle reaches 4 pixels each way,
    // inclusive: (14, 24) still gives 0, while (15, 20) is already 8 and (5, 20) is -1.
    const Case cases[] = {
        {10, 20, 0}, {6, 16, 0},  {14, 24, 0},  {15, 20, 8}, {30, 20, 4}, {50, 20, 1}, {54, 24, 1},
        {50, 40, 5}, {50, 60, 2}, {30, 60, 6},  {10, 60, 3}, {10, 40, 7}, {30, 40, 8}, {5, 20, -1},
        {55, 60, -1}, {30, 70, -1}, {30, 15, -1},
    };
    // The table is in client coordinates, but the hit test takes map coordinates, hence 100 - y
    // for a view 100 high.
    for (const Case& c : cases)
        EXPECT_EQ(item->HitTestBoundRect(&view, c.x, 100 - c.y), c.code) << c.x << "," << c.y;
    ov::SetSelectionDrawLinks(nullptr, nullptr);
    EXPECT_EQ(item->HitTestBoundRect(&view, 30, 60), -1);  // no view link: no handles
}

TEST(Selection, InitNamesTheLayerAndTheDescriptionCopies)
{
    SelectionFixture f;
    EXPECT_EQ(f.layer.GetObjectInfo()->GetAttributes()->Item("Название")->GetString(), "Отметка");
    int count = 3;
    CSelectionLayer three(&f.app);
    // With a count given, Init creates that many items, and they are empty. With a null count, as
    // in the fixture, the layer starts without items.
    three.Init(&f.kor, f.layer.GetSelectionInfo(), &count);
    EXPECT_EQ(three.GetSize(), 3);
    EXPECT_EQ(three.GetItem(0)->IsEmpty(), 1);

    COV_SelectionInfo a(&f.app), b(&f.app);
    EXPECT_EQ(std::as_const(a).operator==(b), 0);  // without georeferences never equal
    a.InitGeoInfo();
    b = a;
    EXPECT_EQ(std::as_const(a).operator==(b), 1);
    // Init(5) on one side is enough to end the equality that the assignment had brought about.
    b.Init(5);
    EXPECT_EQ(std::as_const(a).operator==(b), 0);
    // Dublicate answers a new object through the base type, and the caller owns it. The cast back
    // is valid because the source is a COV_SelectionInfo.
    std::unique_ptr<COV_ObjectInfo> copy(b.Dublicate());
    EXPECT_EQ(static_cast<const COV_SelectionInfo&>(*copy).operator==(b), 1);
}

namespace {

// FrameworkClose does nothing here, and the document's lifetime is that of the test's local
// variable.
class SelectionKeptDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;

protected:
    void FrameworkClose() override {}
};

}  // namespace

// Every layer description (selection, control points, vector, text) starts its georeference
// through one routine: a second start keeps the same object and sets it back, the projection's
// unit included, which the initial state of a georeference leaves alone.
TEST(Selection, DescriptionGeoreferenceStartsAgainInPlace)
{
    SelectionFixture f;
    COV_SelectionInfo info(&f.app);
    CGeoInfo* made = info.InitGeoInfo();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetGeoProjection()->GetUnit(), 10000);

    // Moves the unit, both corners and the pixel sizes away from their starting values, so that
    // each check after the second InitGeoInfo proves a reset and not a value left alone.
    made->GetGeoProjection()->SetUnit(9001);
    made->upperLeftX = 5.0;
    made->lowerRightY = -3.0;
    made->pixelWidth = made->pixelHeight = 2.0;
    // The address stays the same, so pointers to the georeference taken earlier remain valid
    // across a restart.
    EXPECT_EQ(info.InitGeoInfo(), made);
    EXPECT_EQ(made->GetGeoProjection()->GetUnit(), 10000);
    EXPECT_EQ(made->upperLeftX, 0.0);
    EXPECT_EQ(made->lowerRightY, 0.0);
    EXPECT_EQ(made->pixelWidth, 0.0);
    EXPECT_EQ(made->pixelHeight, 0.0);
}

TEST(Selection, TravelsThroughTheUndoHistoryAsALayerSnapshot)
{
    LayerApp app;
    CKOR kor(&app, &app.frame);
    SelectionKeptDoc document(&kor);
    document.OnNewDocument();
    // The description factory and the layer-object maker of "SELECT" make the layer.
    COV_SelectionInfo info(&app);
    const int index = document.GetLayers()->AddLayer(&info, 0);
    ASSERT_GE(index, 0);
    Ckor_Layer* layer = document.GetLayers()->GetLayer(index);
    auto* selection = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(layer));
    ASSERT_NE(selection, nullptr);
    COV_PolygonD a = Rect(0, 0, 10, 10);
    selection->Add(&a, 0);
    const std::vector<uint8_t> first = selection->WriteRecordBytes();

    CHistory& history = document.History();
    // The history item has to be added before the second Add and the handle change, because it is
    // the state of this moment that SetCurSel brings back.
    ASSERT_GE(history.AddItem("Отметка", OV_HISTORY_CHANGED, index, static_cast<COV_Object*>(layer), 0, nullptr, nullptr, 0),
              0);
    COV_PolygonD b = Rect(20, 20, 30, 30);
    selection->Add(&b, 0);
    selection->GetItem(0)->SetHandleSize(9);
    const std::vector<uint8_t> second = selection->WriteRecordBytes();
    // Confirms that the changes reach the record, as otherwise the checks after the undo could
    // pass without anything being restored.
    ASSERT_NE(first, second);
    ASSERT_EQ(history.SetCurSel(0, 0), 1);
    // The selection is fetched again through the document, since the restored layer content need
    // not be the same object as before.
    selection = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(document.GetLayers()->GetLayer(index)));
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->GetSize(), 1);
    // The 9 set after the snapshot is gone and the default 4 is back, so item properties are
    // restored along with the item count and the outline.
    EXPECT_EQ(selection->GetItem(0)->GetHandleSize(), 4);
    EXPECT_EQ(selection->GetItem(0)->PointInSel(5, 5), 1);
}
