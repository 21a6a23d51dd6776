#include "core/VMStream.h"
#include "core/VirtualMem.h"

#include "SmallDisk.h"
#include "VirtualMemTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>

#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace vmtest;

namespace {

// A memory on a pretend disk, to put the free-space rule to the test.
class FakeDiskMem : public CVirtualMem {
public:
    FakeDiskMem(int64_t available, int64_t total)
        : m_available(available)
        , m_total(total)
    {
    }
    int64_t GetTempDiskFreeSpace(const std::string&, int64_t* total) override
    {
        if (total)
            *total = m_total;
        return m_available;
    }

private:
    int64_t m_available;
    int64_t m_total;
};

void FillPattern(char* p, int64_t count, int seed)
{
    for (int64_t i = 0; i < count; ++i)
        p[i] = static_cast<char>((i * 131 + seed) & 0xFF);
}

bool Holds(const char* p, int64_t count, int seed)
{
    for (int64_t i = 0; i < count; ++i) {
        if (p[i] != static_cast<char>((i * 131 + seed) & 0xFF))
            return false;
    }
    return true;
}

bool AllZero(const char* p, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}

// Writes a pattern through the memory's own window in pieces of at most one MB.
void FillMem(CVirtualMem& mem, int64_t count, int seed)
{
    for (int64_t offset = 0; offset < count; offset += kMB) {
        const int64_t n = std::min(kMB, count - offset);
        char* p = mem.Get_Ptr(offset, static_cast<uint32_t>(n));
        ASSERT_NE(p, nullptr);
        for (int64_t i = 0; i < n; ++i)
            p[i] = static_cast<char>(((offset + i) * 131 + seed) & 0xFF);
    }
}

bool MemHolds(CVirtualMem& mem, int64_t count, int seed)
{
    for (int64_t offset = 0; offset < count; offset += kMB) {
        const int64_t n = std::min(kMB, count - offset);
        const char* p = mem.Get_Ptr(offset, static_cast<uint32_t>(n));
        if (!p)
            return false;
        for (int64_t i = 0; i < n; ++i) {
            if (p[i] != static_cast<char>(((offset + i) * 131 + seed) & 0xFF))
                return false;
        }
    }
    return true;
}

}  // namespace

TEST(VirtualMem, NewMemoryIsEmptyWithSixteenMegabytePages)
{
    CVirtualMem mem;
    EXPECT_EQ(mem.GetLocation(), OV_VM_NONE);
    EXPECT_EQ(mem.GetMemSize(0), 0);
    EXPECT_EQ(mem.GetMemSize(1), 0);
    EXPECT_EQ(mem.GetPageSize(), 16777216);
    EXPECT_EQ(mem.GetVirtual(), nullptr);
    EXPECT_EQ(mem.GetHFile(), nullptr);
    EXPECT_EQ(mem.GetHFileMapping(), nullptr);
    EXPECT_EQ(mem.GetTmpDir(), QDir::tempPath().toStdString());
    EXPECT_EQ(mem.GetSysInfo()->dwAllocationGranularity, 65536u);
    EXPECT_EQ(mem.GetMemObject(), &mem);
    EXPECT_EQ(mem.GetVirtaulData()->view, nullptr);
    EXPECT_EQ(mem.GetLock()->GetState(), 0);
}

TEST(VirtualMem, InitMemoryPlacesBySizeAndMode)
{
    struct Case {
        int64_t size;
        int mode;
        int result;
        int64_t allocated;
    };
    const Case cases[] = {
        {0, 0, OV_VM_RAM, kUnit},              // nothing asked still takes one unit
        {1024, 1, OV_VM_RAM, kUnit},
        {100000, 0, OV_VM_RAM, 2 * kUnit},
        {16 * kMB - 1, 0, OV_VM_FILE, 16 * kMB},  // rounded up to the RAM limit: a file
        {1024, 2, OV_VM_FILE, kUnit},
        {1024, 7, OV_VM_FILE, kUnit},
        {32 * kMB, 1, 0, 0},                   // RAM or nothing
        {32 * kMB, 0, OV_VM_FILE, 32 * kMB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " mode " << c.mode);
        SwapFolder folder;
        {
            CVirtualMem mem;
            ASSERT_EQ(mem.InitMemory(c.size, folder.c_str(), nullptr, c.mode), c.result) << mem.ErrorText();
            EXPECT_EQ(mem.GetLocation(), c.result);
            EXPECT_EQ(mem.GetMemSize(0), c.allocated);
            EXPECT_EQ(mem.GetMemSize(1), c.result ? c.size : 0);
            EXPECT_EQ(mem.GetTmpDir(), folder.Path());
            const auto files = folder.SwapFiles();
            if (c.result == OV_VM_RAM) {
                ASSERT_NE(mem.GetVirtual(), nullptr);
                EXPECT_TRUE(AllZero(mem.GetVirtual(), c.allocated));
                EXPECT_EQ(mem.GetHFile(), nullptr);
                EXPECT_TRUE(files.empty());
            } else if (c.result == OV_VM_FILE) {
                EXPECT_EQ(mem.GetVirtual(), nullptr);
                ASSERT_NE(mem.GetHFileMapping(), nullptr);
                ASSERT_EQ(files.size(), 1u);
                EXPECT_EQ(files[0].string(), mem.GetHFile()->Path());
                EXPECT_EQ(static_cast<int64_t>(fs::file_size(files[0])), c.allocated);
                const char* p = mem.Get_Ptr(c.allocated - 8, 8);
                ASSERT_NE(p, nullptr);
                EXPECT_TRUE(AllZero(p, 8));
            } else {
                EXPECT_TRUE(files.empty());
                EXPECT_FALSE(mem.ErrorText().empty());
            }
        }
        EXPECT_TRUE(folder.SwapFiles().empty()) << "the swap file outlives its memory";
    }
}

