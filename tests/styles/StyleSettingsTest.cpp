// The style manager's values in the settings tree: the 26 items of a first synchronisation,
// reading back one group on a change, the prefix match of group names, units by entry, style
// identifiers (against Python's uuid) and synchronisations that do not read themselves back.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FakeApp.h"
#include "TestFiles.h"
#include "TestStyleKinds.h"
#include "core/AttributesCollection.h"
#include "geo/UnitsOfMeasure.h"
#include "styles/StyleSettings.h"
#include "RequirePeers.h"

namespace {

// The path ends in a separator, so a group name can be appended to it directly, and cutting it off
// by length leaves a rest that begins with the group name.
const char kStylesSection[] = "Вектор\\Векторные стили\\";

// The program's style manager as far as the settings use it: current styles that can be set,
// the default styles of the fake catalogue, and one CStyleSettings.
class SettingsManager : public FakeStyleManager {
public:
    // The app is still initialising its own members when this runs, so the constructor only hands
    // the two pointers on and calls nothing through them.
    explicit SettingsManager(Ckor_MainApp* app)
        : FakeStyleManager("/nowhere/")
        , settings(app, this)
    {
    }
    COV_StyleLine* GetCurrentStyleLine() override { return currentLine; }
    COV_StyleMarker* GetCurrentStyleMarker() override { return currentMarker; }
    COV_StylePolygon* GetCurrentStylePolygon() override { return currentPolygon; }
    COV_StyleText* GetCurrentStyleText() override { return currentText; }
    void SetCurrentStyleLine(COV_StyleLine* s) override { currentLine = s; }
    void SetCurrentStyleMarker(COV_StyleMarker* s) override { currentMarker = s; }
    void SetCurrentStylePolygon(COV_StylePolygon* s) override { currentPolygon = s; }
    void SetCurrentStyleText(COV_StyleText* s) override { currentText = s; }
    CStyleSettings* GetStyleSettings() override { return &settings; }

    // Plain pointers without a reference: the setters neither add nor release one. They stay null
    // until a synchronisation or a test sets them.
    COV_StyleLine* currentLine = nullptr;
    COV_StyleMarker* currentMarker = nullptr;
    COV_StylePolygon* currentPolygon = nullptr;
    COV_StyleText* currentText = nullptr;
    CStyleSettings settings;
};

// The settings tree's change callback plays the main frame: an announced change under the
// vector styles' sections goes to the manager's settings with the rest of the section path.
class SettingsApp : public FakeApp {
public:
    SettingsApp()
    {
        // The callback is a static function, so the object travels as an integer that Changed
        // casts back. Registering in the constructor's body means that manager and announced
        // already exist when the first change arrives.
        tree.SetCallbackProc(&SettingsApp::Changed, reinterpret_cast<intptr_t>(this));
    }
    Ckor_Attributes* GetAttributes() override { return &tree; }
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }

    static void Changed(Ckor_Attributes*, const char* section, const char*, intptr_t user, int notify)
    {
        auto* self = reinterpret_cast<SettingsApp*>(user);
        // A silent change is neither counted nor forwarded. Tests write with 0 to plant a value in
        // the tree that no field has taken over yet.
        if (!notify)
            return;
        // Counts announcements from every section, since the prefix is checked only afterwards.
        ++self->announced;
        // A null section becomes an empty string, which cannot match the prefix below. Building a
        // std::string from null would be undefined.
        const std::string s = section ? section : "";
        const std::string prefix = kStylesSection;
        // A section shorter than the prefix compares unequal without reading past its end. The
        // pointer handed on points into the local s and is valid only during the call.
        if (s.compare(0, prefix.size(), prefix) == 0)
            self->manager.GetStyleSettings()->OnAttributeChanged(s.c_str() + prefix.size());
    }

    // Callers dereference the result at once, so the group must have been synchronised first.
    Ckor_AttributeValue* Item(const std::string& group, const char* name)
    {
        return tree.Item((kStylesSection + group).c_str(), name);
    }

    // Declared before manager, so it is built first and destroyed last: the manager's settings
    // never outlive the tree they work on.
    CAttributesCollection tree;
    SettingsManager manager{this};
    int announced = 0;
};

// With direction 1 a missing item is created from its field and an existing one is read into it;
// with 0 the fields are written to the items. The order of the four calls is also the order in
// which a new tree lists its groups.
void SyncAll(CStyleSettings& s, int direction)
{
    s.SyncLineSettings(direction);
    s.SyncMarkerSettings(direction);
    s.SyncPolygonSettings(direction);
    s.SyncTextSettings(direction);
}

std::string GuidText(COV_StyleObject* style)
{
    ov::GUID g;
    style->GetGuid(&g);
    return ov::GuidToString(g);
}

