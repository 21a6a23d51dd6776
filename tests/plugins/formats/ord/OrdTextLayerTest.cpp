// Text layers in the own format, saved through the document save and read back through OV_Read:
// parts with their fonts, character sets and Windows-1251 bytes, spacing, transforms and the
// rendered picture; records whose counts, sizes or picture do not fit them.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "OrdFile.h"
#include "OrdTestSupport.h"
#include "context/Layer.h"
#include "platform/Cp1251.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "vector/text/TextPart.h"
#include "vector/text/TextRecords.h"
#include "vector/text/TextTransform.h"

namespace {

// The data of the first item in a saved file starts behind the file header and that item's own
// header. For a text layer it holds an 8-byte item count, then one 12-byte entry per item whose
// first 8 bytes are the file offset of the item's record.
constexpr uint64_t kTextData = kOrdHeaderSize + kOrdItemHeaderSize;

// The zero-initialised struct gives the character set, weight, italic flag and size to the caller;
// the other values are fixed and non-zero, so that a field lost on the way through the file shows
// up as a difference.
tagOV_FONT_ATTRIBUTES Font(uint8_t charset, int weight, uint8_t italic, int twips)
{
    tagOV_FONT_ATTRIBUTES a{};
    a.size = twips;
    a.lf.lfHeight = -16;
    a.lf.lfWidth = 3;
    a.lf.lfWeight = weight;
    a.lf.lfItalic = italic;
    a.lf.lfCharSet = charset;
    // At most size - 1 characters are copied, so the last byte of the zeroed face name stays zero
    // and ends the string.
    std::strncpy(a.lf.lfFaceName, "Liberation Sans", sizeof a.lf.lfFaceName - 1);
    a.color = 0x00123456;
    return a;
}

// Layers are freed through DeleteObject, so a unique_ptr needs this instead of its plain delete.
struct TextLayerDeleter {
    void operator()(CTextLayer* l) const { l->DeleteObject(); }
};
using TextPtr = std::unique_ptr<CTextLayer, TextLayerDeleter>;

// The document is built from app, so app must stay declared before it: members are made in order
// and destroyed in reverse. The layer pointer is only borrowed from the document's layer list and
// is never freed here.
struct OrdText : ::testing::Test {
    OrdApp app;
    std::unique_ptr<OrdDocument> document = std::make_unique<OrdDocument>(app);
    CTextLayer* layer = nullptr;

    // Puts an empty text layer into the document at index 0. A fatal failure here keeps the test
    // body from running, so tests may use layer unchecked.
    void SetUp() override
    {
        COV_TextInfo info(&app);
        ASSERT_EQ(document->layers.AddLayer(&info, 0), 0);
        layer = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(document->layers.GetLayer(0)));
        ASSERT_NE(layer, nullptr);
    }

    // Two lines of three parts: Russian and Greek, bold and italic, a rotation and its picture.
    void AddItem(double x)
    {
        // Add gives the index of the new item, which GetAt turns into the item to fill.
        Ckor_TextItem* item = layer->GetAt(layer->Add(0));
        const COV_Point3DD binding(x, 50, 0);
        item->SetBinding(&binding);
        for (int l = 0; l < 2; ++l) {
            Ckor_LineItem* line = item->InsertLine(-1);
            for (int k = 0; k < 3; ++k) {
                Ckor_PartItem* part = line->InsertPart(-1);
                // The middle part of each line is Greek (character set 161), the others are
                // Russian (204). For l = 1, k = 2 the part is bold, italic, 240 twips high and
                // reads "Строка 12".
                const bool greek = k == 1;
                part->SetAttributes(Font(greek ? 161 : 204, k == 2 ? 700 : 400, l == 1 ? 1 : 0, 200 + 20 * k));
                const std::string utf8 = greek ? "Ωμέγα" : "Строка " + std::to_string(l) + std::to_string(k);
                // Only the Russian text goes through the Windows-1251 conversion. The Greek part
                // is handed over as single bytes of its own character set, so the bytes must
                // survive without being taken for Windows-1251.
                part->SetString(greek ? "\xD9\xEC\xDD\xE3\xE1" : ov::Utf8ToCp1251(utf8).c_str());
            }
        }
        item->SetSpace(3, -2);
        item->GetTransforms()->InitTransform(OV_TRANSFORM_ROTATE, 1);
        item->SetAngle(30);
        // Updated last, once the parts, the spacing and the angle are all in place.
        item->UpdateItem(nullptr);
    }

