// The colour-set plug-in through the format registry: its two formats, books written by
// python3's struct read back swatch for swatch, damaged files refused with nothing left open,
// and a saved set read by python3 byte for byte.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "TestFiles.h"
#include "context/Kor.h"
#include "core/AttributesCollection.h"
#include "platform/ByteIO.h"
#include "raster/ColorSamples.h"
#include "registry/ObjectInfo.h"
#include "services/FileManager.h"

namespace {

const char* const kPython = "/usr/bin/python3";

// Made on the first call and shared by all tests of the process. Files left by one test are still
// there for the next, so a test that needs the fixtures writes them again itself.
const std::string& Dir()
{
    static const std::string d = MakeProcessTestDir(OV_TEST_BINARY_DIR, "colorsets");
    return d;
}

// An application with just enough behind it to run the plug-in: the file manager, the settings and
// the context handed to its entry points. Tests declare their COV_FileInfo objects after it, so
// those are destroyed before the library is unloaded.
class SetsApp : public FakeApp {
public:
    SetsApp()
        : context(this, &frame)
    {
        // The file manager is initialised before the plug-in's formats are read into it. If the
        // library does not load, no format is registered and module stays null, which the tests
        // assert on first.
        files.Init(this);
        module = dlopen((std::string(OV_PLUGIN_LIB_DIR) + "/fmt_colorsets.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            files.ReadModuleFormats(module, &context);
    }
    ~SetsApp() override
    {
        // Files still open are closed before dlclose, because closing them may run the plug-in's
        // code and that code is gone once the library is unloaded.
        files.CloseAll();
        if (module)
            dlclose(module);
    }
    Ckor_FileManager* GetFileManager() override { return &files; }
    Ckor_Attributes* GetAttributes() override { return &settings; }
    // The facade, whose Read takes a book and whose Save the plug-ins see.
    Ckor_FileManager& Files() { return files; }

    CFileManager files;
    CAttributesCollection settings;
    CKOR context;
    // Kept for dlsym as well as for dlclose: the library is opened with RTLD_LOCAL, so tests reach
    // its entry points through this handle.
    void* module = nullptr;
};

// A python3 program writing colour-set files with struct: book(name, description, per page,
// swatches of (mode, label, c1..c4)).
const char* const kWriter = R"PY(
import struct, sys
def item(mode, label, c):
    lab = label.encode('cp1251')
    return struct.pack('<hh', mode, 0) + lab + b'\0' * (260 - len(lab)) + struct.pack('<4d', *c)
def book(name, desc, per, items):
    n = name.encode('cp1251'); d = desc.encode('cp1251')
    return n + b'\0' * (512 - len(n)) + struct.pack('<I', len(d)) + d + struct.pack('<iI', per, len(items)) + b''.join(items)
def write(path, books):
    open(path, 'wb').write(struct.pack('<4sII', b'OVCS', 1, len(books)) + b''.join(books))
first = [item(2, 'Красный %d' % i, (i / 7.0, 0.25, 1.0 - i / 9.0, 0)) for i in range(4)]
second = [item(2, 'Цвет %d' % i, (0.1 * i, 0.5 + 0.05 * i, 0.333, 0)) for i in range(6)]
write(sys.argv[1] + '/a.ovb', [book('Основная', 'Первая книга', 3, first), book('Вторая', '', 3, second)])
write(sys.argv[1] + '/b.OVB', [book('Б', 'x', 3, [item(6, 'CMYK', (0.1, 0.2, 0.3, 0.4))])])
)PY";

// Writes a.ovb with two books and b.OVB with one, replacing earlier copies. A swatch takes 2 + 2 +
// 260 + 32 = 296 bytes, and a book 512 + 4 + description + 8 bytes plus its swatches.
bool WriteFixtures()
{
    const std::string script = Dir() + "/writer.py";
    WriteBytes(script, std::vector<uint8_t>(kWriter, kWriter + std::strlen(kWriter)));
    return RunCommand(std::string(kPython) + " " + script + " " + Dir());
}

}  // namespace

TEST(ColorSets, RegistersBothFormatsInOrder)
{
    SetsApp app;
    ASSERT_NE(app.module, nullptr) << dlerror();
    ASSERT_EQ(app.files.GetFormatCount(), 2);
    EXPECT_EQ(app.files.GetFormat(0)->extension, "ovs");
    EXPECT_EQ(app.files.GetFormat(0)->classes, std::vector<std::string>{"ORV_COLOR_SAMPLES"});
    EXPECT_EQ(app.files.GetFormat(1)->extension, "ovb");
    EXPECT_EQ(app.files.GetFormat(1)->classes, std::vector<std::string>{"ORV_COLOR_BOOK"});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(app.files.GetFormat(i)->capability, OV_FORMAT_READ | OV_FORMAT_WRITE);
    // The descriptions' classes are known to the registry, so the plug-in recognises them.
    EXPECT_TRUE(Ckor_RegisterClass::IsClass(app.GetRegisterClasses()->GetClass("ORV_COLOR_BOOK"), "ORV_COLOR_BOOK"));
}

TEST(ColorSets, BooksWrittenByPythonReadBack)
{
    ASSERT_TRUE(WriteFixtures());
    SetsApp app;
    ASSERT_NE(app.module, nullptr);
    const std::string path = Dir() + "/a.ovb";
    EXPECT_EQ(app.files.IsFileValid(path.c_str()), 1);
    // The capital extension is deliberate: the format has to be found whatever the case of the
    // letters.
    EXPECT_EQ(app.files.IsFileValid((Dir() + "/b.OVB").c_str()), 1);
    CFileInfo* file = app.files.Open(path.c_str());
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetSize(), 2);
    const struct {
        const char* name;
        const char* description;
        int count;
    } expected[] = {{"Основная", "Первая книга", 4}, {"Вторая", "", 6}};
    for (int b = 0; b < 2; ++b) {
        std::string name;
        int count = -1;
        // The name and the count come from the description alone, before any swatch is read. The
        // count is needed first, because the book must be sized before Read fills it.
        ASSERT_TRUE(ov::ReadColorBookRecord(file->GetItem(b), &name, &count));
        EXPECT_EQ(name, expected[b].name);
        EXPECT_EQ(count, expected[b].count);
        EXPECT_TRUE(Ckor_RegisterClass::IsClass(file->GetItem(b)->GetRegisterClass(), "ORV_COLOR_BOOK"));
        Ckor_ColorSamples book;
        book.SetSize(count);
        EXPECT_EQ(app.Files().Read(file, b, static_cast<void*>(&book)), 1);
        EXPECT_EQ(book.GetName(), expected[b].name);
        EXPECT_EQ(book.GetDescription(), expected[b].description);
        EXPECT_EQ(book.GetCountOnPage(), 3);
        ASSERT_EQ(book.GetSize(), count);
        for (int i = 0; i < count; ++i) {
            const double r = b == 0 ? i / 7.0 : 0.1 * i;
            const double g = b == 0 ? 0.25 : 0.5 + 0.05 * i;
            const double bl = b == 0 ? 1.0 - i / 9.0 : 0.333;
            // Each component is rounded to the nearest of 0 to 255 and packed with red in the
            // lowest byte. Swatch 1 of the first book has 1/7, 0.25 and 8/9, which give 36, 64 and
            // 227, so the value is 0xE34024.
            auto byte = [](double v) { return static_cast<uint32_t>(std::floor(v * 255 + 0.5)); };
            EXPECT_EQ(book.GetAt(i)->GetRGB(), byte(r) | byte(g) << 8 | byte(bl) << 16) << b << " " << i;
            EXPECT_EQ(book.GetAt(i)->GetLabel(), (b == 0 ? "Красный " : "Цвет ") + std::to_string(i));
        }
    }
    // A book sized smaller than its file gets that many swatches and no more.
    Ckor_ColorSamples small;
    small.SetSize(2);
    app.Files().Read(file, 1, static_cast<void*>(&small));
    EXPECT_EQ(small.GetSize(), 2);
    EXPECT_EQ(small.GetAt(1)->GetLabel(), "Цвет 1");
    app.files.Close(file);

