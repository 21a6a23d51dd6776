// Macro items: the flat record (against hand-made bytes and under mutation), the bounded
// reader, recording after a command run, replay and the owner's say over changes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "core/UserException.h"
#include "context/Arguments.h"
#include "registry/MacrosItem.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "RequirePeers.h"

namespace {

// An argument object of one int, which the command doubles when it runs.
class IntArguments : public Ckor_Arguments {
public:
    explicit IntArguments(int32_t v = 5)
        : value(v)
    {
    }
    int GetSerializeSize(void*, int) override { return 4; }
    int Serialize(void* buffer, int read) override
    {
        if (!buffer)
            return 4;
        if (read)
            std::memcpy(&value, buffer, 4);
        else
            std::memcpy(buffer, &value, 4);
        return 4;
    }
    int ReadRecord(const void* data, size_t size) override
    {
        ov::ByteReader r(data, size);
        const int32_t v = r.I32();
        if (!r.Ok())
            return 0;
        value = v;
        return 1;
    }
    int32_t value;
};

// An argument object that stores bytes but never learned to read them back: the base refuses.
class WriteOnlyArguments : public Ckor_Arguments {
public:
    int GetSerializeSize(void*, int) override { return 4; }
    int Serialize(void* buffer, int read) override
    {
        if (buffer && !read)
            std::memset(buffer, 7, 4);
        return 4;
    }
};

Ckor_Arguments* MakeWriteOnly(CKOR*, int)
{
    return new WriteOnlyArguments;
}

int32_t g_seen = 0;
int g_runs = 0;
bool Double(CKOR*, OV_PARAM* p)
{
    ++g_runs;
    if (auto* a = static_cast<IntArguments*>(p->arguments)) {
        g_seen = a->value;
        a->value *= 2;
    } else {
        g_seen = -1;
    }
    return true;
}

Ckor_Arguments* MakeInt(CKOR*, int)
{
    return new IntArguments;
}

std::vector<uint8_t> Write(COV_MacrosItem& item)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(item.Serialize(nullptr, 0)));
    EXPECT_EQ(item.Serialize(bytes.data(), 0), static_cast<int>(bytes.size()));
    return bytes;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char b[3];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof(b), "%02x", v);
        s += b;
    }
    return s;
}

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

class MacroItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen = 0;
        g_runs = 0;
        OV_FUNCTION_IDENTIFY r = MakeRecord("Scale");
        ov::Utf8ToCp1251Field("Масштаб", r.caption, sizeof(r.caption));
        r.flags = OV_FLAG_RECORD_MACRO;
        r.execute = &Double;
        r.createArguments = &MakeInt;
        scale = app.Functions().RegisterFunction(nullptr, &r, 0);
        r = MakeRecord("Plain");
        r.flags = OV_FLAG_RECORD_MACRO;
        r.execute = &Double;
        app.Functions().RegisterFunction(nullptr, &r, 0);
        r = MakeRecord("Unrecorded");
        r.execute = &Double;
        r.createArguments = &MakeInt;
        app.Functions().RegisterFunction(nullptr, &r, 0);
        app.traceDocuments = false;
    }

    void RunCommand(const char* key)
    {
        ASSERT_TRUE(app.Functions().DoFunction(app.Functions().GetFuncIndexByName(key), nullptr, 0));
    }

    FakeApp app;
    FakeMacros macro;
    uint32_t scale = 0;
};

