// The folder watch's reading of inotify records, from hand-made buffers: split rename pairs,
// unpaired halves, directory events, lost changes and damaged records.
#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <cstring>
#include <string>
#include <vector>

#include "WatchEvents.h"

namespace {

using fileview::WatchEventParser;
using fileview::WatchMessage;

// One inotify record: header and the name padded with zeros to 16 bytes.
void AppendRecord(std::vector<uint8_t>& buf, int wd, uint32_t mask, uint32_t cookie, const std::string& name)
{
    // A name gets at least one closing zero: "a.tga" (5 bytes) takes 16, a name of exactly 16
    // bytes takes 32, and an empty name takes 0, which leaves a bare header.
    const uint32_t len = name.empty() ? 0 : static_cast<uint32_t>((name.size() / 16 + 1) * 16);
    const size_t at = buf.size();
    // The 16 added here is the inotify header: wd, mask, cookie and len, 4 bytes each. The new
    // bytes are zero, so the padding after the name needs no further write.
    buf.resize(at + 16 + len, 0);
    std::memcpy(&buf[at], &wd, 4);
    std::memcpy(&buf[at + 4], &mask, 4);
    std::memcpy(&buf[at + 8], &cookie, 4);
    std::memcpy(&buf[at + 12], &len, 4);
    std::memcpy(&buf[at + 16], name.data(), name.size());
}

struct Rec {
    int wd;
    uint32_t mask;
    uint32_t cookie;
    const char* name;
};

struct ParserCase {
    const char* what;
    // The reads of one row go to the same parser one after another, so a rename half left by the
    // first can meet its partner in the second.
    std::vector<std::vector<Rec>> reads;   // one buffer per read
    // When true, the row also demands that the parser still holds a half before Flush is called.
    bool flushAtEnd;
    // Compared whole and in order. Each message is code, old name, new name: 1025 for an entry
    // that appeared, 1026 for one that went, 1029 for a rename (the only one with an old name),
    // 1031 for lost changes.
    std::vector<WatchMessage> expected;
};

TEST(WatchEventParser, MapsRecordsOfEveryKind)
{
    const std::vector<ParserCase> cases = {
        {"create and delete at the top", {{{1, IN_CREATE, 0, "a.tga"}, {1, IN_DELETE, 0, "a.tga"}}}, false,
         {{1025, "", "a.tga"}, {1026, "", "a.tga"}}},
        {"a pair in one read is one rename", {{{1, IN_MOVED_FROM, 7, "a"}, {1, IN_MOVED_TO, 7, "b"}}}, false,
         {{1029, "a", "b"}}},
        {"a pair split over two reads", {{{1, IN_MOVED_FROM, 9, "a"}}, {{1, IN_MOVED_TO, 9, "b"}}}, false,
         {{1029, "a", "b"}}},
        {"a rename into a subfolder keeps both relative names",
         {{{1, IN_MOVED_FROM, 3, "x"}, {2, IN_MOVED_TO, 3, "x"}}}, false, {{1029, "x", "d/x"}}},
        {"a first half without partner is a removal at the next record",
         {{{1, IN_MOVED_FROM, 4, "gone"}, {1, IN_CREATE, 0, "new"}}}, false,
         {{1026, "", "gone"}, {1025, "", "new"}}},
        {"a first half alone waits, then is flushed as a removal", {{{1, IN_MOVED_FROM, 4, "gone"}}}, true,
         {{1026, "", "gone"}}},
        {"a second half alone is an addition", {{{2, IN_MOVED_TO, 5, "in"}}}, false, {{1025, "", "d/in"}}},
        {"halves of different cookies", {{{1, IN_MOVED_FROM, 1, "a"}, {1, IN_MOVED_TO, 2, "b"}}}, false,
         {{1026, "", "a"}, {1025, "", "b"}}},
        {"nested names use slashes", {{{3, IN_CREATE | IN_ISDIR, 0, "f"}}}, false, {{1025, "", "d/e/f"}}},
        {"lost changes", {{{1, IN_CREATE, 0, "a"}, {-1, IN_Q_OVERFLOW, 0, ""}}}, false,
         {{1025, "", "a"}, {1031, "", ""}}},
        {"unknown watch and nameless records are skipped",
         {{{42, IN_CREATE, 0, "x"}, {1, IN_DELETE_SELF, 0, ""}, {1, IN_CREATE, 0, "y"}}}, false, {{1025, "", "y"}}},
        {"a name holding a backslash stays one component", {{{1, IN_CREATE, 0, "a\\b"}}}, false,
         {{1025, "", "a\\b"}}},
    };
    for (const ParserCase& c : cases) {
        // A new parser for each row keeps a half left pending by one row from turning up as a
        // removal in the next.
        WatchEventParser parser;
        // The top folder's path is empty, so its names come out bare ("a.tga", with no leading
        // slash), while a record "f" on watch 3 must become "d/e/f".
        parser.AddWatch(1, "");
        parser.AddWatch(2, "d");
        parser.AddWatch(3, "d/e");
        std::vector<WatchMessage> out;
        WatchEventParser::Actions actions;
        for (const auto& read : c.reads) {
            std::vector<uint8_t> buf;
            for (const Rec& r : read)
                AppendRecord(buf, r.wd, r.mask, r.cookie, r.name);
            EXPECT_TRUE(parser.Feed(buf.data(), buf.size(), out, actions)) << c.what;
        }
        if (c.flushAtEnd) {
            // A lone IN_MOVED_FROM gives no message by itself, as its partner may come with a
            // later read; only Flush settles it as a removal.
            EXPECT_TRUE(parser.HasPending()) << c.what;
            parser.Flush(out, actions);
        }
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(WatchEventParser, DirectoryEventsKeepTheWatchMapRight)
{
    WatchEventParser parser;
    parser.AddWatch(1, "");
    parser.AddWatch(2, "old");
    // This path lies below watch 2's, so renaming "old" has to rewrite both entries of the map.
    parser.AddWatch(3, "old/inner");
    std::vector<WatchMessage> out;
    WatchEventParser::Actions actions;
    std::vector<uint8_t> buf;
    // A new folder asks for a watch; a renamed folder's watches follow its new name.
    AppendRecord(buf, 1, IN_CREATE | IN_ISDIR, 0, "made");
    AppendRecord(buf, 1, IN_MOVED_FROM | IN_ISDIR, 8, "old");
    AppendRecord(buf, 1, IN_MOVED_TO | IN_ISDIR, 8, "new");
    // Comes on watch 3 in the same buffer as the rename, so the map must be updated while the
    // records are being read; done after the read, the message would still say "old/inner/f".
    AppendRecord(buf, 3, IN_CREATE, 0, "f");
    ASSERT_TRUE(parser.Feed(buf.data(), buf.size(), out, actions));
    // "new" must not be listed: the renamed folder keeps the watches it has, and only the created
    // one needs another.
    EXPECT_EQ(actions.newDirectories, std::vector<std::string>{"made"});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2], (WatchMessage{1025, "", "new/inner/f"}));
    // A folder moved out of the tree drops its watches.
    buf.clear();
    // Emptied together with the messages so that the count of dropped watches below comes from
    // this step alone.
    actions = {};
    out.clear();
    AppendRecord(buf, 1, IN_MOVED_FROM | IN_ISDIR, 9, "new");
    ASSERT_TRUE(parser.Feed(buf.data(), buf.size(), out, actions));
    // No partner with cookie 9 follows, so the folder counts as gone only after the flush.
    parser.Flush(out, actions);
    EXPECT_EQ(out, (std::vector<WatchMessage>{{1026, "", "new"}}));
    // The two are watches 2 and 3, by now at "new" and "new/inner"; the top folder's watch is the
    // one that remains.
    EXPECT_EQ(actions.droppedWatches.size(), 2u);
    EXPECT_EQ(parser.WatchCount(), 1u);
    // IN_IGNORED forgets a watch.
    buf.clear();
    AppendRecord(buf, 1, IN_IGNORED, 0, "");
    ASSERT_TRUE(parser.Feed(buf.data(), buf.size(), out, actions));
    EXPECT_EQ(parser.WatchCount(), 0u);
}

TEST(WatchEventParser, RefusesRecordsThatOverrunTheBuffer)
{
    WatchEventParser parser;
    parser.AddWatch(1, "");
    std::vector<uint8_t> buf;
    AppendRecord(buf, 1, IN_CREATE, 0, "ok");
    AppendRecord(buf, 1, IN_CREATE, 0, "cut");
    std::vector<WatchMessage> out;
    WatchEventParser::Actions actions;
    // Cut inside the second name, and inside a header.
    EXPECT_FALSE(parser.Feed(buf.data(), buf.size() - 3, out, actions));
    // Each record takes 16 + 16 = 32 bytes, so 61 of the 64 were given: the first is whole and its
    // message stays, although Feed returns false for the second.
    EXPECT_EQ(out, (std::vector<WatchMessage>{{1025, "", "ok"}}));
    out.clear();
    EXPECT_FALSE(parser.Feed(buf.data(), 10, out, actions));
    EXPECT_TRUE(out.empty());
    // A length field far beyond the buffer.
    std::vector<uint8_t> huge(16, 0);
    // Adding the 16-byte header to this length gives exactly 2^32, which wraps to 0 in 32-bit
    // arithmetic, so a bounds check done in 32 bits would let the record through.
    const uint32_t len = 0xFFFFFFF0u;
    std::memcpy(&huge[12], &len, 4);
    EXPECT_FALSE(parser.Feed(huge.data(), huge.size(), out, actions));
}

}  // namespace
