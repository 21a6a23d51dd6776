/*
 * Holds the plug-in's messages in a Russian and an English table under the same numbers, each
 * built on the first call of its function and then shared. ShapeString looks only in the Russian
 * one.
 */
#include "ShapeStrings.h"

#include "platform/StringTable.h"

ov::ResourceModule& ShapeRussianStrings()
{
    static ov::ResourceModule table("fmt_shape", {
        {IDS_SHAPE_NO_OBJECTS, "В слое отсутствуют векторные объекты!"},
        {IDS_SHAPE_MIXED_KINDS, "Сохраняемый слой содержит различные типы объектов. Сохранение в шейп-файл невозможно!"},
        {IDS_SHAPE_RENAMED_FIELDS, "Поля переименованы: "},
    });
    return table;
}

ov::ResourceModule& ShapeEnglishStrings()
{
    static ov::ResourceModule table("fmt_shape.en", {
        {IDS_SHAPE_NO_OBJECTS, "There are no vector features at this layer!"},
        {IDS_SHAPE_MIXED_KINDS, "This layer contains a different type of features. Cann't save to shp format!"},
        {IDS_SHAPE_RENAMED_FIELDS, "Fields renamed: "},
    });
    return table;
}

const char* ShapeString(int id)
{
    // A failed lookup becomes an empty string, so callers never receive null.
    const char* text = ShapeRussianStrings().Find(id);
    return text ? text : "";
}
