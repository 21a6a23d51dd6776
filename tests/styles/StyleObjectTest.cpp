// The style object: defaults, names at the record boundary, the 100-byte header, GUIDs with
// their re-keying in the owning set, typed access.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestStyleKinds.h"
#include "platform/Cp1251.h"
#include "RequirePeers.h"

namespace {

class StyleObject : public ::testing::Test {
protected:
    void SetUp() override { InstallTestStyleKinds(); }
    void TearDown() override { RemoveTestStyleKinds(); }
    CStyleSet* set = new CStyleSet("set");
    ~StyleObject() override { set->Delete(); }
};

std::vector<uint8_t> Header(COV_StyleObject* style)
{
    // The whole record: the test polygons carry a tail after the header.
    const int size = style->Serialize(nullptr, nullptr, 0, 0, 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    EXPECT_EQ(style->Serialize(nullptr, bytes.data(), 0, 0, bytes.size()), size);
    return bytes;
}

}  // namespace

TEST_F(StyleObject, NewStyleHasTheDefaultsAndAFreshGuid)
{
    COV_StyleObject* a = set->CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* b = set->CreateStyle(OV_STYLE_LINE);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Kernel(a)->GetRefCount(), 1);
    EXPECT_EQ(a->GetColor(), 0u);
    EXPECT_EQ(a->GetWidth(), 1);
    EXPECT_EQ(a->GetGroundWidth(), 1.0);
    EXPECT_EQ(a->GetMode(), 0);
    EXPECT_STREQ(a->GetName(), "");
    EXPECT_FALSE(GuidOf(a).IsNull());
    EXPECT_NE(GuidOf(a), GuidOf(b));
    EXPECT_EQ(a->GetStyleSet(), set);
    EXPECT_FALSE(a->IsRemoved() || a->IsGuidPending() || a->IsDefault());
    // Without a maker a kind makes nothing; kinds outside 1 to 4 never do.
    ov::SetStyleMaker(OV_STYLE_MARKER, nullptr);
    EXPECT_EQ(set->CreateStyle(OV_STYLE_MARKER), nullptr);
    ov::SetStyleMaker(OV_STYLE_MARKER, &MakeTestStyle);
    EXPECT_EQ(set->CreateStyle(0), nullptr);
    EXPECT_EQ(set->CreateStyle(5), nullptr);
}

TEST_F(StyleObject, NamesKeepWhatTheRecordFieldCarries)
{
    COV_StyleObject* s = set->CreateStyle(OV_STYLE_MARKER);
    const char* name = s->GetName();
    struct Case {
        std::string in;
        std::string stored;
    };
    const std::string cyr70 = [] {
        std::string t;
        for (int i = 0; i < 70; ++i)
            t += "ж";
        return t;
    }();
    const Case cases[] = {
        {std::string(70, 'a'), std::string(63, 'a')},
        {cyr70, cyr70.substr(0, 63 * 2)},   // 63 Windows-1251 characters, two UTF-8 bytes each
        {"Дорога № 5", "Дорога № 5"},
        {"日本", "??"},                      // what the code page lacks becomes '?'
        {"", ""},
    };
    for (const Case& c : cases) {
        s->SetName(c.in.c_str());
        EXPECT_EQ(std::string(s->GetName()), c.stored) << c.in;
        // The name survives its record unchanged.
        const std::vector<uint8_t> bytes = Header(s);
        s->SetName("other");
        std::vector<uint8_t> copy = bytes;
        ASSERT_EQ(s->Serialize(nullptr, copy.data(), 1, 0, copy.size()), kStyleHeaderSize);
        EXPECT_EQ(std::string(s->GetName()), c.stored) << c.in;
        // GetName answers the style's own buffer.
        EXPECT_EQ(s->GetName(), name);
    }
    s->SetName("keep");
    s->SetName(nullptr);
    EXPECT_STREQ(s->GetName(), "keep");
}

TEST_F(StyleObject, HeaderBytesOfAFourLetterRedStyle)
{
    COV_StyleObject* s = set->CreateStyle(OV_STYLE_LINE);
    s->SetName("road");
    s->SetColor(255);
    s->SetWidth(3);
    EXPECT_EQ(s->Serialize(nullptr, nullptr, 0, 0, 0), 100);
    const std::vector<uint8_t> b = Header(s);
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), "road");
    EXPECT_EQ(b[20], 0);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 80, b.begin() + 84), (std::vector<uint8_t>{0xFF, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 84, b.begin() + 88), (std::vector<uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 88, b.begin() + 96),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 96, b.begin() + 100), (std::vector<uint8_t>{0, 0, 0, 0}));
    const ov::GUID g = GuidOf(s);
    EXPECT_EQ(std::memcmp(b.data(), &g, 16), 0);
}

TEST_F(StyleObject, HeaderReadingIsBoundedAndTakesAnUnterminatedName)
{
    COV_StyleObject* s = set->CreateStyle(OV_STYLE_LINE);
    std::vector<uint8_t> b = Header(s);
    std::memset(b.data() + 16, 'x', 64);
    s->SetColor(7);
    // Too short a buffer is refused and changes nothing.
    EXPECT_EQ(s->Serialize(nullptr, b.data(), 1, 0, 99), 0);
    EXPECT_EQ(s->GetColor(), 7u);
    EXPECT_EQ(s->Serialize(nullptr, b.data(), 0, 0, 99), 0);
    ASSERT_EQ(s->Serialize(nullptr, b.data(), 1, 0, b.size()), 100);
    EXPECT_EQ(std::string(s->GetName()), std::string(63, 'x'));
    EXPECT_EQ(s->GetColor(), 0u);
}

