/*
 * Exercises file mappings on a real file system, then the system figures and the bitmap row
 * arithmetic. The mapping tests work in a fresh folder under /tmp, create or open a file there and
 * compare bytes through the view pointers. A view starts on the allocation granularity, survives a
 * Resize, and is unmapped by its user with the length it was mapped with.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Dib.h"
#include "platform/FileMapping.h"
#include "platform/SysInfo.h"

namespace fs = std::filesystem;
using ov::FileMapping;

namespace {

// Owns one folder per test. The tests declare it before their FileMapping, so the mapping is
// destroyed first and the folder is removed last.
struct TempFolder {
    fs::path path;
    TempFolder()
    {
        // mkdtemp overwrites the six X in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/ovfmXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempFolder() { fs::remove_all(path); }
};

}  // namespace

TEST(FileMapping, TemporaryFileLivesInPerUserSubfolderWithPrefixAndGoesOnClose)
{
    TempFolder tmp;
    FileMapping m;
    ASSERT_TRUE(m.CreateTemporary(tmp.path, "~fnc", 65536)) << m.LastError();
    const fs::path file = m.Path();
    EXPECT_EQ(file.parent_path(), fs::path(FileMapping::TemporarySubfolder(tmp.path)));
    // rfind from position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(file.filename().string().rfind("~fnc", 0), 0u);
    EXPECT_EQ(fs::file_size(file), 65536u);
    struct stat st {};
    ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits; 0700 gives access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    m.Close();
    EXPECT_FALSE(fs::exists(file));
}

TEST(FileMapping, GrowingKeepsOpenViewsAndTheirBytes)
{
    TempFolder tmp;
    FileMapping m;
    const uint32_t g = ov::AllocationGranularity();
    ASSERT_TRUE(m.CreateTemporary(tmp.path, "~fnc", g));
    auto* first = static_cast<uint8_t*>(m.MapView(0, g, true));
    ASSERT_NE(first, nullptr) << m.LastError();
    for (uint32_t i = 0; i < g; ++i)
        first[i] = static_cast<uint8_t>(i * 7);

    // With a granularity of 65536 the file grows from 64 KiB to 1 MiB while the first view stays
    // mapped.
    ASSERT_TRUE(m.Resize(16ull * g));
    EXPECT_EQ(m.Size(), 16ull * g);
    // The old view is still valid and unchanged; a new view sees the same bytes.
    for (uint32_t i = 0; i < g; ++i)
        ASSERT_EQ(first[i], static_cast<uint8_t>(i * 7));
    auto* whole = static_cast<uint8_t*>(m.MapView(0, 16ull * g, false));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::memcmp(whole, first, g), 0);
    EXPECT_EQ(whole[15ull * g + 5], 0);   // grown bytes read as zero

    // A second view of the last of the 16 blocks. A write through it has to appear in the
    // read-only view of the whole file, so both must show the same pages.
    auto* last = static_cast<uint8_t*>(m.MapView(15ull * g, g, true));
    ASSERT_NE(last, nullptr);
    last[5] = 0xAB;
    EXPECT_EQ(whole[15ull * g + 5], 0xAB);
    // The address lies inside a page and the length is one byte: a flush need not start on a page
    // boundary.
    EXPECT_TRUE(FileMapping::FlushView(last + 5, 1));

    EXPECT_TRUE(FileMapping::UnmapView(first, g));
    EXPECT_TRUE(FileMapping::UnmapView(whole, 16ull * g));
    EXPECT_TRUE(FileMapping::UnmapView(last, g));
}

TEST(FileMapping, RefusesShrinkingMisalignedAndOutOfRangeViews)
{
    TempFolder tmp;
    FileMapping m;
    const uint32_t g = ov::AllocationGranularity();
    ASSERT_TRUE(m.CreateTemporary(tmp.path, "~fnc", 2ull * g));
    EXPECT_FALSE(m.Resize(g));
    EXPECT_EQ(m.Size(), 2ull * g);
    EXPECT_EQ(m.MapView(4096, 4096, true), nullptr);       // not on the granularity
    // The offset alone is valid, but g + 2g = 3g passes the end of a file of 2g.
    EXPECT_EQ(m.MapView(g, 2ull * g, true), nullptr);      // past the end
    EXPECT_EQ(m.MapView(3ull * g, 16, true), nullptr);
    // A length of zero is refused; it does not stand for the rest of the file.
    EXPECT_EQ(m.MapView(0, 0, true), nullptr);
}

TEST(FileMapping, OpensExistingFilesReadOnly)
{
    TempFolder tmp;
    const fs::path p = tmp.path / "data.bin";
    {
        std::ofstream f(p, std::ios::binary);
        f << "hello mapping";
    }
    FileMapping m;
    ASSERT_TRUE(m.OpenExisting(p, false));
    EXPECT_EQ(m.Size(), 13u);
    auto* v = static_cast<const char*>(m.MapView(0, 13, false));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v, 13), "hello mapping");
    // The file was opened without write access, so a writable view is refused although the same
    // range maps for reading.
    EXPECT_EQ(m.MapView(0, 13, true), nullptr);
    FileMapping::UnmapView(const_cast<char*>(v), 13);
    m.Close();
    EXPECT_TRUE(fs::exists(p));   // only temporary files are removed
    EXPECT_FALSE(m.OpenExisting(tmp.path / "missing.bin", false));
    EXPECT_FALSE(m.LastError().empty());
}

TEST(FileMapping, DiskSpaceMatchesStatvfs)
{
    TempFolder tmp;
    uint64_t avail = 0;
    uint64_t total = 0;
    ASSERT_TRUE(FileMapping::DiskSpace(tmp.path, avail, total));
    struct statvfs v {};
    ASSERT_EQ(statvfs(tmp.path.c_str(), &v), 0);
    // statvfs counts f_blocks in units of f_frsize, so this product is in bytes.
    EXPECT_EQ(total, static_cast<uint64_t>(v.f_blocks) * v.f_frsize);
    // Other processes write meanwhile; allow a little drift.
    const uint64_t now = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
    EXPECT_NEAR(static_cast<double>(avail), static_cast<double>(now), 64.0 * 1024 * 1024);
    EXPECT_FALSE(FileMapping::DiskSpace("/nonexistent/folder", avail, total));
}

TEST(SysInfo, GranularityProcessorsAndMemory)
{
    EXPECT_EQ(ov::AllocationGranularity(), 65536u);
    // mmap takes only page-aligned offsets, so the granularity has to be a whole number of pages.
    EXPECT_EQ(ov::AllocationGranularity() % static_cast<uint32_t>(sysconf(_SC_PAGESIZE)), 0u);
    EXPECT_GE(ov::ProcessorCount(), 1);
    const ov::MemoryStatus s = ov::GetMemoryStatus();
    EXPECT_GT(s.totalPhysical, 0u);
    EXPECT_GT(s.availablePhysical, 0u);
    EXPECT_LE(s.availablePhysical, s.totalPhysical);
    EXPECT_LE(s.memoryLoad, 100u);
    EXPECT_GT(s.availableVirtual, s.totalPhysical);
}

TEST(Dib, RowSizesAndBottomUpRows)
{
    // DIB rows round up to 4 bytes: 13 pixels of 24 bits are 39 bytes, stored as 40; 13 pixels of
    // 1 bit need 2 bytes, stored as 4.
    EXPECT_EQ(ov::DibRowBytes(13, 24), 40);
    EXPECT_EQ(ov::DibRowBytes(13, 32), 52);
    EXPECT_EQ(ov::DibRowBytes(13, 8), 16);
    EXPECT_EQ(ov::DibRowBytes(13, 1), 4);
    // These rows round up to 2 bytes only, so 13 bytes become 14 where the DIB row has 16.
    EXPECT_EQ(ov::BitmapRowBytes(13, 24), 40);
    EXPECT_EQ(ov::BitmapRowBytes(13, 8), 14);
    const ov::BITMAPINFOHEADER h = ov::MakeDibHeader(13, 7, 24);
    EXPECT_EQ(h.biSizeImage, 280u);
    std::vector<uint8_t> bits(h.biSizeImage);
    // Bottom-up: the top row of the picture is the last row in memory.
    EXPECT_EQ(ov::DibRowFromTop(bits.data(), h, 0), bits.data() + 6 * 40);
    EXPECT_EQ(ov::DibRowFromTop(bits.data(), h, 6), bits.data());
    ov::BITMAPINFOHEADER topDown = h;
    // A negative height marks rows stored from the top down. Row 0 then starts the buffer, and the
    // size uses the height without its sign: 7 x 40 = 280.
    topDown.biHeight = -7;
    EXPECT_EQ(ov::DibRowFromTop(bits.data(), topDown, 0), bits.data());
    EXPECT_EQ(ov::DibImageBytes(topDown), 280);
    // Red is in the lowest byte and blue in the third: 1 + (2 << 8) + (3 << 16).
    EXPECT_EQ(ov::RGB(1, 2, 3), 0x030201u);
    EXPECT_EQ(ov::GetBValue(ov::RGB(1, 2, 3)), 3);
}