    std::string Save(const char* name)
    {
        const std::string path = OrdTestDir() + "/" + name;
        EXPECT_EQ(document->Save(path), 2);
        return path;
    }

    // Returns the reader's own answer, or -1 when the file does not open or does not hold exactly
    // one item; in that case the read pointer is left as it was. The file is closed on return,
    // while the layer lives on with the caller.
    int Read(const std::string& path, TextPtr* read)
    {
        OpenedOrd file(app, path);
        if (!file.Ok() || file.File().GetSize() != 1)
            return -1;
        EXPECT_NE(dynamic_cast<COV_TextInfo*>(file.File().GetItem(0)), nullptr);
        read->reset(new CTextLayer(&app));
        return OrdModule::Get().read(&file.File(), 0, nullptr, static_cast<Ckor_LayerObject*>(read->get()), nullptr);
    }
};

// Copies the pixels of an item's picture so that two pictures can be compared by value. An item
// without a picture gives an empty vector.
std::vector<uint8_t> Picture(Ckor_TextItem* item)
{
    ov::BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    item->GetRepresent(header, bits);
    if (!header || !bits)
        return {};
    const auto& h = header->bmiHeader;
    // Bitmap rows are padded to whole 4-byte words: 24 bits at width 5 are 120 bits, (120 + 31) /
    // 32 = 4 words, 16 bytes.
    const size_t row = 4 * ((static_cast<size_t>(h.biBitCount) * static_cast<size_t>(h.biWidth) + 31) / 32);
    return std::vector<uint8_t>(bits, bits + row * static_cast<size_t>(h.biHeight));
}

// Asks twice: a null buffer gives the size, the second call fills a buffer of that size.
std::vector<uint8_t> Parameters(CTrasformFUNC* step)
{
    std::vector<uint8_t> data(static_cast<size_t>(step->ArchiveParameters(nullptr, 0)));
    step->ArchiveParameters(data.data(), 0);
    return data;
}

}  // namespace

