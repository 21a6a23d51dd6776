// The vector layer on its real store and grid: grid sizing (degenerate and skinny extents),
// the cell lookup and block chains, activity and removal in the store, the stored record after
// removals (attributes follow their objects), and reprojection that drops unprojectable objects.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FakeApp.h"
#include "GridContents.h"
#include "ServicesApp.h"
#include "context/FunctionRecords.h"
#include "context/Layer.h"
#include "registry/FunctionsList.h"
#include "registry/ObjectInfo.h"
#include "core/PolygonD.h"
#include "core/VirtualMem.h"
#include "geo/GeoInfo.h"
#include "vector/VectorGridIndex.h"
#include "vector/VectorInfo.h"
#include "vector/VectorItem.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorRecordView.h"
#include "vector/VectorTable.h"
#include "styles/StyleSet.h"
#include "view/SearchVectorObject.h"

namespace {

struct LayerDeleter {
    void operator()(CVectorLayer* l) const { l->DeleteObject(); }
};
using LayerPtr = std::unique_ptr<CVectorLayer, LayerDeleter>;

struct VectorLayerScene : ::testing::Test {
    FakeApp app;
    LayerPtr layer{new CVectorLayer(&app)};

    // A point set of one point at (x, y).
    int64_t AddPoint(Ckor_VectorObjectStream& s, double x, double y)
    {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
        tagOV_POINT3DD p{x, y, 0};
        o->GetObjPoint()->SetPoints(1, &p);
        const int64_t id = s.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
        return id;
    }
    int64_t AddLine(Ckor_VectorObjectStream& s, double x0, double y0, double x1, double y1)
    {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
        tagOV_POINT3DD p[2] = {{x0, y0, 0}, {x1, y1, 0}};
        o->GetObjLine()->SetNumSection(1);
        o->GetObjLine()->SetPoints(0, 2, p);
        const int64_t id = s.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
        return id;
    }
};

}  // namespace

TEST(VectorGridConversion, NonFiniteAndOutOfRangeValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ov::GridToInt(std::nan(""), 7), 7);
    EXPECT_EQ(ov::GridToInt(inf, 7), 7);
    EXPECT_EQ(ov::GridToInt(-inf, 7), 7);
    EXPECT_EQ(ov::GridToInt(1e300, 0), std::numeric_limits<int>::max());
    EXPECT_EQ(ov::GridToInt(-1e300, 0), std::numeric_limits<int>::min());
    EXPECT_EQ(ov::GridToInt(-2.7, 0), -2);
}

TEST_F(VectorLayerScene, NewLayerHasOneLevelOfOneCell)
{
    CVectorGridIndex* grid = layer->GetGridIndex();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->GetLevelCount(), 1);
    const ov::GridCellRange r = grid->GetLevel(0)->GetCellRange(COV_Rect3DD(-5, 5, 5, -5));
    EXPECT_EQ(r.col0, 0);
    EXPECT_EQ(r.col1, 0);
    EXPECT_EQ(r.row0, 0);
    EXPECT_EQ(r.row1, 0);
}

// Sizing: the Part's square case, and the extents that used to divide by zero or multiply cells.
TEST_F(VectorLayerScene, GridSizingKeepsCellCountsBounded)
{
    CVectorLayerData* data = layer->GetLayerData();
    struct Case {
        COV_Rect3DD extent;
        int columns;
        int rows;
    };
    const Case cases[] = {
        {COV_Rect3DD(0, 1000, 1000, 0), 4, 4},          // s = 250
        {COV_Rect3DD(0, 0, 1000, 0), 16, 1},            // one horizontal line
        {COV_Rect3DD(0, 1000, 0, 0), 1, 16},            // one vertical line
        {COV_Rect3DD(5, 5, 5, 5), 1, 1},                // one point
        {COV_Rect3DD(0, 1e-3, 1e6, 0), 16, 1},          // 10^6 x 10^-3
        {COV_Rect3DD(-1e300, 1e300, 1e300, -1e300), 4, 4},
    };
    for (const Case& c : cases) {
        const VECTOR_GRID_LEVEL l = data->ComputeGridSize(c.extent);
        EXPECT_EQ(l.columns, c.columns) << c.extent.right - c.extent.left;
        EXPECT_EQ(l.rows, c.rows) << c.extent.top - c.extent.bottom;
        EXPECT_TRUE(std::isfinite(l.right) && std::isfinite(l.bottom));
    }
    const VECTOR_GRID_LEVEL square = data->ComputeGridSize(COV_Rect3DD(0, 1000, 1000, 0));
    EXPECT_DOUBLE_EQ(square.right, 1000);
    EXPECT_DOUBLE_EQ(square.bottom, 0);
}

TEST_F(VectorLayerScene, BlocksChainAndRemovalLeavesMinusOne)
{
    CVectorGridIndex* grid = layer->GetGridIndex();
    const COV_Rect3DD bound(1, 2, 1, 2);
    for (int64_t id = 0; id < 1025; ++id)
        grid->AddObject(id, OV_VECTOR_POINT, bound, 0.0);
    const int64_t first = grid->GetLevel(0)->GetFirstBlock(0, 0);
    ASSERT_GE(first, 0);
    VECTOR_GRID_BLOCK header;
    std::vector<int64_t> ids(1024);
    int count = 0;
    ASSERT_TRUE(grid->ReadBlock(first, &header, ids.data(), &count));
    EXPECT_EQ(count, 1024);
    ASSERT_GT(header.next, 0);
    VECTOR_GRID_BLOCK second;
    ASSERT_TRUE(grid->ReadBlock(header.next, &second, ids.data(), &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(second.previous, first);
    grid->RemoveObject(0, OV_VECTOR_POINT, bound, 0.0);
    ASSERT_TRUE(grid->ReadBlock(first, &header, ids.data(), &count));
    EXPECT_EQ(ids[0], -1);
    EXPECT_EQ(count, 1024);
}

// A forced regrid of 3000 points on one line: a bounded grid, and every point found again.
TEST_F(VectorLayerScene, ForcedRegridOfPointsOnOneLine)
{
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (int i = 0; i < 3000; ++i)
            AddPoint(s, i * 10.0, 500.0);
        layer->UpdateGrid(&s);
    }
    CVectorGridIndex* grid = layer->GetGridIndex();
    const VECTOR_GRID_LEVEL& l0 = grid->GetLevel(0)->GetRecord();
    EXPECT_LE(int64_t(l0.columns) * l0.rows, 3 * 2048 + 1);
    Ckor_VectorObjectStream r(layer.get(), 1);
    Ckor_SearchVectorObject search;
    search.SetArea(-1, 501, 29991, 499);
    int found = 0;
    for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
         o = r.GetNextObjectBound(&search, nullptr, nullptr))
        ++found;
    EXPECT_EQ(found, 3000);
}

// The area walk tests candidates against the bounds the grid keeps beside its blocks. Whatever
// has happened to the layer, it must hand out exactly what reading every candidate's record
// gives: the same ids in the same order, the size floor included. Records changed in place,
// and a removed id stored again elsewhere (its old entries stay), are the cases where the kept
// bounds no longer describe the records.
namespace {

struct WalkCase {
    const char* name;
    // Changes the layer after the forced regrid; the id it moved, with the area it now lies in.
    int64_t (*edit)(CVectorLayer* layer, COV_RectD* movedTo);
};

LayerPtr MixedLayer(FakeApp* app)
{
    LayerPtr layer(new CVectorLayer(app));
    Ckor_VectorObjectStream s(layer.get(), 2);
    std::mt19937 random(53);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        const double x = u(random) * 1000.0, y = u(random) * 1000.0;
        const double d = 300.0 * std::pow(u(random), 4);
        const int kind = 1 + i % 5;
        Ckor_VectorObject* o = layer->CreateObject(kind);
        tagOV_POINT3DD p[2] = {{x, y, 0}, {x + d, y + d, 0}};
        switch (kind) {
        case OV_VECTOR_POINT:
            o->GetObjPoint()->SetPoints(1, p);
            break;
        case OV_VECTOR_LINE:
        case OV_VECTOR_POLYGON:
            if (kind == OV_VECTOR_LINE) {
                o->GetObjLine()->SetNumSection(1);
                o->GetObjLine()->SetPoints(0, 2, p);
            } else {
                tagOV_POINT3DD ring[4] = {p[0], {x + d, y, 0}, p[1], p[0]};
                COV_PolygonD polygon;
                polygon.AddPoints(ring, 4);
                o->GetObjPolygon()->AddPolygon(&polygon);
            }
            break;
        case OV_VECTOR_ELLIPSE: {
            tagOV_RECT3DD r{x, y + d, x + d, y, 0, 0};
            o->GetObjEllipse()->SetRect(&r);
            break;
        }
        default:
            o->GetObjText()->SetText(std::string("t"));
            o->GetObjText()->SetTextPoint(p[0]);
            break;
        }
        s.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
    }
    layer->UpdateGrid(&s);
    return layer;
}

// The ids a read stream's walk hands out for a set of areas and size floors, in order.
// The first area is `first`, the others seeded.
std::vector<int64_t> WalkAll(CVectorLayer* layer, const COV_RectD& first)
{
    std::vector<int64_t> ids;
    Ckor_VectorObjectStream r(layer, 1);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(-50.0, 1050.0);
    for (int k = 0; k < 60; ++k) {
        const double x = u(random), y = u(random), w = k % 3 == 0 ? 400.0 : 60.0;
        Ckor_SearchVectorObject search;
        if (k == 0)
            search.SetArea(first.left, first.top, first.right, first.bottom);
        else
            search.SetArea(x, y, x + w, y + w);
        search.SetMinObjSize(k % 4 == 0 ? 20.0 : 0.0);
        for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
             o = r.GetNextObjectBound(&search, nullptr, nullptr))
            ids.push_back(o->GetID());
        ids.push_back(-1);
    }
    return ids;
}

