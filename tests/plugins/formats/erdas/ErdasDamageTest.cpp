// Damaged and unusual files: every one opens or is refused, and reads every block of levels
// 0 to 4, without a crash, a fault past the end of a mapping, a hang or an allocation larger
// than the file. Blocks the file does not give read as zeros.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ErdasTestSupport.h"
#include "raster/ImageInfo.h"
#include "RequirePeers.h"

// An allocation above 256 MiB is a fault in this reader: no test file comes near it.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=256";
}

namespace {

std::string WriteDamaged(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = TestDir() + "/" + name;
    WriteBytes(path, bytes);
    return path;
}

HfaNode DamageRoot(std::vector<HfaNode> children)
{
    return HfaNode{"root", "root", nullptr, std::move(children)};
}

uint32_t OffsetOf(const HfaBuilder& b, const std::string& path)
{
    for (const auto& [p, offset] : b.offsets)
        if (p == path)
            return offset;
    ADD_FAILURE() << "no node " << path;
    return 0;
}

void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    std::memcpy(bytes.data() + at, &v, 4);
}

// One read of block (column, row) of every band at a level; the answer, the error and the
// buffers.
struct BlockRead {
    int answer = 0;
    int error = 0;
    std::vector<std::vector<uint8_t>> bands;
};

BlockRead ReadOne(const std::string& path, int level, int64_t column, int64_t row)
{
    BlockRead out;
    ErdasModule& m = ErdasModule::Get();
    COV_FileInfo file(nullptr);
    if (!m.open(nullptr, &file, path.c_str())) {
        out.error = file.error;
        return out;
    }
    auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    const int n = info->GetBandCount();
    std::vector<void*> pointers;
    std::vector<int32_t> indices;
    for (int b = 0; b < n; ++b)
        out.bands.emplace_back(size_t(info->GetBlockWidth(0)) * info->GetBlockHeight(0) * info->GetPixelSize(b), 0xA5);
    for (int b = 0; b < n; ++b) {
        pointers.push_back(out.bands[static_cast<size_t>(b)].data());
        indices.push_back(b);
    }
    RE_BAND_LIST list{n, indices.data(), pointers.data()};
    RE_READ_REQUEST request{};
    request.level = level;
    request.column = column;
    request.row = row;
    request.blockWidth = info->GetBlockWidth(0);
    request.blockHeight = info->GetBlockHeight(0);
    request.bandList = &list;
    out.answer = m.read(&file, 0, nullptr, nullptr, &request);
    out.error = file.error;
    m.close(&file);
    return out;
}

