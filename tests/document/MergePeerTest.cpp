// The merge against GDAL: GeoTIFFs made at test time (ImageMagick's plasma through
// gdal_translate), read with GDAL into raster layers, merged at 100 % Normal and
// compared with gdalbuildvrt's mosaic of the same files: size, geotransform and pixels.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <memory>
#include <string>

#include <gdal_priv.h>

#include "../raster/RasterLayerSupport.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "raster/PixelTypes.h"
#include "RequirePeers.h"

namespace {

// The test owns the document through a unique_ptr, so the framework's close hook does nothing here
// and leaves the document's lifetime to the test.
class PeerKeptDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;

protected:
    void FrameworkClose() override {}
};

bool Shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// The shell's own "command -v" looks the name up on the PATH without running the tool; its exit
// status of 0 is what Shell turns into true.
bool ToolPresent(const char* name)
{
    return Shell(std::string("command -v ") + name + " >/dev/null 2>&1");
}

// The process id in the folder name keeps test processes that run side by side from overwriting
// each other's images.
struct ScratchDir {
    ScratchDir()
        : path(std::string(OV_TEST_BINARY_DIR) + "/merge-peer-" + std::to_string(::getpid()))
    {
        std::filesystem::create_directories(path);
    }
    ~ScratchDir()
    {
        // The error_code overload reports a failed removal instead of throwing, since an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The folder is made on the first call and removed when the static object is destroyed at normal
// exit, so the files outlive each single use.
const std::string& Dir()
{
    static const ScratchDir d;
    return d.path;
}

// The string ullr holds left, top, right and bottom, and goes into the command unquoted so that
// the shell splits it into four arguments. The pixel size follows from the extent: "500000 6000300
// 500400 6000000" over 200 x 150 pixels gives 400 / 200 = 2 m across and 300 / 150 = 2 m down.
bool MakeTiff(const std::string& name, int seed, const std::string& ullr)
{
    const std::string d = Dir();
    return Shell("convert -size 200x150 -seed " + std::to_string(seed) + " plasma:fractal -depth 8 " + d + "/" +
                      name + ".png") &&
           Shell("gdal_translate -q -a_srs EPSG:32637 -a_ullr " + ullr + " " + d + "/" + name + ".png " + d +
                      "/" + name + ".tif");
}

struct PeerPlainObject : Ckor_LayerObject {
    // The cast to the base comes before the conversion to void*, so the address handed out is that
    // of the Ckor_LayerObject part.
    static void* Make() { return static_cast<Ckor_LayerObject*>(new PeerPlainObject); }
    static inline CRuntimeClass runtime{"PeerPlainObject", &PeerPlainObject::Make};
};

// A GeoTIFF's pixels (as GDAL reads them) in an edit-mode RGB raster layer with its
// georeference; the layer's index, -1 on failure.
int AddFromGdal(LayerApp& app, COrvDoc& document, const std::string& path)
{
    std::unique_ptr<GDALDataset> file(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER));
    double gt[6] = {};
    if (!file || file->GetRasterCount() < 3 || file->GetGeoTransform(gt) != CE_None)
        return -1;
    const int w = file->GetRasterXSize(), h = file->GetRasterYSize();
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    // The spacings of 1, w and w * h lay the bands out as whole planes, one after another, and the
    // null band list takes bands 1 to 3. The cast comes before the multiplication so that the
    // plane size is computed in 64 bits.
    if (file->RasterIO(GF_Read, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 3, nullptr, 1, w,
                       static_cast<GSpacing>(w) * h) != CE_None)
        return -1;
    auto description = MakeDescription(&app, w, h, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    CGeoInfo* geo = description->GetGeoInfoA();
    geo->pixelKind = OV_PIXEL_AREA;
    geo->pixelWidth = gt[1];
    // A north-up geotransform has a negative row step, while the layer's pixel height is positive.
    geo->pixelHeight = -gt[5];
    // GDAL gives the outer corner of the first pixel, and half a pixel moves it to the centre: for
    // a.tif 500000 + 1 = 500001 and 6000300 - 1 = 6000299.
    geo->upperLeftX = gt[0] + gt[1] / 2;
    geo->upperLeftY = gt[3] + gt[5] / 2;
    geo->CheckLowerRight(w, h);
    Ckor_Raster* made = Ckor_Raster::NewRaster(description.get(), nullptr);
    if (!made)
        return -1;
    const int64_t bw = made->GetBlockWidth(), bh = made->GetBlockHeight();
    for (int band = 0; band < 3; ++band) {
        const COV_Point64 n = made->GetNumberBlocks(static_cast<uint32_t>(band), 0);
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t col = 0; col < n.x; ++col) {
                char* p = made->Get_lpBlock(static_cast<uint32_t>(band), 0, col, row);
                for (int64_t y = 0; p && y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x) {
                        // Blocks at the right and bottom may reach past the image, so positions
                        // outside it are skipped. The row stride within a block stays bw there
                        // too.
                        const int64_t px = col * bw + x, py = row * bh + y;
                        if (px < w && py < h)
                            p[y * bw + x] = static_cast<char>(pixels[static_cast<size_t>((band * h + py) * w + px)]);
                    }
                made->ReleaseLPBlock(static_cast<uint32_t>(band), 0, col, row);
            }
    }
    // The layer starts with a plain placeholder object, which SetLayerObject then replaces with
    // the raster.
    COV_ObjectInfo info(&app, "PLAIN", -1);
    const int index = document.GetLayers()->AddLayer(&info, 0);
    // Only a result of 1 counts as success and leaves the raster to the layer; on the other paths
    // it is deleted here.
    if (index < 0 || document.GetLayers()->GetLayer(index)->SetLayerObject(static_cast<CRasterChif*>(made)) != 1) {
        Ckor_Raster::DeleteRaster(made);
        return -1;
    }
    return index;
}

}  // namespace

