// Ground control points and the GCP layer: the point record and its flat record, the GCP
// description and its paged record, the point list (taking points in, inserting, removing,
// moving, merging), the paged record of the layer with refused records, reading through a format
// plug-in, reprojection against gdaltransform, and drawing into a memory surface.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <ogr_spatialref.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CompositorFixture.h"
#include "TestFiles.h"
#include "WarpTestSupport.h"
#include "core/VirtualMem.h"
#include "display/MemoryDC.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "vector/text/TextView.h"
#include "warp/GCPLayer.h"

namespace {

// The program's module as the GCP layer looks its texts and mark up.
ov::ResourceModule& ProgramModule()
{
    // Built on first use and kept until the process ends. Text 304 is the name a new point starts
    // with; text 3000 is the same string SetGcpEngine uses as the name of the setting.
    static ov::ResourceModule module("ORV", {{304, "GCP #"}, {3000, "Тип преобразования проекции"}});
    return module;
}

// An application whose main frame carries the program's module.
struct GcpApp {
    // Declared before the application, so the module is in place while the application is
    // constructed and is withdrawn after it has been destroyed.
    ov::ResourceModuleScope scope{&ProgramModule()};
    WarpApp app;
};

tagOV_GCP Record(double x, double y, const char* name = "A", uint32_t color = 255, uint64_t id = 5)
{
    // Zeroing the whole record also sets the padding, which matters because the tests compare
    // records byte by byte.
    tagOV_GCP p{};
    p.id = id;
    p.x = x;
    p.y = y;
    for (int i = 0; i < 4; ++i)
        p.further[i] = 100.0 + i;
    p.color = color;
    // Cuts a long name to 31 characters and a terminator, so records made here always hold a
    // terminated name.
    std::snprintf(p.name, sizeof(p.name), "%s", name);
    return p;
}

std::vector<double> Xs(CGCP_Layer& layer)
{
    std::vector<double> xs;
    for (int i = 0; i < layer.GetSize(); ++i)
        xs.push_back(layer.GetPoint(i)->x);
    return xs;
}

}  // namespace

TEST(GcpPoint, NewPointsAndTheirFlags)
{
    GcpApp g;
    CGCP point(&g.app);
    EXPECT_EQ(point.GetClassID(), 135);
    EXPECT_EQ(point.GetData()->color, 255u);
    EXPECT_STREQ(point.GetData()->name, "GCP #");
    EXPECT_EQ(point.IsEnabled(), 1);
    EXPECT_EQ(point.IsSelected(), 0);
    EXPECT_EQ(point.GetState(), 1);
    EXPECT_STREQ(point.GetRuntimeClass()->m_lpszClassName, "CGCP");

    // Enabling recolours whatever the colour was.
    for (uint32_t before : {0u, 255u, 0x123456u}) {
        point.GetData()->color = before;
        point.SetEnabled(0);
        // Colours are laid out as 0x00BBGGRR: disabling gives blue 200 (200 << 16) and enabling
        // gives red 200. The earlier colour is lost, so switching off and on does not restore it.
        EXPECT_EQ(point.GetData()->color, 200u << 16);
        EXPECT_EQ(point.IsEnabled(), 0);
        // A nonzero value such as 7 is stored as 1; the selection flag below treats 3 the same
        // way.
        point.SetEnabled(7);
        EXPECT_EQ(point.GetData()->color, 200u);
        EXPECT_EQ(point.IsEnabled(), 1);
    }
    point.SetSelected(3);
    EXPECT_EQ(point.IsSelected(), 1);

    // Assignment takes the record and the state flag; the target keeps its own flags.
    CGCP other(&g.app);
    *other.GetData() = Record(1, 2, "B", 0xABCDEF, 77);
    other.SetState(9);
    other.SetEnabled(0);
    point = other;
    EXPECT_EQ(point.GetData()->id, 77u);
    // SetEnabled(0) had already replaced 0xABCDEF in the source's record, and the colour travels
    // with the record. The target therefore looks disabled while its own flag still says enabled.
    EXPECT_EQ(point.GetData()->color, 200u << 16);
    EXPECT_EQ(point.GetState(), 9);
    EXPECT_EQ(point.IsEnabled(), 1);
    EXPECT_EQ(point.IsSelected(), 1);
}

TEST(GcpPoint, FlatRecordIsTheRecordAndTheStateFlag)
{
    GcpApp g;
    CGCP point(&g.app);
    tagOV_GCP r = Record(1.5, -2.25, "Точка", 0x00FF8040, 0x0102030405060708ull);
    // A nonzero padding shows that these four bytes are stored too and not skipped or cleared.
    r.padding = 0xDDCCBBAA;
    // A full name field keeps all 32 bytes, without a terminator.
    std::memset(r.name, 'N', sizeof(r.name));
    *point.GetData() = r;
    point.SetState(-3);

    // The hex of the record, field by field.
    std::vector<uint8_t> want;
    // The expected bytes are put together field by field and not copied from the struct, so a
    // change in the order or width of a field shows up here.
    ov::ByteWriter w(want);
    w.U64(0x0102030405060708ull);
    w.F64(1.5);
    w.F64(-2.25);
    for (double v : {100.0, 101.0, 102.0, 103.0})
        w.F64(v);
    w.U32(0x00FF8040);
    w.WriteBytes(std::string(32, 'N').data(), 32);
    w.U32(0xDDCCBBAA);
    w.I32(-3);
    // 8 for the identifier, 16 for x and y, 32 for the four further values, 4 for the colour, 32
    // for the name and 4 for the padding make 96; the state flag adds 4.
    ASSERT_EQ(want.size(), 100u);

    // Without a buffer the call only answers the size, whichever direction the second argument
    // asks for.
    EXPECT_EQ(point.Serialize(nullptr, 0), 100);
    EXPECT_EQ(point.Serialize(nullptr, 1), 100);
    // Filled with 0xEE so that a byte the writer leaves out differs from the expected record.
    std::vector<uint8_t> bytes(100, 0xEE);
    EXPECT_EQ(point.Serialize(bytes.data(), 0), 100);
    EXPECT_EQ(bytes, want);

    CGCP back(&g.app);
    // A second argument of 1 reads from the buffer, 0 writes into it.
    EXPECT_EQ(back.Serialize(bytes.data(), 1), 100);
    EXPECT_EQ(std::memcmp(back.GetData(), point.GetData(), sizeof(tagOV_GCP)), 0);
    EXPECT_EQ(back.GetState(), -3);

    // Too few bytes: refused, the point unchanged.
    ov::ByteReader shortReader(bytes.data(), 99);
    // With 99 bytes only the state flag at the end is cut, yet the reader must not take over the
    // complete fields before it.
    CGCP untouched(&g.app);
    EXPECT_FALSE(untouched.ReadRecord(shortReader));
    EXPECT_STREQ(untouched.GetData()->name, "GCP #");
}

