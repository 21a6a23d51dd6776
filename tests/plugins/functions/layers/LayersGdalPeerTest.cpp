// The layer commands against GDAL on GeoTIFFs made at test time (ImageMagick's plasma placed by
// gdal_translate) and read through the GDAL block reader: the merges against gdalbuildvrt's
// mosaic, with undo giving back what GDAL reads of each file, and the edit mode against GDAL's
// reading of the file, which is let go of afterwards.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LayersTestSupport.h"
#include "OpenDescriptors.h"
#include "context/History.h"
#include "geo/GeoInfo.h"

namespace {

struct MergePeerFiles {
    std::string a, b, hidden, vrt;
    bool made = false;
};

// a: 200 x 150 pixels of 2 m; b: the same size shifted by (+100, -60) pixels, so that b's
// upper left quarter lies over a's lower right one.
const MergePeerFiles& MergeFiles()
{
    static const MergePeerFiles files = [] {
        MergePeerFiles f;
        const std::string d = FunctionTestDir();
        f.a = d + "/ma.tif";
        f.b = d + "/mb.tif";
        f.hidden = d + "/mh.tif";
        f.vrt = d + "/mu.vrt";
        auto tiff = [&](const std::string& path, int seed, const std::string& ullr) {
            const std::string png = path + ".png";
            return LayersShell("convert -size 200x150 -seed " + std::to_string(seed) + " plasma:fractal -depth 8 " + png) &&
                   LayersShell("gdal_translate -q -a_srs EPSG:32637 -a_ullr " + ullr + " " + png + " " + path);
        };
        f.made = tiff(f.a, 3, "500000 6000300 500400 6000000") && tiff(f.b, 7, "500200 6000180 500600 5999880") &&
                 tiff(f.hidden, 5, "500000 6000300 500400 6000000") &&
                 LayersShell("gdalbuildvrt -q -addalpha " + f.vrt + " " + f.a + " " + f.b);
        return f;
    }();
    return files;
}

// What GDAL reads of a raster: bands one after the other, rows top down.
struct GdalPixels {
    int width = 0, height = 0, bands = 0;
    double gt[6] = {};
    std::vector<uint8_t> bytes;
    uint8_t At(int band, int x, int y) const
    {
        return bytes[(static_cast<size_t>(band) * height + y) * width + x];
    }
};

GdalPixels ReadWithGdal(const std::string& path)
{
    GDALAllRegister();
    GdalPixels out;
    std::unique_ptr<GDALDataset> file(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER));
    if (!file)
        return out;
    out.width = file->GetRasterXSize();
    out.height = file->GetRasterYSize();
    out.bands = file->GetRasterCount();
    file->GetGeoTransform(out.gt);
    out.bytes.resize(static_cast<size_t>(out.width) * out.height * out.bands);
    if (file->RasterIO(GF_Read, 0, 0, out.width, out.height, out.bytes.data(), out.width, out.height, GDT_Byte,
                       out.bands, nullptr, 1, out.width, static_cast<GSpacing>(out.width) * out.height) != CE_None)
        out.bytes.clear();
    return out;
}

// Pixels of a layer's raster that differ from GDAL's reading of its file, every `step`-th
// column and row.
int DifferencesFromFile(Ckor_Raster* raster, const GdalPixels& file, int step = 3)
{
    if (!raster || raster->GetWidth() != file.width || raster->GetHeight() != file.height)
        return -1;
    int differences = 0;
    for (int band = 0; band < 3; ++band)
        for (int y = 0; y < file.height; y += step)
            for (int x = 0; x < file.width; x += step)
                differences += PixelValue(raster, band, x, y) != file.At(band, x, y);
    return differences;
}

// The merged layer against the VRT: size, placement and every pixel the VRT covers.
void ExpectLikeTheMosaic(Ckor_Layer* layer, const GdalPixels& vrt)
{
    Ckor_Raster* r = Ckor_Layer::GetRaster(layer);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(vrt.bands, 4);
    EXPECT_EQ(r->GetWidth(), vrt.width);
    EXPECT_EQ(r->GetHeight(), vrt.height);
    // The layer's upper left pixel, where its pixel corner or centre is, and its pixel size.
    const CGeoInfo* geo = r->GetGeoInfoA();
    const double half = geo->pixelKind == OV_PIXEL_AREA ? 0.5 : 0.0;
    EXPECT_NEAR(geo->upperLeftX - half * geo->pixelWidth, vrt.gt[0], 1e-6);
    EXPECT_NEAR(geo->upperLeftY + half * geo->pixelHeight, vrt.gt[3], 1e-6);
    EXPECT_NEAR(geo->pixelWidth, vrt.gt[1], 1e-12);
    EXPECT_NEAR(geo->pixelHeight, -vrt.gt[5], 1e-12);
    int covered = 0, mismatches = 0;
    for (int y = 0; y < vrt.height; ++y)
        for (int x = 0; x < vrt.width; ++x) {
            if (vrt.At(3, x, y) != 255)
                continue;
            ++covered;
            for (int band = 0; band < 3; ++band)
                mismatches += std::abs(PixelValue(r, band, x, y) - vrt.At(band, x, y)) > 1;
        }
    EXPECT_GT(covered, 2 * 200 * 150 - 100 * 90 - 10);
    EXPECT_EQ(mismatches, 0);
}

