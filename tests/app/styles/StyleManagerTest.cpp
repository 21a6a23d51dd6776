// The program's style manager: what Init builds, current styles and their references, the set
// list in byte order, the user's set, the settings exchange, and starts of the program one after
// another over one style folder and settings file (the files' own bytes, Python's uuid for the
// identifiers, `LC_ALL=C sort` for the set order, `id -un` for the user's set), blocked and
// damaged files, and the default styles drawn against QPainter.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LineStyleSupport.h"
#include "geo/UnitsOfMeasure.h"
#include "BuiltInStylesSupport.h"
#include "StyleManagerSupport.h"
#include "styles/DefaultStyleSet.h"
#include "styles/StyleLine.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleSet.h"

using stylerun::FindByName;
using stylerun::StyleGuid;
using stylerun::Home;
using stylerun::RunApp;

namespace {

// The pointer handed in must be a CStyleObject underneath, since the count is read through a
// downcast whose result goes straight into the call. The number includes any reference the caller
// itself holds at that moment.
int RefsOf(COV_StyleObject* style)
{
    return dynamic_cast<CStyleObject*>(style)->GetRefCount();
}

// Runs the command through the shell and gathers its standard output. The exit status is not
// looked at and a pipe that cannot open gives an empty string, so callers check the number of
// lines they get before using them.
std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        // fgets stops at a newline or after 511 characters. A longer line comes in several pieces,
        // which the appending joins again.
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// Splits at newlines, keeping empty lines in the middle but adding none for a closing newline.
// "a\nb\n" gives "a" and "b": after the second find, start becomes 4, which is the size, and the
// loop ends.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Indexed by kind - 1, in the order line, marker, polygon, text. The loops from OV_STYLE_LINE to
// OV_STYLE_TEXT rely on those four constants being consecutive and beginning at 1.
const char* const kKindExtensions[4] = {"fls", "fms", "fps", "fts"};

std::vector<uint8_t> CurrentFile(const Home& home, int kind)
{
    return ReadBytes(home.StyleFolder() + "_current." + kKindExtensions[kind - 1]);
}

// The manager's getter adds a reference for its caller, and this helper gives it back before
// returning. The pointer therefore stays good just as long as the manager or its set still holds
// the style: fetch it again after changing a current style.
COV_StyleObject* Current(CManagerVectorStyle& m, int kind)
{
    COV_StyleObject* s = nullptr;
    switch (kind) {
    case OV_STYLE_LINE: s = m.GetCurrentStyleLine(); break;
    case OV_STYLE_MARKER: s = m.GetCurrentStyleMarker(); break;
    case OV_STYLE_POLYGON: s = m.GetCurrentStylePolygon(); break;
    default: s = m.GetCurrentStyleText(); break;
    }
    // The manager and its set keep it; the test only looks.
    if (s)
        s->Release();
    return s;
}

// The callers use these pointers without releasing them, unlike those from the current-style
// getters. A Release on one would take away a reference the test does not own.
COV_StyleObject* DefaultOf(CManagerVectorStyle& m, int kind)
{
    switch (kind) {
    case OV_STYLE_LINE: return m.GetDefaultStyleLine();
    case OV_STYLE_MARKER: return m.GetDefaultStyleMarker();
    case OV_STYLE_POLYGON: return m.GetDefaultStylePolygon();
    default: return m.GetDefaultStyleText();
    }
}

// The settings groups under kSection, in the same kind - 1 order as kKindExtensions.
const char* const kGroups[4] = {"Стиль линии", "Стиль маркера", "Стиль полигона", "Стиль текста"};

// Walks the whole settings list and counts the items whose section begins with kSection. rfind
// with position 0 can match at the very start alone, so it serves as a prefix test.
int StyleItemCount(RunApp& app)
{
    int n = 0;
    for (Ckor_AttributeValue* v = app.config.GetFirstItem(); v; v = app.config.GetNextItem(v))
        n += std::string(v->GetSectionName()).rfind(stylerun::kSection, 0) == 0;
    return n;
}

}  // namespace

