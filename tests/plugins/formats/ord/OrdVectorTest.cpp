// Vector layers in the own format, saved through the document save and read back through
// OV_Read: every object kind with its geometry bit for bit and its record type and length, the
// styles found again by GUID, the attribute rows with their objects after removals (also
// against OGR's reading of a GeoPackage), and records whose counts and lengths do not fit them.

#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "OrdStyleTestSupport.h"
#include "OrdVector.h"
#include "context/Layer.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "document/Selection.h"
#include "platform/Cp1251.h"
#include "vector/VectorInfo.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"

namespace {

// The first layer item of a saved file starts at the first item, its data right after.
constexpr uint64_t kLayerData = kOrdHeaderSize + kOrdItemHeaderSize;
// The layer data opens with an 8-byte record count; behind it lie 12-byte entries, each an 8-byte
// file offset and a 4-byte record length.
constexpr uint64_t kDirectory = kLayerData + 8;

// One directory entry together with the type number that opens its record. The length counts those
// 4 type bytes too.
struct Entry {
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t type = 0;
};

// Entry k lies 12 * k bytes into the directory, so entry 9 starts at byte 108. The type is read at
// the entry's offset, which therefore must still lie inside the file.
Entry EntryOf(const std::vector<uint8_t>& bytes, uint64_t k)
{
    Entry e;
    e.offset = ValueAt<uint64_t>(bytes, kDirectory + 12 * k);
    e.length = ValueAt<uint32_t>(bytes, kDirectory + 12 * k + 8);
    e.type = ValueAt<uint32_t>(bytes, e.offset);
    return e;
}

// Appends a record and points entry k at it.
void Repoint(std::vector<uint8_t>& bytes, uint64_t k, const std::vector<uint8_t>& record)
{
    // Taken before the insertion, so it is the offset at which the new record will begin.
    // Appending moves nothing, so the offsets of the other entries stay valid.
    const uint64_t at = bytes.size();
    bytes.insert(bytes.end(), record.begin(), record.end());
    std::memcpy(bytes.data() + kDirectory + 12 * k, &at, 8);
    // The length has to follow the offset, otherwise the entry would cut or overrun the new record
    // with the length of the old one.
    const uint32_t length = static_cast<uint32_t>(record.size());
    std::memcpy(bytes.data() + kDirectory + 12 * k + 8, &length, 4);
}

// Compares bytes, not values: 0.0 and -0.0 differ here although == calls them equal, and a NaN
// equals itself when its bits are kept.
bool SameBits(const tagOV_POINT3DD& a, const tagOV_POINT3DD& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Keeps app declared before the document that uses it. Some tests replace the document and call
// SetUp again, which points layer at the vector layer of the new document; a layer pointer kept
// from before is then invalid.
struct OrdVector : ::testing::Test {
    StyleApp app;
    std::unique_ptr<OrdDocument> document = std::make_unique<OrdDocument>(app);
    CVectorLayer* layer = nullptr;

    void SetUp() override
    {
        COV_VectorInfo info(&app);
        ASSERT_EQ(document->layers.AddLayer(&info, 0), 0);
        layer = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(document->layers.GetLayer(0)));
        ASSERT_NE(layer, nullptr);
    }

    // Puts the object into the layer and returns its id. The caller's object is given up here, so
    // o must not be used afterwards. Streams that change the layer are opened with 2, those that
    // only read with 1.
    int64_t Add(Ckor_VectorObject* o)
    {
        Ckor_VectorObjectStream s(layer, 2);
        const int64_t id = s.AddObject(o, 0);
        Ckor_VectorObject::DeleteObject(o);
        return id;
    }
    // One point is stored as a single-point record, any other number, zero included, as a
    // multipoint record.
    int64_t AddPoints(std::vector<tagOV_POINT3DD> points)
    {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
        o->GetObjPoint()->SetPoints(static_cast<int>(points.size()), points.data());
        return Add(o);
    }
    // Each inner vector becomes one section. An empty outer vector gives a line without sections,
    // which is not written to the file at all.
    int64_t AddLine(const std::vector<std::vector<tagOV_POINT3DD>>& sections)
    {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_LINE);
        o->GetObjLine()->SetNumSection(static_cast<int>(sections.size()));
        for (size_t s = 0; s < sections.size(); ++s)
            o->GetObjLine()->SetPoints(static_cast<int>(s), static_cast<int>(sections[s].size()),
                                       const_cast<tagOV_POINT3DD*>(sections[s].data()));
        return Add(o);
    }
    // Rings are given without repeating their first point at the end; the repeat exists only in
    // the stored record.
    int64_t AddPolygon(const std::vector<std::vector<tagOV_POINT3DD>>& rings)
    {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POLYGON);
        Ckor_VectorPolygon* p = o->GetObjPolygon();
        p->SetPolygonSize(static_cast<int>(rings.size()));
        for (size_t r = 0; r < rings.size(); ++r) {
            COV_PolygonD* ring = p->GetRegion()->GetPolygon(static_cast<int>(r));
            ring->SetSize(static_cast<uint32_t>(rings[r].size()));
            // The data pointer of an empty vector may be null, which memcpy must not get even for
            // zero bytes.
            if (!rings[r].empty())
                std::memcpy(ring->GetData(), rings[r].data(), rings[r].size() * sizeof(tagOV_POINT3DD));
            // The points were written straight into the ring's memory, so its bounding rectangle
            // has to be brought up to date by hand.
            ring->UpdateBoundRect();
        }
        // Needs all rings in place, so it follows the loop.
        p->GetRegion()->DefineExternal();
        return Add(o);
    }
    // The corners are left, top, right and bottom, with top the larger y in the tests here: (0,
    // 10, 4, 2) is 4 wide and 8 high.
    int64_t AddEllipse(double x1, double y1, double x2, double y2)
    {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_ELLIPSE);
        tagOV_RECT3DD rect{x1, y1, x2, y2, 0, 0};
        o->GetObjEllipse()->SetRect(&rect);
        return Add(o);
    }
    // The length goes in without the closing zero. The text is passed as bytes, so anything
    // outside ASCII must already be Windows-1251.
    int64_t AddText(const char* text, tagOV_POINT3DD at)
    {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_TEXT);
        o->GetObjText()->SetTextPoint(at);
        o->GetObjText()->SetText(text, static_cast<int>(std::strlen(text)));
        return Add(o);
    }
    // Takes the object out of the layer while the others keep their ids, so the ids have a gap
    // until the layer has been saved and read back.
    void Remove(int64_t id)
    {
        Ckor_VectorObjectStream s(layer, 2);
        s.RemoveObject(id);
    }

    std::string Save(const char* name)
    {
        const std::string path = OrdTestDir() + "/" + name;
        EXPECT_EQ(document->Save(path), 2);
        return path;
    }

    // Opens the file and reads its first object into a new layer; OV_Read's answer. `reader`
    // is the application that reads, the fixture's by default.
    int Read(const std::string& path, VectorPtr* read, OrdApp* reader = nullptr)
    {
        OrdApp& by = reader ? *reader : app;
        OpenedOrd file(by, path);
        // Only files with exactly one layer pass; a test that saves a second layer has to open the
        // file itself.
        if (!file.Ok() || file.File().GetSize() != 1)
            return -1;
        EXPECT_NE(dynamic_cast<COV_VectorInfo*>(file.File().GetItem(0)), nullptr);
        read->reset(new CVectorLayer(&by));
        return OrdModule::Get().read(&file.File(), 0, nullptr, static_cast<Ckor_LayerObject*>(read->get()), nullptr);
    }
};

// Asks the object for each kind in turn, as the accessor of a kind it does not have gives null.
// The section picks a line's section or a polygon's ring and is ignored for points. Ellipses,
// texts and rings that do not exist give an empty list.
std::vector<tagOV_POINT3DD> PointsOf(Ckor_VectorObject* o, int section = 0)
{
    std::vector<tagOV_POINT3DD> out;
    const tagOV_POINT3DD* p = nullptr;
    uint32_t n = 0;
    if (Ckor_VectorPoint* point = o->GetObjPoint()) {
        p = point->GetData();
        n = point->GetNumPoints();
    } else if (Ckor_VectorLine* line = o->GetObjLine()) {
        p = line->GetData(section);
        n = line->GetNumPoints(section);
    } else if (Ckor_VectorPolygon* polygon = o->GetObjPolygon()) {
        const COV_PolygonD* ring = polygon->GetRegion()->GetPolygon(section);
        p = ring ? ring->GetData() : nullptr;
        n = ring ? ring->GetSize() : 0;
    }
    if (p)
        out.assign(p, p + n);
    return out;
}

