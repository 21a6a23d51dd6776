// The stored records of text items and layers: their sizes and class blocks, round trips
// through paged memory as the undo history makes them, and records damaged in every count,
// size, tag and position, which are refused with the layer left as it was.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "FakeApp.h"
#include "TextTestSupport.h"
#include "core/VirtualMem.h"
#include "platform/ByteIO.h"

using texttest::Font;
using texttest::ItemText;

namespace {

struct RecordScene {
    RecordScene() { texttest::EnsureGui(); }
    FakeApp app;
};

CTextItem* MakeItem(CTextLayer& layer, const char* text, double angle)
{
    auto* item = static_cast<CTextItem*>(layer.GetAt(layer.Add(0)));
    item->AddString(text, Font());
    const COV_Point3DD b(10, 20, 0);
    item->SetBinding(&b);
    if (angle != 0)
        item->SetAngle(angle);
    item->UpdateItem(nullptr);
    return item;
}

std::vector<uint8_t> ItemBytes(CTextItem& item)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter out(bytes);
    item.WriteRecord(out);
    return bytes;
}

TEST(TextRecord, StepAndChainRecordsHaveTheirDesignedSizes)
{
    EXPECT_EQ(CTrasformFUNC().Serialize(nullptr, 0, 0), 120);
    EXPECT_EQ(CTextDisplacement().Serialize(nullptr, 0, 0), 360);
    EXPECT_EQ(CTextRotate().Serialize(nullptr, 0, 0), 128);
    EXPECT_EQ(CTextDisplacement().ArchiveParameters(nullptr, 0), 96);
    EXPECT_EQ(CTextRotate().ArchiveParameters(nullptr, 0), 8);

    RecordScene s;
    CTextLayer layer(&s.app);
    CTextItem* item = MakeItem(layer, "ab", 45);
    const std::vector<uint8_t> bytes = ItemBytes(*item);
    ASSERT_EQ(static_cast<int64_t>(bytes.size()), item->RecordSize());
    // The chain starts at 212: two steps, each behind its 28-byte class block.
    int32_t n;
    std::memcpy(&n, bytes.data() + 212, 4);
    EXPECT_EQ(n, 2);
    const uint32_t expectBase[7] = {0, 152, 0xFFFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 216, expectBase, 28), 0);
    const uint32_t expectRotate[7] = {0, 176, 0xFFFF, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data() + 216 + 28 + 120, expectRotate, 28), 0);
}

TEST(TextRecord, ItemRoundTripKeepsTextChainAndBitmap)
{
    RecordScene s;
    CTextLayer layer(&s.app);
    CTextItem* item = MakeItem(layer, "Hello\\nworld", 30);
    item->SetSelectArea(ov::SIZE{0, 1}, ov::SIZE{1, 2});
    item->AddStateFlags(OV_TEXT_SELECTED | OV_TEXT_FRAME | OV_TEXT_OVERLAY);
    CVirtualMem memory;
    const int64_t size = item->Serialize(&memory, 64, 0);
    ASSERT_EQ(size, item->RecordSize());
    CTextItem back;
    ASSERT_EQ(back.Serialize(&memory, 64, 1), size);
    EXPECT_EQ(ItemText(back), "Hello|world");
    EXPECT_EQ(back.GetStyle(), static_cast<int>(OV_TEXT_SELECTED));
    EXPECT_NEAR(back.GetAngle(), 30, 1e-9);
    EXPECT_EQ(back.GetBinding()->x, 10);
    ov::SIZE a{}, b{};
    back.GetSelectArea(a, b);
    EXPECT_EQ(b.cx, 1);
    EXPECT_EQ(b.cy, 2);
    ov::BITMAPINFO *h1 = nullptr, *h2 = nullptr;
    uint8_t *b1 = nullptr, *b2 = nullptr;
    item->GetRepresent(h1, b1);
    back.GetRepresent(h2, b2);
    ASSERT_TRUE(b1 && b2);
    ASSERT_EQ(h1->bmiHeader.biWidth, h2->bmiHeader.biWidth);
    EXPECT_EQ(std::memcmp(b1, b2, static_cast<size_t>(h1->bmiHeader.biWidth) * h1->bmiHeader.biHeight * 4), 0);
}