TEST(StyleManager, InitBuildsDefaultsAndCurrentStylesBeforeAnyApplication)
{
    // No application is given here, so whatever the manager can show below comes from its own
    // construction, without files, settings or plug-in.
    CManagerVectorStyle m;
    EXPECT_EQ(m.GetState(), 1);
    // The state is already 1 after construction, and a further Init reports false.
    EXPECT_FALSE(m.Init());
    EXPECT_EQ(m.GetKor(), nullptr);
    EXPECT_EQ(m.GetStyleFolderName(), "Style");
    EXPECT_EQ(m.GetStyleFolderPath(), "");
    ASSERT_EQ(m.GetStyleSetCount(), 1);
    COV_StyleSet* builtIn = m.GetDefaultStyleSet();
    EXPECT_EQ(m.GetStyleSet(0), builtIn);
    EXPECT_EQ(builtIn->GetName(), "orv");
    EXPECT_EQ(m.FindStyleSet("orv"), builtIn);
    // An index outside the list, on either side, gives null.
    EXPECT_EQ(m.GetStyleSet(-1), nullptr);
    EXPECT_EQ(m.GetStyleSet(1), nullptr);

    // The defaults are built-in and the last of their kind in the built-in set.
    EXPECT_EQ(builtIn->GetLine(builtIn->GetLineCount() - 1), m.GetDefaultStyleLine());
    EXPECT_EQ(builtIn->GetMarker(builtIn->GetMarkerCount() - 1), m.GetDefaultStyleMarker());
    EXPECT_EQ(builtIn->GetPolygon(builtIn->GetPolygonCount() - 1), m.GetDefaultStylePolygon());
    EXPECT_EQ(builtIn->GetText(builtIn->GetTextCount() - 1), m.GetDefaultStyleText());
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        SCOPED_TRACE(kind);
        COV_StyleObject* d = DefaultOf(m, kind);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->IsDefault());
        // Current styles are kernel styles of the current-styles set, held by it and the manager.
        COV_StyleObject* c = Current(m, kind);
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->IsDefault());
        EXPECT_EQ(c->GetStyleSet(), m.GetCurrentStyleSet());
        // Current has already given back its own reference, so the two left are those of the set
        // and the manager.
        EXPECT_EQ(RefsOf(c), 2);
    }
    COV_StyleLine* held = m.GetCurrentStyleLine();
    // The getter's reference comes on top of those two. It has to be released here, or the style
    // would outlive the manager.
    EXPECT_EQ(RefsOf(held), 3);
    held->Release();
    EXPECT_EQ(m.GetCurrentStyleSet()->GetName(), "");

    // The drawing values start as built.
    struct Value {
        const char* name;
        double got;
        double expected;
    };
    // Whole numbers are widened to double so that one table can hold them with the sizes and
    // angles. The values are small and exactly representable, so comparing with == is sound.
    for (const Value& v : {Value{"line colour", double(m.GetLineColor()), 0}, {"line pixel", double(m.GetLinePixelWidth()), 1},
                           {"line width", m.GetLineWidth(), 1.0}, {"line units", double(m.GetLineUnits()), 0},
                           {"marker pixel", double(m.GetMarkerPixelSize()), 7}, {"marker size", m.GetMarkerSize(), 7.0},
                           {"marker angle", m.GetMarkerAngle(), 0.0}, {"polygon pixel", double(m.GetPolygonPixelWidth()), 1},
                           {"polygon width", m.GetPolygonWidth(), 1.0}, {"text pixel", double(m.GetTextPixelSize()), 10},
                           {"text size", m.GetTextSize(), 10.0}, {"text angle", m.GetTextAngle(), 0.0}})
        EXPECT_EQ(v.got, v.expected) << v.name;
    EXPECT_FALSE(m.GetLineScaling() || m.GetMarkerScaling() || m.GetPolygonScaling() || m.GetTextScaling());

    // Unattached, setters only store, and a current style changes in memory.
    m.SetLineWidth(2.5);
    m.SetTextScaling(true);
    EXPECT_EQ(m.GetLineWidth(), 2.5);
    EXPECT_TRUE(m.GetTextScaling());
    COV_StyleObject* diamond = FindByName(builtIn, OV_STYLE_MARKER, "Diamond");
    ASSERT_NE(diamond, nullptr);
    // FindByName has released its reference, but the built-in set still keeps the style, so the
    // pointer can be passed on.
    m.SetCurrentStyleMarker(diamond->GetStyleMarker());
    // GUIDs are compared, not pointers: the current style is an object of the current-styles set,
    // while the source belongs to the built-in set. The count of 1 afterwards shows that the new
    // marker replaced the old one and was not added beside it.
    EXPECT_EQ(StyleGuid(Current(m, OV_STYLE_MARKER)), StyleGuid(diamond));
    EXPECT_EQ(m.GetCurrentStyleSet()->GetMarkerCount(), 1);
}