// The size check ends this helper when it fails, so the loop never runs past the shorter list; the
// calling test goes on.
void ExpectSamePoints(const std::vector<tagOV_POINT3DD>& got, const std::vector<tagOV_POINT3DD>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_TRUE(SameBits(got[k], want[k])) << k;
}

}  // namespace

TEST_F(OrdVector, EveryKindReadsBackWithItsRecordTypeAndLength)
{
    // The smallest positive double, like 0.1 and -1e300 below, would not survive a trip through
    // f32, so these coordinates show that the full 64 bits are stored.
    const double tiny = std::numeric_limits<double>::denorm_min();
    const std::vector<tagOV_POINT3DD> one = {{0.1, -1e300, 3}};
    const std::vector<tagOV_POINT3DD> three = {{1, 2, 3}, {tiny, 5, 6}, {7, 8, 9}};
    const std::vector<tagOV_POINT3DD> two = {{0, 0, 0}, {10.5, -3.25, 1}};
    const std::vector<tagOV_POINT3DD> outer = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const std::vector<tagOV_POINT3DD> hole = {{2, 2, 0}, {4, 2, 0}, {3, 4, 0}};
    AddPoints(one);
    AddPoints(three);
    AddPoints({});
    AddLine({two});
    AddLine({three});
    // One section of exactly two points is stored as a line record; three points, or more than one
    // section, make a polyline.
    AddLine({two, three});
    AddPolygon({outer, hole});
    AddEllipse(0, 10, 4, 2);
    AddEllipse(0, 0.1, 0.3, 0);  // semi-axes not exact in f32
    AddText("abc", {5, 6, 7});
    const std::string path = Save("vector-kinds.ord");
    const std::vector<uint8_t> bytes = ReadBytes(path);

    struct Want {
        uint32_t type;
        uint32_t length;
    };
    // Each length is the 4 type bytes, a fixed part and the variable data. The polygon counts 5 +
    // 4 points because each ring is stored with its first point repeated: 4 + 68 + 8 + 216 = 296
    // bytes. The polyline of two sections has two 4-byte section fields and 2 + 3 points: 4 + 44 +
    // 8 + 120 = 176 bytes.
    const Want want[] = {
        {1, 4 + 68},
        {2, 4 + 48 + 76 * 3},
        {2, 4 + 48},
        {3, 4 + 84},
        {4, 4 + 44 + 4 * 1 + 24 * 3},
        {4, 4 + 44 + 4 * 2 + 24 * 5},
        {7, 4 + 68 + 4 * 2 + 24 * (5 + 4)},
        {9, 4 + 80},
        {9, 4 + 80},
        {11, 4 + 73 + 3},
    };
    ASSERT_EQ(ValueAt<uint64_t>(bytes, kLayerData), std::size(want));
    for (size_t k = 0; k < std::size(want); ++k) {
        SCOPED_TRACE(k);
        const Entry e = EntryOf(bytes, k);
        EXPECT_EQ(e.type, want[k].type);
        EXPECT_EQ(e.length, want[k].length);
    }
    // The annotation stores L + 1 and the text with its zero.
    const Entry text = EntryOf(bytes, 9);
    EXPECT_EQ(ValueAt<uint32_t>(bytes, text.offset + 4 + 24), 4u);
    // Four bytes are compared, so the zero behind "abc" is checked too.
    EXPECT_EQ(std::memcmp(bytes.data() + text.offset + 4 + 28, "abc", 4), 0);
    // The ellipse (0, 10, 4, 2): centre (2, 6, 0), semi-axes 2 and 4.
    const Entry ellipse = EntryOf(bytes, 7);
    EXPECT_EQ(ValueAt<double>(bytes, ellipse.offset + 4), 2.0);
    EXPECT_EQ(ValueAt<double>(bytes, ellipse.offset + 12), 6.0);
    // The centre is stored as doubles but the semi-axes as f32, so a rectangle comes back exactly
    // only when its half sides fit an f32.
    EXPECT_EQ(ValueAt<float>(bytes, ellipse.offset + 28), 2.0f);
    EXPECT_EQ(ValueAt<float>(bytes, ellipse.offset + 32), 4.0f);

    VectorPtr read;
    ASSERT_EQ(Read(path, &read), 1);
    Ckor_VectorObjectStream s(read.get(), 1);
    // Fetches every object once, so the lookups below may use the result without a null check.
    for (int64_t id = 0; id < 10; ++id)
        ASSERT_NE(s.GetVectorObject(id, nullptr, nullptr), nullptr) << id;
    auto object = [&](int64_t id) { return s.GetVectorObject(id, nullptr, nullptr); };
    ExpectSamePoints(PointsOf(object(0)), one);
    ExpectSamePoints(PointsOf(object(1)), three);
    EXPECT_EQ(object(2)->GetType(), OV_VECTOR_POINT);
    // A multipoint without points stays an object of its own and is not dropped, unlike a line
    // without sections.
    EXPECT_EQ(object(2)->GetObjPoint()->GetNumPoints(), 0u);
    ExpectSamePoints(PointsOf(object(3)), two);
    ExpectSamePoints(PointsOf(object(4)), three);
    ASSERT_EQ(object(5)->GetObjLine()->GetNumSection(), 2u);
    ExpectSamePoints(PointsOf(object(5), 0), two);
    ExpectSamePoints(PointsOf(object(5), 1), three);
    // Rings come back without the closing repeat.
    ASSERT_EQ(object(6)->GetObjPolygon()->GetRegion()->GetPolygonSize(), 2);
    ExpectSamePoints(PointsOf(object(6), 0), outer);
    ExpectSamePoints(PointsOf(object(6), 1), hole);
    const tagOV_RECT3DD* r = object(7)->GetObjEllipse()->GetRect();
    EXPECT_EQ(r->left, 0.0);
    EXPECT_EQ(r->top, 10.0);
    EXPECT_EQ(r->right, 4.0);
    EXPECT_EQ(r->bottom, 2.0);
    const tagOV_RECT3DD* rounded = object(8)->GetObjEllipse()->GetRect();
    // The width 0.3 is rounded to f32 and then halved, which is exact. Twice that half is the f32
    // value of 0.3, about 0.300000012, and this is the width that comes back instead of 0.3.
    EXPECT_EQ(rounded->right - rounded->left, 2.0 * static_cast<double>(static_cast<float>(0.3) * 0.5f));
    Ckor_VectorText* t = object(9)->GetObjText();
    EXPECT_EQ(std::string(t->GetText(), static_cast<size_t>(t->GetLength())), "abc");
    EXPECT_TRUE(SameBits(t->GetTextPoint(), tagOV_POINT3DD{5, 6, 7}));
    // Ten objects take the ids 0 to 9, so the next id must give nothing.
    EXPECT_EQ(s.GetVectorObject(10, nullptr, nullptr), nullptr);
}

