#pragma once
// The style manager's current drawing values mirrored in the application's settings tree. For
// each kind (line, marker, polygon, text) one section "Вектор\Векторные стили\<group>" holds the
// colour, the pixel and ground width or size, the unit of measure, the angle (markers and
// texts), the scaling switch and the hidden identifier of the current style. The settings pages
// edit those items and the settings file keeps them; a change of one is read back here.
//
// The style manager holds one CStyleSettings and reaches it for its values; the settings reach
// the manager for its current and default styles. While a group is being synchronised the
// bound flag is 0, so the change notifications that the synchronisation raises itself are not
// read back.
//
// Units are chosen by entry in an enumeration of every unit of measure. A code that the list
// does not hold (0, the initial code, included) selects the first entry, metre.

#include <cstdint>
#include <string>

#include "platform/Guid.h"

class Ckor_Attributes;
class Ckor_AttributeValue;
class Ckor_MainApp;
class COV_ManagerVectorStyle;

class CStyleSettings {
public:
    // The values of one kind; angle is kept for markers and texts only.
    struct KindValues {
        ov::GUID guid{};
        uint32_t colour = 0;
        int pixel = 0;
        double ground = 0.0;
        int units = 0;
        double angle = 0.0;
        uint8_t scaling = 0;
    };

    // The group names come from the application's string table (entries 28, 44, 24, 89).
    CStyleSettings(Ckor_MainApp* app, COV_ManagerVectorStyle* manager);
    CStyleSettings(const CStyleSettings&) = delete;
    CStyleSettings& operator=(const CStyleSettings&) = delete;

    // direction 0 writes the values into the settings; any other value reads them back.
    void SyncLineSettings(int direction);
    void SyncMarkerSettings(int direction);
    void SyncPolygonSettings(int direction);
    void SyncTextSettings(int direction);
    // `rest` is the changed item's section path after "Вектор\Векторные стили\": the first
    // group (line, marker, polygon, text) whose name begins it, compared exactly, is read back.
    void OnAttributeChanged(const char* rest);
    // The enumeration item of the units of measure, one entry per unit in the table's order.
    static Ckor_AttributeValue* AddUnitsEnum(Ckor_Attributes* attributes, const char* section, const char* name);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    static std::string GuidToString(const ov::GUID& guid);
    // The zero GUID for null or for a text that is not a braced GUID.
    static ov::GUID GuidFromString(const char* text);

    // The section path of a group: "Вектор\Векторные стили\" and the group's name.
    std::string SectionOf(const std::string& group) const;

    // --- The manager's fields ---
    Ckor_MainApp* app;
    COV_ManagerVectorStyle* manager;
    std::string lineGroup;
    std::string markerGroup;
    std::string polygonGroup;
    std::string textGroup;
    // 0 while a group is being synchronised, 1 after a group has been synchronised once.
    uint8_t bound = 0;
    KindValues line{{}, 0, 1, 1.0, 0, 0.0, 0};
    KindValues marker{{}, 0, 7, 7.0, 0, 0.0, 0};
    KindValues polygon{{}, 0, 1, 1.0, 0, 0.0, 0};
    KindValues text{{}, 0, 10, 10.0, 0, 0.0, 0};

private:
    struct Items;
    void Sync(int kind, int direction);
};