    // A single set keeps its own class.
    std::filesystem::copy_file(Dir() + "/b.OVB", Dir() + "/single.OVS", std::filesystem::copy_options::overwrite_existing);
    // The bytes are those of b.OVB, so the class follows from the extension, again in capitals.
    // GetFileInfo fills the descriptions into the caller's object and returns 0 on success.
    COV_FileInfo info(&app);
    EXPECT_EQ(app.files.GetFileInfo((Dir() + "/single.OVS").c_str(), &info), 0);
    ASSERT_EQ(info.GetSize(), 1);
    EXPECT_TRUE(Ckor_RegisterClass::IsClass(info.GetItem(0)->GetRegisterClass(), "ORV_COLOR_SAMPLES"));
}

TEST(ColorSets, DamagedFilesAreRefusedWithNothingLeftOpen)
{
    SetsApp app;
    ASSERT_NE(app.module, nullptr);
    auto header = [](uint32_t version, uint32_t sets) {
        std::vector<uint8_t> out;
        ov::ByteWriter w(out);
        w.WriteBytes("OVCS", 4);
        w.U32(version);
        w.U32(sets);
        return out;
    };
    // The lengths written and the bytes that follow are separate arguments, so a set can promise
    // more than it holds. With both at zero it is 512 + 4 + 4 + 4 = 524 bytes long.
    auto set = [](uint32_t textLength, size_t textBytes, uint32_t count, size_t items) {
        std::vector<uint8_t> out(512, 0);
        ov::ByteWriter w(out);
        w.U32(textLength);
        w.WriteZeros(textBytes);
        w.I32(3);
        w.U32(count);
        w.WriteZeros(items * 296);
        return out;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Two cases carry all the data they announce, a description of 65536 bytes and 65536 swatches,
    // so they must fail on a limit and not on the end of the file. A file with no sets is sound.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool valid;
    } cases[] = {
        {"sound", join(header(1, 1), set(2, 2, 1, 1)), true},
        {"no sets", header(1, 0), true},
        {"empty file", {}, false},
        {"short header", [&] { auto b = header(1, 0); b.resize(10); return b; }(), false},
        {"wrong magic", [&] { auto b = header(1, 0); b[0] = 'X'; return b; }(), false},
        {"version 2", header(2, 0), false},
        {"a set missing", join(header(1, 2), set(0, 0, 0, 0)), false},
        {"swatches past the end", join(header(1, 1), set(0, 0, 2, 1)), false},
        {"description past the end", join(header(1, 1), set(100, 10, 0, 0)), false},
        {"description too long", join(header(1, 1), set(65536, 65536, 0, 0)), false},
        {"too many swatches", join(header(1, 1), set(0, 0, 65536, 65536)), false},
        {"huge set count", join(header(1, 0xFFFFFFFFu), set(0, 0, 0, 0)), false},
    };
    for (const auto& c : cases) {
        const std::string path = Dir() + "/damaged.ovb";
        WriteBytes(path, c.bytes);
        // The check has to go beyond the header: the case with swatches past the end has a correct
        // one and must still give 0.
        EXPECT_EQ(app.files.IsFileValid(path.c_str()), c.valid ? 1 : 0) << c.what;
        // The plug-in's own entry: a refused file leaves no description and no context behind.
        auto open = reinterpret_cast<OV_OpenProc>(dlsym(app.module, "OV_Open"));
        auto close = reinterpret_cast<OV_CloseProc>(dlsym(app.module, "OV_Close"));
        // A new object for each case, so that an error or description from the previous file
        // cannot satisfy the checks.
        COV_FileInfo file(&app);
        EXPECT_EQ(open(&app.context, &file, path.c_str()), c.valid ? 1 : 0) << c.what;
        if (!c.valid) {
            EXPECT_EQ(file.GetSize(), 0) << c.what;
            EXPECT_EQ(file.context, nullptr) << c.what;
            EXPECT_NE(file.error, 0) << c.what;
        }
        // Called after a refused open too, so OV_Close has to accept a file whose context is null.
        close(&file);
    }
}

