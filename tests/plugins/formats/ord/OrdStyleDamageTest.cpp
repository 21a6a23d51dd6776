// Damaged "StyleSet" items: each hand-made case below, and files mutated by zzuf, read without a
// fault or a hang, and the styles read whole before the damage are in the set.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "OrdStyleTestSupport.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleLineTemplate.h"
#include "styles/StylePolygonItem.h"
#include "RequirePeers.h"

namespace {

// Patches single fields of a valid style file, reads the result into an empty layer, and checks
// the reader's answer and which styles survive. The fixture writes the sample file anew for each
// test and keeps its bytes and directory entries; the hand-made cases patch copies of bytes at
// offsets computed from fixed record sizes, while the last test lets a tool mutate the file
// itself. The patching helper copies with memcpy because offsets need not be aligned; a patch past
// the end fails the test and writes nothing, though the caller runs on.
template <class T>
void PutAt(std::vector<uint8_t>& bytes, uint64_t offset, T value)
{
    ASSERT_LE(offset + sizeof(T), bytes.size());
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The sample layer's file and where its records lie.
struct SampleFile {
    StyleFile file;
    std::vector<uint8_t> bytes;
    ORD_DIRECTORY_ENTRY entries[4];
    // The line section's records: the first one is 104 bytes and four items long.
    uint64_t Line(int i) const { return entries[0].offset + 4 + (i == 0 ? 0 : 104 + 4 + 216 + 4 + 208 + 4 + 192 + 4 + 20); }
    // The polygon record's items: gradient, line, marker, picture, simple.
    uint64_t FillItem(int i) const
    {
        // Body sizes of the items before the picture, so the index may be 3 at most. FillItem(3)
        // is the section's offset + 4 + 104 + 56 + 88 + 96, which is the picture's type word.
        const uint64_t sizes[] = {52, 84, 92};
        uint64_t at = entries[2].offset + 4 + 104;
        for (int k = 0; k < i; ++k)
            at += 4 + sizes[k];
        return at;
    }
};

struct OrdStyleDamage : ::testing::Test {
    StyleApp app;
    // Declared after the application it is made from, so it is also destroyed before it.
    VectorPtr source = EmptyVectorLayer(app);
    SampleFile sample;

    void SetUp() override
    {
        const QImage picture = SamplePicture(16, 16);
        FillSampleLayer(app, source.get(), &picture);
        sample.file = WriteStyleFile(app, {source.get()}, "damage-sample.ord");
        ASSERT_TRUE(sample.file.finished);
        sample.bytes = ReadBytes(sample.file.path);
        // Directory order is lines, markers, polygons, texts; the offsets above and the cases
        // below rely on it.
        for (int k = 0; k < 4; ++k)
            sample.entries[k] = EntryAt(sample.bytes, sample.file.styleSets[0], k);
    }

    // Reads damaged bytes into a fresh layer; ReadStyleSet's answer.
    int Read(const std::vector<uint8_t>& bytes, CVectorLayer* layer, const char* name = "damaged.ord")
    {
        // Calls that use the default name overwrite the same file, so each read sees just the
        // bytes it was given.
        const std::string path = OrdTestDir() + "/" + name;
        WriteBytes(path, bytes);
        return ReadStyleFile(app, path, layer);
    }
};

}  // namespace

TEST_F(OrdStyleDamage, HandMadeCasesKeepTheStylesBeforeTheDamage)
{
    // Stops the test if the sample's layout has moved and the fixed sizes no longer lead to the
    // picture item.
    ASSERT_EQ(ValueAt<uint32_t>(sample.bytes, sample.FillItem(3)), ORD_FILL_ITEM_PICTURE);
    const uint64_t picture = sample.FillItem(3) + 4 + 56;   // L, then the description
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int lines, markers, polygons, texts;
        int answer;
    };
    // The four counts are lines, markers, polygons and texts expected in the set, then the
    // reader's answer. A bad count or record costs styles of its own section only and the answer
    // stays 1. A section that can't be reached ends the read with 0, so the texts behind the
    // polygons are missing too.
    const Case cases[] = {
        {"line count 0xFFFFFFFF", [&](auto& b) { PutAt<uint32_t>(b, sample.entries[0].offset, 0xFFFFFFFFu); }, 2, 2, 1,
         3, 1},
        {"item type 9 in the second line style", [&](auto& b) { PutAt<uint32_t>(b, sample.Line(1) + 104, 9); }, 1, 2,
         1, 3, 1},
        {"marker count past the section", [&](auto& b) { PutAt<uint32_t>(b, sample.entries[1].offset, 3); }, 2, 2, 1, 3,
         1},
        {"picture of 100000 x 100000", [&](auto& b) {
             PutAt<int32_t>(b, picture + 4 + 4, 100000);
             PutAt<int32_t>(b, picture + 4 + 8, 100000);
         }, 2, 2, 1, 3, 1},
        {"picture length past the section", [&](auto& b) { PutAt<uint32_t>(b, picture, 0x7FFFFFF0u); }, 2, 2, 0, 3, 1},
        {"picture length below its description", [&](auto& b) { PutAt<uint32_t>(b, picture, 10); }, 2, 2, 0, 3, 1},
        {"text section shorter than its last record", [&](auto& b) {
             // A directory entry takes 12 bytes, an 8-byte offset and a 4-byte length, so 36 + 8
             // is the length of the fourth entry. One byte less cuts the last text record and
             // leaves two of three.
             PutAt<uint32_t>(b, sample.file.styleSets[0] + kOrdItemHeaderSize + 36 + 8, sample.entries[3].length - 1);
         }, 2, 2, 1, 2, 1},
        {"style set linked to itself", [&](auto& b) {
             PutAt<uint64_t>(b, sample.file.styleSets[0] + kOrdNextField, sample.file.styleSets[0]);
         }, 2, 2, 1, 3, 1},
        {"section outside the file", [&](auto& b) {
             // The offset of the third entry, the polygon section: 2 * 12 = 24.
             PutAt<uint64_t>(b, sample.file.styleSets[0] + kOrdItemHeaderSize + 24, b.size() + 100);
         }, 2, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not add up.
        std::vector<uint8_t> bytes = sample.bytes;
        c.damage(bytes);
        VectorPtr layer = EmptyVectorLayer(app);
        EXPECT_EQ(Read(bytes, layer.get()), c.answer);
        COV_StyleSet* set = layer->GetStyleSet();
        // Binding may add the manager's defaults for styles the damage took away.
        EXPECT_GE(set->GetLineCount(), c.lines);
        EXPECT_LE(set->GetLineCount(), c.lines + 1);
        EXPECT_GE(set->GetMarkerCount(), c.markers);
        EXPECT_LE(set->GetMarkerCount(), c.markers + 1);
        EXPECT_GE(set->GetPolygonCount(), c.polygons);
        EXPECT_LE(set->GetPolygonCount(), c.polygons + 1);
        EXPECT_EQ(set->GetTextCount(), c.texts);
        // Without binding (a failed read stops before it) references stay pending.
        if (c.lines == 2 && c.answer == 1) {
            COV_StyleLine* first = set->GetLine(0);
            ExpectSameLine(first, source->GetStyleSet()->GetLine(0));
            first->Release();
        }
    }
}

TEST_F(OrdStyleDamage, AnUnreadablePictureIsSkippedAndALargePairCountCut)
{
    std::vector<uint8_t> bytes = sample.bytes;
    const uint64_t picture = sample.FillItem(3) + 4 + 56;
    // Sixteen rows of 60 bytes make 960, while L still covers the rows as they were written.
    PutAt<int32_t>(bytes, picture + 4 + 12, 60);   // bytes per row no longer agree with L
    // The pair count of the first line item, 48 bytes into its body. The reader is expected to cut
    // 200 to 10.
    const uint64_t hashDash = sample.Line(0) + 104 + 4 + 48;
    PutAt<uint32_t>(bytes, hashDash, 200);
    VectorPtr layer = EmptyVectorLayer(app);
    ASSERT_EQ(Read(bytes, layer.get()), 1);
    COV_StylePolygon* polygon = layer->GetStyleSet()->GetPolygon(0);
    ASSERT_NE(polygon, nullptr);
    // The picture item stays in its place without a bitmap. The solid fill behind it keeps its
    // colour only if the reader steps over the picture by L and not by the damaged row size.
    ASSERT_EQ(polygon->GetItemCount(), 5);
    EXPECT_EQ(polygon->GetItem(3)->GetPictureItem()->GetBitmap(), nullptr);
    ASSERT_NE(polygon->GetItem(4)->GetSimpleItem(), nullptr);
    EXPECT_EQ(polygon->GetItem(4)->GetSimpleItem()->GetFillColor(), 0x444444u);
    polygon->Release();
    COV_StyleLine* line = layer->GetStyleSet()->GetLine(0);
    EXPECT_EQ(line->GetItem(0)->GetItemHash()->GetTemplate()->GetCount(), 10);
    line->Release();
}

TEST_F(OrdStyleDamage, TextBackgroundWithoutItsBody)
{
    // Two texts without a background; the last one claims a polygon background that is not there.
    VectorPtr layer = EmptyVectorLayer(app);
    layer->GetStyleSet()->CreateStyle(OV_STYLE_TEXT)->SetName("Первый");
    layer->GetStyleSet()->CreateStyle(OV_STYLE_TEXT)->SetName("Второй");
    const StyleFile file = WriteStyleFile(app, {layer.get()}, "text-kind.ord");
    std::vector<uint8_t> bytes = ReadBytes(file.path);
    const ORD_DIRECTORY_ENTRY texts = EntryAt(bytes, file.styleSets[0], 3);
    // A text without a background is a bare 192-byte record, so nothing follows the second one
    // that could be taken for a background body.
    ASSERT_EQ(texts.length, 4u + 2 * 192);
    // Skips the count and the first record; the background kind lies 168 bytes into the second.
    PutAt<uint32_t>(bytes, texts.offset + 4 + 192 + 168, 2);
    VectorPtr read = EmptyVectorLayer(app);
    ASSERT_EQ(Read(bytes, read.get()), 1);
    ASSERT_EQ(read->GetStyleSet()->GetTextCount(), 1);
    COV_StyleText* first = read->GetStyleSet()->GetText(0);
    EXPECT_STREQ(first->GetName(), "Первый");
    first->Release();
}

// zzuf's mutations of the sample file. OV_ORD_ZZUF_SEEDS widens the sample (the full check is
// 20000).
TEST_F(OrdStyleDamage, ZzufMutations)
{
    if (!HaveTool("zzuf"))
        OV_PEER_MISSING() << "zzuf is not installed";
    const char* wide = std::getenv("OV_ORD_ZZUF_SEEDS");
    // A value that is not a number gives 0 seeds; then no file is made and the closing check fails
    // instead of passing with nothing read.
    const int seeds = wide ? std::atoi(wide) : 8;
    const std::string dir = OrdTestDir() + "/zzuf";
    // About 0.4% of the bits are flipped, and a seed gives the same file on each run, so a failing
    // seed can be repeated.
    ASSERT_TRUE(RunCommand("mkdir -p '" + dir + "' && for s in $(seq 0 " + std::to_string(seeds - 1) +
                           "); do zzuf -r 0.004 -s $s cat '" + sample.file.path + "' > '" + dir +
                           "/m'$s; done"));
    int differing = 0;
    for (int s = 0; s < seeds; ++s) {
        const std::string path = dir + "/m" + std::to_string(s);
        const std::vector<uint8_t> bytes = ReadBytes(path);
        differing += bytes != sample.bytes;
        VectorPtr layer = EmptyVectorLayer(app);
        const int answer = ReadStyleFile(app, path, layer.get());
        // A mutation can hit any field, so no style counts are expected here, only an answer
        // within the reader's range.
        EXPECT_GE(answer, -1) << "seed " << s;
        EXPECT_LE(answer, 1) << "seed " << s;
    }
    // Without a changed file the loop would merely have read the sample again.
    EXPECT_GT(differing, 0);
}
