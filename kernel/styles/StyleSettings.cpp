// The style manager's current values in the settings tree: writing, reading back, and the
// reaction to a changed item.

#include "styles/StyleSettings.h"

#include <cstring>

#include "context/MainApp.h"
#include "core/Attributes.h"
#include "geo/UnitsOfMeasure.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleObject.h"

namespace {

// What an item of a group holds.
enum class Role { Colour, Pixel, Ground, Units, Angle, Scaling, Id };

// The entry is a string-table id whose text serves both as the label and as the key the item is
// looked up by. The role decides the attribute type and which field of the kind's values is
// exchanged.
struct ItemSpec {
    int entry;
    Role role;
};

// The array is sized for the largest groups. A shorter one leaves a zeroed tail: the line group
// fills six places, so items[6] is entry 0 with Role::Colour. Loops must therefore stop at count.
struct GroupSpec {
    int groupEntry;
    ItemSpec items[7];
    int count;
};

// Per kind (line, marker, polygon, text) the items in the order they are created.
const GroupSpec kGroups[4] = {
    {28, {{29, Role::Colour}, {33, Role::Pixel}, {34, Role::Ground}, {46, Role::Units}, {35, Role::Scaling},
          {37, Role::Id}}, 6},
    {44, {{45, Role::Colour}, {38, Role::Pixel}, {39, Role::Ground}, {47, Role::Units}, {41, Role::Angle},
          {40, Role::Scaling}, {43, Role::Id}}, 7},
    {24, {{70, Role::Colour}, {71, Role::Pixel}, {72, Role::Ground}, {73, Role::Units}, {76, Role::Scaling},
          {74, Role::Id}}, 6},
    {89, {{85, Role::Colour}, {86, Role::Pixel}, {87, Role::Ground}, {92, Role::Units}, {88, Role::Angle},
          {93, Role::Scaling}, {90, Role::Id}}, 7},
};

// The program's texts as its string table holds them, for an application without one.
const char* BuiltInText(int id)
{
    // Each id named in kGroups needs a case here, as do 27 and 157, which build the section path;
    // an id without one would give an empty name. Texts repeat between groups, such as 29 and 45,
    // and only the section keeps those items apart.
    switch (id) {
    case 24: return "Стиль полигона";
    case 27: return "Векторные стили";
    case 28: return "Стиль линии";
    case 29: return "Цвет";
    case 33: return "Пиксельная толщина";
    case 34: return "Толщина";
    case 35: return "Масштабирование";
    case 37: return "Идентификатор стиля";
    case 38: return "Пиксельный размер";
    case 39: return "Размер";
    case 40: return "Масштабирование";
    case 41: return "Угол поворота";
    case 43: return "Идентификатор стиля";
    case 44: return "Стиль маркера";
    case 45: return "Цвет";
    case 46: return "Единицы измерения";
    case 47: return "Единицы измерения";
    case 70: return "Цвет границы";
    case 71: return "Пиксельная толщина границы";
    case 72: return "Толщина границы";
    case 73: return "Единицы измерения";
    case 74: return "Идентификатор стиля";
    case 76: return "Масштабирование";
    case 85: return "Цвет";
    case 86: return "Пиксельный размер";
    case 87: return "Размер";
    case 88: return "Угол поворота";
    case 89: return "Стиль текста";
    case 90: return "Идентификатор стиля";
    case 92: return "Единицы измерения";
    case 93: return "Масштабирование";
    case 157: return "Вектор";
    default: return "";
    }
}

std::string SettingsText(Ckor_MainApp* app, int id)
{
    // The application's own text wins. A null application, one without a module and an id its
    // module does not hold all fall through to the built-in text, so the constructor can resolve
    // its names in each of these cases.
    if (const ov::ResourceModule* module = app ? app->GetModuleState() : nullptr)
        if (const char* text = module->Find(id))
            return text;
    return BuiltInText(id);
}

uint32_t TypeOf(Role role)
{
    switch (role) {
    case Role::Colour: return OV_ATTR_COLOR;
    case Role::Pixel: return OV_ATTR_INT;
    case Role::Ground: return OV_ATTR_DOUBLE;
    case Role::Units: return OV_ATTR_ENUM;
    case Role::Angle: return OV_ATTR_DOUBLE;
    case Role::Scaling: return OV_ATTR_CHECK;
    case Role::Id: return OV_ATTR_STRING;
    }
    return OV_ATTR_STRING;
}

// The entry a unit code selects: its place in the unit list, the first entry (metre) for a code
// the list does not hold.
int UnitEntry(int code)
{
    const int index = fnc_UOM::GetUomIndex(code);
    return index >= 0 ? index : 0;
}

// The manager hands out its current styles with a reference for the caller; the settings only
// read the GUID, while the manager and its set keep the style alive.
COV_StyleObject* Borrowed(COV_StyleObject* style)
{
    // The reference is given back before the pointer is returned, so callers must not release it
    // and must finish with it before the manager's current style can change.
    if (style)
        style->Release();
    return style;
}

// The manager's current style of a kind; when it has none, its default style is made current
// first.
COV_StyleObject* CurrentStyle(COV_ManagerVectorStyle* manager, int kind)
{
    if (!manager)
        return nullptr;
    switch (kind) {
    case 0: {
        // Setting the default yields no pointer here, so the manager is asked a second time. If it
        // still has no current style the answer is null, and Sync then works with an empty
        // identifier. The other kinds follow the same steps.
        COV_StyleLine* s = manager->GetCurrentStyleLine();
        if (!s) {
            manager->SetCurrentStyleLine(manager->GetDefaultStyleLine());
            s = manager->GetCurrentStyleLine();
        }
        return s ? Borrowed(s) : nullptr;
    }
    case 1: {
        COV_StyleMarker* s = manager->GetCurrentStyleMarker();
        if (!s) {
            manager->SetCurrentStyleMarker(manager->GetDefaultStyleMarker());
            s = manager->GetCurrentStyleMarker();
        }
        return s ? Borrowed(s) : nullptr;
    }
    case 2: {
        COV_StylePolygon* s = manager->GetCurrentStylePolygon();
        if (!s) {
            manager->SetCurrentStylePolygon(manager->GetDefaultStylePolygon());
            s = manager->GetCurrentStylePolygon();
        }
        return s ? Borrowed(s) : nullptr;
    }
    default: {
        COV_StyleText* s = manager->GetCurrentStyleText();
        if (!s) {
            manager->SetCurrentStyleText(manager->GetDefaultStyleText());
            s = manager->GetCurrentStyleText();
        }
        return s ? Borrowed(s) : nullptr;
    }
    }
}

}  // namespace

