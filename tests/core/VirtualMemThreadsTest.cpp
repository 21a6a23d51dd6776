#include "platform/Sanitizers.h"
#include "core/VMStream.h"
#include "core/VirtualMem.h"

#include "VirtualMemTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

using namespace vmtest;


namespace {

#ifdef OV_UNDER_TSAN
// ThreadSanitizer shadows every byte copied; a smaller store still leaves RAM for a file.
constexpr int64_t kStoreBytes = 48 * kMB;
#else
constexpr int64_t kStoreBytes = 200 * kMB;
#endif

bool WaitForCondition(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<char> RandomBytes(int64_t count)
{
    std::vector<char> bytes(static_cast<size_t>(count));
    std::ifstream in("/dev/urandom", std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    if (!in)
        bytes.clear();
    return bytes;
}

}  // namespace

// Grows a memory from 1 MB in RAM to a swap file through eight streams on eight threads, each
// writing random blocks at random places, and reads everything back through eight more.
TEST(VirtualMemThreads, EightStreamsFillAGrowingMemoryAndReadItBack)
{
    SwapFolder folder;
    const std::vector<char> reference = RandomBytes(kStoreBytes);
    ASSERT_EQ(static_cast<int64_t>(reference.size()), kStoreBytes);

    // Block size on no boundary, so that blocks straddle views and granularity units.
    constexpr int64_t kBlock = 3 * kUnit + 4099;
    const int64_t blocks = (kStoreBytes + kBlock - 1) / kBlock;
    auto blockLength = [&](int64_t b) { return static_cast<uint32_t>(std::min(kBlock, kStoreBytes - b * kBlock)); };

    int64_t dfAvailable = 0, dfSize = 0;
    ASSERT_TRUE(DfSpace(folder.Path(), dfAvailable, dfSize));
    {
        CVirtualMem mem;
        int64_t total = 0;
        const int64_t available = mem.GetTempDiskFreeSpace(folder.Path(), &total);
        EXPECT_EQ(total, dfSize);
        // Others may write to the disk meanwhile; the exact comparison is in the single-thread
        // tests.
        EXPECT_NEAR(static_cast<double>(available), static_cast<double>(dfAvailable), 64.0 * kMB);

        ASSERT_EQ(mem.InitMemory(kMB, folder.c_str(), nullptr, 0), OV_VM_RAM);
        {
            // The first block is written while the memory is still in RAM.
            Ckor_VMStream first(&mem);
            ASSERT_EQ(first.Write(reference.data(), 0, blockLength(0)), 1);
        }

        std::vector<int64_t> order(static_cast<size_t>(blocks - 1));
        std::iota(order.begin(), order.end(), 1);
        std::shuffle(order.begin(), order.end(), std::mt19937(20240611));

        constexpr int kThreads = 8;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                Ckor_VMStream stream(&mem);
                if (t % 2)
                    stream.SetPageSize(kMB);  // small windows remap often
                for (size_t i = static_cast<size_t>(t); i < order.size(); i += kThreads) {
                    const int64_t b = order[i];
                    if (stream.Write(reference.data() + b * kBlock, b * kBlock, blockLength(b)) != 1)
                        ++failures;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(failures.load(), 0);

        EXPECT_EQ(mem.GetLocation(), OV_VM_FILE);
        EXPECT_EQ(mem.GetMemSize(1), kStoreBytes);
        EXPECT_GE(mem.GetMemSize(0), kStoreBytes);
        const auto files = folder.SwapFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(static_cast<int64_t>(fs::file_size(files[0])), mem.GetMemSize(0));

        std::vector<char> back(static_cast<size_t>(kStoreBytes));
        threads.clear();
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                Ckor_VMStream stream(&mem);
                stream.SetPageSize(t % 2 ? 4 * kMB : 2 * kUnit);
                for (int64_t b = t; b < blocks; b += kThreads) {
                    if (stream.Read(back.data() + b * kBlock, b * kBlock, blockLength(b)) != 1)
                        ++failures;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(back == reference) << "the bytes read back differ from those written";
        EXPECT_EQ(mem.GetLock()->GetState(), 0);
    }
    EXPECT_TRUE(folder.SwapFiles().empty());
}

// Raster streams hold the read lock for as long as they live; a writer waits for them, and a
// reader that comes after the writer waits behind it.
TEST(VirtualMemThreads, WriterWaitsForStreamsThatHoldTheReadLock)
{
    CVirtualMem mem;
    ASSERT_EQ(mem.InitMemory(kMB, nullptr, nullptr, 1), OV_VM_RAM);
    CReadWriteLock* lock = mem.GetLock();

    Ckor_VMStream held1(&mem);
    Ckor_VMStream held2(&mem);
    held1.Start(1);
    held2.Start(1);
    EXPECT_EQ(lock->GetState(), 2);
    char* p = held1.Get_Ptr(0, 16);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "before the write", 16);

    std::atomic<bool> written{false};
    std::thread writer([&] {
        Ckor_VMStream stream(&mem);
        stream.Start(2);
        char* at = stream.Get_Ptr(0, 16);
        EXPECT_NE(at, nullptr);
        if (at)
            std::memcpy(at, "after the write!", 16);
        EXPECT_NE(stream.Get_Ptr(3 * kMB, 5), nullptr);  // may grow: it holds the write lock
        written = true;
        stream.Stop();
    });
    ASSERT_TRUE(WaitForCondition([&] { return lock->GetWaitingWriters() == 1; }));
    EXPECT_FALSE(written.load());

    std::thread reader([&] {
        Ckor_VMStream stream(&mem);
        char back[16] = {};
        EXPECT_EQ(stream.Read(back, 0, 16), 1);
        EXPECT_EQ(std::memcmp(back, "after the write!", 16), 0);
        EXPECT_TRUE(written.load());
    });
    ASSERT_TRUE(WaitForCondition([&] { return lock->GetWaitingReaders() == 1; }));
    EXPECT_STREQ(std::string(held2.Get_Ptr(0, 16), 16).c_str(), "before the write");

    held1.Stop();
    EXPECT_FALSE(written.load());
    held2.Stop();
    writer.join();
    reader.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(mem.GetMemSize(1), 3 * kMB + 5);
    EXPECT_EQ(lock->GetState(), 0);
}

// Workers of one strip each map their own lines through their own stream and take no lock,
// as the transform workers do; the high-water mark rises from several threads at once.
TEST(VirtualMemThreads, WorkersWriteDisjointLinesThroughTheirOwnWindows)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        SwapFolder folder;
        constexpr int64_t kLine = 33768;  // lines straddle granularity units
        constexpr int64_t kLines = 400;
        constexpr int64_t kSize = kLine * kLines - 100;  // the last line raises the used size
        CVirtualMem mem;
        ASSERT_EQ(mem.InitMemory(kSize, folder.c_str(), nullptr, mode), mode);
        const int64_t lines = kLines;

        constexpr int kWorkers = 8;
        std::vector<std::thread> workers;
        std::atomic<int> failures{0};
        for (int k = 0; k < kWorkers; ++k) {
            workers.emplace_back([&, k] {
                Ckor_VMStream stream(&mem);
                stream.SetPageSize(kUnit);
                for (int64_t line = k; line < lines; line += kWorkers) {
                    char* p = stream.Get_Ptr(line * kLine, static_cast<uint32_t>(kLine));
                    if (!p) {
                        ++failures;
                        continue;
                    }
                    std::memset(p, static_cast<int>(line & 0x7F) + 1, static_cast<size_t>(kLine));
                }
            });
        }
        for (auto& worker : workers)
            worker.join();
        ASSERT_EQ(failures.load(), 0);
        EXPECT_EQ(mem.GetMemSize(1), kLine * kLines);

        Ckor_VMStream check(&mem);
        std::vector<char> line(static_cast<size_t>(kLine));
        for (int64_t l = 0; l < lines; ++l) {
            ASSERT_EQ(check.Read(line.data(), l * kLine, static_cast<uint32_t>(kLine)), 1);
            const char want = static_cast<char>((l & 0x7F) + 1);
            ASSERT_TRUE(std::all_of(line.begin(), line.end(), [&](char c) { return c == want; })) << "line " << l;
        }
    }
}
