// The raster layer against GDAL's own tools on real GeoTIFFs: blocks and pixels read-through
// and in edit mode, region copies against gdal_translate -srcwin, no-data floats through the
// display gradient, and the block cache on blocks larger than its region.
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RasterLayerSupport.h"
#include "geo/OgrConversion.h"
#include "raster/BlockCache.h"
#include "RequirePeers.h"

namespace {

// Opens raster files through the layer, either read from the file as needed (edit 0) or held in
// edit mode (edit 1), and compares the pixels with what GDAL gives for the same file. Gdal reads
// the reference bands once, and ExpectBlocksEqualGdal walks the blocks of a layer or copy against
// them. Other references come from GDAL's command line tools, which write into the temporary
// folder and are read back. A layer is usable only once its opened, initialised and loaded steps
// have succeeded, so the tests assert that first.
class RasterLayerPeer : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test has to check for the
        // module itself.
        if (!FmtTestModule::Get().handle)
            GTEST_SKIP() << "fmt_test.so not loaded";
        if (TestRasters().empty() || !HaveTool("gdallocationinfo") || !HaveTool("gdal_create"))
            OV_PEER_MISSING() << "GDAL tools missing";
        FmtTestModule::Get().reset();
    }
    // The result is indexed by zero-based band, the same numbering the layer uses.
    static std::vector<BandPixels> Gdal(const TestRaster& peer)
    {
        std::vector<BandPixels> bands;
        for (int b = 0; b < peer.bands; ++b)
            bands.push_back(ReadBandWithGdal(peer.path, b));
        return bands;
    }
    // As members of the fixture, both outlive the layers and rasters that a test body holds as
    // locals.
    LayerApp app;
    TempFolder dir;
};

// Every block of levels 0 and 1, taken and copied out, against GDAL sampled at
// (x 2^level, y 2^level).
void ExpectBlocksEqualGdal(Ckor_Raster* raster, const TestRaster& peer, const std::vector<BandPixels>& gdal)
{
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (uint32_t level = 0; level < 2; ++level) {
        // The level sizes round down, so an odd width such as 201 gives 100 columns at level 1 and
        // the last source column has no sample there.
        const int64_t lw = int64_t(peer.width) >> level;
        const int64_t lh = int64_t(peer.height) >> level;
        for (int b = 0; b < peer.bands; ++b) {
            const BandPixels& ref = gdal[static_cast<size_t>(b)];
            const int ps = ref.pixelSize;
            // The byte offsets below are computed from GDAL's pixel size and would be meaningless
            // if the layer used another. A failure leaves only this helper, not the calling test.
            ASSERT_EQ(raster->GetPixelSize(b), ps);
            const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(b), level);
            const size_t bytes = raster->GetBlockSize(static_cast<uint32_t>(b));
            // Two ways of reading are checked side by side: the block lent by pointer and the
            // block copied into the caller's buffer.
            std::vector<char> taken(bytes), copy(bytes);
            int mismatches = 0;
            for (int64_t row = 0; row < n.y; ++row) {
                for (int64_t col = 0; col < n.x; ++col) {
                    // A block is given back before the next is asked for.
                    const char* lent = raster->Get_lpBlock(static_cast<uint32_t>(b), level, col, row);
                    if (lent)
                        std::memcpy(taken.data(), lent, bytes);
                    // From here on only the copy in taken is used, because the lent pointer must
                    // not be read after the release.
                    raster->ReleaseLPBlock(static_cast<uint32_t>(b), level, col, row);
                    if (!lent) {
                        // A block that cannot be lent counts as one mismatch, and the walk goes on
                        // with the next.
                        ++mismatches;
                        continue;
                    }
                    raster->ReadBlock(static_cast<uint32_t>(b), level, col, row, copy.data());
                    // Blocks at the right and lower edge are only partly covered by the image, and
                    // the loops stop at its border. With a block width of 128 and 300 columns, the
                    // third block compares 44 columns and ignores its padding.
                    for (int64_t y = 0; y < bh && row * bh + y < lh; ++y)
                        for (int64_t x = 0; x < bw && col * bw + x < lw; ++x) {
                            const uint8_t* want = ref.At((col * bw + x) << level, (row * bh + y) << level);
                            // Rows within a block are always bw pixels apart, even in edge blocks.
                            // With bw = 128 and 2-byte pixels, the pixel (3, 1) starts at byte
                            // (128 + 3) * 2 = 262.
                            const int64_t at = (y * bw + x) * ps;
                            // Mismatches are counted and reported once per band and level, so one
                            // wrong block does not produce thousands of messages. Comparing bytes
                            // also avoids any conversion of the pixel type.
                            mismatches += std::memcmp(taken.data() + at, want, static_cast<size_t>(ps)) != 0;
                            mismatches += std::memcmp(copy.data() + at, want, static_cast<size_t>(ps)) != 0;
                        }
                }
            }
            EXPECT_EQ(mismatches, 0) << peer.name << " band " << b << " level " << level;
        }
    }
}

