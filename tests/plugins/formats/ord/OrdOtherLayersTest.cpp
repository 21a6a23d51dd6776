// Selection and GCP layers in the own format, saved through the document save and read back
// through OV_Read: selection polygons and GCP coordinates bit for bit, GCP names of 32 bytes
// whole, each point with a fresh id; empty layers and items; stored counts larger than their
// records or the file.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "OrdTestSupport.h"
#include "context/Layer.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "platform/Cp1251.h"
#include "warp/GCPInfo.h"
#include "warp/GCPLayer.h"

namespace {

// Builds small layers in memory, saves them as a document and reads the file back into a fresh
// layer to compare it with the source points. Two fixtures share this shape, one for control
// points and one for selection polygons: Save writes a file with one layer and returns its path,
// and Read opens that path and fills a new layer. The damage tests work between the two: they load
// the saved bytes, locate a stored count by what surrounds it, overwrite it and read the file
// again. The pixel width set in a fixture's Save (2.5 or 0.5) must match the one its Read expects.
struct GcpLayerDeleter {
    void operator()(CGCP_Layer* layer) const { layer->DeleteObject(); }
};

struct OrdGcp : ::testing::Test {
    // As a fixture member the app outlives the layers built on it, which are held by locals of the
    // test body.
    OrdApp app;

    // Saves a document of one GCP layer holding the points; the file's path.
    std::string Save(const std::vector<tagOV_GCP>& points, const char* name)
    {
        OrdDocument document(app);
        COV_GCPInfo info(&app);
        info.InitGeoInfo()->pixelWidth = 2.5;
        EXPECT_EQ(document.layers.AddLayer(&info, 0), 0);
        auto* layer = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(document.layers.GetLayer(0)));
        EXPECT_NE(layer, nullptr);
        // Each point goes in through a local copy, so nothing AddPoint may write into its argument
        // reaches the points the test later compares with.
        for (tagOV_GCP p : points)
            layer->AddPoint(&p);
        const std::string path = OrdTestDir() + "/" + name;
        // A finished save answers 2; the cancelled one in the raster tests answers 0. EXPECT is
        // used because the ASSERT macros return void and do not compile in a function with a
        // result.
        EXPECT_EQ(document.Save(path), 2);
        return path;
    }

    // Opens the file and reads its first object into a new GCP layer; OV_Read's answer.
    int Read(const std::string& path, std::unique_ptr<CGCP_Layer, GcpLayerDeleter>* layer)
    {
        OpenedOrd file(app, path);
        // -1 marks a file that did not open or does not hold exactly one object, apart from the 1
        // and 0 the tests expect of the read itself.
        if (!file.Ok() || file.File().GetSize() != 1)
            return -1;
        EXPECT_TRUE(Ckor_RegisterClass::IsClass(file.File().GetItem(0)->GetRegisterClass(), "GCP"));
        // The georeference comes back from the layer's "GeoInfo" child.
        CGeoInfo* geo = file.File().GetItem(0)->GetGeoInfoA();
        EXPECT_TRUE(geo && geo->pixelWidth == 2.5);
        // reset releases the layer of an earlier Read through the deleter, so one pointer can
        // serve several reads. The opened file is destroyed when this function returns, so the
        // tests see what the layer itself still holds.
        layer->reset(new CGCP_Layer(&app));
        return OrdModule::Get().read(&file.File(), 0, nullptr, static_cast<Ckor_LayerObject*>(layer->get()), nullptr);
    }
};

// Gives each point fields that can be told apart: x = 1 makes further 2.1, 3.1, 4.1 and 5.1, and a
// nameBytes of 32 makes the colour 0x00C80020. The name must have nameBytes readable bytes, and
// nameBytes must not exceed the 32 of the field.
tagOV_GCP Point(double x, double y, const char* name, size_t nameBytes)
{
    // Zeroed first, so the bytes behind a short name are defined when they reach the file.
    tagOV_GCP p{};
    p.x = x;
    p.y = y;
    for (int i = 0; i < 4; ++i)
        p.further[i] = x * (i + 2) + 0.1;
    p.color = 0x00C80000u + static_cast<uint32_t>(nameBytes);
    std::memcpy(p.name, name, nameBytes);
    return p;
}

}  // namespace

