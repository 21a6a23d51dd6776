// The object stream over a layer double (a store of counters and two paged memories, a grid of
// one cell) and again over the real layer (its store, grid index and table): ids, removal and replacement with their counters, the records handed out in
// place with their styles, the modes, the area search, hit tests, and the search and hit-test
// records themselves.

#include <algorithm>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <typeinfo>
#include <vector>

#include "TestStyleKinds.h"
#include "VectorStreamDoubles.h"
#include "FakeApp.h"
#include "geo/GeoInfo.h"
#include "styles/StyleSet.h"
#include "vector/VectorItem.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorTable.h"
#include "vector/VectorRecordView.h"
#include "view/HitTestPoint.h"
#include "view/SearchVectorObject.h"
#include "VectorObjectPtr.h"

namespace {

using StreamObjectPtr = VectorObjectPtr;

StreamObjectPtr StreamLine(double x0, double y0, double x1, double y1)
{
    StreamObjectPtr o(CreateVectorItem(OV_VECTOR_LINE));
    tagOV_POINT3DD p[2] = {{x0, y0, 0}, {x1, y1, 0}};
    o->GetObjLine()->SetPoints(0, 2, p);
    return o;
}

StreamObjectPtr StreamPoints(std::initializer_list<tagOV_POINT3DD> points)
{
    StreamObjectPtr o(CreateVectorItem(OV_VECTOR_POINT));
    std::vector<tagOV_POINT3DD> v(points);
    o->GetObjPoint()->SetPoints(int(v.size()), v.data());
    return o;
}

// The layer double: what the stream calls is counted, and the double's own insides are read.
struct DoubleStreamHost {
    static constexpr bool kDouble = true;
    FakeApp app;
    std::unique_ptr<CStyleSet> set = std::make_unique<CStyleSet>("layer");
    std::unique_ptr<FakeVectorLayer> layer = std::make_unique<FakeVectorLayer>(set.get(), &app);
    ~DoubleStreamHost()
    {
        layer.reset();
        set.reset();
    }
    Ckor_Vector* Layer() { return layer.get(); }
    CStyleSet* Set() { return set.get(); }
    ov::VectorStoreLink* Store() { return &layer->store; }
    int64_t Rows() { return layer->rows.rows; }
    double AreaSum() { return layer->areaSum; }
    int64_t GridAdds() { return static_cast<OneCellGrid*>(layer->grid.get())->adds; }
    // Inside the writing stream: the reference record's mode and the store's list.
    void Activate(Ckor_VectorObjectStream& writer, int64_t id)
    {
        writer.GetRef(id)->activeMode = 4;
        layer->store.active = {id};
    }
    void AfterActivate(int64_t) {}
};

// The real layer: its object store, grid index and attribute table.
struct RealStreamHost {
    static constexpr bool kDouble = false;
    struct Deleter {
        void operator()(CVectorLayer* l) const { l->DeleteObject(); }
    };
    FakeApp app;
    std::unique_ptr<CVectorLayer, Deleter> layer{new CVectorLayer(&app)};
    Ckor_Vector* Layer() { return layer.get(); }
    CStyleSet* Set() { return dynamic_cast<CStyleSet*>(layer->GetStyleSet()); }
    ov::VectorStoreLink* Store() { return layer->GetStore(); }
    int64_t Rows() { return layer->GetTable()->GetRowCount(); }
    double AreaSum() { return layer->GetLayerData()->GetAreaSum(); }
    int64_t GridAdds() { return 0; }
    void Activate(Ckor_VectorObjectStream&, int64_t) {}
    void AfterActivate(int64_t id) { layer->SetActiveMode(id, 4, 0); }
};

template <class Host>
struct StreamScene : ::testing::Test {
    StreamScene() { InstallTestStyleKinds(); }
    ~StreamScene() override
    {
        host.reset();
        RemoveTestStyleKinds();
    }
    std::unique_ptr<Host> host = std::make_unique<Host>();
    Ckor_Vector* L() { return host->Layer(); }
    int64_t Objects() { return L()->GetVectorInfo()->GetObjectsCount(); }
    CGeoInfo* Geo() { return L()->GetVectorInfo()->GetGeoInfoA(); }
};

using StreamHosts = ::testing::Types<DoubleStreamHost, RealStreamHost>;
TYPED_TEST_SUITE(StreamScene, StreamHosts);

}  // namespace