TEST_F(OrdText, ItemsReadBackWithPartsTransformsAndPicture)
{
    AddItem(100);
    AddItem(-20);
    const std::string path = Save("text.ord");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // The part texts lie in the file as their Windows-1251 bytes.
    const std::string text(bytes.begin(), bytes.end());
    const std::string russian = ov::Utf8ToCp1251("Строка 12");
    // The search includes the closing zero, so only a text that ends there matches.
    const size_t part = text.find(russian + '\0');
    ASSERT_NE(part, std::string::npos);
    EXPECT_NE(text.find(std::string("\xD9\xEC\xDD\xE3\xE1") + '\0'), std::string::npos);
    // iconv reads the part's bytes and its zero as the text; its length field is just before.
    if (HaveTool("iconv")) {
        EXPECT_EQ(IconvFields(path, {{part, russian.size() + 1}}), std::vector<std::string>{"Строка 12"});
    }
    uint32_t length = 0;
    std::memcpy(&length, bytes.data() + part - 4, 4);
    // The length field leaves the zero out: "Строка 12" counts 9 although 10 bytes are stored.
    EXPECT_EQ(length, russian.size());

    TextPtr read;
    ASSERT_EQ(Read(path, &read), 1);
    ASSERT_EQ(read->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Ckor_TextItem* want = layer->GetAt(i);
        Ckor_TextItem* got = read->GetAt(i);
        ASSERT_EQ(got->GetLinesCount(), 2);
        for (int l = 0; l < 2; ++l) {
            ASSERT_EQ(got->GetLine(l)->GetPartsCount(), 3);
            for (int k = 0; k < 3; ++k) {
                Ckor_PartItem* a = want->GetLine(l)->GetPart(k);
                Ckor_PartItem* b = got->GetLine(l)->GetPart(k);
                EXPECT_STREQ(b->GetString(), a->GetString());
                const tagOV_FONT_ATTRIBUTES& fa = *a->GetAttributes();
                const tagOV_FONT_ATTRIBUTES& fb = *b->GetAttributes();
                EXPECT_EQ(fb.size, fa.size);
                EXPECT_EQ(fb.color, fa.color);
                EXPECT_EQ(fb.lf.lfHeight, fa.lf.lfHeight);
                EXPECT_EQ(fb.lf.lfWidth, fa.lf.lfWidth);
                EXPECT_EQ(fb.lf.lfWeight, fa.lf.lfWeight);
                EXPECT_EQ(fb.lf.lfItalic, fa.lf.lfItalic);
                EXPECT_EQ(fb.lf.lfCharSet, fa.lf.lfCharSet);
                EXPECT_STREQ(fb.lf.lfFaceName, fa.lf.lfFaceName);
            }
        }
        int32_t sx = 0, sy = 0;
        got->GetSpace(&sx, &sy);
        EXPECT_EQ(sx, 3);
        EXPECT_EQ(sy, -2);
        CTrasformFUNC* rotate = got->GetTransforms()->GetTransformType(OV_TRANSFORM_ROTATE);
        ASSERT_NE(rotate, nullptr);
        EXPECT_EQ(Parameters(rotate), Parameters(want->GetTransforms()->GetTransformType(OV_TRANSFORM_ROTATE)));
        const std::vector<uint8_t> picture = Picture(want);
        // Checked before the comparison, because two missing pictures would compare equal.
        EXPECT_FALSE(picture.empty());
        EXPECT_EQ(Picture(got), picture);
        EXPECT_EQ(got->GetBinding()->x, want->GetBinding()->x);
    }
}

