// The reader beside GDAL's HFA driver: files that GDAL writes read back as GDAL reads them,
// pixel for pixel, level for level, and with the georeference GDAL reports.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "ErdasTestSupport.h"
#include "TransformTestSupport.h"
#include "context/KernelMessage.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "raster/ImageInfo.h"
#include "RequirePeers.h"

namespace {

// The fixtures, made once for every test process of this build (under a lock, as ctest runs
// tests side by side).
const std::string& Fixtures()
{
    // The lambda runs once per process, on the first call, since initialization of a
    // function-local static is thread-safe and happens once. An empty string as the result means
    // that no fixtures could be made; NEED_FIXTURES turns that into a report instead of a failure.
    static const std::string dir = [] {
        const std::string d = std::string(OV_TEST_BINARY_DIR) + "/erdas-fixtures";
        const std::string script = std::string(OV_TEST_SOURCE_DIR) + "/ErdasFixtures.py";
        std::filesystem::create_directories(d);
        // The lock file lies beside the folder, not in it. O_CLOEXEC keeps the descriptor out of
        // the shell and Python started below, so the lock cannot outlive this process in a child.
        // If the lock file cannot be opened, the work goes on without a lock.
        const int lock = ::open((d + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock >= 0)
            ::flock(lock, LOCK_EX);
        const std::string stamp = d + "/done";
        // This has to be asked after the lock is held: a process that waited for another one then
        // finds the stamp just written and does not run the script again. A stamp older than the
        // script counts as stale, so an edit to the script rebuilds the fixtures.
        const bool fresh = std::filesystem::exists(stamp) &&
                           std::filesystem::last_write_time(stamp) > std::filesystem::last_write_time(script);
        if (!fresh && HaveTool("gdal_translate")) {
            // The stamp comes last and depends on the script's success, so a run that broke off
            // halfway does not leave a new stamp over incomplete files.
            if (RunCommand("cd '" + d + "' && /usr/bin/python3 '" + script + "' > /dev/null"))
                std::ofstream(stamp) << "ok\n";
        }
        // Closing the descriptor also releases the flock, as no other descriptor shares it.
        if (lock >= 0)
            ::close(lock);
        return std::filesystem::exists(stamp) ? d : std::string();
    }();
    return dir;
}

// This must be a macro: GTEST_SKIP returns from the function it stands in, which has to be the
// test body itself. The module is asked for first, so that without it the fixture script is not
// started for nothing.
#define NEED_FIXTURES()                                                       \
    do {                                                                      \
        if (!ErdasModule::Get().handle)                                       \
            GTEST_SKIP() << "fmt_erdas.so not loaded";                        \
        if (Fixtures().empty())                                               \
            OV_PEER_MISSING() << "GDAL's tools or python3-gdal are not installed"; \
    } while (0)

std::string F(const std::string& name)
{
    // Call this after NEED_FIXTURES. With an empty fixture folder the path would become "/name",
    // at the root of the file system.
    return Fixtures() + "/" + name;
}

// Band b of a BSQ raw file of `bandCount` bands.
std::vector<uint8_t> RawBand(const std::string& path, int b, int bandCount)
{
    const std::vector<uint8_t> all = ReadBytes(path);
    // A BSQ file holds its bands one after the other, so each takes an equal share of the bytes:
    // with three bands, band 1 is the middle third. The index b counts from 0.
    const size_t size = all.size() / static_cast<size_t>(bandCount);
    return std::vector<uint8_t>(all.begin() + static_cast<std::ptrdiff_t>(size * b),
                                all.begin() + static_cast<std::ptrdiff_t>(size * (b + 1)));
}

// Every `step`-th pixel of every `step`-th row of a one-byte band.
std::vector<uint8_t> Subsample(const std::vector<uint8_t>& band, int64_t width, int64_t height, int step)
{
    std::vector<uint8_t> out;
    // Both loops start at 0 and round up at the edge, so the result has ceil(width / step)
    // columns: 128 x 96 at step 2 gives 64 x 48, and 5 columns at step 2 give columns 0, 2 and 4.
    for (int64_t y = 0; y < height; y += step)
        for (int64_t x = 0; x < width; x += step)
            out.push_back(band[static_cast<size_t>(y * width + x)]);
    return out;
}

// Opens a file for the length of a scope. The info pointer belongs to the file member and must not
// be used after the object is gone. It stays null when opening fails or item 0 is not an image, so
// each test asserts it before use.
struct OpenedImage {
    COV_FileInfo file{nullptr};
    COV_ImageInfo* info = nullptr;
    explicit OpenedImage(const std::string& path)
    {
        if (ErdasModule::Get().open(nullptr, &file, path.c_str()))
            info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    }
    // The close also runs after a failed open, so the module's close has to accept a description
    // that was left empty.
    ~OpenedImage() { ErdasModule::Get().close(&file); }
};

TEST(ErdasPeer, EveryPixelTypeReadsAsGdalReadsIt)
{
    NEED_FIXTURES();
    // The expected pixels come from a raw dump beside each image; kernelType and block are what
    // the band description must report for it.
    struct Row {
        const char* name;
        uint32_t kernelType;
        uint32_t block;
        int expand;  // sub-byte values are expanded by this
    };
    // GDAL's raw dump holds a sub-byte pixel as a plain number in one byte, while the reader
    // spreads it over the byte range: 1 becomes 255 for one bit, 3 becomes 3 * 64 = 192 for two,
    // 15 becomes 15 * 16 = 240 for four. For the other types the factor must be 1, because it is
    // applied to single bytes and would garble a wider value.
    const Row rows[] = {
        {"Byte", OV_PIXEL_UCHAR, 64, 1},      {"SignedByte", OV_PIXEL_CHAR, 64, 1},
        {"UInt16", OV_PIXEL_USHORT, 64, 1},   {"Int16", OV_PIXEL_SHORT, 64, 1},
        {"UInt32", OV_PIXEL_ULONG, 64, 1},    {"Int32", OV_PIXEL_LONG, 64, 1},
        {"Float32", OV_PIXEL_FLOAT, 64, 1},   {"Float64", OV_PIXEL_DOUBLE, 64, 1},
        {"CFloat32", OV_PIXEL_CFLOAT, 64, 1}, {"CFloat64", OV_PIXEL_CDOUBLE, 64, 1},
        {"nbits1", OV_PIXEL_UCHAR, 64, 255},  {"nbits2", OV_PIXEL_UCHAR, 64, 64},
        {"nbits4", OV_PIXEL_UCHAR, 64, 16},   {"block128", OV_PIXEL_USHORT, 128, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string img = F(std::string("t_") + row.name + ".img");
        {
            // The inner scope closes the image before ReadLevel is given the same path.
            OpenedImage opened(img);
            ASSERT_NE(opened.info, nullptr);
            EXPECT_EQ(opened.info->GetBandCount(), 1);
            EXPECT_EQ(opened.info->GetColorMode(), OV_COLOR_GRAY);
            EXPECT_EQ(opened.info->GetBand(0)->pixelType, row.kernelType);
            EXPECT_EQ(opened.info->GetBlockWidth(0), row.block);
            EXPECT_EQ(opened.info->GetBlockHeight(0), row.block);
            EXPECT_EQ(opened.info->GetBand(0)->fixedBlock, 1);
        }
        LevelImage image;
        ASSERT_EQ(ReadLevel(img, 0, &image), 1);
        EXPECT_EQ(image.readFailures, 0);
        EXPECT_EQ(image.dirtyOutside, 0);
        std::vector<uint8_t> expected = ReadBytes(F(std::string("t_") + row.name + ".raw"));
        for (uint8_t& v : expected)
            v = static_cast<uint8_t>(v * row.expand);
        // The sizes are asserted first, which catches a wrong pixel width or extent as such and
        // not as a mere difference in content.
        ASSERT_EQ(image.bands[0].size(), expected.size());
        EXPECT_TRUE(image.bands[0] == expected);
    }
}

TEST(ErdasPeer, SpillFileReadsAsThePlainFile)
{
    NEED_FIXTURES();
    // The companion file has to exist, otherwise the pixels would lie in the .img itself and the
    // comparison would pass without touching the spill path.
    ASSERT_TRUE(std::filesystem::exists(F("t_spill3.ige")));
    LevelImage spill, plain;
    ASSERT_EQ(ReadLevel(F("t_spill3.img"), 0, &spill), 1);
    ASSERT_EQ(ReadLevel(F("t_plain3.img"), 0, &plain), 1);
    ASSERT_EQ(spill.bands.size(), 3u);
    EXPECT_EQ(spill.readFailures, 0);
    EXPECT_EQ(spill.dirtyOutside, 0);
    // Two comparisons form a chain: the spilled image equals the plain one, and the plain one
    // equals GDAL's raw dump, so the spilled pixels are tied to GDAL as well.
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        EXPECT_TRUE(spill.bands[static_cast<size_t>(b)] == plain.bands[static_cast<size_t>(b)]);
        EXPECT_TRUE(plain.bands[static_cast<size_t>(b)] == RawBand(F("t_plain3.raw"), b, 3));
    }
    OpenedImage opened(F("t_spill3.img"));
    ASSERT_NE(opened.info, nullptr);
    EXPECT_EQ(opened.info->GetColorMode(), OV_COLOR_RGB);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(opened.info->GetBand(b)->role, 0u);
}

TEST(ErdasPeer, CompressedBlocksReadAsTheUncompressedCopy)
{
    NEED_FIXTURES();
    for (const char* name : {"Byte", "UInt16", "Int16", "UInt32", "Int32", "Float32"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        // The size check proves that the fixture really is compressed. Without it, a file that
        // GDAL had stored plainly would let the test pass with no run-length block decoded.
        EXPECT_LT(std::filesystem::file_size(F("c_runs_" + n + ".img")),
                  std::filesystem::file_size(F("u_runs_" + n + ".img")));
        LevelImage compressed, plain;
        ASSERT_EQ(ReadLevel(F("c_runs_" + n + ".img"), 0, &compressed), 1);
        ASSERT_EQ(ReadLevel(F("u_runs_" + n + ".img"), 0, &plain), 1);
        EXPECT_EQ(compressed.readFailures, 0);
        EXPECT_TRUE(compressed.bands[0] == plain.bands[0]);
        // The uncompressed partner here is the t_ file of the same type, which
        // EveryPixelTypeReadsAsGdalReadsIt compares with GDAL's own dump.
        LevelImage randomCompressed, randomPlain;
        ASSERT_EQ(ReadLevel(F("c_rand_" + n + ".img"), 0, &randomCompressed), 1);
        ASSERT_EQ(ReadLevel(F("t_" + n + ".img"), 0, &randomPlain), 1);
        EXPECT_TRUE(randomCompressed.bands[0] == randomPlain.bands[0]);
    }
}

TEST(ErdasPeer, PyramidLevelsInTheFileAndInTheCompanion)
{
    NEED_FIXTURES();
    for (const char* name : {"p_inside", "p_rrd"}) {
        SCOPED_TRACE(name);
        const std::string n = name;
        {
            OpenedImage opened(F(n + ".img"));
            ASSERT_NE(opened.info, nullptr);
            // The flag must read 1 for levels held in the image file and for levels held in the
            // companion alike.
            EXPECT_EQ(opened.info->pyramid, 1);
        }
        // Levels 1 to 3 are stored, so they are compared with GDAL's dump of the matching
        // overview.
        for (int level = 1; level <= 3; ++level) {
            SCOPED_TRACE(level);
            LevelImage image;
            ASSERT_EQ(ReadLevel(F(n + ".img"), level, &image), 1);
            EXPECT_EQ(image.readFailures, 0);
            EXPECT_EQ(image.dirtyOutside, 0);
            EXPECT_TRUE(image.bands[0] == ReadBytes(F(n + "_ovr" + std::to_string(level) + ".raw")));
        }
        // Levels 4 and 5 are not stored and must be drawn from the coarsest stored one. Level 3 of
        // a 1024 x 768 image is 128 x 96; each further level doubles the step, so level 4 takes
        // every second pixel of it and level 5 every fourth.
        const std::vector<uint8_t> third = ReadBytes(F(n + "_ovr3.raw"));
        for (int level : {4, 5}) {
            SCOPED_TRACE(level);
            LevelImage image;
            ASSERT_EQ(ReadLevel(F(n + ".img"), level, &image), 1);
            EXPECT_TRUE(image.bands[0] == Subsample(third, 128, 96, level == 4 ? 2 : 4));
        }
    }
    OpenedImage none(F("p_none.img"));
    ASSERT_NE(none.info, nullptr);
    EXPECT_EQ(none.info->pyramid, 0);
    // With no pyramid, level 4 comes straight from the full resolution at a step of 2 to the 4th,
    // 16, which gives 64 x 48 pixels.
    LevelImage image;
    ASSERT_EQ(ReadLevel(F("p_none.img"), 4, &image), 1);
    EXPECT_TRUE(image.bands[0] == Subsample(ReadBytes(F("p_none.raw")), 1024, 768, 16));
}

std::map<std::string, std::string> Expectations(const std::string& name)
{
    std::map<std::string, std::string> out;
    std::ifstream in(F("g_" + name + ".txt"));
    std::string key, value;
    // Keys and values are split at white space, so a value must not contain any; a list such as
    // towgs84 is joined by commas. A repeated key keeps its last value, and a file that cannot be
    // opened gives an empty map.
    while (in >> key >> value)
        out[key] = value;
    return out;
}

double Number(const std::map<std::string, std::string>& e, const std::string& key)
{
    // An absent key counts as 0, which suits proj4 definitions that leave out a zero origin. It
    // also means that a misspelt key is compared with 0 and not reported. Text that is no number
    // makes std::stod throw.
    const auto it = e.find(key);
    return it == e.end() ? 0.0 : std::stod(it->second);
}

void ExpectClose(double ours, double theirs, const char* what)
{
    // The tolerance is relative with a floor: 500000 may differ by 0.0005, while an expected 0
    // still allows 1e-9.
    EXPECT_NEAR(ours, theirs, std::max(1e-9, std::fabs(theirs) * 1e-9)) << what;
}

TEST(ErdasPeer, GeoreferencesMatchGdal)
{
    NEED_FIXTURES();
    struct Row {
        const char* name;
        int model;
        // -2 means that the projection type is not compared; -1 is itself an expected value and is
        // compared.
        int kind;
        int unit;
        // kernel parameter index -> proj4 key
        std::vector<std::pair<int, const char*>> params;
        int zone;
        double south;  // p0 of UTM
    };
    // Each pair ties a kernel parameter to the proj4 key with the expected number. The conic list
    // serves both Lambert rows and the Albers row, whose kernel parameters 0 to 5 have the same
    // order.
    const std::vector<std::pair<int, const char*>> tm = {{0, "lon_0"}, {1, "lat_0"}, {2, "x_0"}, {3, "y_0"}, {4, "k"}};
    const std::vector<std::pair<int, const char*>> conic = {{0, "lat_1"}, {1, "lat_2"}, {2, "lon_0"},
                                                           {3, "lat_0"}, {4, "x_0"},   {5, "y_0"}};
    const Row rows[] = {
        {"utm_north", 2, 0, 9001, {}, 37, 0.0},
        {"utm_south", 2, 0, 9001, {}, 37, 1.0},
        {"tm_krass", 2, 1, 9001, tm, 0, 0.0},
        {"tm_bessel", 2, 1, 9001, tm, 0, 0.0},
        {"lcc", 2, 36, 9001, conic, 0, 0.0},
        {"aea", 2, 4, 9001, conic, 0, 0.0},
        {"merc", 2, 2, 9001, {{0, "lon_0"}, {1, "lat_ts"}, {2, "x_0"}, {3, "y_0"}}, 0, 0.0},
        // GDAL keeps a Mercator with a latitude of true scale only as a PE string, which this
        // reader does not read: corners and unit without a projection (model type 4).
        {"merc_ts", 4, -2, 9001, {}, 0, 0.0},
        {"usfeet", 2, 36, 9003, conic, 0, 0.0},
        {"geographic", 1, -2, 9102, {}, 0, 0.0},
        {"polar", 2, -1, 9001, {}, 0, 0.0},
        {"omerc", 2, -1, 9001, {}, 0, 0.0},
        // Web Mercator is a Mercator in the file's projection fields, on the WGS 84 ellipsoid;
        // only the PE string says it is on the sphere. It is refused, with a message, never read
        // as the ellipsoidal Mercator: corners and unit without a projection.
        {"webmerc", 4, -2, 9001, {}, 0, 0.0},
    };
    // Static storage lets the sink's lambda use the vector without a capture.
    static std::vector<std::string> messages;
    const ov::KernelMessageSink previous =
        ov::SetKernelMessageSink([](const std::string& text) { messages.push_back(text); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto e = Expectations(row.name);
        // Emptied just before the image is opened, so the count below belongs to this row alone.
        messages.clear();
        OpenedImage opened(F(std::string("g_") + row.name + ".img"));
        ASSERT_NE(opened.info, nullptr);
        EXPECT_EQ(messages.size(), std::string(row.name) == "webmerc" ? 1u : 0u);
        CGeoInfo* geo = opened.info->GetGeoInfoA();
        ASSERT_NE(geo, nullptr);
        ExpectClose(geo->upperLeftX, Number(e, "ulx"), "ulx");
        ExpectClose(geo->upperLeftY, Number(e, "uly"), "uly");
        ExpectClose(geo->lowerRightX, Number(e, "lrx"), "lrx");
        ExpectClose(geo->lowerRightY, Number(e, "lry"), "lry");
        ExpectClose(geo->pixelWidth, Number(e, "pw"), "pixel width");
        ExpectClose(geo->pixelHeight, Number(e, "ph"), "pixel height");
        CXMLGeoProjection* p = geo->GetGeoProjection();
        EXPECT_EQ(p->GetUnit(), row.unit);
        EXPECT_EQ(p->GetModelType(), row.model);
        if (row.kind != -2) {
            EXPECT_EQ(p->GetType(), row.kind);
        }
        // For UTM, parameter 0 is the hemisphere, 1.0 for south and 0.0 for north, and the zone is
        // kept apart from the parameters.
        if (row.kind == 0) {
            EXPECT_EQ(p->GetZone(), row.zone);
            EXPECT_EQ(p->GetParam(0), row.south);
        }
        for (const auto& [index, key] : row.params) {
            double expected = Number(e, key);
            // The false origins of a definition in feet are still metres in the file.
            ExpectClose(p->GetParam(index), expected, key);
        }
        // The scale of the Lambert conic has no key in the conic list, so its fixed 1.0 is checked
        // here.
        if (row.kind == 36) {
            EXPECT_EQ(p->GetParam(6), 1.0);
        }
        const auto towgs = e.find("towgs84");
        if (towgs != e.end()) {
            std::vector<double> t;
            std::stringstream ss(towgs->second);
            for (std::string item; std::getline(ss, item, ',');)
                t.push_back(std::stod(item));
            // The seven values are indexed directly below, so a shorter list has to stop the test
            // here.
            ASSERT_EQ(t.size(), 7u);
            // The towgs84 rotations are in seconds of arc and its scale is in parts per million.
            // The kernel holds radians and a factor: 648000 is 180 * 3600, so 1 second becomes
            // about 4.848e-6, and a scale of 2 becomes 1.000002.
            const double arcsec = M_PI / 648000.0;
            const double expected[7] = {t[0], t[1], t[2], t[3] * arcsec, t[4] * arcsec, t[5] * arcsec, 1.0 + t[6] * 1e-6};
            EXPECT_EQ(p->GetDatum()->GetMethod(), 1);
            for (int i = 0; i < 7; ++i)
                EXPECT_NEAR(p->GetDatum()->GetParam(i), expected[i], 1e-12) << "datum parameter " << i;
        }
    }
    ov::SetKernelMessageSink(previous);
}

TEST(ErdasPeer, PixelCentresTransformToWgs84LikeGdal)
{
    NEED_FIXTURES();
    auto wgs = MakeGeodetic();
    for (const char* name : {"utm_north", "utm_south", "tm_krass", "tm_bessel"}) {
        SCOPED_TRACE(name);
        OpenedImage opened(F(std::string("g_") + name + ".img"));
        ASSERT_NE(opened.info, nullptr);
        CGeoInfo* geo = opened.info->GetGeoInfoA();
        ASSERT_NE(geo, nullptr);
        auto manager = MakeManager(*geo, *wgs);
        ASSERT_NE(manager, nullptr);
        std::ifstream in(F(std::string("g_") + name + ".pts"));
        int count = 0;
        double worst = 0.0;
        // The count rises once per complete line of four numbers; reading ends at the first line
        // that does not parse.
        for (double x, y, lon, lat; in >> x >> y >> lon >> lat; ++count) {
            const tagOV_POINT3DD q = TransformOne(*manager, x, y);
            // Turns the differences in degrees into metres on a sphere of the WGS 84 semi-major
            // axis, with the eastward one shortened by the cosine of the latitude. The bound of
            // 0.01 m is about 9e-8 degrees of latitude.
            const double north = (q.y - lat) * kDeg * kWgs84A;
            const double east = (q.x - lon) * kDeg * kWgs84A * std::cos(lat * kDeg);
            worst = std::max(worst, std::hypot(north, east));
        }
        // With a missing or short point list, worst could stay 0 and pass; the exact count rules
        // that out.
        EXPECT_EQ(count, 100);
        EXPECT_LT(worst, 0.01);
    }
}

// Run-length-compressed files of every pixel depth GDAL compresses, the sub-byte ones
// included, at random sizes and with the 600-pixel image whose coarsest level is 38 columns
// wide (scale 1.0133 against the level): every pixel of every level as GDAL reads it.
TEST(ErdasPeer, CompressedFilesOfEveryDepthAndTheirLevelsReadAsGdalReadsThem)
{
    if (!ErdasModule::Get().handle)
        GTEST_SKIP() << "fmt_erdas.so not loaded";
    if (!HaveTool("gdal_translate"))
        GTEST_SKIP() << "GDAL's tools are not installed";
    // Every third 64-pixel tile along the diagonals is noise and the rest are flat patches, so one
    // image mixes short and long runs. The seeds are fixed, so each run makes the same files.
    // Other seeds or sizes may yield a level whose bytes are all alike, which the ASSERT_NE below
    // refuses.
    ASSERT_TRUE(RunPython(R"PY(from osgeo import gdal
import numpy as np, random
gdal.UseExceptions()
rng = random.Random(106)
types = [(1, gdal.GDT_Byte, 'NBITS=1'), (2, gdal.GDT_Byte, 'NBITS=2'), (4, gdal.GDT_Byte, 'NBITS=4'),
         (8, gdal.GDT_Byte, None), (16, gdal.GDT_UInt16, None), (32, gdal.GDT_UInt32, None)]
cases = [(400, 300), (600, 600)] + [(rng.randint(1, 700), rng.randint(1, 500)) for _ in range(2)]
with open('manifest.txt', 'w') as m:
    for bits, t, opt in types:
        for ci, (w, h) in enumerate(cases):
            y, x = np.mgrid[0:h, 0:w]
            a = ((x // 37 + y // 23) % (2 ** min(bits, 16))).astype(np.uint32)
            r = np.random.default_rng(ci * 100 + bits)
            noise = r.integers(0, 2 ** min(bits, 31), size=(h, w), dtype=np.int64).astype(np.uint32)
            a = np.where((x // 64 + y // 64) % 3 == 0, noise, a)
            name = 'rle_%d_%d' % (bits, ci)
            src = gdal.GetDriverByName('MEM').Create('', w, h, 1, t)
            src.GetRasterBand(1).WriteArray(a)
            opts = ['COMPRESSED=YES'] + ([opt] if opt else [])
            ds = gdal.GetDriverByName('HFA').CreateCopy(name + '.img', src, options=opts)
            ds.BuildOverviews('NEAREST', [2, 4, 8, 16])
            ds = None
            ds = gdal.Open(name + '.img')
            b = ds.GetRasterBand(1)
            levels = [b] + [b.GetOverview(i) for i in range(b.GetOverviewCount())]
            for li, lb in enumerate(levels):
                lb.ReadAsArray().tofile('%s_%d.raw' % (name, li))
                m.write('%s %d %d %d %d\n' % (name, bits, li, lb.XSize, lb.YSize))
)PY"));
    std::ifstream manifest(TestDir() + "/manifest.txt");
    std::string name;
    int bits = 0, level = 0;
    int64_t width = 0, height = 0;
    int cases = 0;
    while (manifest >> name >> bits >> level >> width >> height) {
        SCOPED_TRACE(name + " level " + std::to_string(level));
        ++cases;
        LevelImage image;
        ASSERT_EQ(ReadLevel(TestDir() + "/" + name + ".img", level, &image), 1);
        EXPECT_EQ(image.readFailures, 0);
        // The level's size must be the one GDAL gives its overview, or the index into the two
        // buffers would mean different pixels.
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        std::vector<uint8_t> expected = ReadBytes(TestDir() + "/" + name + "_" + std::to_string(level) + ".raw");
        if (bits < 8)
            for (uint8_t& v : expected)
                v = static_cast<uint8_t>(v * (bits == 1 ? 255 : bits == 2 ? 64 : 16));
        ASSERT_EQ(image.bands[0].size(), expected.size());
        // Some pixels are not 0, and not all alike: the comparison compares something.
        ASSERT_NE(std::count(expected.begin(), expected.end(), expected[0]), static_cast<std::ptrdiff_t>(expected.size()));
        size_t wrong = 0;
        // Counting the differences tells a single bad pixel from a wholly wrong level when the
        // test fails.
        for (size_t i = 0; i < expected.size(); ++i)
            wrong += image.bands[0][i] != expected[i];
        EXPECT_EQ(wrong, 0u);
    }
    // Six depths, four sizes and five levels (the full image and four overviews) make 120 lines; a
    // manifest that ends early fails here.
    EXPECT_EQ(cases, 6 * 4 * 5);
}

}  // namespace