// The reference is read once per file and used for both modes, so read-through and edit mode must
// agree with each other as well as with GDAL.
TEST_F(RasterLayerPeer, BlocksEqualGdalReadThroughAndInEditMode)
{
    for (const char* name : {"t", "rgb16", "rgbf32"}) {
        const TestRaster* peer = FindTestRaster(name);
        ASSERT_NE(peer, nullptr);
        const std::vector<BandPixels> gdal = Gdal(*peer);
        for (int edit : {0, 1}) {
            FileLayer layer(app, peer->path, edit);
            ASSERT_TRUE(layer.opened && layer.initialised && layer.loaded) << name << " edit " << edit;
            EXPECT_EQ(layer.raster->IsModeEdit(), edit);
            ExpectBlocksEqualGdal(layer.raster, *peer, gdal);
        }
    }
}

// The same 1000 map points are given to gdallocationinfo and to GetPixel. The tool prints an empty
// line for a point off the image, which must correspond to a return value of 0.
TEST_F(RasterLayerPeer, PixelsAtMapPointsEqualGdallocationinfo)
{
    const TestRaster& t = *GeoRaster();
    // Pixel positions away from the edges, some off the image; as map points of t.tif.
    std::mt19937 random(20);
    std::uniform_int_distribution<int> px(-30, t.width + 30);
    std::uniform_int_distribution<int> py(-30, t.height + 30);
    std::vector<COV_Point3DD> points;
    // The scope closes the file, so that all points are on disk before the command reads them.
    const std::string file = dir.File("points.txt");
    {
        std::ofstream out(file);
        // Seventeen significant digits carry a double through text unchanged, so both sides locate
        // exactly the same point.
        out.precision(17);
        for (int i = 0; i < 1000; ++i) {
            // The fractions keep each point inside its pixel, away from the edges where rounding
            // could choose a neighbour. For px = 3 the x is 500000 + 3.37 * 10 = 500033.7, and for
            // py = 2 the y is 4600000 - 26.1 = 4599973.9.
            const double x = 500000.0 + (px(random) + 0.37) * 10.0;
            const double y = 4600000.0 - (py(random) + 0.61) * 10.0;
            points.emplace_back(x, y, 0.0);
            out << x << " " << y << "\n";
        }
    }
    std::vector<std::vector<std::string>> answers;
    for (int b = 0; b < t.bands; ++b) {
        // Set by RunCommand below. The tool counts bands from 1, the layer from 0.
        bool ok = false;
        const std::string output = RunCommand("gdallocationinfo -valonly -geoloc -b " + std::to_string(b + 1) + " " + t.path
                                                  + " < " + file + " 2>/dev/null",
                                              &ok);
        ASSERT_TRUE(ok);
        std::istringstream lines(output);
        answers.emplace_back();
        // Empty lines are kept as answers, since dropping them would shift every later answer to
        // the wrong point. The size is tested first, so no line is read beyond the last point.
        for (std::string line; answers.back().size() < points.size() && std::getline(lines, line);)
            answers.back().push_back(line);
        ASSERT_EQ(answers.back().size(), points.size());
    }
    for (int edit : {0, 1}) {
        FileLayer layer(app, t.path, edit);
        ASSERT_TRUE(layer.loaded);
        int off = 0;
        for (int b = 0; b < t.bands; ++b) {
            for (size_t i = 0; i < points.size(); ++i) {
                const std::string& line = answers[static_cast<size_t>(b)][i];
                uint8_t v = 99;
                const int got = layer.raster->GetPixel(static_cast<uint32_t>(b), 0, points[i], &v, nullptr);
                if (line.empty()) {
                    EXPECT_EQ(got, 0) << i;
                    ++off;
                } else {
                    ASSERT_EQ(got, 1) << i;
                    ASSERT_EQ(v, std::stoi(line)) << i << " band " << b;
                }
            }
        }
        // Makes sure the points off the image were really exercised. The count runs over all
        // bands.
        EXPECT_GT(off, 30);
    }
}