TEST(VirtualMem, PrefixNamesTheFileAndANewInitDeletesTheOld)
{
    SwapFolder folder;
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(1024, folder.c_str(), "abc", 2), OV_VM_FILE);
    ASSERT_EQ(folder.SwapFiles("abc").size(), 1u);
    EXPECT_TRUE(folder.SwapFiles().empty());

    ASSERT_EQ(mem.InitMemory(1024, nullptr, nullptr, 2), OV_VM_FILE);  // the folder is kept
    EXPECT_TRUE(folder.SwapFiles("abc").empty());
    EXPECT_EQ(folder.SwapFiles().size(), 1u);

    ASSERT_EQ(mem.InitMemory(1024, nullptr, nullptr, 0), OV_VM_RAM);
    EXPECT_TRUE(folder.SwapFiles().empty());

    mem.Clear();
    EXPECT_EQ(mem.GetLocation(), OV_VM_NONE);
    EXPECT_EQ(mem.GetMemSize(0), 0);
    EXPECT_EQ(mem.GetVirtual(), nullptr);
}

TEST(VirtualMem, FileWindowMapsWholePagesFromGranularityBoundaries)
{
    SwapFolder folder;
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(100 * kMB, folder.c_str(), nullptr, 0), OV_VM_FILE);
    VIRTUAL_DATA* w = mem.GetVirtaulData();

    char* p = mem.Get_Ptr(0, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w->viewOffset, 0);
    EXPECT_EQ(w->viewLength, 16 * kMB);
    EXPECT_EQ(p, w->view);
    char* const first = w->view;
    std::strcpy(p + kMB, "kept");

    // Inside the view: nothing is remapped.
    char* q = mem.Get_Ptr(kMB, 5);
    EXPECT_EQ(w->view, first);
    EXPECT_EQ(q, first + kMB);

    // Outside: a new view from the boundary at or below the offset.
    q = mem.Get_Ptr(20 * kMB + 123, 10);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(w->viewOffset, 20 * kMB);
    EXPECT_EQ(w->viewLength, 16 * kMB);
    EXPECT_EQ(q, w->view + 123);

    // Near the end the view is cut to the allocation.
    q = mem.Get_Ptr(100 * kMB - 10, 10);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(w->viewOffset, 100 * kMB - kUnit);
    EXPECT_EQ(w->viewLength, kUnit);

    // A request longer than a page maps all of it.
    q = mem.Get_Ptr(kMB, static_cast<uint32_t>(40 * kMB));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(w->viewOffset, kMB);
    EXPECT_EQ(w->viewLength, 40 * kMB);
    EXPECT_STREQ(q, "kept");

    mem.SetPageSize(100000);
    EXPECT_EQ(mem.GetPageSize(), 2 * kUnit);
    q = mem.Get_Ptr(50 * kMB, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(w->viewLength, 2 * kUnit);
}

TEST(VirtualMem, RequestEndingAtTheAllocationNeedsNoGrowthAndOneByteMoreDoes)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        SwapFolder folder;
        CVirtualMem mem;
        ASSERT_EQ(mem.InitMemory(1000, folder.c_str(), nullptr, mode), mode);
        Ckor_VMStream stream(&mem);
        char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        char back[8] = {};

        EXPECT_EQ(stream.Write(buf, kUnit - 8, 8), 1);
        EXPECT_EQ(mem.GetMemSize(0), kUnit);
        EXPECT_EQ(mem.GetMemSize(1), kUnit);
        EXPECT_EQ(stream.Read(back, kUnit - 8, 8), 1);
        EXPECT_EQ(std::memcmp(back, buf, 8), 0);

        EXPECT_EQ(stream.Read(back, kUnit - 7, 8), 0);  // reading never grows
        EXPECT_EQ(mem.GetMemSize(0), kUnit);
        EXPECT_EQ(stream.Get_Ptr(kUnit - 7, 8), nullptr);  // nor does a stream without the write lock

        EXPECT_EQ(stream.Write(buf, kUnit - 7, 8), 1);
        EXPECT_EQ(mem.GetMemSize(0), 2 * kUnit);
        EXPECT_EQ(mem.GetMemSize(1), kUnit + 1);
        EXPECT_EQ(mem.GetLocation(), mode);
        EXPECT_EQ(stream.Read(back, kUnit - 7, 8), 1);
        EXPECT_EQ(std::memcmp(back, buf, 8), 0);

        // The memory's own window grows too.
        ASSERT_NE(mem.Get_Ptr(3 * kUnit, 1), nullptr);
        EXPECT_EQ(mem.GetMemSize(0), 4 * kUnit);
        EXPECT_EQ(mem.GetMemSize(1), 3 * kUnit + 1);
        EXPECT_EQ(stream.GetMemSize(1), 3 * kUnit + 1);
        EXPECT_EQ(stream.GetLocation(), mode);
    }
}

