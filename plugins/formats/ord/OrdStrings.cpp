/*
 * Holds the plug-in's progress texts in a Russian and an English table under the same numbers, and
 * looks texts up by number. Each table is a local static, built on the first call and shared by
 * later ones. OrdString searches the Russian table only; the English one is reached through its
 * own function. A new number therefore needs an entry in both tables.
 */
#include "OrdStrings.h"

#include "platform/StringTable.h"

ov::ResourceModule& OrdRussianStrings()
{
    static ov::ResourceModule table("fmt_ord", {
        {IDS_ORD_READ_VECTOR, "Чтение векторных объектов"},
        {IDS_ORD_READ_TABLE, "Чтение таблицы атрибутов"},
        {IDS_ORD_WRITE_VECTOR, "Запись векторных объектов"},
        {IDS_ORD_WRITE_TABLE, "Запись таблицы атрибутов"},
        {IDS_ORD_WRITE_IMAGE, "Запись изображения"},
        {IDS_ORD_PYRAMID, "пирамида"},
        {IDS_ORD_BAND, "канал"},
        {IDS_ORD_WRITE_SELECT, "Запись отметок"},
        {IDS_ORD_READ_SELECT, "Чтение отметок"},
        {IDS_ORD_WRITE_GCP, "Запись GCP"},
        {IDS_ORD_READ_GCP, "Чтение GCP"},
        {IDS_ORD_WRITE_TEXT, "Запись текста"},
        {IDS_ORD_READ_TEXT, "Чтение текста"},
        {IDS_ORD_WRITE_CUSTOM, "Запись измерений"},
        {IDS_ORD_READ_CUSTOM, "Чтение измерений"},
    });
    return table;
}

ov::ResourceModule& OrdEnglishStrings()
{
    static ov::ResourceModule table("fmt_ord.en", {
        {IDS_ORD_READ_VECTOR, "Read vector features"},
        {IDS_ORD_READ_TABLE, "Read vector table"},
        {IDS_ORD_WRITE_VECTOR, "Write vector features"},
        {IDS_ORD_WRITE_TABLE, "Write vector table"},
        {IDS_ORD_WRITE_IMAGE, "Write image"},
        {IDS_ORD_PYRAMID, "pyramid"},
        {IDS_ORD_BAND, "band"},
        {IDS_ORD_WRITE_SELECT, "Write selection"},
        {IDS_ORD_READ_SELECT, "Read selection"},
        {IDS_ORD_WRITE_GCP, "Write GCP"},
        {IDS_ORD_READ_GCP, "Read GCP"},
        {IDS_ORD_WRITE_TEXT, "Write text"},
        {IDS_ORD_READ_TEXT, "Read text"},
        {IDS_ORD_WRITE_CUSTOM, "Write measurements"},
        {IDS_ORD_READ_CUSTOM, "Read measurements"},
    });
    return table;
}

const char* OrdString(int id)
{
    // Find gives null for a number it does not hold. The empty text lets callers append the result
    // to a std::string, which must not be given null.
    const char* text = OrdRussianStrings().Find(id);
    return text ? text : "";
}