// The copy is made while the layer still reads from its file, and only then is the layer itself
// converted. Both must hold the same pixels as GDAL afterwards.
TEST_F(RasterLayerPeer, EditModeAndWholeCopiesKeepEveryPixel)
{
    const TestRaster* peer = FindTestRaster("rgb16");
    const std::vector<BandPixels> gdal = Gdal(*peer);
    FileLayer layer(app, peer->path, 0);
    ASSERT_TRUE(layer.loaded);
    OwnedRaster copy(layer.raster->NewRasterCopy(true, false, false, false, false));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->IsModeEdit(), 1);
    ASSERT_EQ(layer.raster->RasterToEditMode(false, true), 1);
    EXPECT_EQ(layer.raster->IsModeEdit(), 1);
    // Once converted, the layer no longer has a file to read from, so the pixels compared below
    // come from its own storage.
    EXPECT_EQ(layer.raster->GetReadFile(), nullptr);
    // The cast gives both entries one pointer type, which the braced list needs.
    for (Ckor_Raster* r : {static_cast<Ckor_Raster*>(layer.raster), copy.get()}) {
        int mismatches = 0;
        for (int b = 0; b < peer->bands; ++b)
            for (int64_t y = 0; y < peer->height; y += 3)
                for (int64_t x = 0; x < peer->width; ++x) {
                    uint16_t v = 0;
                    r->GetPixel(static_cast<uint32_t>(b), 0, x, y, &v, nullptr);
                    mismatches += std::memcmp(&v, gdal[static_cast<size_t>(b)].At(x, y), 2) != 0;
                }
        EXPECT_EQ(mismatches, 0);
    }
    // The levels of the converted layer are built.
    ExpectBlocksEqualGdal(layer.raster, *peer, gdal);
}

// The upper-left pixel centre of a GeoTIFF as gdalinfo -json gives its geotransform.
std::pair<double, double> UpperLeftCentre(const std::string& path)
{
    const std::string json = RunCommand("gdalinfo -json " + path);
    const QJsonArray gt = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().value("geoTransform").toArray();
    // This has to be an EXPECT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(gt.size(), 6);
    // A geotransform gives the outer corner of the image, while the layer stores the centre of the
    // first pixel, half a pixel further in. With a corner at 501000 and pixels of 10 the centre is
    // 501005. The vertical step gt[5] is negative for images with north at the top, so the same
    // formula moves y down.
    return {gt[0].toDouble() + gt[1].toDouble() / 2, gt[3].toDouble() + gt[5].toDouble() / 2};
}

