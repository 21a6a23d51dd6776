// The set's stored record, flat and in paged memory: round trips, what is left out, the
// progress it shows, and records that lie about their lengths and counts.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "TestFiles.h"
#include "TestStyleKinds.h"
#include "context/Kor.h"
#include "core/VirtualMem.h"

namespace {

class StyleSetRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallTestStyleKinds();
        live = g_liveTestStyles.load();
    }
    void TearDown() override
    {
        RemoveTestStyleKinds();
        EXPECT_EQ(g_liveTestStyles.load(), live);
    }
    int live = 0;
};

// A set with one style of each kind, named and coloured so that copies can be compared.
void Fill(CStyleSet& set)
{
    set.SetName("Мой набор");
    for (int kind = 1; kind <= 4; ++kind) {
        COV_StyleObject* s = set.CreateStyle(kind);
        s->SetName(("style " + std::to_string(kind)).c_str());
        s->SetColor(0x010203u * static_cast<uint32_t>(kind));
        s->SetWidth(kind + 1);
        s->SetGroundWidth(kind * 0.5);
        s->SetMode(kind * 10);
    }
}

std::vector<uint8_t> Record(CStyleSet& set, CKOR* kor = nullptr)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(set.Serialize(kor, nullptr, 0, 0, 0)));
    EXPECT_EQ(set.Serialize(kor, bytes.data(), 0, 0, bytes.size()), static_cast<int>(bytes.size()));
    return bytes;
}

// The four tables as (kind, GUID, name, colour, width, ground width, mode) lines.
std::vector<std::string> Describe(CStyleSet& set)
{
    std::vector<std::string> out;
    for (int kind = 1; kind <= 4; ++kind) {
        for (int i = 0;; ++i) {
            COV_StyleObject* s = nullptr;
            switch (kind) {
            case 1: s = set.GetLine(i); break;
            case 2: s = set.GetMarker(i); break;
            case 3: s = set.GetPolygon(i); break;
            default: s = set.GetText(i); break;
            }
            if (!s)
                break;
            out.push_back(std::to_string(kind) + " " + ov::GuidToString(GuidOf(s)) + " " + s->GetName() + " " +
                          std::to_string(s->GetColor()) + " " + std::to_string(s->GetWidth()) + " " +
                          std::to_string(s->GetGroundWidth()) + " " + std::to_string(s->GetMode()));
            s->Release();
        }
    }
    return out;
}

void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

}  // namespace

TEST_F(StyleSetRecord, RoundTripReproducesNamesGuidsAndCounts)
{
    CStyleSet source;
    Fill(source);
    auto* polygon = static_cast<TestPolygon*>(Kernel(source.GetPolygon(0)));
    polygon->tail = {1, 2, 3};
    polygon->Release();
    const std::vector<uint8_t> bytes = Record(source);

    CStyleSet target;
    target.CreateStyle(OV_STYLE_LINE);   // reading empties each table first
    target.CreateStyle(OV_STYLE_LINE);
    std::vector<uint8_t> copy = bytes;
    ASSERT_EQ(target.Serialize(nullptr, copy.data(), 1, 0, copy.size()), static_cast<int>(bytes.size()));
    EXPECT_EQ(target.GetName(), "Мой набор");
    for (int kind = 1; kind <= 4; ++kind)
        EXPECT_EQ(target.GetFileName(kind), source.GetFileName(kind));
    EXPECT_EQ(Describe(target), Describe(source));
    EXPECT_EQ(target.GetLineCount(), 1);
    auto* read = static_cast<TestPolygon*>(Kernel(target.GetPolygon(0)));
    EXPECT_EQ(read->tail, (std::vector<uint8_t>{1, 2, 3}));
    read->Release();
    // Writing the copy gives the same bytes.
    EXPECT_EQ(Record(target), bytes);
}

TEST_F(StyleSetRecord, RemovedStylesAreNeitherCountedNorWritten)
{
    CStyleSet set;
    Fill(set);
    COV_StyleObject* extra = set.CreateStyle(OV_STYLE_LINE);
    const ov::GUID g = GuidOf(extra);
    COV_StyleLine* holder = set.FindLine(&g);
    const size_t full = Record(set).size();
    set.RemoveStyle(extra);
    EXPECT_EQ(set.GetLineCount(), 2);
    const std::vector<uint8_t> bytes = Record(set);
    EXPECT_EQ(bytes.size(), full - 100);
    CStyleSet back;
    std::vector<uint8_t> copy = bytes;
    ASSERT_GT(back.Serialize(nullptr, copy.data(), 1, 0, copy.size()), 0);
    EXPECT_EQ(back.GetLineCount(), 1);
    holder->Release();
}

TEST_F(StyleSetRecord, ShowsEachKindsTextAndProgress)
{
    FakeApp app;
    app.frame.bar = true;
    CKOR kor(&app, &app.frame);
    CStyleSet set;
    Fill(set);
    set.CreateStyle(OV_STYLE_MARKER);
    std::vector<uint8_t> bytes = Record(set, &kor);
    const std::vector<std::pair<int, std::string>> writing = {
        {3, "Запись набора стилей линий..."},   {3, "Запись набора стилей маркеров..."},
        {3, "Запись набора стилей полигонов..."}, {3, "Запись набора стилей текста..."},
        {3, ""},
    };
    EXPECT_EQ(app.frame.texts, writing);
    EXPECT_EQ(app.frame.starts, 4);
    EXPECT_EQ(app.frame.ends, 4);
    EXPECT_EQ(app.frame.increases, 5);
    EXPECT_DOUBLE_EQ(app.frame.percent, 400.0);
    app.frame.texts.clear();
    CStyleSet back;
    ASSERT_GT(back.Serialize(&kor, bytes.data(), 1, 0, bytes.size()), 0);
    const std::vector<std::pair<int, std::string>> reading = {
        {3, "Чтение набора стилей линий..."},   {3, "Чтение набора стилей маркеров..."},
        {3, "Чтение набора стилей полигонов..."}, {3, "Чтение набора стилей текста..."},
        {3, ""},
    };
    EXPECT_EQ(app.frame.texts, reading);
}