namespace {

// A paged memory holding `bytes` at offset 0.
std::unique_ptr<Ckor_VirtualMem> MemoryWith(const std::vector<uint8_t>& bytes)
{
    auto memory = std::make_unique<Ckor_VirtualMem>();
    // At least one byte is asked for, so an empty vector still gives an initialised memory; the
    // copy below is then skipped.
    memory->InitMemory(static_cast<int64_t>(std::max<size_t>(bytes.size(), 1)), nullptr, nullptr, 1);
    if (!bytes.empty())
        std::memcpy(memory->Get_Ptr(0, static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
    return memory;
}

// A failed write is reported but does not stop the test, so the caller may get an incomplete
// record.
std::vector<uint8_t> RecordOf(COV_GCPInfo& info)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter writer(bytes);
    EXPECT_TRUE(info.WriteRecord(writer));
    return bytes;
}

}  // namespace

TEST(GcpDescription, PagedRecordWithAndWithoutGeoreference)
{
    GcpApp g;
    COV_GCPInfo plain(&g.app);
    EXPECT_EQ(plain.GetGeoInfoA(), nullptr);
    plain.SetPointsCount(4);
    // The qualified name calls the base class version and passes by the override, which gives the
    // length of the base part alone.
    const int64_t base = plain.COV_ObjectInfo::GetSerializeSize(nullptr, 0, 0, nullptr);
    const std::vector<uint8_t> without = RecordOf(plain);
    // Size field, base record, flag 0, count: 12 bytes more than the base record.
    EXPECT_EQ(static_cast<int64_t>(without.size()), base + 12);
    EXPECT_EQ(plain.GetSerializeSize(nullptr, 0, 0, nullptr), base + 12);
    // The size field lies at 0, the base record at 4, the flag at 4 + base and, without a
    // georeference, the count at 8 + base. The size field counts itself.
    int32_t field = 0;
    std::memcpy(&field, without.data(), 4);
    EXPECT_EQ(field, base + 12);
    std::memcpy(&field, without.data() + 4 + base, 4);
    EXPECT_EQ(field, 0);
    std::memcpy(&field, without.data() + 8 + base, 4);
    EXPECT_EQ(field, 4);

    COV_GCPInfo geo(&g.app);
    CGeoInfo* made = geo.InitGeoInfo();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetGeoProjection()->GetUnit(), 10000);
    EXPECT_EQ(made->pixelWidth, 1.0);
    made->upperLeftX = 10;
    made->lowerRightY = -7;
    geo.SetPointsCount(2);
    const std::vector<uint8_t> with = RecordOf(geo);
    // With the flag at 1 the georeference stands between the flag and the count, so the count is
    // the last four bytes of the record in both forms.
    EXPECT_EQ(static_cast<int64_t>(with.size()), base + 12 + made->GetSerializeSize(nullptr, 0));
    std::memcpy(&field, with.data() + 4 + base, 4);
    EXPECT_EQ(field, 1);

    // Through paged memory and back.
    auto memory = MemoryWith(with);
    COV_GCPInfo read(&g.app);
    // The fresh object has no georeference, so its own size would be base + 12. With direction 1
    // the answer comes from the stored record instead.
    EXPECT_EQ(read.GetSerializeSize(memory.get(), 0, 1, nullptr), static_cast<int64_t>(with.size()));
    EXPECT_EQ(read.Serialize(memory.get(), 0, 1, nullptr, 0), static_cast<int64_t>(with.size()));
    EXPECT_EQ(read.GetPointsCount(), 2);
    ASSERT_TRUE(read.GetGeoInfoA());
    EXPECT_EQ(read.GetGeoInfoA()->upperLeftX, 10);
    EXPECT_EQ(read.operator==(geo), 1);

    // A record without a georeference leaves the reader's own.
    auto plainMemory = MemoryWith(without);
    // The reader already holds a georeference with upperLeftX 10 from the record before; the count
    // must still change from 2 to 4.
    EXPECT_GT(read.Serialize(plainMemory.get(), 0, 1, nullptr, 0), 0);
    EXPECT_EQ(read.GetPointsCount(), 4);
    ASSERT_TRUE(read.GetGeoInfoA());
    EXPECT_EQ(read.GetGeoInfoA()->upperLeftX, 10);
}

TEST(GcpDescription, RefusedRecordsChangeNothing)
{
    GcpApp g;
    COV_GCPInfo source(&g.app);
    source.InitGeoInfo()->upperLeftX = 3;
    source.SetPointsCount(3);
    const std::vector<uint8_t> good = RecordOf(source);
    // Length of the base part, needed to find the flag at 4 + base.
    const int64_t base = source.COV_ObjectInfo::GetSerializeSize(nullptr, 0, 0, nullptr);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // Overwrites four bytes in place, so the record keeps its length and only the one field
    // becomes wrong.
    auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // Each case breaks one rule. A size of 12 cannot even hold the base record; a size 4 too small
    // contradicts the parts although the bytes are there; cutting 3 bytes makes the untouched size
    // field claim more than is left.
    const Case cases[] = {
        {"size below the fixed parts", [&](auto& b) { put(b, 0, 12); }},
        {"size past the bytes", [&](auto& b) { put(b, 0, static_cast<int32_t>(b.size()) + 1); }},
        {"flag 2", [&](auto& b) { put(b, 4 + static_cast<size_t>(base), 2); }},
        {"flag -1", [&](auto& b) { put(b, 4 + static_cast<size_t>(base), -1); }},
        {"negative count", [&](auto& b) { put(b, b.size() - 4, -1); }},
        {"cut short", [&](auto& b) { b.resize(b.size() - 3); }},
        {"size too small for its parts", [&](auto& b) { put(b, 0, static_cast<int32_t>(b.size()) - 4); }},
    };
    for (const Case& c : cases) {
        // Each case starts from the intact record, so the damage does not add up.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        COV_GCPInfo target(&g.app);
        // The record holds count 3 and a georeference, the target count 9 and none. Any part taken
        // over before the refusal would show.
        target.SetPointsCount(9);
        ov::ByteReader reader(bytes.data(), bytes.size());
        EXPECT_FALSE(target.ReadRecord(reader)) << c.name;
        EXPECT_EQ(target.GetPointsCount(), 9) << c.name;
        EXPECT_EQ(target.GetGeoInfoA(), nullptr) << c.name;
    }
}