// Records of one type in a row, each smaller than the one before: every object reads back as
// its own record alone, with nothing of the record read before it.
TEST_F(OrdVector, RecordsOfOneTypeInARowReadBackAlone)
{
    const std::vector<tagOV_POINT3DD> outer = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const std::vector<tagOV_POINT3DD> hole = {{2, 2, 0}, {4, 2, 0}, {3, 4, 0}};
    const std::vector<tagOV_POINT3DD> small = {{20, 20, 1}, {21, 20, 1}, {20, 21, 1}};
    const std::vector<tagOV_POINT3DD> three = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const std::vector<tagOV_POINT3DD> two = {{-1, -2, 0}, {-3, -4, 0}};
    AddPolygon({outer, hole});
    AddPolygon({small});
    AddPoints(three);
    AddPoints(two);
    AddLine({three, two});
    // The line of three sections stands between two lines of two sections, so the last one shows
    // whether a third section would be left over.
    AddLine({two, three, two});
    AddLine({three, two});
    AddText("a longer text", {1, 1, 0});
    AddText("ab", {2, 2, 0});
    const std::string path = Save("vector-same-types.ord");

    VectorPtr read;
    ASSERT_EQ(Read(path, &read), 1);
    Ckor_VectorObjectStream s(read.get(), 1);
    auto object = [&](int64_t id) { return s.GetVectorObject(id, nullptr, nullptr); };
    for (int64_t id = 0; id < 9; ++id)
        ASSERT_NE(object(id), nullptr) << id;
    // Object 1 is checked before object 0: its single ring must be its own, and reading it must
    // not have changed the two rings of the polygon before it.
    ASSERT_EQ(object(1)->GetObjPolygon()->GetRegion()->GetPolygonSize(), 1);
    ExpectSamePoints(PointsOf(object(1), 0), small);
    ASSERT_EQ(object(0)->GetObjPolygon()->GetRegion()->GetPolygonSize(), 2);
    ExpectSamePoints(PointsOf(object(0), 1), hole);
    ExpectSamePoints(PointsOf(object(2)), three);
    ExpectSamePoints(PointsOf(object(3)), two);
    ASSERT_EQ(object(5)->GetObjLine()->GetNumSection(), 3u);
    ASSERT_EQ(object(6)->GetObjLine()->GetNumSection(), 2u);
    ExpectSamePoints(PointsOf(object(6), 0), three);
    ExpectSamePoints(PointsOf(object(6), 1), two);
    Ckor_VectorText* t = object(8)->GetObjText();
    // The text of 13 characters was read just before, so a length or tail left from it would show
    // here.
    EXPECT_EQ(std::string(t->GetText(), static_cast<size_t>(t->GetLength())), "ab");
    EXPECT_TRUE(SameBits(t->GetTextPoint(), tagOV_POINT3DD{2, 2, 0}));
}

// Objects of one kind read one after another store, byte for byte, the record each stores when
// it is read alone: nothing of the object read before it (points, rings, sections, text, style
// fields) stays behind. Only the id and the layer's style handle differ between the two layers.
TEST_F(OrdVector, ObjectsReadInARowStoreTheRecordsTheyStoreAlone)
{
    const std::vector<tagOV_POINT3DD> outer = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    const std::vector<tagOV_POINT3DD> hole = {{2, 2, 0}, {4, 2, 0}, {3, 4, 0}};
    const std::vector<tagOV_POINT3DD> small = {{20, 20, 1}, {21, 20, 1}, {20, 21, 1}};
    const std::vector<tagOV_POINT3DD> three = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const std::vector<tagOV_POINT3DD> two = {{-1, -2, 0}, {-3, -4, 0}};
    // A point bound to a marker style, and a polygon bound to a polygon style, that join the
    // layer's set with the same GUID in every layer, so that the records of one file and another
    // compare.
    CStyleSet markers;
    // This set belongs to the test and outlives every layer made below; each layer gets the style
    // added to its own set.
    COV_StyleMarker* marker = markers.CreateStyle(OV_STYLE_MARKER)->GetStyleMarker();
    marker->AddSimple(0x00FF00, 5.0, 0.0, 0, 1, 0.0, 0.0);
    // Uses the fixture's layer as it is at the time of the call, so the same lambda works again
    // after the document has been replaced.
    auto markerPoint = [&](tagOV_POINT3DD at) {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
        o->GetObjPoint()->SetPoints(1, &at);
        // The fields are colour, size, ground size, angle, ground flag and style. All are
        // non-zero, so any of them left behind in the next object would change its record.
        VECTOR_POINT_STYLE st{0x112233, 7, 2.5, 30.0, 1, layer->GetStyleSet()->AddStyle(marker)->GetStyleMarker()};
        o->GetObjPoint()->SetStyle(&st);
        Add(o);
    };
    COV_StylePolygon* fill = markers.CreateStyle(OV_STYLE_POLYGON)->GetStylePolygon();
    fill->AddSimple(0x0000FF, 0x00FF00, 1, 0xFF0000, 2.0, nullptr, 0);
    auto filledRing = [&](const std::vector<tagOV_POINT3DD>& points) {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POLYGON);
        o->GetObjPolygon()->SetPolygonSize(1);
        COV_PolygonD* ring = o->GetObjPolygon()->GetRegion()->GetPolygon(0);
        ring->SetSize(static_cast<uint32_t>(points.size()));
        std::memcpy(ring->GetData(), points.data(), points.size() * sizeof(tagOV_POINT3DD));
        ring->UpdateBoundRect();
        o->GetObjPolygon()->GetRegion()->DefineExternal();
        // Adds the shared fill style to the current layer's set and binds the polygon to the style
        // that the set returns.
        VECTOR_POLYGON_STYLE st{0x445566, 3, 1.5, 1, layer->GetStyleSet()->AddStyle(fill)->GetStylePolygon()};
        o->GetObjPolygon()->SetStyle(&st);
        Add(o);
    };
    // Changes colour and width and keeps the rest of the style. GetStyle hands out its own
    // reference to the style object, so it is released once SetStyle is done with it.
    auto coloured = [](Ckor_VectorObject* o) {
        VECTOR_POLYGON_STYLE st{};
        o->GetObjPolygon()->GetStyle(&st);
        st.colour = 0x123456;
        st.width = 7;
        o->GetObjPolygon()->SetStyle(&st);
        if (st.style)
            st.style->Release();
    };
    // Each adds one object to the fixture's layer; in this order every kind is filled again
    // from a smaller or different record.
    const std::vector<std::function<void()>> objects = {
        [&] {
            // Built step by step instead of through AddPolygon, because the style has to be
            // changed before Add gives the object up.
            Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POLYGON);
            o->GetObjPolygon()->SetPolygonSize(2);
            for (int r = 0; r < 2; ++r) {
                const std::vector<tagOV_POINT3DD>& ring = r == 0 ? outer : hole;
                COV_PolygonD* p = o->GetObjPolygon()->GetRegion()->GetPolygon(r);
                p->SetSize(static_cast<uint32_t>(ring.size()));
                std::memcpy(p->GetData(), ring.data(), ring.size() * sizeof(tagOV_POINT3DD));
                p->UpdateBoundRect();
            }
            o->GetObjPolygon()->GetRegion()->DefineExternal();
            coloured(o);
            Add(o);
        },
        [&] { AddPolygon({small}); },
        [&] { AddPolygon({{}}); },
        [&] { AddPolygon({small}); },
        [&] { filledRing(outer); },
        [&] { AddPolygon({small}); },
        [&] { AddPolygon({outer, hole}); },
        [&] { filledRing(small); },
        [&] { AddPolygon({outer}); },
        [&] { AddPoints(three); },
        [&] { AddPoints({two[0]}); },
        [&] { AddPoints({}); },
        [&] { markerPoint({5, 6, 7}); },
        [&] { AddPoints(three); },
        [&] { markerPoint({8, 9, 10}); },
        [&] { AddLine({three, two}); },
        [&] { AddLine({two}); },
        [&] { AddLine({{}}); },
        [&] { AddLine({three}); },
        [&] { AddEllipse(0, 10, 4, 2); },
        [&] { AddEllipse(-1, 1, 1, -1); },
        [&] { AddText("a longer text", {1, 1, 0}); },
        [&] { AddText("ab", {2, 2, 0}); },
    };
    // The stored record of each object of a layer read by the reader.
    auto records = [&](const std::string& path, OrdApp* reader) {
        VectorPtr read;
        EXPECT_EQ(Read(path, &read, reader), 1);
        std::vector<std::vector<uint8_t>> out;
        // The pointer stays null when the file could not be opened. The empty result then fails
        // the size checks of the callers.
        if (!read)
            return out;
        Ckor_VectorObjectStream s(read.get(), 1);
        // Ids in a freshly read layer have no gaps, so the first missing object marks the end.
        for (int64_t id = 0; Ckor_VectorObject* o = s.GetVectorObject(id, nullptr, nullptr); ++id) {
            std::vector<uint8_t> bytes(static_cast<size_t>(o->GetRecordSize()));
            // Serialize must fill exactly the size that GetRecordSize announced; otherwise the
            // comparison would also cover bytes that were never written.
            EXPECT_EQ(o->Serialize(bytes.data(), 0, bytes.size()), static_cast<int64_t>(bytes.size()));
            // The id is the object's place in its layer and the style field a handle of that
            // layer. Both differ between the long and the single file without any fault in the
            // object, so they are blanked before comparing.
            std::memset(bytes.data() + ov::vrec::kId, 0, 8);
            std::memset(bytes.data() + ov::vrec::kStyle, 0, 4);
            out.push_back(std::move(bytes));
        }
        return out;
    };
    // Read by an application without default styles as well, a record without a style gives an
    // object without one, which must not keep the marker style of the record before.
    OrdApp bare;
    // Both readers open the same files: app supplies default styles, bare does not.
    OrdApp* const readers[] = {&app, &bare};
    for (const auto& add : objects)
        add();
    const std::string path = Save("vector-in-a-row.ord");
    std::vector<std::vector<uint8_t>> inARow[2];
    for (size_t r = 0; r < 2; ++r) {
        inARow[r] = records(path, readers[r]);
        // Fatal, because the loop below indexes both lists with k.
        ASSERT_EQ(inARow[r].size(), objects.size());
    }
    for (size_t k = 0; k < objects.size(); ++k) {
        SCOPED_TRACE(k);
        // The old document goes away with its layer, so layer is invalid until SetUp, called on
        // the next line, has set it anew.
        document = std::make_unique<OrdDocument>(app);
        SetUp();
        // The same lambda that filled the long file now fills an empty layer, so the object is the
        // same and only its neighbours are gone.
        objects[k]();
        const std::string alonePath = Save("vector-alone.ord");
        for (size_t r = 0; r < 2; ++r) {
            SCOPED_TRACE(r == 0 ? "default styles" : "no default styles");
            const std::vector<std::vector<uint8_t>> alone = records(alonePath, readers[r]);
            ASSERT_EQ(alone.size(), 1u);
            // Object k of the long file against the only object of the short one, both read by the
            // same reader.
            EXPECT_EQ(inARow[r][k], alone[0]);
        }
    }
}

