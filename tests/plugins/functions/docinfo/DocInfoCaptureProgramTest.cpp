// The capture of a screen picture into a new document, in the program, from a picture made in
// memory: the bands hold the picture's red, green and blue, the alpha band is opaque, the
// georeference is in millimetres with square pixels and the print resolution reproduces the
// screen size on paper.
#include "DocInfoProgramSupport.h"

#include <QImage>

#include <cmath>

#include "WindowCapture.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/DocumentInfo.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace {

// Band b of the raster as one plane of width × height bytes.
std::vector<uint8_t> BandPlane(CRasterChif* raster, int band, int width, int height)
{
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    const int bw = static_cast<int>(raster->GetBlockWidth());
    const int bh = static_cast<int>(raster->GetBlockHeight());
    std::vector<uint8_t> block(static_cast<size_t>(bw) * bh);
    const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    for (int64_t row = 0; row < n.y; ++row)
        for (int64_t col = 0; col < n.x; ++col) {
            raster->ReadBlock(static_cast<uint32_t>(band), 0, col, row, block.data());
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) {
                    const int64_t px = col * bw + x;
                    const int64_t py = row * bh + y;
                    if (px < width && py < height)
                        plane[static_cast<size_t>(py * width + px)] = block[static_cast<size_t>(y * bw + x)];
                }
        }
    return plane;
}

}  // namespace

TEST(DocInfoCapture, ScreenPictureIntoANewOpaqueDocument)
{
    DocInfoEnvironment env;
    DocInfoProgram program;
    ASSERT_TRUE(program.started);
    QImage screen(640, 480, QImage::Format_RGB32);
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            screen.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (y * 3) & 0xFF, (x ^ y) & 0xFF));
    const double mx = 339.0 / 1280;
    const double my = 271.0 / 1024;
    docinfo::ScreenShot shot{&screen, mx, my};
    // A window reaching past the right edge gives its visible part only.
    const QRect rect = QRect(500, 100, 300, 200).intersected(screen.rect());
    ASSERT_TRUE(docinfo::CaptureIntoDocument(program.app->GetKor(), shot, rect, "a<b>c:d\"e/f\\g|h?i*j"));
    CShellDoc* document = program.Document(program.app->GetDocTemplate()->GetCount() - 1);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->GetTitle(), "Захват a_b_c_d_e_f_g_h_i_j");
    EXPECT_EQ(document->IsLockDocument(4), 0);
    Ckor_Layers* layers = document->GetLayers();
    ASSERT_EQ(layers->GetNumberLayers(), 1);
    EXPECT_EQ(layers->GetNumFirstEditLayer(), 0);
    auto* raster = dynamic_cast<CRasterChif*>(Ckor_Layer::GetRaster(layers->GetLayer(0)));
    ASSERT_NE(raster, nullptr);
    COV_ImageInfo* info = raster->GetImageInfo();
    ASSERT_EQ(info->GetBandCount(), 4);
    ASSERT_EQ(info->GetWidth(0), 140);
    ASSERT_EQ(info->GetHeight(0), 200);
    const std::vector<uint8_t> red = BandPlane(raster, 0, 140, 200);
    const std::vector<uint8_t> green = BandPlane(raster, 1, 140, 200);
    const std::vector<uint8_t> blue = BandPlane(raster, 2, 140, 200);
    const std::vector<uint8_t> alpha = BandPlane(raster, 3, 140, 200);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 140; ++x) {
            const QRgb s = screen.pixel(500 + x, 100 + y);
            const size_t at = static_cast<size_t>(y * 140 + x);
            wrong += red[at] != qRed(s) || green[at] != qGreen(s) || blue[at] != qBlue(s) || alpha[at] != 255;
        }
    EXPECT_EQ(wrong, 0);
    CGeoInfo* geo = layers->GetLayer(0)->GetGeoInfoA();
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->GetGeoProjection()->GetUnit(), 10001);
    EXPECT_EQ(geo->upperLeftX, 0.0);
    EXPECT_EQ(geo->upperLeftY, 200.0);
    EXPECT_EQ(geo->pixelWidth, std::min(mx, my));
    EXPECT_EQ(geo->pixelHeight, std::min(mx, my));
    const CPrintResolution& resolution = document->GetInfo()->GetPrintResolution();
    EXPECT_EQ(resolution.GetUnit(), 1);
    EXPECT_NEAR(resolution.GetX(), 10.0 / std::min(mx, my), 1e-9);
    EXPECT_NEAR(resolution.GetY(), 10.0 / std::min(mx, my), 1e-9);

    // An empty rectangle captures nothing.
    EXPECT_FALSE(docinfo::CaptureIntoDocument(program.app->GetKor(), shot, QRect(700, 0, 10, 10).intersected(screen.rect()), "x"));
}