TEST(GcpDescription, ComparisonAssignmentAndDuplicate)
{
    GcpApp g;
    COV_GCPInfo a(&g.app), b(&g.app);
    a.SetPointsCount(2);
    b.SetPointsCount(2);
    // Without georeferences two descriptions are unequal, also to themselves.
    EXPECT_EQ(a.operator==(b), 0);
    EXPECT_EQ(a.operator==(a), 0);
    a.InitGeoInfo();
    b.InitGeoInfo();
    EXPECT_EQ(a.operator==(b), 1);
    // The cast selects the overload that takes the base class, which must still compare the GCP
    // parts.
    EXPECT_EQ(a.operator==(static_cast<COV_ObjectInfo&>(b)), 1);
    b.SetPointsCount(3);
    EXPECT_EQ(a.operator==(b), 0);

    // Assigning one without a georeference keeps the target's.
    a.GetGeoInfoA()->upperLeftX = 42;
    // This description never had InitGeoInfo called, so it has a count to hand over but no
    // georeference.
    COV_GCPInfo none(&g.app);
    none.SetPointsCount(8);
    a = none;
    EXPECT_EQ(a.GetPointsCount(), 8);
    ASSERT_TRUE(a.GetGeoInfoA());
    EXPECT_EQ(a.GetGeoInfoA()->upperLeftX, 42);

    // The copy has the GCP part and a fresh base.
    std::unique_ptr<COV_ObjectInfo, void (*)(COV_ObjectInfo*)> copy(a.Dublicate(),
                                                                     [](COV_ObjectInfo* o) { o->DeleteObject(); });
    auto* gcp = dynamic_cast<COV_GCPInfo*>(copy.get());
    ASSERT_TRUE(gcp);
    EXPECT_EQ(gcp->GetPointsCount(), 8);
    ASSERT_TRUE(gcp->GetGeoInfoA());
    // Another address with the same contents: the copy has its own georeference. With a shared
    // one, a change to either description would show in both.
    EXPECT_NE(gcp->GetGeoInfoA(), a.GetGeoInfoA());
    EXPECT_EQ(gcp->GetGeoInfoA()->upperLeftX, 42);
}

// ---------------------------------------------------------------- the layer's list

namespace {

// A layer of `n` points at x = 1, 2, ... as a plug-in adds them.
std::unique_ptr<CGCP_Layer> LayerOf(WarpApp& app, int n)
{
    auto layer = std::make_unique<CGCP_Layer>(&app);
    layer->Init(&app.kor, nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        // The records come in with Record's default identifier 5 and with y ten times x. The layer
        // copies them, so the local record may go out of scope.
        tagOV_GCP p = Record(i + 1, 10 * (i + 1));
        layer->AddPoint(&p);
    }
    return layer;
}

}  // namespace

TEST(GcpLayer, AddingTakesACopyUnderAFreshIdentifier)
{
    GcpApp g;
    auto layer = LayerOf(g.app, 0);
    EXPECT_EQ(layer->GetClassID(), 134);
    EXPECT_STREQ(layer->GetRuntimeClass()->m_lpszClassName, "CGCP_Layer");
    ASSERT_TRUE(layer->GetMark());
    EXPECT_EQ(layer->GetMarkWidth(), 20);
    EXPECT_EQ(layer->GetMarkHeight(), 20);
    tagOV_GCP p = Record(3, 4, "A", 0x00FF00, 5);
    // A copy to compare with afterwards: the fresh identifier must go into the layer's record and
    // not into the caller's.
    const tagOV_GCP before = p;
    EXPECT_EQ(layer->AddPoint(&p), 1);
    EXPECT_EQ(layer->AddPoint(&p), 2);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof(p)), 0);
    EXPECT_NE(layer->GetPoint(0)->id, 5u);
    EXPECT_NE(layer->GetPoint(0)->id, layer->GetPoint(1)->id);
    EXPECT_EQ(layer->GetPoint(1)->color, 0x00FF00u);
    EXPECT_EQ(layer->GetGCPInfo()->GetPointsCount(), 2);
    Ckor_GCPItem* item = layer->GetItem(1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->IsEnabled(), 1);
    EXPECT_EQ(item->IsSelected(), 0);
    // The points use the mark of the layer they are in, not one of their own.
    EXPECT_EQ(static_cast<CGCP*>(item)->GetMark(), layer->GetMark());
    // One below the first index, one past the last (the count is 2) and one far outside; the
    // getters answer null for them.
    for (int i : {-1, 2, 100}) {
        EXPECT_EQ(layer->GetPoint(i), nullptr) << i;
        EXPECT_EQ(layer->GetItem(i), nullptr) << i;
    }
    // Out of the list: the invalid-argument exception, nothing changed.
    EXPECT_THROW(layer->RemovePoint(2), std::out_of_range);
    // Unlike the getters, which answer null, a removal with a bad index throws, so a caller has to
    // check the index first.
    EXPECT_THROW(layer->RemovePoint(-1), std::out_of_range);
    EXPECT_EQ(layer->GetSize(), 2);
    layer->RemovePoint(0);
    EXPECT_EQ(layer->GetSize(), 1);
    EXPECT_EQ(layer->GetGCPInfo()->GetPointsCount(), 1);
    layer->RemoveAll();
    EXPECT_EQ(layer->GetSize(), 0);
    EXPECT_EQ(layer->GetGCPInfo()->GetPointsCount(), 0);
}

