// The style-set format plug-in through the format registry: its four formats, a set's styles
// written and read back record for record (removed styles left out), damaged and hostile files
// (no set, or the styles read before the first refused record, nothing left open), and saves
// that fail leaving the old file as it was, and saves of unchanged bytes leaving the file alone.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "TestFiles.h"
#include "platform/ByteIO.h"
#include "registry/ObjectInfo.h"
#include "services/FileManager.h"
#include "styles/StyleLine.h"
#include "styles/StyleMarker.h"
#include "styles/StyleSet.h"

namespace {

const std::string& StyleSetDir()
{
    static const std::string d = MakeProcessTestDir(OV_TEST_BINARY_DIR, "styleset");
    return d;
}

struct StyleSetApp : ServicesApp {
    StyleSetApp() { module = LoadFormats(std::string(OV_PLUGIN_LIB_DIR) + "/fmt_styleset.so"); }
    void* module = nullptr;
};

// A kernel set deleted through its interface.
struct SetDeleterForFiles {
    void operator()(CStyleSet* set) const { set->Delete(); }
};
using OwnedSet = std::unique_ptr<CStyleSet, SetDeleterForFiles>;

// A line style with one dashed item of the given width.
COV_StyleLine* AddLineStyle(CStyleSet& set, const char* name, double width)
{
    COV_StyleObject* s = set.CreateStyle(OV_STYLE_LINE);
    s->SetName(name);
    s->GetStyleLine()->AddNormal(0x123456, width, 0, 0, 0, 0.0);
    return s->GetStyleLine();
}

std::vector<uint8_t> RecordOf(COV_StyleObject* style)
{
    std::vector<uint8_t> r(static_cast<size_t>(style->Serialize(nullptr, nullptr, 0, 0, 0)));
    style->Serialize(nullptr, r.data(), 0, 0, r.size());
    return r;
}

std::vector<uint8_t> FileBytes(const char* magic, uint32_t version, uint32_t kind, uint32_t count,
                               const std::vector<std::vector<uint8_t>>& records)
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    w.WriteBytes(magic, 4);
    w.U32(version);
    w.U32(kind);
    w.U32(count);
    for (const auto& r : records) {
        w.U32(static_cast<uint32_t>(r.size()));
        w.WriteBytes(r.data(), r.size());
    }
    return bytes;
}

}  // namespace

TEST(StyleSetFormat, RegistersFourKindsWithoutOptions)
{
    StyleSetApp app;
    ASSERT_NE(app.module, nullptr) << dlerror();
    ASSERT_EQ(app.files.GetFormatCount(), 4);
    const char* extensions[4] = {"fls", "fms", "fps", "fts"};
    const char* classes[4] = {"STYLE_LINE", "STYLE_MARKER", "STYLE_POLYGON", "STYLE_TEXT"};
    for (int i = 0; i < 4; ++i) {
        const CFileFormat* f = app.files.GetFormat(i);
        EXPECT_EQ(f->extension, extensions[i]);
        EXPECT_EQ(f->classes, std::vector<std::string>{classes[i]});
        EXPECT_EQ(f->capability, OV_FORMAT_READ | OV_FORMAT_WRITE);
    }
    EXPECT_EQ(dlsym(app.module, "OV_Options"), nullptr);
    auto canSave = reinterpret_cast<int (*)(Ckor_Document*)>(dlsym(app.module, "OV_CanSave"));
    ASSERT_NE(canSave, nullptr);
    EXPECT_EQ(canSave(nullptr), 1);
}