TEST(StyleSettings, FirstSynchronisationCreatesTheItemsWithoutReadingBack)
{
    SettingsApp app;
    CStyleSettings& s = app.manager.settings;
    EXPECT_EQ(s.lineGroup, "Стиль линии");
    EXPECT_EQ(s.markerGroup, "Стиль маркера");
    EXPECT_EQ(s.polygonGroup, "Стиль полигона");
    EXPECT_EQ(s.textGroup, "Стиль текста");
    EXPECT_EQ(s.bound, 0);
    SyncAll(s, 1);
    EXPECT_EQ(s.bound, 1);
    // Creation has to be silent. An announcement would pass through Changed to OnAttributeChanged
    // and start reading a group that is still being built.
    EXPECT_EQ(app.announced, 0);

    // The tests read types 3, 9 and 13 with GetInt, 5 with GetDouble, 7 with GetEnumSel and 1 with
    // GetString.
    struct Expected {
        const char* group;
        const char* name;
        uint32_t type;
    };
    // In creation order, because the loop below walks the tree in step with this table: 6 line, 7
    // marker, 6 polygon and 7 text items make 26.
    const Expected items[] = {
        {"Стиль линии", "Цвет", 9}, {"Стиль линии", "Пиксельная толщина", 3}, {"Стиль линии", "Толщина", 5},
        {"Стиль линии", "Единицы измерения", 7}, {"Стиль линии", "Масштабирование", 13},
        {"Стиль линии", "Идентификатор стиля", 1},
        {"Стиль маркера", "Цвет", 9}, {"Стиль маркера", "Пиксельный размер", 3}, {"Стиль маркера", "Размер", 5},
        {"Стиль маркера", "Единицы измерения", 7}, {"Стиль маркера", "Угол поворота", 5},
        {"Стиль маркера", "Масштабирование", 13}, {"Стиль маркера", "Идентификатор стиля", 1},
        {"Стиль полигона", "Цвет границы", 9}, {"Стиль полигона", "Пиксельная толщина границы", 3},
        {"Стиль полигона", "Толщина границы", 5}, {"Стиль полигона", "Единицы измерения", 7},
        {"Стиль полигона", "Масштабирование", 13}, {"Стиль полигона", "Идентификатор стиля", 1},
        {"Стиль текста", "Цвет", 9}, {"Стиль текста", "Пиксельный размер", 3}, {"Стиль текста", "Размер", 5},
        {"Стиль текста", "Единицы измерения", 7}, {"Стиль текста", "Угол поворота", 5},
        {"Стиль текста", "Масштабирование", 13}, {"Стиль текста", "Идентификатор стиля", 1},
    };
    // Checked before the walk, which goes only as far as the table and would not notice surplus
    // items behind it.
    ASSERT_EQ(app.tree.GetItemsCount(), 26);
    Ckor_AttributeValue* item = app.tree.GetFirstItem();
    for (const Expected& e : items) {
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(std::string(item->GetSectionName()), kStylesSection + std::string(e.group));
        EXPECT_STREQ(item->GetName(), e.name);
        EXPECT_EQ(item->GetType(), e.type) << e.name;
        EXPECT_EQ(item->GetOptions(), e.type == 1 ? 4u : 0u) << e.name;
        item = app.tree.GetNextItem(item);
    }

    // The initial values; the current styles became the defaults, whose GUIDs the items hold.
    EXPECT_EQ(app.Item("Стиль линии", "Пиксельная толщина")->GetInt(), 1);
    EXPECT_EQ(app.Item("Стиль маркера", "Размер")->GetDouble(), 7.0);
    EXPECT_EQ(app.Item("Стиль текста", "Пиксельный размер")->GetInt(), 10);
    EXPECT_EQ(app.Item("Стиль полигона", "Масштабирование")->GetInt(), 0);
    EXPECT_EQ(app.Item("Стиль линии", "Единицы измерения")->GetEnumSel(), 0);
    EXPECT_EQ(app.Item("Стиль линии", "Единицы измерения")->GetEnumValuesCount(),
              static_cast<uint32_t>(fnc_UOM::GetCountUom()));
    EXPECT_EQ(app.manager.currentMarker, app.manager.GetDefaultStyleMarker());
    EXPECT_EQ(app.Item("Стиль маркера", "Идентификатор стиля")->GetString(), GuidText(&app.manager.marker));
    // Nothing was read back: the unit code is still the initial 0.
    EXPECT_EQ(s.line.units, 0);
    // The identifier item already holds the default marker's GUID, yet the field stays null until
    // the group is read back.
    EXPECT_TRUE(s.marker.guid.IsNull());
}