// A ring without points has no first point to repeat, so it is stored with a count of 0 and no
// coordinates, and the reader leaves it out.
TEST_F(OrdVector, EmptyRingIsStoredWithoutARepeatAndDropped)
{
    const std::vector<tagOV_POINT3DD> ring = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    AddPolygon({ring, {}});
    const std::string path = Save("vector-empty-ring.ord");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const Entry e = EntryOf(bytes, 0);
    // Both rings have a count field, but only the first has points, three and the repeat: 4 + 68 +
    // 8 + 96 = 176 bytes.
    EXPECT_EQ(e.length, 4u + 68 + 4 * 2 + 24 * 4);
    EXPECT_EQ(ValueAt<uint32_t>(bytes, e.offset + 4), 2u);
    // The first ring's count lies at 8 and its four points fill 12 to 107, so the second ring's
    // count is at 108.
    EXPECT_EQ(ValueAt<uint32_t>(bytes, e.offset + 8 + 4 * 24 + 4), 0u);

    VectorPtr read;
    ASSERT_EQ(Read(path, &read), 1);
    Ckor_VectorObjectStream s(read.get(), 1);
    Ckor_VectorObject* o = s.GetVectorObject(0, nullptr, nullptr);
    ASSERT_NE(o, nullptr);
    // Two rings were stored, one comes back.
    ASSERT_EQ(o->GetObjPolygon()->GetRegion()->GetPolygonSize(), 1);
    ExpectSamePoints(PointsOf(o, 0), ring);
}

// Removed objects and objects that give no record leave gaps in the ids; each object's row goes
// with it all the same.
TEST_F(OrdVector, RowsFollowTheirObjectsAfterRemovals)
{
    CVectorTable* table = layer->GetTable();
    // In these tests type 6 holds an int32, type 1 a text of the given width and type 10 a date as
    // three 16-bit numbers: year, month, day.
    const CVectorColumn number("N", 6, 0, 0);
    const CVectorColumn name("Имя столбца", 1, 20, 0);
    const CVectorColumn date("Дата", 10, 0, 0);
    table->GetVectorColumns()->Add(&number);
    table->GetVectorColumns()->Add(&name);
    table->GetVectorColumns()->Add(&date);
    // Rebuild comes after the last column is added and before the first value is set.
    table->Rebuild();
    for (int i = 0; i < 8; ++i) {
        // Object 5 keeps an id and a table row but writes no record, so it leaves the same kind of
        // gap as a removal.
        if (i == 5)
            AddLine({});  // no sections: no record
        else
            AddPoints({{double(i), double(-i), 0}});
    }
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t v = 1000 + i;
        // Rows are addressed by object id. Every value is derived from i, so a row that slips to
        // another object is seen at once.
        table->SetColumnValue(i, 0, &v);
        const std::string text = "row " + std::to_string(i);
        table->SetColumnValue(i, 1, text.c_str());
        const uint16_t ymd[3] = {uint16_t(2000 + i), 1, uint16_t(i + 1)};
        table->SetColumnValue(i, 2, ymd);
    }
    // Removed after the rows were filled. With object 5 giving no record, the objects 0, 2, 4, 6
    // and 7 are left.
    Remove(1);
    Remove(3);
    const std::string path = Save("vector-rows.ord");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Eight ids take directory room; five records are written.
    EXPECT_EQ(ValueAt<uint64_t>(bytes, kLayerData), 5u);
    // The column name is stored as Windows-1251.
    const std::string stored = ov::Utf8ToCp1251("Имя столбца");
    const size_t at = std::string(bytes.begin(), bytes.end()).find(stored + '\0');
    ASSERT_NE(at, std::string::npos);
    // iconv reads the stored bytes at their offset as the name.
    if (HaveTool("iconv")) {
        EXPECT_EQ(IconvFields(path, {{at, 256}}), std::vector<std::string>{"Имя столбца"});
    }

    VectorPtr read;
    ASSERT_EQ(Read(path, &read), 1);
    CVectorTable* back = read->GetTable();
    ASSERT_EQ(back->GetVectorColumns()->GetSize(), 3);
    // The name is Windows-1251 in the file only; in memory it is UTF-8 again.
    EXPECT_EQ(back->GetVectorColumns()->Get(1)->name, "Имя столбца");
    EXPECT_EQ(back->GetRowCount(), 5);
    // The old id of each object that comes back. Object 3 of the read layer was object 6, so its
    // row must hold 1006, "row 6" and the date 2006, 1, 7.
    const int from[] = {0, 2, 4, 6, 7};
    Ckor_VectorObjectStream s(read.get(), 1);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        Ckor_VectorObject* o = s.GetVectorObject(k, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        // The x coordinate was the old id, which ties the geometry to the same source as the row.
        EXPECT_EQ(o->GetObjPoint()->GetData()[0].x, double(from[k]));
        int32_t v = 0;
        std::memcpy(&v, back->GetColumnValue(k, 0), 4);
        EXPECT_EQ(v, 1000 + from[k]);
        EXPECT_STREQ(static_cast<const char*>(back->GetColumnValue(k, 1)), ("row " + std::to_string(from[k])).c_str());
        uint16_t ymd[3] = {};
        std::memcpy(ymd, back->GetColumnValue(k, 2), 6);
        EXPECT_EQ(ymd[0], 2000 + from[k]);
        EXPECT_EQ(ymd[2], from[k] + 1);
    }
}