// Appending record by record (as an object store does, with a small margin) grows the storage
// by half at least each time: a fixed step would copy the whole store every few records. The
// bytes written survive every move, in RAM and in a file.
TEST(VirtualMem, AppendsGrowTheStorageGeometrically)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        SwapFolder folder;
        CVirtualMem mem;
        ASSERT_EQ(mem.InitMemory(1000, folder.c_str(), nullptr, mode), mode);
        mem.SetGrow(50000);
        constexpr int64_t kRecord = 4096, kTotal = 8 * kMB;
        int growths = 0;
        int64_t allocated = mem.GetMemSize(0);
        for (int64_t at = 0; at < kTotal; at += kRecord) {
            char* p = mem.Get_Ptr(at, uint32_t(kRecord));
            ASSERT_NE(p, nullptr) << at;
            std::memset(p, int(at / kRecord % 251), size_t(kRecord));
            if (mem.GetMemSize(0) != allocated) {
                EXPECT_GE(mem.GetMemSize(0), allocated + allocated / 2);
                allocated = mem.GetMemSize(0);
                ++growths;
            }
        }
        EXPECT_LE(growths, 20);
        EXPECT_EQ(mem.GetMemSize(1), kTotal);
        EXPECT_EQ(mem.GetLocation(), mode);
        for (int64_t at = 0; at < kTotal; at += 64 * kRecord)
            EXPECT_EQ(static_cast<unsigned char>(*mem.Get_Ptr(at + kRecord - 1, 1)), at / kRecord % 251) << at;
    }
}

TEST(VirtualMem, UsedSizeIsTheHighWaterMark)
{
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(1000, nullptr, nullptr, 1), OV_VM_RAM);
    ASSERT_NE(mem.Get_Ptr(5000, 10), nullptr);
    EXPECT_EQ(mem.GetMemSize(1), 5010);
    ASSERT_NE(mem.Get_Ptr(0, 10), nullptr);
    EXPECT_EQ(mem.GetMemSize(1), 5010);
    EXPECT_EQ(mem.GetMemSize(0), kUnit);
}

TEST(VirtualMem, ResizeInRam)
{
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(200000, nullptr, nullptr, 0), OV_VM_RAM);
    FillPattern(mem.GetVirtual(), 200000, 7);
    char* const block = mem.GetVirtual();

    // Between the used and the allocated size only the used size moves.
    EXPECT_EQ(mem.Resize(250000), OV_VM_RAM);
    EXPECT_EQ(mem.GetMemSize(1), 250000);
    EXPECT_EQ(mem.GetMemSize(0), 4 * kUnit);
    EXPECT_EQ(mem.GetVirtual(), block);

    // Shrinking rebuilds and keeps the first bytes.
    EXPECT_EQ(mem.Resize(70000), OV_VM_RAM);
    EXPECT_EQ(mem.GetMemSize(0), 2 * kUnit);
    EXPECT_EQ(mem.GetMemSize(1), 70000);
    EXPECT_TRUE(Holds(mem.GetVirtual(), 70000, 7));
    EXPECT_TRUE(AllZero(mem.GetVirtual() + 70000, 2 * kUnit - 70000));

    // The grow margin is added to the target.
    mem.SetGrow(50000);
    EXPECT_EQ(mem.Resize(200000), OV_VM_RAM);
    EXPECT_EQ(mem.GetMemSize(0), 4 * kUnit);
    EXPECT_TRUE(Holds(mem.GetVirtual(), 70000, 7));
    mem.SetGrow(0);

    // Resize (0) empties the store but keeps one unit of storage.
    EXPECT_EQ(mem.Resize(0), OV_VM_RAM);
    EXPECT_EQ(mem.GetMemSize(0), kUnit);
    EXPECT_EQ(mem.GetMemSize(1), 0);
    ASSERT_NE(mem.Get_Ptr(0, 100), nullptr);
    EXPECT_TRUE(AllZero(mem.Get_Ptr(0, 100), 100));

    // An empty memory grows on request.
    mem.Clear();
    EXPECT_EQ(mem.Resize(0), OV_VM_RAM);
    EXPECT_EQ(mem.GetMemSize(0), kUnit);
    mem.Clear();
    ASSERT_NE(mem.Get_Ptr(10, 10), nullptr);
    EXPECT_EQ(mem.GetLocation(), OV_VM_RAM);
    EXPECT_EQ(mem.GetMemSize(1), 20);
}