TEST_F(RasterLayerPeer, RegionCopyEqualsGdalTranslateSrcwin)
{
    const TestRaster& t = *GeoRaster();
    const std::vector<BandPixels> gdal = Gdal(t);
    const std::string w = dir.File("w.tif");
    bool ok = false;
    RunCommand("gdal_translate -q -srcwin 100 50 120 80 " + t.path + " " + w, &ok);
    ASSERT_TRUE(ok);
    // Describes the cut file by hand, so that the helpers for the test rasters can read and
    // compare it like any other.
    const TestRaster window{"w", w, 120, 80, 3, "Byte"};
    const std::vector<BandPixels> cut = Gdal(window);
    const auto [ulx, uly] = UpperLeftCentre(w);

    for (int edit : {0, 1}) {
        FileLayer layer(app, t.path, edit);
        ASSERT_TRUE(layer.loaded);
        COV_ImageInfo description(&app);
        ASSERT_EQ(layer.raster->GetRasterInfo(&description), 1);
        // Starting from the layer's own description keeps the pixel type, bands and georeference,
        // and only the size changes. NewRasterCopy then moves the georeference to the region's
        // origin, both in this description and in the copy.
        description.SetImageSize(120, 80);
        OwnedRaster copy(layer.raster->NewRasterCopy(&description, COV_Point64(100, 50), true, true, true, false));
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_NEAR(description.geoInfo->upperLeftX, ulx, 1e-6);
        EXPECT_NEAR(description.geoInfo->upperLeftY, uly, 1e-6);
        EXPECT_NEAR(copy->GetGeoInfoA()->upperLeftX, ulx, 1e-6);
        EXPECT_NEAR(copy->GetGeoInfoA()->upperLeftY, uly, 1e-6);
        ExpectBlocksEqualGdal(copy.get(), window, cut);

        // Origins left of, above, right of and below the image write only the overlap.
        for (const COV_Point64 origin : {COV_Point64(-20, -10), COV_Point64(250, 150)}) {
            COV_ImageInfo part(&app);
            layer.raster->GetRasterInfo(&part);
            part.SetImageSize(120, 80);
            OwnedRaster c(layer.raster->NewRasterCopy(&part, origin, true, false, true, false));
            ASSERT_NE(c.get(), nullptr);
            int mismatches = 0;
            for (int b = 0; b < 3; ++b)
                for (int64_t y = 0; y < 80; ++y)
                    for (int64_t x = 0; x < 120; ++x) {
                        // The start value 77 differs from the 0 expected outside the image, so a
                        // read that writes nothing there would show as a mismatch.
                        uint8_t v = 77;
                        c->GetPixel(static_cast<uint32_t>(b), 0, x, y, &v, nullptr);
                        // Copy position plus origin gives the source position. With the origin
                        // (-20, -10) the copy's pixel (20, 10) is the source's (0, 0), and
                        // everything left of or above it must be 0.
                        const int64_t sx = x + origin.x, sy = y + origin.y;
                        const bool inside = sx >= 0 && sy >= 0 && sx < t.width && sy < t.height;
                        const uint8_t want = inside ? *gdal[static_cast<size_t>(b)].At(sx, sy) : 0;
                        mismatches += v != want;
                    }
            EXPECT_EQ(mismatches, 0) << origin.x << "," << origin.y;
        }
    }
}

// The pixel type has to match when pixels are copied, but the number of bands may differ: the
// bands both rasters have are filled and extra ones stay 0.
TEST_F(RasterLayerPeer, RegionCopyRefusesOtherPixelTypesAndCopiesTheBandsBothHave)
{
    const TestRaster& t = *GeoRaster();
    FileLayer layer(app, t.path, 1);
    ASSERT_TRUE(layer.loaded);
    auto wrongType = MakeDescription(&app, 50, 50, 3, OV_PIXEL_USHORT);
    EXPECT_EQ(layer.raster->NewRasterCopy(wrongType.get(), COV_Point64(0, 0), true, false, true, false), nullptr);
    // Without pixels the type does not matter.
    OwnedRaster empty(layer.raster->NewRasterCopy(wrongType.get(), COV_Point64(0, 0), false, false, true, false));
    EXPECT_NE(empty.get(), nullptr);

    const BandPixels first = ReadBandWithGdal(t.path, 0);
    auto wider = MakeDescription(&app, 40, 30, 5);
    auto narrower = MakeDescription(&app, 40, 30, 1);
    OwnedRaster five(layer.raster->NewRasterCopy(wider.get(), COV_Point64(7, 9), true, true, true, false));
    OwnedRaster one(layer.raster->NewRasterCopy(narrower.get(), COV_Point64(7, 9), true, true, true, false));
    ASSERT_TRUE(five.get() && one.get());
    uint8_t v = 0;
    five->GetPixel(0, 0, 3, 4, &v, nullptr);
    // The copy's pixel (3, 4) with the origin (7, 9) is the source pixel (10, 13).
    EXPECT_EQ(v, *first.At(10, 13));
    one->GetPixel(0, 0, 3, 4, &v, nullptr);
    EXPECT_EQ(v, *first.At(10, 13));
    // Band 4 is the fifth band, for which the three-band source has nothing to give.
    five->GetPixel(4, 0, 3, 4, &v, nullptr);
    EXPECT_EQ(v, 0);
}