// Records from files, documents and undo memory: every lie about a length or a count is
// refused with 0, the styles of the kinds read before it stay, and nothing is read past.
TEST_F(StyleSetRecord, HostileRecordsAreRefused)
{
    CStyleSet source;
    Fill(source);
    source.SetName("n");   // N1 = 1, file names "n.fls" ... 5 bytes each
    const std::vector<uint8_t> good = Record(source);
    const size_t strings = 20 + 1 + 4 * 5;
    const size_t lineCount = strings;
    const size_t markerCount = lineCount + 4 + 100;
    struct Case {
        const char* name;
        size_t at;
        int32_t value;
        int linesKept;   // lines in the set after the refusal
    };
    const Case cases[] = {
        {"N1 = -1", 0, -1, 0},
        {"N1 = 2^31 - 1", 0, INT32_MAX, 0},
        {"N5 so large the sum wraps", 16, INT32_MAX, 0},
        {"L = 10^9", lineCount, 1000000000, 0},
        {"L = -1", lineCount, -1, 0},
        {"M = 10^9 keeps the line read before", markerCount, 1000000000, 1},
        {"M = INT_MIN", markerCount, INT32_MIN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        PutI32(bytes, c.at, c.value);
        CStyleSet target;
        EXPECT_EQ(target.Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), 0);
        EXPECT_EQ(target.GetLineCount(), c.linesKept);
    }
    // Every cut of a good record is refused; the whole one reads.
    for (size_t n = 0; n < good.size(); ++n) {
        // Exactly n bytes of their own, so that ASan sees any read past them.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[n]);
        std::memcpy(cut.get(), good.data(), n);
        CStyleSet target;
        ASSERT_EQ(target.Serialize(nullptr, cut.get(), 1, 0, n), 0) << n;
    }
    // A polygon whose tail claims more than is left.
    {
        CStyleSet p;
        auto* poly = static_cast<TestPolygon*>(Kernel(p.CreateStyle(OV_STYLE_POLYGON)));
        poly->tail = {9, 9};
        std::vector<uint8_t> bytes = Record(p);
        const size_t tailAt = 20 + 3 * 4 + 100;   // empty strings, L = M = 0, P, the header
        PutI32(bytes, tailAt, 1000);
        CStyleSet target;
        EXPECT_EQ(target.Serialize(nullptr, bytes.data(), 1, 0, bytes.size()), 0);
        EXPECT_EQ(target.GetPolygonCount(), 0);
    }
}

TEST_F(StyleSetRecord, PagedRecordMatchesTheFlatOneAndReadsAcrossPageBoundaries)
{
    static const std::string folder = MakeProcessTestDir(OV_TEST_BINARY_DIR, "paged");
    CStyleSet source;
    Fill(source);
    auto* polygon = static_cast<TestPolygon*>(Kernel(source.GetPolygon(0)));
    polygon->tail.assign(5000, 7);   // far longer than a new polygon's record
    polygon->Release();
    const std::vector<uint8_t> flat = Record(source);
    EXPECT_EQ(source.SerializeVM(nullptr, nullptr, 0, 0, 0), static_cast<int64_t>(flat.size()));

    for (int placement : {1, 2}) {
        SCOPED_TRACE(placement == 1 ? "RAM" : "file");
        Ckor_VirtualMem mem;
        ASSERT_EQ(mem.InitMemory(0, folder.c_str(), nullptr, placement), placement);
        // The polygon's record straddles the first page boundary.
        const int64_t page = mem.GetPageSize();
        const int64_t offset = page - static_cast<int64_t>(flat.size()) + 2000;
        ASSERT_EQ(source.SerializeVM(nullptr, &mem, offset, 0, 1), static_cast<int64_t>(flat.size()));
        std::vector<uint8_t> stored(flat.size());
        for (size_t i = 0; i < stored.size(); ++i)
            stored[i] = static_cast<uint8_t>(*mem.Get_Ptr(offset + static_cast<int64_t>(i), 1));
        EXPECT_EQ(stored, flat);
        CStyleSet back;
        ASSERT_EQ(back.SerializeVM(nullptr, &mem, offset, 1, 1), static_cast<int64_t>(flat.size()));
        EXPECT_EQ(Describe(back), Describe(source));
        auto* read = static_cast<TestPolygon*>(Kernel(back.GetPolygon(0)));
        EXPECT_EQ(read->tail.size(), 5000u);
        read->Release();
        // A count past the used end is refused.
        int32_t huge = 1000000;
        std::memcpy(mem.Get_Ptr(offset + 20 + 9 + 4 * 13, 4), &huge, 4);
        CStyleSet refused;
        EXPECT_EQ(refused.SerializeVM(nullptr, &mem, offset, 1, 1), 0);
        EXPECT_EQ(refused.SerializeVM(nullptr, &mem, mem.GetMemSize(1) + 10, 1, 1), 0);
    }
}
