/*
 * Holds the Russian texts of the colour mode commands in one table and looks them up by id.
 * ColorModeString goes through ColorModeStrings, whose static table is built on the first call and
 * then shared by all later ones.
 */
#include "ColorModeStrings.h"

#include "platform/StringTable.h"

ov::ResourceModule& ColorModeStrings()
{
    static ov::ResourceModule table("px_colormode", {
        {IDS_CM_LAB, "Конвертация в Lab"},
        {IDS_CM_LAB_MENU, "Изображение\\Цветовая модель\\Модель Lab"},
        {IDS_CM_HSB, "Конвертация в HSB"},
        {IDS_CM_HSB_MENU, "Изображение\\Цветовая модель\\Модель HSB"},
        {IDS_CM_HLS, "Конвертация в HLS"},
        {IDS_CM_HLS_MENU, "Изображение\\Цветовая модель\\Модель HLS"},
        {IDS_CM_PROGRESS, "Конвертация в модель %s ... Нажмите Esc для отмены операции"},
        {IDS_CM_UNDO, "Конвертация в модель %s"},
        {IDS_CM_RGB, "Конвертация в RGB"},
        {IDS_CM_RGB_MENU, "Изображение\\Цветовая модель\\Модель RGB"},
        {IDS_CM_GRAY, "Конвертация в Grayscale"},
        {IDS_CM_CMYK, "Конвертация в CMYK"},
        {IDS_CM_GRAY_MENU, "Изображение\\Цветовая модель\\Модель Grayscale"},
        {IDS_CM_CMYK_MENU, "Изображение\\Цветовая модель\\Модель CMYK"},
    });
    return table;
}

const char* ColorModeString(int id)
{
    // An id that the table does not hold gives an empty string, so callers never get null.
    const char* text = ColorModeStrings().Find(id);
    return text ? text : "";
}
