// The documents built from pictures (the device import's fills) and from DIBs (the source
// import), against ImageMagick's own reading of the same BMP files.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include <fstream>
#include <iterator>

#include "ScanDocuments.h"
#include "ScanStrings.h"
#include "ScanTestSupport.h"
#include "context/ModuleIdentify.h"
#include "document/OrvDoc.h"
#include "platform/Cp1251.h"
#include "RequirePeers.h"

namespace {

// p24.bmp, p8.bmp and p1.bmp of one 301 × 203 plasma, made once per process; uncompressed, as a
// scanner's DIB is.
const std::string& ScanFixtureDir()
{
    static const std::string dir = [] {
        const std::string d = FunctionTestDir() + "/scan_bmp";
        std::system(("mkdir -p '" + d + "'").c_str());
        const std::string c = "cd '" + d + "' && convert -size 301x203 -seed 5 plasma:fractal p.png && " +
                              "convert p.png BMP3:p24.bmp && convert p.png -type Palette -colors 200 -compress None BMP3:p8.bmp && " +
                              "convert p.png -monochrome -compress None BMP3:p1.bmp";
        std::system(c.c_str());
        return d;
    }();
    return dir;
}

std::vector<uint8_t> ScanFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> ImageMagickRgb(const std::string& path)
{
    const std::string out = ScanShell("convert '" + path + "' -depth 8 rgb:-");
    return std::vector<uint8_t>(out.begin(), out.end());
}

Ckor_Raster* OnlyRaster(FunctionTestDoc* document)
{
    return document && document->GetLayers()->GetNumberLayers() == 1 ? RasterAt(document, 0) : nullptr;
}

}  // namespace

class ScanBuild : public ::testing::Test {
protected:
    ScanTestApp app;
};

// Each BMP through both builders gives ImageMagick's bands; the odd size crosses block edges.
TEST_F(ScanBuild, BothBuildersMatchImageMagick)
{
    if (!ScanHasTool("convert"))
        OV_PEER_MISSING() << "ImageMagick missing";
    for (const char* name : {"p24.bmp", "p8.bmp", "p1.bmp"}) {
        const std::string path = ScanFixtureDir() + "/" + name;
        const std::vector<uint8_t> expected = ImageMagickRgb(path);
        ASSERT_EQ(expected.size(), 301u * 203 * 3) << name;

        QImage image(QString::fromStdString(path));
        ASSERT_FALSE(image.isNull()) << name;
        if (image.depth() == 24 || image.depth() == 32)
            image = image.convertToFormat(QImage::Format_BGR888);
        const size_t before = app.docs.size();
        const scan::BuildOutcome fill = scan::BuildImageDocument(app.Context(), image, 7);
        ASSERT_EQ(fill.result, scan::BuildResult::Built) << name << " " << fill.error;
        ASSERT_EQ(app.docs.size(), before + 1);
        EXPECT_EQ(app.docs.back()->GetTitle(), "Изображение 7");
        Ckor_Raster* raster = OnlyRaster(app.docs.back());
        ASSERT_TRUE(raster);
        EXPECT_EQ(raster->GetWidth(), 301);
        EXPECT_EQ(raster->GetHeight(), 203);
        EXPECT_TRUE(RasterRgb(raster) == expected) << "fill of " << name;

        const std::vector<uint8_t> file = ScanFileBytes(path);
        ASSERT_GT(file.size(), 14u);
        const scan::BuildOutcome dib = scan::BuildDibDocument(app.Context(), file.data() + 14, file.size() - 14);
        ASSERT_EQ(dib.result, scan::BuildResult::Built) << name << " " << dib.error;
        EXPECT_EQ(app.docs.back()->GetTitle(), "Изображение 1");
        raster = OnlyRaster(app.docs.back());
        ASSERT_TRUE(raster);
        EXPECT_TRUE(RasterRgb(raster) == expected) << "DIB of " << name;
    }
    // The device import announces its documents; the source import does not.
    int announced = 0;
    for (const auto& m : app.messages)
        announced += m.message == FNMSG_DOCUMENT_NEW;
    EXPECT_EQ(announced, 3);
}