TEST_F(RasterLayerPeer, NoDataFloatsReadAsTheFirstTableValue)
{
    const std::string n = dir.File("n.tif");
    bool ok = false;
    RunCommand("gdal_create -of GTiff -outsize 256 256 -bands 1 -ot Float32 -burn nan " + n, &ok);
    ASSERT_TRUE(ok);
    FileLayer layer(app, n, 0);
    ASSERT_TRUE(layer.loaded);
    Ckor_Gradient* g = layer.raster->GetViewBand()->GetGradient();
    g->SetModify(1);
    float f = 0;
    double value = -1;
    // One call gives both forms of the pixel: the stored sample, still NaN, and the value after
    // the gradient, which is 0. Starting value at -1 shows that the 0 was written.
    ASSERT_EQ(layer.raster->GetPixel(0, 0, 10, 10, &f, &value), 1);
    EXPECT_TRUE(std::isnan(f));
    EXPECT_EQ(value, 0.0);
    // GetBlockSize counts bytes, and a Float32 sample takes four.
    std::vector<float> block(layer.raster->GetBlockSize(0) / 4);
    layer.raster->ReadBlockGrad(0, 0, 1, 1, block.data());
    for (float p : block)
        ASSERT_EQ(p, 0.0f);
    // With the last argument true the gradient's output becomes the stored pixels of the copy, so
    // a plain read gives 0 where the layer itself still gives NaN.
    OwnedRaster burnt(layer.raster->NewRasterCopy(true, false, false, false, true));
    ASSERT_NE(burnt.get(), nullptr);
    ASSERT_EQ(burnt->GetPixel(0, 0, 200, 100, &f, nullptr), 1);
    EXPECT_EQ(f, 0.0f);
    layer.raster->StartCashing(4, 0, 1);
    EXPECT_EQ(reinterpret_cast<float*>(layer.raster->ReadBlockCash(0, 0, 0))[5], 0.0f);
    layer.raster->EndCashing();
    // This changes the layer's own pixels: the plain sample, NaN before, now reads 0. It therefore
    // comes after all the checks that need the original NaN samples.
    ASSERT_EQ(layer.raster->Flutter(), 1);
    ASSERT_EQ(layer.raster->GetPixel(0, 0, 255, 255, &f, &value), 1);
    EXPECT_EQ(f, 0.0f);
}