TEST(StyleManager, ChangingACurrentStyleLetsTheOldOneGoOrLiveOnWithItsHolders)
{
    Home home("current");
    RunApp app(home);
    // Saving needs the format plug-in. Without it no style file appears, and the checks on files
    // below would say nothing about the manager.
    ASSERT_NE(app.module, nullptr);
    app.Start();
    CManagerVectorStyle& m = *app.manager;
    COV_StyleSet* current = m.GetCurrentStyleSet();
    COV_StyleSet* builtIn = m.GetDefaultStyleSet();
    const std::string markers = home.StyleFolder() + "_current.fms";

    // The same GUID again changes and saves nothing.
    std::filesystem::remove(markers);
    // The file was removed first so that any save would show by bringing it back. The argument
    // itself carries a reference from the getter, which the manager does not take over, so the
    // test still owes one release.
    m.SetCurrentStyleMarker(m.GetCurrentStyleMarker());
    // Pays for the reference taken in the call above. Current takes and returns its own, so the
    // count goes from 3 to 4, back to 3, and with this Release to the usual 2.
    Current(m, OV_STYLE_MARKER)->Release();
    EXPECT_FALSE(std::filesystem::exists(markers));

    // A holder (a layer) keeps the old style alive outside the set.
    COV_StyleMarker* held = m.GetCurrentStyleMarker();
    // Before this call the style has three references: set, manager and held. The change drops the
    // first two, which is why the count below is 1 and the style no longer names a set.
    m.SetCurrentStyleMarker(FindByName(builtIn, OV_STYLE_MARKER, "Diamond")->GetStyleMarker());
    EXPECT_TRUE(std::filesystem::exists(markers));
    EXPECT_EQ(current->GetMarkerCount(), 1);
    EXPECT_EQ(held->GetStyleSet(), nullptr);
    EXPECT_EQ(RefsOf(held), 1);
    held->Release();

    // Without holders the old one is deleted (the sanitizer would see a leak or a double free).
    m.SetCurrentStyleMarker(FindByName(builtIn, OV_STYLE_MARKER, "Square")->GetStyleMarker());
    EXPECT_EQ(current->GetMarkerCount(), 1);

    // A holder that removed the style from its set leaves the manager one release only.
    COV_StyleMarker* removed = m.GetCurrentStyleMarker();
    // Takes the set's reference away early, leaving the manager's and the one in removed. The next
    // change of marker must then drop one and not two: a second release would free the object, and
    // the reads of its count and name after it would touch freed memory.
    removed->GetStyleSet()->RemoveStyle(removed);
    EXPECT_TRUE(removed->IsRemoved());
    m.SetCurrentStyleMarker(FindByName(builtIn, OV_STYLE_MARKER, "Diamond")->GetStyleMarker());
    EXPECT_EQ(RefsOf(removed), 1);
    EXPECT_STREQ(removed->GetName(), "Square");
    removed->Release();
    EXPECT_EQ(current->GetMarkerCount(), 1);

    // A text kind without styles has no current text style, while the others fall back.
    CStyleSet empty;
    // A set without styles still saves to a readable text file. Loading it is a different case
    // from a missing file: the kind is left without a current style.
    ASSERT_TRUE(empty.SaveTexts(&app, (home.StyleFolder() + "_current.fts").c_str()));
    ASSERT_TRUE(m.LoadCurrentStyles());
    EXPECT_EQ(m.GetCurrentStyleText(), nullptr);
    EXPECT_NE(Current(m, OV_STYLE_LINE), nullptr);
    // The exchange makes the default current again and saves it.
    m.OnTextStylesChanged(true);
    // Checked for null before StyleGuid uses it, because a moment ago this kind had no current
    // style.
    ASSERT_NE(Current(m, OV_STYLE_TEXT), nullptr);
    EXPECT_EQ(StyleGuid(Current(m, OV_STYLE_TEXT)), StyleGuid(m.GetDefaultStyleText()));
    EXPECT_GT(CurrentFile(home, OV_STYLE_TEXT).size(), 16u);
}