TEST_F(OrdVector, StylesAreFoundByGuidOrFallBackToTheDefault)
{
    // Fills the layer's style set; the points below are bound to one of its marker styles.
    SampleStyles styles = FillSampleLayer(app, layer, nullptr);
    for (int i = 0; i < 3; ++i) {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
        tagOV_POINT3DD p{double(i), 0, 0};
        o->GetObjPoint()->SetPoints(1, &p);
        // Each field gets its own value, so fields swapped on writing or reading are noticed.
        VECTOR_POINT_STYLE st{0x112233, 7, 2.5, 30.0, 1, styles.marker[1]};
        o->GetObjPoint()->SetStyle(&st);
        Add(o);
    }
    const std::string path = Save("vector-styles.ord");
    std::vector<uint8_t> bytes = ReadBytes(path);

    VectorPtr read;
    ASSERT_EQ(Read(path, &read), 1);
    {
        Ckor_VectorObjectStream s(read.get(), 1);
        VECTOR_POINT_STYLE st{};
        s.GetVectorObject(2, nullptr, nullptr)->GetObjPoint()->GetStyle(&st);
        EXPECT_EQ(st.colour, 0x112233u);
        EXPECT_EQ(st.size, 7);
        EXPECT_EQ(st.groundSize, 2.5);
        EXPECT_EQ(st.angle, 30.0);
        EXPECT_EQ(st.groundFlag, 1);
        ASSERT_NE(st.style, nullptr);
        // The read layer has its own style objects, so the two are compared by GUID and not by
        // pointer.
        EXPECT_EQ(StyleGuid(st.style), StyleGuid(styles.marker[1]));
        // GetStyle gave a reference that has to be returned; the same holds for every style
        // fetched this way below.
        st.style->Release();
    }

    // A GUID the set does not know gives the default marker style, which joins the set.
    const Entry e = EntryOf(bytes, 0);
    // Past the 4 type bytes, 24 bytes of coordinates and 28 bytes of style fields lie the last 16
    // of the 68-byte record body, the GUID. Flipping all bits of its first byte always makes
    // another GUID. Only object 0 is changed.
    bytes[e.offset + 4 + 24 + 28] ^= 0xFF;
    WriteBytes(path, bytes);
    VectorPtr other;
    ASSERT_EQ(Read(path, &other), 1);
    Ckor_VectorObjectStream s(other.get(), 1);
    VECTOR_POINT_STYLE st{};
    s.GetVectorObject(0, nullptr, nullptr)->GetObjPoint()->GetStyle(&st);
    ASSERT_NE(st.style, nullptr);
    EXPECT_EQ(StyleGuid(st.style), StyleGuid(app.manager.GetDefaultStyleMarker()));
    st.style->Release();
    const ov::GUID fallback = StyleGuid(app.manager.GetDefaultStyleMarker());
    // Searching the read layer's own set shows that the default style was added to it and not just
    // attached to the object.
    COV_StyleMarker* inSet = other->GetStyleSet()->FindMarker(&fallback);
    ASSERT_NE(inSet, nullptr);
    inSet->Release();
}

// A kind's miniature style is set when every object of the kind that was read names one style;
// polygons and ellipses count as one kind.
TEST_F(OrdVector, MiniatureStyleOfEachKindThatSharesOne)
{
    // The values index the styles array built for each case, so both must keep the same order.
    enum Use { kMarkerA, kMarkerB, kLineA, kPolygonA, kPolygonB, kTextA };
    struct Object {
        int kind;
        Use style;
    };
    struct Case {
        const char* name;
        std::vector<Object> objects;
        // The expected miniature style of line, marker, polygon and text: -1 none.
        int want[4];
    };
    // In the last case the polygon and the ellipse name two styles, so their common group has
    // none, while the single point is enough to set the marker group.
    const Case cases[] = {
        {"points of one marker style",
         {{OV_VECTOR_POINT, kMarkerA}, {OV_VECTOR_POINT, kMarkerA}, {OV_VECTOR_POINT, kMarkerA}},
         {-1, kMarkerA, -1, -1}},
        {"a second marker style on one point",
         {{OV_VECTOR_POINT, kMarkerA}, {OV_VECTOR_POINT, kMarkerB}, {OV_VECTOR_POINT, kMarkerA}},
         {-1, -1, -1, -1}},
        {"polygon and ellipse of one style, lines, texts",
         {{OV_VECTOR_POLYGON, kPolygonA}, {OV_VECTOR_LINE, kLineA}, {OV_VECTOR_ELLIPSE, kPolygonA},
          {OV_VECTOR_TEXT, kTextA}, {OV_VECTOR_LINE, kLineA}},
         {kLineA, -1, kPolygonA, kTextA}},
        {"an ellipse of another polygon style",
         {{OV_VECTOR_POLYGON, kPolygonA}, {OV_VECTOR_ELLIPSE, kPolygonB}, {OV_VECTOR_POINT, kMarkerB}},
         {-1, kMarkerB, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so that no objects or styles of the case before are
        // counted.
        document = std::make_unique<OrdDocument>(app);
        SetUp();
        const SampleStyles sample = FillSampleLayer(app, layer, nullptr);
        // In the order of Use. The second polygon style is made here, in the same set as the
        // others.
        COV_StyleObject* styles[] = {sample.marker[0], sample.marker[1], sample.line[0], sample.polygon,
                                     layer->GetStyleSet()->CreateStyle(OV_STYLE_POLYGON), sample.text[0]};
        for (const Object& o : c.objects) {
            Ckor_VectorObject* made = layer->CreateObject(o.kind);
            const std::vector<tagOV_POINT3DD> points = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}};
            if (o.kind == OV_VECTOR_POINT) {
                made->GetObjPoint()->SetPoints(1, const_cast<tagOV_POINT3DD*>(points.data()));
            } else if (o.kind == OV_VECTOR_LINE) {
                made->GetObjLine()->SetNumSection(1);
                made->GetObjLine()->SetPoints(0, 3, const_cast<tagOV_POINT3DD*>(points.data()));
            } else if (o.kind == OV_VECTOR_POLYGON) {
                made->GetObjPolygon()->SetPolygonSize(1);
                COV_PolygonD* ring = made->GetObjPolygon()->GetRegion()->GetPolygon(0);
                ring->SetSize(3);
                std::copy(points.begin(), points.end(), ring->GetData());
                ring->UpdateBoundRect();
                made->GetObjPolygon()->GetRegion()->DefineExternal();
            } else if (o.kind == OV_VECTOR_ELLIPSE) {
                tagOV_RECT3DD rect{0, 2, 4, 0, 0, 0};
                made->GetObjEllipse()->SetRect(&rect);
            } else {
                made->GetObjText()->SetTextPoint(points[1]);
                made->GetObjText()->SetText("t", 1);
            }
            // Set before Add, which gives the object up.
            made->SetStyle(styles[o.style]);
            Add(made);
        }
        const std::string path = Save("vector-miniature.ord");
        VectorPtr read;
        ASSERT_EQ(Read(path, &read), 1);
        for (int group = 0; group < 4; ++group) {
            SCOPED_TRACE(group);
            COV_StyleObject* miniature = read->GetMiniatureStyle(group);
            if (c.want[group] < 0) {
                EXPECT_EQ(miniature, nullptr);
            } else {
                ASSERT_NE(miniature, nullptr);
                EXPECT_EQ(StyleGuid(miniature), StyleGuid(styles[c.want[group]]));
            }
        }
    }
}

