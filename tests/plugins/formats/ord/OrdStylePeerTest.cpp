// The style records against real peers: GUIDs against python3's uuid module and names against
// iconv; picture fills against ImageMagick's BGRA rows and Qt's reading of its PNG; pictures of
// older depths against Qt's BMP reader.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <QImage>

#include "OrdStyleTestSupport.h"
#include "platform/Dib.h"
#include "styles/StylePolygonItem.h"
#include "RequirePeers.h"

namespace {

// Compares style records with what independent tools make of the same data. Two tests write a
// layer to a file, pick GUIDs, names or picture rows out of its bytes at fixed offsets, compare
// them with the tools' output, and then read the file back into a second layer. The third builds a
// polygon section by hand, because it needs 24-bit rows, and passes it straight to the parser and
// the style maker without a file. The helpers turn bytes, images and text files into values that
// can be compared.
std::string Hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Compares pixel bytes only, row by row, so padding and attached metadata don't count. The width
// times 4 holds for 32-bit formats alone. Two null images count as equal, so callers first check
// that they have a picture.
bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.width()) * 4) != 0)
            return false;
    return true;
}

// A last line without a newline is still returned, which the name cut out with dd relies on. A
// file that can't be opened gives an empty list, so the comparison with expected lines fails.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A polygon section of one style whose first fill is a picture with the given description and
// rows, followed by a solid fill of colour 0x445566.
std::vector<uint8_t> PictureSection(int32_t width, int32_t height, int32_t rowBytes, uint16_t bits,
                                    const std::vector<uint8_t>& rows)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    // The style count, followed by a 104-byte record header: GUID 16, name 64, then 4 + 4 + 8 + 4
    // and the item count 4.
    w.U32(1);
    const ov::GUID guid = ov::NewGuid();
    w.Write(guid);
    w.WriteZeros(64);
    w.U32(0);
    w.I32(1);
    w.F64(1.0);
    w.I32(0);
    w.U32(2);
    // After the type come 56 bytes of fill settings, then the length L, the 24-byte description
    // and the rows.
    w.U32(ORD_FILL_ITEM_PICTURE);
    w.U32(0);
    w.F64(1.0);
    w.WriteZeros(16);
    w.U32(0);
    w.F64(0.0);
    w.F64(1.0);
    w.F64(1.0);
    // L counts the description and the rows: 360 bytes of rows give 384.
    w.U32(static_cast<uint32_t>(kOrdBitmapSize + rows.size()));
    w.I32(0);
    w.I32(width);
    w.I32(height);
    w.I32(rowBytes);
    w.U16(1);
    w.U16(bits);
    w.U32(0);
    w.WriteBytes(rows.data(), rows.size());
    // Lies directly behind the rows, so it is found only if the reader advances by L. Its body
    // opens with the same 32 bytes of layout as the picture's, and the colour follows them.
    w.U32(ORD_FILL_ITEM_SIMPLE);
    w.U32(0);
    w.F64(1.0);
    w.WriteZeros(16);
    w.U32(0);
    w.U32(0x445566);
    w.U32(0);
    w.I32(0);
    return bytes;
}

// The application comes first because the source layer is made from it and must go before it.
struct OrdStylePeer : ::testing::Test {
    StyleApp app;
    VectorPtr source = EmptyVectorLayer(app);
    std::string dir = OrdTestDir();
};

}  // namespace