TEST(GcpLayer, InsertPointAcceptsEveryPlaceFromFirstToBehindTheLast)
{
    GcpApp g;
    struct Case {
        int count;
        int index;
        std::vector<double> xs;
    };
    // Valid places run from 0 to the count inclusive. With three points, index 2 gives {1, 2, 9,
    // 3} and index 3 appends; -1 and 4 change nothing and raise no exception, unlike RemovePoint.
    const Case cases[] = {
        {0, -1, {}},          {0, 0, {9}},          {0, 1, {}},
        {1, -1, {1}},         {1, 0, {9, 1}},       {1, 1, {1, 9}},       {1, 2, {1}},
        {3, -1, {1, 2, 3}},   {3, 0, {9, 1, 2, 3}}, {3, 2, {1, 2, 9, 3}}, {3, 3, {1, 2, 3, 9}}, {3, 4, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        auto layer = LayerOf(g.app, c.count);
        tagOV_GCP p = Record(9, 90, "I", 255, 5);
        layer->InsertPoint(c.index, &p);
        EXPECT_EQ(Xs(*layer), c.xs) << c.count << " points, index " << c.index;
        // The description keeps its own count, which must match the list after an accepted as well
        // as a refused insertion.
        EXPECT_EQ(layer->GetGCPInfo()->GetPointsCount(), static_cast<int>(c.xs.size()));
        for (int i = 0; i < layer->GetSize(); ++i)
            if (layer->GetPoint(i)->x == 9) {
                EXPECT_NE(layer->GetPoint(i)->id, 5u);
            }
    }
}

TEST(GcpLayer, MoveShiftsPointsAndGeoreference)
{
    GcpApp g;
    auto layer = LayerOf(g.app, 0);
    // No single point is a corner: the smallest x is 10, the largest 30, the smallest y 5 and the
    // largest 40. The corners are therefore mixed from different points.
    for (auto [x, y] : {std::pair{10.0, 20.0}, {30.0, 5.0}, {15.0, 40.0}}) {
        tagOV_GCP p = Record(x, y);
        layer->AddPoint(&p);
    }
    ASSERT_EQ(layer->InitGeoInfoFromPoints(), 1);
    // Both base classes have a Move, so the cast decides which one runs. This one adds (2, -3):
    // the upper-left corner goes from (10, 40) to (12, 37) and the lower-right from (30, 5) to
    // (32, 2).
    static_cast<Ckor_GCP&>(*layer).Move(CPare(2, -3));
    EXPECT_EQ(Xs(*layer), (std::vector<double>{12, 32, 17}));
    EXPECT_EQ(layer->GetPoint(2)->y, 37);
    CGeoInfo* geo = layer->GetGeoInfoA();
    ASSERT_TRUE(geo);
    EXPECT_EQ(geo->upperLeftX, 12);
    EXPECT_EQ(geo->upperLeftY, 37);
    EXPECT_EQ(geo->lowerRightX, 32);
    EXPECT_EQ(geo->lowerRightY, 2);
    EXPECT_EQ(geo->GetGeoProjection()->GetUnit(), 10000);
    // The layer object's own Move does nothing for this layer.
    static_cast<Ckor_LayerObject&>(*layer).Move(CPare(100, 100));
    EXPECT_EQ(layer->GetPoint(0)->x, 12);
}

TEST(GcpLayer, PutToLayerAndTransformCopyThePoints)
{
    GcpApp g;
    auto source = LayerOf(g.app, 3);
    // Selected so that the copy made by Transform can be seen not to take the selection along.
    source->GetItem(1)->SetSelected(1);
    // Without a GCP layer to take them: 0.
    EXPECT_EQ(source->PutToLayer(nullptr, 0), 0);
    Ckor_LayerObject* moved = source->Transform(
        [](int n, double* x, double* y) {
            // The condition sees the doubled x. The points (1, 10), (2, 20) and (3, 30) become (2,
            // 11), (4, 21) and (6, NaN); one coordinate that is not finite is enough to keep the
            // third at (3, 30).
            for (int i = 0; i < n; ++i) {
                x[i] *= 2;
                y[i] = x[i] > 5 ? std::nan("") : y[i] + 1;
            }
            return 1;
        },
        nullptr);
    ASSERT_TRUE(moved);
    auto* copy = dynamic_cast<CGCP_Layer*>(moved);
    ASSERT_TRUE(copy);
    // The third point's image is not finite: it keeps its place; the corners come from the others.
    EXPECT_EQ(Xs(*copy), (std::vector<double>{2, 4, 3}));
    EXPECT_EQ(copy->GetGeoInfoA()->upperLeftX, 2);
    EXPECT_EQ(copy->GetGeoInfoA()->lowerRightX, 4);
    // The larger of 11 and 21. The unmoved third point, with y = 30, does not count towards the
    // corners.
    EXPECT_EQ(copy->GetGeoInfoA()->upperLeftY, 21);
    EXPECT_EQ(copy->GetItem(1)->IsSelected(), 0);
    EXPECT_EQ(Xs(*source), (std::vector<double>{1, 2, 3}));
    // Transform returns a new object and leaves the source alone; the caller releases it.
    moved->DeleteObject();
}

// ---------------------------------------------------------------- paged record

namespace {

std::vector<uint8_t> LayerRecord(CGCP_Layer& layer)
{
    // Without a memory the call only answers the length, which is needed to set the memory up
    // before the real write.
    const int64_t size = layer.Serialize(nullptr, 0, 0, nullptr, 0);
    auto memory = std::make_unique<Ckor_VirtualMem>();
    // The memory has 64 bytes to spare, so the written length must come from the layer's answer
    // and not from the end of the memory.
    memory->InitMemory(size + 64, nullptr, nullptr, 1);
    EXPECT_EQ(layer.Serialize(memory.get(), 0, 0, nullptr, 0), size);
    const char* p = memory->Get_Ptr(0, static_cast<uint32_t>(size));
    // The bytes are copied out, because the pointer leads into a memory that is destroyed on
    // return.
    return std::vector<uint8_t>(p, p + size);
}

}  // namespace

TEST(GcpLayer, PagedRecordRoundTrip)
{
    GcpApp g;
    auto layer = LayerOf(g.app, 0);
    const uint32_t colours[] = {255, 0x00FF00, 0xC80000};
    const char* names[] = {"first", "Вторая", "third"};
    for (int i = 0; i < 3; ++i) {
        tagOV_GCP p = Record(i * 1.5, -i * 2.5, "", colours[i]);
        // The name field holds Windows-1251 while the source text is UTF-8, so the names go
        // through the conversion; the Cyrillic one would not survive a plain copy.
        ov::Utf8ToCp1251Field(names[i], p.name, sizeof(p.name));
        layer->AddPoint(&p);
    }
    static_cast<CGCP*>(layer->GetItem(0))->SetState(7);
    layer->GetItem(1)->SetSelected(1);
    // Three kinds of state are set before writing: the state flag 7 is stored, while selection and
    // enabling are not. Disabling also recolours the third point, and that colour is part of the
    // stored record.
    layer->GetItem(2)->SetEnabled(0);
    layer->InitGeoInfoFromPoints();
    const std::vector<uint8_t> bytes = LayerRecord(*layer);
    const int64_t info = layer->GetGCPInfo()->GetSerializeSize(nullptr, 0, 0, nullptr);
    // The fuzz target's seeds are these records: OV_GCP_SEED_DIR=<folder> writes them there.
    if (const char* seeds = std::getenv("OV_GCP_SEED_DIR")) {
        std::ofstream(std::string(seeds) + "/three_points", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        auto empty = LayerOf(g.app, 0);
        const std::vector<uint8_t> none = LayerRecord(*empty);
        std::ofstream(std::string(seeds) + "/no_points_no_georeference", std::ios::binary)
            .write(reinterpret_cast<const char*>(none.data()), static_cast<std::streamsize>(none.size()));
    }
    // The description, four bytes for the count and three point records of 100 bytes each.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), info + 4 + 300);

    auto memory = MemoryWith(bytes);
    // The reader starts with five points, so the three read ones must replace the list and not be
    // appended to it.
    auto back = LayerOf(g.app, 5);
    EXPECT_EQ(back->Serialize(memory.get(), 0, 1, nullptr, 0), static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(back->GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        // The comparison includes the identifier: reading keeps the stored one, whereas AddPoint
        // gives a fresh one.
        EXPECT_EQ(std::memcmp(back->GetPoint(i), layer->GetPoint(i), sizeof(tagOV_GCP)), 0) << i;
        EXPECT_EQ(back->GetItem(i)->IsSelected(), 0);
        EXPECT_EQ(back->GetItem(i)->IsEnabled(), 1);
        EXPECT_EQ(static_cast<CGCP*>(back->GetItem(i))->GetMark(), back->GetMark());
    }
    EXPECT_EQ(static_cast<CGCP*>(back->GetItem(0))->GetState(), 7);
    // The point comes back enabled but still in the blue of a disabled one, since its colour was
    // stored and its flag was not.
    EXPECT_EQ(back->GetPoint(2)->color, 200u << 16);
    EXPECT_EQ(ov::Cp1251FieldToUtf8(back->GetPoint(1)->name, 32), "Вторая");
    EXPECT_TRUE(*back->GetGeoInfoA() == *layer->GetGeoInfoA());
}

TEST(GcpLayer, RefusedPagedRecordsLeaveTheLayerAsItWas)
{
    GcpApp g;
    auto layer = LayerOf(g.app, 3);
    layer->InitGeoInfoFromPoints();
    const std::vector<uint8_t> good = LayerRecord(*layer);
    // The description comes first in the layer's record, so its length is also the offset of the
    // point count.
    const size_t info = static_cast<size_t>(layer->GetGCPInfo()->GetSerializeSize(nullptr, 0, 0, nullptr));
    auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    // The count cases claim 4 or far more points where the bytes hold 3. Cutting 50 bytes leaves
    // two and a half points. The flag is found from the back: the description ends with the 4-byte
    // count, before it the georeference, and before that the 4-byte flag.
    const std::pair<const char*, std::function<void(std::vector<uint8_t>&)>> cases[] = {
        {"count above the points", [&](auto& b) { put(b, info, 4); }},
        {"negative count", [&](auto& b) { put(b, info, -1); }},
        {"huge count", [&](auto& b) { put(b, info, 0x7FFFFFFF); }},
        {"cut inside a point", [&](auto& b) { b.resize(b.size() - 50); }},
        {"description size past the memory", [&](auto& b) { put(b, 0, 0x7FFFFFF0); }},
        {"description size too small", [&](auto& b) { put(b, 0, 8); }},
        {"bad flag", [&](auto& b) { put(b, info - 8 - static_cast<size_t>(layer->GetGeoInfoA()->GetSerializeSize(nullptr, 0)), 3); }},
    };
    for (const auto& [name, spoil] : cases) {
        std::vector<uint8_t> bytes = good;
        spoil(bytes);
        auto memory = MemoryWith(bytes);
        // Two points and a georeference of its own, so the target differs from the three points in
        // the record.
        auto target = LayerOf(g.app, 2);
        target->InitGeoInfoFromPoints();
        // The target's whole serialized form is compared, so a half-done read shows in the points,
        // the count or the georeference.
        const std::vector<uint8_t> before = LayerRecord(*target);
        EXPECT_EQ(target->Serialize(memory.get(), 0, 1, nullptr, 0), 0) << name;
        EXPECT_EQ(LayerRecord(*target), before) << name;
    }
}

// ---------------------------------------------------------------- reading through a plug-in

namespace {

struct GcpTextPlugin {
    // The handle is null when loading fails; the tests check it before use, and the destructor
    // closes only what was opened.
    void* handle = dlopen(OV_FIXTURE_LIB_DIR "/fmt_gcptext.so", RTLD_NOW | RTLD_LOCAL);
    ~GcpTextPlugin()
    {
        if (handle)
            dlclose(handle);
    }
};

std::string WriteText(const std::string& name, const std::string& text)
{
    // Made once and shared by later calls, so files need different names or they overwrite each
    // other.
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "gcp-read");
    const std::string path = dir + "/" + name;
    // The stream is a temporary, closed at the end of the statement, so the text is complete on
    // disk before the plug-in opens it.
    std::ofstream(path) << text;
    return path;
}

// Opens the file with the plug-in and reads item 0 into the layer; the read's answer.
int ReadInto(GcpTextPlugin& plugin, WarpApp& app, CGCP_Layer& layer, const std::string& path)
{
    // The symbols come back untyped, so these casts must match the signatures the plug-in exports.
    auto open = reinterpret_cast<int (*)(CKOR*, COV_FileInfo*, const char*)>(dlsym(plugin.handle, "OV_Open"));
    auto close = reinterpret_cast<void (*)(COV_FileInfo*)>(dlsym(plugin.handle, "OV_Close"));
    COV_FileInfo file(&app);
    // -1 means the file was never opened, which keeps a broken set-up apart from the answers 0 and
    // 1 of the read.
    if (!open || !close || !open(&app.kor, &file, path.c_str()))
        return -1;
    file.SetPath(path);
    // The answer is kept so that the file is closed whether or not the read succeeded.
    const int result = layer.ReadFile(plugin.handle, &file, 0);
    close(&file);
    return result;
}

}  // namespace

TEST(GcpLayer, ReadingThroughAFormatPlugin)
{
    GcpApp g;
    GcpTextPlugin plugin;
    ASSERT_TRUE(plugin.handle) << dlerror();
    {
        auto layer = LayerOf(g.app, 0);
        EXPECT_EQ(ReadInto(plugin, g.app, *layer, WriteText("three.gcpt", "10 20\n30 5\n15 40\n")), 1);
        ASSERT_EQ(layer->GetSize(), 3);
        // The names come from the plug-in and carry the point's number counted from 1.
        EXPECT_STREQ(layer->GetPoint(2)->name, "P3");
        CGeoInfo* geo = layer->GetGeoInfoA();
        ASSERT_TRUE(geo);
        EXPECT_EQ(geo->upperLeftX, 10);
        EXPECT_EQ(geo->upperLeftY, 40);
        EXPECT_EQ(geo->lowerRightX, 30);
        EXPECT_EQ(geo->lowerRightY, 5);
        EXPECT_EQ(geo->GetGeoProjection()->GetUnit(), 10000);
    }
    // Both files stop after two points, once by a failure answer and once by an exception.
    // ReadFile must turn the exception into 0, keep the two points already added and never reach
    // "5 6".
    for (const char* stop : {"fail", "throw"}) {
        auto layer = LayerOf(g.app, 0);
        const std::string path = WriteText(std::string(stop) + ".gcpt", std::string("1 2\n3 4\n") + stop + "\n5 6\n");
        EXPECT_EQ(ReadInto(plugin, g.app, *layer, path), 0) << stop;
        EXPECT_EQ(layer->GetSize(), 2) << stop;
        EXPECT_EQ(layer->GetGCPInfo()->GetPointsCount(), 2) << stop;
        // The georeference is not made from the points of a failed read.
        EXPECT_EQ(layer->GetGeoInfoA(), nullptr) << stop;
    }
    // A plug-in without OV_Read adds nothing and still answers 1.
    auto layer = LayerOf(g.app, 0);
    EXPECT_EQ(layer->ReadFile(nullptr, nullptr, 0), 1);
    EXPECT_EQ(layer->GetSize(), 0);
}

TEST(GcpLayer, ReadingThroughTheLayerList)
{
    GcpApp g;
    // The list chooses the plug-in itself from the registered formats, so the fixture must be
    // loaded before AddLayer gets the path.
    ASSERT_TRUE(g.app.LoadFormats(OV_FIXTURE_LIB_DIR "/fmt_gcptext.so")) << dlerror();
    TestDocument document(&g.app);
    Ckor_Layers list(&g.app);
    list.SetDocument(&document);
    const int index = list.AddLayer(WriteText("list.gcpt", "10 20\n30 5\n15 40\n").c_str(), 0, 0, -1);
    ASSERT_EQ(index, 0);
    auto* layer = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(list.GetLayer(index)));
    ASSERT_TRUE(layer);
    EXPECT_EQ(Xs(*layer), (std::vector<double>{10, 30, 15}));
    ASSERT_TRUE(layer->GetMark());
    // The layer was made by the list and not by LayerOf, so this checks that its points are given
    // the mark on that path too.
    EXPECT_EQ(static_cast<CGCP*>(layer->GetItem(0))->GetMark(), layer->GetMark());
    const CGeoInfo* geo = layer->GetGeoInfoA();
    ASSERT_TRUE(geo);
    EXPECT_EQ(geo->upperLeftX, 10);
    EXPECT_EQ(geo->upperLeftY, 40);
    EXPECT_EQ(geo->lowerRightX, 30);
    EXPECT_EQ(geo->lowerRightY, 5);

    // Merging into another GCP layer adds copies under fresh identifiers; into itself, once.
    COV_GCPInfo info(&g.app);
    // A description without points makes an empty GCP layer to merge into.
    const int other = list.AddLayer(&info, 0);
    ASSERT_EQ(other, 1);
    auto* target = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(list.GetLayer(other)));
    ASSERT_TRUE(target);
    EXPECT_EQ(layer->PutToLayer(list.GetLayer(other), 0), 1);
    EXPECT_EQ(Xs(*target), (std::vector<double>{10, 30, 15}));
    EXPECT_NE(target->GetPoint(0)->id, layer->GetPoint(0)->id);
    // Source and target are the same list, which grows while it is copied: three points must
    // become six and no more.
    EXPECT_EQ(layer->PutToLayer(list.GetLayer(index), 0), 1);
    EXPECT_EQ(Xs(*layer), (std::vector<double>{10, 30, 15, 10, 30, 15}));
    list.RemoveAll(0);
}

