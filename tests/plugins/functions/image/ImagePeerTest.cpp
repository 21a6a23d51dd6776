// The image functions against GDAL on fixtures made at test time: pixel types beside
// gdal_translate -scale, nearest and bilinear beside gdal_translate and gdalwarp on the same
// sampling grid, biquadratic and bicubic beside gdalwarp -r cubic and the exact polynomial, and
// the image size's georeference beside GDAL's geotransform.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gdal.h>
#include <gdal_utils.h>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include "ImageSizeArguments.h"
#include "ImageSizeModel.h"
#include "ImageTestSupport.h"
#include "Resample.h"
#include "ScaleTurnTool.h"
#include "ToolRecords.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "RequirePeers.h"

namespace {

// Runs the command through the shell with its output thrown away. A program that is not installed
// also ends with a nonzero status, so absence and failure both give false.
bool PeerToolRuns(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A gdal_translate or gdalwarp command line run in this process through GDAL's own utilities
// (the same code as the tools, without starting a program each time): the words after the
// program name, the last two being the source and the destination.
bool GdalUtility(const std::string& commandLine)
{
    // Words are split at whitespace and quotes mean nothing here, so a path with a space in it
    // would fall apart into two words.
    std::istringstream in(commandLine);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.size() < 3)
        return false;
    const std::string program = words.front();
    const std::string destination = words.back();
    const std::string source = words[words.size() - 2];
    std::vector<char*> argv;
    // Copies the options alone: for "gdal_translate -r near a.tif b.tif" the loop takes words 1
    // and 2, "-r" and "near", and stops before the two paths. The pointers lead into the strings
    // of words, which therefore has to stay unchanged until the options are parsed.
    for (size_t i = 1; i + 2 < words.size(); ++i)
        argv.push_back(words[i].data());
    // The option parsers find the end of the list by its null pointer, as with the argv of a
    // program.
    argv.push_back(nullptr);
    GDALAllRegister();
    GDALDatasetH input = GDALOpen(source.c_str(), GA_ReadOnly);
    if (!input)
        return false;
    int failed = 0;
    GDALDatasetH output = nullptr;
    if (program == "gdal_translate") {
        GDALTranslateOptions* options = GDALTranslateOptionsNew(argv.data(), nullptr);
        output = options ? GDALTranslate(destination.c_str(), input, options, &failed) : nullptr;
        GDALTranslateOptionsFree(options);
    } else if (program == "gdalwarp") {
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(argv.data(), nullptr);
        // The tests reuse names such as bilinear.tif for different sizes, so the old file goes
        // first and each warp creates its own output. Removing a file that does not exist is no
        // error.
        std::filesystem::remove(destination);
        output = options ? GDALWarp(destination.c_str(), nullptr, 1, &input, options, &failed) : nullptr;
        GDALWarpAppOptionsFree(options);
    }
    // Success needs both an output dataset and a clear usage flag, since GDAL reports bad option
    // combinations through the flag.
    const bool ok = output && !failed;
    // Closing flushes the raster to disk, which must happen before ReadPeer opens the same path.
    if (output)
        GDALClose(output);
    GDALClose(input);
    return ok;
}

// What ReadPeer brings back from a file. The transform is in GDAL's order: 0 and 3 are the outer
// corner of the upper-left pixel, 1 the pixel width, and 5 the pixel height, negative when rows
// run south.
struct PeerRaster {
    int width = 0;
    int height = 0;
    std::vector<double> values;   // band 1, row by row
    double transform[6] = {};
};

// Reports failure through the result: a file that does not open gives 0 x 0 and no values, a
// failed read keeps the size but empties the values. Callers therefore check values.size() before
// they index.
PeerRaster ReadPeer(const std::string& path)
{
    PeerRaster r;
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!ds)
        return r;
    r.width = GDALGetRasterXSize(ds);
    r.height = GDALGetRasterYSize(ds);
    GDALGetGeoTransform(ds, r.transform);
    r.values.resize(static_cast<size_t>(r.width) * r.height);
    // GDAL converts to double while reading, so byte, 16-bit and float files all arrive in the
    // same form.
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, r.width, r.height, r.values.data(), r.width, r.height,
                     GDT_Float64, 0, 0) != CE_None)
        r.values.clear();
    GDALClose(ds);
    return r;
}