TEST(ColorSets, ReadsOnlyIntoItsOwnClasses)
{
    ASSERT_TRUE(WriteFixtures());
    SetsApp app;
    ASSERT_NE(app.module, nullptr);
    auto open = reinterpret_cast<OV_OpenProc>(dlsym(app.module, "OV_Open"));
    auto read = reinterpret_cast<OV_READ_PROC>(dlsym(app.module, "OV_Read"));
    auto close = reinterpret_cast<OV_CloseProc>(dlsym(app.module, "OV_Close"));
    COV_FileInfo file(&app);
    ASSERT_EQ(open(&app.context, &file, (Dir() + "/a.ovb").c_str()), 1);
    Ckor_ColorSamples book;
    book.SetSize(4);
    // The entry takes a request pointer, and the cast through void* passes the book's address
    // unchanged. The pointer does not say what it points at, so the plug-in must decide that from
    // the description at the index.
    auto* target = static_cast<RE_READ_REQUEST*>(static_cast<void*>(&book));
    EXPECT_EQ(read(&file, 0, nullptr, nullptr, target), 1);
    // The file has two books, so 2 and -1 lie just outside on either side. Together with the null
    // target they must return 0 without touching anything.
    EXPECT_EQ(read(&file, 2, nullptr, nullptr, target), 0);
    EXPECT_EQ(read(&file, -1, nullptr, nullptr, target), 0);
    EXPECT_EQ(read(&file, 0, nullptr, nullptr, nullptr), 0);
    // A description of another class in the same place is never taken for a book.
    delete file.ReplacePrtObject(0, new COV_ObjectInfoCustom(&app, "RASTER", 516u));
    Ckor_ColorSamples untouched;
    untouched.SetSize(1);
    EXPECT_EQ(read(&file, 0, nullptr, nullptr, static_cast<RE_READ_REQUEST*>(static_cast<void*>(&untouched))), 0);
    EXPECT_TRUE(untouched.GetName().empty());
    close(&file);
}

