// The item stack the line, marker and polygon styles keep: it owns its items, lets go of each
// exactly once (with the teardown flag only where the whole stack goes), and reads item records
// up to the first that cannot be right.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "styles/StyleItemStack.h"

namespace {

// What happened to the fake items, in order: "free <id> <teardown>".
std::vector<std::string> g_events;

class FakeItem {
public:
    explicit FakeItem(int id, int type = 0)
        : id(id)
        , type(type)
    {
    }
    FakeItem* Clone(void*) { return new FakeItem(id + 100, type); }
    int GetType() const { return type; }
    // Records are the id as one byte; reading takes the byte, 0 refuses.
    int Serialize(CKOR*, void* buffer, int read, int, size_t length)
    {
        if (!buffer)
            return 1;
        if (length < 1)
            return 0;
        auto* byte = static_cast<uint8_t*>(buffer);
        if (!read) {
            *byte = static_cast<uint8_t>(id);
            return 1;
        }
        id = *byte;
        return id == 0 ? 0 : 1;
    }

    int id;
    int type;
};

struct FakeKind {
    static void Free(FakeItem* item, bool teardown)
    {
        g_events.push_back("free " + std::to_string(item->id) + (teardown ? " teardown" : ""));
        delete item;
    }
    static void Resize(FakeItem*, double) {}
};

using Stack = ov::StyleItemStack<FakeItem, FakeKind>;

std::vector<int> Ids(const Stack& stack)
{
    std::vector<int> ids;
    for (FakeItem* item : stack)
        ids.push_back(item->id);
    return ids;
}

class StyleItemStack : public ::testing::Test {
protected:
    void SetUp() override { g_events.clear(); }
};

}  // namespace

TEST_F(StyleItemStack, EditsKeepOrderAndFreeEachItemOnce)
{
    {
        Stack stack;
        EXPECT_EQ(stack.Data(), nullptr);
        for (int id = 1; id <= 4; ++id)
            ASSERT_TRUE(stack.Append(new FakeItem(id)));
        stack.MoveUp(0);    // already on top
        stack.MoveDown(3);  // already at the bottom
        stack.MoveUp(2);
        EXPECT_EQ(Ids(stack), (std::vector<int>{1, 3, 2, 4}));
        stack.MoveDown(0);
        EXPECT_EQ(Ids(stack), (std::vector<int>{3, 1, 2, 4}));

        stack.Remove(4);
        stack.Remove(-1);
        EXPECT_TRUE(g_events.empty());
        stack.Remove(1);
        EXPECT_EQ(Ids(stack), (std::vector<int>{3, 2, 4}));

        FakeItem source(7);
        void* const owner = nullptr;
        EXPECT_EQ(stack.ReplaceWithCopy(3, &source, owner), nullptr);
        EXPECT_EQ(stack.ReplaceWithCopy(0, nullptr, owner), nullptr);
        FakeItem* copy = stack.ReplaceWithCopy(0, &source, owner);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(stack[0], copy);
        EXPECT_EQ(stack.At(3), nullptr);
        EXPECT_EQ(Ids(stack), (std::vector<int>{107, 2, 4}));
        EXPECT_EQ(stack.Data()[1]->id, 2);
        // What is left goes with the stack, without the teardown flag.
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"free 1", "free 3", "free 107", "free 2", "free 4"}));
}