// ---------------------------------------------------------------- reprojection

namespace {

OGRSpatialReference GcpSrs(int epsg)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(epsg);
    // Fixes the order to x = longitude and y = latitude. By default GDAL follows the authority's
    // order, which puts latitude first for EPSG:4326 and would swap the coordinates.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

std::unique_ptr<CGeoInfo> GcpGeoOf(Ckor_MainApp* app, int epsg)
{
    auto geo = std::make_unique<CGeoInfo>(app);
    OGRSpatialReference srs = GcpSrs(epsg);
    ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
    return geo;
}

std::string NumberText(double v)
{
    char text[40];
    // Seventeen significant digits carry a double through text without loss, so differences in the
    // comparison come from the projection and not from the printing.
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

// The points through gdaltransform; empty when the tool failed.
std::vector<std::pair<double, double>> Gdaltransform(const std::vector<std::pair<double, double>>& points, int from,
                                                     int to)
{
    const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "gcp-reproject");
    const std::string in = dir + "/in.txt", out = dir + "/out.txt";
    {
        std::ofstream f(in);
        for (auto [x, y] : points)
            f << NumberText(x) << " " << NumberText(y) << "\n";
    }
    std::vector<std::pair<double, double>> result;
    // The -output_xy option leaves out the height, so the output has two numbers per point, as the
    // reading loop below expects.
    if (!RunCommand("gdaltransform -output_xy -s_srs EPSG:" + std::to_string(from) + " -t_srs EPSG:" +
                    std::to_string(to) + " < " + in + " > " + out))
        return result;
    std::ifstream f(out);
    double x, y;
    // Reading stops at the first text that is not a number, which gives a shorter list; the
    // callers compare its length with the number of points sent.
    while (f >> x >> y)
        result.emplace_back(x, y);
    return result;
}

void SetGcpEngine(WarpApp& app, int engine)
{
    // An existing setting is reused and only a missing one is added, so repeated calls do not
    // create duplicates.
    Ckor_AttributeValue* item = app.settings.Item("География", "Тип преобразования проекции");
    if (!item)
        item = app.settings.Add("География", "Тип преобразования проекции", OV_ATTR_ENUM, 0, 0);
    item->SetInt(engine, 0);
}

// A layer of the points in the system of `epsg`.
std::unique_ptr<CGCP_Layer> LayerIn(WarpApp& app, int epsg, const std::vector<std::pair<double, double>>& points)
{
    auto layer = LayerOf(app, 0);
    for (auto [x, y] : points) {
        tagOV_GCP p = Record(x, y);
        layer->AddPoint(&p);
    }
    // This call creates the georeference, so it must come before GetGeoInfoA below is
    // dereferenced. The corners are already in the target system's units, and only the projection
    // is filled in afterwards.
    layer->InitGeoInfoFromPoints();
    OGRSpatialReference srs = GcpSrs(epsg);
    ConvertOGRToGeoProjection(&srs, layer->GetGeoInfoA()->GetGeoProjection());
    return layer;
}

}  // namespace

