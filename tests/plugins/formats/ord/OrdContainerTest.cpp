// The container: the header and item layout a save produces, the format check, what the
// directory walk keeps of hand-made trees, and the mapping window.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "OrdFile.h"
#include "OrdTestSupport.h"
#include "geo/GeoInfo.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"

namespace {

template <class T>
T At(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// The children of an item in link order: (offset, kind).
std::vector<std::pair<uint64_t, uint32_t>> Children(const std::vector<uint8_t>& bytes, uint64_t item)
{
    std::vector<std::pair<uint64_t, uint32_t>> out;
    for (uint64_t c = At<uint64_t>(bytes, item + 40); c && out.size() < 100; c = At<uint64_t>(bytes, c + 32))
        out.emplace_back(c, At<uint32_t>(bytes, c + 48));
    return out;
}

TEST(OrdContainer, SavedFileHasTheHeaderAndTheDepthFirstLayout)
{
    OrdApp app;
    OrdDocument doc(app);
    auto d = Describe(&app, 300, 200, 1);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    const std::string path = OrdTestDir() + "/layout.ord";
    ASSERT_EQ(doc.Save(path), 2);
    const std::vector<uint8_t> b = ReadBytes(path);
    ASSERT_GT(b.size(), 276u);
    EXPECT_EQ(At<uint32_t>(b, 0), 0xABABu);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 4), "ORVANTA_FILE");
    EXPECT_EQ(At<uint32_t>(b, 36), 2u);
    EXPECT_EQ(std::memcmp(b.data() + 40, b.data() + 54, 14), 0);
    EXPECT_GE(At<uint16_t>(b, 40), 2024);
    EXPECT_EQ(At<uint64_t>(b, 132), 0u);
    EXPECT_EQ(At<uint32_t>(b, 140), 0u);
    EXPECT_EQ(At<uint32_t>(b, 144), 64u);
    EXPECT_EQ(At<uint64_t>(b, 148), 276u);
    // "Layer 1" at 276, its data right after the header, its first child after the data.
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 276), "Layer 1");
    EXPECT_EQ(At<uint32_t>(b, 276 + 48), 100u);
    EXPECT_EQ(At<uint64_t>(b, 276 + 52), 340u);
    EXPECT_EQ(At<uint64_t>(b, 276 + 40), 372u);
    EXPECT_EQ(At<uint64_t>(b, 276 + 32), 0u);
    EXPECT_EQ(At<int64_t>(b, 340), 300);
    EXPECT_EQ(At<int64_t>(b, 348), 200);

    const auto children = Children(b, 276);
    std::vector<uint32_t> kinds;
    for (const auto& c : children)
        kinds.push_back(c.second);
    // The band, one reduced level (150 x 100), then the layer-wide items.
    ASSERT_GE(kinds.size(), 5u);
    EXPECT_EQ(kinds[0], 102u);
    EXPECT_EQ(kinds[1], 101u);
    EXPECT_EQ(kinds[2], 105u);
    EXPECT_EQ(kinds[3], 2u);
    EXPECT_EQ(kinds[4], 1u);
    // The band's children: blocks then statistics, each item following the last byte of the one
    // before: 6 blocks of 128 x 128 bytes behind a table of 6 records.
    const uint64_t band = children[0].first;
    EXPECT_EQ(At<uint64_t>(b, band + 40), band + 64 + 164);
    const auto bandChildren = Children(b, band);
    ASSERT_EQ(bandChildren.size(), 2u);
    const uint64_t blocks = bandChildren[0].first;
    EXPECT_EQ(At<uint32_t>(b, blocks + 64), 6u);
    const uint64_t firstBlock = blocks + 64 + 4 + 28 * 6;
    for (uint32_t k = 0; k < 6; ++k) {
        const uint64_t rec = blocks + 68 + 28 * k;
        EXPECT_EQ(At<uint32_t>(b, rec), 128u);
        EXPECT_EQ(At<uint32_t>(b, rec + 8), 16384u);
        EXPECT_EQ(At<uint32_t>(b, rec + 12), 1u);
        EXPECT_EQ(At<uint64_t>(b, rec + 20), firstBlock + 16384ull * k);
    }
    EXPECT_EQ(bandChildren[1].first, firstBlock + 6 * 16384);
    EXPECT_EQ(bandChildren[1].second, 106u);
    EXPECT_EQ(children[1].first, bandChildren[1].first + 64 + 48);
    // The View Bands item holds five channels.
    EXPECT_EQ(At<uint32_t>(b, children[2].first + 64), 5u);
}

TEST(OrdContainer, FormatCheck)
{
    HandRaster r;
    r.Build();
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
        int valid;
    } cases[] = {
        {"intact", [](std::vector<uint8_t>&) {}, 1},
        {"another magic", [](std::vector<uint8_t>& b) { b[0] = 0xAC; }, 0},
        {"another signature", [](std::vector<uint8_t>& b) { b[4] = 'X'; }, 0},
        {"signature without its NUL", [](std::vector<uint8_t>& b) { std::memset(b.data() + 4, 'A', 32); }, 0},
        {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(200); }, 0},
        {"another version", [](std::vector<uint8_t>& b) { b[36] = 7; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = r.file.bytes;
        c.damage(bytes);
        const std::string path = OrdTestDir() + "/check.ord";
        WriteBytes(path, bytes);
        EXPECT_EQ(OrdModule::Get().isValid(nullptr, path.c_str()), c.valid);
    }
    EXPECT_EQ(OrdModule::Get().isValid(nullptr, (OrdTestDir() + "/missing.ord").c_str()), 0);
}