// A stack keeps its first few items in itself and moves them out when it grows: order,
// copies and removals hold across that move, and emptied stacks take items again.
TEST_F(StyleItemStack, GrowingPastItsOwnRoomKeepsOrderAndFreesEachItemOnce)
{
    std::vector<int> expected;
    {
        Stack stack;
        for (int id = 1; id <= 11; ++id) {
            ASSERT_TRUE(stack.Append(new FakeItem(id)));
            expected.push_back(id);
            ASSERT_EQ(Ids(stack), expected);
        }
        stack.MoveUp(10);
        stack.Remove(0);
        EXPECT_EQ(Ids(stack), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 11, 10}));
        EXPECT_EQ(stack.Data()[9]->id, 10);

        Stack copy;
        copy.Append(new FakeItem(50));
        void* const owner = nullptr;
        copy.CopyFrom(stack, owner);
        EXPECT_EQ(Ids(copy), (std::vector<int>{50, 102, 103, 104, 105, 106, 107, 108, 109, 111, 110}));
        while (copy.Count() > 0)
            copy.Remove(copy.Count() - 1);
        EXPECT_EQ(copy.Data(), nullptr);
        copy.Reserve(20);
        ASSERT_TRUE(copy.Append(new FakeItem(60)));
        EXPECT_EQ(Ids(copy), (std::vector<int>{60}));
        g_events.clear();
    }
    EXPECT_EQ(g_events, (std::vector<std::string>{"free 60", "free 2", "free 3", "free 4", "free 5", "free 6",
                                                  "free 7", "free 8", "free 9", "free 11", "free 10"}));
}

TEST_F(StyleItemStack, ClearPassesTheTeardownFlagAndEmptiesTheArray)
{
    Stack stack;
    stack.Append(new FakeItem(1));
    stack.Append(new FakeItem(2));
    stack.Remove(0);
    stack.Clear(true);
    EXPECT_EQ(g_events, (std::vector<std::string>{"free 1", "free 2 teardown"}));
    EXPECT_EQ(stack.Count(), 0);
    EXPECT_EQ(stack.Data(), nullptr);
}

TEST_F(StyleItemStack, RecordsRoundTripAndReadingStopsAtTheFirstBadItem)
{
    Stack stack;
    stack.Append(new FakeItem(5, 1));
    stack.Append(new FakeItem(6, 2));
    EXPECT_EQ(stack.RecordSize(nullptr, 0, 0), 4 + 2 * (4 + 1));
    std::vector<uint8_t> bytes(2 + 14, 0xEE);
    ASSERT_EQ(stack.Write(nullptr, bytes.data(), 2, 0, bytes.size()), bytes.size());
    const std::vector<uint8_t> expected = {0xEE, 0xEE, 2, 0, 0, 0, 1, 0, 0, 0, 5, 2, 0, 0, 0, 6};
    EXPECT_EQ(bytes, expected);

    struct Case {
        const char* what;
        std::vector<uint8_t> items;  // after the count
        int32_t count;
        size_t end;                  // 0: refused
        std::vector<int> made;
    };
    const Case cases[] = {
        {"both items", {1, 0, 0, 0, 5, 2, 0, 0, 0, 6}, 2, 2 + 4 + 10, {5, 6}},
        {"no items", {}, 0, 2 + 4, {}},
        {"type word cut short", {1, 0, 0, 0, 5, 2, 0}, 2, 0, {5}},
        {"unknown type", {1, 0, 0, 0, 5, 9, 0, 0, 0, 6}, 2, 0, {5}},
        {"item that cannot be right", {1, 0, 0, 0, 0}, 1, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized once: the record's head (two marker bytes and the count), then the items.
        std::vector<uint8_t> record(6 + c.items.size());
        record[0] = record[1] = 0xEE;
        std::memcpy(record.data() + 2, &c.count, 4);
        std::copy(c.items.begin(), c.items.end(), record.begin() + 6);
        Stack read;
        std::vector<int> ready;
        const size_t end = Stack::Read(
            nullptr, record.data(), 6, c.count, 1, 0, record.size(),
            [&read](int32_t type) {
                return type >= 1 && type <= 2 && read.Append(new FakeItem(0, type)) ? read[read.Count() - 1] : nullptr;
            },
            [&ready](FakeItem* item) { ready.push_back(item->id); });
        EXPECT_EQ(end, c.end);
        EXPECT_EQ(ready, c.made);
    }
}