TEST_F(RasterLayerPeer, CacheServesBlocksLargerThanItsRegion)
{
    // 4096 x 4096 doubles read in 2048 x 2048 blocks (32 MB each): a 16 x 16 crop blown up
    // 256 times by a virtual raster, so that every block differs and nothing big is written.
    const TestRaster& t = *GeoRaster();
    const std::string small = dir.File("small.tif");
    const std::string big = dir.File("big.vrt");
    bool ok = false;
    RunCommand("gdal_translate -q -srcwin 40 30 16 16 -b 2 -ot Float64 " + t.path + " " + small, &ok);
    ASSERT_TRUE(ok);
    RunCommand("gdal_translate -q -of VRT -outsize 4096 4096 " + small + " " + big, &ok);
    ASSERT_TRUE(ok);
    // The last argument asks for blocks of 2048, which splits the raster into 2 by 2.
    FileLayer layer(app, big, 0, 2048);
    ASSERT_TRUE(layer.loaded);
    ASSERT_EQ(layer.raster->GetBlockSize(0), 2048u * 2048u * 8u);
    CBlockCache probe(layer.raster);
    // With blocks this large the cache has a single slot, so asking for another block has to
    // replace the one it holds.
    probe.Start(1000, 0, 0);
    EXPECT_EQ(probe.GetSlotCount(), 1);
    probe.End();

    const BandPixels seed = ReadBandWithGdal(small, 0);
    ASSERT_EQ(seed.bytes.size(), 16u * 16u * 8u);
    // GDAL must have its drivers registered before GDALOpen can recognise the virtual raster.
    GDALAllRegister();
    std::unique_ptr<GDALDataset> ds(static_cast<GDALDataset*>(GDALOpen(big.c_str(), GA_ReadOnly)));
    ASSERT_NE(ds, nullptr);
    // The lower right block as GDAL itself reads it, an independent check on the values computed
    // from the small crop.
    std::vector<double> window(2048 * 2048);
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Read, 2048, 2048, 2048, 2048, window.data(), 2048, 2048, GDT_Float64,
                                             0, 0, nullptr),
              CE_None);
    ASSERT_EQ(layer.raster->StartCashing(1000, 0, 0), 1);
    for (int k = 0; k < 5; ++k) {
        // For k from 0 to 4 the blocks are (0, 0), (1, 0), (0, 1), (1, 1) and (0, 0) again. The
        // last step asks for a block that others have since displaced.
        const int col = k % 2, row = (k / 2) % 2;
        const auto* got = reinterpret_cast<const double*>(layer.raster->ReadBlockCash(0, col, row));
        ASSERT_NE(got, nullptr);
        int wrong = 0;
        std::vector<double> expected(2048);
        for (int64_t y = 0; y < 2048; ++y) {
            // Each crop pixel covers 256 x 256 pixels, so the expected row changes only every 256
            // rows. In the right-hand block, x = 300 is column 2348 of the raster and comes from
            // crop column 2348 / 256 = 9.
            if (y % 256 == 0)
                for (int64_t x = 0; x < 2048; ++x)
                    std::memcpy(&expected[static_cast<size_t>(x)], seed.At((col * 2048 + x) / 256, (row * 2048 + y) / 256), 8);
            wrong += std::memcmp(got + y * 2048, expected.data(), 2048 * 8) != 0;
        }
        EXPECT_EQ(wrong, 0) << col << "," << row;
        if (col == 1 && row == 1) {
            EXPECT_EQ(std::memcmp(got, window.data(), window.size() * 8), 0);
        }
    }
    layer.raster->EndCashing();
}

