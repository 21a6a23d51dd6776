// Against real peers: rasters of every GDAL pixel type loaded into the kernel through the test
// format plug-in, saved and read back, equal to GDAL's own band-sequential dump byte for byte;
// the georeference equal to GDAL's geotransform; a level deeper than the stored ones equal to
// ImageMagick's point sampling of the deepest stored level; and the kernel's own read-through
// layer reading the saved file.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gdal_priv.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OrdTestSupport.h"
#include "geo/GeoInfo.h"
#include "raster/PixelTypes.h"
#include "RequirePeers.h"

namespace {

// Checks the saved format against independent tools. A source image is made with command-line
// programs, loaded into a raster through the plug-in library, saved, and reopened with the test
// harness, whose level dumps are compared with files the tools wrote. Load depends on the library
// handle and the Loaded object, which closes the source again when it goes out of scope. Both
// tests first check that the tools and the library are there, since the later steps use them
// unchecked.
void* FmtTest()
{
    // Loaded on the first call and kept for the whole run; a failed load stays null. RTLD_LOCAL
    // keeps the library's symbols out of the global scope, so its functions are fetched through
    // this handle.
    static void* handle = dlopen(OV_FIXTURE_LIB_DIR "/fmt_test.so", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Must hold before Load is called: on glibc a null handle given to dlsym means the global scope,
// not an error.
bool HavePeers()
{
    return HaveTool("convert") && HaveTool("gdal_translate") && FmtTest();
}

// The sweep's size; OV_ORD_PEER_FULL=1 takes the 1000 x 800 of the full check.
std::pair<int, int> SweepSize()
{
    // Just the first character is looked at; unset, empty or anything not starting with 1 selects
    // 400 x 300. Neither size is a multiple of the 128-pixel block: 400 leaves a last column of 16
    // pixels and 300 a last row of 44.
    const char* full = std::getenv("OV_ORD_PEER_FULL");
    return full && *full == '1' ? std::pair{1000, 800} : std::pair{400, 300};
}

// The image is made on the first call and its path kept, so the size matters on that call alone.
// The fixed seed gives the same picture on each run.
const std::string& Plasma(int w, int h)
{
    static std::string path;
    if (path.empty()) {
        path = OrdTestDir() + "/plasma.png";
        RunCommand("convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -seed 7 plasma: " + path
                   + " 2>/dev/null");
    }
    return path;
}

// A source raster in the kernel, loaded whole from a GDAL-readable file.
struct Loaded {
    COV_FileInfo file;
    // Set by Load once the source is open; the destructor closes the file only then.
    bool ok = false;
    explicit Loaded(OrdApp& app)
        : file(&app)
    {
    }
    ~Loaded()
    {
        if (ok) {
            auto close = reinterpret_cast<void (*)(COV_FileInfo*)>(dlsym(FmtTest(), "OV_Close"));
            close(&file);
        }
    }
};

// Returns null when any step fails. If reading the pixels fails after the open, source.ok stays
// true, so the source is still closed by its destructor. The raster belongs to doc, and the caller
// keeps both objects alive while using it.
Ckor_Raster* Load(OrdApp& app, OrdDocument& doc, Loaded& source, const std::string& path)
{
    auto open = reinterpret_cast<int (*)(CKOR*, COV_FileInfo*, const char*)>(dlsym(FmtTest(), "OV_Open"));
    source.ok = open && open(app.GetKor(), &source.file, path.c_str()) && source.file.GetSize() == 1;
    if (!source.ok)
        return nullptr;
    auto* info = static_cast<COV_ImageInfo*>(source.file.GetItem(0));
    // Set before AddRaster, which builds the raster from this description. The deep level test
    // relies on the 128: its buffer and its pixel offsets assume blocks of that size.
    info->SetBlockSize(128, 128);
    Ckor_Raster* raster = doc.AddRaster(info);
    if (!raster || !static_cast<CRasterChif*>(raster)->ReadFile(FmtTest(), &source.file, 0))
        return nullptr;
    return raster;
}

TEST(OrdPeer, EveryGdalTypeEqualsGdalsBandSequentialDump)
{
    if (!HavePeers())
        OV_PEER_MISSING() << "convert, gdal_translate or fmt_test.so missing";
    GDALAllRegister();
    const auto [w, h] = SweepSize();
    const std::string png = Plasma(w, h);
    struct Type {
        const char* gdal;
        const char* options;
    } types[] = {
        {"Byte", ""},   {"Byte", "-co PIXELTYPE=SIGNEDBYTE"}, {"UInt16", ""},  {"Int16", ""},    {"UInt32", ""},
        {"Int32", ""},  {"Float32", ""},                      {"Float64", ""}, {"CFloat32", ""}, {"CFloat64", ""},
    };
    OrdApp app;
    // Numbers the files t1 to t10, because "Byte" occurs twice and the type name alone would not
    // keep them apart.
    int k = 0;
    for (const Type& t : types) {
        ++k;
        SCOPED_TRACE(std::string(t.gdal) + " " + t.options);
        const std::string tif = OrdTestDir() + "/t" + std::to_string(k) + ".tif";
        const std::string envi = OrdTestDir() + "/t" + std::to_string(k) + ".envi";
        // The corners span w by h units, so a pixel is exactly 1 x 1: at 400 x 300 the image runs
        // from (500000, 6000300) down to (500400, 6000000).
        ASSERT_TRUE(RunCommand(std::string("gdal_translate -q -ot ") + t.gdal + " " + t.options
                               + " -a_srs EPSG:32637 -a_ullr 500000 " + std::to_string(6000000 + h) + " "
                               + std::to_string(500000 + w) + " 6000000 " + png + " " + tif));
        // ENVI keeps its header in a separate file, so the data file is bare pixels, one whole
        // band after another.
        ASSERT_TRUE(RunCommand("gdal_translate -q -of ENVI -co INTERLEAVE=BSQ " + tif + " " + envi));
        OrdDocument doc(app);
        Loaded source(app);
        Ckor_Raster* raster = Load(app, doc, source, tif);
        ASSERT_NE(raster, nullptr);
        CGeoInfo* geoBefore = raster->GetImageInfo()->GetGeoInfoA();
        ASSERT_NE(geoBefore, nullptr);
        const std::string ord = OrdTestDir() + "/t" + std::to_string(k) + ".ord";
        ASSERT_EQ(doc.Save(ord), 2);

        OpenedOrd f(app, ord);
        ASSERT_TRUE(f.Ok());
        ASSERT_EQ(f.Prepare(), 1);
        const Dump dump = f.DumpLevel(0, 0);
        EXPECT_EQ(dump.failedReads, 0);
        // Joins the bands in order to match that layout; a 400 x 300 CFloat64 band, for instance,
        // contributes 400 * 300 * 16 = 1920000 bytes.
        std::vector<uint8_t> all;
        for (const auto& band : dump.bands)
            all.insert(all.end(), band.begin(), band.end());
        const std::vector<uint8_t> expected = ReadBytes(envi);
        ASSERT_EQ(all.size(), expected.size());
        EXPECT_TRUE(all == expected);

        CGeoInfo* geo = f.Image()->GetGeoInfoA();
        ASSERT_NE(geo, nullptr);
        // Gathered into arrays so that memcmp compares the six doubles bit for bit and nothing
        // else of the objects.
        const double a[6] = {geoBefore->upperLeftX, geoBefore->upperLeftY, geoBefore->lowerRightX,
                             geoBefore->lowerRightY, geoBefore->pixelWidth, geoBefore->pixelHeight};
        const double b[6] = {geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY, geo->pixelWidth,
                             geo->pixelHeight};
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
        auto* dataset = static_cast<GDALDataset*>(GDALOpen(tif.c_str(), GA_ReadOnly));
        ASSERT_NE(dataset, nullptr);
        double gt[6];
        ASSERT_EQ(dataset->GetGeoTransform(gt), CE_None);
        EXPECT_EQ(geo->pixelWidth, gt[1]);
        // GDAL gives a north-up image a negative row step, here -1, while the kernel keeps the
        // height positive.
        EXPECT_EQ(geo->pixelHeight, -gt[5]);
        GDALClose(dataset);
    }
}

// 1000 x 800 with 128-pixel blocks: level 4 (f = 4 from stored level 2) equals ImageMagick's
// point sampling of the dumped level 2, cropped to a multiple of 4 so the sampling does not
// drift; and the kernel's own read-through layer reads the file as the harness does.
TEST(OrdPeer, DeepLevelMatchesImageMagickSampling)
{
    if (!HavePeers())
        OV_PEER_MISSING() << "convert, gdal_translate or fmt_test.so missing";
    OrdApp app;
    const std::string tif = OrdTestDir() + "/grey1000.tif";
    ASSERT_TRUE(RunCommand("convert -size 1000x800 -seed 3 plasma: -colorspace Gray -depth 8 " + tif + " 2>/dev/null"));
    OrdDocument doc(app);
    Loaded source(app);
    Ckor_Raster* raster = Load(app, doc, source, tif);
    ASSERT_NE(raster, nullptr);
    const std::string ord = OrdTestDir() + "/grey1000.ord";
    ASSERT_EQ(doc.Save(ord), 2);

    OpenedOrd f(app, ord);
    ASSERT_TRUE(f.Ok());
    ASSERT_EQ(f.Prepare(), 1);
    const Dump level2 = f.DumpLevel(0, 2);
    ASSERT_EQ(level2.width, 250);
    ASSERT_EQ(level2.height, 200);
    const std::string raw = OrdTestDir() + "/level2.raw";
    // One byte per pixel and no header, which is why the command below has to state the size and
    // depth.
    WriteBytes(raw, level2.bands[0]);
    const std::string sampled = OrdTestDir() + "/level4.raw";
    // Takes pixels 0, 4, 8 and so on in both directions: the small sample offset picks the start
    // of each 4 x 4 cell instead of its middle. Cropping 250 to 248 columns makes 25% come out at
    // exactly 62, and +repage drops the canvas left by the crop.
    ASSERT_TRUE(RunCommand("convert -size 250x200 -depth 8 gray:" + raw
                           + " -crop 248x200+0+0 +repage -define sample:offset=1 -sample 25% gray:" + sampled));
    const std::vector<uint8_t> expected = ReadBytes(sampled);
    const Dump level4 = f.DumpLevel(0, 4);
    // Sizes are rounded down: 1000 >> 4 is 62 and 800 >> 4 is 50, the same as the sampled picture.
    ASSERT_EQ(level4.width, 62);
    ASSERT_EQ(level4.height, 50);
    EXPECT_EQ(level4.bands[0], expected);

    // The kernel's read-through layer over the saved file.
    OrdModule& m = OrdModule::Get();
    COV_FileInfo file(&app);
    ASSERT_EQ(m.open(app.GetKor(), &file, ord.c_str()), 1);
    {
        CRasterChif& layer = *new CRasterChif(&app);
        int edit = 0;
        ASSERT_EQ(layer.Init(app.GetKor(), file.GetItem(0), &edit), 1);
        ASSERT_EQ(layer.ReadFile(m.handle, &file, 0), 1);
        std::vector<uint8_t> block(128 * 128);
        for (int level : {0, 1, 2}) {
            // Block (1, 1) covers pixels 128 to 255 both ways, so a mix-up of block offsets shows,
            // which block (0, 0) could hide.
            layer.ReadBlock(0, static_cast<uint32_t>(level), 1, 1, block.data());
            const Dump d = f.DumpLevel(0, level);
            // Stops at the image's edge: level 2 is 250 x 200, so just 122 columns and 72 rows of
            // this block are compared.
            for (int64_t y = 0; y < 128 && 128 + y < d.height; ++y)
                for (int64_t x = 0; x < 128 && 128 + x < d.width; ++x)
                    ASSERT_EQ(block[static_cast<size_t>(y * 128 + x)],
                              d.bands[0][static_cast<size_t>((128 + y) * d.width + 128 + x)])
                        << "level " << level << " at " << x << "," << y;
        }
        // Released before the file is closed below, because the layer reads its blocks through
        // that file.
        layer.DeleteObject();
    }
    m.close(&file);
}

}  // namespace