bool Finds(CVectorLayer* layer, const COV_RectD& area, int64_t id)
{
    Ckor_VectorObjectStream r(layer, 1);
    Ckor_SearchVectorObject search;
    search.SetArea(area.left, area.top, area.right, area.bottom);
    for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
         o = r.GetNextObjectBound(&search, nullptr, nullptr))
        if (o->GetID() == id)
            return true;
    return false;
}

const WalkCase kWalkCases[] = {
    {"as registered", [](CVectorLayer*, COV_RectD*) -> int64_t { return -1; }},
    {"ellipse rectangle changed in place",
     [](CVectorLayer* layer, COV_RectD* to) -> int64_t {
         Ckor_VectorObjectStream w(layer, 2);
         tagOV_RECT3DD r{900, 120, 910, 110, 0, 0};
         w.GetVectorObject(3, nullptr, nullptr)->GetObjEllipse()->SetRect(&r);
         *to = COV_RectD(899, 121, 911, 109);
         return 3;
     }},
    {"text bound set in place",
     [](CVectorLayer* layer, COV_RectD* to) -> int64_t {
         Ckor_VectorObjectStream w(layer, 2);
         w.GetVectorObject(4, nullptr, nullptr)->SetBoundRect(COV_Rect3DD(20, 980, 30, 970));
         *to = COV_RectD(19, 981, 31, 969);
         return 4;
     }},
    {"removed id stored again elsewhere",
     [](CVectorLayer* layer, COV_RectD* to) -> int64_t {
         Ckor_VectorObjectStream w(layer, 2);
         // A point: it lies in the coarsest level, whose few cells hold the old entry too.
         w.RemoveObject(0);
         Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
         tagOV_POINT3DD p{500, 20, 0};
         o->GetObjPoint()->SetPoints(1, &p);
         w.ReplaceObject(0, o);
         Ckor_VectorObject::DeleteObject(o);
         *to = COV_RectD(499, 21, 501, 19);
         return 0;
     }},
};

}  // namespace

TEST(VectorLayerWalk, KeptBoundsGiveWhatTheRecordsGive)
{
    FakeApp app;
    for (const WalkCase& c : kWalkCases) {
        SCOPED_TRACE(c.name);
        LayerPtr layer = MixedLayer(&app);
        COV_RectD movedTo(0, 1000, 1000, 0);
        const int64_t moved = c.edit(layer.get(), &movedTo);
        if (moved >= 0) {
            EXPECT_TRUE(Finds(layer.get(), movedTo, moved));
        }
        const std::vector<int64_t> kept = WalkAll(layer.get(), movedTo);
        layer->GetGridIndex()->DistrustEntryBounds();
        EXPECT_EQ(kept, WalkAll(layer.get(), movedTo));
    }
}

TEST_F(VectorLayerScene, ActivityAndRemovalKeepCounters)
{
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        AddPoint(s, 0, 0);
        AddPoint(s, 1, 1);
        AddLine(s, 0, 0, 5, 5);
        AddPoint(s, 2, 2);
    }
    EXPECT_EQ(layer->SetActiveMode(1, 4, 0), 0);
    EXPECT_EQ(layer->SetActiveMode(1, 4, 0), 4);
    EXPECT_EQ(layer->GetActiveCount(), 1);
    layer->SetActiveMode(2, 4, 0);
    COV_Rect3DD b;
    layer->GetActiveBoundRect(&b);
    EXPECT_DOUBLE_EQ(b.left, 0);
    EXPECT_DOUBLE_EQ(b.right, 5);
    // Object 1 removed through a stream stays listed; removing all active counts it down once.
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        s.RemoveObject(1);
    }
    EXPECT_EQ(layer->GetPointCount(), 2);
    layer->RemoveAllActive();
    EXPECT_EQ(layer->GetPointCount(), 2);
    EXPECT_EQ(layer->GetLineCount(), 0);
    EXPECT_EQ(layer->GetActiveCount(), 0);
    EXPECT_EQ(layer->GetActiveObjectID(-1), -1);
    layer->GetActiveBoundRect(&b);
    EXPECT_TRUE(b.IsRectNull());
    // Invert: the two points left become the selection.
    layer->InvertActiveAll();
    EXPECT_EQ(layer->GetActiveCount(), 2);
    EXPECT_EQ(layer->GetActiveObjectID(0), 0);
    EXPECT_EQ(layer->GetActiveObjectID(1), 3);
}

TEST_F(VectorLayerScene, NodeTableAnswersOnlyForItsObject)
{
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
        tagOV_POINT3DD a[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        tagOV_POINT3DD c[4] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}};
        o->GetObjLine()->SetNumSection(2);
        o->GetObjLine()->SetPoints(0, 3, a);
        o->GetObjLine()->SetPoints(1, 4, c);
        s.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
    }
    layer->SetActiveMode(0, 2, 0);
    layer->SetNodeActive(1, 3, 1);
    EXPECT_EQ(layer->IsNodeActive(6), 1);
    layer->SetNodeActive(1, 4, 1);
    EXPECT_EQ(layer->IsNodeActive(1, 4), 0);
    CVectorNodeTable& nodes = layer->GetStore()->GetNodeTable();
    EXPECT_EQ(nodes.NodeFlagOf(0, 1, 3), 1);
    EXPECT_EQ(nodes.NodeFlagOf(1, 1, 3), 0);   // another object
    EXPECT_EQ(nodes.NodeFlagOf(0, 0, 3), 0);   // past its section
    EXPECT_EQ(nodes.NodeFlagOf(0, 5, 0), 0);   // no such section
}

// Message 2001503 reaches a listening function before the store changes, with the requested
// mode and id in its block; with notify 0 nothing is sent.
TEST_F(VectorLayerScene, ActiveModeMessageReachesListenersFirst)
{
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        AddPoint(s, 1, 1);
        AddPoint(s, 2, 2);
    }
    struct Seen {
        int count = 0;
        int modeThen = -1;
        int requested = -1;
        int64_t id = -1;
        void* object = nullptr;
        CVectorLayer* layer = nullptr;
    };
    static Seen seen;
    seen = Seen{};
    seen.layer = layer.get();
    OV_FUNCTION_IDENTIFY record{};
    std::strcpy(record.name, "Watch2001503");
    record.behaviour = OV_BEHAVIOUR_LISTENS;
    record.execute = [](CKOR*, OV_PARAM*) { return true; };
    record.onMessage = [](CKOR*, OV_PARAM* param) {
        if (!param || param->message != ov::kMsgVectorActiveMode)
            return;
        const auto* block = reinterpret_cast<const ov::VECTOR_ACTIVE_MESSAGE*>(param->wParam);
        ++seen.count;
        seen.modeThen = seen.layer->GetActiveMode(block->id);
        seen.requested = block->mode;
        seen.id = block->id;
        seen.object = param->object;
    };
    ASSERT_NE(app.Functions().RegisterFunction(nullptr, &record, 0), 0u);
    EXPECT_EQ(layer->SetActiveMode(1, 4, 1), 0);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.modeThen, 0);
    EXPECT_EQ(seen.requested, 4);
    EXPECT_EQ(seen.id, 1);
    EXPECT_EQ(seen.object, static_cast<void*>(static_cast<Ckor_LayerObject*>(layer.get())));
    EXPECT_EQ(layer->SetActiveMode(1, 0, 0), 4);
    EXPECT_EQ(seen.count, 1);
}

// A live copy of a stored object holds one reference on the style of the layer's set and gives
// it back when deleted, however often objects are copied (the undo history and the clipboard copy
// every object they record).
TEST_F(VectorLayerScene, LiveCopiesKeepTheStyleCountsOfTheLayersSet)
{
    COV_StyleObject* style = layer->GetStyleSet()->CreateStyle(OV_STYLE_LINE);
    ASSERT_NE(style, nullptr);
    int64_t id = -1;
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
        tagOV_POINT3DD p[2] = {{0, 0, 0}, {1, 1, 0}};
        o->GetObjLine()->SetNumSection(1);
        o->GetObjLine()->SetPoints(0, 2, p);
        o->SetStyle(style);
        id = s.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
    }
    auto count = [style] {
        style->AddRef();
        return style->Release();
    };
    const int before = count();
    for (int i = 0; i < 3; ++i) {
        Ckor_VectorObjectStream s(layer.get(), 1);
        Ckor_VectorObject* copy = layer->CreateObject(s.GetVectorObject(id, nullptr, nullptr));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(count(), before + 1);
        Ckor_VectorObject::DeleteObject(copy);
        EXPECT_EQ(count(), before);
    }
}

// Writing after a removal numbers the survivors densely, and their rows come with them.
TEST_F(VectorLayerScene, StoredRecordKeepsAttributesWithTheirObjects)
{
    CVectorTable* table = layer->GetTable();
    const CVectorColumn column("N", 5, 0, 0);
    table->GetVectorColumns()->Add(&column);
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (int i = 0; i < 3; ++i)
            AddPoint(s, i, i);
    }
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t v = 100 + i;
        table->SetColumnValue(i, 0, &v);
    }
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        s.RemoveObject(1);
    }
    Ckor_VirtualMem memory;
    ASSERT_TRUE(memory.InitMemory(0, nullptr, nullptr, 1));
    const int64_t written = layer->Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(written, 0);
    EXPECT_EQ(written, layer->Serialize(nullptr, 0, 0, nullptr, 0));

    LayerPtr copy(new CVectorLayer(&app));
    ASSERT_EQ(copy->Serialize(&memory, 0, 1, nullptr, 0), written);
    EXPECT_EQ(copy->GetPointCount(), 2);
    EXPECT_EQ(copy->GetVectorTable()->GetRowCount(), 2);
    Ckor_VectorObjectStream r(copy.get(), 1);
    const double xs[2] = {0, 2};
    for (int64_t id = 0; id < 2; ++id) {
        Ckor_VectorObject* o = r.GetVectorObject(id, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->GetObjPoint()->GetData()[0].x, xs[id]);
        int32_t v = 0;
        std::memcpy(&v, copy->GetTable()->GetColumnValue(id, 0), 4);
        EXPECT_EQ(v, id == 0 ? 100 : 102);
    }
}