// The group texts are resolved once and kept, so the section Sync builds and the prefix
// OnAttributeChanged compares come from the same strings.
CStyleSettings::CStyleSettings(Ckor_MainApp* application, COV_ManagerVectorStyle* styleManager)
    : app(application)
    , manager(styleManager)
    , lineGroup(SettingsText(application, 28))
    , markerGroup(SettingsText(application, 44))
    , polygonGroup(SettingsText(application, 24))
    , textGroup(SettingsText(application, 89))
{
}

std::string CStyleSettings::SectionOf(const std::string& group) const
{
    // With the built-in texts the line group's section is "Вектор\Векторные стили\Стиль линии".
    return SettingsText(app, 157) + "\\" + SettingsText(app, 27) + "\\" + group;
}

// The kind numbers index kGroups as well as the group and value arrays in Sync, so all of them
// must keep the order line, marker, polygon, text. Direction 0 writes the values to the settings;
// any other value reads them back.
void CStyleSettings::SyncLineSettings(int direction) { Sync(0, direction); }
void CStyleSettings::SyncMarkerSettings(int direction) { Sync(1, direction); }
void CStyleSettings::SyncPolygonSettings(int direction) { Sync(2, direction); }
void CStyleSettings::SyncTextSettings(int direction) { Sync(3, direction); }

