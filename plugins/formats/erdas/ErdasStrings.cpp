/*
 * Keeps the plug-in's messages in a Russian and an English table, each built on the first call
 * that asks for it; ErdasString looks in the Russian one only and gives an empty text instead of
 * null.
 */
#include "ErdasStrings.h"

#include "platform/StringTable.h"

ov::ResourceModule& ErdasRussianStrings()
{
    static ov::ResourceModule table("fmt_erdas", {
        {IDS_ERDAS_PROJECTION_LOST, "Текущая проекция не поддерживается форматом IMG. Данные о проекции будут потеряны!"},
        {IDS_ERDAS_SAVING_LAYER, "Сохранение слоя"},
    });
    return table;
}

ov::ResourceModule& ErdasEnglishStrings()
{
    static ov::ResourceModule table("fmt_erdas.en", {
        {IDS_ERDAS_PROJECTION_LOST, "Current projection is not supported format IMG. Data on the projections will be lost!"},
        {IDS_ERDAS_SAVING_LAYER, "Saving layer"},
    });
    return table;
}

const char* ErdasString(int id)
{
    const char* text = ErdasRussianStrings().Find(id);
    return text ? text : "";
}
