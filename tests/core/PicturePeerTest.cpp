// Pictures made by ImageMagick travel through enum entries, button records and the button's
// file form and come back pixel for pixel. A width of 13 makes the 4-byte DIB rows differ from
// 2-byte BITMAP rows, so a wrong row size shows as shifted pixels.

#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QImage>

#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "core/AttributesCollection.h"
#include "core/ButtonValue.h"
#include "RequirePeers.h"

namespace {

// Each test gets a new fixture, and so its own folder with freshly made source pictures.
class PicturePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testfiles::HaveTool("convert") || !testfiles::HaveTool("compare"))
            OV_PEER_MISSING() << "ImageMagick is not installed";
        ASSERT_EQ(testfiles::Run("convert -size 13x7 gradient:red-blue -type TrueColor BMP3:'" + (dir / "p24.bmp") + "'"), 0);
        // The V4 header carries an alpha mask, which makes this file 32 bits per pixel; the BMP3
        // file above has 24.
        ASSERT_EQ(testfiles::Run("convert -size 13x7 gradient:red-blue -type TrueColor -alpha set "
                                 "-define bmp:format=bmp4 '" + (dir / "p32.bmp") + "'"),
            0);
    }

    // Writes the picture as a BMP and counts the pixels that differ from the original file.
    long Differences(const std::string& original, const ov::DibPicture& p, const std::string& name)
    {
        // A picture that cannot be saved, or a comparison that fails, gives -1. The tests expect
        // exactly 0, so neither can pass as equal.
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
// Rows are padded to 4 bytes: 13 * 3 = 39 becomes 40, while 13 * 4 = 52 needs no padding.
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
        // Loading and saving alone must lose nothing; otherwise a difference found further down
        // could not be blamed on the records.
        EXPECT_EQ(Differences(s.file, p, "loaded.bmp"), 0);

        CAttributesCollection a;
        Ckor_AttributeValue* e = a.Add("Стиль", "Маркер", OV_ATTR_ENUM, 0, 0);
        // One entry without a picture and one with it, so the reader has to tell the two forms
        // apart.
        e->AddEnumValue(0, "без картинки");
        e->AddEnumValue(1, "градиент", p);
        std::vector<uint8_t> bytes(static_cast<size_t>(a.GetSerializeSize()));
        // The second argument chooses the direction, 0 to write and 1 to read. Both return the
        // number of bytes handled, which must equal the size computed beforehand.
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
        // The pixel rows come on top of 188 other bytes: 188 + 7 * 40 = 468 for 24 bits, and 188 +
        // 7 * 52 = 552 for 32 bits.
        EXPECT_EQ(bytes.size(), 188u + 7 * s.rowBytes);
        ASSERT_EQ(button.Serialize(bytes.data(), 0, bytes.size()), static_cast<int>(bytes.size()));
        COV_ButtonValue fromRecord;
        ASSERT_EQ(fromRecord.Serialize(bytes.data(), 1, bytes.size()), static_cast<int>(bytes.size()));
        ASSERT_NE(fromRecord.GetHBitmap(), nullptr);
        EXPECT_EQ(Differences(s.file, *fromRecord.GetHBitmap(), "record.bmp"), 0);

        const std::string path = dir / "button.bin";
        // Opened for both directions because the same descriptor is read back after writing.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // A start other than 0 shows that the position is respected; Write and Read must be given
        // the same one.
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
        // PNG is lossless, so any difference comes from ToQImage.
        const std::string png = dir / "shown.png";
        ASSERT_TRUE(image.save(QString::fromStdString(png), "PNG"));
        EXPECT_EQ(testfiles::CompareAE(dir / s.file, png), 0);
        // Only the 32-bit picture is also converted back and compared as a whole.
        if (s.bits == 32) {
            EXPECT_EQ(ov::DibPicture::FromQImage(image), p);
        }
    }
    // ToQImage has no form for 8 bits per pixel and returns a null image.
    EXPECT_TRUE(ov::DibPicture::Create(4, 4, 8).ToQImage().isNull());
}

TEST(DibPicture, ImagesForDisplayAreUprightAndKeepUnusedAlphaOpaque)
{
    // Two rows: memory row 0 is the bottom of the picture.
    ov::DibPicture p = ov::DibPicture::Create(1, 2, 32);
    // Bytes in memory run blue, green, red, alpha.
    const uint8_t bottom[4] = {0, 0, 255, 0};   // red, alpha byte unused
    const uint8_t top[4] = {255, 0, 0, 0};      // blue
    std::memcpy(p.Row(0), bottom, 4);
    std::memcpy(p.Row(1), top, 4);
    // While all alpha bytes are 0 the channel counts as unused, and the image is opaque RGB32.
    // Taking the zeros literally would make the picture invisible.
    EXPECT_FALSE(p.HasAlpha());
    QImage image = p.ToQImage();
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgb(255, 0, 0));

    // One non-zero alpha byte is enough to make the channel count for the whole picture. The blue
    // pixel, whose byte is still 0, then turns fully transparent.
    p.Row(0)[3] = 128;
    EXPECT_TRUE(p.HasAlpha());
    image = p.ToQImage();
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(0, 1)), 128);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);

    // Sizes must be positive and the depth supported. The last case is valid in each value alone,
    // but a row would take 0x7FFFFFFF * 4 = 8589934588 bytes, more than 32 bits can hold.
    struct Invalid {
        int32_t w, h;
        uint16_t bpp;
    } invalid[] = {{0, 1, 24}, {1, 0, 24}, {-1, 1, 24}, {1, 1, 7}, {1, 1, 0}, {0x7FFFFFFF, 1, 32}};
    for (const Invalid& c : invalid)
        EXPECT_TRUE(ov::DibPicture::Create(c.w, c.h, c.bpp).IsNull()) << c.w << " " << c.h << " " << c.bpp;
}

}  // namespace
