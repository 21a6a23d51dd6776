// The gradient format plug-in through the format registry: its format, files written by
// python3's struct read back colour for colour, damaged files refused with nothing left open,
// and saving a header and appending gradients, the old file kept when an append is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GradientRecords.h"
#include "ServicesApp.h"
#include "TestFiles.h"
#include "context/Kor.h"
#include "platform/ByteIO.h"
#include "registry/ObjectInfo.h"

namespace {

// The static is filled on the first call, so the directory is made once and every test in this
// file works in the same one. That is why each test picks its own file names.
const std::string& CgrDir()
{
    static const std::string d = MakeProcessTestDir(OV_TEST_BINARY_DIR, "cgr");
    return d;
}

// Loads the gradient plug-in alone, so the format count of 1 and the format at index 0 checked
// below are its own. A library that did not load shows only as a null module, which the first test
// asserts on.
struct CgrApp : ServicesApp {
    CgrApp() { module = LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_cgr.so"); }
    // The facade, whose Read hands any object through and whose Save the store uses.
    Ckor_FileManager& Facade() { return files; }
    void* module = nullptr;
};

// The bytes of a gradient file: the header, then (index, name, n, colours) per gradient.
struct CgrGradient {
    // The name as the record holds it, with no conversion either way: CgrBytes writes these bytes
    // and ReadAll copies them back.
    std::string name;
    std::vector<uint32_t> colors;
};

// The header takes 4 + 3 * 4 + 128 = 144 bytes and each gradient 4 + 128 + 4 + 4 = 140 plus 4 per
// colour, so two gradients of two colours make 144 + 2 * 148 = 440. A count of zero or more
// replaces the true number in the header, which lets a test promise gradients that are not there.
std::vector<uint8_t> CgrBytes(uint32_t ramp, const std::vector<CgrGradient>& items, int count = -1)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    w.WriteBytes("OCGR", 4);
    w.U32(1);
    w.U32(ramp);
    w.U32(count < 0 ? static_cast<uint32_t>(items.size()) : static_cast<uint32_t>(count));
    w.WriteFixedString("file", 128);
    for (size_t i = 0; i < items.size(); ++i) {
        w.I32(static_cast<int32_t>(i));
        w.WriteFixedString(items[i].name, 128);
        w.I32(0);
        w.U32(static_cast<uint32_t>(items[i].colors.size()));
        for (uint32_t c : items[i].colors)
            w.U32(c);
    }
    return bytes;
}

// Every gradient of an opened file, as the plug-in fills the records.
std::vector<CgrGradient> ReadAll(CgrApp& app, const std::string& path)
{
    // The result is empty both when the file does not open and when its header counts no
    // gradients. A caller that must tell the two apart has to check Open itself.
    std::vector<CgrGradient> out;
    CFileInfo* file = app.files.Open(path.c_str());
    if (!file)
        return out;
    auto* info = dynamic_cast<COV_ObjectInfoCustom*>(file->GetItem(0));
    const auto* header = info ? static_cast<const GRADIENT_FILE_HEADER*>(info->GetObjectPtr()) : nullptr;
    for (int i = 0; header && i < header->count; ++i) {
        // Zeroed for each gradient, so colours that are still null after Read mean that nothing
        // was filled. The loop then stops instead of building a vector from a null pointer, and
        // the caller sees fewer gradients than the header counts.
        GRADIENT_FILE_ITEM item{};
        item.index = i;
        app.Facade().Read(file, 0, static_cast<void*>(&item));
        if (!item.colors)
            break;
        // The name and colours are copied while the file is still open, so the result does not
        // depend on the record's pointer after Close.
        out.push_back({item.name, std::vector<uint32_t>(item.colors, item.colors + item.count)});
    }
    app.files.Close(file);
    return out;
}

}  // namespace