// A cancel is noticed at the next hundredth entry: the objects read so far stay, without the
// miniature styles and the table, and the read fails. Read whole, the layer is long enough for
// its directory to be read in more than one block and for its grid to be built anew, which
// happens while the table is read: the objects' progress text is cleared before the table's
// is shown.
TEST_F(OrdVector, CancelKeepsTheObjectsReadSoFar)
{
    // 6000 entries of 12 bytes make a directory of 72,000 bytes.
    constexpr int32_t kObjects = 6000;
    const SampleStyles sample = FillSampleLayer(app, layer, nullptr);
    CVectorTable* table = layer->GetTable();
    const CVectorColumn number("N", 6, 0, 0);
    table->GetVectorColumns()->Add(&number);
    table->Rebuild();
    for (int32_t i = 0; i < kObjects; ++i) {
        Ckor_VectorObject* o = layer->CreateObject(OV_VECTOR_POINT);
        tagOV_POINT3DD p{double(i), 0, 0};
        o->GetObjPoint()->SetPoints(1, &p);
        o->SetStyle(sample.marker[0]);
        Add(o);
        // The row holds the object's own id, so a shifted table is seen from any single row.
        table->SetColumnValue(i, 0, &i);
    }
    const std::string path = Save("vector-cancel.ord");

    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        // Opened here and not through Read, because the frame has to be prepared between opening
        // the file and reading the layer.
        OpenedOrd file(app, path);
        ASSERT_TRUE(file.Ok());
        VectorPtr read(new CVectorLayer(&app));
        // The third look, after entry 300, answers the cancel asked for while entry 250 was read.
        app.frame.checks = 0;
        // The counter of looks starts from zero just above, so the third look of this read is the
        // one that answers yes; 0 leaves the read alone.
        app.frame.cancelAt = cancel ? 3 : 0;
        app.frame.bar = true;
        app.frame.texts.clear();
        app.frame.textLevels.clear();
        // How many progress levels are already open before the read, so that the levels it opens
        // can be told apart.
        const int open = app.frame.starts - app.frame.ends;
        // A cancelled read answers 0, a complete one 1.
        EXPECT_EQ(OrdModule::Get().read(&file.File(), 0, nullptr, read.get(), nullptr), cancel ? 0 : 1);
        // Switched off again so that nothing after the read is cancelled.
        app.frame.cancelAt = 0;
        app.frame.bar = false;
        if (!cancel) {
            // The objects' text and the table's, each shown with its own progress level alone
            // open: the objects' progress ended before the table's began.
            std::vector<std::string> shown;
            for (size_t i = 0; i < app.frame.texts.size(); ++i)
                if (app.frame.texts[i].first == 3 && !app.frame.texts[i].second.empty()) {
                    // Pane 3 carries the progress text. Empty texts only clear it, so they are
                    // passed over and just two remain, one for the objects and one for the table.
                    shown.push_back(app.frame.texts[i].second);
                    EXPECT_EQ(app.frame.textLevels[i], open + 1) << app.frame.texts[i].second;
                }
            EXPECT_EQ(shown.size(), 2u);
            EXPECT_EQ(app.frame.panes[3], "");
        }
        // Looks come after every hundredth entry, so stopping at the third leaves 300 objects.
        const int64_t objects = cancel ? 300 : kObjects;
        EXPECT_EQ(read->GetPointCount(), objects);
        Ckor_VectorObjectStream s(read.get(), 1);
        // First, middle and last object: 0, 150 and 299 after a cancel, 0, 3000 and 5999
        // otherwise.
        for (int64_t id : {int64_t{0}, objects / 2, objects - 1}) {
            Ckor_VectorObject* o = s.GetVectorObject(id, nullptr, nullptr);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->GetObjPoint()->GetData()[0].x, double(id));
            if (!cancel) {
                EXPECT_EQ(*static_cast<int32_t*>(read->GetTable()->GetColumnValue(id, 0)), id);
            }
        }
        EXPECT_EQ(s.GetVectorObject(objects, nullptr, nullptr), nullptr);
        // All objects share one marker style, so the marker group has a miniature style unless the
        // cancel came before it was set.
        EXPECT_EQ(read->GetMiniatureStyle(1) != nullptr, !cancel);
        EXPECT_EQ(read->GetTable()->GetVectorColumns()->GetSize(), cancel ? 0 : 1);
        // Every progress that was started must also be ended, on the cancelled path as well.
        EXPECT_EQ(app.frame.starts, app.frame.ends);
    }
}

// Counts and lengths that do not fit their records give no object; the rest of the layer reads.
TEST_F(OrdVector, DamagedRecordsGiveNoObject)
{
    // Each object is a multipoint whose x is its number, and its row holds the same number, so
    // object and row can be matched after one of them is lost.
    for (int i = 0; i < 6; ++i)
        AddPoints({{double(i), 0, 0}, {double(i), 1, 0}});
    CVectorTable* table = layer->GetTable();
    const CVectorColumn number("N", 6, 0, 0);
    table->GetVectorColumns()->Add(&number);
    table->Rebuild();
    for (int32_t i = 0; i < 6; ++i)
        table->SetColumnValue(i, 0, &i);
    const std::string path = Save("vector-damaged.ord");
    const std::vector<uint8_t> good = ReadBytes(path);

    // Appends v as four bytes in the machine's own order, the order in which the tests read the
    // file as well.
    auto u32 = [](std::vector<uint8_t>& r, uint32_t v) {
        const auto* p = reinterpret_cast<const uint8_t*>(&v);
        r.insert(r.end(), p, p + 4);
    };
    // Each level is only a type and a count of one, 8 bytes, so 80,000 bytes ask for a depth of
    // 10,000. A reader that descended level by level would use up its stack.
    std::vector<uint8_t> deep;  // a collection inside a collection, 10,000 deep
    for (int i = 0; i < 10000; ++i) {
        u32(deep, 12);
        u32(deep, 1);
    }
    std::vector<uint8_t> annotation;  // a text length past its record
    u32(annotation, 11);
    annotation.resize(4 + 24, 0);
    // The length field claims 1000 bytes where only 50 follow, while the record's own length in
    // the directory is true.
    u32(annotation, 1000);
    annotation.resize(annotation.size() + 50, 'x');
    std::vector<uint8_t> polyline;  // a section count that the record cannot hold
    u32(polyline, 4);
    // The record has 200 bytes; that many sections would need gigabytes for their 4-byte fields
    // alone.
    u32(polyline, 0x7FFFFFFF);
    polyline.resize(200, 0);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        int object;  // the entry that gives no object, -1 none
    };
    // Entries 1 to 5 are hit in turn, so each case loses a different object, and entry 0 always
    // stays whole.
    const Case cases[] = {
        {"point count 0xFFFFFFFF", [](std::vector<uint8_t>& b) {
             // The point count comes right behind the 4 type bytes of the multipoint record.
             const uint32_t n = 0xFFFFFFFFu;
             std::memcpy(b.data() + EntryOf(b, 1).offset + 4, &n, 4);
         }, 1},
        {"annotation past its record", [&](std::vector<uint8_t>& b) { Repoint(b, 2, annotation); }, 2},
        {"nested collections", [&](std::vector<uint8_t>& b) { Repoint(b, 3, deep); }, 3},
        {"section count", [&](std::vector<uint8_t>& b) { Repoint(b, 4, polyline); }, 4},
        {"record past the file", [](std::vector<uint8_t>& b) {
             // Here the directory is wrong and not the record: added to the offset, this length
             // ends far behind the file.
             const uint32_t n = 0xFFFFFF00u;
             std::memcpy(b.data() + kDirectory + 12 * 5 + 8, &n, 4);
         }, 5},
        {"record count 2^40", [](std::vector<uint8_t>& b) {
             // The six true entries are still there, so a count that is too large costs no object
             // and adds none.
             const uint64_t n = 1ull << 40;
             std::memcpy(b.data() + kLayerData, &n, 8);
         }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const std::string damaged = OrdTestDir() + "/vector-damaged-case.ord";
        WriteBytes(damaged, bytes);
        VectorPtr read;
        // A damaged record does not fail the layer: the answer is 1 in every case.
        ASSERT_EQ(Read(damaged, &read), 1);
        const int64_t objects = c.object < 0 ? 6 : 5;
        EXPECT_EQ(read->GetPointCount(), objects);
        // The rows stay with the objects that were read.
        Ckor_VectorObjectStream s(read.get(), 1);
        for (int64_t id = 0; id < objects; ++id) {
            Ckor_VectorObject* o = s.GetVectorObject(id, nullptr, nullptr);
            // The remaining objects close up without a gap. When entry 1 is lost, id 1 is the
            // object of entry 2, and both its x and its row must be 2.
            ASSERT_NE(o, nullptr);
            int32_t v = -1;
            std::memcpy(&v, read->GetTable()->GetColumnValue(id, 0), 4);
            EXPECT_EQ(double(v), o->GetObjPoint()->GetData()[0].x);
        }
    }
}

// The table's row count and a sibling cycle among the layer item's children come from the file.
TEST_F(OrdVector, TableCountsAndChildCycles)
{
    // One object with one row, so the damaged file must still give the value 77 and a single
    // point.
    AddPoints({{1, 2, 3}});
    CVectorTable* table = layer->GetTable();
    const CVectorColumn number("N", 5, 0, 0);
    table->GetVectorColumns()->Add(&number);
    table->Rebuild();
    const uint32_t v = 77;
    table->SetColumnValue(0, 0, &v);
    const std::string path = Save("vector-table.ord");
    std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // The explicit length of 13 keeps the zero in the search string; built from the literal alone,
    // the string would end before it. The match is the start of the table's item header.
    const size_t tableItem = text.find(std::string("Vector Table\0", 13));
    ASSERT_NE(tableItem, std::string::npos);

    std::vector<uint8_t> huge = bytes;
    const uint64_t rows = 1ull << 40;
    // The 8-byte row count lies 4 bytes into the data behind the table's item header.
    std::memcpy(huge.data() + tableItem + kOrdItemHeaderSize + 4, &rows, 8);
    WriteBytes(path, huge);
    VectorPtr read;
    ASSERT_EQ(Read(path, &read), 1);
    EXPECT_EQ(*static_cast<uint32_t*>(read->GetTable()->GetColumnValue(0, 0)), 77u);

    // The table's next-sibling link points back at the layer's first child.
    std::vector<uint8_t> cycle = bytes;
    // The layer's item comes right after the file header, and its child field holds the offset of
    // the first child.
    const uint64_t firstChild = ValueAt<uint64_t>(bytes, kOrdHeaderSize + kOrdChildField);
    std::memcpy(cycle.data() + tableItem + kOrdNextField, &firstChild, 8);
    WriteBytes(path, cycle);
    VectorPtr again;
    // A reader that followed the sibling links without noticing the loop would never come back
    // from this call.
    ASSERT_EQ(Read(path, &again), 1);
    EXPECT_EQ(again->GetPointCount(), 1);
}