TEST_F(OrdStylePeer, GuidsAgainstPythonAndNamesAgainstIconv)
{
    if (!HaveTool("python3") || !HaveTool("iconv"))
        OV_PEER_MISSING() << "python3 or iconv is missing";
    const char* letters[4] = {"Л", "М", "П", "Т"};
    std::vector<std::string> names;
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        std::string name;
        // 63 letters fill the 64-byte field up to its closing zero: one byte each in CP1251,
        // though two each in UTF-8. The first letter differs by kind, so mixed-up sections would
        // show.
        for (int i = 0; i < 63; ++i)
            name += i % 2 ? "я" : letters[kind - 1];
        source->GetStyleSet()->CreateStyle(kind)->SetName(name.c_str());
        names.push_back(name);
    }
    const StyleFile file = WriteStyleFile(app, {source.get()}, "peer-names.ord");
    const std::vector<uint8_t> bytes = ReadBytes(file.path);

    std::ofstream script(dir + "/guids.py");
    script << "import uuid\n";
    std::ofstream fields(dir + "/names.cp1251", std::ios::binary);
    std::vector<std::string> stored;
    for (int k = 0; k < 4; ++k) {
        // Each section holds one style, so its record starts right after the 4-byte count, with
        // the GUID in bytes 0 to 15 and the name in bytes 16 to 79, whatever the kind.
        const uint64_t header = EntryAt(bytes, file.styleSets[0], k).offset + 4;
        ASSERT_LE(header + 100, bytes.size());
        COV_StyleObject* style = StyleOfKindAt(source->GetStyleSet(), k + 1, 0);
        // The 36 characters from position 1 are the GUID without its enclosing braces. bytes_le
        // stores the first three groups low byte first: 00112233-4455-6677 becomes 33221100 5544
        // 7766.
        script << "print(uuid.UUID('" << ov::GuidToString(StyleGuid(style)).substr(1, 36) << "').bytes_le.hex())\n";
        style->Release();
        stored.push_back(Hex(bytes.data() + header, 16));
        const char* name = reinterpret_cast<const char*>(bytes.data() + header + 16);
        EXPECT_EQ(name[63], 0);
        // Stops at the closing zero and ends each name with a newline, so that iconv's output has
        // one line per style.
        fields.write(name, static_cast<std::streamsize>(strnlen(name, 64)));
        fields << '\n';
        // The same field cut out with dd, as the record lies in the file.
        if (k == 0) {
            ASSERT_TRUE(RunCommand("dd if='" + file.path + "' bs=1 skip=" + std::to_string(header + 16) +
                                   " count=64 status=none | tr -d '\\000' | iconv -f CP1251 -t UTF-8 > '" + dir +
                                   "/dd-name.txt'"));
        }
    }
    // Both files must be flushed before the commands read them, or the tools could see only part
    // of the data.
    script.close();
    fields.close();
    // The system's interpreter where there is one: it starts faster than a version manager's shim.
    const std::string python = HaveTool("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    ASSERT_TRUE(RunCommand(python + " '" + dir + "/guids.py' > '" + dir + "/guids.txt'"));
    ASSERT_TRUE(RunCommand("iconv -f CP1251 -t UTF-8 '" + dir + "/names.cp1251' > '" + dir + "/names.txt'"));
    EXPECT_EQ(Lines(dir + "/guids.txt"), stored);
    EXPECT_EQ(Lines(dir + "/names.txt"), names);
    EXPECT_EQ(Lines(dir + "/dd-name.txt"), std::vector<std::string>{names[0]});

    VectorPtr target = EmptyVectorLayer(app);
    ASSERT_EQ(ReadStyleFile(app, file.path, target.get()), 1);
    ExpectSameSets(source->GetStyleSet(), target->GetStyleSet());
}

TEST_F(OrdStylePeer, PictureFillAgainstImageMagick)
{
    if (!HaveTool("convert"))
        OV_PEER_MISSING() << "ImageMagick is missing";
    const std::string png = dir + "/p.png";
    // Opaque: the kernel keeps a fill's picture as the device draws it, over black, so the rows
    // of a translucent picture would not be ImageMagick's.
    ASSERT_TRUE(RunCommand("convert -size 16x16 plasma:fractal -alpha opaque PNG32:'" + png + "' && convert '" + png +
                           "' -flip -depth 8 bgra:'" + dir + "/p.bgra'"));
    const QImage loaded(QString::fromStdString(png));
    ASSERT_FALSE(loaded.isNull());
    COV_StylePolygon* polygon = source->GetStyleSet()->CreateStyle(OV_STYLE_POLYGON)->GetStylePolygon();
    polygon->AddPicture(app.GetKor(), &loaded, 5.0, 2.0, 0.5, 0, 1.0, nullptr, 0);
    // A null image and, below, a null pointer must both give a fill without a picture, not a
    // missing item.
    const QImage null;
    polygon->AddPicture(app.GetKor(), &null, 0.0, 1.0, 1.0, 0, 1.0, nullptr, 0);
    polygon->AddPicture(app.GetKor(), nullptr, 0.0, 1.0, 1.0, 0, 1.0, nullptr, 0);
    const StyleFile file = WriteStyleFile(app, {source.get()}, "peer-picture.ord");
    const std::vector<uint8_t> bytes = ReadBytes(file.path);
    const ORD_DIRECTORY_ENTRY section = EntryAt(bytes, file.styleSets[0], 2);
    // The picture's rows take 16 * 16 * 4 = 1024 bytes and its body 84 + 1024. A fill without a
    // picture ends after its zero length, at 56 + 4 = 60 bytes, with no description.
    EXPECT_EQ(section.length, 4u + 104 + (4 + 84 + 1024) + 2 * (4 + 60));
    // The first item's body: past the section's count, the 104-byte header and the item type.
    const uint64_t body = section.offset + 4 + 104 + 4;
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + body + 56, 4);
    EXPECT_EQ(length, 24u + 1024);
    const std::vector<uint8_t> rows(bytes.begin() + static_cast<ptrdiff_t>(body + 84),
                                    bytes.begin() + static_cast<ptrdiff_t>(body + 84 + 1024));
    EXPECT_EQ(rows, ReadBytes(dir + "/p.bgra"));
    // Bodies of the second and third items, each 4 bytes past the end of the item before it
    // because of the type word.
    for (uint64_t empty : {body + 84 + 1024 + 4, body + 84 + 1024 + 4 + 60 + 4}) {
        std::memcpy(&length, bytes.data() + empty + 56, 4);
        EXPECT_EQ(length, 0u);
    }

    VectorPtr target = EmptyVectorLayer(app);
    ASSERT_EQ(ReadStyleFile(app, file.path, target.get()), 1);
    COV_StylePolygon* back = target->GetStyleSet()->GetPolygon(0);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetItemCount(), 3);
    const QImage* picture = back->GetItem(0)->GetPictureItem()->GetBitmap();
    ASSERT_NE(picture, nullptr);
    // Pixels, not the colour space that Qt's PNG reader attaches.
    EXPECT_TRUE(SamePixels(*picture, loaded.convertToFormat(QImage::Format_ARGB32)));
    EXPECT_EQ(back->GetItem(1)->GetPictureItem()->GetBitmap(), nullptr);
    EXPECT_EQ(back->GetItem(2)->GetPictureItem()->GetBitmap(), nullptr);
    back->Release();
}