// A one-band GeoTIFF with the geotransform (0, 1, 0, 0, 0, -1).
bool WritePeer(const std::string& path, int w, int h, GDALDataType type, const std::vector<double>& values)
{
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 1, type, nullptr);
    if (!ds)
        return false;
    // One unit per pixel with y falling: column x covers x to x + 1 and row y covers -y down to
    // -(y + 1). The gdalwarp extents in the tests can thus be written directly in source pixels.
    double gt[6] = {0, 1, 0, 0, 0, -1};
    GDALSetGeoTransform(ds, gt);
    // GDALRasterIO takes a non-const buffer even for writing, hence the copy.
    std::vector<double> copy = values;
    const bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, w, h, copy.data(), w, h, GDT_Float64, 0, 0)
                    == CE_None;
    // The file is complete once the dataset is closed, so the path must not be read earlier.
    GDALClose(ds);
    return ok;
}

// A small deterministic sequence for the "random" halves of the fixtures.
struct Lcg {
    // The fixed seed makes each new Lcg repeat the same sequence, so a failing case can be run
    // again with the same pixels.
    uint32_t state = 12345;
    // The unsigned arithmetic wraps modulo 2 to the 32nd, which the language defines, so the
    // sequence is the same on each platform.
    uint32_t Next() { return state = state * 1664525u + 1013904223u; }
};