// A RAM block of megabytes grows and shrinks where it lies; what a shrink gives up reads zero
// when the store grows over it again, and a block that shrinks below a megabyte or grows back
// keeps its first bytes all the same.
TEST(VirtualMem, ResizeInRamOfMegabytesKeepsTheBytesAndZeroesWhatAShrinkGaveUp)
{
    constexpr int64_t kMb = 1 << 20;
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(3 * kMb, nullptr, nullptr, 0), OV_VM_RAM);
    FillPattern(mem.GetVirtual(), 3 * kMb, 5);

    struct Step {
        int64_t size;
        int64_t kept;  // the bytes that still hold the pattern
    };
    const Step steps[] = {
        {6 * kMb, 3 * kMb},            // grows
        {3 * kMb / 2 + 100, 3 * kMb / 2 + 100},  // shrinks, still megabytes
        {8 * kMb, 3 * kMb / 2 + 100},  // grows over what the shrink gave up
        {300000, 300000},              // below a megabyte
        {4 * kMb, 300000},             // and back
        {2 * kMb, 300000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.size);
        ASSERT_EQ(mem.Resize(step.size), OV_VM_RAM);
        const int64_t allocated = mem.GetMemSize(0);
        ASSERT_GE(allocated, step.size);
        EXPECT_TRUE(Holds(mem.GetVirtual(), step.kept, 5));
        EXPECT_TRUE(AllZero(mem.GetVirtual() + step.kept, allocated - step.kept));
    }
}

// A RAM block that a memory lets go of, as the memory goes or moves to a file, may serve the
// next memory that grows in RAM: that memory reads zero everywhere, also where it grows in place,
// and what it writes never reaches the memory that had the block.
TEST(VirtualMem, ARamBlockLetGoServesTheNextMemoryZeroed)
{
    SwapFolder folder;
    for (const bool toFile : {false, true}) {
        SCOPED_TRACE(toFile ? "the memory moves to a file" : "the memory goes");
        auto old = std::make_unique<CVirtualMem>();
        ASSERT_EQ(old->InitMemory(2 * kMB, folder.c_str(), nullptr, 0), OV_VM_RAM);
        ASSERT_EQ(old->Resize(12 * kMB), OV_VM_RAM);
        FillPattern(old->GetVirtual(), 12 * kMB, 4);
        if (toFile) {
            ASSERT_EQ(old->Resize(20 * kMB), OV_VM_FILE);
        } else {
            old.reset();
        }

        CVirtualMem mem;
        ASSERT_EQ(mem.InitMemory(3 * kMB, folder.c_str(), nullptr, 0), OV_VM_RAM);
        EXPECT_TRUE(AllZero(mem.GetVirtual(), mem.GetMemSize(0)));
        ASSERT_EQ(mem.Resize(14 * kMB), OV_VM_RAM);
        EXPECT_TRUE(AllZero(mem.GetVirtual(), mem.GetMemSize(0)));
        FillPattern(mem.GetVirtual(), 14 * kMB, 6);
        if (old) {
            EXPECT_TRUE(MemHolds(*old, 12 * kMB, 4));
        }
    }
}

TEST(VirtualMem, GrowingPastSixteenMegabytesMovesToAFileWithTheContents)
{
    SwapFolder folder;
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(kMB, folder.c_str(), nullptr, 0), OV_VM_RAM);
    FillPattern(mem.GetVirtual(), kMB, 3);
    EXPECT_TRUE(folder.SwapFiles().empty());

    ASSERT_EQ(mem.Resize(20 * kMB + 5), OV_VM_FILE) << mem.ErrorText();
    EXPECT_EQ(mem.GetVirtual(), nullptr);
    EXPECT_EQ(mem.GetMemSize(0), 20 * kMB + kUnit);
    EXPECT_EQ(mem.GetMemSize(1), 20 * kMB + 5);
    const auto files = folder.SwapFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().substr(0, 4), "~fnc");
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(files[0])), mem.GetMemSize(0));
    const char* p = mem.Get_Ptr(0, static_cast<uint32_t>(kMB));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Holds(p, kMB, 3));
    p = mem.Get_Ptr(kMB, static_cast<uint32_t>(kMB));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, kMB));

    // In a file it stays, even when it shrinks; the file then does not shrink with it, so that
    // views elsewhere stay valid.
    EXPECT_EQ(mem.Resize(kMB), OV_VM_FILE);
    EXPECT_EQ(mem.GetMemSize(0), kMB);
    EXPECT_TRUE(MemHolds(mem, kMB, 3));
    EXPECT_EQ(mem.Get_Ptr(kMB, 1) != nullptr, true);  // grows again
    EXPECT_EQ(mem.Resize(40 * kMB), OV_VM_FILE);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(files[0])), 40 * kMB);
    EXPECT_TRUE(MemHolds(mem, kMB, 3));

    mem.Clear();
    EXPECT_TRUE(folder.SwapFiles().empty());
    EXPECT_EQ(mem.GetLocation(), OV_VM_NONE);
}