TEST(GcpLayerPeer, ReprojectionMatchesGdaltransform)
{
    // The fixed seed gives the same points in each run, so a failure can be repeated.
    std::mt19937 rng(45);
    // Eastings and northings in metres within UTM zone 33 north, the source system EPSG:32633.
    std::uniform_real_distribution<double> ux(200000, 800000), uy(1e6, 7e6);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 1000; ++i)
        points.emplace_back(ux(rng), uy(rng));
    const auto want = Gdaltransform(points, 32633, 4326);
    // Stops the test when the tool is missing or failed, since the comparison below indexes both
    // lists alike.
    ASSERT_EQ(want.size(), points.size());
    // -1 stands for leaving the setting out altogether; 0 and 1 are written into it.
    for (int engine : {-1, 0, 1}) {
        GcpApp g;
        if (engine >= 0)
            SetGcpEngine(g.app, engine);
        auto layer = LayerIn(g.app, 32633, points);
        auto target = GcpGeoOf(&g.app, 4326);
        // Changes the points in place and answers null, where Transform above returns a new layer.
        EXPECT_EQ(layer->TransformProjection(target.get(), 0), nullptr);
        // With the setting missing, OGR serves and the setting stays missing.
        if (engine < 0) {
            EXPECT_FALSE(g.app.settings.FindAttribute("География", "Тип преобразования проекции"));
        }
        // The target is geographic, so these limits are in degrees; engine 1 gets ten times the
        // margin.
        const double mark = engine == 1 ? 1e-8 : 1e-9;
        // The extremes start inverted, so the first point replaces both the minimum and the
        // maximum.
        double worst = 0, minX = DBL_MAX, maxX = -DBL_MAX, minY = DBL_MAX, maxY = -DBL_MAX;
        for (size_t i = 0; i < points.size(); ++i) {
            const tagOV_GCP* p = layer->GetPoint(static_cast<int>(i));
            worst = std::max({worst, std::abs(p->x - want[i].first), std::abs(p->y - want[i].second)});
            minX = std::min(minX, p->x);
            maxX = std::max(maxX, p->x);
            minY = std::min(minY, p->y);
            maxY = std::max(maxY, p->y);
        }
        EXPECT_LE(worst, mark) << "engine " << engine;
        const CGeoInfo* geo = layer->GetGeoInfoA();
        // Compared exactly and without a margin: the corners are expected to be taken from the
        // converted points themselves and not converted separately.
        EXPECT_EQ(geo->upperLeftX, minX);
        EXPECT_EQ(geo->upperLeftY, maxY);
        EXPECT_EQ(geo->lowerRightX, maxX);
        EXPECT_EQ(geo->lowerRightY, minY);
        EXPECT_TRUE(geo->GetGeoProjection()->IsEqual(target->GetGeoProjection(), 1)) << "engine " << engine;
    }
}