std::vector<uint8_t> BandPattern(size_t size, uint8_t first)
{
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

bool AllZero(const std::vector<uint8_t>& v)
{
    for (uint8_t x : v)
        if (x)
            return false;
    return true;
}

// A one-band u8 file of 8 x 8 pixels in 4 x 4 blocks whose directory holds `entries`.
std::vector<uint8_t> FourBlocks(HfaBuilder& b, uint32_t virtualBlocks, uint32_t count,
                                const std::vector<BlockEntry>& entries)
{
    HfaNode band{"Layer_1", "Eimg_Layer", [](uint32_t) { return LayerRecord(8, 8, 3, 4, 4); }, {}};
    band.children.push_back(HfaNode{"RasterDMS", "Edms_State", StateRecord(virtualBlocks, count, entries), {}});
    return b.Build(DamageRoot({band}));
}

TEST(ErdasDamage, DirectoriesAndBlocksThatTheFileDoesNotHold)
{
    ErdasModule& m = ErdasModule::Get();
    ASSERT_NE(m.handle, nullptr);
    HfaBuilder b;
    const uint32_t good = b.Blob(BandPattern(16, 1));
    const uint32_t rle = b.Blob(Bytes().U32(0).U32(2).U32(15).U8(8).U8(10).U8(10).U8(7).U8(9).b);
    struct Row {
        const char* what;
        uint32_t virtualBlocks;
        uint32_t count;
        std::vector<BlockEntry> entries;
        int column, row;
        int answer;
        bool zero;
        int error = OV_FILE_ERROR_READ;  // when the read fails
    };
    const Row rows[] = {
        {"a good block", 4, 4, {{good, 16}, {good, 16}, {good, 16}, {good, 16}}, 1, 1, 1, false},
        {"a block count of 0xFFFFFFFF", 0xFFFFFFFFu, 0xFFFFFFFFu, {{good, 16}}, 0, 0, 1, false},
        {"an index past the directory", 1, 1, {{good, 16}}, 1, 1, 1, true},
        {"a count below the directory", 4, 1, {{good, 16}, {good, 16}}, 1, 0, 1, true},
        {"an entry past the end of the file", 4, 4, {{0x7FFFFFF0u, 16}}, 0, 0, 0, true},
        {"an entry running past the end of the file", 4, 4, {{good, 0xFFFFFFF0u}}, 0, 0, 0, true},
        {"an entry shorter than a block", 4, 4, {{good, 15}}, 0, 0, 0, true, OV_FILE_ERROR_DATA},
        {"an entry without valid data", 4, 4, {{good, 16, 0}}, 0, 0, 1, true},
        {"a run length past the block", 4, 4, {{rle, 21, 1, 1}}, 0, 0, 0, true, OV_FILE_ERROR_DATA},
        {"an unknown compression", 4, 4, {{good, 16, 1, 7}}, 0, 0, 0, true, OV_FILE_ERROR_DATA},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        HfaBuilder copy = b;
        const std::string path = WriteDamaged("dir.img", FourBlocks(copy, r.virtualBlocks, r.count, r.entries));
        const BlockRead read = ReadOne(path, 0, r.column, r.row);
        EXPECT_EQ(read.answer, r.answer);
        EXPECT_EQ(read.error, r.answer ? 0 : r.error);
        ASSERT_EQ(read.bands.size(), 1u);
        if (r.zero)
            EXPECT_TRUE(AllZero(read.bands[0]));
        else
            EXPECT_EQ(read.bands[0], BandPattern(16, 1));
        OpenAndReadAll(path, 4);
    }
    // A run-length block whose runs fit decodes.
    HfaBuilder copy = b;
    const uint32_t fits = copy.Blob(Bytes().U32(3).U32(2).U32(15).U8(8).U8(10).U8(6).U8(7).U8(9).b);
    const BlockRead decoded = ReadOne(WriteDamaged("rle.img", FourBlocks(copy, 4, 4, {{fits, 19, 1, 1}})), 0, 0, 0);
    EXPECT_EQ(decoded.answer, 1);
    std::vector<uint8_t> expected(16, 10);
    std::fill(expected.begin() + 10, expected.end(), 12);
    EXPECT_EQ(decoded.bands[0], expected);
}

TEST(ErdasDamage, SiblingCyclesEndTheWalks)
{
    HfaBuilder b;
    HfaNode band = BandNode("Layer_1", 4, 4, 3, 4, 4, b, {BandPattern(16, 1)});
    band.children.push_back(HfaNode{"Statistics", "Esta_Statistics", [](uint32_t) {
                                        return Bytes().F64(1).F64(2).F64(3).F64(4).F64(5).F64(6).b;
                                    }, {}});
    HfaNode table{"Descriptor_Table", "Edsc_Table", [](uint32_t) { return Bytes().U32(1).b; }, {}};
    table.children.push_back(HfaNode{"Histogram", "Edsc_Column",
                                     [](uint32_t) { return Bytes().U32(0xFFFFFFFFu).U32(64).U16(0).U32(0).b; }, {}});
    band.children.push_back(table);
    HfaNode level{"_ss_2_", "Eimg_Layer_SubSample", [](uint32_t) { return LayerRecord(2, 2, 3, 2, 2); }, {}};
    level.children.push_back(HfaNode{"RasterDMS", "Edms_State", StateRecord(1, 1, {{64, 4}}), {}});
    band.children.push_back(level);
    std::vector<uint8_t> bytes = b.Build(DamageRoot({band}));
    const uint32_t root = OffsetOf(b, "");
    const uint32_t layer = OffsetOf(b, "Layer_1");
    // The band links back to the root, the last band child to the first, a table's only child
    // and the level's state to themselves.
    PatchU32(bytes, layer, root);
    PatchU32(bytes, OffsetOf(b, "Layer_1/_ss_2_"), OffsetOf(b, "Layer_1/RasterDMS"));
    PatchU32(bytes, OffsetOf(b, "Layer_1/Descriptor_Table/Histogram"), OffsetOf(b, "Layer_1/Descriptor_Table/Histogram"));
    PatchU32(bytes, OffsetOf(b, "Layer_1/_ss_2_/RasterDMS"), OffsetOf(b, "Layer_1/_ss_2_/RasterDMS"));
    // The table is its own first child, too.
    PatchU32(bytes, OffsetOf(b, "Layer_1/Descriptor_Table") + 12, OffsetOf(b, "Layer_1/Descriptor_Table"));
    const std::string path = WriteDamaged("cycle.img", bytes);
    const BlockRead read = ReadOne(path, 0, 0, 0);
    EXPECT_EQ(read.answer, 1);
    EXPECT_EQ(read.bands[0], BandPattern(16, 1));
    OpenAndReadAll(path, 4);
}

TEST(ErdasDamage, CompanionWithoutBandsAndBandsWithFewerLevels)
{
    // Band 0 with levels of 4 x 4 and 2 x 2 pixels, band 1 with the first only.
    HfaBuilder b;
    auto level = [&](uint32_t size, uint8_t first) {
        std::vector<BlockEntry> entries{{b.Blob(BandPattern(size * size, first)), size * size}};
        HfaNode node{"_ss_", "Eimg_Layer_SubSample", [size](uint32_t) { return LayerRecord(size, size, 3, size, size); },
                     {}};
        node.children.push_back(HfaNode{"RasterDMS", "Edms_State", StateRecord(1, 1, entries), {}});
        return node;
    };
    HfaNode band0 = BandNode("Layer_1", 8, 8, 3, 8, 8, b, {BandPattern(64, 0)});
    band0.children.push_back(level(4, 100));
    band0.children.push_back(level(2, 200));
    HfaNode band1 = BandNode("Layer_2", 8, 8, 3, 8, 8, b, {BandPattern(64, 64)});
    band1.children.push_back(level(4, 150));
    const std::string path = WriteDamaged("levels.img", b.Build(DamageRoot({band0, band1})));
    // The level of 2 x 2: band 0 from it, band 1 from its own full resolution, every 4th pixel.
    const BlockRead read = ReadOne(path, 2, 0, 0);
    EXPECT_EQ(read.answer, 1);
    ASSERT_EQ(read.bands.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(read.bands[0].begin(), read.bands[0].begin() + 2),
              (std::vector<uint8_t>{200, 201}));
    EXPECT_EQ(read.bands[0][8], 202);
    EXPECT_EQ(std::vector<uint8_t>(read.bands[1].begin(), read.bands[1].begin() + 2), (std::vector<uint8_t>{64, 68}));
    EXPECT_EQ(read.bands[1][8], 64 + 32);
    EXPECT_EQ(read.bands[1][2], 0);  // outside the level

    // A companion that is no HFA file at all, beside a file without levels: read from the full
    // resolution, every 4th pixel.
    HfaBuilder plain;
    const std::string image = WriteDamaged("lonely.img", plain.Build(DamageRoot({BandNode("Layer_1", 8, 8, 3, 8, 8, plain,
                                                                            {BandPattern(64, 0)})})));
    WriteBytes(TestDir() + "/lonely.rrd", {'n', 'o', 't', ' ', 'h', 'f', 'a'});
    const BlockRead fromFull = ReadOne(image, 2, 0, 0);
    EXPECT_EQ(fromFull.answer, 1);
    EXPECT_EQ(fromFull.bands[0][0], 0);
    EXPECT_EQ(fromFull.bands[0][1], 4);
    EXPECT_EQ(fromFull.bands[0][8], 32);
    COV_FileInfo file(nullptr);
    ASSERT_EQ(ErdasModule::Get().open(nullptr, &file, image.c_str()), 1);
    EXPECT_EQ(dynamic_cast<COV_ImageInfo*>(file.GetItem(0))->pyramid, 1);
    ErdasModule::Get().close(&file);
    OpenAndReadAll(image, 4);
    OpenAndReadAll(path, 4);
}

// A GDAL file of two bands with levels inside it, cut short and mutated.
const std::string& Victim()
{
    static const std::string path = [] {
        const std::string p = TestDir() + "/victim.img";
        const bool ok = RunPython(R"(
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
rng = np.random.default_rng(7)
ds = gdal.GetDriverByName("HFA").Create("victim.img", 300, 200, 2, gdal.GDT_Int16, ["COMPRESSED=YES"])
for b in (1, 2):
    data = np.repeat(rng.integers(-500, 500, size=(200, 30), dtype=np.int16), 10, axis=1)
    ds.GetRasterBand(b).WriteArray(data)
ds.BuildOverviews("NEAREST", [2, 4])
ds = None
)");
        return ok ? p : std::string();
    }();
    return path;
}

TEST(ErdasDamage, TruncatedAtEvery4KiB)
{
    if (Victim().empty())
        OV_PEER_MISSING() << "python3-gdal not installed";
    const std::vector<uint8_t> whole = ReadBytes(Victim());
    ASSERT_GT(whole.size(), 8192u);
    for (size_t size = 0; size < whole.size(); size += 4096) {
        SCOPED_TRACE(size);
        const std::string path = WriteDamaged("cut.img", std::vector<uint8_t>(whole.begin(), whole.begin() + size));
        OpenAndReadAll(path, 4);
    }
}

TEST(ErdasDamage, RandomlyMutatedCopies)
{
    if (Victim().empty() || !HaveTool("zzuf"))
        OV_PEER_MISSING() << "python3-gdal or zzuf not installed";
    // A few hundred seeds here; OV_ERDAS_ZZUF_SEEDS=20000 for the wide sweep.
    const char* wide = std::getenv("OV_ERDAS_ZZUF_SEEDS");
    const int seeds = wide ? std::atoi(wide) : 100;
    // Memory-backed when the machine has it: thousands of copies are written.
    const std::string mutated = (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm") : TestDir()) +
                                "/erdas-mutated-" + std::to_string(::getpid()) + ".img";
    for (int seed = 0; seed < seeds; ++seed) {
        ASSERT_TRUE(RunCommand("zzuf -r 0.004 -s " + std::to_string(seed) + " < '" + Victim() + "' > '" + mutated + "'"));
        SCOPED_TRACE(seed);
        OpenAndReadAll(mutated, 4);
    }
    std::filesystem::remove(mutated);
}

}  // namespace