TEST(StyleSettings, ChangedItemsReadBackTheirGroupOnly)
{
    SettingsApp app;
    CStyleSettings& s = app.manager.settings;
    SyncAll(s, 1);

    // The second argument 1 announces the change, so the callback has run the read-back before
    // SetDouble returns and the field can be checked at once.
    app.Item("Стиль линии", "Толщина")->SetDouble(3.5, 1);
    EXPECT_EQ(s.line.ground, 3.5);
    EXPECT_EQ(s.marker.ground, 7.0);
    EXPECT_EQ(s.polygon.ground, 1.0);
    EXPECT_EQ(s.text.ground, 10.0);
    // The read-back of the group also reads its unit: entry 0 is metre.
    EXPECT_EQ(s.line.units, 9001);
    // A read-back would have turned the 0 into 9001, as it did for the line, so this shows that
    // the marker group was left alone.
    EXPECT_EQ(s.marker.units, 0);

    app.Item("Стиль текста", "Угол поворота")->SetDouble(45.0, 1);
    // Scaling is reduced to a flag when read: 7 arrives as 1.
    app.Item("Стиль текста", "Масштабирование")->SetInt(7, 1);
    EXPECT_EQ(s.text.angle, 45.0);
    EXPECT_EQ(s.text.scaling, 1);
    EXPECT_EQ(s.marker.angle, 0.0);

    // Group names match as prefixes of the rest of the path, exactly; a rest that begins with no
    // group changes nothing.
    app.Item("Стиль маркера", "Пиксельный размер")->SetInt(21, 0);
    s.OnAttributeChanged("Стиль маркера и ещё");
    EXPECT_EQ(s.marker.pixel, 21);
    app.Item("Стиль полигона", "Цвет границы")->SetInt(0x123456, 0);
    // The first rest is shorter than any group name, the second differs in the case of its first
    // letter, and the last two begin with no group. The tree holds 0x123456 all the while, so a
    // wrong match would show in the colour.
    for (const char* rest : {"Стиль", "стиль полигона", "", "Другое"})
        s.OnAttributeChanged(rest);
    s.OnAttributeChanged(nullptr);
    EXPECT_EQ(s.polygon.colour, 0u);
    // While unbound nothing is read back either.
    s.bound = 0;
    s.OnAttributeChanged("Стиль полигона");
    EXPECT_EQ(s.polygon.colour, 0u);
    // The same call now succeeds, so the silence before came from the flag and not from the group
    // name.
    s.bound = 1;
    s.OnAttributeChanged("Стиль полигона");
    EXPECT_EQ(s.polygon.colour, 0x123456u);
}

TEST(StyleSettings, WritingDoesNotReadItselfBack)
{
    SettingsApp app;
    CStyleSettings& s = app.manager.settings;
    SyncAll(s, 1);
    // Each written item announces its change; were it read back mid-way, the items not yet
    // written would overwrite the new values.
    s.line.colour = 0x00FF00;
    s.line.pixel = 9;
    s.line.ground = 4.25;
    s.line.scaling = 1;
    const int before = app.announced;
    s.SyncLineSettings(0);
    // Six matches the line group's six items, although the test changed only four fields.
    EXPECT_EQ(app.announced - before, 6);
    EXPECT_EQ(s.line.colour, 0x00FF00u);
    // Had another item's announcement been read back before this one was written, the width would
    // be 1 again, the value the tree still held.
    EXPECT_EQ(s.line.pixel, 9);
    EXPECT_EQ(s.line.ground, 4.25);
    EXPECT_EQ(s.line.scaling, 1);
    EXPECT_EQ(app.Item("Стиль линии", "Цвет")->GetInt(), 0x00FF00);
    EXPECT_EQ(app.Item("Стиль линии", "Пиксельная толщина")->GetInt(), 9);
    EXPECT_EQ(app.Item("Стиль линии", "Масштабирование")->GetInt(), 1);
}

TEST(StyleSettings, UnitsSelectTheirEntry)
{
    struct UnitCase {
        int code;
        int entry;       // -1: the code's own place in the list
        int readBack;
    };
    // Codes 0 and 12345 have no place in the list and fall to entry 0, so they come back as 9001.
    // Codes 9001 and 9102 find their own entry and survive the round trip.
    for (const UnitCase& c : {UnitCase{0, 0, 9001}, UnitCase{9001, -1, 9001}, UnitCase{9102, -1, 9102},
                              UnitCase{12345, 0, 9001}}) {
        SCOPED_TRACE(c.code);
        const int entry = c.entry >= 0 ? c.entry : fnc_UOM::GetUomIndex(c.code);
        ASSERT_GE(entry, 0);
        // A new item and an existing one select the same entry.
        SettingsApp fresh;
        // Set before the first synchronisation, so the new item takes its selection from the
        // field.
        fresh.manager.settings.line.units = c.code;
        fresh.manager.settings.SyncLineSettings(1);
        EXPECT_EQ(fresh.Item("Стиль линии", "Единицы измерения")->GetEnumSel(), entry);

        SettingsApp app;
        CStyleSettings& s = app.manager.settings;
        s.SyncLineSettings(1);
        s.line.units = c.code;
        // Here the item already exists with entry 0, and direction 0 has to move its selection.
        s.SyncLineSettings(0);
        EXPECT_EQ(app.Item("Стиль линии", "Единицы измерения")->GetEnumSel(), entry);
        s.SyncLineSettings(1);
        EXPECT_EQ(s.line.units, c.readBack);
    }
    // An entry that names no unit reads back as "no unit".
    SettingsApp app;
    CStyleSettings& s = app.manager.settings;
    s.SyncMarkerSettings(1);
    // 5000 lies outside the list. The result 10000 differs from the initial 0, so a group never
    // read can be told from one whose entry is unknown.
    app.Item("Стиль маркера", "Единицы измерения")->SetEnumSel(5000, 1);
    EXPECT_EQ(s.marker.units, 10000);
}