TEST(ColorSets, SavedSetReadsBackInPython)
{
    SetsApp app;
    ASSERT_NE(app.module, nullptr);
    Ckor_ColorSamples set;
    set.SetName("Палитра «Осень»");
    set.SetDescription("Тёплые цвета");
    set.SetCountOnPage(4);
    // One item is refilled for each swatch. The checks further down for CMYK at 1 and Lab at 2
    // hold only if every Add keeps the values of its moment.
    Ckor_ColorItem item;
    item.SetRGBValue(0.9, 0.4, 0.1, "Охра");
    set.Add(item);
    item.SetCMYK({0.1, 0.5, 0.9, 0.2}, "Кирпич");
    set.Add(item);
    item.SetLab({55.5, 20.25, -30.125}, "");
    set.Add(item);

    COV_FileInfo file(&app);
    // The description refers to the set by address, so the set must outlive the file object. It
    // does, being declared first.
    file.AddPtrItem(new COV_ObjectInfoCustom(&app, "ORV_COLOR_SAMPLES", static_cast<void*>(&set)));
    const std::string path = Dir() + "/saved.ovs";
    // An older file already lies at the path, so the save has to replace it: a byte of it left
    // over would break the comparison with the dump.
    WriteBytes(path, {'o', 'l', 'd'});
    EXPECT_EQ(app.Files().Save(&file, nullptr, path.c_str(), 0, 0, 0), 3);

    // python3 reads the name, the description, the count and the records.
    const std::string dump = Dir() + "/dump.txt";
    const std::string script = Dir() + "/reader.py";
    // The last number of the fourth line is what remains after the final record. It must be 0,
    // which shows that nothing follows the swatches. Each record is then printed as one line of
    // hex digits.
    const char* reader = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
magic, version, sets = struct.unpack_from('<4sII', b, 0)
o = 12
name = b[o:o + 512].split(b'\0')[0].decode('cp1251'); o += 512
n, = struct.unpack_from('<I', b, o); o += 4
desc = b[o:o + n].decode('cp1251'); o += n
per, count = struct.unpack_from('<iI', b, o); o += 8
out = open(sys.argv[2], 'w', encoding='utf-8')
out.write('%s %d %d\n%s\n%s\n%d %d %d\n' % (magic.decode(), version, sets, name, desc, per, count, len(b) - o - 296 * count))
for i in range(count):
    out.write(b[o + 296 * i:o + 296 * (i + 1)].hex() + '\n')
)PY";
    WriteBytes(script, std::vector<uint8_t>(reader, reader + std::strlen(reader)));
    ASSERT_TRUE(RunCommand(std::string(kPython) + " " + script + " " + path + " " + dump));
    const std::vector<uint8_t> text = ReadBytes(dump);
    std::string expected = "OVCS 1 1\nПалитра «Осень»\nТёплые цвета\n4 3 0\n";
    for (int i = 0; i < set.GetSize(); ++i) {
        COLOR_ITEM_DATA data;
        // Cleared first so that bytes GetData does not set, such as those after a short label,
        // compare as zeros and not as whatever was on the stack.
        std::memset(&data, 0, sizeof data);
        set.GetAt(i)->GetData(&data);
        const auto* p = reinterpret_cast<const uint8_t*>(&data);
        static const char* const hex = "0123456789abcdef";
        // High half first and in small letters, as python3's hex() prints: 0x3F becomes "3f". The
        // lines agree only if the structure in memory has exactly the layout of the 296-byte
        // record.
        for (size_t k = 0; k < sizeof data; ++k)
            expected += std::string{hex[p[k] >> 4], hex[p[k] & 15]};
        expected += "\n";
    }
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);

    // Read back through the registry, the set is the same.
    CFileInfo* again = app.files.Open(path.c_str());
    ASSERT_NE(again, nullptr);
    Ckor_ColorSamples back;
    // Sized by hand to the three swatches saved, since Read fills no more than the book has room
    // for.
    back.SetSize(3);
    app.Files().Read(again, 0, static_cast<void*>(&back));
    EXPECT_EQ(back.GetName(), set.GetName());
    EXPECT_EQ(back.GetAt(1)->GetColorMode(), 6);
    // An exact comparison is right here, because -30.125 has an exact binary form and is stored as
    // a double.
    EXPECT_EQ(back.GetAt(2)->GetLab().b, -30.125);
    app.files.Close(again);

    // A set too large for the file fails and keeps the old file; no temporary is left behind.
    const std::vector<uint8_t> before = ReadBytes(path);
    Ckor_ColorSamples huge;
    // The same number that the reader refuses as too many swatches, so the plug-in cannot write a
    // file it would not open again.
    huge.SetSize(65536);
    COV_FileInfo hugeFile(&app);
    hugeFile.AddPtrItem(new COV_ObjectInfoCustom(&app, "ORV_COLOR_SAMPLES", static_cast<void*>(&huge)));
    EXPECT_EQ(app.Files().Save(&hugeFile, nullptr, path.c_str(), 0, 0, 0), 0);
    EXPECT_EQ(ReadBytes(path), before);
    // Nor is a file written to a folder that does not exist.
    EXPECT_EQ(app.Files().Save(&file, nullptr, (Dir() + "/missing/x.ovs").c_str(), 0, 0, 0), 0);
    int leftovers = 0;
    // rfind with position 0 finds the prefix only at the start of a name, so this counts the files
    // that begin with it. It runs after the failed saves, when a temporary not removed would still
    // be in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(Dir()))
        leftovers += entry.path().filename().string().rfind(".~ovcs", 0) == 0 ? 1 : 0;
    EXPECT_EQ(leftovers, 0);
}