TYPED_TEST(StreamScene, IdsRemovalAndReplacement)
{
    Ckor_VectorObjectStream stream(this->L(), 2);
    ASSERT_EQ(stream.GetMode(), 2);
    StreamObjectPtr a = StreamLine(0, 0, 1, 1);
    a->SetCommon([] { ov::VectorCommon c; c.id = 42; c.kind = OV_VECTOR_LINE; return c; }());
    EXPECT_EQ(stream.AddObject(a.get(), 0), 0);
    EXPECT_EQ(a->GetID(), 42);  // the caller's object keeps its id
    EXPECT_EQ(stream.AddObject(StreamLine(2, 2, 3, 3).get(), 1), 1);
    EXPECT_EQ(stream.AddObject(StreamLine(4, 4, 5, 5).get(), 0), 2);
    if constexpr (TypeParam::kDouble) {
        EXPECT_EQ(this->host->layer->lastFlag, 0);
        EXPECT_EQ(this->host->layer->updates, 3);
    }
    EXPECT_EQ(this->L()->GetLineCount(), 3);
    EXPECT_EQ(this->host->Rows(), 3);
    EXPECT_EQ(this->Objects(), 3);
    EXPECT_DOUBLE_EQ(this->host->AreaSum(), 3.0);
    Ckor_VectorObject* stored = stream.GetVectorObject(1, nullptr, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetID(), 1);
    EXPECT_EQ(stored->IsLive(), 0);

    stream.RemoveObject(1);
    EXPECT_EQ(stream.GetVectorObject(1, nullptr, nullptr), nullptr);
    EXPECT_EQ(this->L()->GetLineCount(), 2);
    stream.RemoveObject(1);  // again: nothing
    stream.RemoveObject(99);
    EXPECT_EQ(this->L()->GetLineCount(), 2);
    EXPECT_EQ(stream.AddObject(StreamLine(6, 6, 7, 7).get(), 0), 3);
    EXPECT_EQ(this->L()->GetLineCount(), 3);

    // Replacing the removed id brings it back, counted once (a point set now).
    const int64_t sizeBefore = this->host->Store()->GetObjectMemory()->GetMemSize(1);
    EXPECT_EQ(stream.ReplaceObject(1, StreamPoints({{9, 9, 0}}).get()), 1);
    EXPECT_EQ(this->L()->GetLineCount(), 3);
    EXPECT_EQ(this->L()->GetPointCount(), 1);
    EXPECT_GT(this->host->Store()->GetObjectMemory()->GetMemSize(1), sizeBefore);
    ASSERT_NE(stream.GetVectorObject(1, nullptr, nullptr), nullptr);
    EXPECT_EQ(stream.GetVectorObject(1, nullptr, nullptr)->GetType(), OV_VECTOR_POINT);
    // Replacing a live id counts the old kind down and the new one up.
    EXPECT_EQ(stream.ReplaceObject(0, StreamPoints({{1, 1, 0}}).get()), 0);
    EXPECT_EQ(this->L()->GetLineCount(), 2);
    EXPECT_EQ(this->L()->GetPointCount(), 2);
    // The id equal to the count appends once; above it nothing is stored.
    const int64_t adds = this->host->GridAdds();
    EXPECT_EQ(stream.ReplaceObject(4, StreamLine(0, 0, 2, 2).get()), 4);
    if constexpr (TypeParam::kDouble) {
        EXPECT_EQ(this->host->GridAdds(), adds + 1);
    }
    EXPECT_EQ(this->host->Rows(), 5);
    // A record of this very stream can be stored again: its bytes are taken before the append.
    Ckor_VectorObject* record = stream.GetVectorObject(3, nullptr, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(stream.AddObject(record, 0), 5);
    Ckor_VectorObject* again = stream.GetVectorObject(5, nullptr, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetID(), 5);
    EXPECT_EQ(again->GetObjLine()->GetData(0)[1].y, 7.0);
    EXPECT_EQ(stream.ReplaceObject(9, StreamLine(0, 0, 2, 2).get()), -1);
    EXPECT_EQ(this->host->Store()->GetRecordCount(), 6);
    EXPECT_EQ(stream.ReplaceObject(-1, StreamLine(0, 0, 2, 2).get()), -1);
    EXPECT_EQ(stream.AddObject(nullptr, 0), -1);
    EXPECT_EQ(stream.ReplaceObject(0, nullptr), -1);
}

// A pass that gives many records one style counts the holders as it goes and settles them once:
// the records then hold the new style through one handle, the old style's handle is gone with
// its reference, and a record that already had the style changes no count.
TYPED_TEST(StreamScene, ATalliedRestyleSettlesTheHoldersAtItsEnd)
{
    COV_StyleObject* before = this->host->Set()->CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* after = this->host->Set()->CreateStyle(OV_STYLE_LINE);
    {
        Ckor_VectorObjectStream stream(this->L(), 2);
        for (int i = 0; i < 5; ++i) {
            StreamObjectPtr line = StreamLine(0, 0, 1 + i, 1);
            if (i < 3)
                line->SetStyle(before);
            else if (i == 3)
                line->SetStyle(after);
            ASSERT_EQ(stream.AddObject(line.get(), 0), i);
        }
    }
    ov::VectorStyleHandles* table = this->host->Store()->GetStyleHandles();
    EXPECT_EQ(table->GetCount(), 2u);
    EXPECT_EQ(Kernel(before)->GetRefCount(), 2);  // the set, the table
    {
        Ckor_VectorObjectStream stream(this->L(), 2);
        ov::VectorStyleTally tally(table, after);
        for (int64_t id = 0; id < 5; ++id) {
            Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
            ASSERT_NE(object, nullptr);
            ASSERT_TRUE(typeid(*object) == typeid(CVectorRecordView));
            auto* view = static_cast<CVectorRecordView*>(object);
            view->TallyStyles(&tally);
            object->SetStyle(after);
            view->TallyStyles(nullptr);
        }
        // Until the pass ends, the old style keeps its handle.
        EXPECT_EQ(table->GetCount(), 2u);
    }
    EXPECT_EQ(table->GetCount(), 1u);
    EXPECT_EQ(Kernel(before)->GetRefCount(), 1);
    EXPECT_EQ(Kernel(after)->GetRefCount(), 2);
    {
        Ckor_VectorObjectStream stream(this->L(), 2);
        for (int64_t id = 0; id < 5; ++id) {
            Ckor_VectorObject* object = stream.GetVectorObject(id, nullptr, nullptr);
            ASSERT_NE(object, nullptr);
            COV_StyleObject* held = object->GetStyle();
            EXPECT_EQ(held, after) << id;
            if (held)
                held->Release();
        }
        // Every holder was counted: the style goes with the last record that named it.
        for (int64_t id = 0; id < 5; ++id)
            ASSERT_EQ(stream.ReplaceObject(id, StreamLine(1, 1, 2, 2).get()), id);
    }
    EXPECT_EQ(table->GetCount(), 0u);
    EXPECT_EQ(Kernel(after)->GetRefCount(), 1);
}

// A drawing pass lends the records' styles from one memo that holds a reference on each for the
// pass, not one per draw, with the styles of interleaved kinds side by side; a handle let go of
// and given to another style meanwhile lends the new style, never the one it named before.
TYPED_TEST(StreamScene, APassLendsTheStyleAHandleNamesNow)
{
    COV_StyleObject* first = this->host->Set()->CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* second = this->host->Set()->CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* marker = this->host->Set()->CreateStyle(OV_STYLE_MARKER);
    ov::VectorStyleHandles table;
    const uint32_t handle = table.Acquire(first);
    const uint32_t other = table.Acquire(marker);
    {
        ov::VectorStyleMemo memo;
        for (int round = 0; round < 3; ++round) {
            EXPECT_EQ(memo.Lend(&table, handle), first);
            EXPECT_EQ(memo.Lend(&table, other), marker);
        }
        EXPECT_EQ(Kernel(first)->GetRefCount(), 3);  // the set, the table, the memo
        EXPECT_EQ(Kernel(marker)->GetRefCount(), 3);
        table.Release(handle);
        ASSERT_EQ(table.Acquire(second), handle);  // the freed handle goes to the next style
        EXPECT_EQ(memo.Lend(&table, handle), second);
        EXPECT_EQ(memo.Lend(&table, other), marker);
        EXPECT_EQ(memo.Lend(&table, 0), nullptr);
        EXPECT_EQ(memo.Lend(nullptr, handle), nullptr);
    }
    // The memo let go of every style it held.
    EXPECT_EQ(Kernel(first)->GetRefCount(), 1);
    EXPECT_EQ(Kernel(second)->GetRefCount(), 2);
    EXPECT_EQ(Kernel(marker)->GetRefCount(), 2);
    table.Release(handle);
    table.Release(other);
}

// Drawing reads a stored line's vertices section by section, in place or through a scratch
// copy: every section must give what GetData gives, before and after the view made its live
// copy of the region.
TYPED_TEST(StreamScene, ReadDataGivesEachSectionsVertices)
{
    const std::vector<std::vector<tagOV_POINT3DD>> sections = {
        {{1, 2, 3}},
        {{4, 5, 6}, {7, 8, 9}},
        {{10, 11, 12}, {13, 14, 15}, {16, 17, 18}, {19, 20, 21}, {22, 23, 24}},
    };
    StreamObjectPtr line(CreateVectorItem(OV_VECTOR_LINE));
    line->GetObjLine()->SetNumSection(int(sections.size()));
    for (size_t k = 0; k < sections.size(); ++k) {
        std::vector<tagOV_POINT3DD> points = sections[k];
        line->GetObjLine()->SetPoints(int(k), int(points.size()), points.data());
    }
    {
        Ckor_VectorObjectStream stream(this->L(), 2);
        ASSERT_EQ(stream.AddObject(line.get(), 0), 0);
    }
    Ckor_VectorObjectStream stream(this->L(), 1);
    Ckor_VectorObject* object = stream.GetVectorObject(0, nullptr, nullptr);
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(typeid(*object) == typeid(CVectorRecordView));
    auto* view = static_cast<CVectorRecordView*>(object);
    std::vector<tagOV_POINT3DD> scratch;
    for (bool copied : {false, true}) {
        if (copied) {
            ASSERT_NE(view->GetRegion(), nullptr);
        }
        for (size_t k = 0; k < sections.size(); ++k) {
            ASSERT_EQ(view->GetNumPoints(int(k)), sections[k].size());
            const tagOV_POINT3DD* read = view->ReadData(int(k), &scratch);
            ASSERT_NE(read, nullptr);
            for (size_t i = 0; i < sections[k].size(); ++i) {
                EXPECT_EQ(read[i].x, sections[k][i].x) << k << " " << i << (copied ? " copied" : "");
                EXPECT_EQ(read[i].y, sections[k][i].y) << k << " " << i << (copied ? " copied" : "");
                EXPECT_EQ(read[i].z, sections[k][i].z) << k << " " << i << (copied ? " copied" : "");
            }
        }
    }
    EXPECT_EQ(view->ReadData(-1, &scratch), nullptr);
    EXPECT_EQ(view->ReadData(int(sections.size()), &scratch), nullptr);
}

TYPED_TEST(StreamScene, RecordsInPlaceCarryTheirStyle)
{
    COV_StyleObject* style = this->host->Set()->CreateStyle(OV_STYLE_LINE);
    StreamObjectPtr line = StreamLine(0, 0, 10, 10);
    line->SetStyle(style);
    {
        Ckor_VectorObjectStream stream(this->L(), 2);
        EXPECT_EQ(stream.AddObject(line.get(), 0), 0);
    }
    EXPECT_EQ(Kernel(style)->GetRefCount(), 3);  // set, caller's object, the record
    line.reset();
    {
        Ckor_VectorObjectStream stream(this->L(), 1);
        Ckor_VectorObject* record = stream.GetVectorObject(0, nullptr, nullptr);
        ASSERT_NE(record, nullptr);
        COV_StyleObject* held = record->GetStyle();
        EXPECT_EQ(held, style);
        held->Release();
        // The record read into a live object through its bytes gives the same geometry.
        std::vector<uint8_t> copy(size_t(record->GetRecordSize()));
        ASSERT_EQ(record->Serialize(copy.data(), 0, copy.size()), int64_t(copy.size()));
        EXPECT_EQ(*reinterpret_cast<uint32_t*>(copy.data() + 80), 0u);
        StreamObjectPtr live(CreateVectorItem(OV_VECTOR_LINE));
        ASSERT_GT(live->Serialize(copy.data(), 1, copy.size()), 0);
        EXPECT_EQ(live->GetObjLine()->GetData(0)[1].x, 10.0);
        double length = 0, area = 0;
        record->GetMeasures(&length, &area);
        EXPECT_DOUBLE_EQ(length, std::sqrt(200.0));
        // In read mode the record's fields do not change.
        record->GetObjLine()->SetStyle(0x123u, 9u);
        VECTOR_LINE_STYLE values{};
        record->GetObjLine()->GetStyle(&values);
        EXPECT_EQ(values.width, 1);
        values.style->Release();
    }
    {
        // Replacing releases the old record's reference.
        Ckor_VectorObjectStream stream(this->L(), 2);
        EXPECT_EQ(stream.ReplaceObject(0, StreamLine(1, 1, 2, 2).get()), 0);
    }
    EXPECT_EQ(Kernel(style)->GetRefCount(), 1);
    EXPECT_EQ(this->host->Store()->GetStyleHandles()->GetCount(), 0u);
}

TYPED_TEST(StreamScene, ModesAreNotMixed)
{
    {
        Ckor_VectorObjectStream writer(this->L(), 2);
        writer.AddObject(StreamLine(0, 0, 1, 1).get(), 0);
    }
    Ckor_VectorObjectStream stream(this->L(), 0);
    EXPECT_EQ(stream.GetMode(), 0);
    EXPECT_EQ(stream.Start(0), 0);
    EXPECT_EQ(stream.Start(3), 0);
    EXPECT_EQ(stream.GetVectorObject(0, nullptr, nullptr), nullptr);  // not started
    EXPECT_EQ(stream.Start(1), 1);
    EXPECT_EQ(stream.Start(1), 1);
    // The other mode while started is refused at once instead of waiting for itself.
    auto refused = std::async(std::launch::async, [&] { return stream.Start(2); });
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(refused.get(), 0);
    EXPECT_EQ(stream.GetMode(), 1);
    // Read mode adds, replaces and removes nothing.
    EXPECT_EQ(stream.AddObject(StreamLine(0, 0, 1, 1).get(), 0), -1);
    EXPECT_EQ(stream.ReplaceObject(0, StreamLine(0, 0, 1, 1).get()), -1);
    stream.RemoveObject(0);
    EXPECT_EQ(this->host->Store()->GetRecordCount(), 1);
    EXPECT_NE(stream.GetVectorObject(0, nullptr, nullptr), nullptr);
    if constexpr (TypeParam::kDouble) {
        EXPECT_EQ(this->host->layer->updates, 1);
    }
    stream.Stop();
    EXPECT_EQ(stream.GetMode(), 0);
    stream.Stop();  // a second stop does nothing
    // The lock is free again: a writer can start.
    Ckor_VectorObjectStream writer(this->L(), 2);
    EXPECT_EQ(writer.GetMode(), 2);
}

TYPED_TEST(StreamScene, RecordsStayValidUntilStop)
{
    // An object memory in a swap file, mapped in the smallest windows, so that the records
    // lie in many windows of the reader.
    ASSERT_EQ(this->host->Store()->GetObjectMemory()->InitMemory(0, nullptr, nullptr, 2), 2);
    this->host->Store()->GetObjectMemory()->SetPageSize(1);
    {
        Ckor_VectorObjectStream writer(this->L(), 2);
        StreamObjectPtr big(CreateVectorItem(OV_VECTOR_POINT));
        std::vector<tagOV_POINT3DD> many(4000, tagOV_POINT3DD{1, 2, 3});
        for (int i = 0; i < 30; ++i) {
            many.back().z = i;
            big->GetObjPoint()->SetPoints(int(many.size()), many.data());
            ASSERT_EQ(writer.AddObject(big.get(), 0), i);
        }
    }
    Ckor_VectorObjectStream reader(this->L(), 1);
    std::vector<Ckor_VectorObject*> held;
    for (int64_t id = 0; id < 30; ++id)
        held.push_back(reader.GetVectorObject(id, nullptr, nullptr));
    for (size_t i = 0; i < held.size(); ++i) {
        ASSERT_NE(held[i], nullptr);
        EXPECT_EQ(held[i]->GetObjPoint()->GetNumPoints(), 4000u);
        EXPECT_EQ(held[i]->GetObjPoint()->GetData()[3999].z, double(i));
    }
}

TYPED_TEST(StreamScene, ReferencesInManyWindowsReadAlike)
{
    // A reference memory in a swap file, mapped in the smallest windows, so that a reader finds
    // the references in many windows of its own and goes back to earlier ones.
    ASSERT_EQ(this->host->Store()->GetReferenceMemory()->InitMemory(0, nullptr, nullptr, 2), 2);
    this->host->Store()->GetReferenceMemory()->SetPageSize(1);
    constexpr int kObjects = 12000;  // references over several windows of the smallest size
    constexpr int kRemoved = kObjects / 2;
    {
        Ckor_VectorObjectStream writer(this->L(), 2);
        for (int i = 0; i < kObjects; ++i)
            ASSERT_EQ(writer.AddObject(StreamLine(i, 0, i + 0.5, 1).get(), 0), i);
        writer.RemoveObject(kRemoved);
    }
    Ckor_VectorObjectStream reader(this->L(), 1);
    // By id from the last to the first, then every 1000th from the first: each window is left
    // and come back to.
    auto check = [&](int id) {
        int visible = -1;
        Ckor_VectorObject* o = reader.GetVectorObject(id, &visible, nullptr);
        EXPECT_EQ(visible, 1) << id;
        if (id == kRemoved) {
            EXPECT_EQ(o, nullptr);
            return;
        }
        ASSERT_NE(o, nullptr) << id;
        COV_Rect3DD b;
        o->GetBoundRect(&b, 0);
        EXPECT_EQ(b.left, double(id)) << id;
    };
    for (int id = kObjects - 1; id >= 0; --id)
        check(id);
    for (int id = 0; id < kObjects; id += 1000)
        check(id);
    // An area walk reads the same references.
    Ckor_SearchVectorObject search;
    search.SetArea(100, 2, 9000.25, -1);
    std::vector<int64_t> found;
    for (Ckor_VectorObject* o = reader.GetFirstObjectBound(&search, nullptr, nullptr); o;
         o = reader.GetNextObjectBound(&search, nullptr, nullptr))
        found.push_back(o->GetID());
    std::sort(found.begin(), found.end());
    std::vector<int64_t> expected;
    for (int64_t id = 100; id <= 9000; ++id)
        if (id != kRemoved)
            expected.push_back(id);
    EXPECT_EQ(found, expected);
}

TYPED_TEST(StreamScene, AreaSearchAndHitTests)
{
    {
        Ckor_VectorObjectStream writer(this->L(), 2);
        writer.AddObject(StreamLine(0, 0, 10, 0).get(), 0);         // 0
        writer.AddObject(StreamPoints({{5, 5, 0}, {5, 5.2, 0}}).get(), 0);  // 1
        writer.AddObject(StreamLine(20, 20, 30, 30).get(), 0);      // 2
        writer.AddObject(StreamLine(10, 0, 10, 5).get(), 0);        // 3: touches x = 10
        writer.RemoveObject(2);
    }
    Ckor_VectorObjectStream stream(this->L(), 1);
    Ckor_SearchVectorObject search;
    search.SetArea(10, 20, 0, 0);  // normalised: 0..10 by 0..20
    std::vector<int64_t> found;
    for (Ckor_VectorObject* o = stream.GetFirstObjectBound(&search, nullptr, nullptr); o;
         o = stream.GetNextObjectBound(&search, nullptr, nullptr))
        found.push_back(o->GetID());
    EXPECT_EQ(found, (std::vector<int64_t>{0, 1, 3}));
    EXPECT_EQ(search.GetCount(), 3);
    // An edge contact is found first and next alike.
    search.Reset();
    search.SetArea(10, 5, 12, 7);
    Ckor_VectorObject* first = stream.GetFirstObjectBound(&search, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetID(), 3);
    EXPECT_EQ(stream.GetNextObjectBound(&search, nullptr, nullptr), nullptr);
    // An all-zero area searches the layer's georeference extent.
    this->Geo()->upperLeftX = 4;
    this->Geo()->upperLeftY = 31;
    this->Geo()->lowerRightX = 100;
    this->Geo()->lowerRightY = 4.5;
    search.Reset();
    found.clear();
    for (Ckor_VectorObject* o = stream.GetFirstObjectBound(&search, nullptr, nullptr); o;
         o = stream.GetNextObjectBound(&search, nullptr, nullptr))
        found.push_back(o->GetID());
    EXPECT_EQ(found, (std::vector<int64_t>{1, 3}));

    // Hit points: both points of the point set, then the next object.
    Ckor_HitTestPoint hit;
    tagOV_POINT3DD at{5, 5.1, 0};
    hit.SetPoint(&at, 0.5);
    ASSERT_EQ(stream.GetFirstHitTestPoint(&hit), 1);
    EXPECT_EQ(hit.GetObjID(), 1);
    EXPECT_EQ(hit.GetRecord()->node, 0);
    ASSERT_EQ(stream.GetNextHitTestPoint(&hit), 1);
    EXPECT_EQ(hit.GetObjID(), 1);
    EXPECT_EQ(hit.GetRecord()->node, 1);
    EXPECT_EQ(hit.GetRecord()->hit.y, 5.2);
    EXPECT_EQ(stream.GetNextHitTestPoint(&hit), 0);
    // Objects by membership.
    tagOV_POINT3DD onLine{10, 2, 0};
    hit.SetPoint(&onLine, 0.1);
    ASSERT_EQ(stream.GetFirstHitTestObject(&hit), 1);
    EXPECT_EQ(hit.GetObjID(), 3);
    EXPECT_EQ(stream.GetNextHitTestObject(&hit), 0);
}

TYPED_TEST(StreamScene, ActiveObjects)
{
    {
        Ckor_VectorObjectStream writer(this->L(), 2);
        for (int i = 0; i < 4; ++i)
            writer.AddObject(StreamLine(i, 0, i + 1, 1).get(), 0);
        this->host->Activate(writer, 2);
    }
    this->host->AfterActivate(2);
    Ckor_VectorObjectStream stream(this->L(), 1);
    EXPECT_EQ(stream.GetActiveObjectsCount(), 1);
    ASSERT_NE(stream.GetActiveObject(0), nullptr);
    EXPECT_EQ(stream.GetActiveObject(0)->GetID(), 2);
    EXPECT_EQ(stream.GetActiveObject(1), nullptr);
    Ckor_SearchVectorObject search;
    search.SetArea(-10, -10, 10, 10);
    Ckor_VectorObject* active = stream.GetFirstActiveObject(&search);
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->GetID(), 2);
    EXPECT_EQ(stream.GetNextActiveObject(&search), nullptr);
    int visible = 0, mode = 0;
    stream.GetVectorObject(2, &visible, &mode);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(mode, 4);
}