TEST(GcpLayerPeer, APointThatCannotBeCarriedKeepsItsPlace)
{
    // The second point has latitude -91, beyond the pole, so it has no image in the target
    // projection.
    const std::vector<std::pair<double, double>> points = {{10, 50}, {20, -91}, {-30, 10}};
    for (int engine : {0, 1}) {
        GcpApp g;
        SetGcpEngine(g.app, engine);
        auto layer = LayerIn(g.app, 4326, points);
        auto target = GcpGeoOf(&g.app, 3395);
        layer->TransformProjection(target.get(), 0);
        const tagOV_GCP* bad = layer->GetPoint(1);
        EXPECT_EQ(bad->x, 20) << engine;
        EXPECT_EQ(bad->y, -91) << engine;
        // Only the two convertible points are sent, so want[0] belongs to (10, 50) and want[1] to
        // (-30, 10). The left and bottom edges then come from want[1], the right and top ones from
        // want[0].
        const auto want = Gdaltransform({points[0], points[2]}, 4326, 3395);
        ASSERT_EQ(want.size(), 2u);
        const CGeoInfo* geo = layer->GetGeoInfoA();
        EXPECT_NEAR(geo->upperLeftX, want[1].first, 1e-6) << engine;
        EXPECT_NEAR(geo->lowerRightX, want[0].first, 1e-6) << engine;
        EXPECT_NEAR(geo->upperLeftY, want[0].second, 1e-6) << engine;
        EXPECT_NEAR(geo->lowerRightY, want[1].second, 1e-6) << engine;
        EXPECT_TRUE(std::isfinite(geo->upperLeftX) && std::isfinite(geo->lowerRightY));
    }
    // An empty layer: the inverted extremes, and the target's projection.
    GcpApp g;
    // LayerIn needs InitGeoInfoFromPoints to make a georeference even without points, because it
    // fills in the projection right after.
    auto empty = LayerIn(g.app, 32633, {});
    auto target = GcpGeoOf(&g.app, 4326);
    empty->TransformProjection(target.get(), 0);
    const CGeoInfo* geo = empty->GetGeoInfoA();
    // The starting values of the minimum and maximum search stay as they are when no point narrows
    // them, so left lies beyond right. Code that uses the corners of an empty layer must expect
    // this.
    EXPECT_EQ(geo->upperLeftX, 1.7976931348623157e308);
    EXPECT_EQ(geo->upperLeftY, -1.7976931348623157e308);
    EXPECT_EQ(geo->lowerRightX, -1.7976931348623157e308);
    EXPECT_EQ(geo->lowerRightY, 1.7976931348623157e308);
    EXPECT_TRUE(geo->GetGeoProjection()->IsEqual(target->GetGeoProjection(), 1));
}

// ---------------------------------------------------------------- drawing