// An index past a short palette gives black, not bytes past the palette's end.
TEST_F(ScanBuild, IndexPastThePaletteIsBlack)
{
    QImage image(3, 1, QImage::Format_Indexed8);
    QList<QRgb> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back(qRgb(i * 10, 255, 7));
    image.setColorTable(palette);
    // Written as bytes: QImage itself refuses indices past its palette.
    image.scanLine(0)[0] = 5;
    image.scanLine(0)[1] = 200;
    image.scanLine(0)[2] = 16;
    ASSERT_EQ(scan::BuildImageDocument(app.Context(), image, 1).result, scan::BuildResult::Built);
    const std::vector<uint8_t> rgb = RasterRgb(OnlyRaster(app.docs.back()));
    EXPECT_EQ(rgb, (std::vector<uint8_t>{50, 255, 7, 0, 0, 0, 0, 0, 0}));
}

// Formats without a fill, and pictures that are no pictures, fail with their texts and leave
// no document behind.
TEST_F(ScanBuild, PicturesWithoutAFillFail)
{
    QImage argb(5, 4, QImage::Format_ARGB32);
    argb.fill(Qt::red);
    QImage deep(5, 4, QImage::Format_RGBX64);
    deep.fill(Qt::blue);
    QImage noPalette(5, 4, QImage::Format_Indexed8);
    struct Case {
        QImage image;
        int error;
    } cases[] = {
        {argb, IDS_SCAN_FILL_FAILED},
        {deep, IDS_SCAN_FILL_FAILED},
        {noPalette, IDS_SCAN_NO_PALETTE},
        {QImage(), IDS_SCAN_NO_BITS},
    };
    for (const Case& c : cases) {
        const scan::BuildOutcome outcome = scan::BuildImageDocument(app.Context(), c.image, 1);
        EXPECT_EQ(outcome.result, scan::BuildResult::Failed);
        EXPECT_EQ(outcome.error, scan::Text(c.error));
        EXPECT_TRUE(app.docs.empty());
    }
    // Progress and message bar were given back each time a picture got that far.
    EXPECT_EQ(app.docFrame.starts, app.docFrame.ends);
}

// The print resolution: the smaller of the picture's two; a DIB's pels per metre in inches.
TEST_F(ScanBuild, PrintResolutionIsTheSmallerOne)
{
    QImage image(4, 4, QImage::Format_BGR888);
    image.fill(Qt::white);
    image.setDotsPerMeterX(11811);   // 300 dpi
    image.setDotsPerMeterY(23622);   // 600 dpi
    ASSERT_EQ(scan::BuildImageDocument(app.Context(), image, 1).result, scan::BuildResult::Built);
    double x = 0, y = 0;
    app.docs.back()->GetInfo()->GetPrintResolution().Get(0, &x, &y);
    EXPECT_NEAR(x, 300.0, 0.01);
    EXPECT_NEAR(y, 300.0, 0.01);

    std::vector<uint8_t> dib(40 + 16 * 3, 0);
    const int32_t header[] = {40, 4, 4};
    std::memcpy(dib.data(), header, sizeof(header));
    dib[12] = 1;
    dib[14] = 24;
    const int32_t ppm[] = {11811, 5906};
    std::memcpy(dib.data() + 24, ppm, sizeof(ppm));
    ASSERT_EQ(scan::BuildDibDocument(app.Context(), dib.data(), dib.size()).result, scan::BuildResult::Built);
    app.docs.back()->GetInfo()->GetPrintResolution().Get(0, &x, &y);
    EXPECT_NEAR(x, 150.0, 0.05);
}