TEST(VectorSearchRecords, AreasResetsAndCopies)
{
    Ckor_SearchVectorObject search;
    search.SetArea(10, 20, 0, 0);
    ov::VectorSearchState* s = search.State();
    EXPECT_EQ(s->left, 0.0);
    EXPECT_EQ(s->right, 10.0);
    EXPECT_EQ(s->top, 20.0);
    EXPECT_EQ(s->bottom, 0.0);
    COV_Rect3DD r(5, 1, 2, 3);
    r.zTop = -1;
    r.zBottom = 4;
    search.SetArea(&r);
    EXPECT_EQ(s->top, 3.0);
    EXPECT_EQ(s->zTop, 4.0);
    EXPECT_EQ(search.SetMinObjSize(7), 0.0);
    EXPECT_EQ(search.SetMinObjSize(8), 7.0);
    s->count = 5;
    Ckor_SearchVectorObject copy(search);
    copy.State()->count = 9;
    EXPECT_EQ(search.GetCount(), 5);  // copies are deep
    search.Reset();
    EXPECT_EQ(search.GetCount(), 0);
    EXPECT_EQ(search.SetMinObjSize(0), 0.0);

    Ckor_HitTestPoint hit;
    tagOV_POINT3DD p{1, 2, 3};
    hit.SetPoint(&p, 0.5);
    hit.SetMinObjSize(2);
    hit.GetRecord()->id = 7;
    hit.GetRecord()->layerIndex = 3;
    Ckor_HitTestPoint other(hit);
    other.GetRecord()->id = 8;
    EXPECT_EQ(hit.GetObjID(), 7);
    hit.Reset();
    OV_HIT_TEST_POINT record{};
    hit.GetPoint(&record);
    EXPECT_EQ(record.point.y, 2.0);
    EXPECT_EQ(record.tolerance, 0.5);
    EXPECT_EQ(record.minObjSize, 2.0);
    EXPECT_EQ(record.id, 0);
    EXPECT_EQ(record.layerIndex, 0);
    int layerIndex = -1, section = -1, node = -1;
    int64_t id = -1;
    COV_Point3DD at;
    other.GetPoint(&layerIndex, &id, &section, &node, &at);
    EXPECT_EQ(layerIndex, 3);
    EXPECT_EQ(id, 8);
    record.node = 12;
    hit.SetPoint(&record);
    EXPECT_EQ(hit.GetRecord()->node, 12);
}