TEST(VirtualMem, FreeSpaceRuleRefusesAFile)
{
    constexpr int64_t GB = 1024 * kMB;
    struct Case {
        int64_t available;
        int64_t total;
        int64_t size;
        int result;
    };
    const Case cases[] = {
        {3 * GB, 100 * GB, 1024, 0},           // a file needs more than a 25th of the drive free
        {4 * GB, 100 * GB, 1024, 0},
        {4 * GB + 1, 100 * GB, 1024, OV_VM_FILE},
        {100 * kMB, 1 * GB, 200 * kMB, 0},     // and more than its own size
        {0, 0, 1024, 0},                       // a folder that cannot be asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available << " of " << c.total << " for " << c.size);
        SwapFolder folder;
        FakeDiskMem mem(c.available, c.total);
        EXPECT_EQ(mem.InitMemory(c.size, folder.c_str(), nullptr, 2), c.result);
        EXPECT_EQ(folder.SwapFiles().size(), c.result ? 1u : 0u);
    }

    // Growth out of RAM is refused the same way, and the memory keeps what it had.
    SwapFolder folder;
    FakeDiskMem mem(3 * GB, 100 * GB);
    ASSERT_EQ(mem.InitMemory(kMB, folder.c_str(), nullptr, 0), OV_VM_RAM);
    FillPattern(mem.GetVirtual(), kMB, 9);
    char* const block = mem.GetVirtual();
    EXPECT_EQ(mem.Resize(20 * kMB), -1);
    EXPECT_EQ(mem.Get_Ptr(20 * kMB, 1), nullptr);
    EXPECT_EQ(mem.GetLocation(), OV_VM_RAM);
    EXPECT_EQ(mem.GetVirtual(), block);
    EXPECT_EQ(mem.GetMemSize(0), kMB);
    EXPECT_EQ(mem.GetMemSize(1), kMB);
    EXPECT_TRUE(Holds(block, kMB, 9));
    EXPECT_TRUE(folder.SwapFiles().empty());
}

TEST(VirtualMem, FailedMoveToAFileLeavesTheRamBlock)
{
    FakeDiskMem mem(int64_t(1) << 40, int64_t(1) << 41);
    ASSERT_EQ(mem.InitMemory(kMB, "/nonexistent-orvanta-folder/below", nullptr, 0), OV_VM_RAM);
    FillPattern(mem.GetVirtual(), kMB, 5);
    char* const block = mem.GetVirtual();

    EXPECT_EQ(mem.Resize(20 * kMB), -1);
    EXPECT_FALSE(mem.GetErrorText().empty());
    EXPECT_EQ(mem.GetLocation(), OV_VM_RAM);
    EXPECT_EQ(mem.GetVirtual(), block);
    EXPECT_EQ(mem.GetMemSize(0), kMB);
    EXPECT_EQ(mem.GetMemSize(1), kMB);
    EXPECT_TRUE(MemHolds(mem, kMB, 5));

    // A success clears the old text.
    EXPECT_EQ(mem.Resize(2 * kMB), OV_VM_RAM);
    EXPECT_TRUE(mem.GetErrorText().empty());
    EXPECT_TRUE(MemHolds(mem, kMB, 5));

    // A failed InitMemory leaves an empty memory, not sizes without storage.
    EXPECT_EQ(mem.InitMemory(kMB, nullptr, nullptr, 2), 0);
    EXPECT_FALSE(mem.GetErrorText().empty());
    EXPECT_EQ(mem.GetLocation(), OV_VM_NONE);
    EXPECT_EQ(mem.GetMemSize(0), 0);
    EXPECT_EQ(mem.GetMemSize(1), 0);
}

TEST(VirtualMem, FailedFileGrowthLeavesTheFileAndItsViews)
{
    SwapFolder folder;
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(kMB, folder.c_str(), nullptr, 2), OV_VM_FILE);
    FillMem(mem, kMB, 11);
    Ckor_VMStream other(&mem);
    const char* seen = other.Get_Ptr(1000, 10);
    ASSERT_NE(seen, nullptr);

    // The file may not grow past 2 MB: ftruncate fails with EFBIG.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 2 * kMB;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = mem.Resize(8 * kMB);
    const std::string error = mem.GetErrorText();
    char* const grown = mem.Get_Ptr(4 * kMB, 1);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, -1);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(grown, nullptr);
    EXPECT_EQ(mem.GetLocation(), OV_VM_FILE);
    EXPECT_EQ(mem.GetMemSize(0), kMB);
    EXPECT_EQ(mem.GetMemSize(1), kMB);
    ASSERT_EQ(folder.SwapFiles().size(), 1u);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(folder.SwapFiles()[0])), kMB);
    EXPECT_TRUE(MemHolds(mem, kMB, 11));
    EXPECT_TRUE(Holds(seen, 10, 11 + 1000 * 131));  // the other window still reads its view

    EXPECT_EQ(mem.Resize(8 * kMB), OV_VM_FILE);
    EXPECT_TRUE(MemHolds(mem, kMB, 11));
}