TEST_F(OrdStylePeer, PictureOfAnOlderDepthAgainstQtsBmpReader)
{
    if (!HaveTool("convert"))
        OV_PEER_MISSING() << "ImageMagick is missing";
    const std::string bmp = dir + "/p24.bmp";
    ASSERT_TRUE(RunCommand("convert -size 13x9 plasma:fractal -type TrueColor BMP3:'" + bmp + "'"));
    const std::vector<uint8_t> file = ReadBytes(bmp);
    // 54 bytes are the 14-byte file header and the 40-byte info header that are copied out below.
    ASSERT_GE(file.size(), 54u);
    ov::BITMAPFILEHEADER fh;
    ov::BITMAPINFOHEADER ih;
    std::memcpy(&fh, file.data(), sizeof fh);
    std::memcpy(&ih, file.data() + sizeof fh, sizeof ih);
    ASSERT_EQ(ih.biBitCount, 24);
    ASSERT_EQ(ih.biWidth, 13);
    // A positive height means that the rows are stored bottom up, so they can go into the section
    // as they are.
    ASSERT_EQ(ih.biHeight, 9);
    // 13 pixels of 3 bytes take 39, padded to 40 per row; nine rows make 360.
    ASSERT_GE(file.size(), fh.bfOffBits + 360u);
    const std::vector<uint8_t> rows(file.begin() + fh.bfOffBits, file.begin() + fh.bfOffBits + 360);
    const QImage expected = QImage(QString::fromStdString(bmp)).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(expected.isNull());

    struct Case {
        int32_t rowBytes;
        size_t rowsStored;
        bool picture;
    };
    // 38 bytes per row is less than 13 pixels of 24 bits take: the fill keeps no picture, and
    // the solid fill after it is read from its own place.
    for (const Case c : {Case{40, 360, true}, Case{38, 342, false}}) {
        SCOPED_TRACE(c.rowBytes);
        const std::vector<uint8_t> stored(rows.begin(), rows.begin() + static_cast<ptrdiff_t>(c.rowsStored));
        const std::vector<uint8_t> section = PictureSection(13, 9, c.rowBytes, 24, stored);
        OrdPolygonStyles list;
        // A row that is too short is no parse error: the section is accepted in both cases and
        // only the bitmap is missing.
        ASSERT_TRUE(ParsePolygonSection(section.data(), section.size(), &list));
        VectorPtr layer = EmptyVectorLayer(app);
        MakePolygonStyles(app.GetKor(), layer->GetStyleSet(), list);
        COV_StylePolygon* polygon = layer->GetStyleSet()->GetPolygon(0);
        ASSERT_NE(polygon, nullptr);
        ASSERT_EQ(polygon->GetItemCount(), 2);
        const QImage* picture = polygon->GetItem(0)->GetPictureItem()->GetBitmap();
        if (c.picture) {
            ASSERT_NE(picture, nullptr);
            EXPECT_TRUE(SamePixels(*picture, expected));
        } else {
            EXPECT_EQ(picture, nullptr);
        }
        ASSERT_NE(polygon->GetItem(1)->GetSimpleItem(), nullptr);
        // The colour comes out right only if the reader passed the refused picture by its stored
        // length.
        EXPECT_EQ(polygon->GetItem(1)->GetSimpleItem()->GetFillColor(), 0x445566u);
        polygon->Release();
    }
}