void CStyleSettings::Sync(int kind, int direction)
{
    // Cleared while items are exchanged, so that a notification raised by a setter below and
    // arriving in OnAttributeChanged is ignored. Otherwise a half-written group would be read back
    // over the values still waiting to be written.
    bound = 0;
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    const GroupSpec& spec = kGroups[kind];
    const std::string* groups[4] = {&lineGroup, &markerGroup, &polygonGroup, &textGroup};
    KindValues* values[4] = {&line, &marker, &polygon, &text};
    KindValues& v = *values[kind];
    const std::string section = SectionOf(*groups[kind]);
    for (int i = 0; settings && i < spec.count; ++i) {
        const ItemSpec& item = spec.items[i];
        const std::string name = SettingsText(app, item.entry);
        Ckor_AttributeValue* value = settings->Item(section.c_str(), name.c_str());
        const bool created = value == nullptr;
        if (created) {
            // A units item needs its list of choices filled in before an entry can be selected, so
            // it has its own creation path.
            if (item.role == Role::Units)
                value = AddUnitsEnum(settings, section.c_str(), name.c_str());
            else
                value = settings->Add(section.c_str(), name.c_str(), TypeOf(item.role), 0,
                                      item.role == Role::Id ? uint32_t{OV_ATTR_OPTION_HIDDEN} : 0u);
            // An item that could not be added is passed over; its field keeps its value and the
            // rest of the group is still handled.
            if (!value)
                continue;
        }
        // New items take the value without a notification; existing ones announce the change.
        const bool write = created || direction == 0;
        const int notify = created ? 0 : 1;
        switch (item.role) {
        case Role::Colour:
            // The colour passes through a signed integer with its bits kept: 0xFFFFFFFF is stored
            // as -1 and reads back as 0xFFFFFFFF.
            if (write)
                value->SetInt(static_cast<int>(v.colour), notify);
            else
                v.colour = static_cast<uint32_t>(value->GetInt());
            break;
        case Role::Pixel:
            if (write)
                value->SetInt(v.pixel, notify);
            else
                v.pixel = value->GetInt();
            break;
        case Role::Ground:
            if (write)
                value->SetDouble(v.ground, notify);
            else
                v.ground = value->GetDouble();
            break;
        case Role::Angle:
            if (write)
                value->SetDouble(v.angle, notify);
            else
                v.angle = value->GetDouble();
            break;
        case Role::Scaling:
            if (write)
                value->SetInt(v.scaling, notify);
            else
                v.scaling = value->GetInt() != 0 ? 1 : 0;
            break;
        case Role::Units:
            if (write) {
                value->SetEnumSel(UnitEntry(v.units), notify);
            } else {
                // Reading goes by the entry's text, not its position. The zeroed buffer and the
                // limit of 255 characters keep the name terminated; with no selection, or no text
                // for it, the name looked up is empty.
                char name[256] = {};
                const int sel = value->GetEnumSel();
                const char* entry = sel >= 0 ? value->GetEnumString(static_cast<uint32_t>(sel)) : nullptr;
                if (entry)
                    std::strncpy(name, entry, sizeof name - 1);
                v.units = fnc_UOM::GetCodeUomByName(name);
            }
            break;
        case Role::Id: {
            // Fetched in both directions, so even a read can make the default style current.
            // Writing takes the identifier from this style, not from v.guid; reading fills v.guid
            // and leaves the manager's current style as it is.
            COV_StyleObject* current = CurrentStyle(manager, kind);
            std::string id;
            if (current) {
                ov::GUID guid{};
                current->GetGuid(&guid);
                id = GuidToString(guid);
            }
            if (write) {
                value->SetString(id.c_str(), notify);
            } else {
                char textBuffer[65] = {};
                value->GetString(textBuffer, sizeof textBuffer);
                v.guid = GuidFromString(textBuffer);
            }
            break;
        }
        }
    }
    // Reached without settings too. A return added above this point would leave later changes
    // unheard.
    bound = 1;
}

void CStyleSettings::OnAttributeChanged(const char* rest)
{
    if (!bound || !rest)
        return;
    // The text must begin at the group name, without the two leading parts of the section. With
    // the built-in texts, "Стиль линии\Цвет" matches kind 0 and reads back that whole group, not
    // just the colour. The first match wins, so no group's text may be empty or begin a later
    // group's text.
    const std::string_view changed(rest);
    const std::string* groups[4] = {&lineGroup, &markerGroup, &polygonGroup, &textGroup};
    for (int kind = 0; kind < 4; ++kind) {
        if (changed.substr(0, groups[kind]->size()) == *groups[kind]) {
            Sync(kind, 1);
            return;
        }
    }
}

Ckor_AttributeValue* CStyleSettings::AddUnitsEnum(Ckor_Attributes* attributes, const char* section,
                                                  const char* name)
{
    if (!attributes)
        return nullptr;
    Ckor_AttributeValue* value = attributes->Add(section, name, OV_ATTR_ENUM, 0, 0);
    if (!value)
        return nullptr;
    // Emptied first so that an entry's number equals its place in the unit list, which is what
    // UnitEntry selects by.
    value->ClearEnumValues();
    const int count = fnc_UOM::GetCountUom();
    for (int i = 0; i < count; ++i) {
        const char* unit = fnc_UOM::GetUomNameByIndex(i);
        value->AddEnumValue(static_cast<uint32_t>(i), unit ? unit : "");
    }
    return value;
}

std::string CStyleSettings::GuidToString(const ov::GUID& guid)
{
    return ov::GuidToString(guid);
}

ov::GUID CStyleSettings::GuidFromString(const char* text)
{
    ov::GUID guid{};
    // Text that does not parse gives a fresh zero GUID, dropping anything the parser may have left
    // in the local one. Null text gives zero as well.
    if (text && !ov::GuidFromString(text, guid))
        return ov::GUID{};
    return guid;
}
