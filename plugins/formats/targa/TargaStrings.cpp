/*
 * Holds the plug-in's texts in two function-local tables, each built on its first use; lookups by
 * number read just the Russian one and turn a missing text into an empty string.
 */
#include "TargaStrings.h"

#include "platform/StringTable.h"

ov::ResourceModule& TgaRussianStrings()
{
    static ov::ResourceModule table("fmt_targa", {
        {IDS_TGA_FILTER, "Targa формат TGA  (*.tga)"},
        {IDS_TGA_MAP_DEPTH, "Глубина палитры"},
        {IDS_TGA_RESOLUTION, "Разрешение"},
    });
    return table;
}

ov::ResourceModule& TgaEnglishStrings()
{
    static ov::ResourceModule table("fmt_targa.en", {
        {IDS_TGA_FILTER, "Targa format TGA  (*.tga)"},
    });
    return table;
}

const char* TgaString(int id)
{
    const char* text = TgaRussianStrings().Find(id);
    return text ? text : "";
}
