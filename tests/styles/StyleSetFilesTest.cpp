// Style-set files through the real format registry and a fixture plug-in that registers "fls",
// "fms", "fps" and "fts": saving each kind, saving all four into the user's style folder,
// loading, and the failures that must not pass for success.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <set>
#include <string>

#include "ServicesApp.h"
#include "TestFiles.h"
#include "TestStyleKinds.h"

namespace fs = std::filesystem;

namespace {

// Saves and loads style sets through a plug-in whose save answer the tests can switch, then checks
// return values, style counts and the files on disk. Setup installs the style kinds, loads the
// plug-in, fetches its switch and makes a folder for the running test. The tests fill a set, save
// it into the Style folder and, in one case, read it back into a second set for comparison. The
// switch must be found before a test can use it, and it is put back after each test.
class StyleSetFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallTestStyleKinds();
        module = app.LoadFormats(std::string(OV_FIXTURE_LIB_DIR) + "/fmt_stylesetprobe.so");
        ASSERT_NE(module, nullptr) << dlerror();
        setAnswer = reinterpret_cast<void (*)(int)>(dlsym(module, "fmt_styleset_set_save_answer"));
        ASSERT_NE(setAnswer, nullptr);
        // With answer 3 the saves in these tests succeed; the failure test switches to 0.
        setAnswer(3);
        // The running test's name ends the path, so tests do not find each other's files.
        dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "stylesets") + "/" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir + "/Style");
        // A sibling of Style, where a set name containing "../outside/" would land if used
        // unchanged as a path.
        fs::create_directories(dir + "/outside");
    }
    void TearDown() override
    {
        setAnswer(3);
        RemoveTestStyleKinds();
    }

    // A set with one style of each kind.
    void Fill(CStyleSet& set, const std::string& name)
    {
        // The set name matters beyond display: saving into the folder derives the file names from
        // it.
        set.SetName(name);
        for (int kind = 1; kind <= 4; ++kind) {
            COV_StyleObject* s = set.CreateStyle(kind);
            // The Cyrillic name with a space and a number, such as "стиль 1", makes the later
            // comparison cover non-ASCII text and tell the kinds apart.
            s->SetName(("стиль " + std::to_string(kind)).c_str());
            s->SetColor(static_cast<uint32_t>(kind));
        }
    }

    // Returns bare names in a sorted set, so the order of directory iteration does not affect
    // comparisons. Subfolders are not searched, and a missing folder throws.
    std::set<std::string> FilesIn(const std::string& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    ServicesApp app;
    void* module = nullptr;
    void (*setAnswer)(int) = nullptr;
    std::string dir;
};

// Builds one string from the GUID and name of each style found at indices 0 to 3, taking line,
// marker, polygon and text in turn. Null results are skipped and the others released after use.
// The order counts, so equal strings mean the same styles at the same positions; styles past index
// 3 are not compared.
std::string Guids(CStyleSet& set)
{
    std::string out;
    for (int i = 0; i < 4; ++i) {
        COV_StyleObject* styles[4] = {set.GetLine(i), set.GetMarker(i), set.GetPolygon(i), set.GetText(i)};
        for (COV_StyleObject* s : styles)
            if (s) {
                out += ov::GuidToString(GuidOf(s)) + s->GetName() + ";";
                s->Release();
            }
    }
    return out;
}

}  // namespace