// Sizes and counts that do not fit their record end what is read of that item; the layer goes
// on with the next.
TEST_F(OrdText, DamagedRecordsStayInside)
{
    // The first item is the one damaged; the second shows whether reading goes on behind it.
    AddItem(0);
    AddItem(10);
    const std::string path = Save("text-damaged.ord");
    const std::vector<uint8_t> good = ReadBytes(path);
    auto record = [](const std::vector<uint8_t>& b, int k) {
        uint64_t offset = 0;
        std::memcpy(&offset, b.data() + kTextData + 8 + 12 * k, 8);
        return offset;
    };
    // The type of v decides how many bytes are overwritten, so each case below spells out a 4-byte
    // or 8-byte value.
    auto put = [](std::vector<uint8_t>& b, uint64_t at, auto v) { std::memcpy(b.data() + at, &v, sizeof v); };
    // Walks item 0 to its transform count; its offset.
    auto transforms = [&](const std::vector<uint8_t>& b) {
        // The line count lies 140 bytes into the record. Each line is a 4-byte part count and its
        // parts; each part is 60 bytes, with the text length at 56, then the text and a zero. With
        // texts of 9, 5 and 9 bytes a line takes 4 + 70 + 66 + 70 = 210 bytes, so the transform
        // count lies at 140 + 4 + 420 = 564.
        uint64_t at = record(b, 0) + 140;
        uint32_t lines = 0;
        std::memcpy(&lines, b.data() + at, 4);
        at += 4;
        for (uint32_t l = 0; l < lines; ++l) {
            uint32_t parts = 0;
            std::memcpy(&parts, b.data() + at, 4);
            at += 4;
            for (uint32_t k = 0; k < parts; ++k) {
                uint32_t n = 0;
                std::memcpy(&n, b.data() + at + 56, 4);
                at += 60 + n + 1;
            }
        }
        return at;
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each case spoils one field of item 0 or the item count. The first part starts at 148, behind
    // the line count and the first part count, hence 148 + 56 for its text length.
    const Case cases[] = {
        {"item count 2^40", [&](std::vector<uint8_t>& b) { put(b, kTextData, uint64_t{1} << 40); }},
        {"line count", [&](std::vector<uint8_t>& b) { put(b, record(b, 0) + 140, uint32_t{0xFFFFFFFF}); }},
        {"part length", [&](std::vector<uint8_t>& b) { put(b, record(b, 0) + 148 + 56, uint32_t{0x7FFFFFFF}); }},
        {"transform size 10^9", [&](std::vector<uint8_t>& b) { put(b, transforms(b) + 12, uint32_t{1000000000}); }},
        {"transform size off by one", [&](std::vector<uint8_t>& b) {
             uint32_t size = 0;
             std::memcpy(&size, b.data() + transforms(b) + 12, 4);
             // A size one short still fits the file, so it cannot be caught by a bounds check
             // alone, unlike the 10^9 above.
             put(b, transforms(b) + 12, size - 1);
         }},
        {"picture 100000 x 100000", [&](std::vector<uint8_t>& b) {
             // The field at 132 is an offset from the start of the file, and the picture begins
             // with its width and height as 8-byte integers.
             uint64_t picture = 0;
             std::memcpy(&picture, b.data() + record(b, 0) + 132, 8);
             put(b, picture, int64_t{100000});
             put(b, picture + 8, int64_t{100000});
         }},
        {"picture outside its record", [&](std::vector<uint8_t>& b) { put(b, record(b, 0) + 132, uint64_t{8}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the undamaged bytes each time, so the damages do not add up.
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        const std::string damaged = OrdTestDir() + "/text-damaged-case.ord";
        WriteBytes(damaged, bytes);
        TextPtr read;
        ASSERT_EQ(Read(damaged, &read), 1);
        // A count beyond the file reads the entries the file can hold after the count.
        ASSERT_GE(read->GetCount(), 2);
        // Each entry takes 12 bytes, so no more than size / 12 of them can lie in the file.
        ASSERT_LE(static_cast<size_t>(read->GetCount()), bytes.size() / 12);
        // The second item reads whole.
        EXPECT_EQ(read->GetAt(1)->GetLinesCount(), 2);
        EXPECT_EQ(Picture(read->GetAt(1)), Picture(layer->GetAt(1)));
    }
}

// An item whose stored picture cannot be used renders itself, but not into pictures of more
// than 64 MiB (in a file smaller than that): damaged spacing asks for 150 MB.
TEST_F(OrdText, DamagedItemRendersOnlyWithinTheFile)
{
    AddItem(0);
    const std::string path = Save("text-render.ord");
    const std::vector<uint8_t> good = ReadBytes(path);
    uint64_t record = 0;
    std::memcpy(&record, good.data() + kTextData + 8, 8);
    struct Case {
        const char* name;
        int32_t spacing;
        bool rendered;
    };
    // The small spacing is the control: it proves that an item without a usable stored picture
    // does render itself, so the missing picture at 3000 comes from the size alone.
    const Case cases[] = {{"stored spacing", 3, true}, {"spacing of 3000", 3000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        // The picture offset points outside the record; both spacing values are set, and the
        // item is opaque, so that the spacing widens its picture.
        const uint64_t outside = 8;
        const int32_t opaque = 0;
        std::memcpy(bytes.data() + record + 132, &outside, 8);
        std::memcpy(bytes.data() + record + 72, &c.spacing, 4);
        std::memcpy(bytes.data() + record + 76, &c.spacing, 4);
        std::memcpy(bytes.data() + record + 84, &opaque, 4);
        const std::string damaged = OrdTestDir() + "/text-render-case.ord";
        WriteBytes(damaged, bytes);
        TextPtr read;
        // Set up after the damaged file is written, so that only the read and what follows is
        // watched. The 16 MiB limit is far below the picture asked for, which shows that its
        // memory was not even requested.
        LargestAllocation watch;
        ASSERT_EQ(Read(damaged, &read), 1);
        EXPECT_LT(watch.Bytes(), size_t{16} << 20);
        ASSERT_EQ(read->GetCount(), 1);
        // The lines are read in both cases; only the picture depends on the spacing.
        EXPECT_EQ(read->GetAt(0)->GetLinesCount(), 2);
        EXPECT_EQ(Picture(read->GetAt(0)).empty(), !c.rendered);
    }
}