TEST_F(OrdGcp, PointsReadBackInFileOrderWithFreshIds)
{
    // Names of 31 Cyrillic characters in Windows-1251 with their terminator; 32 bytes without one.
    const std::string names[] = {"Опорная точка у перекрёстка №17", std::string(32, 'N'), "Северный угол здания вокзала №2"};
    // The literals are UTF-8, where a Cyrillic letter takes two bytes. Converted, each character
    // is one byte, so 31 of them and the terminator from c_str fill the field exactly.
    const std::string first = ov::Utf8ToCp1251(names[0]);
    const std::string third = ov::Utf8ToCp1251(names[2]);
    ASSERT_EQ(first.size(), 31u);
    ASSERT_EQ(third.size(), 31u);
    // The coordinates are ones that a detour through float would change: 0.1 would be rounded,
    // -1e300 would overflow and the smallest denormal would become 0.
    const std::vector<tagOV_GCP> points = {
        Point(0.1, -1e300, first.c_str(), 32),
        Point(std::numeric_limits<double>::denorm_min(), 6000795.25, names[1].data(), 32),
        Point(-7.5, 3.0, third.c_str(), 32),
    };
    const std::string path = Save(points, "gcp.ord");
    const std::vector<uint8_t> bytes = ReadBytes(path);

    std::unique_ptr<CGCP_Layer, GcpLayerDeleter> layer;
    ASSERT_EQ(Read(path, &layer), 1);
    ASSERT_EQ(layer->GetSize(), 3);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const tagOV_GCP* got = layer->GetPoint(k);
        const tagOV_GCP& want = points[static_cast<size_t>(k)];
        EXPECT_EQ(std::memcmp(&got->x, &want.x, 8), 0);
        EXPECT_EQ(std::memcmp(&got->y, &want.y, 8), 0);
        EXPECT_EQ(std::memcmp(got->further, want.further, sizeof want.further), 0);
        EXPECT_EQ(got->color, want.color);
        // Compared as 32 raw bytes, since the second name fills its field and has no terminator
        // for a string comparison to stop at.
        EXPECT_EQ(std::memcmp(got->name, want.name, 32), 0);
        for (int j = 0; j < k; ++j)
            EXPECT_NE(got->GetID(), layer->GetPoint(j)->GetID());
    }
    // The records lie after the u64 count, 84 bytes each, names whole.
    const std::string needle = std::string(reinterpret_cast<const char*>(&points[1].color), 4) + names[1];
    const size_t at = std::string(bytes.begin(), bytes.end()).find(needle);
    ASSERT_NE(at, std::string::npos);
    // The match lies 48 bytes into record 1, behind six doubles. Going back 48 and then 84 bytes
    // gives the start of record 0, and the count is the 8 bytes before that.
    const uint64_t records = at - 48 - 84;
    uint64_t count = 0;
    std::memcpy(&count, bytes.data() + records - 8, 8);
    EXPECT_EQ(count, 3u);
    // iconv reads each name field at its offset as the name.
    if (HaveTool("iconv")) {
        std::vector<std::pair<uint64_t, uint64_t>> fields;
        // The name follows six doubles and the 4-byte colour, 48 + 4 = 52 bytes into its record;
        // for k = 1 that is records + 136.
        for (uint64_t k = 0; k < 3; ++k)
            fields.emplace_back(records + 84 * k + 52, 32);
        EXPECT_EQ(IconvFields(path, fields), std::vector<std::string>(std::begin(names), std::end(names)));
    }
}