TEST(StyleSettings, IdentifiersReadBackWithoutTouchingTheCurrentStyle)
{
    SettingsApp app;
    CStyleSettings& s = app.manager.settings;
    SyncAll(s, 1);
    COV_StyleText* current = app.manager.currentText;
    ASSERT_NE(current, nullptr);

    const ov::GUID known = ov::NewGuid();
    std::string lower = ov::GuidToString(known);
    // Lower case shows that reading ignores the case of the digits. The cast to unsigned char is
    // needed because tolower is undefined for negative values.
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    app.Item("Стиль текста", "Идентификатор стиля")->SetString(lower.c_str(), 1);
    EXPECT_EQ(s.text.guid, known);
    EXPECT_EQ(app.manager.currentText, current);

    // Text that is no GUID replaces the one read before with null instead of keeping it.
    app.Item("Стиль текста", "Идентификатор стиля")->SetString("не GUID", 1);
    EXPECT_TRUE(s.text.guid.IsNull());
    for (const char* bad : {"{bad}", "", "{00000000-0000-0000-0000-00000000000}"})
        EXPECT_TRUE(CStyleSettings::GuidFromString(bad).IsNull()) << bad;
    EXPECT_TRUE(CStyleSettings::GuidFromString(nullptr).IsNull());
}

TEST(StyleSettings, GuidTextsMatchPythonUuid)
{
    if (!RunCommand("/usr/bin/python3 -c 'import uuid' >/dev/null 2>&1"))
        OV_PEER_MISSING() << "Debian's python3 is not installed";
    // The fixed seed gives the same 1000 GUIDs on every run, so a failure can be repeated.
    std::mt19937 rng(50);
    std::vector<ov::GUID> guids(1000);
    std::ostringstream hex;
    for (ov::GUID& g : guids) {
        // Each GUID is filled as 16 raw bytes in memory order and the same bytes go out as hex, so
        // both sides start from one memory image.
        auto* bytes = reinterpret_cast<uint8_t*>(&g);
        for (int i = 0; i < 16; ++i) {
            bytes[i] = static_cast<uint8_t>(rng());
            char two[3];
            std::snprintf(two, sizeof two, "%02x", bytes[i]);
            hex << two;
        }
        hex << '\n';
    }
    const std::string dir = MakeProcessTestDir(std::filesystem::temp_directory_path().string(), "ov_style_settings");
    const std::string in = dir + "/guids.txt";
    const std::string text = hex.str();
    WriteBytes(in, std::vector<uint8_t>(text.begin(), text.end()));
    // bytes_le makes Python take the first three fields as little-endian, as the structure holds
    // them on such a machine: bytes 01 02 03 04 print as 04030201. Braces and upper case complete
    // the text form being compared.
    const std::string command = "/usr/bin/python3 -c \"import uuid,sys\nfor l in open('" + in +
                                "'):\n print('{' + str(uuid.UUID(bytes_le=bytes.fromhex(l.strip()))).upper() + '}')\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    // A line needs 40 bytes: 38 characters in braces, the newline and the terminator.
    char line[64];
    size_t n = 0;
    // The count is tested first, so surplus output can never index past the vector.
    while (n < guids.size() && std::fgets(line, sizeof line, pipe)) {
        std::string expected(line);
        // For a blank line the search gives npos, and npos + 1 wraps to 0, which erases the whole
        // line.
        expected.erase(expected.find_last_not_of("\r\n") + 1);
        EXPECT_EQ(CStyleSettings::GuidToString(guids[n]), expected);
        std::string lower = expected;
        for (char& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(CStyleSettings::GuidFromString(lower.c_str()), guids[n]);
        ++n;
    }
    EXPECT_EQ(::pclose(pipe), 0);
    // Output that stops early only ends the loop, so the missing lines are caught here.
    EXPECT_EQ(n, guids.size());
}

}  // namespace