// The projection change warps the pixels: from UTM 33 north to geographic coordinates, every
// pixel as gdalwarp's nearest neighbour gives it on the same grid.
TEST_F(RasterLayerPeer, ProjectionChangeWarpsAsGdalwarp)
{
    if (!HaveTool("gdalwarp"))
        OV_PEER_MISSING() << "gdalwarp missing";
    const TestRaster& t = *GeoRaster();
    OGRSpatialReference utm, wgs;
    ASSERT_EQ(utm.importFromEPSG(32633), OGRERR_NONE);
    ASSERT_EQ(wgs.importFromEPSG(4326), OGRERR_NONE);
    CGeoInfo target(&app);
    ConvertOGRToGeoProjection(&wgs, target.GetGeoProjection());
    // The model type is 1 for geographic coordinates and 2 for a projected system, as the UTM
    // check below shows.
    ASSERT_EQ(target.GetGeoProjection()->GetModelType(), 1);
    // Compared with gdalwarp's nearest neighbour.
    app.SetInt("Изображение\\Общие", "Тип интерполяции", 0);
    int64_t grid[2] = {0, 0};
    // Engine 0 is GDAL's transformation, 1 the system's own transformer manager.
    for (int engine : {0, 1}) {
        app.SetInt("География", "Тип преобразования проекции", engine);
        FileLayer layer(app, t.path, 0);
        ASSERT_TRUE(layer.loaded);
        ConvertOGRToGeoProjection(&utm, layer.raster->GetGeoInfoA()->GetGeoProjection());
        ASSERT_EQ(layer.raster->GetGeoInfoA()->GetGeoProjection()->GetModelType(), 2);

        // Null is the expected answer here, because the result replaces the pixels of the layer
        // itself. That is why a layer opened with edit 0 is in edit mode afterwards.
        EXPECT_EQ(layer.raster->TransformProjection(&target, 0), nullptr);
        ASSERT_EQ(layer.raster->IsModeEdit(), 1) << engine;
        const CGeoInfo& geo = *layer.raster->GetGeoInfoA();
        EXPECT_EQ(geo.GetGeoProjection()->GetModelType(), 1);
        const int64_t w = layer.raster->GetWidth(), h = layer.raster->GetHeight();
        ASSERT_GT(w, 100);
        ASSERT_GT(h, 100);
        // The grid of engine 0 is kept for the cancelled run at the end, which uses the same
        // engine.
        if (engine == 0) {
            grid[0] = w;
            grid[1] = h;
        }
        // The output lies where the image is: around 15 degrees east, 41.5 north.
        EXPECT_NEAR(geo.upperLeftX, 15.0, 0.1);
        EXPECT_NEAR(geo.upperLeftY, 41.54, 0.1);

        char extent[256];
        // gdalwarp's -te wants the outer edges in the order left, bottom, right, top, while the
        // layer stores the centre of the upper-left pixel, so each edge is moved out by half a
        // pixel. With a centre at 15.0 and pixels of 0.001 the left edge is 14.9995. The 17 digits
        // keep both grids identical.
        std::snprintf(extent, sizeof extent, "-te %.17g %.17g %.17g %.17g -ts %lld %lld",
                      geo.upperLeftX - geo.pixelWidth / 2,
                      geo.upperLeftY + geo.pixelHeight / 2 - static_cast<double>(h) * geo.pixelHeight,
                      geo.upperLeftX - geo.pixelWidth / 2 + static_cast<double>(w) * geo.pixelWidth,
                      geo.upperLeftY + geo.pixelHeight / 2, static_cast<long long>(w), static_cast<long long>(h));
        const std::string warped = dir.File("warped" + std::to_string(engine) + ".tif");
        bool ok = false;
        // An error threshold of 0 makes gdalwarp transform each pixel exactly instead of
        // interpolating between transformed points.
        RunCommand("gdalwarp -q -r near -et 0 -t_srs EPSG:4326 " + std::string(extent) + " " + t.path + " " + warped, &ok);
        ASSERT_TRUE(ok);
        // Counted over all three bands, with one differing sample in a thousand allowed. A 300 x
        // 250 grid has 225000 samples and may differ in 225.
        int differ = 0;
        for (int b = 0; b < 3; ++b) {
            const BandPixels gdal = ReadBandWithGdal(warped, b);
            ASSERT_EQ(gdal.width, w);
            for (int64_t y = 0; y < h; ++y)
                for (int64_t x = 0; x < w; ++x) {
                    uint8_t v = 0;
                    layer.raster->GetPixel(static_cast<uint32_t>(b), 0, x, y, &v, nullptr);
                    differ += v != *gdal.At(x, y);
                }
        }
        // Only pixels whose centre falls within rounding of a source pixel edge may differ.
        EXPECT_LE(differ, 3 * w * h / 1000) << "engine " << engine << ": " << differ;
    }

    // A cancelled warp still puts its partly filled result in place of the pixels (the warp's
    // own tests check which blocks it filled); the projection is the target's, as the caller
    // asked.
    app.SetInt("География", "Тип преобразования проекции", 0);
    FileLayer layer(app, t.path, 1);
    ASSERT_TRUE(layer.loaded);
    ConvertOGRToGeoProjection(&utm, layer.raster->GetGeoInfoA()->GetGeoProjection());
    // The counter is cleared so that only checks made by this warp count towards cancelAt.
    app.frame.checks = 0;
    app.frame.cancelAt = 1;
    EXPECT_EQ(layer.raster->TransformProjection(&target, 0), nullptr);
    // Lifts the cancellation again as soon as the warp has returned, so that the calls below run
    // without it.
    app.frame.cancelAt = 0;
    EXPECT_EQ(layer.raster->IsModeEdit(), 1);
    // The output has the full size of the uncancelled run, so cancelling leaves pixels unfilled
    // but does not shrink the grid.
    EXPECT_EQ(layer.raster->GetWidth(), grid[0]);
    EXPECT_EQ(layer.raster->GetHeight(), grid[1]);
    EXPECT_EQ(layer.raster->GetGeoInfoA()->GetGeoProjection()->GetModelType(), 1);
}

}  // namespace