TEST_F(VectorLayerScene, DamagedStoredRecordsAreRefused)
{
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        AddPoint(s, 1, 1);
    }
    Ckor_VirtualMem memory;
    ASSERT_TRUE(memory.InitMemory(0, nullptr, nullptr, 1));
    const int64_t written = layer->Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(written, 0);
    // Find the count field: the first object's header follows it.
    const char* base = memory.Get_Ptr(0, uint32_t(written));
    std::vector<char> bytes(base, base + written);
    int64_t countAt = -1;
    for (int64_t at = 0; at + 8 + 24 <= written; ++at) {
        int64_t n;
        int32_t kind;
        std::memcpy(&n, bytes.data() + at, 8);
        std::memcpy(&kind, bytes.data() + at + 8 + ov::vrec::kKind, 4);
        int32_t cls;
        std::memcpy(&cls, bytes.data() + at + 8 + ov::vrec::kClassId, 4);
        if (n == 1 && kind == OV_VECTOR_POINT && cls == 130) {
            countAt = at;
            break;
        }
    }
    ASSERT_GE(countAt, 0);
    struct Damage {
        int64_t offset;
        int64_t value;
        int width;
    };
    const Damage damages[] = {
        {countAt, int64_t(1) << 40, 8},                 // count beyond the bytes
        {countAt + 8 + int64_t(ov::vrec::kKind), 9, 4}, // kind outside 1 to 5
        {countAt + 8 + int64_t(ov::vrec::kRecordSize), 1 << 30, 4},  // size beyond the bytes
    };
    for (const Damage& d : damages) {
        Ckor_VirtualMem broken;
        ASSERT_TRUE(broken.InitMemory(0, nullptr, nullptr, 1));
        char* p = broken.Get_Ptr(0, uint32_t(written));
        std::memcpy(p, bytes.data(), size_t(written));
        std::memcpy(p + d.offset, &d.value, size_t(d.width));
        LayerPtr copy(new CVectorLayer(&app));
        EXPECT_EQ(copy->Serialize(&broken, 0, 1, nullptr, 0), 0) << d.offset;
    }
}

// Transform: a point the callable cannot move leaves the new layer; texts move with the rest.
TEST_F(VectorLayerScene, TransformDropsFailedObjectsAndMovesTexts)
{
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        AddPoint(s, 39, 55);
        AddPoint(s, 39, 95);
        Ckor_VectorObject* t = layer->CreateObject(OV_VECTOR_TEXT);
        t->GetObjText()->SetText("A", 1);
        t->GetObjText()->SetTextPoint(tagOV_POINT3DD{37, 56, 0});
        s.AddObject(t, 0);
        Ckor_VectorObject::DeleteObject(t);
    }
    OV_CoordinateFunction shift = [](int n, double* x, double* y) {
        for (int i = 0; i < n; ++i) {
            if (y[i] > 90) {
                x[i] = y[i] = std::numeric_limits<double>::infinity();
                return 0;
            }
            x[i] *= 1000;
            y[i] *= 1000;
        }
        return 1;
    };
    LayerPtr moved(static_cast<CVectorLayer*>(layer->Transform(shift, nullptr)));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetPointCount(), 1);
    EXPECT_EQ(moved->GetTextCount(), 1);
    Ckor_VectorObjectStream r(moved.get(), 1);
    Ckor_VectorObject* text = r.GetVectorObject(2, nullptr, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_DOUBLE_EQ(text->GetObjText()->GetTextPoint().x, 37000);
    CGeoInfo* geo = moved->GetGeoInfoA();
    EXPECT_TRUE(std::isfinite(geo->lowerRightY) && std::isfinite(geo->upperLeftY));
    EXPECT_DOUBLE_EQ(geo->upperLeftY, 56000);
    EXPECT_THROW(layer->Transform(nullptr, nullptr), std::bad_function_call);
}

namespace {

struct CopyScene : ::testing::Test {
    ServicesApp app;
    Ckor_Layer* Make()
    {
        COV_ObjectInfo info(&app, "VECTOR", -1);
        Ckor_Layer* layer = Ckor_Layer::CreateLayer(app.GetKor(), nullptr, &info);
        layers.emplace_back(layer);
        return layer;
    }
    static CVectorLayer* Vector(Ckor_Layer* layer) { return dynamic_cast<CVectorLayer*>(layer->GetObjectA()); }
    static void Columns(CVectorLayer* layer, std::initializer_list<CVectorColumn> columns)
    {
        for (const CVectorColumn& c : columns)
            layer->GetTable()->GetVectorColumns()->Add(&c);
    }
    std::vector<std::unique_ptr<COV_Object>> layers;
};

}  // namespace

