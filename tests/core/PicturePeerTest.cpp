// Pictures made by ImageMagick travel through enum entries, button records and the button's
// file form and come back pixel for pixel. A width of 13 makes the 4-byte DIB rows differ from
// 2-byte BITMAP rows, so a wrong row size shows as shifted pixels.

#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QImage>

#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "core/AttributesCollection.h"
#include "core/ButtonValue.h"

namespace {

class PicturePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testfiles::HaveTool("convert") || !testfiles::HaveTool("compare"))
            GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_EQ(testfiles::Run("convert -size 13x7 gradient:red-blue -type TrueColor BMP3:'" + (dir / "p24.bmp") + "'"), 0);
        ASSERT_EQ(testfiles::Run("convert -size 13x7 gradient:red-blue -type TrueColor -alpha set "
                                 "-define bmp:format=bmp4 '" + (dir / "p32.bmp") + "'"),
            0);
    }

    // Writes the picture as a BMP and counts the pixels that differ from the original file.
    long Differences(const std::string& original, const ov::DibPicture& p, const std::string& name)
    {
        const std::string back = dir / name;
        if (!testfiles::SaveBmp(back, p))
            return -1;
        return testfiles::CompareAE(dir / original, back);
    }

    testfiles::ScratchDir dir;
};

struct Source {
    const char* file;
    uint16_t bits;
    int32_t rowBytes;
};
const Source kSources[] = {{"p24.bmp", 24, 40}, {"p32.bmp", 32, 52}};

TEST_F(PicturePeer, ThroughEnumEntryRecords)
{
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.file);
        const ov::DibPicture p = testfiles::LoadBmp(dir / s.file);
        ASSERT_FALSE(p.IsNull());
        EXPECT_EQ(p.Width(), 13);
        EXPECT_EQ(p.Height(), 7);
        EXPECT_EQ(p.BitCount(), s.bits);
        EXPECT_EQ(p.RowBytes(), s.rowBytes);
        EXPECT_EQ(Differences(s.file, p, "loaded.bmp"), 0);

        CAttributesCollection a;
        Ckor_AttributeValue* e = a.Add("Стиль", "Маркер", OV_ATTR_ENUM, 0, 0);
        e->AddEnumValue(0, "без картинки");
        e->AddEnumValue(1, "градиент", p);
        std::vector<uint8_t> bytes(static_cast<size_t>(a.GetSerializeSize()));
        ASSERT_EQ(a.Serialize(bytes.data(), 0, bytes.size()), static_cast<int>(bytes.size()));

        CAttributesCollection b;
        ASSERT_EQ(b.Serialize(bytes.data(), 1, bytes.size()), static_cast<int>(bytes.size()));
        const ov::DibPicture* back = b.Item("Стиль", "Маркер")->GetEnumBitmap(1);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Differences(s.file, *back, "enum.bmp"), 0);
    }
}

TEST_F(PicturePeer, ThroughButtonRecordsAndFiles)
{
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.file);
        COV_ButtonValue button;
        button.SetTitle("Градиент");
        button.SetHBitmap(testfiles::LoadBmp(dir / s.file));
        ASSERT_NE(button.GetHBitmap(), nullptr);

        std::vector<uint8_t> bytes(static_cast<size_t>(button.GetSerializeSize()));
        EXPECT_EQ(bytes.size(), 188u + 7 * s.rowBytes);
        ASSERT_EQ(button.Serialize(bytes.data(), 0, bytes.size()), static_cast<int>(bytes.size()));
        COV_ButtonValue fromRecord;
        ASSERT_EQ(fromRecord.Serialize(bytes.data(), 1, bytes.size()), static_cast<int>(bytes.size()));
        ASSERT_NE(fromRecord.GetHBitmap(), nullptr);
        EXPECT_EQ(Differences(s.file, *fromRecord.GetHBitmap(), "record.bmp"), 0);

        const std::string path = dir / "button.bin";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const int64_t at = 12;
        EXPECT_EQ(button.Write(fd, &at), 1);
        COV_ButtonValue fromFile;
        EXPECT_EQ(fromFile.Read(fd, &at), 1);
        ::close(fd);
        ASSERT_NE(fromFile.GetHBitmap(), nullptr);
        EXPECT_STREQ(fromFile.GetTitle(), "Градиент");
        EXPECT_EQ(Differences(s.file, *fromFile.GetHBitmap(), "file.bmp"), 0);
    }
}

TEST_F(PicturePeer, DisplayImagesMatchTheOriginal)
{
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.file);
        const ov::DibPicture p = testfiles::LoadBmp(dir / s.file);
        const QImage image = p.ToQImage();
        ASSERT_FALSE(image.isNull());
        const std::string png = dir / "shown.png";
        ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
        EXPECT_EQ(testfiles::CompareAE(dir / s.file, png), 0);
        if (s.bits == 32) {
            EXPECT_EQ(ov::DibPicture::FromQImage(image), p);
        }
    }
    EXPECT_TRUE(ov::DibPicture::Create(4, 4, 8).ToQImage().isNull());
}

}  // namespace