TEST_F(MacroItems, RecordMatchesHandMadeBytes)
{
    IntArguments args(0x01020304);
    COV_MacrosItem item("Scale", &args, nullptr, "Масштаб", 1, &app);
    const std::vector<uint8_t> bytes = Write(item);
    // flags, caption length and Windows-1251 caption, key length and key, argument bytes.
    const std::string golden = "01000000"
                               "07000000"
                               "cce0f1f8f2e0e1"
                               "05000000"
                               "5363616c65"
                               "04000000"
                               "04030201";
    EXPECT_EQ(bytes.size(), 16u + 7 + 5 + 4);
    // The same bytes as a file, seen by xxd.
    const std::string path = std::string(OV_TEST_BINARY_DIR) + "/item.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    std::string dumped = Shell("xxd -p " + path);
    std::erase(dumped, '\n');
    EXPECT_EQ(dumped, golden);
    EXPECT_EQ(Hex(bytes), golden);

    COV_MacrosItem back(nullptr, &app);
    EXPECT_EQ(back.ReadRecord(bytes.data(), bytes.size()), static_cast<int>(bytes.size()));
    EXPECT_EQ(back.GetKey(), "Scale");
    EXPECT_EQ(back.GetCaption(), "Масштаб");
    EXPECT_EQ(back.GetFlags(), 1);
    ASSERT_EQ(back.GetArgumentSize(), 4);
    EXPECT_EQ(std::memcmp(back.GetArgumentData(), bytes.data() + bytes.size() - 4, 4), 0);
    EXPECT_EQ(Write(back), bytes);
    // The slot's own read of a record made in this process.
    COV_MacrosItem viaSlot(nullptr, &app);
    std::vector<uint8_t> copy = bytes;
    EXPECT_EQ(viaSlot.Serialize(copy.data(), 1), static_cast<int>(bytes.size()));
    EXPECT_EQ(viaSlot.GetKey(), "Scale");
}

TEST_F(MacroItems, BoundedReaderRefusesBadLengths)
{
    IntArguments args;
    COV_MacrosItem item("Scale", &args, nullptr, "Cap", 3, &app);
    const std::vector<uint8_t> good = Write(item);
    auto patched = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    const size_t keyLen = 4 + 4 + 3;
    const size_t argLen = keyLen + 4 + 5;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"negative caption length", patched(4, -1)},
        {"caption past the end", patched(4, 1000)},
        {"huge caption length", patched(4, 0x7FFFFFFF)},
        {"negative key length", patched(keyLen, -5)},
        {"key past the end", patched(keyLen, 100)},
        {"negative argument count", patched(argLen, -4)},
        {"arguments past the end", patched(argLen, 5)},
    };
    for (const auto& c : cases) {
        COV_MacrosItem target(nullptr, &app);
        IntArguments mine(9);
        target.StoreArguments(&mine);
        // Each case on a heap block of exactly its size, so a read past it is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(target.ReadRecord(exact.get(), c.bytes.size()), 0) << c.what;
        EXPECT_EQ(target.GetArgumentSize(), 4) << c.what;
        EXPECT_EQ(target.GetKey(), "") << c.what;
    }
    // Every cut of a good record fails as well.
    for (size_t n = 0; n < good.size(); ++n) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[n + 1]);
        std::memcpy(exact.get(), good.data(), n);
        COV_MacrosItem target(nullptr, &app);
        EXPECT_EQ(target.ReadRecord(exact.get(), n), 0) << n;
    }
    // Trailing bytes belong to the next record.
    std::vector<uint8_t> longer = good;
    longer.insert(longer.end(), {1, 2, 3});
    COV_MacrosItem target(nullptr, &app);
    EXPECT_EQ(target.ReadRecord(longer.data(), longer.size()), static_cast<int>(good.size()));
}

TEST_F(MacroItems, MutatedRecordsNeverReadPastTheirBytes)
{
    IntArguments args;
    COV_MacrosItem item("Scale", &args, nullptr, "Масштаб", 1, &app);
    const std::vector<uint8_t> good = Write(item);
    // 5 000 copies back to back go through zzuf in one run; its bit flips keep every copy's
    // length, so the output splits into the mutated records again.
    const size_t kCopies = 5000;
    const std::string path = std::string(OV_TEST_BINARY_DIR) + "/item-fuzz.bin";
    {
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < kCopies; ++i)
            out.write(reinterpret_cast<const char*>(good.data()), static_cast<std::streamsize>(good.size()));
    }
    const std::string all = Shell("zzuf -r 0.01 -s 1 cat " + path + " 2>/dev/null");
    if (all.empty())
        OV_PEER_MISSING() << "zzuf is not available";
    ASSERT_EQ(all.size() % good.size(), 0u);
    const size_t copies = all.size() / good.size();
    EXPECT_EQ(copies, kCopies);
    size_t accepted = 0;
    for (size_t i = 0; i < copies; ++i) {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[good.size()]);
        std::memcpy(exact.get(), all.data() + i * good.size(), good.size());
        COV_MacrosItem target(nullptr, &app);
        const int n = target.ReadRecord(exact.get(), good.size());
        ASSERT_GE(n, 0);
        ASSERT_LE(static_cast<size_t>(n), good.size());
        if (n > 0) {
            ++accepted;
            EXPECT_EQ(n, target.Serialize(nullptr, 0));
        }
    }
    // Some copies survive intact or with harmless flips, many do not.
    EXPECT_GT(accepted, 0u);
    EXPECT_LT(accepted, copies);
}