// Unequal columns go through text: a number into a text column, a date into a short text, a
// 7- and an 8-digit number into a date; a column whose name differs in case is not copied.
TEST_F(CopyScene, CellsConvertThroughText)
{
    Ckor_Layer* sourceLayer = Make();
    Ckor_Layer* targetLayer = Make();
    CVectorLayer* source = Vector(sourceLayer);
    CVectorLayer* target = Vector(targetLayer);
    ASSERT_TRUE(source && target);
    Columns(source, {CVectorColumn("Name", 5, 0, 0), CVectorColumn("D", 10, 0, 0), CVectorColumn("T", 5, 0, 0),
                     CVectorColumn("low", 5, 0, 0)});
    Columns(target, {CVectorColumn("Name", 1, 20, 0), CVectorColumn("D", 1, 6, 0), CVectorColumn("T", 10, 0, 0),
                     CVectorColumn("LOW", 5, 0, 0)});
    {
        Ckor_VectorObjectStream s(source, 2);
        for (int i = 0; i < 2; ++i) {
            Ckor_VectorObject* o = source->CreateObject(OV_VECTOR_POINT);
            tagOV_POINT3DD p{double(i), 0, 0};
            o->GetObjPoint()->SetPoints(1, &p);
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
    }
    CVectorTable* t = source->GetTable();
    const int32_t names[2] = {12345, 7};
    const uint16_t date[3] = {2024, 3, 15};
    const int32_t digits[2] = {1234567, 20240102};
    for (int r = 0; r < 2; ++r) {
        t->SetColumnValue(r, 0, &names[r]);
        t->SetColumnValue(r, 1, date);
        t->SetColumnValue(r, 2, &digits[r]);
        t->SetColumnValue(r, 3, &names[r]);
    }
    EXPECT_EQ(source->PutToLayer(targetLayer, 0), 1);
    EXPECT_EQ(target->GetPointCount(), 2);
    CVectorTable* u = target->GetTable();
    EXPECT_STREQ(static_cast<const char*>(u->GetColumnValue(0, 0)), "12345");
    EXPECT_STREQ(static_cast<const char*>(u->GetColumnValue(1, 1)), "202403");
    uint16_t d[3];
    std::memcpy(d, u->GetColumnValue(0, 2), 6);
    EXPECT_EQ(d[0] + d[1] + d[2], 0);
    std::memcpy(d, u->GetColumnValue(1, 2), 6);
    EXPECT_EQ(d[0], 2024);
    EXPECT_EQ(d[1], 1);
    EXPECT_EQ(d[2], 2);
    int32_t low = -1;
    std::memcpy(&low, u->GetColumnValue(0, 3), 4);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(source->PutToLayer(nullptr, 0), 0);
    EXPECT_EQ(source->PutToLayer(sourceLayer, 0), 0);
}

// A layer whose first objects lie at (0, 0) has an all-zero extent that is still a size: the
// objects that follow widen it and it keeps (0, 0), through a forced regrid and a
// reprojection alike, and an area search about (0, 0) finds the object there.
TEST_F(VectorLayerScene, ObjectsAtTheOriginStayInTheExtent)
{
    struct Case {
        std::vector<std::pair<double, double>> points;
        int flag;
    };
    const Case cases[] = {
        {{{0, 0}, {10, 5}}, 0},          {{{0, 0}, {10, 5}}, 1},       {{{0, 0}, {0, 0}, {-3, 4}}, 0},
        {{{10, 5}, {0, 0}, {20, 9}}, 1}, {{{0, 0}, {-7, -2}, {3, 3}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points.size() << " points, flag " << c.flag << ", first ("
                                        << c.points[0].first << ", " << c.points[0].second << ")");
        LayerPtr l(new CVectorLayer(&app));
        double left = 1e300, right = -1e300, top = -1e300, bottom = 1e300;
        {
            Ckor_VectorObjectStream s(l.get(), 2);
            for (const auto& [x, y] : c.points) {
                Ckor_VectorObject* o = l->CreateObject(OV_VECTOR_POINT);
                tagOV_POINT3DD p{x, y, 0};
                o->GetObjPoint()->SetPoints(1, &p);
                ASSERT_GE(s.AddObject(o, c.flag), 0);
                Ckor_VectorObject::DeleteObject(o);
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::max(top, y);
                bottom = std::min(bottom, y);
            }
        }
        auto expectExtent = [&](CVectorLayer* l, const char* when) {
            SCOPED_TRACE(when);
            const CGeoInfo* geo = l->GetGeoInfoA();
            EXPECT_EQ(geo->upperLeftX, left);
            EXPECT_EQ(geo->lowerRightX, right);
            EXPECT_EQ(geo->upperLeftY, top);
            EXPECT_EQ(geo->lowerRightY, bottom);
            Ckor_VectorObjectStream r(l, 1);
            Ckor_SearchVectorObject search;
            search.SetArea(-0.5, 0.5, 0.5, -0.5);
            int found = 0;
            for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
                 o = r.GetNextObjectBound(&search, nullptr, nullptr))
                ++found;
            EXPECT_EQ(found, int(std::count(c.points.begin(), c.points.end(), std::pair<double, double>(0, 0))));
        };
        expectExtent(l.get(), "added");
        {
            Ckor_VectorObjectStream w(l.get(), 2);
            l->UpdateGrid(&w);
        }
        expectExtent(l.get(), "after a forced regrid");
        OV_CoordinateFunction same = [](int, double*, double*) { return 1; };
        LayerPtr moved(static_cast<CVectorLayer*>(l->Transform(same, nullptr)));
        ASSERT_NE(moved, nullptr);
        expectExtent(moved.get(), "after a transform that moves nothing");
    }
}

// Random adds (with and without a regrid), replacements and removals, many of them far outside
// the grid the layer has at the time: every rectangle query finds exactly the live objects
// whose bounds meet it, as a brute-force check over the objects finds them.
TEST_F(VectorLayerScene, AreaSearchesFindWhatBruteForceFindsAfterRandomEdits)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        LayerPtr l(new CVectorLayer(&app));
        std::vector<std::pair<bool, COV_Rect3DD>> live;  // by id: alive, bound
        auto coordinate = [&] {
            // Mostly near the first objects, some far out on every side.
            std::uniform_real_distribution<double> near(-50, 50), far(-400, 400);
            return random() % 3 == 0 ? far(random) : near(random);
        };
        auto make = [&](COV_Rect3DD* bound) {
            const double x = coordinate(), y = coordinate();
            // Of no size, a thousandth (the finest levels) or up to 40 units.
            auto side = [&] {
                const uint32_t k = random() % 3;
                return k == 0 ? 0.0 : k == 1 ? 0.001 * double(1 + random() % 3) : double(random() % 40);
            };
            const double w = side(), h = side();
            Ckor_VectorObject* o = l->CreateObject(random() % 2 ? OV_VECTOR_LINE : OV_VECTOR_POINT);
            tagOV_POINT3DD p[2] = {{x, y, 0}, {x + w, y - h, 0}};
            if (o->GetType() == OV_VECTOR_LINE) {
                o->GetObjLine()->SetNumSection(1);
                o->GetObjLine()->SetPoints(0, 2, p);
            } else {
                o->GetObjPoint()->SetPoints(2, p);
            }
            *bound = COV_Rect3DD(x, y, x + w, y - h);
            return o;
        };
        {
            Ckor_VectorObjectStream s(l.get(), 2);
            // Enough objects near the origin for a grid of many cells.
            for (int i = 0; i < 2100; ++i) {
                Ckor_VectorObject* o = l->CreateObject(OV_VECTOR_POINT);
                tagOV_POINT3DD p{double(random() % 100) - 50, double(random() % 100) - 50, 0};
                o->GetObjPoint()->SetPoints(1, &p);
                ASSERT_EQ(s.AddObject(o, 0), int64_t(live.size()));
                Ckor_VectorObject::DeleteObject(o);
                live.emplace_back(true, COV_Rect3DD(p.x, p.y, p.x, p.y));
            }
            l->UpdateGrid(&s);
            ASSERT_GT(l->GetGridIndex()->GetLevel(0)->GetRecord().columns, 1);
            for (int step = 0; step < 400; ++step) {
                const uint32_t what = random() % 10;
                COV_Rect3DD bound;
                if (what < 6 || live.empty()) {
                    Ckor_VectorObject* o = make(&bound);
                    const int64_t id = s.AddObject(o, seed % 2 == 0 && random() % 8 == 0 ? 1 : 0);
                    Ckor_VectorObject::DeleteObject(o);
                    ASSERT_EQ(id, int64_t(live.size()));
                    live.emplace_back(true, bound);
                } else {
                    const int64_t id = int64_t(random() % live.size());
                    if (!live[size_t(id)].first)
                        continue;
                    if (what < 8) {
                        Ckor_VectorObject* o = make(&bound);
                        ASSERT_EQ(s.ReplaceObject(id, o), id);
                        Ckor_VectorObject::DeleteObject(o);
                        live[size_t(id)].second = bound;
                    } else {
                        s.RemoveObject(id);
                        live[size_t(id)].first = false;
                    }
                }
            }
        }
        Ckor_VectorObjectStream r(l.get(), 1);
        int missing = 0, extra = 0;
        for (int query = 0; query < 300; ++query) {
            const double x = coordinate(), y = coordinate();
            const double w = double(random() % 150), h = double(random() % 150);
            std::vector<int64_t> expected, found;
            for (size_t id = 0; id < live.size(); ++id) {
                const COV_Rect3DD& b = live[id].second;
                if (live[id].first && b.left <= x + w && b.right >= x && b.bottom <= y && b.top >= y - h)
                    expected.push_back(int64_t(id));
            }
            Ckor_SearchVectorObject search;
            search.SetArea(x, y, x + w, y - h);
            for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
                 o = r.GetNextObjectBound(&search, nullptr, nullptr))
                found.push_back(o->GetID());
            std::sort(found.begin(), found.end());
            std::vector<int64_t> lost, more;
            std::set_difference(expected.begin(), expected.end(), found.begin(), found.end(), std::back_inserter(lost));
            std::set_difference(found.begin(), found.end(), expected.begin(), expected.end(), std::back_inserter(more));
            missing += int(lost.size());
            extra += int(more.size());
            EXPECT_EQ(std::adjacent_find(found.begin(), found.end()), found.end()) << "an object found twice";
        }
        EXPECT_EQ(missing, 0);
        EXPECT_EQ(extra, 0);
    }
}

namespace {

// What an area walk must give, found without the walk: the live objects whose bounds meet the
// area, ordered as the walk visits them: coarsest level first, then the cell that reports the
// object (row, then column), then the order in which the object was entered into that cell.
struct WalkModel {
    struct Entry {
        bool alive = true;
        COV_Rect3DD bound;
        int64_t entered = 0;  // registrations enter cells in this order
    };
    std::vector<Entry> entries;  // by id

    std::vector<int64_t> Expected(CVectorLayer* layer, Ckor_VectorObjectStream& r, const COV_Rect3DD& area) const
    {
        CVectorGridIndex* grid = layer->GetGridIndex();
        struct Keyed {
            int level, row, col;
            int64_t entered, id;
        };
        std::vector<Keyed> keyed;
        for (size_t id = 0; id < entries.size(); ++id) {
            const Entry& e = entries[id];
            const COV_Rect3DD& b = e.bound;
            if (!e.alive || !(b.left <= area.right && b.right >= area.left && b.bottom <= area.top && b.top >= area.bottom))
                continue;
            Ckor_VectorObject* o = r.GetVectorObject(int64_t(id), nullptr, nullptr);
            if (!o) {
                ADD_FAILURE() << "no object " << id;
                continue;
            }
            const int level = grid->GetObjectLevel(o);
            const ov::GridCellRange own = grid->GetLevel(level)->GetCellRange(b);
            const ov::GridCellRange visited = grid->GetLevel(level)->GetCellRange(area);
            keyed.push_back({level, std::max(own.row0, visited.row0), std::max(own.col0, visited.col0), e.entered,
                             int64_t(id)});
        }
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            return std::tie(b.level, a.row, a.col, a.entered) < std::tie(a.level, b.row, b.col, b.entered);
        });
        std::vector<int64_t> ids;
        for (const Keyed& k : keyed)
            ids.push_back(k.id);
        return ids;
    }
};

std::vector<int64_t> WalkIds(Ckor_VectorObjectStream& r, const COV_Rect3DD& area)
{
    Ckor_SearchVectorObject search;
    search.SetArea(area.left, area.top, area.right, area.bottom);
    std::vector<int64_t> found;
    for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
         o = r.GetNextObjectBound(&search, nullptr, nullptr))
        found.push_back(o->GetID());
    return found;
}

}  // namespace

// A layer crowded enough that its coarse cells hold thousands of entries (points, objects of
// one size, objects of every size up to far beyond the extent, lines of no width or height,
// objects and areas on cell borders), edited after its regrid: every area search gives exactly
// the objects a scan of all objects finds, in the walk's order, also when two searches take
// turns on one stream.
// In a crowded cell the walk takes its candidates from the cell's bins, which place entries by
// float boxes: an object a double's step outside the area stays out, one on its border comes.
TEST_F(VectorLayerScene, CrowdedCellSearchesKeepExactBorders)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(0, 1e4);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 6000; ++i)
        points.emplace_back(u(random), u(random));
    // Beside every border of the areas below: on it, a step either side, and less than a float's
    // step either side.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const double b : {1000.0, 2000.0, 3000.0, 4000.0, 1000.0 + 1.0 / 3.0})
        for (const double x : {b, std::nextafter(b, -kInf), std::nextafter(b, kInf), b - 2e-5, b + 2e-5}) {
            points.emplace_back(x, 3500.0);
            points.emplace_back(1500.0, x);
            points.emplace_back(x, x);
        }
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (const auto& [x, y] : points)
            AddPoint(s, x, y);
        layer->UpdateGrid(&s);
    }
    CVectorGridIndex* grid = layer->GetGridIndex();
    ASSERT_NE(grid->GetCellBins(grid->GetLevelCount() - 1, 0, 0), nullptr) << "the points' cell is crowded";
    const COV_Rect3DD areas[] = {
        {1000.0, 4000.0, 2000.0, 3000.0},
        {std::nextafter(1000.0, kInf), std::nextafter(4000.0, -kInf), std::nextafter(2000.0, -kInf),
         std::nextafter(3000.0, kInf)},
        {1000.0 + 1.0 / 3.0, 4000.0, 4000.0, 1000.0 + 1.0 / 3.0},
        {1000.0, 1000.0, 1000.0, 1000.0},
    };
    Ckor_VectorObjectStream r(layer.get(), 1);
    for (const COV_Rect3DD& a : areas) {
        std::vector<int64_t> expected;
        for (size_t id = 0; id < points.size(); ++id) {
            const auto& [x, y] = points[id];
            if (x >= a.left && x <= a.right && y >= a.bottom && y <= a.top)
                expected.push_back(int64_t(id));
        }
        EXPECT_EQ(WalkIds(r, a), expected) << a.left << ' ' << a.top << ' ' << a.right << ' ' << a.bottom;
    }
}