TEST(OrdContainer, WalkKeepsWhatTheTreeSays)
{
    OrdApp app;
    {
        // First item offset 0: no objects, no error.
        OrdBytes empty;
        empty.Set<uint64_t>(148, 0);
        const std::string path = OrdTestDir() + "/empty.ord";
        WriteBytes(path, empty.bytes);
        OpenedOrd f(app, path);
        ASSERT_TRUE(f.Ok());
        EXPECT_EQ(f.File().GetSize(), 0);
        EXPECT_EQ(f.File().error, 0);
    }
    {
        // A version-1 file reads 144-byte band data.
        HandRaster r;
        r.version = 1;
        r.Build();
        OpenedOrd f(app, r.Write("v1.ord"));
        ASSERT_TRUE(f.Ok());
        ASSERT_EQ(f.File().GetSize(), 1);
        EXPECT_STREQ(f.Image()->GetBand(0)->name, "Grey");
        EXPECT_EQ(f.Image()->GetBand(0)->displayMaximum, 0.0);
        ASSERT_EQ(f.Prepare(), 1);
        const Dump d = f.DumpLevel(0, 0, 4, 4);
        EXPECT_EQ(d.failedReads, 0);
        EXPECT_EQ(d.bands[0][7], 12);  // (2, 1)
    }
    {
        // Unknown kinds at the top level are passed over; a kind-32000 item keeps its class
        // name; a layer claiming one band with two band items gets two.
        HandRaster r;
        r.Build();
        OrdBytes& b = r.file;
        const uint64_t skipped = b.Item("Layer 2", 0, 0, 150);
        b.Set<uint64_t>(r.layer + 32, skipped);
        const uint64_t custom = b.Item("Layer 3", 0, 0, 32000);
        b.Put<uint32_t>(8);
        b.bytes.insert(b.bytes.end(), {'U', 'N', 'K', 'N', 'O', 'W', 'N', 0});
        b.Set<uint64_t>(skipped + 32, custom);
        const uint64_t secondBand = b.Item("Image Band 2", 0, r.blocks, 102);
        b.bytes.insert(b.bytes.end(), r.file.bytes.begin() + static_cast<long>(r.band + 64),
                       r.file.bytes.begin() + static_cast<long>(r.band + 64 + 164));
        b.Set<uint64_t>(r.geoInfo + 32, secondBand);
        // A second GeoInfo: the later one wins.
        const uint64_t geo2 = b.Item("GeoInfo", 0, 0, 1);
        b.Zeros(1268);
        b.Set<double>(geo2 + 64 + 1252, 42.0);
        b.Set<uint64_t>(secondBand + 32, geo2);
        b.Set<double>(r.geoInfo + 64 + 1252, 7.0);
        OpenedOrd f(app, r.Write("mixed.ord"));
        ASSERT_TRUE(f.Ok());
        ASSERT_EQ(f.File().GetSize(), 2);
        EXPECT_EQ(f.Image(0)->GetBandCount(), 2);
        ASSERT_NE(f.Image(0)->GetGeoInfoA(), nullptr);
        EXPECT_EQ(f.Image(0)->GetGeoInfoA()->pixelWidth, 42.0);
        COV_ObjectInfo* other = f.File().GetItem(1);
        ASSERT_NE(other, nullptr);
        EXPECT_STREQ(other->GetRegisterClass()->GetNameClass(), "UNKNOWN");
        EXPECT_EQ(f.Prepare(1), 0);
        std::vector<std::vector<uint8_t>> buffers;
        EXPECT_EQ(f.Read(1, 0, 0, 0, 4, 4, &buffers), 0);
    }
}

TEST(OrdContainer, MappingWindowPlacement)
{
    const std::string path = OrdTestDir() + "/window.bin";
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7);
    WriteBytes(path, bytes);
    ORD_FILE_STATE s;
    s.file = ::open(path.c_str(), O_RDONLY);
    s.fileSize = bytes.size();
    s.MapWindow(70000);
    EXPECT_EQ(s.base, 65536u);
    EXPECT_EQ(s.delta, 4464u);
    EXPECT_EQ(s.windowSize, 200000u - 65536u);
    s.MapWindow(100);
    EXPECT_EQ(s.base, 0u);
    // Below the offset the window was placed for: remapped, although the view holds the bytes.
    EXPECT_TRUE(s.NeedsMapping(10, 10));
    EXPECT_FALSE(s.NeedsMapping(100, 1000));
    // Reaches check the end of the file.
    const uint8_t* p = s.Reach(199990, 10);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[9], static_cast<uint8_t>(199999 * 7));
    EXPECT_EQ(s.Reach(199990, 11), nullptr);
    EXPECT_EQ(s.Reach(200000, 1), nullptr);
    // At or past the end of the file nothing is mapped.
    s.MapWindow(200000);
    EXPECT_EQ(s.view, nullptr);
}

}  // namespace