TEST(VirtualMem, RangesBeforeTheStartOrPastSixtyFourBitsAreRefused)
{
    struct Case {
        int64_t offset;
        uint32_t length;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    const Case cases[] = {
        {-1, 1},
        {-kUnit, 16},
        {std::numeric_limits<int64_t>::min(), 1},
        {kMax, 1},
        {kMax - 10, 100},
        {kMax - 0xFFFFFFFELL, 0xFFFFFFFFu},
    };
    for (int mode : {1, 2}) {
        SwapFolder folder;
        CVirtualMem mem;
        ASSERT_EQ(mem.InitMemory(1000, folder.c_str(), nullptr, mode), mode);
        Ckor_VMStream stream(&mem);
        char buf[128] = {};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " offset " << c.offset << " length " << c.length);
            EXPECT_EQ(mem.Get_Ptr(c.offset, c.length), nullptr);
            EXPECT_EQ(stream.Get_Ptr(c.offset, c.length), nullptr);
            if (c.length <= sizeof(buf)) {
                EXPECT_EQ(stream.Read(buf, c.offset, c.length), 0);
                EXPECT_EQ(stream.Write(buf, c.offset, c.length), 0);
            }
            EXPECT_EQ(mem.GetMemSize(0), kUnit);
            EXPECT_EQ(mem.GetMemSize(1), 1000);
            EXPECT_EQ(mem.GetLock()->GetState(), 0);
        }
    }
    CVirtualMem mem;
    EXPECT_EQ(mem.InitMemory(-1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(mem.Resize(-5), -1);
    EXPECT_EQ(mem.GetLocation(), OV_VM_NONE);
}

TEST(VirtualMem, ExtractFileDrive)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Temp\\", "C:"},
        {"d:", "d:"},
        {"\\\\server\\share\\dir\\sub", "\\\\server\\share"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server", "\\\\server"},
        {"/tmp/swap", ""},
        {"", ""},
        {"x", ""},
    };
    CVirtualMem mem;
    for (const auto& [path, drive] : cases)
        EXPECT_EQ(mem.ExtractFileDrive(path), drive) << path;
}