// Each block holds one RunApp, and leaving the block destroys it, so the next one can know of it
// through the style files and the settings file alone. End has to run before the block closes,
// since the destructor does not write the settings.
TEST(StyleManager, RestartsKeepTheCurrentStylesAndValuesInTheirFiles)
{
    Home home("restarts");
    // Built-in styles get new GUIDs whenever they are made, so a later start that shows these same
    // GUIDs must have read them from the files and not copied its own defaults.
    std::vector<ov::GUID> first(4);
    {
        RunApp app(home);
        ASSERT_NE(app.module, nullptr);
        app.Start();
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
            SCOPED_TRACE(kind);
            EXPECT_TRUE(std::filesystem::is_regular_file(home.StyleFolder() + "_current." + kKindExtensions[kind - 1]));
            // A copy of this start's default, which BuildUserStylePaths named.
            COV_StyleObject* c = Current(*app.manager, kind);
            EXPECT_FALSE(c->IsDefault());
            // The copy keeps the GUID of the default it was made from but is not itself marked as
            // a default.
            EXPECT_EQ(StyleGuid(c), StyleGuid(DefaultOf(*app.manager, kind)));
            EXPECT_STREQ(c->GetName(), "Noname");
            first[kind - 1] = StyleGuid(c);
        }
        // The items of all four groups together, counted once the manager is attached.
        EXPECT_EQ(StyleItemCount(app), 26);
        app.End();
    }
    // Each identifier item names the first record of its kind's file, in Python's spelling.
    {
        // Start is not called, so the manager stays unattached and the items are looked at just as
        // the settings file gave them.
        RunApp app(home, false);
        std::string script = "import uuid\n";
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
            const std::vector<uint8_t> d = CurrentFile(home, kind);
            // The identifier of the first record takes bytes 20 to 35, so a shorter file could not
            // be read below.
            ASSERT_GE(d.size(), 36u);
            std::string hex;
            for (size_t i = 20; i < 36; ++i) {
                // Room for two hexadecimal digits and the closing zero.
                char two[3];
                std::snprintf(two, sizeof two, "%02x", d[i]);
                hex += two;
            }
            // bytes_le reads the first three fields as little-endian and the last eight bytes in
            // order. Bytes 00 01 02 up to 0f would print as
            // {03020100-0504-0706-0809-0A0B0C0D0E0F}, with the braces and capitals the settings
            // use.
            script += "print('{' + str(uuid.UUID(bytes_le=bytes.fromhex('" + hex + "'))).upper() + '}')\n";
        }
        const std::string path = home.root + "/ids.py";
        std::ofstream(path) << script;
        const std::vector<std::string> ids = Lines(CommandOutput("/usr/bin/python3 " + path));
        // A failed Python run prints fewer lines, and this stops the test before ids is indexed.
        ASSERT_EQ(ids.size(), 4u);
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
            Ckor_AttributeValue* item = app.Item(kGroups[kind - 1], "Идентификатор стиля");
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->GetString(), ids[static_cast<size_t>(kind - 1)]) << kind;
            // The program's own spelling is held against Python's too, so an error shared by
            // writing and reading the item would still show.
            EXPECT_EQ(ids[static_cast<size_t>(kind - 1)], CStyleSettings::GuidToString(first[kind - 1]));
        }
    }
    // The next start finds the same styles and writes none of the files.
    std::vector<std::vector<uint8_t>> bytes(4);
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
        bytes[kind - 1] = CurrentFile(home, kind);
    ov::GUID diamond{};
    {
        RunApp app(home);
        app.Start();
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
            EXPECT_EQ(StyleGuid(Current(*app.manager, kind)), first[kind - 1]) << kind;
            // The bytes are compared after Start, so a start that rewrote a file with other
            // contents would be caught here.
            EXPECT_EQ(CurrentFile(home, kind), bytes[kind - 1]) << kind;
        }
        COV_StyleObject* d = FindByName(app.manager->GetDefaultStyleSet(), OV_STYLE_MARKER, "Diamond");
        // The GUID has to be noted in this run: the next start makes another built-in Diamond with
        // another GUID.
        diamond = StyleGuid(d);
        app.manager->SetCurrentStyleMarker(d->GetStyleMarker());
        app.End();
    }
    const std::vector<uint8_t> markers = CurrentFile(home, OV_STYLE_MARKER);
    std::vector<ov::GUID> kept(4);
    {
        RunApp app(home);
        app.Start();
        COV_StyleObject* marker = Current(*app.manager, OV_STYLE_MARKER);
        EXPECT_STREQ(marker->GetName(), "Diamond");
        // Together with the name this shows the saved copy came back, since a style picked afresh
        // from this start's built-in set would match in name but not in GUID.
        EXPECT_EQ(StyleGuid(marker), diamond);
        EXPECT_EQ(CurrentFile(home, OV_STYLE_MARKER), markers);
        COV_StyleObject* rail = FindByName(app.manager->GetDefaultStyleSet(), OV_STYLE_LINE, "Rail 5-15");
        ASSERT_NE(rail, nullptr);
        // A line is changed in a later run than the marker, so the run after this one must bring
        // back choices made in two different runs.
        app.manager->SetCurrentStyleLine(rail->GetStyleLine());
        app.manager->SetLineWidth(2.5);
        app.End();
    }
    {
        RunApp app(home);
        app.Start();
        EXPECT_STREQ(Current(*app.manager, OV_STYLE_LINE)->GetName(), "Rail 5-15");
        EXPECT_EQ(app.manager->GetLineWidth(), 2.5);
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
            kept[kind - 1] = StyleGuid(Current(*app.manager, kind));
        app.End();
    }
    // Without the line file the other three kinds keep their styles. The marker and text files
    // come out as they were; the polygon's outline referred by GUID to a line of the lost file,
    // which the kernel binds to this start's default line instead, so its record changes.
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
        bytes[kind - 1] = CurrentFile(home, kind);
    // The byte copies were taken again just before this, because the marker and line files have
    // changed since the first snapshot.
    std::filesystem::remove(home.StyleFolder() + "_current.fls");
    {
        RunApp app(home);
        app.Start();
        EXPECT_TRUE(std::filesystem::exists(home.StyleFolder() + "_current.fls"));
        EXPECT_EQ(CurrentFile(home, OV_STYLE_MARKER), bytes[OV_STYLE_MARKER - 1]);
        EXPECT_EQ(CurrentFile(home, OV_STYLE_TEXT), bytes[OV_STYLE_TEXT - 1]);
        // The loop begins at the marker: the line kind has lost its file and takes a new style, so
        // its old GUID cannot be expected.
        for (int kind = OV_STYLE_MARKER; kind <= OV_STYLE_TEXT; ++kind)
            EXPECT_EQ(StyleGuid(Current(*app.manager, kind)), kept[kind - 1]) << kind;
        EXPECT_STREQ(Current(*app.manager, OV_STYLE_MARKER)->GetName(), "Diamond");
        app.End();
    }
    // Without the plug-in nothing is written and the styles in memory serve.
    Home bare("bare");
    {
        RunApp app(bare, false);
        app.Start();
        for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
            EXPECT_NE(Current(*app.manager, kind), nullptr);
        std::error_code ignored;
        int files = 0;
        // With an error code the iterator does not throw when the folder is missing but starts at
        // its end. A folder that was not created and an empty one both count as 0 files.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(bare.StyleFolder(), ignored))
            ++files;
        EXPECT_EQ(files, 0);
        app.End();
    }
}