TEST_F(MacroItems, RecordingAfterCommandRuns)
{
    app.macros.Start(&macro, nullptr);
    RunCommand("Scale");
    RunCommand("Unrecorded");   // flags without the macro bit
    RunCommand("Plain");
    ASSERT_EQ(macro.items.size(), 2u);
    auto* first = static_cast<COV_MacrosItem*>(macro.items[0]);
    auto* second = static_cast<COV_MacrosItem*>(macro.items[1]);
    EXPECT_EQ(first->GetKey(), "Scale");
    EXPECT_EQ(first->GetCaption(), "Масштаб");
    EXPECT_EQ(first->GetFlags(), 1);
    EXPECT_EQ(first->GetOwner(), &macro);
    // The bytes are taken when the call is recorded, after the command changed them.
    ASSERT_EQ(first->GetArgumentSize(), 4);
    int32_t v = 0;
    std::memcpy(&v, first->GetArgumentData(), 4);
    EXPECT_EQ(v, 10);
    // A command without an argument factory records no bytes.
    EXPECT_EQ(second->GetKey(), "Plain");
    EXPECT_EQ(second->GetArgumentSize(), 0);
    EXPECT_EQ(macro.saves, 2);
    EXPECT_EQ(app.macros.GetInsertAfter(), second);

    // When the item recorded last is gone, the next goes to the end.
    auto* extra = new COV_MacrosItem(&macro, &app);
    macro.RemoveItem(second);
    macro.InsertItem(extra, nullptr);
    RunCommand("Plain");
    ASSERT_EQ(macro.items.size(), 3u);
    EXPECT_EQ(static_cast<COV_MacrosItem*>(macro.items[2])->GetKey(), "Plain");
    // Otherwise right behind it.
    app.macros.Start(&macro, macro.items[0]);
    RunCommand("Scale");
    EXPECT_EQ(static_cast<COV_MacrosItem*>(macro.items[1])->GetKey(), "Scale");

    // Nothing is recorded while the recorder is off.
    app.macros.Stop();
    RunCommand("Scale");
    EXPECT_EQ(macro.items.size(), 4u);
}

TEST_F(MacroItems, ReplayRestoresArgumentsAndKeepsTheirChanges)
{
    IntArguments args(21);
    COV_MacrosItem item("Scale", &args, &macro, "Масштаб", 1, &app);
    EXPECT_TRUE(item.Run(OV_CALL_MACRO));
    EXPECT_EQ(g_seen, 21);
    int32_t v = 0;
    std::memcpy(&v, item.GetArgumentData(), 4);
    EXPECT_EQ(v, 42);
    // Play runs under the wait cursor with call mode 2.
    app.TakeTrace();
    EXPECT_TRUE(item.Play());
    EXPECT_EQ(g_seen, 42);
    EXPECT_EQ(app.TakeTrace(), (std::vector<std::string>{"wait on", "wait off"}));

    COV_MacrosItem plain("Plain", nullptr, &macro, "Plain", 1, &app);
    EXPECT_TRUE(plain.Run(OV_CALL_MACRO));
    EXPECT_EQ(g_seen, -1);

    // An unknown command runs nothing and keeps the bytes.
    COV_MacrosItem gone("Gone", &args, &macro, "Gone", 1, &app);
    const int runs = g_runs;
    EXPECT_FALSE(gone.Run(OV_CALL_MACRO));
    EXPECT_EQ(g_runs, runs);
    EXPECT_EQ(gone.GetArgumentSize(), 4);
}

