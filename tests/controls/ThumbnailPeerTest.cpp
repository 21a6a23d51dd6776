// Thumbnails through the format registry against ImageMagick's nearest-pixel sampling, on BMP
// files that ImageMagick and GDAL make at test time, read by the fixture plug-in; and files that
// give no thumbnail.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>

#include <QDir>
#include <QFile>

#include "ControlsTestSupport.h"
#include "controls/PictureDialog.h"
#include "controls/PropertyGridEnumPicProperty.h"
#include "controls/Thumbnail.h"
#include "core/AttributesCollection.h"

using namespace controls_test;

namespace {

struct Fixture {
    const char* name;
    const char* make;   // shell commands run in the folder
};

const Fixture kFixtures[] = {
    {"rgb.bmp", "convert -size 97x61 gradient:red-blue BMP3:rgb.bmp"},
    {"g.bmp", "convert -size 97x61 gradient: -depth 8 -type Grayscale g.tif && gdal_translate -q -of BMP g.tif g.bmp"},
    {"one.bmp", "convert -size 1x1 'xc:rgb(10,200,30)' BMP3:one.bmp"},
    {"row.bmp", "convert -size 1x33 gradient:red-blue -rotate 90 BMP3:row.bmp"},
    {"column.bmp", "convert -size 1x200 gradient:lime-navy BMP3:column.bmp"},
    {"plasma.bmp", "convert -seed 7 -size 150x90 plasma:fractal BMP3:plasma.bmp"},
};

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ImageMagick's 32 x 32 sample of the file: pixel (x, y) from source pixel (trunc(x w / 32),
// trunc(y h / 32)). ImageMagick takes the pixel at (x + offset - epsilon) w / 32, so an offset
// of exactly 0 lands one pixel short wherever x w / 32 is a whole number (x = 4 of 200 rows:
// pixel 24, not 25); a millionth of a pixel cancels its epsilon and nothing else.
std::vector<uint8_t> Reference(const QString& folder, const char* name)
{
    const std::string out = (folder + QStringLiteral("/ref.rgb")).toStdString();
    const std::string cmd = "cd '" + folder.toStdString() + "' && convert " + name
        + " -define sample:offset=0.0001 -sample '32x32!' -depth 8 rgb:ref.rgb";
    std::string log;
    EXPECT_EQ(RunTool(cmd, &log), 0) << log;
    return ReadBytes(out);
}

template <class F>
F Entry(void* module, const char* name)
{
    return reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

TEST(ThumbnailPeer, PixelsMatchImageMagickSampling)
{
    ASSERT_TRUE(HaveTool("convert")) << "ImageMagick's convert is needed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(HaveTool("gdal_translate")) << "gdal-bin is needed (scripts/install-deps.sh installs it)";
    TestApp app;
    void* module = app.LoadBmpFormat();
    ASSERT_NE(module, nullptr);
    auto opens = Entry<int (*)()>(module, "GdalBmp_Opens");
    auto closes = Entry<int (*)()>(module, "GdalBmp_Closes");
    QTemporaryDir dir;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        std::string log;
        ASSERT_EQ(RunTool("cd '" + dir.path().toStdString() + "' && " + f.make, &log), 0) << log;
        const std::vector<uint8_t> reference = Reference(dir.path(), f.name);
        ASSERT_EQ(reference.size(), 32u * 32u * 3u);

        const QByteArray path = (dir.path() + QLatin1Char('/') + QLatin1String(f.name)).toUtf8();
        const QImage thumbnail = ov::ReadThumbnail(app.GetFileManager(), path.constData(), 32, 32);
        ASSERT_FALSE(thumbnail.isNull());
        ASSERT_EQ(thumbnail.size(), QSize(32, 32));
        int different = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                for (int c = 0; c < 3; ++c)
                    if (thumbnail.constScanLine(y)[3 * x + c] != reference[static_cast<size_t>((y * 32 + x) * 3 + c)])
                        ++different;
        EXPECT_EQ(different, 0);
        // Every file is closed again.
        EXPECT_EQ(opens(), closes());
        EXPECT_EQ(static_cast<CFileManager*>(app.GetFileManager())->GetOpenFileCount(), 0);
    }

    // The one-band file stays grey: its band fills red, green and blue alike.
    const QByteArray grey = (dir.path() + QStringLiteral("/g.bmp")).toUtf8();
    const QImage g = ov::ReadThumbnail(app.GetFileManager(), grey.constData(), 32, 32);
    bool allGrey = true;
    bool someLight = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t* p = g.constScanLine(y) + 3 * x;
            allGrey = allGrey && p[0] == p[1] && p[1] == p[2];
            someLight = someLight || p[0] > 128;
        }
    EXPECT_TRUE(allGrey);
    EXPECT_TRUE(someLight);
}