TEST(CgrFormat, RegistersReadAndWrite)
{
    CgrApp app;
    ASSERT_NE(app.module, nullptr) << dlerror();
    ASSERT_EQ(app.files.GetFormatCount(), 1);
    EXPECT_EQ(app.files.GetFormat(0)->extension, "cgr");
    EXPECT_EQ(app.files.GetFormat(0)->classes, std::vector<std::string>{"GRADIENT"});
    EXPECT_EQ(app.files.GetFormat(0)->capability, OV_FORMAT_READ | OV_FORMAT_WRITE);
}

TEST(CgrFormat, PythonFileReadsBackAndOutOfRangeLeavesTheBuffer)
{
    CgrApp app;
    const std::string path = CgrDir() + "/py.cgr";
    // The layout is spelled out a second time here, independently of CgrBytes and the plug-in. The
    // second gradient has two colours under a ramp size of 3, and the file must still open.
    const char* script = "import struct,sys\n"
                         "def item(i,n,c): return struct.pack('<i',i)+n+b'\\0'*(128-len(n))+struct.pack('<iI',0,len(c))"
                         "+b''.join(struct.pack('<I',x) for x in c)\n"
                         "open(sys.argv[1],'wb').write(b'OCGR'+struct.pack('<III',1,3,2)+b'py'+b'\\0'*126"
                         "+item(0,'Радуга'.encode('cp1251'),[0xFF0000,0x00FF00,0x0000FF])+item(1,b'two',[1,2]))\n";
    WriteBytes(CgrDir() + "/w.py", std::vector<uint8_t>(script, script + std::strlen(script)));
    ASSERT_TRUE(RunCommand("/usr/bin/python3 " + CgrDir() + "/w.py " + path));
    CFileInfo* file = app.files.Open(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), 1);
    auto* info = dynamic_cast<COV_ObjectInfoCustom*>(file->GetItem(0));
    ASSERT_NE(info, nullptr);
    const auto* header = static_cast<const GRADIENT_FILE_HEADER*>(info->GetObjectPtr());
    EXPECT_EQ(header->count, 2);
    EXPECT_EQ(header->rampSize, 3);
    EXPECT_STREQ(header->name, "py");
    GRADIENT_FILE_ITEM item{};
    item.index = 0;
    EXPECT_EQ(app.Facade().Read(file, 0, static_cast<void*>(&item)), 1);
    ASSERT_EQ(item.count, 3);
    // These are the code page 1251 bytes of the name the script wrote: the record keeps the file's
    // encoding, and turning it into UTF-8 is left to the caller.
    EXPECT_EQ(std::string(item.name), "\xD0\xE0\xE4\xF3\xE3\xE0");
    EXPECT_EQ(std::vector<uint32_t>(item.colors, item.colors + 3), (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
    // The file holds indexes 0 and 1, so 2 is the first one past the end. The 77 is a marker: if
    // Read cleared or filled the record before checking the index, it would be gone.
    GRADIENT_FILE_ITEM past{};
    past.index = 2;
    past.count = 77;
    app.Facade().Read(file, 0, static_cast<void*>(&past));
    EXPECT_EQ(past.count, 77);
    EXPECT_EQ(past.colors, nullptr);
    app.files.Close(file);
}

TEST(CgrFormat, DamagedFilesAreRefused)
{
    CgrApp app;
    const std::vector<uint32_t> two{0, 0xFFFFFF};
    std::vector<uint8_t> whole = CgrBytes(2, {{"a", two}, {"b", two}});
    // Three bytes less leave the last colour with one of its four, so the file ends inside a value
    // and not between records.
    std::vector<uint8_t> truncated(whole.begin(), whole.end() - 3);
    std::vector<uint8_t> trailing = whole;
    trailing.push_back(0);
    std::vector<uint8_t> zeroColors = CgrBytes(2, {{"a", {}}});
    std::vector<uint8_t> hugeCount = CgrBytes(2, {{"a", two}});
    // At four bytes a colour this count asks for 2^33 bytes, which wraps to 0 in 32-bit
    // arithmetic, so a size check done in 32 bits would let it pass. The offset is the 144-byte
    // header plus the index, name and zero word (4 + 128 + 4) that precede the count.
    const uint32_t big = 1u << 31;
    std::memcpy(hugeCount.data() + 144 + 136, &big, 4);
    std::vector<uint8_t> version2 = whole;
    version2[4] = 2;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // What IsFileValid must answer. It is true for files whose header is sound and whose
        // damage lies further on: the quick check accepts those, and only Open refuses them.
        bool signature;
    } cases[] = {
        {"truncated", truncated, true},
        {"count_above_items", CgrBytes(2, {{"a", two}}, 3), true},
        {"n_zero", zeroColors, true},
        {"n_two_to_31", hugeCount, true},
        {"trailing_byte", trailing, true},
        {"short_header", std::vector<uint8_t>(whole.begin(), whole.begin() + 100), false},
        {"version_2", version2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = CgrDir() + "/" + c.name + ".cgr";
        WriteBytes(path, c.bytes);
        EXPECT_EQ(app.files.IsFileValid(path.c_str()), c.signature ? 1 : 0);
        EXPECT_EQ(app.files.Open(path.c_str()), nullptr);
    }
    // A picture under the gradient extension.
    if (HaveTool("convert")) {
        // The extension is right and the content is not, so the answer has to come from the bytes.
        // The case is skipped where the tool that makes the picture is not installed.
        const std::string png = CgrDir() + "/x.cgr";
        ASSERT_TRUE(RunCommand("convert -size 4x4 xc:red png:" + png));
        EXPECT_EQ(app.files.IsFileValid(png.c_str()), 0);
        EXPECT_EQ(app.files.Open(png.c_str()), nullptr);
    }
}

TEST(CgrFormat, SaveWritesHeaderThenAppendsAndKeepsTheOldFileOnARefusal)
{
    CgrApp app;
    const std::string path = CgrDir() + "/saved.cgr";
    GRADIENT_FILE_HEADER header{};
    std::strcpy(header.name, "saved");
    header.rampSize = 4;
    COV_FileInfo file(&app);
    // The description is built once around the address of header. The changes made to header
    // between the saves below therefore reach the plug-in without a new description.
    file.AddPtrItem(new COV_ObjectInfoCustom(&app, "GRADIENT", static_cast<void*>(&header)));
    EXPECT_NE(app.Facade().Save(&file, nullptr, path.c_str(), -1, 0, 1), 0);
    EXPECT_TRUE(ReadAll(app, path).empty());
    uint32_t colors[2][4] = {{1, 2, 3, 0xFF000004}, {5, 6, 7, 8}};
    GRADIENT_FILE_ITEM items[2] = {};
    // Each pass appends one gradient: header.count is 1 and header.item points at it, while the
    // fifth argument changes from the 0 of the first save to 1. The header count in the file must
    // grow with each append, or ReadAll would not find both.
    for (int i = 0; i < 2; ++i) {
        std::snprintf(items[i].name, sizeof items[i].name, "g%d", i);
        items[i].count = 4;
        items[i].colors = colors[i];
        header.count = 1;
        header.item = &items[i];
        EXPECT_NE(app.Facade().Save(&file, nullptr, path.c_str(), -1, 1, 1), 0);
    }
    const auto back = ReadAll(app, path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "g0");
    // The colour word's unused byte is not stored.
    EXPECT_EQ(back[0].colors, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(back[1].colors, (std::vector<uint32_t>{5, 6, 7, 8}));
    const std::vector<uint8_t> before = ReadBytes(path);
    EXPECT_EQ(before.size(), 144u + 2 * (140 + 16));
    // One colour against the ramp size of 4. The append must return 0 and leave all 456 bytes, 144
    // + 2 * 156, as they were.
    GRADIENT_FILE_ITEM bad{};
    bad.count = 1;
    bad.colors = colors[0];
    header.item = &bad;
    EXPECT_EQ(app.Facade().Save(&file, nullptr, path.c_str(), -1, 1, 1), 0);
    EXPECT_EQ(ReadBytes(path), before);
}