TEST(TextRecord, ARecordWithoutBitmapIsRenderedAtOnce)
{
    RecordScene s;
    CTextLayer layer(&s.app);
    CTextItem* item = MakeItem(layer, "abc", 0);
    std::vector<uint8_t> bytes = ItemBytes(*item);
    // Cut the tail's bits and zero its size in the header.
    const size_t header = 216 + 28 + 120;
    const auto& h = item->Chain().GetTail()->Header().bmiHeader;
    bytes.resize(header + 44);
    int32_t zero = 0;
    std::memcpy(bytes.data() + header + 4, &zero, 4);
    std::memcpy(bytes.data() + header + 8, &zero, 4);
    int32_t lines = 0;
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&lines), reinterpret_cast<uint8_t*>(&lines) + 4);
    CTextItem back;
    ov::ByteReader in(bytes.data(), bytes.size());
    ASSERT_TRUE(back.ReadRecord(in));
    ov::BITMAPINFO* info = nullptr;
    uint8_t* bits = nullptr;
    back.GetRepresent(info, bits);
    EXPECT_NE(bits, nullptr);
    EXPECT_GT(h.biWidth, 0);
}

// One damaged field per row; the item must refuse the record and keep its content.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
};

void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

TEST(TextRecord, DamagedItemRecordsAreRefused)
{
    RecordScene s;
    CTextLayer layer(&s.app);
    CTextItem* item = MakeItem(layer, "abc", 20);
    const std::vector<uint8_t> good = ItemBytes(*item);
    const size_t chain = 212;
    const size_t tailHeader = chain + 4 + 2 * 28 + 120 + 128;
    const auto& h = item->Chain().GetTail()->Header().bmiHeader;
    const size_t lineCount = tailHeader + 44 + static_cast<size_t>(h.biWidth) * h.biHeight * 4;
    const std::vector<Damage> table = {
        {"truncated", [](auto& b) { b.resize(b.size() - 1); }},
        {"step count huge", [&](auto& b) { PutI32(b, chain, 1 << 30); }},
        {"step count negative", [&](auto& b) { PutI32(b, chain, -1); }},
        {"unknown class tag", [&](auto& b) { PutI32(b, chain + 8, 153); }},
        {"tail 24-bit", [&](auto& b) { b[tailHeader + 14] = 24; }},
        {"tail header size", [&](auto& b) { PutI32(b, tailHeader, 12); }},
        {"tail too wide", [&](auto& b) { PutI32(b, tailHeader + 4, 40000); }},
        {"tail negative height", [&](auto& b) { PutI32(b, tailHeader + 8, -5); }},
        {"line count huge", [&](auto& b) { PutI32(b, lineCount, 1 << 29); }},
        {"line count negative", [&](auto& b) { PutI32(b, lineCount, -3); }},
        {"part count huge", [&](auto& b) { PutI32(b, lineCount + 12, 1 << 28); }},
        {"part length huge", [&](auto& b) { PutI32(b, lineCount + 16, 1 << 30); }},
        {"part length negative", [&](auto& b) { PutI32(b, lineCount + 16, -1); }},
    };
    for (const Damage& d : table) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bytes = good;
        d.apply(bytes);
        CTextItem target;
        target.AddString("keep", Font());
        ov::ByteReader in(bytes.data(), bytes.size());
        EXPECT_FALSE(target.ReadRecord(in));
        EXPECT_EQ(ItemText(target), "keep");
    }
    // Positions out of range are limited, not refused.
    std::vector<uint8_t> far = good;
    PutI32(far, 180 + 8, -5);
    PutI32(far, 180 + 12, 1000);
    PutI32(far, 180 + 24, 1000);
    PutI32(far, 180 + 28, 1000);
    CTextItem target;
    ov::ByteReader in(far.data(), far.size());
    ASSERT_TRUE(target.ReadRecord(in));
    int l = -1, p = -1;
    target.GetCursorPos(l, p);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(p, 3);
    ov::SIZE a{}, b{};
    target.GetSelectArea(a, b);
    EXPECT_EQ(b.cx, 0);
    EXPECT_EQ(b.cy, 3);
}