TEST_F(VectorLayerScene, AreaSearchesGiveWhatAScanGivesInWalkOrder)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(0, 1);
    WalkModel model;
    int64_t entered = 0;
    auto add = [&](Ckor_VectorObjectStream& s, double x0, double y0, double x1, double y1) {
        const bool point = x0 == x1 && y0 == y1;
        const int64_t id = point ? AddPoint(s, x0, y0) : AddLine(s, x0, y0, x1, y1);
        EXPECT_EQ(id, int64_t(model.entries.size()));
        model.entries.push_back({true, COV_Rect3DD(std::min(x0, x1), std::max(y0, y1), std::max(x0, x1), std::min(y0, y1)),
                                 entered++});
    };
    constexpr double kExtent = 1e4;
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (int i = 0; i < 9000; ++i) {
            // Points, a tenth of them on a lattice of round coordinates.
            const double x = i % 10 == 0 ? 250.0 * double(random() % 41) : u(random) * kExtent;
            const double y = i % 10 == 0 ? 250.0 * double(random() % 41) : u(random) * kExtent;
            add(s, x, y, x, y);
        }
        for (int i = 0; i < 6000; ++i) {
            // Lines of about one size: many in each cell of their level.
            const double x = u(random) * kExtent, y = u(random) * kExtent, d = 40.0 * (1.0 + u(random));
            add(s, x, y, x + d, y - d * u(random));
        }
        for (int i = 0; i < 3000; ++i) {
            // Lines of every size, the largest reaching far beyond the extent; some of no width
            // or no height.
            const double x = u(random) * kExtent, y = u(random) * kExtent, d = 3.0 * kExtent * std::pow(u(random), 6);
            const uint32_t shape = random() % 8;
            add(s, x, y, shape == 0 ? x : x + d, shape == 1 ? y : y + d);
        }
        layer->UpdateGrid(&s);
        // The regrid enters every object anew, in id order.
        for (size_t id = 0; id < model.entries.size(); ++id)
            model.entries[id].entered = int64_t(id);
        entered = int64_t(model.entries.size());
        // After the regrid: objects on the cell borders of the two finest levels, objects outside
        // the grid, and removals.
        CVectorGridIndex* grid = layer->GetGridIndex();
        ASSERT_GE(grid->GetLevelCount(), 3);
        for (int level = 0; level < 2; ++level) {
            const VECTOR_GRID_LEVEL& l = grid->GetLevel(level)->GetRecord();
            const double cw = (l.right - l.left) / l.columns, ch = (l.top - l.bottom) / l.rows;
            for (int c = 0; c <= l.columns; ++c)
                for (int k = 0; k < 3; ++k) {
                    const double x = l.left + c * cw, y = l.top - (u(random) * l.rows) * ch;
                    add(s, x, y, x, y);
                    add(s, x - 5, y, x, y - 5);
                    add(s, x, l.top - (k + 1) * ch, x + 3, l.top - (k + 1) * ch);
                }
        }
        for (int i = 0; i < 50; ++i)
            add(s, -5e3 - u(random) * 1e4, 2e4 + u(random) * 100, -5e3, 2e4 + u(random) * 100);
        for (int i = 0; i < 2000; ++i) {
            const int64_t id = int64_t(random() % model.entries.size());
            s.RemoveObject(id);
            model.entries[size_t(id)].alive = false;
        }
    }
    CVectorGridIndex* grid = layer->GetGridIndex();
    const int last = grid->GetLevelCount() - 1;
    ASSERT_EQ(grid->GetLevel(last)->GetCellCount(), 1);
    ASSERT_NE(grid->GetCellBins(last, 0, 0), nullptr) << "the points' cell is crowded";

    std::vector<COV_Rect3DD> areas;
    const VECTOR_GRID_LEVEL& l0 = grid->GetLevel(0)->GetRecord();
    const double cw = (l0.right - l0.left) / l0.columns, ch = (l0.top - l0.bottom) / l0.rows;
    for (int i = 0; i < 60; ++i) {
        // From a few units to the whole extent.
        const double w = kExtent * std::pow(u(random), 3), h = kExtent * std::pow(u(random), 3);
        const double x = u(random) * kExtent - w / 2, y = u(random) * kExtent + h / 2;
        areas.emplace_back(x, y, x + w, y - h);
    }
    for (int i = 0; i < 20; ++i) {
        // Borders on cell borders of level 0 and on the lattice.
        const int c = int(random() % uint32_t(l0.columns)), k = int(random() % uint32_t(l0.rows));
        const double x = l0.left + c * cw, y = l0.top - k * ch;
        areas.emplace_back(x, y, x + cw * double(1 + random() % 2), y - ch);
        const double lx = 250.0 * double(random() % 41), ly = 250.0 * double(random() % 41);
        areas.emplace_back(lx, ly, lx + 250.0, ly - 250.0);
    }
    areas.emplace_back(1234.5, 4321.5, 1234.5, 4321.5);  // of no size, where nothing lies
    areas.emplace_back(5000, 5000, 5000, 5000);           // of no size, on a lattice point
    areas.emplace_back(2000, 7000, 2000.25, 6999.75);     // tiny
    areas.emplace_back(-9e5, -8e5, -8e5, -9e5);           // outside everything
    areas.emplace_back(3e4, 3e4, 4e4, 2e4);               // outside the points, inside the largest lines
    areas.emplace_back(-1e6, 1e6, 1e6, -1e6);             // everything

    Ckor_VectorObjectStream r(layer.get(), 1);
    size_t total = 0;
    for (const COV_Rect3DD& area : areas) {
        const std::vector<int64_t> expected = model.Expected(layer.get(), r, area);
        total += expected.size();
        ASSERT_EQ(WalkIds(r, area), expected) << area.left << ' ' << area.top << ' ' << area.right << ' ' << area.bottom;
    }
    EXPECT_GT(total, 10000u);

    // Two searches taking turns on one stream keep apart.
    for (size_t i = 0; i + 1 < areas.size(); i += 7) {
        Ckor_SearchVectorObject a, b;
        a.SetArea(areas[i].left, areas[i].top, areas[i].right, areas[i].bottom);
        b.SetArea(areas[i + 1].left, areas[i + 1].top, areas[i + 1].right, areas[i + 1].bottom);
        std::vector<int64_t> fa, fb;
        Ckor_VectorObject* oa = r.GetFirstObjectBound(&a, nullptr, nullptr);
        Ckor_VectorObject* ob = r.GetFirstObjectBound(&b, nullptr, nullptr);
        while (oa || ob) {
            if (oa) {
                fa.push_back(oa->GetID());
                oa = r.GetNextObjectBound(&a, nullptr, nullptr);
            }
            if (ob) {
                fb.push_back(ob->GetID());
                ob = r.GetNextObjectBound(&b, nullptr, nullptr);
            }
        }
        EXPECT_EQ(fa, model.Expected(layer.get(), r, areas[i])) << i;
        EXPECT_EQ(fb, model.Expected(layer.get(), r, areas[i + 1])) << i;
    }
}