// A new document with a layer of each file, bottom first, under the given names, read through
// the GDAL block reader; null when a file does not open.
FunctionTestDoc* DocumentOfFiles(LayersTestApp& app, const std::vector<std::pair<std::string, const char*>>& files)
{
    if (!app.LoadFormats(std::string(OV_FIXTURE_LIB_DIR) + "/fmt_gdalblocks.so"))
        return nullptr;
    FunctionTestDoc* doc = app.NewDocument();
    for (const auto& [path, name] : files) {
        Ckor_Layers* layers = doc->GetLayers();
        const int index = layers->InsertLayer(layers->GetNumberLayers(), path.c_str(), 0, 0, 0);
        if (index < 0)
            return nullptr;
        layers->GetLayer(index)->SetName(name, 0);
    }
    return doc;
}

}  // namespace

TEST(LayerMergePeer, UnionDownMatchesGdalbuildvrtAndUndoGivesTheFilesBack)
{
    const MergePeerFiles& files = MergeFiles();
    ASSERT_TRUE(files.made) << "ImageMagick and the GDAL tools make the fixtures";
    LayersTestApp app;
    FunctionTestDoc* doc = DocumentOfFiles(app, {{files.a, "a"}, {files.b, "b"}});
    ASSERT_NE(doc, nullptr);
    Ckor_Layers* layers = doc->GetLayers();
    layers->SetLayerEdit(1, 1, 0);
    const GdalPixels a = ReadWithGdal(files.a), b = ReadWithGdal(files.b), vrt = ReadWithGdal(files.vrt);
    ASSERT_FALSE(a.bytes.empty() || b.bytes.empty() || vrt.bytes.empty());
    ASSERT_EQ(DifferencesFromFile(RasterAt(doc, 0), a), 0);

    OV_PARAM run = UserCommandRun();
    ASSERT_TRUE(app.Run("UnionDownLayer", &run));
    // b, the later file of the VRT, lies above a: it wins where they overlap.
    ASSERT_EQ(layers->GetNumberLayers(), 1);
    EXPECT_EQ(layers->GetLayer(0)->GetLayerName(), "a");
    EXPECT_EQ(layers->GetNumFirstEditLayer(), 0);
    ExpectLikeTheMosaic(layers->GetLayer(0), vrt);

    ASSERT_EQ(doc->GetHistory()->UndoItem(1), 1);
    EXPECT_EQ(DocumentLayerNames(doc), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(DifferencesFromFile(RasterAt(doc, 0), a), 0);
    EXPECT_EQ(DifferencesFromFile(RasterAt(doc, 1), b), 0);
}

TEST(LayerMergePeer, UnionVisibleLeavesAHiddenLayerBetweenOut)
{
    const MergePeerFiles& files = MergeFiles();
    ASSERT_TRUE(files.made) << "ImageMagick and the GDAL tools make the fixtures";
    LayersTestApp app;
    FunctionTestDoc* doc = DocumentOfFiles(app, {{files.a, "a"}, {files.hidden, "h"}, {files.b, "b"}});
    ASSERT_NE(doc, nullptr);
    Ckor_Layers* layers = doc->GetLayers();
    layers->SetLayerVisible(1, 0, 0);
    OV_PARAM run = UserCommandRun();
    ASSERT_TRUE(app.Run("UnionVisibleLayers", &run));
    EXPECT_EQ(DocumentLayerNames(doc), (std::vector<std::string>{"a", "h"}));
    ExpectLikeTheMosaic(layers->GetLayer(0), ReadWithGdal(files.vrt));
    EXPECT_EQ(DifferencesFromFile(RasterAt(doc, 1), ReadWithGdal(files.hidden)), 0);
}

// The file's layer put into edit mode holds what GDAL reads of the file, block for block, and
// the file is closed; the command is then disabled.
TEST(LayerModeEditPeer, EditModeHoldsTheFilesPixelsAndLetsTheFileGo)
{
    const MergePeerFiles& files = MergeFiles();
    ASSERT_TRUE(files.made) << "ImageMagick and the GDAL tools make the fixtures";
    LayersTestApp app;
    FunctionTestDoc* doc = DocumentOfFiles(app, {{files.b, "b"}});
    ASSERT_NE(doc, nullptr);
    doc->GetLayers()->SetLayerActive(0, 0);
    Ckor_Raster* raster = RasterAt(doc, 0);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(raster->IsModeEdit(), 0);
    const QString path = QString::fromStdString(files.b);
    EXPECT_GE(OpenDescriptors(path), 1);
    EXPECT_TRUE(CanSetLayerModeEdit(&app.kor, nullptr));

    OV_PARAM run = UserCommandRun();
    ASSERT_TRUE(app.Run("SetLayerModeEdit", &run));
    raster = RasterAt(doc, 0);
    EXPECT_NE(raster->IsModeEdit(), 0);
    EXPECT_FALSE(CanSetLayerModeEdit(&app.kor, nullptr));
    EXPECT_EQ(doc->IsLockDocument(4), 0);
    EXPECT_EQ(OpenDescriptors(path), 0);
    EXPECT_EQ(DifferencesFromFile(raster, ReadWithGdal(files.b), 1), 0);
}