TEST(VirtualMem, TempDiskFreeSpaceIsWhatDfReports)
{
    SwapFolder folder;
    Ckor_VirtualMem mem;
    bool matched = false;
    // Other processes write to the same disk; retry until nothing moved in between.
    for (int attempt = 0; attempt < 50 && !matched; ++attempt) {
        int64_t dfAvailable1 = 0, dfSize1 = 0, dfAvailable2 = 0, dfSize2 = 0, total = -1;
        ASSERT_TRUE(DfSpace(folder.Path(), dfAvailable1, dfSize1));
        const int64_t available = mem.GetTempDiskFreeSpace(folder.Path(), &total);
        ASSERT_TRUE(DfSpace(folder.Path(), dfAvailable2, dfSize2));
        matched = total == dfSize1 && total == dfSize2 &&
                  available >= std::min(dfAvailable1, dfAvailable2) &&
                  available <= std::max(dfAvailable1, dfAvailable2);
    }
    EXPECT_TRUE(matched);

    int64_t total = -1;
    EXPECT_EQ(mem.GetTempDiskFreeSpace("/nonexistent-orvanta-folder", &total), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(mem.GetTempDiskFreeSpace(folder.Path(), nullptr) > 0, true);
}

TEST(VirtualMem, HandleForwardsToTheMemoryItOwns)
{
    SwapFolder folder;
    {
        Ckor_VirtualMem handle;
        CVirtualMem* impl = handle.GetMemObject();
        ASSERT_NE(impl, nullptr);
        EXPECT_NE(static_cast<Ckor_VirtualMem*>(impl), &handle);
        EXPECT_EQ(impl->GetMemObject(), impl);

        ASSERT_EQ(handle.InitMemory(32 * kMB, folder.c_str(), nullptr, 0), OV_VM_FILE);
        EXPECT_EQ(impl->GetLocation(), OV_VM_FILE);
        EXPECT_EQ(handle.GetVirtaulData(), impl->GetVirtaulData());
        EXPECT_EQ(handle.GetHFile(), impl->GetHFile());
        EXPECT_EQ(handle.GetSysInfo(), impl->GetSysInfo());
        std::strcpy(handle.Get_Ptr(30 * kMB, 6), "paged");

        Ckor_VMStream stream(&handle);
        EXPECT_EQ(stream.GetPageSize(), 16 * kMB);
        char back[6] = {};
        EXPECT_EQ(stream.Read(back, 30 * kMB, 6), 1);
        EXPECT_STREQ(back, "paged");
        EXPECT_EQ(folder.SwapFiles().size(), 1u);
    }
    EXPECT_TRUE(folder.SwapFiles().empty());
}

TEST(VMStream, PageSizesAndLockKinds)
{
    CVirtualMem mem;
    mem.SetPageSize(100000);
    Ckor_VMStream stream(&mem);
    EXPECT_EQ(stream.GetPageSize(), 2 * kUnit);
    stream.SetPageSize(100000);
    EXPECT_EQ(stream.GetPageSize(), 100000);  // streams take their page as given

    CReadWriteLock* lock = mem.GetLock();
    stream.Start(3);
    EXPECT_EQ(lock->GetState(), 0);
    stream.Stop();
    EXPECT_EQ(lock->GetState(), 0);
    stream.Start(1);
    EXPECT_EQ(lock->GetState(), 1);
    stream.Stop();
    stream.Start(2);
    EXPECT_EQ(lock->GetState(), -1);
    stream.Stop();
    EXPECT_EQ(lock->GetState(), 0);

    // Growing through a stream's own window needs the write lock.
    ASSERT_EQ(mem.InitMemory(100, nullptr, nullptr, 1), OV_VM_RAM);
    EXPECT_EQ(stream.Get_Ptr(kUnit, 4), nullptr);
    stream.Start(1);
    EXPECT_EQ(stream.Get_Ptr(kUnit, 4), nullptr);
    stream.Stop();
    stream.Start(2);
    EXPECT_NE(stream.Get_Ptr(kUnit, 4), nullptr);
    stream.Stop();
    EXPECT_EQ(mem.GetMemSize(0), 2 * kUnit);
    EXPECT_EQ(stream.GetVirtual(), mem.GetVirtual());

    Ckor_VMStream none(nullptr);
    char b[4] = {};
    EXPECT_EQ(none.Get_Ptr(0, 4), nullptr);
    EXPECT_EQ(none.Read(b, 0, 4), 0);
    EXPECT_EQ(none.Write(b, 0, 4), 0);
}

TEST(VMStream, WindowsOfOtherStreamsFollowTheMemoryToNewStorage)
{
    SwapFolder folder;
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(kMB, folder.c_str(), nullptr, 0), OV_VM_RAM);
    Ckor_VMStream a(&mem);
    Ckor_VMStream b(&mem);
    char* p = a.Get_Ptr(100, 5);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "ram!", 5);

    // Another stream grows the memory out of RAM; a's window pointed into the freed block.
    b.Start(2);
    char* far = b.Get_Ptr(20 * kMB, 5);
    ASSERT_NE(far, nullptr);
    std::memcpy(far, "file", 5);
    b.Stop();
    ASSERT_EQ(mem.GetLocation(), OV_VM_FILE);

    p = a.Get_Ptr(100, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "ram!");
    char back[5] = {};
    EXPECT_EQ(a.Read(back, 20 * kMB, 5), 1);
    EXPECT_STREQ(back, "file");

    // Growth inside the file keeps other views; a's view still reads.
    b.Start(2);
    ASSERT_NE(b.Get_Ptr(60 * kMB, 1), nullptr);
    b.Stop();
    EXPECT_STREQ(a.Get_Ptr(100, 5), "ram!");

    // A new InitMemory replaces the file: a maps the new one.
    ASSERT_EQ(mem.InitMemory(32 * kMB, nullptr, nullptr, 2), OV_VM_FILE);
    p = a.Get_Ptr(100, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, 5));
    EXPECT_EQ(folder.SwapFiles().size(), 1u);

    // After Clear nothing can be had without growing.
    mem.Clear();
    EXPECT_EQ(a.Read(back, 100, 5), 0);
    EXPECT_EQ(a.Get_Ptr(100, 5), nullptr);
    a.Release_Ptr();
    EXPECT_EQ(a.GetLocation(), OV_VM_NONE);
}

// On a small temporary folder (a 64 MB tmpfs) swap files take their space when they are made or
// grow: the layers that do not fit are refused with the error, and filling the accepted ones
// never ends the process with SIGBUS.
TEST(VirtualMem, AFullTemporaryFolderRefusesNewAndGrowingSwapFiles)
{
    SwapFolder folder;
    constexpr int64_t kLayer = 3000LL * 2500 * 3;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!MountSmallDisk(folder.Path(), 64 * kMB))
            ::_exit(99);
        std::vector<std::unique_ptr<CVirtualMem>> layers;
        int accepted = 0;
        int refused = 0;
        // Five layers are made first and filled afterwards, as a document does.
        for (int i = 0; i < 5; ++i) {
            auto mem = std::make_unique<CVirtualMem>();
            const int where = mem->InitMemory(kLayer, folder.c_str(), nullptr, 2);
            if (where == OV_VM_FILE) {
                ++accepted;
                layers.push_back(std::move(mem));
            } else if (where == 0 && !mem->GetErrorText().empty()) {
                ++refused;
            }
        }
        for (size_t i = 0; i < layers.size(); ++i)
            FillMem(*layers[i], kLayer, static_cast<int>(i));
        // Growth that the disk cannot hold is refused too, and the memory keeps its contents.
        if (accepted == 0 || layers[0]->Resize(60 * kMB) != -1 || !MemHolds(*layers[0], kLayer, 0))
            ::_exit(98);
        ::_exit(accepted * 10 + refused);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_NE(WEXITSTATUS(status), 99) << "no tmpfs could be mounted";
    ASSERT_NE(WEXITSTATUS(status), 98) << "the growth was not refused";
    const int accepted = WEXITSTATUS(status) / 10;
    const int refused = WEXITSTATUS(status) % 10;
    EXPECT_EQ(accepted + refused, 5);
    EXPECT_GE(accepted, 1);
    EXPECT_GE(refused, 1);
}