TEST(StyleSetFormat, SavedStylesReadBackWithTheirGuidsAndRecords)
{
    StyleSetApp app;
    OwnedSet set(new CStyleSet("Пробный набор"));
    AddLineStyle(*set, "Первая", 2.0);
    AddLineStyle(*set, "Вторая", 5.5);
    COV_StyleLine* removed = AddLineStyle(*set, "Убранная", 1.0);
    AddLineStyle(*set, "Третья", 0.5);
    COV_StyleObject* marker = set->CreateStyle(OV_STYLE_MARKER);
    marker->GetStyleMarker()->AddSimple(0xFF, 9.0, 30.0, 0, 2, 0.0, 0.0);
    // Held elsewhere and removed from the set: it stays in the table, marked, and is not written.
    removed->AddRef();
    set->RemoveStyle(removed);

    const std::string lines = StyleSetDir() + "/round.fls";
    const std::string markers = StyleSetDir() + "/round.fms";
    ASSERT_TRUE(set->SaveLines(&app, lines.c_str()));
    ASSERT_TRUE(set->SaveMarkers(&app, markers.c_str()));
    const std::vector<uint8_t> bytes = ReadBytes(lines);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "OVSS");
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[12], 3);

    OwnedSet back(new CStyleSet());
    ASSERT_TRUE(back->Load(&app, lines.c_str()));
    ASSERT_TRUE(back->Load(&app, markers.c_str()));
    ASSERT_EQ(back->GetLineCount(), 3);
    ASSERT_EQ(back->GetMarkerCount(), 1);
    int written = 0;
    for (int i = 0; i < set->GetLineCount(); ++i) {
        COV_StyleLine* original = set->GetLine(i);
        if (!original->IsRemoved()) {
            COV_StyleLine* read = back->GetLine(written++);
            ov::GUID a;
            ov::GUID b;
            EXPECT_EQ(*original->GetGuid(&a), *read->GetGuid(&b));
            EXPECT_EQ(RecordOf(original), RecordOf(read));
            read->Release();
        }
        original->Release();
    }
    COV_StyleMarker* readMarker = back->GetMarker(0);
    EXPECT_EQ(RecordOf(marker), RecordOf(readMarker));
    readMarker->Release();
    removed->Release();
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);
    // Saving a kind under another kind's extension would make a file nobody can read.
    const std::string wrong = StyleSetDir() + "/wrong.fms";
    EXPECT_FALSE(set->SaveLines(&app, wrong.c_str()));
    EXPECT_FALSE(std::filesystem::exists(wrong));
}

TEST(StyleSetFormat, DamagedFilesGiveNoStylesOrThoseBeforeTheFirstRefusedRecord)
{
    StyleSetApp app;
    OwnedSet source(new CStyleSet());
    const std::vector<uint8_t> good = RecordOf(AddLineStyle(*source, "Хорошая", 2.0));
    // The same style with a NaN item width, which the style reader refuses.
    const double width = 3.140625;
    std::vector<uint8_t> nan = RecordOf(AddLineStyle(*source, "Плохая", width));
    size_t at = 0;
    for (size_t i = 100; i + 8 <= nan.size() && !at; ++i)
        if (std::memcmp(nan.data() + i, &width, 8) == 0)
            at = i;
    ASSERT_NE(at, 0u);
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    std::memcpy(nan.data() + at, &notANumber, 8);

    struct DamagedCase {
        const char* what;
        std::string extension;
        std::vector<uint8_t> bytes;
        int lines;  // styles in the set afterwards
    };
    std::vector<uint8_t> pastEnd = FileBytes("OVSS", 1, 1, 1, {good});
    pastEnd[16] = static_cast<uint8_t>(pastEnd[16] + 1);
    const std::vector<DamagedCase> cases = {
        {"whole", "fls", FileBytes("OVSS", 1, 1, 2, {good, good}), 2},
        {"empty set", "fls", FileBytes("OVSS", 1, 1, 0, {}), 0},
        {"wrong magic", "fls", FileBytes("OVSX", 1, 1, 1, {good}), 0},
        {"version 2", "fls", FileBytes("OVSS", 2, 1, 1, {good}), 0},
        {"marker kind in a line file", "fls", FileBytes("OVSS", 1, 2, 1, {good}), 0},
        {"count 2^31-1", "fls", FileBytes("OVSS", 1, 1, 0x7FFFFFFF, {good}), 0},
        {"length past the end", "fls", pastEnd, 0},
        {"bytes after the last record", "fls", [&] {
             auto b = FileBytes("OVSS", 1, 1, 1, {good});
             b.push_back(0);
             return b;
         }(), 0},
        {"header cut", "fls", std::vector<uint8_t>(good.begin(), good.begin() + 10), 0},
        {"no bytes at all", "fls", {}, 0},
        {"a length of 3 after a good record", "fls", FileBytes("OVSS", 1, 1, 2, {good, {1, 2, 3}}), 1},
        {"NaN width after a good record", "fls", FileBytes("OVSS", 1, 1, 3, {good, nan, good}), 1},
        {"extension in capitals", "FLS", FileBytes("OVSS", 1, 1, 1, {good}), 1},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = StyleSetDir() + "/damaged." + c.extension;
        WriteBytes(path, c.bytes);
        OwnedSet set(new CStyleSet());
        set->Load(&app, path.c_str());
        EXPECT_EQ(set->GetLineCount(), c.lines);
        EXPECT_EQ(app.files.GetOpenFileCount(), 0);
        if (c.lines > 0) {
            COV_StyleLine* first = set->GetLine(0);
            EXPECT_STREQ(first->GetName(), "Хорошая");
            first->Release();
        }
    }
}