TEST_F(OrdGcp, EmptyLayersAndCountsBeyondTheFile)
{
    std::unique_ptr<CGCP_Layer, GcpLayerDeleter> layer;
    const std::string empty = Save({}, "gcp-empty.ord");
    ASSERT_EQ(Read(empty, &layer), 1);
    EXPECT_EQ(layer->GetSize(), 0);

    // A count of 2^40 reads the records the file holds and no more.
    const std::string path = Save({Point(1, 2, "A", 2), Point(3, 4, "B", 2)}, "gcp-count.ord");
    std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    // Steps back from the name "A" to the start of record 0, with the count in the 8 bytes before
    // it. This takes the first "A" followed by a zero byte, so the file must not contain that pair
    // any earlier.
    const size_t first = text.find(std::string("A\0", 2)) - 52;
    // At 84 bytes a record this count stands for about 92 terabytes, so storage cannot be sized
    // from it.
    const uint64_t huge = uint64_t{1} << 40;
    std::memcpy(bytes.data() + first - 8, &huge, 8);
    WriteBytes(path, bytes);
    ASSERT_EQ(Read(path, &layer), 1);
    // Bytes behind the two real records may be taken for further points, so the size is checked
    // against a range. The upper bound is how many 84-byte records the whole file could hold.
    EXPECT_GE(layer->GetSize(), 2);
    EXPECT_LE(static_cast<uint64_t>(layer->GetSize()), bytes.size() / 84);
    EXPECT_EQ(layer->GetPoint(1)->y, 4.0);

    OpenedOrd file(app, empty);
    ASSERT_TRUE(file.Ok());
    // With no layer to fill, the read answers 0 although the file itself is good.
    EXPECT_EQ(OrdModule::Get().read(&file.File(), 0, nullptr, nullptr, nullptr), 0);
}

namespace {

// unique_ptr calls this for a non-null pointer only, so no check is needed here.
struct SelectionLayerDeleter {
    void operator()(CSelectionLayer* layer) const { layer->DeleteObject(); }
};
using SelectionPtr = std::unique_ptr<CSelectionLayer, SelectionLayerDeleter>;

// Polygons of selection items: each a list of (x, y, z) points.
using Polygons = std::vector<std::vector<tagOV_POINT3DD>>;

struct OrdSelect : ::testing::Test {
    OrdApp app;

    // Makes one selection item per entry. An entry without polygons still becomes an item, with a
    // region of size 0, and an empty list gives a layer without items.
    std::string Save(const std::vector<Polygons>& items, const char* name)
    {
        OrdDocument document(app);
        COV_SelectionInfo info(&app);
        info.InitGeoInfo()->pixelWidth = 0.5;
        EXPECT_EQ(document.layers.AddLayer(&info, 0), 0);
        auto* layer = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(document.layers.GetLayer(0)));
        EXPECT_NE(layer, nullptr);
        for (const Polygons& polygons : items) {
            Ckor_SelectionItem* item = layer->CreateObject();
            item->GetRegionCmx()->SetPolygonSize(static_cast<int>(polygons.size()), true);
            for (size_t i = 0; i < polygons.size(); ++i) {
                COV_PolygonD* polygon = item->GetRegionCmx()->GetPolygon(static_cast<int>(i));
                // Sized before the copy, because std::copy writes straight into the polygon's
                // buffer and does not grow it.
                polygon->SetSize(static_cast<uint32_t>(polygons[i].size()));
                std::copy(polygons[i].begin(), polygons[i].end(), polygon->GetData());
            }
            layer->Add(item);
            item->DeleteObject();
        }
        const std::string path = OrdTestDir() + "/" + name;
        EXPECT_EQ(document.Save(path), 2);
        return path;
    }

    int Read(const std::string& path, SelectionPtr* layer)
    {
        OpenedOrd file(app, path);
        if (!file.Ok() || file.File().GetSize() != 1)
            return -1;
        CGeoInfo* geo = file.File().GetItem(0)->GetGeoInfoA();
        EXPECT_TRUE(geo && geo->pixelWidth == 0.5);
        layer->reset(new CSelectionLayer(&app));
        return OrdModule::Get().read(&file.File(), 0, nullptr, static_cast<Ckor_LayerObject*>(layer->get()), nullptr);
    }

    // Copies the points out, so the result stays valid without the item. A polygon without points
    // keeps its place as an empty vector.
    static Polygons PolygonsOf(Ckor_SelectionItem* item)
    {
        Polygons out;
        for (int i = 0; i < item->GetPolygonsSize(); ++i) {
            const COV_PolygonD* p = item->GetPolygon(i);
            out.emplace_back(p->GetData(), p->GetData() + p->GetSize());
        }
        return out;
    }
};

// Compares bits, so 0.0 and -0.0 count as different. Empty polygons skip memcmp because data() of
// an empty vector may be null.
bool SamePoints(const Polygons& a, const Polygons& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size() ||
            (!a[i].empty() && std::memcmp(a[i].data(), b[i].data(), a[i].size() * sizeof(tagOV_POINT3DD)) != 0))
            return false;
    return true;
}