TEST_F(MacroItems, StoredBytesTheArgumentsRefuseLeaveTheCommandUnrun)
{
    // Two of the four bytes an int needs: the bounded reader stops at the record's end.
    std::vector<uint8_t> record = {1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 'S', 'c', 'a', 'l', 'e', 2, 0, 0, 0, 9, 9};
    COV_MacrosItem shortBytes(&macro, &app);
    ASSERT_EQ(shortBytes.ReadRecord(record.data(), record.size()), static_cast<int>(record.size()));
    ASSERT_EQ(shortBytes.GetArgumentSize(), 2);
    const int runs = g_runs;
    EXPECT_FALSE(shortBytes.Run(OV_CALL_MACRO));
    EXPECT_FALSE(shortBytes.Play());
    EXPECT_EQ(g_runs, runs);
    EXPECT_EQ(shortBytes.GetArgumentSize(), 2);   // the stored bytes stay as they were

    // An argument object without a reader of its own refuses every record.
    OV_FUNCTION_IDENTIFY r = MakeRecord("WriteOnly");
    r.execute = &Double;
    r.createArguments = &MakeWriteOnly;
    app.Functions().RegisterFunction(nullptr, &r, 0);
    WriteOnlyArguments stored;
    COV_MacrosItem writeOnly("WriteOnly", &stored, &macro, "WriteOnly", 1, &app);
    ASSERT_EQ(writeOnly.GetArgumentSize(), 4);
    EXPECT_FALSE(writeOnly.Run(OV_CALL_MACRO));
    EXPECT_EQ(g_runs, runs);
    Ckor_Arguments base;
    EXPECT_EQ(base.ReadRecord(writeOnly.GetArgumentData(), 4), 0);
}

TEST_F(MacroItems, ChangesNeedTheOwnersSave)
{
    COV_MacrosItem item("Scale", nullptr, &macro, "Old", 1, &app);
    EXPECT_TRUE(item.SetCaption("New"));
    EXPECT_EQ(item.GetCaption(), "New");
    EXPECT_EQ(macro.saves, 1);
    EXPECT_TRUE(item.SetFlag1(1));
    EXPECT_EQ(item.GetFlag1(), 2);
    EXPECT_TRUE(item.SetFlag0(1));   // flips bit 0 off
    EXPECT_EQ(item.GetFlag0(), 0);
    macro.saveResult = false;
    EXPECT_FALSE(item.SetCaption("Lost"));
    EXPECT_EQ(item.GetCaption(), "New");
    EXPECT_FALSE(item.SetFlag1(0));
    EXPECT_EQ(item.GetFlag1(), 2);
    EXPECT_EQ(item.GetFlags(), 2);

    item.StartRecordAfter();
    EXPECT_EQ(macro.startedAfter, &item);
}

TEST_F(MacroItems, CloneCopiesIntoTheTarget)
{
    IntArguments args(3);
    COV_MacrosItem item("Scale", &args, nullptr, "Cap", 3, &app);
    FakeMacros target;
    target.InsertItem(new COV_MacrosItem(&target, &app), nullptr);
    auto* copy = static_cast<COV_MacrosItem*>(item.Clone(&target, target.items[0]));
    ASSERT_EQ(target.items.size(), 2u);
    EXPECT_EQ(target.items[1], copy);
    EXPECT_EQ(copy->GetOwner(), &target);
    EXPECT_EQ(copy->GetKey(), "Scale");
    EXPECT_EQ(copy->GetCaption(), "Cap");
    EXPECT_EQ(copy->GetFlags(), 3);
    ASSERT_EQ(copy->GetArgumentSize(), 4);
    EXPECT_NE(copy->GetArgumentData(), item.GetArgumentData());
    EXPECT_EQ(std::memcmp(copy->GetArgumentData(), item.GetArgumentData(), 4), 0);
}

TEST_F(MacroItems, SizeQueryWithABufferToReadIsAMisuse)
{
    COV_MacrosItem item(nullptr, &app);
    char buffer[16] = {};
    EXPECT_EQ(item.GetSerializeSize(nullptr, 0), 16);
    EXPECT_EQ(item.GetSerializeSize(buffer, 0), 16);
    EXPECT_THROW(item.GetSerializeSize(buffer, 1), ov::UserException);
}

}  // namespace