// A crowded cell's list of the entries that meet an area holds the positions its marks mark, in
// order and each once (an entry listed in several of the bins the area meets, or in the wide
// list, comes once), each with the id and checked kind at its position and the copy of its
// reference's fields as a read of the reference gives them; an area that meets too many bins, or
// that the bins cannot place, lists nothing and leaves it to the marks.
TEST_F(VectorLayerScene, CrowdedCellListsWhatItsMarksMark)
{
    std::mt19937 random(13);
    std::uniform_real_distribution<double> u(0, 1);
    constexpr double kExtent = 1e4;
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        // Points, with lines far larger than the extent in their cell (the wide list); lines of
        // about one size, each in a few bins of their cell; both on a lattice of bin-like steps.
        for (int i = 0; i < 8000; ++i) {
            const double x = i % 8 == 0 ? 500.0 * double(random() % 21) : u(random) * kExtent;
            const double y = i % 8 == 0 ? 500.0 * double(random() % 21) : u(random) * kExtent;
            AddPoint(s, x, y);
        }
        for (int i = 0; i < 40; ++i) {
            const double x = u(random) * kExtent, y = u(random) * kExtent;
            AddLine(s, x - 4 * kExtent, y - 4 * kExtent, x + 4 * kExtent, y + 4 * kExtent);
        }
        for (int i = 0; i < 8000; ++i) {
            const double x = u(random) * kExtent, y = u(random) * kExtent, d = 300.0 * (1.0 + u(random));
            AddLine(s, x, y, x + d, y + d * u(random));
        }
        layer->UpdateGrid(&s);
        // Removed after the regrid: their entries stay, with their ids.
        for (int i = 0; i < 500; ++i)
            s.RemoveObject(int64_t(random() % 16000));
    }
    CVectorGridIndex* grid = layer->GetGridIndex();
    std::vector<std::shared_ptr<const ov::VectorGridCellBins>> crowded;
    for (int level = 0; level < grid->GetLevelCount(); ++level) {
        const VECTOR_GRID_LEVEL& l = grid->GetLevel(level)->GetRecord();
        for (int row = 0; row < l.rows; ++row)
            for (int col = 0; col < l.columns; ++col)
                if (auto bins = grid->GetCellBins(level, col, row))
                    crowded.push_back(bins);
    }
    ASSERT_GE(crowded.size(), 2u) << "the points' cell and a cell of the lines are crowded";

    std::vector<COV_RectD> areas;
    for (int i = 0; i < 150; ++i) {
        // From a few units to the whole extent.
        const double w = kExtent * std::pow(u(random), 4), h = kExtent * std::pow(u(random), 4);
        const double x = u(random) * kExtent - w / 2, y = u(random) * kExtent - h / 2;
        areas.emplace_back(x, y + h, x + w, y);
    }
    for (int i = 0; i < 30; ++i) {
        // On the lattice, of no size or a lattice step wide.
        const double x = 500.0 * double(random() % 21), y = 500.0 * double(random() % 21);
        areas.emplace_back(x, y, x, y);
        areas.emplace_back(x, y + 500.0, x + 500.0, y);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    areas.emplace_back(2000.0, 1000.0, 3000.0, 2000.0);  // reversed: top below bottom
    areas.emplace_back(nan, 5000.0, 6000.0, 4000.0);

    Ckor_VectorObjectStream byId(layer.get(), 1);
    int listed = 0, severalBins = 0, withWide = 0, refused = 0, removed = 0;
    for (const auto& bins : crowded)
        for (const COV_RectD& a : areas) {
            ASSERT_TRUE(bins->LiveCopies());
            std::vector<uint64_t> bits;
            const bool exact = bins->Mark(a.left, a.bottom, a.right, a.top, &bits);
            std::vector<uint32_t> positions;
            std::vector<int64_t> ids;
            std::vector<int8_t> kinds;
            std::vector<ov::VectorGridCellBins::Live> live;
            const bool list = bins->List(a.left, a.bottom, a.right, a.top, &positions, &ids, &kinds, &live);
            const bool placed = a.left <= a.right && a.bottom <= a.top;
            const int64_t bins2 = placed ? (int64_t(bins->Column(a.right)) - bins->Column(a.left) + 1) *
                                               (int64_t(bins->Row(a.top)) - bins->Row(a.bottom) + 1)
                                         : 0;
            EXPECT_EQ(list, placed && bins2 + 1 <= 9) << a.left << ' ' << a.top << ' ' << a.right << ' ' << a.bottom;
            if (!list) {
                ++refused;
                EXPECT_TRUE(positions.empty() && ids.empty() && kinds.empty() && live.empty());
                continue;
            }
            ASSERT_TRUE(exact);
            ++listed;
            severalBins += bins2 > 1 ? 1 : 0;
            std::vector<uint32_t> marked;
            for (size_t word = 0; word < bits.size(); ++word)
                for (int b = 0; b < 64; ++b)
                    if (bits[word] >> b & 1)
                        marked.push_back(uint32_t(word * 64 + size_t(b)));
            ASSERT_EQ(positions, marked) << a.left << ' ' << a.top << ' ' << a.right << ' ' << a.bottom;
            ASSERT_EQ(ids.size(), positions.size());
            ASSERT_EQ(kinds.size(), positions.size());
            ASSERT_EQ(live.size(), positions.size());
            bool wide = false;
            for (size_t i = 0; i < positions.size(); ++i) {
                EXPECT_EQ(ids[i], bins->ids[positions[i]]);
                EXPECT_EQ(kinds[i], bins->checkedKinds[positions[i]]);
                int visible = -1, active = -1;
                const bool opens = byId.GetVectorObject(ids[i], &visible, &active) != nullptr;
                EXPECT_EQ(live[i].recordSize > 0, opens) << ids[i];
                EXPECT_EQ(live[i].visible, visible) << ids[i];
                EXPECT_EQ(live[i].active, active) << ids[i];
                removed += opens ? 0 : 1;
                wide = wide || std::find(bins->wide.begin(), bins->wide.end(), positions[i]) != bins->wide.end();
            }
            withWide += wide ? 1 : 0;
        }
    // The cases above all came up.
    EXPECT_GT(listed, 0);
    EXPECT_GT(severalBins, 0);
    EXPECT_GT(withWide, 0);
    EXPECT_GT(refused, 2);
    EXPECT_GT(removed, 0);
}


// A bulk load whose grid registrations wait leaves the grid that adding object by object leaves
// (the same cells, ids in the same order, the same kept bounds), and every search gives the same
// ids in the same order: registered by the final regrid or, with no regrid, in the grid as it
// stands, at the layer's UpdateGrid or when the stream stops; into a new layer and into one with
// a grid of many cells already; with searches, replacements and removals in between.
TEST_F(VectorLayerScene, DeferredGridAddsLeaveTheGridOfObjectByObjectAdds)
{
    struct Case {
        const char* name;
        int before;  // objects added and regridded first, object by object
        int count;   // objects of the bulk load
        bool regrid; // UpdateGrid at its end
        bool edits;  // a search, a replacement and a removal half-way
    };
    const Case cases[] = {
        {"few objects, one cell, no rebuild", 0, 500, true, false},
        {"enough for a rebuild", 0, 3000, true, false},
        {"registered when the stream stops", 0, 700, false, false},
        {"into a grid of many cells, at the stop", 2500, 900, false, false},
        {"into a grid of many cells, then a regrid", 2500, 900, true, false},
        {"edits half-way", 0, 1200, false, true},
        {"edits half-way into many cells", 2500, 1200, false, true},
    };
    uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++seed;
        std::mt19937 random(seed);
        // The first objects near the origin, the bulk reaching beyond them.
        const std::vector<BulkObject> first = BulkObjects(random, c.before, 100.0);
        const std::vector<BulkObject> bulk = BulkObjects(random, c.count, 160.0);
        auto fill = [&](CVectorLayer* l, bool defer) {
            if (c.before > 0) {
                Ckor_VectorObjectStream s(l, 2);
                for (const BulkObject& b : first)
                    AddBulkObject(l, s, b);
                l->UpdateGrid(&s);
            }
            Ckor_VectorObjectStream s(l, 2);
            if (defer)
                s.DeferGridAdds();
            for (size_t i = 0; i < bulk.size(); ++i) {
                ASSERT_EQ(AddBulkObject(l, s, bulk[i]), int64_t(c.before) + int64_t(i));
                if (c.edits && i == bulk.size() / 2) {
                    Ckor_SearchVectorObject search;
                    search.SetArea(-50, 50, 50, -50);
                    int found = 0;
                    for (Ckor_VectorObject* o = s.GetFirstObjectBound(&search, nullptr, nullptr); o;
                         o = s.GetNextObjectBound(&search, nullptr, nullptr))
                        ++found;
                    EXPECT_GT(found, 0);
                    const int64_t last = int64_t(c.before) + int64_t(i);
                    Ckor_VectorObject* moved = l->CreateObject(OV_VECTOR_POINT);
                    tagOV_POINT3DD p{155, -155, 0};
                    moved->GetObjPoint()->SetPoints(1, &p);
                    EXPECT_EQ(s.ReplaceObject(last - 1, moved), last - 1);
                    Ckor_VectorObject::DeleteObject(moved);
                    s.RemoveObject(last - 2);
                }
            }
            if (c.regrid)
                l->UpdateGrid(&s);
        };
        LayerPtr oneByOne(new CVectorLayer(&app));
        LayerPtr deferred(new CVectorLayer(&app));
        fill(oneByOne.get(), false);
        fill(deferred.get(), true);
        if (HasFatalFailure())
            return;
        const std::vector<double> expected = GridContents(oneByOne.get());
        const std::vector<double> got = GridContents(deferred.get());
        EXPECT_EQ(FirstDifference(expected, got), -1) << expected.size() << " values against " << got.size();
        EXPECT_EQ(SearchAnswers(deferred.get(), seed, 160.0), SearchAnswers(oneByOne.get(), seed, 160.0));
        if (c.regrid && c.count + c.before > 2048) {
            const VECTOR_GRID_LEVEL& l0 = deferred->GetGridIndex()->GetLevel(0)->GetRecord();
            EXPECT_GT(int64_t(l0.columns) * l0.rows, 1);  // the case rebuilt the grid
        }
    }
}

// A grid built anew registers every stored record as the object read back by id gives it: the
// same kind, bound and size under the id the record names, marked checked only where that is
// the id itself, and nothing for a removed id or a record that does not open. The records are
// changed after they were added while their registrations still wait, with removals first or
// through a record's view or its reference alone (what the stream noted of each record as it
// was added is then out of date).
TEST_F(VectorLayerScene, RebuiltGridRegistersWhatEachRecordOpensAs)
{
    std::mt19937 random(21);
    const std::vector<BulkObject> objects = BulkObjects(random, 3000, 160.0);
    struct Case {
        const char* name;
        bool removals, record, reference;  // which changes are made
    };
    const Case cases[] = {
        {"removals first", true, true, true},
        {"a record changed through its view", false, true, false},
        {"a reference changed", false, false, true},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.name);
        LayerPtr l(new CVectorLayer(&app));
        {
            Ckor_VectorObjectStream s(l.get(), 2);
            s.DeferGridAdds();
            for (const BulkObject& b : objects)
                AddBulkObject(l.get(), s, b);
            if (change.removals)
                for (int64_t id : {5, 700, 2999})
                    s.RemoveObject(id);
            // A record that names another id, and one whose reference gives it a size it does not
            // have.
            if (change.record) {
                ov::VectorCommon c;
                s.GetVectorObject(10, nullptr, nullptr)->GetCommon(&c);
                c.id = 11;
                s.GetVectorObject(10, nullptr, nullptr)->SetCommon(c);
            }
            if (change.reference)
                s.GetRef(20)->recordSize -= 8;
            l->UpdateGrid(&s);
        }
        // (registered id, left, top, right, bottom, size, kind, checked), once each.
        using Entry = std::tuple<int64_t, double, double, double, double, double, int, int>;
        std::vector<Entry> expected;
        {
            Ckor_VectorObjectStream r(l.get(), 1);
            for (int64_t id = 0; id < int64_t(objects.size()); ++id)
                if (Ckor_VectorObject* o = r.GetVectorObject(id, nullptr, nullptr)) {
                    ov::VectorCommon c;
                    o->GetCommon(&c);
                    expected.emplace_back(c.id, c.bound.left, c.bound.top, c.bound.right, c.bound.bottom,
                                          c.kind != 0 ? c.objectSize : 0.0, c.kind, c.id == id ? 1 : 0);
                }
        }
        EXPECT_EQ(expected.size(), objects.size() - (change.removals ? 3 : 0) - (change.reference ? 1 : 0));
        std::vector<Entry> got;
        CVectorGridIndex* grid = l->GetGridIndex();
        ASSERT_GT(int64_t(grid->GetLevel(0)->GetRecord().columns) * grid->GetLevel(0)->GetRecord().rows, 1);
        for (int i = 0; i < grid->GetLevelCount(); ++i) {
            const VECTOR_GRID_LEVEL& level = grid->GetLevel(i)->GetRecord();
            for (int row = 0; row < level.rows; ++row)
                for (int col = 0; col < level.columns; ++col)
                    for (int64_t block = grid->GetLevel(i)->GetFirstBlock(col, row); block >= 0;) {
                        VECTOR_GRID_BLOCK header;
                        std::vector<int64_t> ids(ov::kGridBlockCapacity);
                        std::vector<ov::VectorGridEntryBound> bounds(ov::kGridBlockCapacity);
                        int count = 0;
                        ASSERT_TRUE(grid->ReadBlock(block, &header, ids.data(), &count));
                        ASSERT_TRUE(grid->ReadBlockBounds(block, count, bounds.data()));
                        for (int k = 0; k < count; ++k) {
                            const ov::VectorGridEntryBound& e = bounds[size_t(k)];
                            got.emplace_back(ids[size_t(k)], e.left, e.top, e.right, e.bottom, e.size, e.kind,
                                             e.checked);
                        }
                        block = header.next > 0 ? header.next : -1;
                    }
        }
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, expected);
    }
}