// GUIDs against python3's uuid: the header holds the GUID as its bytes_le, and the four-word
// form of SetGuid takes those very bytes.
TEST_F(StyleObject, GuidBytesMatchPythonUuidBytesLe)
{
    if (!HaveTool("/usr/bin/python3"))
        OV_PEER_MISSING() << "no /usr/bin/python3";
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "guids");
    const std::string listPath = dir + "/guids.txt";
    std::ofstream list(listPath);
    CStyleSet other("other");
    for (int i = 0; i < 1000; ++i) {
        COV_StyleObject* s = set->CreateStyle(1 + i % 4);
        const std::vector<uint8_t> b = Header(s);
        std::string hex;
        char two[3];
        for (int k = 0; k < 16; ++k) {
            std::snprintf(two, sizeof(two), "%02x", b[static_cast<size_t>(k)]);
            hex += two;
        }
        list << ov::GuidToString(GuidOf(s)) << ' ' << hex << '\n';
        // The words of the same bytes give the same GUID through SetGuid.
        uint32_t words[4];
        std::memcpy(words, b.data(), 16);
        COV_StyleObject* copy = other.CreateStyle(1 + i % 4);
        copy->SetGuid(words[0], words[1], words[2], words[3]);
        ASSERT_EQ(GuidOf(copy), GuidOf(s));
    }
    list.close();
    const std::string script = dir + "/check.py";
    std::ofstream(script) << "import sys, uuid\n"
                             "bad = 0\n"
                             "for line in open(sys.argv[1]):\n"
                             "    t, h = line.split()\n"
                             "    if uuid.UUID(t[1:-1]).bytes_le.hex() != h: bad += 1\n"
                             "sys.exit(1 if bad else 0)\n";
    EXPECT_TRUE(RunCommand("/usr/bin/python3 " + script + " " + listPath));
}

TEST_F(StyleObject, GuidChangesRekeyTheOwningSetsEntry)
{
    COV_StyleObject* a = set->CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* b = set->CreateStyle(OV_STYLE_LINE);
    COV_StyleObject* m = set->CreateStyle(OV_STYLE_MARKER);
    const ov::GUID ga = GuidOf(a), gb = GuidOf(b);
    uint32_t w[4];

    // A GUID that another line style holds is refused; a marker's is not (tables are per kind).
    CStyleObject::GuidToWords(gb, w);
    a->SetGuid(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(GuidOf(a), ga);
    m->SetGuid(w[0], w[1], w[2], w[3]);
    EXPECT_EQ(GuidOf(m), gb);
    COV_StyleMarker* found = set->FindMarker(&gb);
    EXPECT_EQ(found, m->GetStyleMarker());
    found->Release();

    // Reading a header re-keys without the collision test.
    std::vector<uint8_t> header = Header(a);
    const ov::GUID fresh = ov::NewGuid();
    std::memcpy(header.data(), &fresh, 16);
    ASSERT_EQ(a->Serialize(nullptr, header.data(), 1, 0, header.size()), 100);
    EXPECT_EQ(set->FindLine(&ga), nullptr);
    COV_StyleLine* byNew = set->FindLine(&fresh);
    EXPECT_EQ(byNew, a->GetStyleLine());
    byNew->Release();

    // A pending GUID is made once, on the next GetGuid, and the set follows it.
    a->SetGuidPending(true);
    const ov::GUID p1 = GuidOf(a);
    const ov::GUID p2 = GuidOf(a);
    EXPECT_EQ(p1, p2);
    EXPECT_NE(p1, fresh);
    EXPECT_FALSE(a->IsGuidPending());
    EXPECT_EQ(set->FindLine(&fresh), nullptr);
    COV_StyleLine* byPending = set->FindLine(&p1);
    EXPECT_EQ(byPending, a->GetStyleLine());
    byPending->Release();
    EXPECT_EQ(set->GetLineCount(), 2);
}

TEST_F(StyleObject, TypedAccessFollowsTheKind)
{
    COV_StyleObject* styles[4];
    for (int kind = 1; kind <= 4; ++kind)
        styles[kind - 1] = set->CreateStyle(kind);
    for (int kind = 1; kind <= 4; ++kind) {
        COV_StyleObject* s = styles[kind - 1];
        EXPECT_EQ(s->GetKind(), kind);
        EXPECT_EQ(s->GetStyleLine() != nullptr, kind == 1);
        EXPECT_EQ(s->GetStyleMarker() != nullptr, kind == 2);
        EXPECT_EQ(s->GetStylePolygon() != nullptr, kind == 3);
        EXPECT_EQ(s->GetStyleText() != nullptr, kind == 4);
    }
    // The typed pointer converts back to the very same style.
    EXPECT_EQ(static_cast<COV_StyleObject*>(styles[0]->GetStyleLine()), styles[0]);
    // A style whose class is not of its kind's interface answers null, not a wrong pointer.
    TestMarker odd(nullptr, nullptr);
    EXPECT_EQ(odd.GetStyleMarker(), static_cast<COV_StyleMarker*>(&odd));
    struct Stray : CStyleObject {
        Stray() : CStyleObject(nullptr, OV_STYLE_LINE) {}
    } stray;
    EXPECT_EQ(stray.GetStyleLine(), nullptr);
}