// The damage test depends on these shapes: it finds the layer by the record length of the first
// item and expects the third one at index 1 once the first is dropped. Change them together.
const std::vector<Polygons> kItems = {
    {{{0.1, 0.2, 0.0}, {10.5, 0.2, 1.5}, {10.5, 7.25, 0.0}, {0.1, 7.25, -3.0}},
     {{2, 2, 0}, {4, 2, 0}, {3, 5, 0}}},
    {},
    {{{-1e9, 1e-9, 0}, {5e8, 1e-9, 0}, {5e8, 3e8, 0}}},
};

}  // namespace

TEST_F(OrdSelect, PolygonsReadBackBitForBit)
{
    const std::string path = Save(kItems, "select.ord");
    SelectionPtr layer;
    ASSERT_EQ(Read(path, &layer), 1);
    ASSERT_EQ(layer->GetSize(), 3);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(SamePoints(PolygonsOf(layer->GetItem(k)), kItems[static_cast<size_t>(k)])) << k;

    SelectionPtr empty;
    ASSERT_EQ(Read(Save({}, "select-empty.ord"), &empty), 1);
    EXPECT_EQ(empty->GetSize(), 0);
}

TEST_F(OrdSelect, DamagedCountsEndTheirRecordOrTheList)
{
    const std::string path = Save(kItems, "select-damaged.ord");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // The layer's data: the count, then three directory entries.
    const std::string text(bytes.begin(), bytes.end());
    uint64_t data = 0;
    // The layer's offset is not known beforehand, so each byte position is tried until one looks
    // like the start of its data; 0 stands for not found.
    for (uint64_t at = 0; at + 8 + 36 <= bytes.size() && !data; ++at) {
        uint64_t n = 0, first = 0;
        uint32_t length = 0;
        std::memcpy(&n, bytes.data() + at, 8);
        std::memcpy(&first, bytes.data() + at + 8, 8);
        std::memcpy(&length, bytes.data() + at + 16, 4);
        // A directory entry is an 8-byte file offset and a 4-byte length, so three take 36 bytes
        // and the first record starts at + 44. Its length is a 4-byte polygon count, then per
        // polygon a 4-byte point count and 24 bytes a point: 4 + 100 + 76 = 180.
        if (n == 3 && first == at + 8 + 36 && length == 4 + (4 + 96) + (4 + 72))
            data = at;
    }
    ASSERT_NE(data, 0u);
    struct Case {
        const char* what;
        uint64_t offset;
        uint64_t value;
        size_t width;
        int items;   // at least, and exactly unless the count was damaged
    };
    const uint64_t first = data + 8 + 36;
    // Offset first holds the polygon count of item 0, first + 4 the point count of its first
    // polygon, and data + 8 the file offset in its directory entry.
    const Case cases[] = {
        {"item count 2^40", data, uint64_t{1} << 40, 8, 3},
        {"polygon count past the record", first, 1000, 4, 2},
        {"point count past the record", first + 4, 0xFFFFFFFFu, 4, 2},
        {"entry past the file", data + 8, bytes.size() + 10, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the undamaged bytes, so the damage does not add up.
        std::vector<uint8_t> damaged = bytes;
        // Copies the low bytes of value, which relies on a little-endian machine when width is 4.
        std::memcpy(damaged.data() + c.offset, &c.value, c.width);
        WriteBytes(path, damaged);
        SelectionPtr layer;
        const int answer = Read(path, &layer);
        EXPECT_EQ(answer, 1);
        if (c.items == 3) {
            // The entries after the three are whatever the file's bytes hold: bounded by them.
            ASSERT_GE(layer->GetSize(), 3);
            // 12 bytes is the size of one directory entry, so the file cannot supply more entries
            // than this.
            EXPECT_LE(static_cast<size_t>(layer->GetSize()), bytes.size() / 12);
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(SamePoints(PolygonsOf(layer->GetItem(k)), kItems[static_cast<size_t>(k)])) << k;
        } else {
            // Item 0 is dropped and reading goes on: the empty item moves to index 0 and the last
            // one to index 1.
            ASSERT_EQ(layer->GetSize(), 2);
            EXPECT_TRUE(SamePoints(PolygonsOf(layer->GetItem(1)), kItems[2]));
        }
    }
}