// A new current style is saved with its set: only the kind's file whose bytes change is written
// again (a rename brings a new inode), the other three stay the files they were.
TEST(StyleManager, ANewCurrentStyleRewritesOnlyTheFileThatChanges)
{
    Home home("rewrites");
    RunApp app(home);
    ASSERT_NE(app.module, nullptr);
    app.Start();
    const auto inode = [&](int kind) {
        struct stat st {};
        const std::string path = home.StyleFolder() + "_current." + kKindExtensions[kind - 1];
        // A missing file gives 0, which the check below rules out before the numbers are compared.
        // Otherwise two missing files would pass as the same file.
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    std::vector<ino_t> before(4);
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        before[kind - 1] = inode(kind);
        ASSERT_NE(before[kind - 1], ino_t{0}) << kind;
    }
    const std::vector<uint8_t> markers = CurrentFile(home, OV_STYLE_MARKER);
    COV_StyleObject* diamond = FindByName(app.manager->GetDefaultStyleSet(), OV_STYLE_MARKER, "Diamond");
    ASSERT_NE(diamond, nullptr);
    app.manager->SetCurrentStyleMarker(diamond->GetStyleMarker());
    EXPECT_NE(CurrentFile(home, OV_STYLE_MARKER), markers);
    // New contents alone would not tell how the file was written; the new inode shows that it was
    // replaced and not overwritten in place.
    EXPECT_NE(inode(OV_STYLE_MARKER), before[OV_STYLE_MARKER - 1]);
    for (int kind : {OV_STYLE_LINE, OV_STYLE_POLYGON, OV_STYLE_TEXT})
        EXPECT_EQ(inode(kind), before[kind - 1]) << kind;
    app.End();
}

// The built-in set's styles are made at the first question, from whichever thread asks first:
// threads asking together all get the one set, with the catalogues' styles in their places and
// the four defaults after them, named as the start named them before they were made.
TEST(StyleManager, BuiltInStylesAreMadeOnceAtTheFirstQuestionFromAnyThread)
{
    Home home("builtin");
    RunApp app(home);
    app.Start();
    CManagerVectorStyle& m = *app.manager;
    // A second set built apart from the manager, with the catalogues' styles first and the
    // defaults after them. The manager's set is compared with it place by place.
    builtin::SetPtr expected = builtin::MakeCatalogueSet();
    builtin::AddManagerDefaults(expected.get());

    // Both vectors get their full size before the threads start. Each thread writes its own slot
    // and nothing resizes them, so the slots need no lock; they are read after all threads have
    // been joined.
    std::vector<COV_StyleSet*> seen(8, nullptr);
    std::vector<COV_StyleObject*> lines(8, nullptr);
    {
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] {
                // Every way to the set or a default.
                switch (i % 4) {
                case 0: seen[i] = m.GetDefaultStyleSet(); break;
                case 1: seen[i] = m.FindStyleSet("orv"); break;
                case 2: seen[i] = m.GetStyleSet(0); break;
                default: lines[i] = m.GetDefaultStyleLine(); break;
                }
            });
        for (std::thread& t : threads)
            t.join();
    }
    COV_StyleSet* builtIn = m.FindStyleSet("orv");
    ASSERT_NE(builtIn, nullptr);
    for (size_t i = 0; i < seen.size(); ++i) {
        // Slots 3 and 7 asked for the default line and left seen empty, so they are checked
        // through lines. Slots 2 and 6 asked for index 0, which is the built-in set just as long
        // as no other set sorts before "orv".
        if (i % 4 == 3) {
            EXPECT_EQ(lines[i], static_cast<COV_StyleObject*>(m.GetDefaultStyleLine())) << i;
        } else if (i % 4 != 2 || m.GetStyleSet(0) == builtIn) {
            EXPECT_EQ(seen[i], builtIn) << i;
        }
    }
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        SCOPED_TRACE(kind);
        // Built-in styles take new GUIDs each time they are made: their places and names tell.
        const int count = StyleCountOfKind(expected.get(), kind);
        ASSERT_EQ(StyleCountOfKind(builtIn, kind), count);
        // Stops one short of the end: the last place holds the kind's default, which is compared
        // with the manager's own below.
        for (int i = 0; i + 1 < count; ++i) {
            COV_StyleObject* want = StyleOfKindAt(expected.get(), kind, i);
            COV_StyleObject* got = StyleOfKindAt(builtIn, kind, i);
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got->GetName(), want->GetName()) << i;
            EXPECT_TRUE(got->IsDefault()) << i;
            // StyleOfKindAt hands out a reference for the caller, so both styles are released
            // after the comparison.
            want->Release();
            got->Release();
        }
        COV_StyleObject* d = DefaultOf(m, kind);
        ASSERT_NE(d, nullptr);
        COV_StyleObject* last = StyleOfKindAt(builtIn, kind, count - 1);
        EXPECT_EQ(last, d);
        last->Release();
        EXPECT_STREQ(d->GetName(), "Noname");
    }
}