// A large swap file that its memory let go of may serve the next memory of about its size: the
// new memory still reads zero everywhere, also past a size the old one had shrunk from, and the
// old file's name is gone from the folder as soon as its memory is.
TEST(VirtualMem, ASwapFileLeftBehindServesTheNextMemoryZeroed)
{
    SwapFolder folder;
    {
        CVirtualMem old;
        ASSERT_EQ(old.InitMemory(32 * kMB, folder.c_str(), nullptr, 2), OV_VM_FILE);
        ASSERT_EQ(old.Resize(48 * kMB), OV_VM_FILE);
        FillMem(old, 48 * kMB, 5);
        // Shrinking keeps the file at 48 MB, with the pattern beyond the new size.
        ASSERT_EQ(old.Resize(20 * kMB), OV_VM_FILE);
    }
    EXPECT_TRUE(folder.SwapFiles().empty()) << "the swap file outlives its memory";

    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(40 * kMB, folder.c_str(), nullptr, 2), OV_VM_FILE);
    ASSERT_NE(mem.GetHFile(), nullptr);
    EXPECT_TRUE(mem.GetHFile()->Path().empty()) << "a new file was made, not the one left behind";
    ASSERT_EQ(mem.Resize(48 * kMB), OV_VM_FILE);
    for (int64_t offset = 0; offset < 48 * kMB; offset += kMB) {
        const char* p = mem.Get_Ptr(offset, static_cast<uint32_t>(kMB));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(AllZero(p, kMB)) << "at " << offset;
    }
    FillMem(mem, 48 * kMB, 9);
    EXPECT_TRUE(MemHolds(mem, 48 * kMB, 9));
    mem.Clear();
    EXPECT_TRUE(folder.SwapFiles().empty());
}

// A memory that reaches a file while it is appended to takes a larger file left behind and
// grows on into it: what it brought from RAM stays, and every byte it grows into reads zero,
// never what the former memory wrote there.
TEST(VirtualMem, AGrowingMemoryTakesALargerFileLeftBehindAndGrowsIntoItZeroed)
{
    SwapFolder folder;
    {
        CVirtualMem old;
        ASSERT_EQ(old.InitMemory(96 * kMB, folder.c_str(), nullptr, 2), OV_VM_FILE);
        FillMem(old, 96 * kMB, 5);
    }
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(kMB, folder.c_str(), nullptr, 0), OV_VM_RAM);
    // A megabyte at a time, as a store appends, each one looked at before it is written.
    for (int64_t offset = 0; offset < 80 * kMB; offset += kMB) {
        char* p = mem.Get_Ptr(offset, static_cast<uint32_t>(kMB));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(AllZero(p, kMB)) << "at " << offset;
        for (int64_t i = 0; i < kMB; ++i)
            p[i] = static_cast<char>(((offset + i) * 131 + 9) & 0xFF);
    }
    ASSERT_EQ(mem.GetLocation(), OV_VM_FILE);
    ASSERT_NE(mem.GetHFile(), nullptr);
    EXPECT_TRUE(mem.GetHFile()->Path().empty()) << "a new file was made, not the one left behind";
    EXPECT_TRUE(MemHolds(mem, 80 * kMB, 9));
    // The rest of the allocation, not yet used, reads zero too.
    for (int64_t offset = 80 * kMB; offset < mem.GetMemSize(0); offset += kUnit) {
        const char* p = mem.Get_Ptr(offset, static_cast<uint32_t>(kUnit));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(AllZero(p, kUnit)) << "at " << offset;
    }
}

// A file that a stream still maps when its memory goes is not handed on: the stream keeps
// reading the old bytes while the next memory writes its own.
TEST(VirtualMem, ASwapFileAStreamStillMapsIsNotHandedOn)
{
    SwapFolder folder;
    CVirtualMem old;
    ASSERT_EQ(old.InitMemory(32 * kMB, folder.c_str(), nullptr, 2), OV_VM_FILE);
    FillMem(old, 32 * kMB, 7);
    Ckor_VMStream stream(&old);
    const char* view = stream.Get_Ptr(0, static_cast<uint32_t>(kMB));
    ASSERT_NE(view, nullptr);
    old.Clear();

    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(32 * kMB, folder.c_str(), nullptr, 2), OV_VM_FILE);
    ASSERT_NE(mem.GetHFile(), nullptr);
    EXPECT_FALSE(mem.GetHFile()->Path().empty());
    const char* p = mem.Get_Ptr(0, static_cast<uint32_t>(kMB));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(AllZero(p, kMB));
    FillMem(mem, kMB, 8);
    EXPECT_TRUE(Holds(view, kMB, 7));
}