TEST(TextRecord, LayerRoundTripAndRefusal)
{
    RecordScene s;
    CTextLayer layer(&s.app);
    layer.GetTextInfo()->InitGeoInfo();
    MakeItem(layer, "one", 0);
    MakeItem(layer, "two\\nlines", 10);
    layer.Update();
    CVirtualMem memory;
    const int64_t size = layer.Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(size, 0);
    ASSERT_EQ(size, layer.Serialize(nullptr, 0, 0, nullptr, 0));

    // The fuzz target's seed is this record: OV_TEXT_LAYER_SEED=<file> writes it.
    if (const char* seed = std::getenv("OV_TEXT_LAYER_SEED")) {
        const char* bytes = memory.Get_Ptr(0, static_cast<uint32_t>(size));
        std::FILE* f = std::fopen(seed, "wb");
        ASSERT_TRUE(f && bytes);
        std::fwrite(bytes, 1, static_cast<size_t>(size), f);
        std::fclose(f);
    }
    CTextLayer back(&s.app);
    ASSERT_EQ(back.Serialize(&memory, 0, 1, nullptr, 0), size);
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(ItemText(*static_cast<CTextItem*>(back.GetAt(1))), "two|lines");
    EXPECT_EQ(back.GetAt(0)->GetLayer(), &back);
    ASSERT_NE(back.GetGeoInfoA(), nullptr);
    EXPECT_DOUBLE_EQ(back.GetGeoInfoA()->upperLeftX, layer.GetGeoInfoA()->upperLeftX);

    // A damaged item in the middle: nothing of the record is taken.
    const int64_t description = layer.GetTextInfo()->Serialize(nullptr, 0, 0, nullptr, 0);
    char* p = memory.Get_Ptr(description + 4 + 212, 4);
    const int32_t bad = 1 << 30;
    std::memcpy(p, &bad, 4);
    CTextLayer kept(&s.app);
    MakeItem(kept, "kept", 0);
    EXPECT_EQ(kept.Serialize(&memory, 0, 1, nullptr, 0), 0);
    ASSERT_EQ(kept.GetCount(), 1);
    EXPECT_EQ(ItemText(*static_cast<CTextItem*>(kept.GetAt(0))), "kept");

    // An empty layer reads back empty, its description whole.
    CTextLayer empty(&s.app);
    empty.GetTextInfo()->InitGeoInfo();
    empty.GetGeoInfoA()->pixelWidth = 3;
    CVirtualMem other;
    const int64_t n = empty.Serialize(&other, 8, 0, nullptr, 0);
    CTextLayer emptyBack(&s.app);
    ASSERT_EQ(emptyBack.Serialize(&other, 8, 1, nullptr, 0), n);
    EXPECT_EQ(emptyBack.GetCount(), 0);
    EXPECT_EQ(emptyBack.GetGeoInfoA()->pixelWidth, 3);
}

// The fuzz target's check over a few hundred mutations of a good record: every one is read
// within its bytes or refused with the layer kept.
TEST(TextRecord, MutatedLayerRecordsAreReadOrRefused)
{
    RecordScene s;
    CTextLayer layer(&s.app);
    layer.GetTextInfo()->InitGeoInfo();
    MakeItem(layer, "ab\\ncd", 25);
    CVirtualMem memory;
    const int64_t size = layer.Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(size, 0);
    const char* p = memory.Get_Ptr(0, static_cast<uint32_t>(size));
    const std::vector<uint8_t> good(p, p + size);
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> at(0, good.size() - 1);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 1 + round % 4; ++k)
            bytes[at(random)] ^= static_cast<uint8_t>(1u << (round % 8));
        if (round % 5 == 0)
            bytes.resize(at(random));
        CVirtualMem mutated;
        char* q = mutated.Get_Ptr(0, static_cast<uint32_t>(std::max<size_t>(bytes.size(), 1)));
        std::memcpy(q, bytes.data(), bytes.size());
        mutated.Resize(static_cast<int64_t>(bytes.size()));
        CTextLayer target(&s.app);
        MakeItem(target, "kept", 0);
        const int64_t read = target.Serialize(&mutated, 0, 1, nullptr, 0);
        ASSERT_LE(read, static_cast<int64_t>(bytes.size()));
        if (read == 0) {
            ASSERT_EQ(ItemText(*static_cast<CTextItem*>(target.GetAt(0))), "kept");
        }
    }
}

// A record whose description declares an attribute part far longer than the record: refused
// at once, without the memory growing to the declared size (it used to map and zero-fill a
// gigabyte and make a million attribute items before refusing).
TEST(TextRecord, AnAttributeSizePastTheRecordIsRefusedBeforeAnythingIsMade)
{
    RecordScene s;
    CTextLayer layer(&s.app);
    layer.GetTextInfo()->InitGeoInfo();
    MakeItem(layer, "ab", 0);
    CVirtualMem memory;
    const int64_t size = layer.Serialize(&memory, 0, 0, nullptr, 0);
    ASSERT_GT(size, 0);
    for (const int32_t declared : {int32_t(size) * 4, 1 << 20, 0x7FFFFFF0, int32_t(size), int32_t(size) - 4}) {
        SCOPED_TRACE(declared);
        CVirtualMem damaged;
        char* q = damaged.Get_Ptr(0, static_cast<uint32_t>(size));
        std::memcpy(q, memory.Get_Ptr(0, static_cast<uint32_t>(size)), static_cast<size_t>(size));
        damaged.Resize(size);
        std::memcpy(damaged.Get_Ptr(4, 4), &declared, 4);  // the attribute part's own length
        CTextLayer target(&s.app);
        MakeItem(target, "kept", 0);
        EXPECT_EQ(target.Serialize(&damaged, 0, 1, nullptr, 0), 0);
        EXPECT_EQ(damaged.GetMemSize(1), size);
        ASSERT_EQ(target.GetCount(), 1);
        EXPECT_EQ(ItemText(*static_cast<CTextItem*>(target.GetAt(0))), "kept");
    }
}


