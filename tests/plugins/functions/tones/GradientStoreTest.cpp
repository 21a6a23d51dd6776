// The gradient store through the real format registry with the gradient format plug-in of the
// build: the built-in file written on the first use and read back bit for bit, which file
// supplies the set, names in Windows-1251, short tables resampled, damaged files skipped.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

#include "GradientSet.h"
#include "GradientStore.h"
#include "ToneTestSupport.h"
#include "platform/ByteIO.h"
#include "services/AppFolders.h"

namespace {

namespace fs = std::filesystem;

bool StoreShell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

bool StoreHasTool(const char* name)
{
    return StoreShell(std::string("command -v ") + name + " >/dev/null 2>&1");
}

void StoreWriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> StoreReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Closes the format registry's error messages while it lives, when a test before this one made
// the application object (without one the registry only prints them).
class StoreMessageCloser {
public:
    // A zero interval fires whenever the event loop is idle, and the nested loop of a modal dialog
    // counts too, so a message that blocks its caller is dismissed from inside that wait.
    // Rejecting a dialog ends its loop; other modal widgets are closed instead.
    StoreMessageCloser()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// A world whose all-users folder is a fresh temporary folder and whose registry has fmt_cgr.
struct StoreWorld {
    StoreWorld()
    {
        // The process id and the counter together keep the folders apart, both between parallel
        // runs and between tests in one run.
        static int serial = 0;
        root = fs::temp_directory_path() / ("tones_store_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        fs::remove_all(root);
        fs::create_directories(root);
        // The root is redirected before the all-users path is asked for, so that folder lies under
        // the temporary root. The Grad folder itself is not made here: tests that plant files
        // create it, and others check that the store does.
        ov::SetAllUsersDataRoot(root.string());
        module = world.app.LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_cgr.so");
        std::string all;
        world.app.variables.GetPathAllUsers(all);
        folder = all + "/Grad";
    }
    // This body runs before the members are destroyed, so world still exists while its data folder
    // is deleted.
    ~StoreWorld()
    {
        ov::SetAllUsersDataRoot(std::string());
        fs::remove_all(root);
    }
    StoreWorld(const StoreWorld&) = delete;
    StoreWorld& operator=(const StoreWorld&) = delete;

    // Declared first so that it is built before world and destroyed after it, which covers
    // messages raised during either.
    StoreMessageCloser closer;
    ToneWorld world;
    fs::path root;
    std::string folder;
    void* module = nullptr;
};

// Builds a file by hand, independent of the store's own writer. The header takes 4 + 4 + 4 + 4 +
// 128 = 144 bytes, with the gradient count at offset 12. Each gradient has 140 bytes before its
// colours: index, 128-byte name, a zero and the colour count. The first name therefore starts at
// 148 and the first colour count at 280.
std::vector<uint8_t> GradientFileBytes(const std::vector<std::pair<std::string, std::vector<uint32_t>>>& items,
                                       uint32_t ramp = 256)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    w.WriteBytes("OCGR", 4);
    w.U32(1);
    w.U32(ramp);
    w.U32(static_cast<uint32_t>(items.size()));
    w.WriteFixedString("x", 128);
    for (size_t i = 0; i < items.size(); ++i) {
        w.I32(static_cast<int32_t>(i));
        w.WriteFixedString(items[i].first, 128);
        w.I32(0);
        w.U32(static_cast<uint32_t>(items[i].second.size()));
        for (uint32_t c : items[i].second)
            w.U32(c);
    }
    return bytes;
}

std::vector<uint32_t> Constant(uint32_t color, size_t n = 256)
{
    return std::vector<uint32_t>(n, color);
}

}  // namespace

TEST(GradientStore, FirstUseWritesTheBuiltInFileAndReadsItBack)
{
    StoreWorld s;
    ASSERT_NE(s.module, nullptr);
    tones::CGradientSet set;
    set.Init(&s.world.app, 256, 0, 255);
    ASSERT_TRUE(fs::exists(s.folder + "/default.cgr"));
    ASSERT_EQ(set.GetCount(), 24);
    tones::CGradientSet kinds;
    kinds.Init(nullptr, 256, 0, 255);
    std::vector<uint32_t> table(256);
    // A second set with the same ramp and range, initialised without the application, supplies the
    // expected tables, so equality shows that the file lost nothing.
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(set.GetNameUtf8(i), "default_" + std::to_string(i));
        kinds.FillKind(i, table.data(), 256, 0);
        EXPECT_EQ(std::vector<uint32_t>(set.GetColors(i), set.GetColors(i) + 256), table) << i;
    }
    // The store itself answers 1 now that the file is there.
    tones::CGradientStore store;
    EXPECT_EQ(store.Load(&s.world.app, &set), 1);
    EXPECT_EQ(store.Entries().size(), 24u);
}

TEST(GradientStore, EmptyFolderAndEmptySetWriteNothing)
{
    StoreWorld s;
    tones::CGradientSet empty;
    empty.Init(nullptr, 256, 0, 255);
    tones::CGradientStore store;
    // The built-in file is written from the set passed in. This one has no gradients, so Load
    // answers 0 and leaves the new folder empty.
    EXPECT_EQ(store.Load(&s.world.app, &empty), 0);
    EXPECT_TRUE(fs::is_directory(s.folder));
    EXPECT_TRUE(fs::is_empty(s.folder));
}