// A DIB that describes more than its block holds, or no picture, is refused before any
// document exists.
TEST_F(ScanBuild, DibsThatCannotBecomeARasterAreRefused)
{
    std::vector<uint8_t> dib(40 + 16 * 3, 0);
    const int32_t header[] = {40, 4, 4};
    std::memcpy(dib.data(), header, sizeof(header));
    dib[12] = 1;
    dib[14] = 24;
    std::vector<uint8_t> shortRows(dib.begin(), dib.end() - 1);
    std::vector<uint8_t> header30 = dib;
    header30[0] = 30;
    std::vector<uint8_t> bits7 = dib;
    bits7[14] = 7;
    for (const auto* d : {&shortRows, &header30, &bits7}) {
        const scan::BuildOutcome outcome = scan::BuildDibDocument(app.Context(), d->data(), d->size());
        EXPECT_EQ(outcome.result, scan::BuildResult::Failed);
        EXPECT_EQ(outcome.error, scan::Text(IDS_SCAN_UNKNOWN_FORMAT));
    }
    EXPECT_TRUE(app.docs.empty());
}

// The command records as the registry holds them.
TEST_F(ScanBuild, CommandRecords)
{
    OV_MODULE_IDENTIFY module;
    ASSERT_EQ(scan::FillModuleRecord(&module), 1);
    EXPECT_STREQ(module.name, "Import from device");
    auto info = [&](const char* key) {
        OV_FUNCTION_IDENTIFY r;
        std::memset(&r, 0, sizeof(r));
        app.Functions().GetFunctionInfo(app.Functions().GetFuncIndexByName(key), &r);
        return r;
    };
    const OV_FUNCTION_IDENTIFY wia = info("ImportFromDevice");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(wia.caption, sizeof(wia.caption)), "Импорт со сканера или камеры");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(wia.menuPath, sizeof(wia.menuPath)), "Файл\\Импортировать\\Со сканера или камеры");
    EXPECT_EQ(wia.behaviour, 0u);
    EXPECT_EQ(wia.dataBufferSize, sizeof(scan::IMPORT_DATA));
    EXPECT_TRUE(wia.enable);
    EXPECT_FALSE(wia.onMessage);
    const OV_FUNCTION_IDENTIFY twain = info("ImportTwain");
    EXPECT_EQ(ov::Cp1251FieldToUtf8(twain.caption, sizeof(twain.caption)), "Управление библиотекой TWAIN");
    EXPECT_STREQ(twain.menuPath, "");
    EXPECT_EQ(twain.behaviour, 2u);
    EXPECT_EQ(twain.dataBufferSize, sizeof(void*));
    EXPECT_TRUE(twain.onMessage);
    // Before the start-up message the command stays off and a run does nothing.
    EXPECT_FALSE(scan::ImportFromDeviceEnable(app.Context(), nullptr));
    EXPECT_FALSE(app.Run("ImportFromDevice"));
}

namespace {

// New documents come with a use lock already held, so that a builder's exclusive lock is
// refused.
class ScanLockedDocsApp : public ScanTestApp {
protected:
    Ckor_Document* OpenDocumentFromTemplate(const char* path) override
    {
        Ckor_Document* document = ScanTestApp::OpenDocumentFromTemplate(path);
        if (document)
            document->LockDocument(2, nullptr, 0, 0);
        return document;
    }
};

}  // namespace

// A refused exclusive lock leaves the new document open and empty, with nothing to show.
TEST(ScanBuildLocked, RefusedLockLeavesTheDocumentEmpty)
{
    ScanLockedDocsApp app;
    QImage image(4, 4, QImage::Format_BGR888);
    image.fill(Qt::white);
    std::vector<uint8_t> dib(40 + 16 * 3, 0);
    const int32_t header[] = {40, 4, 4};
    std::memcpy(dib.data(), header, sizeof(header));
    dib[12] = 1;
    dib[14] = 24;
    const scan::BuildOutcome outcomes[] = {scan::BuildImageDocument(app.Context(), image, 1),
                                           scan::BuildDibDocument(app.Context(), dib.data(), dib.size())};
    for (const scan::BuildOutcome& outcome : outcomes) {
        EXPECT_EQ(outcome.result, scan::BuildResult::Silent);
        EXPECT_TRUE(outcome.error.empty());
    }
    ASSERT_EQ(app.docs.size(), 2u);
    for (FunctionTestDoc* document : app.docs) {
        EXPECT_EQ(document->GetLayers()->GetNumberLayers(), 0);
        document->UnlockDocument(2, nullptr, 0);
    }
    EXPECT_EQ(app.docFrame.starts, app.docFrame.ends);
}