// The tests share one directory per process and one ready flag, both set before the first test and
// static because they outlive the single fixture objects. Test files are written through At, and
// peer commands go through Make.
class ImagePeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // gdal_translate and gdalwarp run in this process; gdal_create is started as a program.
        ready = PeerToolRuns("gdal_create --version");
        // Leaves dir empty, which tells TearDownTestSuite that there is nothing to remove.
        if (!ready)
            return;
        // The process id keeps test programs running at the same time out of each other's files.
        dir = std::filesystem::temp_directory_path() / ("image_peer_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    static void TearDownTestSuite()
    {
        // An empty path means the directory was never made.
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    void SetUp() override
    {
        if (!ready)
            OV_PEER_MISSING() << "gdal_create missing";
    }
    static std::string At(const std::string& name) { return (dir / name).string(); }
    static bool Make(const std::string& command)
    {
        // rfind with position 0 tests for a prefix. The blank after the name belongs to it, so a
        // longer program name with the same beginning goes to the shell, as gdal_create and
        // convert do.
        if (command.rfind("gdal_translate ", 0) == 0 || command.rfind("gdalwarp ", 0) == 0)
            return GdalUtility(command);
        return PeerToolRuns(command);
    }

    // A layer of the world holding the values in our pixel type with the given display range.
    static int Load(ImageWorld& world, int w, int h, uint32_t type, const std::vector<double>& values, double lo,
                    double hi)
    {
        // The callback gets band, column and row, and reads the row-by-row order that ReadPeer and
        // GridSource produce. Values must hold w * h entries.
        const int index = world.AddRaster(w, h, 1, type, OV_COLOR_GRAY, [&](int, int64_t x, int64_t y) {
            return values[static_cast<size_t>(y * w + x)];
        });
        // The display range is the source range of a pixel type conversion: the pixel type test
        // gives the same two numbers to gdal_translate -scale.
        SetDisplayRange(world.Raster(index), 0, lo, hi);
        return index;
    }

    static inline std::filesystem::path dir;
    static inline bool ready = false;
};

// Seventeen significant digits bring a double back unchanged when GDAL parses the text.
// std::to_string would keep six decimals and move the sampling window, which the 1e-9 comparisons
// would notice.
std::string Num(double v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

}  // namespace

TEST_F(ImagePeer, PixelTypesAgainstGdalTranslate)
{
    const int w = 64, h = 16;
    Lcg random;
    std::vector<double> u8(w * h), u16(w * h), f32(w * h);
    // The first 512 of the 1024 pixels are ramps, the rest pseudo-random. The float ramp steps by
    // 64.25, which a float holds exactly, and the random floats run from -100 to 79899, past both
    // ends of the 0 to 65535 source range.
    for (int i = 0; i < w * h; ++i) {
        const bool ramp = i < w * h / 2;
        u8[static_cast<size_t>(i)] = ramp ? i % 256 : random.Next() % 256;
        u16[static_cast<size_t>(i)] = ramp ? (i * 97) % 65536 : random.Next() % 65536;
        f32[static_cast<size_t>(i)] = ramp ? i * 64.25 : static_cast<float>(random.Next() % 80000) - 100.0f;
    }
    // Near the top of the range truncating and rounding part: 65534 * 255 / 65535 is 254.996,
    // which is 254 truncated and 255 rounded.
    u16[0] = 65534;
    u16[1] = 65535;
    // One value below the source range, one above it and one that is not a number, to exercise
    // clamping and the NaN rule in the comparison below.
    f32[0] = -5;
    f32[1] = 70000;
    f32[2] = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(WritePeer(At("u8.tif"), w, h, GDT_Byte, u8));
    ASSERT_TRUE(WritePeer(At("u16.tif"), w, h, GDT_UInt16, u16));
    ASSERT_TRUE(WritePeer(At("f32.tif"), w, h, GDT_Float32, f32));

    struct Row {
        const char* file;
        uint32_t from;
        double slo, shi;
        const char* command;
        uint32_t to;
    };
    const Row rows[] = {
        {"u8.tif", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeFLOAT", OV_PIXEL_FLOAT},
        {"u8.tif", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeUSHORT", OV_PIXEL_USHORT},
        {"u16.tif", OV_PIXEL_USHORT, 0, 65535, "SetPixelTypeUCHAR", OV_PIXEL_UCHAR},
        {"f32.tif", OV_PIXEL_FLOAT, 0, 65535, "SetPixelTypeUCHAR", OV_PIXEL_UCHAR},
        {"u8.tif", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeSHORT", OV_PIXEL_SHORT},
        {"u8.tif", OV_PIXEL_UCHAR, 0, 255, "SetPixelTypeCHAR", OV_PIXEL_CHAR},
        {"u16.tif", OV_PIXEL_USHORT, 0, 65535, "SetPixelTypeFLOATCOMPLEX", OV_PIXEL_CFLOAT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.command);
        // Serves twice: as the destination range of -scale and as the clamping limits for the
        // expected values.
        const ov::PixelRange target = ov::DefaultRange(row.to);
        // Reading the fixture back, instead of using the vectors above, gives our layer the values
        // as the file stores them in its own type.
        const PeerRaster source = ReadPeer(At(row.file));
        ASSERT_EQ(source.values.size(), static_cast<size_t>(w * h));
        // The reference is written as Float64, so GDAL does the linear scaling and leaves the
        // fractions; clamping and truncation are applied below.
        ASSERT_TRUE(Make("gdal_translate -ot Float64 -scale " + Num(row.slo) + " " + Num(row.shi) + " "
                         + Num(target.minimum) + " " + Num(target.maximum) + " " + At(row.file) + " " + At("ref.tif")));
        const PeerRaster ref = ReadPeer(At("ref.tif"));
        ASSERT_EQ(ref.values.size(), source.values.size());
        ImageWorld world;
        const int index = Load(world, w, h, row.from, source.values, row.slo, row.shi);
        ASSERT_TRUE(world.Run(row.command));
        const std::vector<double> ours = BandValues(world.Raster(index), 0);
        // Relies on the order of the pixel type codes, where the integer targets of this table lie
        // at or below OV_PIXEL_LONG and the float and complex ones above it.
        const bool integer = row.to <= OV_PIXEL_LONG;
        int differ = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            double v = ref.values[i];
            // NaN is expected to become the target maximum and has to be caught first, because
            // std::clamp hands a NaN back unchanged. With a target of 0 to 255, -5 scales below 0
            // and becomes 0, and 70000 scales to 272.4 and becomes 255.
            v = std::isnan(v) ? target.maximum : std::clamp(v, target.minimum, target.maximum);
            // Truncation goes towards zero, which matters for the signed targets. Float targets
            // hold single precision, so the double reference is narrowed before the exact
            // comparison.
            v = integer ? std::trunc(v) : static_cast<double>(static_cast<float>(v));
            differ += ours[i] != v ? 1 : 0;
        }
        EXPECT_EQ(differ, 0);
    }
    // gdal_translate -ot Byte rounds where we truncate: 65534 gives 255 there and 254 here.
    ASSERT_TRUE(Make("gdal_translate -ot Byte -scale 0 65535 0 255 " + At("u16.tif") + " " + At("byte.tif")));
    const PeerRaster byte = ReadPeer(At("byte.tif"));
    RecordProperty("gdal_byte_of_65534", std::to_string(static_cast<int>(byte.values[0])));
    EXPECT_EQ(byte.values[0], 255.0);
}

namespace {

// A source size, the size it is resampled to, and the pixel type of the layer.
struct GridCase {
    int w, h, w2, h2;
    uint32_t type;
};

// Starts a new Lcg on each call, so the same case gives the same pixels. Bytes cover 0 to 255;
// other types get fractional values from -5000 to about 9286, so that lost precision would show.
std::vector<double> GridSource(const GridCase& c)
{
    Lcg random;
    std::vector<double> v(static_cast<size_t>(c.w * c.h));
    for (double& x : v)
        x = c.type == OV_PIXEL_UCHAR ? random.Next() % 256 : (random.Next() % 100000) / 7.0 - 5000.0;
    return v;
}

// The source pixels nearest resampling w x h to w2 x h2 picks, beside gdal_translate's picks on
// the same grid; where gdal_translate's window runs past the source (the last column or row on
// enlarging) the grid's clamped source pixel. The number of pixels that differ.
int NearestDiffers(const std::vector<double>& ours, const std::vector<double>& peer, const std::vector<double>& source,
                   int w, int h, int w2, int h2)
{
    const double sx = static_cast<double>(w) / w2, sy = static_cast<double>(h) / h2;
    int differ = 0;
    for (int Y = 0; Y < h2; ++Y)
        for (int X = 0; X < w2; ++X) {
            // Output column X stands for source index X * sx, rounded half up. From 37 to 81
            // columns, X = 80 gives 36.54 and rounds to 37, one past the last column 36; the
            // expected value then comes from column 36 of the source.
            const auto sxc = static_cast<int64_t>(std::floor(X * sx + 0.5));
            const auto syc = static_cast<int64_t>(std::floor(Y * sy + 0.5));
            const size_t at = static_cast<size_t>(Y * w2 + X);
            const double expected =
                sxc < w && syc < h
                    ? peer[at]
                    : source[static_cast<size_t>(std::min<int64_t>(syc, h - 1) * w + std::min<int64_t>(sxc, w - 1))];
            differ += ours[at] != expected ? 1 : 0;
        }
    return differ;
}

}  // namespace

TEST_F(ImagePeer, NearestAndBilinearOnTheSameGrid)
{
    const GridCase cases[] = {
        {37, 23, 17, 11, OV_PIXEL_DOUBLE}, {37, 23, 81, 50, OV_PIXEL_DOUBLE},
        {37, 23, 17, 11, OV_PIXEL_UCHAR},  {37, 23, 81, 50, OV_PIXEL_UCHAR},
        {400, 300, 173, 129, OV_PIXEL_DOUBLE},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.w2) + "x"
                     + std::to_string(c.h2) + " type " + std::to_string(c.type));
        const std::vector<double> source = GridSource(c);
        const GDALDataType gdalType = c.type == OV_PIXEL_UCHAR ? GDT_Byte : GDT_Float64;
        ASSERT_TRUE(WritePeer(At("src.tif"), c.w, c.h, gdalType, source));
        const double sx = static_cast<double>(c.w) / c.w2, sy = static_cast<double>(c.h) / c.h2;
        // The output grid puts pixel 0 on source pixel 0. A window starting at L has the centre of
        // output pixel X at L + (X + 0.5) * sx, which is 0.5 + X * sx, the centre of source index
        // X * sx. From 37 to 17 columns sx is 2.176 and L is -0.588. T is the same shift for rows,
        // negated because y falls.
        const double L = 0.5 * (1 - sx), T = -0.5 * (1 - sy);
        // The wide range for doubles encloses all the source values, so none lies outside the
        // display range.
        const double lo = c.type == OV_PIXEL_UCHAR ? 0 : -1e9, hi = c.type == OV_PIXEL_UCHAR ? 255 : 1e9;

        // Nearest: the source window shifted by half a pixel of the scale.
        ASSERT_TRUE(Make("gdal_translate -r near -srcwin " + Num(L) + " " + Num(-T) + " " + std::to_string(c.w) + " "
                         + std::to_string(c.h) + " -outsize " + std::to_string(c.w2) + " " + std::to_string(c.h2) + " "
                         + At("src.tif") + " " + At("near.tif")));
        const PeerRaster near = ReadPeer(At("near.tif"));
        ASSERT_EQ(near.values.size(), static_cast<size_t>(c.w2 * c.h2));
        ImageWorld world;
        const int index = Load(world, c.w, c.h, c.type, source, lo, hi);
        // The number before the last flag is the interpolation kind: 0 nearest, 1 bilinear, and in
        // the polynomial test 2 biquadratic and 3 bicubic.
        ASSERT_EQ(imagefx::ResampleLayer({&world.kor, world.doc.get(), index, world.Raster(index)->GetGeoInfoA(), c.w2,
                                          c.h2, 0, false}),
                  imagefx::ResampleResult::Committed);
        const std::vector<double> ours = BandValues(world.Raster(index), 0);
        const int differ = NearestDiffers(ours, near.values, source, c.w, c.h, c.w2, c.h2);
        EXPECT_EQ(differ, 0) << "nearest";

        // Bilinear: gdalwarp on the same grid, compared where the 2 x 2 support lies inside.
        const double R = L + c.w2 * sx, B = T - c.h2 * sy;
        // When shrinking, gdalwarp widens its kernel with the scale; XSCALE and YSCALE of 1 hold
        // it at 2 x 2 source pixels. Float64 output keeps the fractions of byte sources for the
        // truncation below.
        ASSERT_TRUE(Make("gdalwarp -ot Float64 -r bilinear -wo XSCALE=1 -wo YSCALE=1 -ts "
                         + std::to_string(c.w2) + " " + std::to_string(c.h2) + " -te " + Num(L) + " " + Num(B) + " "
                         + Num(R) + " " + Num(T) + " " + At("src.tif") + " " + At("bilinear.tif")));
        const PeerRaster warp = ReadPeer(At("bilinear.tif"));
        ASSERT_EQ(warp.values.size(), static_cast<size_t>(c.w2 * c.h2));
        // The first world's layer already holds the nearest result, so bilinear starts from a
        // fresh one.
        ImageWorld again;
        const int second = Load(again, c.w, c.h, c.type, source, lo, hi);
        ASSERT_EQ(imagefx::ResampleLayer({&again.kor, again.doc.get(), second, again.Raster(second)->GetGeoInfoA(),
                                          c.w2, c.h2, 1, false}),
                  imagefx::ResampleResult::Committed);
        const std::vector<double> linear = BandValues(again.Raster(second), 0);
        int compared = 0;
        double worst = 0;
        for (int Y = 0; Y < c.h2; ++Y)
            for (int X = 0; X < c.w2; ++X) {
                // Skips pixels whose right or lower neighbour is missing. From 37 to 81 columns, X
                // = 78 gives 35.63 and uses columns 35 and 36, while X = 79 gives 36.09 and would
                // need column 37. Indices are never negative, so the other side needs no test.
                if (std::floor(X * sx) + 1 > c.w - 1 || std::floor(Y * sy) + 1 > c.h - 1)
                    continue;
                const size_t at = static_cast<size_t>(Y * c.w2 + X);
                // Byte layers truncate. The small addition keeps a result that rounding error left
                // just under a whole number, such as 41.99999999999999, from dropping to 41.
                const double expected = c.type == OV_PIXEL_UCHAR ? std::trunc(warp.values[at] + 1e-10) : warp.values[at];
                worst = std::max(worst, std::fabs(linear[at] - expected));
                ++compared;
            }
        // Guards against an empty comparison, which would leave worst at 0 and pass.
        EXPECT_GT(compared, c.w2 * c.h2 / 2);
        EXPECT_LE(worst, 1e-9) << "bilinear";

        // Plain -outsize samples pixel centres (a half-pixel shift): recorded, never judged.
        if (c.type == OV_PIXEL_DOUBLE && c.w == 37 && c.w2 < c.w) {
            // Reached for the shrinking 37 x 23 double case alone.
            ASSERT_TRUE(Make("gdal_translate -r bilinear -outsize " + std::to_string(c.w2) + " " + std::to_string(c.h2)
                             + " " + At("src.tif") + " " + At("plain.tif")));
            const PeerRaster plain = ReadPeer(At("plain.tif"));
            double most = 0;
            // Bounded by both sizes, because plain was not checked after reading and may be empty.
            for (size_t i = 0; i < plain.values.size() && i < linear.size(); ++i)
                most = std::max(most, std::fabs(plain.values[i] - linear[i]));
            RecordProperty("plain_outsize_max_difference", Num(most));
        }
    }
}

TEST_F(ImagePeer, BiquadraticAndBicubicReproducePolynomials)
{
    // A function of source column and row. keysAgrees tells whether GDAL's cubic kernel reproduces
    // it as well, which holds up to degree two.
    struct Surface {
        const char* name;
        double (*f)(double, double);
        bool keysAgrees;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of Surface.
    const Surface surfaces[] = {
        {"quadratic", [](double x, double y) { return 0.5 * x * x - 3 * x * y + 2 * y * y + x + 7; }, true},
        {"cubic", [](double x, double y) { return x * x * x - y * y * y; }, false},
    };
    const int w = 40, h = 30;
    for (const Surface& s : surfaces)
        for (auto [w2, h2] : {std::pair{25, 17}, std::pair{97, 71}})
            for (int kind : {2, 3}) {
                // A second-degree interpolation cannot reproduce a cubic surface, so there is
                // nothing exact to compare.
                if (!s.keysAgrees && kind == 2)
                    continue;
                SCOPED_TRACE(std::string(s.name) + " kind " + std::to_string(kind) + " to " + std::to_string(w2));
                std::vector<double> source(static_cast<size_t>(w * h));
                // Samples the surface at whole indices, the same coordinates in which u and v are
                // computed below; a half-pixel offset on one side would break the exact
                // comparison.
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        source[static_cast<size_t>(y * w + x)] = s.f(x, y);
                ASSERT_TRUE(WritePeer(At("poly.tif"), w, h, GDT_Float64, source));
                const double sx = static_cast<double>(w) / w2, sy = static_cast<double>(h) / h2;
                const double L = 0.5 * (1 - sx), T = -0.5 * (1 - sy);
                ASSERT_TRUE(Make("gdalwarp -r cubic -wo XSCALE=1 -wo YSCALE=1 -ts " + std::to_string(w2) + " "
                                 + std::to_string(h2) + " -te " + Num(L) + " " + Num(T - h2 * sy) + " "
                                 + Num(L + w2 * sx) + " " + Num(T) + " " + At("poly.tif") + " " + At("cubic.tif")));
                const PeerRaster keys = ReadPeer(At("cubic.tif"));
                ImageWorld world;
                const int index = Load(world, w, h, OV_PIXEL_DOUBLE, source, -1e12, 1e12);
                ASSERT_EQ(imagefx::ResampleLayer({&world.kor, world.doc.get(), index,
                                                  world.Raster(index)->GetGeoInfoA(), w2, h2, kind, false}),
                          imagefx::ResampleResult::Committed);
                const std::vector<double> ours = BandValues(world.Raster(index), 0);
                double worstExact = 0, worstKeys = 0;
                for (int Y = 0; Y < h2; ++Y)
                    for (int X = 0; X < w2; ++X) {
                        const double u = X * sx, v = Y * sy;
                        // Keys' support is 4 x 4 around floor(t): compared where both supports fit.
                        if (std::floor(u) - 1 < 0 || std::floor(u) + 2 > w - 1 || std::floor(v) - 1 < 0
                            || std::floor(v) + 2 > h - 1)
                            continue;
                        const size_t at = static_cast<size_t>(Y * w2 + X);
                        // Two measures over the same pixels: the distance to the true polynomial
                        // and the distance to gdalwarp's result.
                        worstExact = std::max(worstExact, std::fabs(ours[at] - s.f(u, v)));
                        worstKeys = std::max(worstKeys, std::fabs(ours[at] - keys.values[at]));
                    }
                EXPECT_LE(worstExact, 1e-9);
                // On the cubic the kernels must differ. With samples -1, 0, 1, 8 of x * x * x,
                // Keys' kernel gives 0.109375 at 0.25 where the cubic is 0.015625.
                if (s.keysAgrees)
                    EXPECT_LE(worstKeys, 1e-9);
                else
                    EXPECT_GT(worstKeys, 1e-3) << "Keys' kernel does not reproduce cubics";
            }
}

TEST_F(ImagePeer, ImageSizeGeoreferenceAgainstGdal)
{
    ASSERT_TRUE(Make("gdal_create -of GTiff -outsize 1001 600 -bands 3 -ot Byte -a_srs EPSG:32637 -a_ullr 500000 "
                     "6000600 501001 6000000 " + At("g.tif")));
    const PeerRaster g = ReadPeer(At("g.tif"));
    ASSERT_EQ(g.width, 1001);
    auto load = [&](ImageWorld& world) {
        const int index = world.AddRaster(1001, 600, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
        CGeoInfo* geo = world.Raster(index)->GetGeoInfoA();
        geo->GetGeoProjection()->SetUnit(9001);
        // Turns GDAL's convention into ours: pixelHeight is positive, and the upper-left point is
        // a pixel centre instead of a corner. The corner 500000, 6000600 with unit pixels becomes
        // 500000.5, 6000599.5.
        geo->pixelWidth = g.transform[1];
        geo->pixelHeight = -g.transform[5];
        geo->upperLeftX = g.transform[0] + g.transform[1] / 2;
        geo->upperLeftY = g.transform[3] + g.transform[5] / 2;
        geo->CheckLowerRight(1001, 600);
        return index;
    };
    // The scales are percentages, so 50 halves a side. args and param are locals, which suffices
    // because their addresses are needed just for the duration of Run.
    auto run = [](ImageWorld& world, int index, double sx, double sy, int keep) {
        Carg_IMAGESIZE_DATA args;
        args.scaleX = sx;
        args.scaleY = sy;
        args.interpolation = 0;
        args.keepGeoCoordinates = static_cast<uint8_t>(keep);
        args.document = world.doc.get();
        args.layerIndex = index;
        OV_PARAM param{};
        param.message = FNMSG_EXECUTE;
        param.arguments = &args;
        param.callMode = OV_CALL_PROGRAM;
        return world.Run("ImageSize", &param);
    };
    const double ulx = g.transform[0] + g.transform[1] / 2, uly = g.transform[3] + g.transform[5] / 2;
    {
        ImageWorld world;
        const int index = load(world);
        ASSERT_TRUE(run(world, index, 50, 50, 0));
        const CGeoInfo* geo = world.Raster(index)->GetGeoInfoA();
        EXPECT_EQ(world.Raster(index)->GetWidth(), 500);
        // Without kept coordinates 600 rows at 50 percent are expected to give 299, whereas the
        // kept case below turns 600 rows at 25 percent into 150.
        EXPECT_EQ(world.Raster(index)->GetHeight(), 299);
        // Pixel size and upper left stay as they were, so with fewer pixels the covered area
        // shrinks.
        EXPECT_DOUBLE_EQ(geo->pixelWidth, g.transform[1]);
        EXPECT_DOUBLE_EQ(geo->pixelHeight, -g.transform[5]);
        EXPECT_DOUBLE_EQ(geo->upperLeftX, ulx);
        EXPECT_DOUBLE_EQ(geo->upperLeftY, uly);
    }
    {
        ImageWorld world;
        const int index = load(world);
        // Taken before the run, since resampling alters the layer these are compared with.
        const double lrx = world.Raster(index)->GetGeoInfoA()->lowerRightX;
        const double lry = world.Raster(index)->GetGeoInfoA()->lowerRightY;
        ASSERT_TRUE(run(world, index, 50, 25, 1));
        const CGeoInfo* geo = world.Raster(index)->GetGeoInfoA();
        EXPECT_EQ(world.Raster(index)->GetWidth(), 500);
        EXPECT_EQ(world.Raster(index)->GetHeight(), 150);
        EXPECT_DOUBLE_EQ(geo->upperLeftX, ulx);
        EXPECT_DOUBLE_EQ(geo->lowerRightX, lrx);
        EXPECT_DOUBLE_EQ(geo->lowerRightY, lry);
        // The kept extent runs between the centres of the outer pixels: 1001 columns span 1000
        // steps, 500 columns span 499, so a pixel grows to 1000 / 499, about 2.004.
        EXPECT_NEAR(geo->pixelWidth, 1000.0 * g.transform[1] / 499, 1e-9);
    }
    {
        // The dialog's rule A with the extent kept gives GDAL's pixel width; the upper-left
        // pixel centre stays ours, GDAL keeps the corner: they differ by half the change.
        ASSERT_TRUE(Make("gdal_translate -outsize 500 0 " + At("g.tif") + " " + At("g500.tif")));
        // The height of 0 lets gdal_translate keep the aspect ratio. The pixel width becomes 1001
        // / 500, or 2.002, by dividing the full width between the edges and not between the
        // centres.
        const PeerRaster small = ReadPeer(At("g500.tif"));
        ImageWorld world;
        const int index = load(world);
        Carg_IMAGESIZE_DATA args;
        args.keepGeoCoordinates = 1;
        imagefx::ImageSizeModel model(&world.kor, world.doc.get(), index, &args, true, true);
        ASSERT_TRUE(model.Start());
        // The text goes into the field first; WidthEdited then takes it up, and the pixel width is
        // read after that.
        model.SetText(imagefx::SizeField::Width, "500");
        model.WidthEdited();
        const double pw = model.WorkGeo()->pixelWidth;
        EXPECT_NEAR(pw / small.transform[1], 1.0, 1e-12);
        EXPECT_DOUBLE_EQ(model.WorkGeo()->upperLeftX, ulx);
        const double gdalCentre = small.transform[0] + small.transform[1] / 2;
        // In numbers: GDAL's first centre is 500000 + 1.001, ours stays at 500000.5, and the gap
        // of 0.501 is half of 2.002 - 1.
        EXPECT_NEAR(gdalCentre - model.WorkGeo()->upperLeftX, (pw - g.transform[1]) / 2, 1e-9);
    }
}

// 8-bit files through the TGA plug-in: a layer read from its file converts and resamples to the
// same pixels as an edit-mode layer holding what GDAL reads from that file.
TEST_F(ImagePeer, TargaLayersThroughTheFormatPlugin)
{
    const std::string path = At("rgb.tga");
    if (!Make("convert -size 40x30 gradient:red-blue -depth 8 " + path))
        OV_PEER_MISSING() << "convert missing";
    ImageWorld world;
    // The format plug-in has to be loaded before ReadFile can recognise the file.
    ASSERT_NE(world.app.LoadFormats(OV_PLUGIN_LIB_DIR "/fmt_targa.so"), nullptr);
    ASSERT_TRUE(world.doc->ReadFile(path.c_str(), -1));
    ASSERT_EQ(world.doc->GetLayers()->GetNumberLayers(), 1);
    Ckor_Raster* read = world.Raster(0);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->GetImageInfo()->GetBandCount(), 3);

    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    std::vector<std::vector<double>> bands(3, std::vector<double>(40 * 30));
    // GDAL counts bands from 1, our rasters from 0.
    for (int b = 0; b < 3; ++b)
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Read, 0, 0, 40, 30, bands[static_cast<size_t>(b)].data(),
                               40, 30, GDT_Float64, 0, 0),
                  CE_None);
    GDALClose(ds);

    ImageWorld mirror;
    const int index = mirror.AddRaster(40, 30, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB, [&](int b, int64_t x, int64_t y) {
        return bands[static_cast<size_t>(b)][static_cast<size_t>(y * 40 + x)];
    });
    // Both worlds go through the same bicubic resampling to 75 percent and then the same
    // conversion, so a difference at the end comes from how the layer's pixels are supplied.
    for (ImageWorld* w : {&world, &mirror}) {
        Carg_IMAGESIZE_DATA args;
        args.scaleX = args.scaleY = 75;
        args.interpolation = 3;
        args.document = w->doc.get();
        args.layerIndex = w == &world ? 0 : index;
        OV_PARAM param{};
        param.message = FNMSG_EXECUTE;
        param.arguments = &args;
        param.callMode = OV_CALL_PROGRAM;
        ASSERT_TRUE(w->Run("ImageSize", &param));
        ASSERT_TRUE(w->Run("SetPixelTypeUSHORT"));
    }
    // Whole bands are compared exactly, without a tolerance, which also catches a difference in
    // size.
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(BandValues(world.Raster(0), b), BandValues(mirror.Raster(index), b)) << "band " << b;
    EXPECT_EQ(world.Raster(0)->GetWidth(), 30);
    EXPECT_EQ(world.Raster(0)->GetPixelType(0), static_cast<int>(OV_PIXEL_USHORT));
}