// The registry checks a file (OV_IsValid) just before it opens it, and the opening takes the
// bytes that the check read. A file written again after the check, in any of these ways, must be
// read as it stands at the opening, never as it was checked.
TEST(StyleSetFormat, AFileWrittenAgainAfterItsCheckIsReadAsItStands)
{
    StyleSetApp app;
    using IsValidFn = int (*)(CKOR*, const char*);
    auto isValid = reinterpret_cast<IsValidFn>(dlsym(app.module, "OV_IsValid"));
    auto open = reinterpret_cast<int (*)(CKOR*, COV_FileInfo*, const char*)>(dlsym(app.module, "OV_Open"));
    auto read = reinterpret_cast<int (*)(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*)>(
        dlsym(app.module, "OV_Read"));
    auto close = reinterpret_cast<void (*)(COV_FileInfo*)>(dlsym(app.module, "OV_Close"));
    ASSERT_TRUE(isValid && open && read && close);
    OwnedSet source(new CStyleSet());
    const std::vector<uint8_t> thin = RecordOf(AddLineStyle(*source, "Тонкая", 1.0));
    const std::vector<uint8_t> wide = RecordOf(AddLineStyle(*source, "Широкая", 7.0));
    ASSERT_EQ(thin.size(), wide.size());
    const std::string path = StyleSetDir() + "/rewritten.fls";
    const std::string aside = StyleSetDir() + "/rewritten.new";

    // Sets the file's times to the ones it had at the check, so that only the named change shows.
    auto sameTimes = [](const std::string& p, const struct stat& before) {
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    struct Rewrite {
        const char* what;
        std::vector<uint8_t> bytes;
        int lines;
        bool replaced;   // written beside and renamed over it (a new file)
        bool keepTimes;  // the times put back as they were at the check
    };
    const std::vector<Rewrite> rewrites = {
        {"in place, another size", FileBytes("OVSS", 1, 1, 2, {wide, wide}), 2, false, true},
        {"in place, the same size, a later time", FileBytes("OVSS", 1, 1, 1, {wide}), 1, false, false},
        {"replaced, the same size and times", FileBytes("OVSS", 1, 1, 1, {wide}), 1, true, true},
    };
    for (const Rewrite& r : rewrites) {
        SCOPED_TRACE(r.what);
        WriteBytes(path, FileBytes("OVSS", 1, 1, 1, {thin}));
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
        struct stat checked {};
        ASSERT_EQ(stat(path.c_str(), &checked), 0);
        ASSERT_EQ(isValid(nullptr, path.c_str()), 1);
        if (r.replaced) {
            WriteBytes(aside, r.bytes);
            sameTimes(aside, checked);
            ASSERT_EQ(std::rename(aside.c_str(), path.c_str()), 0);
        } else {
            WriteBytes(path, r.bytes);
            if (r.keepTimes)
                sameTimes(path, checked);
        }
        // The opening that follows the check, as the registry makes it (its own Open would check
        // the file again first).
        OwnedSet set(new CStyleSet());
        CFileInfo info(&app);
        ASSERT_EQ(open(app.GetKor(), &info, path.c_str()), 1);
        auto* item = dynamic_cast<COV_ObjectInfoCustom*>(info.GetItem(0));
        ASSERT_NE(item, nullptr);
        item->SetObjectPtr(static_cast<void*>(static_cast<COV_StyleSet*>(set.get())));
        EXPECT_EQ(read(&info, 0, nullptr, nullptr, nullptr), 1);
        close(&info);
        ASSERT_EQ(set->GetLineCount(), r.lines);
        for (int i = 0; i < r.lines; ++i) {
            COV_StyleLine* line = set->GetLine(i);
            EXPECT_STREQ(line->GetName(), "Широкая");
            line->Release();
        }
    }
}

TEST(StyleSetFormat, AFailedSaveKeepsTheOldFileAndLeavesNothingBehind)
{
    StyleSetApp app;
    const std::string dir = StyleSetDir() + "/blocked";
    std::filesystem::create_directories(dir);
    OwnedSet set(new CStyleSet());
    AddLineStyle(*set, "Старая", 1.0);
    const std::string path = dir + "/set.fls";
    ASSERT_TRUE(set->SaveLines(&app, path.c_str()));
    const std::vector<uint8_t> before = ReadBytes(path);
    // A stale temporary of a broken save is replaced.
    WriteBytes(path + ".tmp", {1, 2, 3});
    AddLineStyle(*set, "Новая", 2.0);
    ASSERT_TRUE(set->SaveLines(&app, path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    const std::vector<uint8_t> two = ReadBytes(path);
    EXPECT_GT(two.size(), before.size());
    // A folder in the temporary's place: the save fails, the file stays, nothing is added.
    std::filesystem::create_directory(path + ".tmp");
    AddLineStyle(*set, "Третья", 3.0);
    EXPECT_FALSE(set->SaveLines(&app, path.c_str()));
    EXPECT_EQ(ReadBytes(path), two);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 2);
}

namespace {

// The file a save replaces (a new inode each time it is written through its temporary).
ino_t InodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(StyleSetFormat, ASaveOfTheBytesAlreadyThereLeavesTheFileAlone)
{
    StyleSetApp app;
    OwnedSet set(new CStyleSet());
    AddLineStyle(*set, "Одна", 1.0);
    const std::string path = StyleSetDir() + "/same.fls";
    ASSERT_TRUE(set->SaveLines(&app, path.c_str()));
    const std::vector<uint8_t> first = ReadBytes(path);
    const ino_t written = InodeOf(path);
    ASSERT_NE(written, 0u);
    // The same styles again: success, and the file is the one written before.
    ASSERT_TRUE(set->SaveLines(&app, path.c_str()));
    EXPECT_EQ(InodeOf(path), written);
    EXPECT_EQ(ReadBytes(path), first);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // A file of the same size with other bytes is written over.
    std::vector<uint8_t> other = first;
    other.back() ^= 0xFF;
    WriteBytes(path, other);
    ASSERT_TRUE(set->SaveLines(&app, path.c_str()));
    EXPECT_EQ(ReadBytes(path), first);
    const ino_t rewritten = InodeOf(path);

    // Changed styles are written.
    AddLineStyle(*set, "Другая", 2.0);
    ASSERT_TRUE(set->SaveLines(&app, path.c_str()));
    EXPECT_NE(InodeOf(path), rewritten);
    EXPECT_GT(ReadBytes(path).size(), first.size());
}