// Borders at values a float cannot hold, near zero, large and beyond a float's range: a search
// whose area touches an object's bound exactly finds it (borders count), one that stops a
// double's step short does not.
TEST_F(VectorLayerScene, AreaSearchesTouchBordersToTheLastBit)
{
    const double spots[][2] = {{0.1, 0.7}, {1e-30, -1e-30}, {16777217.0, -16777219.0}, {1e8 + 0.3, 3e7 + 0.1},
                               {1e39, -1e39}, {-2.5e38, 3.5e38}};
    std::vector<COV_Rect3DD> bounds;
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (const auto& spot : spots) {
            const double x = spot[0], y = spot[1];
            const double w = std::fabs(x) * 1e-9 + 1e-40, h = std::fabs(y) * 1e-9 + 1e-40;
            Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
            tagOV_POINT3DD p[2] = {{x, y, 0}, {x + w, y - h, 0}};
            o->GetObjLine()->SetNumSection(1);
            o->GetObjLine()->SetPoints(0, 2, p);
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
            bounds.emplace_back(x, y, x + w, y - h);
        }
        layer->UpdateGrid(&s);
    }
    Ckor_VectorObjectStream r(layer.get(), 1);
    auto finds = [&](int64_t id, double left, double top, double right, double bottom) {
        Ckor_SearchVectorObject search;
        search.SetArea(left, top, right, bottom);
        for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
             o = r.GetNextObjectBound(&search, nullptr, nullptr))
            if (o->GetID() == id)
                return true;
        return false;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (size_t id = 0; id < bounds.size(); ++id) {
        SCOPED_TRACE(id);
        const COV_Rect3DD& b = bounds[id];
        const int64_t i = int64_t(id);
        // From the left, the right, above and below.
        EXPECT_TRUE(finds(i, b.left - 1e300, b.top, b.left, b.bottom));
        EXPECT_FALSE(finds(i, b.left - 1e300, b.top, std::nextafter(b.left, -inf), b.bottom));
        EXPECT_TRUE(finds(i, b.right, b.top, b.right + 1e300, b.bottom));
        EXPECT_FALSE(finds(i, std::nextafter(b.right, inf), b.top, b.right + 1e300, b.bottom));
        EXPECT_TRUE(finds(i, b.left, b.top + 1e300, b.right, b.top));
        EXPECT_FALSE(finds(i, b.left, b.top + 1e300, b.right, std::nextafter(b.top, inf)));
        EXPECT_TRUE(finds(i, b.left, b.bottom, b.right, b.bottom - 1e300));
        EXPECT_FALSE(finds(i, b.left, std::nextafter(b.bottom, -inf), b.right, b.bottom - 1e300));
    }
}

// Two searches walked by turns on one read stream each find what they find walked alone, in
// the same order.
TEST_F(VectorLayerScene, SearchesWalkedByTurnsOnOneStreamKeepTheirOwnPlace)
{
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<double> u(0, 1000), side(0, 60);
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (int i = 0; i < 5000; ++i) {
            const double x = u(random), y = u(random), d = i % 4 ? side(random) : 0.0;
            Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
            tagOV_POINT3DD p[2] = {{x, y, 0}, {x + d, y - d, 0}};
            o->GetObjLine()->SetNumSection(1);
            o->GetObjLine()->SetPoints(0, 2, p);
            s.AddObject(o, 0);
            Ckor_VectorObject::DeleteObject(o);
        }
        layer->UpdateGrid(&s);
    }
    Ckor_VectorObjectStream r(layer.get(), 1);
    const double areas[2][4] = {{100, 600, 400, 300}, {250, 500, 700, 200}};
    std::vector<int64_t> alone[2], byTurns[2];
    for (int k = 0; k < 2; ++k) {
        Ckor_SearchVectorObject search;
        search.SetArea(areas[k][0], areas[k][1], areas[k][2], areas[k][3]);
        for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, nullptr, nullptr); o;
             o = r.GetNextObjectBound(&search, nullptr, nullptr))
            alone[k].push_back(o->GetID());
    }
    ASSERT_GT(alone[0].size(), 100u);
    ASSERT_GT(alone[1].size(), 100u);
    Ckor_SearchVectorObject searches[2];
    Ckor_VectorObject* at[2] = {};
    for (int k = 0; k < 2; ++k) {
        searches[k].SetArea(areas[k][0], areas[k][1], areas[k][2], areas[k][3]);
        at[k] = r.GetFirstObjectBound(&searches[k], nullptr, nullptr);
    }
    while (at[0] || at[1])
        for (int k = 0; k < 2; ++k)
            if (at[k]) {
                byTurns[k].push_back(at[k]->GetID());
                at[k] = r.GetNextObjectBound(&searches[k], nullptr, nullptr);
            }
    EXPECT_EQ(byTurns[0], alone[0]);
    EXPECT_EQ(byTurns[1], alone[1]);
}

namespace {

// What a reader can ask of an object, flattened: kind, id, bound, size, then each section's
// vertices (or the points of a point set) and the measures.
std::vector<double> ObjectAnswers(Ckor_VectorObject* o)
{
    std::vector<double> out;
    COV_Rect3DD b;
    o->GetBoundRect(&b, 0);
    ov::VectorCommon c;
    o->GetCommon(&c);
    out.insert(out.end(), {double(o->GetType()), double(o->GetID()), b.left, b.top, b.right, b.bottom, b.zTop,
                           b.zBottom, c.objectSize, double(c.recordSize)});
    if (Ckor_VectorPoint* p = o->GetObjPoint()) {
        const uint32_t n = p->GetNumPoints();
        out.push_back(double(n));
        for (uint32_t i = 0; i < n && p->GetData(); ++i)
            out.insert(out.end(), {p->GetData()[i].x, p->GetData()[i].y});
    }
    auto* view = dynamic_cast<CVectorRecordView*>(o);
    if (view && (o->GetObjLine() || o->GetObjPolygon())) {
        const uint32_t sections = view->GetNumSection();
        out.push_back(double(sections));
        std::vector<tagOV_POINT3DD> scratch;
        for (uint32_t s = 0; s < sections; ++s) {
            const uint32_t n = view->GetNumPoints(int(s));
            const tagOV_POINT3DD* v = view->ReadData(int(s), &scratch);
            out.push_back(double(n));
            for (uint32_t i = 0; i < n && v; ++i)
                out.insert(out.end(), {v[i].x, v[i].y});
        }
        // Whether the bound's middle lies inside (a polygon) or on (a line): the region at work.
        COV_Point3DD middle((b.left + b.right) / 2, (b.top + b.bottom) / 2, 0.0);
        out.push_back(double(view->IsPointBelong(&middle, 1.0)));
    }
    double length = 0.0, area = 0.0;
    o->GetMeasures(&length, &area);
    out.insert(out.end(), {length, area});
    return out;
}

// The hits of one area search, in the order found, each checked against its object read by id:
// the same visible and active flags and, with `answers`, the same answers to a reader.
std::vector<int64_t> SearchHitsCheckedById(Ckor_VectorObjectStream& r, Ckor_VectorObjectStream& byId, double left,
                                           double top, double right, double bottom, const std::string& label,
                                           bool answers)
{
    Ckor_SearchVectorObject search;
    search.SetArea(left, top, right, bottom);
    std::vector<int64_t> found;
    int visible = -1, active = -1;
    for (Ckor_VectorObject* o = r.GetFirstObjectBound(&search, &visible, &active); o;
         o = r.GetNextObjectBound(&search, &visible, &active)) {
        const int64_t id = search.State()->lastId;
        found.push_back(id);
        int visibleById = -2, activeById = -2;
        Ckor_VectorObject* opened = byId.GetVectorObject(id, &visibleById, &activeById);
        if (!opened) {
            ADD_FAILURE() << label << " no object by id " << id;
            continue;
        }
        if (answers) {
            EXPECT_EQ(ObjectAnswers(o), ObjectAnswers(opened)) << label << ' ' << id;
        }
        EXPECT_EQ(visible, visibleById) << label << ' ' << id;
        EXPECT_EQ(active, activeById) << label << ' ' << id;
    }
    return found;
}

}  // namespace