TEST(StyleManager, SetsListInByteOrderAcrossAStart)
{
    Home home("order");
    // Chosen so that other orderings give a different list. By bytes, capitals come before small
    // letters, so "Z9" precedes "a". In UTF-8 "Ё" is D0 81 and "ё" is D1 91, so "Ёлка" comes
    // before "Яр" and "абв" while "ёж" comes after both, unlike in the alphabet.
    const std::vector<std::string> names = {"Apple", "apple", "A b", "Ёлка", "ёж", "Яр", "абв", "B", "b", "Banana",
                                            "a", "aa", "ab", "Z9", "z", "0start", "9", "Mid dle", "Ω", "ÿ"};
    {
        RunApp app(home);
        app.Start();
        for (size_t i = 0; i < names.size(); ++i) {
            COV_StyleSet* set = app.manager->CreateStyleSet(names[i].c_str());
            set->CreateStyle(OV_STYLE_LINE)->SetName(("line " + std::to_string(i)).c_str());
            EXPECT_TRUE(set->SaveLinesTo(app.manager.get(), &app));
            // Sets 0, 4, 8, 12 and 16 also get a marker file. The next start must join two files
            // of one name into a single set, not list it twice.
            if (i % 4 == 0) {
                set->CreateStyle(OV_STYLE_MARKER);
                EXPECT_TRUE(set->SaveMarkersTo(app.manager.get(), &app));
            }
            // The set goes away once saved, so the next start can learn of it from its files
            // alone.
            set->Delete();
        }
        // A blank in the set's name becomes an underscore in the file name. Reading turns it back,
        // which is why "A b" is expected in the list later.
        EXPECT_TRUE(std::filesystem::exists(home.StyleFolder() + "A_b.fls"));
        app.End();
    }
    const std::string list = home.root + "/names.txt";
    {
        std::ofstream out(list);
        for (const std::string& n : names)
            out << n << '\n';
        // The built-in set is listed among the others in its sorted place, making 21 names in all.
        out << "orv\n";
    }
    // The C locale makes sort compare plain bytes, which gives an expected order that does not
    // depend on the manager's own comparison.
    const std::vector<std::string> sorted = Lines(CommandOutput("LC_ALL=C sort " + list));
    ASSERT_EQ(sorted.size(), names.size() + 1);
    RunApp app(home);
    app.Start();
    CManagerVectorStyle& m = *app.manager;
    ASSERT_EQ(m.GetStyleSetCount(), static_cast<int>(sorted.size()));
    for (int i = 0; i < m.GetStyleSetCount(); ++i)
        EXPECT_EQ(m.GetStyleSet(i)->GetName(), sorted[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(m.GetStyleSet(-1), nullptr);
    EXPECT_EQ(m.GetStyleSet(m.GetStyleSetCount()), nullptr);
    // Lookup is exact about case, so "Apple" and "apple" are two sets and "APPLE" is none.
    EXPECT_EQ(m.FindStyleSet("APPLE"), nullptr);
    EXPECT_NE(m.FindStyleSet("apple"), m.FindStyleSet("Apple"));
    for (size_t i = 0; i < names.size(); ++i) {
        COV_StyleSet* set = m.FindStyleSet(names[i].c_str());
        ASSERT_NE(set, nullptr) << names[i];
        EXPECT_EQ(set->GetLineCount(), 1);
        EXPECT_EQ(set->GetMarkerCount(), i % 4 == 0 ? 1 : 0) << names[i];
    }
}

TEST(StyleManager, TheUsersSetIsNamedAfterTheLogin)
{
    const std::vector<std::string> id = Lines(CommandOutput("id -un"));
    ASSERT_EQ(id.size(), 1u);
    const std::string user = id[0];
    EXPECT_EQ(CManagerVectorStyle::UserName(), user);
    Home home("user");
    {
        RunApp app(home);
        app.Start();
        CManagerVectorStyle& m = *app.manager;
        // The user's set does not exist until someone asks for it with one of the creating calls.
        EXPECT_EQ(m.GetUserStyleSet(), nullptr);
        const int before = m.GetStyleSetCount();
        // A null name stands for the user's set, created on this first call and returned unchanged
        // on later ones.
        COV_StyleSet* mine = m.GetOrCreateStyleSet(nullptr);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->GetName(), user);
        EXPECT_EQ(m.GetStyleSetCount(), before + 1);
        EXPECT_EQ(m.GetUserStyleSet(), mine);
        EXPECT_EQ(m.GetOrCreateStyleSet(nullptr), mine);
        EXPECT_EQ(m.GetOrCreateStyleSet(user.c_str()), mine);
        // Once the user's set exists, this call returns it whatever name is passed.
        // GetOrCreateStyleSet with the same name makes a separate set below.
        EXPECT_EQ(m.GetOrCreateUserStyleSet("другой"), mine);
        EXPECT_EQ(m.GetStyleSetCount(), before + 1);
        // A set of its own name is listed once; an unnamed one is the caller's and never listed.
        COV_StyleSet* other = m.GetOrCreateStyleSet("другой");
        EXPECT_EQ(m.GetOrCreateStyleSet("другой"), other);
        COV_StyleSet* loose = m.CreateStyleSet(nullptr);
        EXPECT_EQ(loose->GetName(), "");
        // The two added are the user's set and the one named here; the unnamed set is not counted,
        // so the test has to delete it itself.
        EXPECT_EQ(m.GetStyleSetCount(), before + 2);
        loose->Delete();
        mine->CreateStyle(OV_STYLE_LINE);
        ASSERT_TRUE(mine->SaveLinesTo(&m, &app));
        app.End();
    }
    RunApp app(home);
    app.Start();
    CManagerVectorStyle& m = *app.manager;
    // Counted before the lookups, so that a GetOrCreateStyleSet that made a second set instead of
    // finding the loaded one would raise the number.
    const int listed = m.GetStyleSetCount();
    COV_StyleSet* found = m.FindStyleSet(user.c_str());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetLineCount(), 1);
    EXPECT_EQ(m.GetUserStyleSet(), found);
    EXPECT_EQ(m.GetOrCreateStyleSet(nullptr), found);
    EXPECT_EQ(m.GetStyleSetCount(), listed);
}