// The scale and turn tool doubling a 400 x 300 image with resampling and kind 0 gives the pixels
// of gdal_translate -r near -srcwin 0.25 0.25 400 300 -outsize 800 600.
TEST_F(ImagePeer, ScalingWithResamplingBesideSrcwin)
{
    // Doubling gives a scale of 0.5, and 0.5 * (1 - 0.5) is the 0.25 of the source window, the
    // same half-pixel shift as in the nearest test.
    const GridCase c{400, 300, 800, 600, OV_PIXEL_UCHAR};
    const std::vector<double> source = GridSource(c);
    ASSERT_TRUE(WritePeer(At("s.tif"), c.w, c.h, GDT_Byte, source));
    ASSERT_TRUE(Make("gdal_translate -r near -srcwin 0.25 0.25 400 300 -outsize 800 600 " + At("s.tif") + " "
                     + At("s2.tif")));
    const PeerRaster peer = ReadPeer(At("s2.tif"));
    ASSERT_EQ(peer.values.size(), static_cast<size_t>(c.w2 * c.h2));

    ImageWorld world;
    const int index = Load(world, c.w, c.h, c.type, source, 0, 255);
    Ckor_Raster* raster = world.Raster(index);
    raster->GetGeoInfoA()->GetGeoProjection()->SetUnit(9001);
    SCALETURN_DATA* data = imagefx::ScaleTurnData(&world.kor);
    ASSERT_NE(data, nullptr);
    const CGeoInfo* g = raster->GetGeoInfoA();
    // The tool works from this record, so layer, segment, length and resampling choice are all
    // filled in before ScaleBoundLayer is called.
    data->document = world.doc.get();
    data->layer = world.doc->GetLayers()->GetLayer(index);
    data->layerIndex = index;
    // A segment of 100 pixels along row 20 made 200 pixels long.
    data->firstPoint[0] = g->upperLeftX + 10 * g->pixelWidth;
    // Both ends share one y, so the segment is level. Rows run downwards while y grows upwards,
    // hence the subtraction.
    data->firstPoint[1] = data->secondPoint[1] = g->upperLeftY - 20 * g->pixelHeight;
    data->secondPoint[0] = g->upperLeftX + 110 * g->pixelWidth;
    data->unitIndex = 3;
    data->length = 200;
    data->resample = 1;
    data->interpolation = 0;
    ASSERT_TRUE(imagefx::ScaleBoundLayer(&world.kor, data));
    // Fetched again after the scaling, so that the checks do not depend on the earlier pointer.
    raster = world.Raster(index);
    ASSERT_EQ(raster->GetWidth(), c.w2);
    ASSERT_EQ(raster->GetHeight(), c.h2);
    // The last column needs the fallback in NearestDiffers: X = 799 gives 399.5, rounds to 400 and
    // is clamped to source column 399.
    EXPECT_EQ(NearestDiffers(BandValues(raster, 0), peer.values, source, c.w, c.h, c.w2, c.h2), 0);
}