// Crowded cells of points, lines and polygons beside cells of few entries, edited after the
// regrid (kinds replaced by others, objects removed and added): every object an area search
// hands out answers as the same id's record opened by id does, and the search gives exactly the
// live objects that meet its area.
TEST_F(VectorLayerScene, CrowdedCellHitsAnswerAsTheRecordsOpenedById)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<double> u(0, 1);
    constexpr double kExtent = 1e4;
    std::vector<BulkObject> objects;
    for (int i = 0; i < 20000; ++i) {
        // Half points, a quarter each lines and polygons; the shapes of about one size, so that
        // the cells of their level are crowded too.
        const double x = u(random) * kExtent, y = u(random) * kExtent;
        const double w = kExtent * (0.2 + 0.05 * u(random)), h = kExtent * (0.2 + 0.05 * u(random));
        const int kind = i % 2 == 0 ? OV_VECTOR_POINT : i % 4 == 1 ? OV_VECTOR_LINE : OV_VECTOR_POLYGON;
        objects.push_back({kind, {{x, y, 0}, {x + w, y, 0}, {x + w, y - h, 0}, {x, y - h, 0}}});
    }
    for (int i = 0; i < 3000; ++i) {
        // Lines and polygons of every size below, in cells of few entries on the finer levels.
        const double x = u(random) * kExtent, y = u(random) * kExtent, d = 0.3 * kExtent * std::pow(u(random), 3);
        objects.push_back({i % 2 == 0 ? OV_VECTOR_LINE : OV_VECTOR_POLYGON,
                           {{x, y, 0}, {x + d, y, 0}, {x + d, y - d / 2, 0}, {x, y - d, 0}}});
    }
    std::vector<bool> alive(objects.size(), true);
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (const BulkObject& b : objects)
            AddBulkObject(layer.get(), s, b);
        layer->UpdateGrid(&s);
        // After the regrid: objects replaced by ones of another kind elsewhere, removed, added.
        for (int i = 0; i < 600; ++i) {
            const size_t id = size_t(random() % objects.size());
            const double x = u(random) * kExtent, y = u(random) * kExtent, d = kExtent * u(random) / 2;
            BulkObject& b = objects[id];
            b.kind = b.kind == OV_VECTOR_POINT ? OV_VECTOR_POLYGON : b.kind == OV_VECTOR_LINE ? OV_VECTOR_POINT
                                                                                             : OV_VECTOR_LINE;
            b.points = {{x, y, 0}, {x + d, y, 0}, {x + d, y - d, 0}, {x, y - d, 0}};
            Ckor_VectorObject* o = layer->CreateObject(b.kind);
            if (b.kind == OV_VECTOR_POINT) {
                o->GetObjPoint()->SetPoints(1, b.points.data());
            } else if (b.kind == OV_VECTOR_LINE) {
                o->GetObjLine()->SetNumSection(1);
                o->GetObjLine()->SetPoints(0, int(b.points.size()), b.points.data());
            } else {
                o->GetObjPolygon()->SetPolygonSize(1);
                o->GetObjPolygon()->AddPoints(0, int(b.points.size()), b.points.data());
            }
            ASSERT_EQ(s.ReplaceObject(int64_t(id), o), int64_t(id));
            Ckor_VectorObject::DeleteObject(o);
            alive[id] = true;
        }
        for (int i = 0; i < 400; ++i) {
            const size_t id = size_t(random() % objects.size());
            s.RemoveObject(int64_t(id));
            alive[id] = false;
        }
        for (int i = 0; i < 300; ++i) {
            const double x = u(random) * kExtent, y = u(random) * kExtent;
            objects.push_back({OV_VECTOR_POLYGON, {{x, y, 0}, {x + 3e3, y, 0}, {x + 3e3, y - 4e3, 0}, {x, y - 4e3, 0}}});
            alive.push_back(true);
            ASSERT_EQ(AddBulkObject(layer.get(), s, objects.back()), int64_t(objects.size() - 1));
        }
    }
    CVectorGridIndex* grid = layer->GetGridIndex();
    ASSERT_NE(grid->GetCellBins(grid->GetLevelCount() - 1, 0, 0), nullptr) << "the points' cell is crowded";
    Ckor_VectorObjectStream r(layer.get(), 1);
    Ckor_VectorObjectStream byId(layer.get(), 1);
    for (const int64_t id : {int64_t(1), int64_t(3)}) {
        Ckor_VectorObject* shape = byId.GetVectorObject(id, nullptr, nullptr);
        COV_Rect3DD b;
        shape->GetBoundRect(&b, 0);
        const int level = grid->GetObjectLevel(shape);
        const ov::GridCellRange cells = grid->GetLevel(level)->GetCellRange(b);
        EXPECT_NE(grid->GetCellBins(level, cells.col0, cells.row0), nullptr) << "the shapes' cells are crowded";
    }

    const COV_Rect3DD areas[] = {
        {100.0, 9900.0, 9900.0, 100.0}, {2000.0, 3000.0, 2500.0, 2500.0}, {7000.0, 7000.0, 7000.0, 7000.0},
        {-100.0, 11000.0, 4000.0, 6000.0}, {4999.0, 5001.0, 5001.0, 4999.0},
    };
    size_t total = 0;
    for (const COV_Rect3DD& a : areas) {
        std::vector<int64_t> found = SearchHitsCheckedById(r, byId, a.left, a.top, a.right, a.bottom, "", true);
        std::vector<int64_t> expected;
        for (size_t id = 0; id < objects.size(); ++id) {
            if (!alive[id])
                continue;
            Ckor_VectorObject* o = byId.GetVectorObject(int64_t(id), nullptr, nullptr);
            COV_Rect3DD b;
            o->GetBoundRect(&b, 0);
            if (b.left <= a.right && b.right >= a.left && b.bottom <= a.top && b.top >= a.bottom)
                expected.push_back(int64_t(id));
        }
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, expected) << a.left << ' ' << a.top;
        total += found.size();
    }
    EXPECT_GT(total, 5000u);
}

// A crowded cell's hits are handed out from what its bins keep of their references: every later
// write of a reference's visibility, activity or deletion (through the layer's store, or through a
// writing stream, which leaves the grid as it is) shows in the next search at once, each hit
// answering as its reference does and a removed object no longer found.
TEST_F(VectorLayerScene, CrowdedCellHitsFollowReferenceWritesMadeAfterTheBins)
{
    std::mt19937 random(21);
    std::uniform_real_distribution<double> u(0, 1);
    constexpr double kExtent = 1e4;
    constexpr int kPoints = 12000;
    std::vector<std::pair<double, double>> places;
    {
        Ckor_VectorObjectStream s(layer.get(), 2);
        for (int i = 0; i < kPoints; ++i) {
            const double x = u(random) * kExtent, y = u(random) * kExtent;
            places.emplace_back(x, y);
            AddPoint(s, x, y);
        }
        layer->UpdateGrid(&s);
    }
    CVectorGridIndex* grid = layer->GetGridIndex();
    ASSERT_NE(grid->GetCellBins(grid->GetLevelCount() - 1, 0, 0), nullptr) << "the points' cell is crowded";
    // Areas of a few bins, each about a handful of points.
    std::vector<COV_RectD> areas;
    for (int i = 0; i < 40; ++i) {
        const double x = u(random) * kExtent, y = u(random) * kExtent, side = 100.0 + 300.0 * u(random);
        areas.emplace_back(x, y + side, x + side, y);
    }
    std::vector<bool> alive(size_t(kPoints), true);
    auto in = [](const std::pair<double, double>& p, const COV_RectD& a) {
        return p.first >= a.left && p.first <= a.right && p.second >= a.bottom && p.second <= a.top;
    };
    // Every search of every area against the references read one by one.
    auto check = [&](const char* after) {
        Ckor_VectorObjectStream r(layer.get(), 1);
        Ckor_VectorObjectStream byId(layer.get(), 1);
        size_t hits = 0;
        for (const COV_RectD& a : areas) {
            std::vector<int64_t> found =
                SearchHitsCheckedById(r, byId, a.left, a.top, a.right, a.bottom, after, false);
            std::vector<int64_t> expected;
            for (size_t id = 0; id < places.size(); ++id) {
                if (alive[id] && in(places[id], a))
                    expected.push_back(int64_t(id));
            }
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected) << after << ' ' << a.left << ' ' << a.top;
            hits += found.size();
        }
        EXPECT_GT(hits, 100u) << after;
    };
    check("before any write");
    // The ids of the areas' points, the ones whose references the writes below change.
    std::vector<int64_t> inAreas;
    for (size_t id = 0; id < places.size(); ++id)
        for (const COV_RectD& a : areas)
            if (in(places[id], a)) {
                inAreas.push_back(int64_t(id));
                break;
            }
    ASSERT_GT(inAreas.size(), 200u);
    for (size_t i = 0; i < inAreas.size(); i += 3)
        layer->Show(inAreas[i], i % 2 ? 0 : 7);
    check("shown");
    for (size_t i = 1; i < inAreas.size(); i += 4)
        layer->SetActiveMode(inAreas[i], i % 2 ? 4 : 1, 0);
    check("activated");
    // A value no copy of 16 bits holds is still given whole.
    layer->Show(inAreas[2], 1 << 20);
    check("shown wide");
    {
        Ckor_VectorObjectStream w(layer.get(), 2);
        for (size_t i = 2; i < inAreas.size(); i += 5) {
            w.RemoveObject(inAreas[i]);
            alive[size_t(inAreas[i])] = false;
        }
    }
    check("removed through a stream");
    {
        Ckor_VectorObjectStream w(layer.get(), 2);
        w.GetRef(inAreas[0])->activeMode = 2;
        w.GetRef(inAreas[3])->visible = 0;
    }
    check("written through a stream's reference");
    for (size_t i = 1; i < inAreas.size(); i += 4)
        alive[size_t(inAreas[i])] = false;
    layer->RemoveAllActive();
    check("active ones removed");
    // Bins made anew keep the written fields.
    layer->UpdateGrid(nullptr);
    check("after a regrid");
}