TEST(ThumbnailPeer, BlocksAreReadWhenTheNeededBlockChanges)
{
    ASSERT_TRUE(HaveTool("convert"));
    TestApp app;
    void* module = app.LoadBmpFormat();
    ASSERT_NE(module, nullptr);
    auto reads = Entry<int (*)()>(module, "GdalBmp_Reads");
    QTemporaryDir dir;
    struct Case {
        const char* make;
        const char* name;
        int reads;
    };
    // 1 x 1: one block. 1 x 200: rows 0, 6, 12 ... 193 fall in blocks 0 to 6 in turn.
    const Case cases[] = {
        {"convert -size 1x1 xc:red BMP3:a.bmp", "a.bmp", 1},
        {"convert -size 1x200 gradient: BMP3:b.bmp", "b.bmp", 7},
        {"convert -size 64x64 gradient: BMP3:c.bmp", "c.bmp", 32 * 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunTool("cd '" + dir.path().toStdString() + "' && " + c.make), 0);
        const int before = reads();
        const QByteArray path = (dir.path() + QLatin1Char('/') + QLatin1String(c.name)).toUtf8();
        EXPECT_FALSE(ov::ReadThumbnail(app.GetFileManager(), path.constData(), 32, 32).isNull());
        EXPECT_EQ(reads() - before, c.reads);
    }
}

TEST(ThumbnailPeer, FilesThatGiveNoThumbnail)
{
    ASSERT_TRUE(HaveTool("convert"));
    TestApp app;
    ASSERT_NE(app.LoadBmpFormat(), nullptr);
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    ASSERT_EQ(RunTool("cd '" + d + "' && convert -size 20x10 gradient:red-blue BMP3:good.bmp"), 0);
    {
        std::ofstream text(d + "/x.bmp");
        text << "not a picture at all\n";
    }
    // A BMP header that the driver knows but whose width is 0: the fixture refuses to open it.
    std::vector<uint8_t> bytes = ReadBytes(d + "/good.bmp");
    ASSERT_GT(bytes.size(), 26u);
    std::fill(bytes.begin() + 18, bytes.begin() + 22, 0);
    {
        std::ofstream refused(d + "/refused.bmp", std::ios::binary);
        refused.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A picture that is not a BMP under a BMP name.
    ASSERT_EQ(RunTool("cd '" + d + "' && convert -size 20x10 xc:red PNG:png.bmp"), 0);

    Ckor_FileManager* files = app.GetFileManager();
    ModalCloser closer;
    EXPECT_TRUE(ov::ReadThumbnail(files, (d + "/x.bmp").c_str(), 32, 32).isNull());
    EXPECT_TRUE(ov::ReadThumbnail(files, (d + "/png.bmp").c_str(), 32, 32).isNull());
    EXPECT_EQ(closer.closed, 0);
    // The registry reports the refused file ("Error open file") and gives nothing.
    EXPECT_TRUE(ov::ReadThumbnail(files, (d + "/refused.bmp").c_str(), 32, 32).isNull());
    EXPECT_EQ(closer.closed, 1);
    EXPECT_TRUE(ov::ReadThumbnail(files, (d + "/missing.bmp").c_str(), 32, 32).isNull());
    EXPECT_TRUE(ov::ReadThumbnail(files, (d + "/good.bmp").c_str(), 0, 32).isNull());
    EXPECT_FALSE(ov::ReadThumbnail(files, (d + "/good.bmp").c_str(), 32, 32).isNull());

    // In the picture dialog the same folder gives one thumbnail.
    CAttributesCollection attributes;
    Ckor_AttributeValue* item = attributes.Add("", "Знак", OV_ATTR_ENUM, 0, 2);
    item->AddEnumValue(0, "a");
    attributes.Add("", "Знак_path", OV_ATTR_PATH, 0, 2)->SetString(d.c_str(), 0);
    GridWindow w(app.frameWindow.get());
    auto* p = new COV_PropertyGridEnumPicProperty(app.kor.get(), item, QStringLiteral("Знак"), QVariant(QStringLiteral("a")));
    w.grid->AddProperty(p);
    w.Show();
    p->OnClickButton(QPoint());
    ASSERT_NE(p->GetPictureDialog(), nullptr);
    EXPECT_EQ(p->GetPictureDialog()->GetList()->count(), 1);
    EXPECT_EQ(closer.closed, 2);
}