TEST_F(StyleSetFiles, SaveAllThenLoadEachKindReproducesTheStyles)
{
    FakeStyleManager manager(dir + "/Style/");
    CStyleSet source;
    Fill(source, "Мои стили");
    ASSERT_TRUE(source.SaveAll(&manager, &app));
    // The space in the set name becomes an underscore in the file names, while the Cyrillic
    // letters stay.
    EXPECT_EQ(FilesIn(dir + "/Style"), (std::set<std::string>{"Мои_стили.fls", "Мои_стили.fms", "Мои_стили.fps",
                                                              "Мои_стили.fts"}));
    CStyleSet target;
    for (const char* ext : {"fls", "fms", "fps", "fts"})
        EXPECT_TRUE(target.Load(&app, (dir + "/Style/Мои_стили." + ext).c_str())) << ext;
    EXPECT_EQ(target.GetLineCount(), 1);
    EXPECT_EQ(target.GetMarkerCount(), 1);
    EXPECT_EQ(target.GetPolygonCount(), 1);
    EXPECT_EQ(target.GetTextCount(), 1);
    // Equal strings show that GUIDs and names survive the round trip, which the counts alone would
    // not.
    EXPECT_EQ(Guids(target), Guids(source));
    // Loading adds to what the set holds.
    EXPECT_TRUE(target.Load(&app, (dir + "/Style/Мои_стили.fls").c_str()));
    // The same file loaded twice gives 1 + 1 = 2 lines: a style with an already present GUID is
    // not merged.
    EXPECT_EQ(target.GetLineCount(), 2);
}

TEST_F(StyleSetFiles, SavingToTheFolderSkipsEmptyKinds)
{
    FakeStyleManager manager(dir + "/Style/");
    CStyleSet set("lines only");
    set.CreateStyle(OV_STYLE_LINE);
    EXPECT_TRUE(set.SaveLinesTo(&manager, &app));
    // An empty kind returns false and leaves no file, as the listing below confirms.
    EXPECT_FALSE(set.SaveMarkersTo(&manager, &app));
    EXPECT_FALSE(set.SavePolygonsTo(&manager, &app));
    EXPECT_FALSE(set.SaveTextsTo(&manager, &app));
    EXPECT_EQ(FilesIn(dir + "/Style"), (std::set<std::string>{"lines_only.fls"}));
}

TEST_F(StyleSetFiles, AFailingPluginIsReportedAsAFailure)
{
    FakeStyleManager manager(dir + "/Style/");
    CStyleSet set;
    Fill(set, "fails");
    setAnswer(0);
    EXPECT_FALSE(set.SaveLines(&app, (dir + "/Style/x.fls").c_str()));
    EXPECT_FALSE(set.SaveAll(&manager, &app));
    // The refused saves must also leave nothing behind, neither x.fls nor files from SaveAll.
    EXPECT_TRUE(FilesIn(dir + "/Style").empty());
    // No plug-in for the extension, no file, no application: false, nothing else.
    setAnswer(3);
    // The plug-in answers 3 again, so this failure comes from the extension and not from the
    // switch.
    EXPECT_FALSE(set.SaveLines(&app, (dir + "/Style/x.txt").c_str()));
    EXPECT_FALSE(set.SaveLines(nullptr, (dir + "/Style/x.fls").c_str()));
    EXPECT_FALSE(set.Load(&app, (dir + "/Style/missing.fls").c_str()));
    EXPECT_FALSE(set.Load(&app, (dir + "/Style/x.txt").c_str()));
    // The count is still the one line from Fill, so the failed loads added nothing.
    EXPECT_EQ(set.GetLineCount(), 1);
}

TEST_F(StyleSetFiles, SetNamesWithPathSeparatorsStayInTheFolder)
{
    FakeStyleManager manager(dir + "/Style/");
    // Both the slash and the backslash are tried as separators.
    for (const char* name : {"../outside/up", "..\\up"}) {
        CStyleSet set;
        Fill(set, name);
        ASSERT_TRUE(set.SaveAll(&manager, &app)) << name;
        // The replacement applies to the file name only; the set keeps its name as given.
        EXPECT_EQ(set.GetName(), name);
    }
    EXPECT_TRUE(FilesIn(dir + "/outside").empty());
    // Two names times four kinds make 8 files, so the two sets did not overwrite each other.
    EXPECT_EQ(FilesIn(dir + "/Style").size(), 8u);
    // Separators turn into underscores and dots stay: "../outside/up" gives ".._outside_up".
    EXPECT_TRUE(FilesIn(dir + "/Style").count(".._outside_up.fls"));
}
