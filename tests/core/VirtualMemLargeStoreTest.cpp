// Paged memory that outgrows the room of its first mapping of the swap file: the mapping is
// made anew, views of other windows stay readable, and the process keeps only a few mappings
// of the file. The 6 GiB store through streams runs only when OV_FULL_PEER_CHECKS=1 asks for
// it: it writes three 6 GiB files.
#include "core/VMStream.h"
#include "core/VirtualMem.h"

#include "VirtualMemTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace vmtest;

namespace {

constexpr int64_t kGB = 1024 * kMB;

// Lines of /proc/self/maps that map the file (marked "(deleted)" once it is removed).
int MappingsOf(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find(path);
        if (at != std::string::npos && (line.size() == at + path.size() || line.compare(at + path.size(), 10, " (deleted)") == 0))
            ++count;
    }
    return count;
}

int AllMappings()
{
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        ++count;
    return count;
}

}  // namespace

// Growth far past the first mapping's room leaves the file sparse: no disk is used for it.
TEST(VirtualMemLarge, GrowingPastTheMappingsRoomMapsTheFileAnewAndKeepsOtherViews)
{
    SwapFolder folder;
    CVirtualMem mem;
    int64_t total = 0;
    if (mem.GetTempDiskFreeSpace(folder.Path(), &total) < 3 * kGB)
        GTEST_SKIP() << "the temporary folder has not 3 GB free";
    ASSERT_EQ(mem.InitMemory(kMB, folder.c_str(), nullptr, 2), OV_VM_FILE) << mem.ErrorText();
    const std::string path = mem.GetHFile()->Path();
    EXPECT_EQ(MappingsOf(path), 1);

    Ckor_VMStream early(&mem);
    char* seen = early.Get_Ptr(1000, 6);
    ASSERT_NE(seen, nullptr);
    std::memcpy(seen, "early", 6);

    Ckor_VMStream writer(&mem);
    const int64_t far = kGB + kGB / 2;
    ASSERT_EQ(writer.Write("far!", far, 5), 1);
    EXPECT_EQ(mem.GetMemSize(0), far + kUnit);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), far + kUnit);
    // The old mapping stays while the early window points into it.
    EXPECT_EQ(MappingsOf(path), 2);
    EXPECT_STREQ(seen, "early");
    EXPECT_STREQ(early.Get_Ptr(1000, 6), "early");

    // Once that window moves past the old room, the old mapping goes.
    char back[5] = {};
    ASSERT_EQ(early.Read(back, far, 5), 1);
    EXPECT_STREQ(back, "far!");
    EXPECT_EQ(MappingsOf(path), 1);
    ASSERT_EQ(early.Read(back, 1000, 5), 1);
    EXPECT_EQ(std::memcmp(back, "early", 5), 0);

    // A failed growth maps nothing new and leaves the sizes.
    EXPECT_EQ(mem.Resize(int64_t(1) << 61), -1);
    EXPECT_EQ(mem.GetMemSize(0), far + kUnit);
    EXPECT_EQ(MappingsOf(path), 1);

    mem.Clear();
    EXPECT_EQ(MappingsOf(path), 1);  // the windows still hold it: they have not asked again
    early.Release_Ptr();
    writer.Release_Ptr();
    EXPECT_EQ(MappingsOf(path), 0);
    EXPECT_TRUE(folder.SwapFiles().empty());
}

// A 6 GiB store (more than half the memory of a small machine) written through a stream from a
// file, in pieces that grow it step by step from RAM, and read back through another stream into
// a second file: cmp finds them equal, and the mappings stay few all the way.
TEST(VirtualMemLarge, SixGigabyteStoreThroughStreamsGivesBackItsBytes)
{
    const char* full = std::getenv("OV_FULL_PEER_CHECKS");
    if (!full || std::string(full) != "1")
        GTEST_SKIP() << "set OV_FULL_PEER_CHECKS=1 for the 6 GiB store";
    constexpr int64_t kStore = 6 * kGB + 12345;  // a tail on no boundary
    constexpr int64_t kPiece = 4 * kMB + 4099;   // pieces that straddle granularity units
    SwapFolder folder;
    int64_t total = 0;
    CVirtualMem mem;
    if (mem.GetTempDiskFreeSpace(folder.Path(), &total) < 3 * kStore + 4 * kGB)
        GTEST_SKIP() << "the temporary folder has not 22 GB free";

    const auto started = std::chrono::steady_clock::now();
    const std::string source = folder.Path() + "/source.bin";
    const std::string copy = folder.Path() + "/copy.bin";
    std::vector<char> piece(static_cast<size_t>(kPiece));
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (int64_t done = 0; done < kStore;) {
            const int64_t n = std::min(kPiece, kStore - done);
            for (int64_t i = 0; i + 8 <= n; i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(piece.data() + i, &x, 8);
            }
            ASSERT_EQ(::write(fd, piece.data(), static_cast<size_t>(n)), n);
            done += n;
        }
        ::close(fd);
    }

    const int baseline = AllMappings();
    int most = 0;
    ASSERT_EQ(mem.InitMemory(kMB, folder.c_str(), nullptr, 0), OV_VM_RAM);
    {
        Ckor_VMStream writer(&mem);
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int64_t done = 0; done < kStore;) {
            const int64_t n = std::min(kPiece, kStore - done);
            ASSERT_EQ(::read(fd, piece.data(), static_cast<size_t>(n)), n);
            ASSERT_EQ(writer.Write(piece.data(), done, static_cast<uint32_t>(n)), 1) << "at " << done;
            done += n;
            if ((done / kPiece) % 64 == 0)
                most = std::max(most, AllMappings() - baseline);
        }
        ::close(fd);
    }
    EXPECT_EQ(mem.GetLocation(), OV_VM_FILE);
    EXPECT_EQ(mem.GetMemSize(1), kStore);
    ASSERT_EQ(folder.SwapFiles().size(), 1u);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(folder.SwapFiles()[0])), mem.GetMemSize(0));
    {
        Ckor_VMStream reader(&mem);
        const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        for (int64_t done = 0; done < kStore;) {
            const int64_t n = std::min(kPiece, kStore - done);
            ASSERT_EQ(reader.Read(piece.data(), done, static_cast<uint32_t>(n)), 1) << "at " << done;
            ASSERT_EQ(::write(fd, piece.data(), static_cast<size_t>(n)), n);
            done += n;
        }
        ::close(fd);
        most = std::max(most, AllMappings() - baseline);
        EXPECT_LE(MappingsOf(mem.GetHFile()->Path()), 2);
    }
    // A few mappings of the swap file, never one per window moved.
    EXPECT_LE(most, 4);
    EXPECT_EQ(std::system(("cmp " + source + " " + copy).c_str()), 0);
    mem.Clear();
    EXPECT_TRUE(folder.SwapFiles().empty());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("6 GiB store: %.1f s, at most %d mappings more than at the start\n", seconds, most);
}