// A record's text, fonts and steps decide how large the pictures its reader renders are. A
// record whose base picture would pass the bitmap limit, or whose steps together would, is read
// and its item keeps no picture, instead of making gigabytes of pictures for seconds (a few
// hundred damaged bytes used to render two 16,000-pixel-square pictures on reading).
TEST(TextRecord, PicturesPastTheLimitsAreNotRenderedWhenARecordIsRead)
{
    RecordScene s;
    CTextLayer layer(&s.app);
    // The item's record with the tail's bits cut and its size zeroed, and `copies` more copies
    // of its last step: its reader renders every step.
    const auto record = [](CTextItem& item, int copies) {
        std::vector<uint8_t> bytes = ItemBytes(item);
        const int steps = item.Chain().GetCountTransform();
        size_t header = 216, last = 0;
        for (int i = 0; i < steps; ++i) {
            last = 28 + static_cast<size_t>(item.Chain().GetTransformIndex(i)->RecordSize());
            header += last;
        }
        const auto& h = item.Chain().GetTail()->Header().bmiHeader;
        const size_t picture = h.biWidth > 0 ? static_cast<size_t>(h.biWidth) * h.biHeight * 4 : 0;
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(header + 44),
                    bytes.begin() + static_cast<std::ptrdiff_t>(header + 44 + picture));
        PutI32(bytes, header + 4, 0);
        PutI32(bytes, header + 8, 0);
        std::vector<uint8_t> step(bytes.begin() + static_cast<std::ptrdiff_t>(header - last),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(header));
        // A copied turn turns by 0: its picture is a copy of the one before.
        if (item.Chain().GetTail()->GetTypeTransform() == OV_TRANSFORM_ROTATE)
            std::fill(step.end() - 8, step.end(), uint8_t{0});
        for (int i = 0; i < copies; ++i)
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(header), step.begin(), step.end());
        PutI32(bytes, 212, steps + copies);
        return bytes;
    };
    const auto hasPicture = [](CTextItem& item) {
        ov::BITMAPINFO* info = nullptr;
        uint8_t* bits = nullptr;
        item.GetRepresent(info, bits);
        return bits != nullptr;
    };
    const auto readHasPicture = [&](const std::vector<uint8_t>& bytes, int steps) {
        CTextItem back;
        ov::ByteReader in(bytes.data(), bytes.size());
        EXPECT_TRUE(back.ReadRecord(in));
        EXPECT_EQ(in.Position(), bytes.size());
        EXPECT_EQ(back.Chain().GetCountTransform(), steps);
        return hasPicture(back);
    };

    // A base picture of 4083 pixels high text, one line: past 2^24 pixels, below 2^28.
    auto* large = static_cast<CTextItem*>(layer.GetAt(layer.Add(0)));
    large->AddString("MMMMMM", Font("Liberation Sans", 4096 * 1440 / 96 - 200));
    large->UpdateItem(nullptr);
    const COV_Rect3DD& b = *large->Chain().GetHead()->GetBoundRect();
    const double area = (b.right - b.left) * (b.top - b.bottom);
    ASSERT_GT(area, double(kTextMaxBitmapPixels));
    ASSERT_LT(area, double(int64_t{1} << 28));
    EXPECT_FALSE(hasPicture(*large));
    EXPECT_FALSE(readHasPicture(record(*large, 0), 1));

    // A picture of more than a million pixels turned by 10°, then by 0 in every copied step:
    // each step's picture is within the limit, their sum is not once there are enough.
    auto* turned = static_cast<CTextItem*>(layer.GetAt(layer.Add(0)));
    turned->AddString("MMMM", Font("Liberation Sans", 600 * 1440 / 96));
    turned->SetAngle(10);
    turned->UpdateItem(nullptr);
    ASSERT_TRUE(hasPicture(*turned));
    int w = 0, h = 0;
    ASSERT_TRUE(turned->Chain().GetHead()->BitmapSize(&w, &h));
    const int64_t base = int64_t{w} * h;
    ASSERT_GT(base, 1000000);
    EXPECT_TRUE(readHasPicture(record(*turned, 0), 2));
    EXPECT_TRUE(readHasPicture(record(*turned, 1), 3));
    const int more = static_cast<int>(kTextMaxChainPixels / base);
    EXPECT_FALSE(readHasPicture(record(*turned, more), 2 + more));
}

}  // namespace