TEST(StyleManager, SettingsFollowTheSettersAndTheChangedItems)
{
    Home home("settings");
    RunApp app(home);
    app.Start();
    CManagerVectorStyle& m = *app.manager;
    ASSERT_EQ(StyleItemCount(app), 26);
    EXPECT_TRUE(m.GetStyleSettings()->bound);

    // announced counts property messages that carry a section, whichever section it is, so the
    // test compares differences and not totals.
    int before = app.announced;
    m.SetLineWidth(2.5);
    EXPECT_EQ(app.Item("Стиль линии", "Толщина")->GetDouble(), 2.5);
    // Setting one value sends six messages, not one. They reach OnAttributeChanged while the
    // setter is still running, and the width checked next must come through that unchanged.
    EXPECT_EQ(app.announced - before, 6);
    EXPECT_EQ(m.GetLineWidth(), 2.5);
    m.SetMarkerUnits(9102);
    // The item keeps the position in the unit list, not the unit code 9102 itself, so the code is
    // converted before comparing.
    EXPECT_EQ(app.Item("Стиль маркера", "Единицы измерения")->GetEnumSel(), fnc_UOM::GetUomIndex(9102));

    // A changed item re-reads its kind, all of it, and leaves the current style alone.
    const ov::GUID marker = StyleGuid(Current(m, OV_STYLE_MARKER));
    // With 0 as the last argument the item changes without a message. The 1 in the next call sends
    // it, and the manager then picks up both the size and this angle.
    app.Item("Стиль маркера", "Угол поворота")->SetDouble(30.0, 0);
    app.Item("Стиль маркера", "Размер")->SetDouble(12.5, 1);
    EXPECT_EQ(m.GetMarkerSize(), 12.5);
    EXPECT_EQ(m.GetMarkerAngle(), 30.0);
    // The unit set earlier is read again with the rest of the kind, so it has to have reached its
    // item by then.
    EXPECT_EQ(m.GetMarkerUnits(), 9102);
    EXPECT_EQ(StyleGuid(Current(m, OV_STYLE_MARKER)), marker);
    EXPECT_EQ(m.GetLineWidth(), 2.5);
    // An identifier typed into the settings is read, and the current style stays.
    const ov::GUID other = ov::NewGuid();
    // A new GUID that belongs to no style here, so the settings and the current style can be told
    // apart afterwards.
    app.Item("Стиль маркера", "Идентификатор стиля")->SetString(CStyleSettings::GuidToString(other).c_str(), 1);
    EXPECT_EQ(m.GetStyleSettings()->marker.guid, other);
    EXPECT_EQ(StyleGuid(Current(m, OV_STYLE_MARKER)), marker);
    // A path that begins with no kind name reads nothing.
    app.Item("Стиль полигона", "Толщина границы")->SetDouble(4.0, 0);
    // The polygon item was changed without a message, so a width of 4.0 afterwards could come just
    // from this call. It stays 1.0 because the path matches no kind.
    m.OnAttributeChanged("Другое");
    EXPECT_EQ(m.GetPolygonWidth(), 1.0);

    // A new current style writes its identifier with the kind's values.
    COV_StyleObject* rail = FindByName(m.GetDefaultStyleSet(), OV_STYLE_LINE, "Rail 5-15");
    m.SetCurrentStyleLine(rail->GetStyleLine());
    EXPECT_EQ(app.Item("Стиль линии", "Идентификатор стиля")->GetString(), CStyleSettings::GuidToString(StyleGuid(rail)));
    // The width set at the beginning is written again with the new identifier and must not fall
    // back to its starting value.
    EXPECT_EQ(app.Item("Стиль линии", "Толщина")->GetDouble(), 2.5);
}

TEST(StyleManager, FilesInTheStyleFolderBecomeSetsOrNothing)
{
    Home home("scan");
    {
        RunApp app(home);
        app.Start();
        const std::string folder = home.StyleFolder();
        CStyleSet lines;
        lines.CreateStyle(OV_STYLE_LINE)->SetName("из файла");
        CStyleSet markers;
        markers.CreateStyle(OV_STYLE_MARKER);
        // This file bears the built-in set's own name. The next start must not add its line to
        // that set, which the line count checks.
        ASSERT_TRUE(lines.SaveLines(&app, (folder + "orv.fls").c_str()));
        ASSERT_TRUE(lines.SaveLines(&app, (folder + "_Current.fls").c_str()));
        ASSERT_TRUE(lines.SaveLines(&app, (folder + "Upper.FLS").c_str()));
        // One set gets a good marker file and a line file cut off after five bytes. The damaged
        // one must not cost the set its markers.
        ASSERT_TRUE(markers.SaveMarkers(&app, (folder + "Mixed.fms").c_str()));
        WriteBytes(folder + "Mixed.fls", {'O', 'V', 'S', 'S', 2});
        WriteBytes(folder + "Bad.fls", {'n', 'o', 'p', 'e'});
        app.End();
    }
    RunApp app(home);
    // Taken before Start reads the folder, so that a line added from "orv.fls" would show as a
    // higher count.
    const int orvLines = app.manager->GetDefaultStyleSet()->GetLineCount();
    app.Start();
    CManagerVectorStyle& m = *app.manager;
    std::vector<std::string> listed;
    for (int i = 0; i < m.GetStyleSetCount(); ++i)
        listed.push_back(m.GetStyleSet(i)->GetName());
    // "_Current.fls" is no current-style file here: its set's name begins with a blank. Names
    // in capitals are no line files.
    EXPECT_EQ(listed, (std::vector<std::string>{" Current", "Mixed", "orv"}));
    // In byte order a blank (20) comes before "M" (4D) and "o" (6F). "Bad" is absent because its
    // one file could not be read, and "Upper" because its extension is in capitals.
    EXPECT_EQ(m.GetDefaultStyleSet()->GetLineCount(), orvLines);
    EXPECT_EQ(m.FindStyleSet("Mixed")->GetMarkerCount(), 1);
    EXPECT_EQ(m.FindStyleSet("Mixed")->GetLineCount(), 0);
    // Damaged files have to be closed as well as good ones, so none may still be open after the
    // scan.
    EXPECT_EQ(app.files.GetOpenFileCount(), 0);
    // A second start of the paths reads the files into their sets once more.
    m.BuildUserStylePaths(&app);
    // The line from the file is added to the one already there, 1 + 1 = 2. Calling
    // BuildUserStylePaths again does not clear the listed sets first.
    EXPECT_EQ(m.FindStyleSet(" Current")->GetLineCount(), 2);
}