// Geometry and attribute rows against OGR: features of a GeoPackage written and read back through
// OGR become the layer's objects and rows, with ellipses and annotations after them, and the
// polygons also become the items of a selection layer; after removals, a save and a read, every
// coordinate is OGR's to the bit, in the vector layer and in the selection, ellipses come back as
// their rectangles, and every row is that of the feature its object came from.
TEST_F(OrdVector, GeometryAndRowsMatchOgrAfterRemovals)
{
    // Drivers have to be registered before GDALGetDriverByName can find one.
    GDALAllRegister();
    // A path in GDAL's in-memory file system: no file reaches the disk, but the data stays in the
    // process until it is unlinked.
    const char* gpkg = "/vsimem/ord_vector_peer.gpkg";
    GDALDriverH driver = GDALGetDriverByName("GPKG");
    ASSERT_NE(driver, nullptr);
    GDALDatasetH ds = GDALCreate(driver, gpkg, 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(ds, nullptr);
    OGRLayerH ogr = GDALDatasetCreateLayer(ds, "features", nullptr, wkbUnknown, nullptr);
    ASSERT_NE(ogr, nullptr);
    struct Field {
        const char* name;
        OGRFieldType type;
    };
    for (const Field& f : {Field{"name", OFTString}, Field{"count", OFTInteger}, Field{"value", OFTReal}}) {
        OGRFieldDefnH defn = OGR_Fld_Create(f.name, f.type);
        ASSERT_EQ(OGR_L_CreateField(ogr, defn, 1), OGRERR_NONE);
        // OGR_L_CreateField keeps a copy of the definition, so this one is still ours to free.
        OGR_Fld_Destroy(defn);
    }
    // The fixed seed gives the same features in every run.
    std::mt19937_64 random(60);
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    // CloseRings repeats the first point, so a closed ring of n points has n + 1 in OGR.
    auto ring = [&](int n, bool closed) {
        OGRGeometryH g = OGR_G_CreateGeometry(closed ? wkbLinearRing : wkbLineString);
        for (int k = 0; k < n; ++k)
            OGR_G_AddPoint_2D(g, coordinate(random), coordinate(random));
        if (closed)
            OGR_G_CloseRings(g);
        return g;
    };
    // 20 points, 5 multipoints, 20 lines (the first of two vertices), 5 multilines, 20 polygons
    // with holes.
    for (int i = 0; i < 70; ++i) {
        OGRGeometryH g = nullptr;
        if (i < 20) {
            g = OGR_G_CreateGeometry(wkbPoint);
            OGR_G_SetPoint_2D(g, 0, coordinate(random), coordinate(random));
        } else if (i < 25) {
            g = OGR_G_CreateGeometry(wkbMultiPoint);
            for (int k = 0; k < 3; ++k) {
                OGRGeometryH p = OGR_G_CreateGeometry(wkbPoint);
                OGR_G_SetPoint_2D(p, 0, coordinate(random), coordinate(random));
                // The Directly calls hand the geometry over to its new parent, so p must not be
                // destroyed here.
                OGR_G_AddGeometryDirectly(g, p);
            }
        } else if (i < 45) {
            // Object 25 is the only single line of two vertices; the others have 3 to 7.
            g = ring(i == 25 ? 2 : 3 + i % 5, false);
        } else if (i < 50) {
            g = OGR_G_CreateGeometry(wkbMultiLineString);
            OGR_G_AddGeometryDirectly(g, ring(4, false));
            OGR_G_AddGeometryDirectly(g, ring(2, false));
        } else {
            g = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(g, ring(5, true));
            OGR_G_AddGeometryDirectly(g, ring(3, true));
        }
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(ogr));
        OGR_F_SetFieldString(f, 0, ("f" + std::to_string(i)).c_str());
        OGR_F_SetFieldInteger(f, 1, i * 11 - 300);
        OGR_F_SetFieldDouble(f, 2, coordinate(random));
        // The feature takes over the geometry, so destroying the feature frees both.
        OGR_F_SetGeometryDirectly(f, g);
        ASSERT_EQ(OGR_L_CreateFeature(ogr, f), OGRERR_NONE);
        OGR_F_Destroy(f);
    }
    // Closing writes everything out. The features are then read anew, so the layer is compared
    // with what OGR returns and not with the numbers put in.
    GDALClose(ds);

    // The features as OGR reads them back, into objects and rows.
    ds = GDALOpenEx(gpkg, GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    ASSERT_NE(ds, nullptr);
    ogr = GDALDatasetGetLayer(ds, 0);
    CVectorTable* table = layer->GetTable();
    const CVectorColumn columns[] = {{"name", 1, 16, 0}, {"count", 6, 0, 0}, {"value", 8, 0, 0}};
    for (const CVectorColumn& c : columns)
        table->GetVectorColumns()->Add(&c);
    table->Rebuild();
    using Parts = std::vector<std::vector<tagOV_POINT3DD>>;
    // Turns an OGR geometry into the lists the Add helpers take: one list for a point, a line or a
    // whole multipoint, one list per member for multilines and polygons. The points are copied, so
    // the result outlives the feature.
    auto partsOf = [](OGRGeometryH g) {
        Parts parts;
        auto take = [&](OGRGeometryH line, bool closed) {
            std::vector<tagOV_POINT3DD> points;
            // Polygon rings lose their closing repeat, as the layer keeps rings without it: a ring
            // of 6 points in OGR becomes 5.
            const int n = OGR_G_GetPointCount(line) - (closed ? 1 : 0);
            for (int k = 0; k < n; ++k) {
                tagOV_POINT3DD p{};
                OGR_G_GetPoint(line, k, &p.x, &p.y, &p.z);
                points.push_back(p);
            }
            parts.push_back(points);
        };
        // Flattening drops the Z and M variants of a type, so the comparisons below need only the
        // plain ones.
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(g));
        if (type == wkbPoint || type == wkbLineString) {
            take(g, false);
        } else if (type == wkbMultiPoint) {
            std::vector<tagOV_POINT3DD> points;
            for (int k = 0; k < OGR_G_GetGeometryCount(g); ++k) {
                tagOV_POINT3DD p{};
                OGR_G_GetPoint(OGR_G_GetGeometryRef(g, k), 0, &p.x, &p.y, &p.z);
                points.push_back(p);
            }
            parts.push_back(points);
        } else {
            for (int k = 0; k < OGR_G_GetGeometryCount(g); ++k)
                take(OGR_G_GetGeometryRef(g, k), type == wkbPolygon);
        }
        return parts;
    };
    std::vector<int64_t> fids;
    OGR_L_ResetReading(ogr);
    while (OGRFeatureH f = OGR_L_GetNextFeature(ogr)) {
        // The geometry still belongs to the feature, so it has to be used before the feature is
        // destroyed.
        OGRGeometryH g = OGR_F_GetGeometryRef(f);
        const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(g));
        const Parts parts = partsOf(g);
        int64_t id = -1;
        if (type == wkbPoint || type == wkbMultiPoint)
            id = AddPoints(parts[0]);
        else if (type == wkbPolygon)
            id = AddPolygon(parts);
        else
            id = AddLine(parts);
        // The id must equal the position in fids, since the comparison at the end pairs objects
        // with features by that position.
        ASSERT_EQ(id, static_cast<int64_t>(fids.size()));
        fids.push_back(OGR_F_GetFID(f));
        char name[17] = {};
        // Copies at most the 16 characters the column is wide; the zeroed 17th byte ends the name.
        std::strncpy(name, OGR_F_GetFieldAsString(f, 0), 16);
        table->SetColumnValue(id, 0, name);
        const int32_t count = OGR_F_GetFieldAsInteger(f, 1);
        table->SetColumnValue(id, 1, &count);
        const double value = OGR_F_GetFieldAsDouble(f, 2);
        table->SetColumnValue(id, 2, &value);
        OGR_F_Destroy(f);
    }
    ASSERT_EQ(fids.size(), 70u);
    // Ellipses and annotations after the features; rectangles whose centre and half sides are
    // exact in f32 come back exactly.
    std::uniform_int_distribution<int> whole(-4000000, 4000000);
    std::vector<tagOV_RECT3DD> ellipses;
    for (int i = 0; i < 20; ++i) {
        const double x = whole(random), y = whole(random);
        // Width and height are even, so the half sides and the centre are whole numbers. For i = 0
        // the half sides are 5 and 1. All of them stay below 2^24, up to which an f32 holds every
        // whole number.
        const tagOV_RECT3DD r{x, y + 2 * (1 + i), x + 2 * (5 + i % 7), y, 0, 0};
        ellipses.push_back(r);
        AddEllipse(r.left, r.top, r.right, r.bottom);
    }
    std::vector<std::pair<std::string, tagOV_POINT3DD>> texts;
    for (int i = 0; i < 20; ++i) {
        texts.emplace_back(ov::Utf8ToCp1251("Подпись " + std::to_string(i)),
                           tagOV_POINT3DD{coordinate(random), coordinate(random), 0});
        AddText(texts.back().first.c_str(), texts.back().second);
    }
    // The polygons go into a selection layer as well, one item each.
    COV_SelectionInfo selectionInfo(&app);
    ASSERT_EQ(document->layers.AddLayer(&selectionInfo, 0), 1);
    auto* selection = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(document->layers.GetLayer(1)));
    ASSERT_NE(selection, nullptr);
    std::vector<Parts> selected;
    // Features 50 to 69 are the polygons.
    for (size_t from = 50; from < 70; ++from) {
        OGRFeatureH f = OGR_L_GetFeature(ogr, fids[from]);
        ASSERT_NE(f, nullptr);
        // Copied out first, because the geometry goes away with the feature on the next line.
        selected.push_back(partsOf(OGR_F_GetGeometryRef(f)));
        OGR_F_Destroy(f);
        Ckor_SelectionItem* item = selection->CreateObject();
        COV_RegionCmx* region = item->GetRegionCmx();
        region->SetPolygonSize(static_cast<int>(selected.back().size()), true);
        for (size_t r = 0; r < selected.back().size(); ++r) {
            const std::vector<tagOV_POINT3DD>& ring = selected.back()[r];
            COV_PolygonD* polygon = region->GetPolygon(static_cast<int>(r));
            polygon->SetSize(static_cast<uint32_t>(ring.size()));
            std::copy(ring.begin(), ring.end(), polygon->GetData());
        }
        selection->Add(item);
        // Gives up the test's own hold on the item once the layer has it, as Add does for vector
        // objects.
        item->DeleteObject();
    }
    // Two points and a polygon are removed after the selection was filled, so the selection still
    // has all 20 polygons.
    Remove(3);
    Remove(7);
    Remove(60);
    const std::string path = Save("vector-ogr.ord");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // A two-vertex line is a line record, a three-vertex one a polyline.
    EXPECT_EQ(EntryOf(bytes, 25 - 2).type, 3u);
    EXPECT_EQ(EntryOf(bytes, 26 - 2).type, 4u);
    // Three objects with lower ids are gone, so the first ellipse, once object 70, is entry 67,
    // and the first text, once 90, is entry 87. Objects 25 and 26 follow only two removals.
    EXPECT_EQ(EntryOf(bytes, 70 - 3).type, 9u);
    EXPECT_EQ(EntryOf(bytes, 90 - 3).type, 11u);

    // Opened here because the file holds two layers, which Read does not accept.
    OpenedOrd file(app, path);
    ASSERT_TRUE(file.Ok());
    ASSERT_EQ(file.File().GetSize(), 2);
    VectorPtr read(new CVectorLayer(&app));
    ASSERT_EQ(OrdModule::Get().read(&file.File(), 0, nullptr, read.get(), nullptr), 1);
    // 70 features, 20 ellipses and 20 texts less the 3 removed.
    EXPECT_EQ(read->GetTable()->GetRowCount(), 107);
    Ckor_VectorObjectStream s(read.get(), 1);
    for (int64_t k = 0; k < 40; ++k) {
        SCOPED_TRACE(k);
        // The 67 remaining features come first, so k = 0 is the first ellipse and k = 20 the first
        // text.
        Ckor_VectorObject* o = s.GetVectorObject(67 + k, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        if (k < 20) {
            ASSERT_EQ(o->GetType(), OV_VECTOR_ELLIPSE);
            const tagOV_RECT3DD* r = o->GetObjEllipse()->GetRect();
            const tagOV_RECT3DD& want = ellipses[static_cast<size_t>(k)];
            EXPECT_EQ(r->left, want.left);
            EXPECT_EQ(r->top, want.top);
            EXPECT_EQ(r->right, want.right);
            EXPECT_EQ(r->bottom, want.bottom);
        } else {
            ASSERT_EQ(o->GetType(), OV_VECTOR_TEXT);
            Ckor_VectorText* t = o->GetObjText();
            const auto& want = texts[static_cast<size_t>(k - 20)];
            EXPECT_EQ(std::string(t->GetText(), static_cast<size_t>(t->GetLength())), want.first);
            EXPECT_TRUE(SameBits(t->GetTextPoint(), want.second));
        }
    }
    {
        // Selection layers are also freed through DeleteObject, here by a lambda as deleter.
        std::unique_ptr<CSelectionLayer, void (*)(CSelectionLayer*)> back(
            new CSelectionLayer(&app), [](CSelectionLayer* l) { l->DeleteObject(); });
        // Item 1 of the same open file is the selection layer.
        ASSERT_EQ(OrdModule::Get().read(&file.File(), 1, nullptr, back.get(), nullptr), 1);
        ASSERT_EQ(back->GetSize(), 20);
        for (int k = 0; k < 20; ++k) {
            SCOPED_TRACE(k);
            Ckor_SelectionItem* item = back->GetItem(k);
            const Parts& want = selected[static_cast<size_t>(k)];
            ASSERT_EQ(item->GetPolygonsSize(), static_cast<int>(want.size()));
            for (size_t r = 0; r < want.size(); ++r) {
                const COV_PolygonD* ring = item->GetPolygon(static_cast<int>(r));
                ExpectSamePoints(std::vector<tagOV_POINT3DD>(ring->GetData(), ring->GetData() + ring->GetSize()),
                                 want[r]);
            }
        }
    }
    // Counts the objects of the read layer and moves on only for features whose object was kept.
    // Feature 8 is compared with object 6, feature 61 with object 58.
    int64_t id = 0;
    for (size_t from = 0; from < fids.size(); ++from) {
        // The skipped features leave id as it is, which closes the gap of the removal.
        if (from == 3 || from == 7 || from == 60)
            continue;
        SCOPED_TRACE(from);
        OGRFeatureH f = OGR_L_GetFeature(ogr, fids[from]);
        ASSERT_NE(f, nullptr);
        const Parts want = partsOf(OGR_F_GetGeometryRef(f));
        Ckor_VectorObject* o = s.GetVectorObject(id, nullptr, nullptr);
        ASSERT_NE(o, nullptr);
        for (size_t part = 0; part < want.size(); ++part)
            ExpectSamePoints(PointsOf(o, static_cast<int>(part)), want[part]);
        EXPECT_STREQ(static_cast<const char*>(read->GetTable()->GetColumnValue(id, 0)), OGR_F_GetFieldAsString(f, 0));
        int32_t count = 0;
        std::memcpy(&count, read->GetTable()->GetColumnValue(id, 1), 4);
        EXPECT_EQ(count, OGR_F_GetFieldAsInteger(f, 1));
        double value = 0;
        std::memcpy(&value, read->GetTable()->GetColumnValue(id, 2), 8);
        // Compared exactly: the value passes as a double from OGR through the table and the file.
        EXPECT_EQ(value, OGR_F_GetFieldAsDouble(f, 2));
        OGR_F_Destroy(f);
        ++id;
    }
    // Closed before the unlink, while nothing else still uses the in-memory file.
    GDALClose(ds);
    VSIUnlink(gpkg);
}
