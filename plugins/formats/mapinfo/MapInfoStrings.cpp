/*
 * Holds the plug-in's texts in two tables with the same numbers and picks one from the
 * environment. Each table is built on the first call that asks for it and then shared; the choice
 * itself is made anew on each call.
 */
#include "MapInfoStrings.h"

#include <cstdlib>
#include <string_view>

#include "platform/StringTable.h"

ov::ResourceModule& MapInfoRussianStrings()
{
    static ov::ResourceModule table("fmt_mapinfo", {
        {IDS_MIF_ID_COLUMN, "id"},
        {IDS_MIF_WRITE_OBJECTS, "Запись векторных объектов"},
        {IDS_MIF_WRITE_TEXTS, "Запись текстовых объектов"},
        {IDS_MIF_EMPTY_OBJECTS, "Пропущены линии и области без точек: %d"},
    });
    return table;
}

ov::ResourceModule& MapInfoEnglishStrings()
{
    static ov::ResourceModule table("fmt_mapinfo.en", {
        {IDS_MIF_ID_COLUMN, "id"},
        {IDS_MIF_WRITE_OBJECTS, "Write vector features"},
        {IDS_MIF_WRITE_TEXTS, "Write text"},
        {IDS_MIF_EMPTY_OBJECTS, "Lines and regions without points skipped: %d"},
    });
    return table;
}

ov::ResourceModule& MapInfoStrings()
{
    const char* locale = nullptr;
    // The first variable that is set and not empty decides, so an empty LC_ALL lets LC_MESSAGES
    // speak.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) {
            locale = value;
            break;
        }
    const std::string_view l = locale ? locale : "";
    // rfind with position 0 tests a prefix: "ru_RU.UTF-8" and "C.UTF-8" give Russian, "de_DE"
    // gives English.
    const bool english = !l.empty() && l != "C" && l != "POSIX" && l.rfind("C.", 0) != 0 && l.rfind("ru", 0) != 0;
    return english ? MapInfoEnglishStrings() : MapInfoRussianStrings();
}