TEST(StyleManager, ABlockedSaveChangesTheStyleButNotTheFile)
{
    Home home("blocked");
    RunApp app(home);
    app.Start();
    CManagerVectorStyle& m = *app.manager;
    const std::string path = home.StyleFolder() + "_current.fls";
    const std::vector<uint8_t> before = ReadBytes(path);
    // Saving goes through a file of this name that is then renamed over the real one. A folder in
    // its place makes the save fail before the real file is touched.
    std::filesystem::create_directory(path + ".tmp");
    COV_StyleObject* rail = FindByName(m.GetDefaultStyleSet(), OV_STYLE_LINE, "Rail 5-15");
    m.SetCurrentStyleLine(rail->GetStyleLine());
    EXPECT_STREQ(Current(m, OV_STYLE_LINE)->GetName(), "Rail 5-15");
    // The setter gives no result to check, so the save is tried again directly to see that it does
    // report the failure.
    EXPECT_FALSE(m.GetCurrentStyleSet()->SaveLines(&app, path.c_str()));
    EXPECT_EQ(ReadBytes(path), before);
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(home.StyleFolder()))
        entries.push_back(e.path().filename().string());
    // The directory iterator promises no order, so the names are sorted before the comparison. The
    // ".tmp" entry is the test's own folder.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"_current.fls", "_current.fls.tmp", "_current.fms", "_current.fps",
                                                 "_current.fts"}));
}

TEST(StyleManager, DefaultLineAndPolygonDrawSolidLikeAPlainQPainter)
{
    CManagerVectorStyle m;
    constexpr int kW = 301, kH = 201;
    // Draws the expected picture with a black round pen of width 1.0 and no smoothing, on the same
    // grey of 200 that the surfaces are cleared to. Any other background would make every
    // untouched pixel differ.
    auto reference = [&](auto draw) {
        QImage image(kW, kH, QImage::Format_RGB32);
        image.fill(QColor(200, 200, 200));
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(Qt::black);
        pen.setWidthF(1.0);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        draw(p);
        return image;
    };
    // Counts the pixels that differ. The surface keeps blue, green, red in that order, so they are
    // swapped for qRgb, which also sets the alpha byte to FF; the image's pixel gets the same
    // alpha so that colour alone decides.
    auto differ = [&](const linetest::Surface& s, const QImage& image) {
        int n = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint8_t* px = s.Px(x, y);
                n += qRgb(px[2], px[1], px[0]) != (image.pixel(x, y) | 0xFF000000u);
            }
        return n;
    };
    linetest::Surface s(kW, kH);
    s.Clear(200);
    const ov::POINT path[3] = {{20, 150}, {280, 150}, {280, 40}};
    m.GetDefaultStyleLine()->DrawPolyline(s.dc, path, 3);
    const QImage line = reference([](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(20, 150), QPointF(280, 150), QPointF(280, 40)}));
    });
    EXPECT_EQ(differ(s, line), 0);
    // The path is 260 pixels across and 110 up, about 370 in all. The lower bound makes sure that
    // the match above was not between pictures without a line.
    EXPECT_GT(s.InkCount(), 360);

    s.Clear(200);
    const ov::POINT box[4] = {{40, 40}, {100, 40}, {100, 80}, {40, 80}};
    m.GetDefaultStylePolygon()->DrawPolygon(s.dc, box, 4, box, 4, nullptr);
    const QImage polygon = reference([](QPainter& p) {
        // The fill covers columns 40 to 99 and rows 40 to 79. The outline is drawn after it
        // because its top and left edges lie on filled pixels and would be painted over in the
        // other order.
        p.fillRect(QRect(40, 40, 60, 40), Qt::white);
        p.drawPolygon(QPolygonF({QPointF(40, 40), QPointF(100, 40), QPointF(100, 80), QPointF(40, 80)}));
    });
    EXPECT_EQ(differ(s, polygon), 0);
}