namespace {

// Makes the Qt application once and leaves it alive for later tests; the name is drawn as text,
// and Qt's fonts need the application object.
void EnsureGui()
{
    if (!QGuiApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_warp";
        // Static, because QGuiApplication keeps references to argc and argv for as long as it
        // lives.
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
}

// A document of one ground unit per pixel whose upper-left pixel is at (0, 200).
class GroundDocument : public TestDocument {
public:
    explicit GroundDocument(Ckor_MainApp* app)
        : TestDocument(app)
        , geo(app)
    {
        // Ground y runs upwards while pixel rows run downwards: ground (50, 150) falls on about
        // client pixel (50, 50).
        geo.upperLeftX = 0;
        geo.upperLeftY = 200;
        geo.lowerRightX = 200;
        geo.lowerRightY = 0;
        geo.pixelWidth = 1;
        geo.pixelHeight = 1;
    }
    CGeoInfo* GetDocGeoInfo() override { return &geo; }
    CGeoInfo geo;
};

// A grey whose three channels are equal, so it reads the same whether a colour is stored red first
// or blue first.
constexpr uint32_t kBackground = 0x808080;

struct DrawScene {
    // The order of the members matters: the document is constructed from the application, so the
    // application must come first and go last.
    GcpApp g;
    GroundDocument document{&g.app};
    TestView view;
    Ckor_MemoryDC* dc = nullptr;

    DrawScene()
    {
        EnsureGui();
        // The view borrows the address of a member, so the scene must stay where it was
        // constructed.
        view.document = &document;
        view.width = view.height = 200;
        dc = Ckor_MemoryDC::CreateMemoryDC(&g.app.kor);
        dc->CreateObjectMemDC(nullptr, 200, 200, 32);
        const uint32_t background = kBackground;
        dc->FillColor(nullptr, &background);
    }
    // The destructor body runs before the members are destroyed, so the surface is released while
    // the application still exists.
    ~DrawScene() { Ckor_MemoryDC::DeleteObject(dc); }

    // Client pixel (x, y) as 0x00RRGGBB.
    uint32_t Pixel(int x, int y)
    {
        // The helper finds the row counted from the top, whichever way the bitmap is stored. Each
        // pixel takes four bytes in the order blue, green, red, unused.
        const uint8_t* row = ov::DibRowFromTop(dc->GetBits(), dc->GetBitmapInfo()->bmiHeader, y);
        return (uint32_t{row[x * 4 + 2]} << 16) | (uint32_t{row[x * 4 + 1]} << 8) | row[x * 4];
    }
    QImage Surface()
    {
        QImage image(200, 200, QImage::Format_RGB32);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                image.setPixel(x, y, Pixel(x, y));
        return image;
    }
    ov::POINT Client(double x, double y) { return ov::text::ViewMap(&view).ToClientPoint(x, y); }
};

}  // namespace

TEST(GcpLayerDraw, MarksFramesAndSkippedPoints)
{
    DrawScene s;
    auto layer = LayerOf(s.g.app, 0);
    tagOV_GCP a = Record(50, 150, "A", 0x0000FF), b = Record(60, 70, "B", 0x00FF00), c = Record(170, 30, "C");
    layer->AddPoint(&a);
    layer->AddPoint(&b);
    layer->AddPoint(&c);
    // One selected and one disabled point, so that frame and recolouring can be told apart: the
    // second loses its green to blue 200.
    layer->GetItem(0)->SetSelected(1);
    layer->GetItem(1)->SetEnabled(0);
    const ov::POINT pa = s.Client(50, 150), pb = s.Client(60, 70), pc = s.Client(170, 30);
    // The update rectangle misses the third point's 80 x 80 box.
    s.view.update = ov::RECT{0, 0, 100, 100};
    // The third point's box must begin right of the update rectangle but still on the surface.
    // Otherwise its absence could come from clipping at the edge and not from being skipped.
    ASSERT_LT(pc.x - 40, 200);
    ASSERT_GT(pc.x - 40, 100);
    // The second point lies at about (60, 130), below the update rectangle, but its 80 x 80 box
    // starts at about row 90 and touches it. It must be drawn in full: the rectangle selects
    // points and does not clip them.
    layer->Draw(&s.view, s.dc, nullptr);
    s.Surface().save(QString::fromStdString(std::string(OV_TEST_BINARY_DIR) + "/gcp_draw.png"));

    // The frame of the selected point: white, black, white at half-sizes 15, 16, 17, against a
    // reference drawn by QPainter on a plain top-down image.
    QImage reference(200, 200, QImage::Format_RGB32);
    reference.fill(kBackground);
    {
        QPainter painter(&reference);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (auto [half, colour] : {std::pair{15, Qt::white}, std::pair{16, Qt::black}, std::pair{17, Qt::white}}) {
            painter.setPen(QPen(QColor(colour), 1));
            // A frame of half-size 15 runs from -15 to +14 around the point, 30 pixels wide. The
            // even width leaves no middle pixel, hence the -1 on the right and lower sides.
            const QPoint corners[4] = {QPoint(pa.x - half, pa.y - half), QPoint(pa.x + half - 1, pa.y - half),
                                       QPoint(pa.x + half - 1, pa.y + half - 1), QPoint(pa.x - half, pa.y + half - 1)};
            painter.drawPolygon(corners, 4);
        }
    }
    const uint32_t white = 0xFFFFFF, black = 0;
    // Top, left and bottom are sampled; the right side is left out because the name crosses the
    // frame there.
    for (auto [d, want] : {std::pair{15, white}, std::pair{16, black}, std::pair{17, white}}) {
        EXPECT_EQ(s.Pixel(pa.x, pa.y - d), want) << d;
        EXPECT_EQ(s.Pixel(pa.x - d, pa.y), want) << d;
        EXPECT_EQ(s.Pixel(pa.x, pa.y + d - 1), want) << d;
    }
    int compared = 0;
    for (int y = pa.y - 18; y <= pa.y + 18; ++y)
        for (int x = pa.x - 18; x <= pa.x + 18; ++x) {
            // Twice the distance from the frame's centre, which keeps it in whole numbers. Offsets
            // -15 and +14 both give 29, so the three frames lie at 29, 31 and 33, and smaller
            // values are inside them.
            const int ring = std::max(std::abs(2 * x + 1 - 2 * pa.x), std::abs(2 * y + 1 - 2 * pa.y));
            // Only the frame's rings, and not where the name runs across the right side.
            if (ring < 29 || (x > pa.x && y >= pa.y - 8 && y <= pa.y + 12))
                continue;
            ++compared;
            EXPECT_EQ(s.Pixel(x, y), reference.pixel(x, y) & 0xFFFFFF) << x << "," << y;
        }
    // Guards against a skip condition that leaves nothing to compare. The 37 x 37 square less the
    // inner 28 x 28 gives 585 pixels, and the strip under the name takes 105 more, leaving 480.
    EXPECT_GT(compared, 300);

    // Marks: ring pixels in the point's colour (disabled: blue 200), the open centre untouched.
    EXPECT_EQ(s.Pixel(pa.x, pa.y - 9), 0xFF0000u);   // COLORREF 0x0000FF is red
    EXPECT_EQ(s.Pixel(pa.x - 5, pa.y), 0xFF0000u);
    EXPECT_EQ(s.Pixel(pa.x, pa.y), kBackground);
    EXPECT_EQ(s.Pixel(pa.x + 1, pa.y + 1), kBackground);
    // The disabled colour 200 << 16 has its 200 in the blue byte, which Pixel returns lowest:
    // 0xC8.
    EXPECT_EQ(s.Pixel(pb.x, pb.y - 9), 0x0000C8u);
    EXPECT_EQ(s.Pixel(pb.x, pb.y), kBackground);
    // No frame around the unselected point, nothing of the skipped one.
    EXPECT_EQ(s.Pixel(pb.x, pb.y - 16), kBackground);
    EXPECT_EQ(s.Pixel(pc.x, pc.y - 9), kBackground);
    // The name in the point's colour, right of the mark.
    int named = 0;
    // The exact glyphs depend on the installed font, so only the number of changed pixels is
    // checked and not their shape.
    for (int y = pb.y - 10; y < pb.y + 14; ++y)
        for (int x = pb.x + 10; x < pb.x + 40; ++x)
            named += s.Pixel(x, y) != kBackground;
    EXPECT_GT(named, 10);
}

TEST(GcpLayerDraw, ClientExtentIsTheGeoreferenceWithAMargin)
{
    DrawScene s;
    auto layer = LayerOf(s.g.app, 0);
    ov::RECT rect{};
    // A layer without points has no georeference here, so there is no extent to give and the
    // answer is 0.
    EXPECT_EQ(layer->GetClientExtent(&s.view, &rect), 0);
    for (auto [x, y] : {std::pair{20.0, 180.0}, {120.0, 30.0}}) {
        tagOV_GCP p = Record(x, y);
        layer->AddPoint(&p);
    }
    layer->InitGeoInfoFromPoints();
    ASSERT_EQ(layer->GetClientExtent(&s.view, &rect), 1);
    const ov::POINT ul = s.Client(20, 180), lr = s.Client(120, 30);
    // The margin is 100 client pixels on each side and is not cut to the view: with the left point
    // at about pixel 20, the rectangle starts at about -80.
    EXPECT_EQ(rect.left, ul.x - 100);
    EXPECT_EQ(rect.top, ul.y - 100);
    EXPECT_EQ(rect.right, lr.x + 100);
    EXPECT_EQ(rect.bottom, lr.y + 100);
}