TEST(GradientStore, DamagedFilesAreSkipped)
{
    StoreWorld s;
    fs::create_directories(s.folder);
    const std::vector<uint32_t> two{0, 0xFFFFFF};
    std::vector<uint8_t> truncated = GradientFileBytes({{"a", two}});
    // The last colour keeps only three of its four bytes.
    truncated.resize(truncated.size() - 1);
    std::vector<uint8_t> zero = GradientFileBytes({{"a", {}}});
    std::vector<uint8_t> huge = GradientFileBytes({{"a", two}});
    const uint32_t big = 1u << 31;
    // Offset 280 is the first gradient's colour count. At 2^31 colours of 4 bytes the size is
    // 2^33, which wraps to 0 in 32 bits, so a size check on a 32-bit product would not notice it.
    std::memcpy(huge.data() + 144 + 136, &big, 4);
    std::vector<uint8_t> countAbove = GradientFileBytes({{"a", two}});
    // The header now promises three gradients while the file holds one.
    countAbove[12] = 3;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"truncated", truncated}, {"n_zero", zero}, {"n_huge", huge}, {"count_above", countAbove}};
    tones::CGradientSet set;
    set.Init(nullptr, 256, 0, 255);
    // An empty set writes no built-in file, as the test above shows, so ResetDefaults runs before
    // the cases.
    set.ResetDefaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = s.folder + "/only.cgr";
        StoreWriteBytes(path, c.bytes);
        tones::CGradientStore store;
        // The folder's only file does not open: no gradient, and no built-in file written.
        EXPECT_EQ(store.Load(&s.world.app, &set), -1);
        EXPECT_FALSE(fs::exists(s.folder + "/default.cgr"));
        fs::remove(path);
    }
    if (StoreHasTool("convert")) {
        // A valid PNG under the gradient extension: the content is another format rather than a
        // damaged gradient file.
        ASSERT_TRUE(StoreShell("convert -size 4x4 xc:red png:" + s.folder + "/x.cgr"));
        tones::CGradientStore store;
        EXPECT_EQ(store.Load(&s.world.app, &set), -1);
    }
}

TEST(GradientStore, DefaultFileSuppliesTheSetAndShortTablesAreResampled)
{
    StoreWorld s;
    fs::create_directories(s.folder);
    std::vector<uint32_t> sixteen(16);
    for (uint32_t i = 0; i < 16; ++i)
        sixteen[i] = i * 0x010101u;
    StoreWriteBytes(s.folder + "/default.cgr", GradientFileBytes({{"short", sixteen}, {"red", Constant(0xFF0000)}}));
    StoreWriteBytes(s.folder + "/zeta.cgr", GradientFileBytes({{"z", Constant(0x00FF00)}}));
    StoreWriteBytes(s.folder + "/Alpha.CGR", GradientFileBytes({{"A", Constant(0x0000FF)}}));
    tones::CGradientSet set;
    set.Init(&s.world.app, 256, 0, 255);
    ASSERT_EQ(set.GetCount(), 2);
    EXPECT_EQ(set.GetNameUtf8(0), "short");
    // The index j * 15 / 255 is an integer division, so colours are picked, not blended. Entries 0
    // to 16 take colour 0, each further colour covers 17 entries, and the last one appears only at
    // entry 255.
    for (int j = 0; j < 256; ++j)
        ASSERT_EQ(set.GetColors(0)[j], sixteen[static_cast<size_t>(j * 15 / 255)]) << j;
    EXPECT_EQ(set.GetColors(1)[200], 0xFF0000u);
    // Without default.cgr the last other file in byte order does.
    fs::remove(s.folder + "/default.cgr");
    tones::CGradientSet other;
    other.Init(&s.world.app, 256, 0, 255);
    // Capital A sorts before small z by byte value, so zeta.cgr comes last and supplies the set
    // alone.
    ASSERT_EQ(other.GetCount(), 1);
    EXPECT_EQ(other.GetNameUtf8(0), "z");
}

TEST(GradientStore, SaveAllWritesEveryGradientWithWindows1251Names)
{
    StoreWorld s;
    tones::CGradientSet set;
    set.Init(&s.world.app, 256, 0, 255);
    ASSERT_EQ(set.GetCount(), 24);
    // Removing from the back keeps gradients 0 to 2 at their indexes.
    while (set.GetCount() > 3)
        set.RemoveItem(set.GetCount() - 1);
    set.SetName(0, "Радуга");
    set.SetName(1, std::string(127, 'n'));
    set.SaveAll(&s.world.app);
    // Init had written 24 gradients to this file, 144 + 24 * 1164 = 28080 bytes. The expected 3636
    // bytes show that saving replaces the old content instead of adding to it.
    const std::vector<uint8_t> bytes = StoreReadBytes(s.folder + "/default.cgr");
    // The header and three gradients of 256 colours: one header call and three appends.
    ASSERT_EQ(bytes.size(), 144u + 3 * (140 + 1024));
    EXPECT_EQ(bytes[12], 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 148), "\xD0\xE0\xE4\xF3\xE3\xE0");
    if (StoreHasTool("iconv")) {
        StoreWriteBytes(s.folder + "/name.bin", std::vector<uint8_t>(bytes.begin() + 148, bytes.begin() + 154));
        EXPECT_TRUE(StoreShell("test \"$(iconv -f CP1251 -t UTF-8 " + s.folder + "/name.bin)\" = 'Радуга'"));
        fs::remove(s.folder + "/name.bin");
    }
    tones::CGradientSet back;
    back.Init(&s.world.app, 256, 0, 255);
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetNameUtf8(0), "Радуга");
    EXPECT_EQ(back.GetNameUtf8(1), std::string(127, 'n'));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<uint32_t>(back.GetColors(i), back.GetColors(i) + 256),
                  std::vector<uint32_t>(set.GetColors(i), set.GetColors(i) + 256));
}