TEST(MergePeer, MosaicMatchesGdalbuildvrt)
{
    if (!ToolPresent("convert") || !ToolPresent("gdal_translate") || !ToolPresent("gdalbuildvrt"))
        OV_PEER_MISSING() << "ImageMagick or GDAL tools missing";
    // a: 2 m pixels; b: shifted by (+100, -60) pixels; c: 0.3 m pixels.
    ASSERT_TRUE(MakeTiff("a", 3, "500000 6000300 500400 6000000"));
    // With a, this spans 600 m by 420 m, or 300 x 210 pixels. The two share 100 x 90 pixels, and
    // two corners of 100 x 60 are covered by neither, so both stacking and background get tested.
    ASSERT_TRUE(MakeTiff("b", 7, "500200 6000180 500600 5999880"));
    ASSERT_TRUE(MakeTiff("c", 5, "500000 6000045 500060 6000000"));
    const std::string d = Dir();
    // The added alpha band is 255 where a file covers the mosaic and 0 elsewhere. Files named
    // later lie on top, so b wins in the overlap.
    ASSERT_TRUE(Shell("gdalbuildvrt -q -addalpha " + d + "/u.vrt " + d + "/a.tif " + d + "/b.tif"));

    LayerApp app;
    app.RegisterClassA("PLAIN", &PeerPlainObject::runtime);
    // Other suites of this executable swap the raster maker and leave it unset afterwards.
    ov::SetBuiltinLayerObjectMaker("RASTER", [](Ckor_MainApp* app) -> Ckor_LayerObject* { return new CRasterChif(app); });
    CKOR kor(&app, &app.frame);
    auto document = std::make_unique<PeerKeptDoc>(&kor);
    document->OnNewDocument();
    // GDAL's drivers have to be registered before the first GDALDataset::Open, which AddFromGdal
    // calls.
    GDALAllRegister();
    const int a = AddFromGdal(app, *document, d + "/a.tif");
    const int b = AddFromGdal(app, *document, d + "/b.tif");
    int c = AddFromGdal(app, *document, d + "/c.tif");
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0);

    int indices[] = {a, b};
    Ckor_Layer* merged = document->MergeLayers(2, indices, 0, nullptr);
    Ckor_Raster* r = Ckor_Layer::GetRaster(merged);
    ASSERT_NE(r, nullptr);

    std::unique_ptr<GDALDataset> vrt(GDALDataset::Open((d + "/u.vrt").c_str(), GDAL_OF_RASTER));
    ASSERT_NE(vrt, nullptr);
    double gt[6] = {};
    ASSERT_EQ(vrt->GetGeoTransform(gt), CE_None);
    EXPECT_EQ(r->GetWidth(), vrt->GetRasterXSize());
    EXPECT_EQ(r->GetHeight(), vrt->GetRasterYSize());
    const CGeoInfo* geo = r->GetGeoInfoA();
    // The inputs were given by pixel centres, the result by its outer corner, so the origin is
    // compared with GDAL's without the half-pixel shift.
    EXPECT_EQ(geo->pixelKind, OV_PIXEL_POINT);
    EXPECT_NEAR(geo->upperLeftX, gt[0], 1e-6);
    EXPECT_NEAR(geo->upperLeftY, gt[3], 1e-6);
    EXPECT_NEAR(geo->pixelWidth, gt[1], 1e-12);
    EXPECT_NEAR(geo->pixelHeight, -gt[5], 1e-12);

    const int w = vrt->GetRasterXSize(), h = vrt->GetRasterYSize();
    ASSERT_EQ(vrt->GetRasterCount(), 4);
    std::vector<uint8_t> peer(static_cast<size_t>(w) * h * 4);
    ASSERT_EQ(vrt->RasterIO(GF_Read, 0, 0, w, h, peer.data(), w, h, GDT_Byte, 4, nullptr, 1, w, static_cast<GSpacing>(w) * h),
              CE_None);
    const uint8_t background[3] = {64, 118, 168};
    int mismatches = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = static_cast<size_t>(y) * w + x;
            const size_t plane = static_cast<size_t>(w) * h;
            double ours[4];
            for (int band = 0; band < 4; ++band) {
                uint8_t v = 0;
                r->GetPixel(static_cast<uint32_t>(band), 0, x, y, &v, nullptr);
                ours[band] = v;
            }
            // Covered pixels may differ from GDAL by one level in each colour, but alpha must be
            // exact. Uncovered ones must hold the background colour with alpha 0.
            if (peer[3 * plane + at] == 255) {
                for (int band = 0; band < 3; ++band)
                    mismatches += std::abs(ours[band] - peer[band * plane + at]) > 1;
                mismatches += ours[3] != 255;
            } else {
                for (int band = 0; band < 3; ++band)
                    mismatches += ours[band] != background[band];
                mismatches += ours[3] != 0;
            }
        }
    EXPECT_EQ(mismatches, 0);
    Ckor_Layers::DeleteLayer(merged);

    // 0.3 m pixels: the whole 200 x 150, never a column or row short.
    merged = document->MergeLayers(1, &c, 0, nullptr);
    ASSERT_NE(Ckor_Layer::GetRaster(merged), nullptr);
    // 0.3 has no exact binary form, so 60 / 0.3 or 45 / 0.3 may come out just below a whole
    // number, and cutting off the fraction would then lose a column or row.
    EXPECT_EQ(Ckor_Layer::GetRaster(merged)->GetWidth(), 200);
    EXPECT_EQ(Ckor_Layer::GetRaster(merged)->GetHeight(), 150);
    Ckor_Layers::DeleteLayer(merged);
}
