/*
 * Keeps the plug-in's texts in a single table that is built when it is first asked for and then
 * shared by reference. Text looks a number up in that table and returns its own string, so a
 * caller need not care how long the table's storage lasts. Other code can pass the table itself on
 * as a resource module.
 */
#include "NavigatorStrings.h"

#include "platform/StringTable.h"

namespace navigator {

ov::ResourceModule& Strings()
{
    // A function-local static is built once, on the first call, so code that runs during static
    // initialisation elsewhere can use it too. In the menu texts the doubled backslash is one
    // character, the separator between the levels of the path.
    static ov::ResourceModule table("px_navigator", {
        {IDS_NAV_INFO_MENU, "Окно\\Панели\\Инфо"},
        {IDS_NAV_BITS_PER_CHANNEL, "Бит/Канал"},
        {IDS_NAV_DPI, "dpi"},
        {IDS_NAV_NAVIGATOR, "Навигатор"},
        {IDS_NAV_NAVIGATOR_MENU, "Окно\\Панели\\Навигатор"},
        {IDS_NAV_INFO, "Инфо"},
        {IDS_NAV_COLOR_CURRENT, "Текущий цвет"},
        {IDS_NAV_COLOR_GREY, "Градации серого"},
        {IDS_NAV_COLOR_RGB, "Цвета RGB"},
        {IDS_NAV_COLOR_HSB, "Цвета HSB"},
        {IDS_NAV_COLOR_HLS, "Цвета HLS"},
        {IDS_NAV_COLOR_LAB, "Цвета Lab"},
        {IDS_NAV_COLOR_CMYK, "Цвета CMYK"},
        {IDS_NAV_PIXEL_VALUE, "Значение пиксела"},
        {IDS_NAV_PERCENT_VALUE, "Значение в процентах"},
        {IDS_NAV_UNIT_CURRENT, "Текущий"},
        {IDS_NAV_UNIT_PIXELS, "Пикселы"},
        {IDS_NAV_LABEL_X, "X :"},
        {IDS_NAV_LABEL_Y, "Y :"},
        {IDS_NAV_LABEL_W, "W :"},
        {IDS_NAV_LABEL_H, "H :"},
        {IDS_NAV_LABEL_GREY, "K : "},
        {IDS_NAV_LABEL_RED, "R : "},
        {IDS_NAV_LABEL_GREEN, "G : "},
        {IDS_NAV_LABEL_BLUE, "B : "},
        {IDS_NAV_LABEL_HUE, "H : "},
        {IDS_NAV_LABEL_SATURATION, "S : "},
        {IDS_NAV_LABEL_BRIGHTNESS, "B : "},
        {IDS_NAV_LABEL_LIGHTNESS, "L : "},
        {IDS_NAV_LABEL_LAB_L, "L : "},
        {IDS_NAV_LABEL_LAB_A, "a : "},
        {IDS_NAV_LABEL_LAB_B, "b : "},
        {IDS_NAV_LABEL_CYAN, "C : "},
        {IDS_NAV_LABEL_MAGENTA, "M : "},
        {IDS_NAV_LABEL_YELLOW, "Y : "},
        {IDS_NAV_LABEL_BLACK, "K : "},
        {IDS_NAV_INIT_SIZE, "Size"},
        {IDS_NAV_INIT_DPI, "DPI"},
        {IDS_NAV_INIT_BITS, "BitPixel"},
    });
    return table;
}

std::string Text(int id)
{
    // Building a std::string from a null pointer is undefined, so a failed lookup becomes an empty
    // text here.
    const char* text = Strings().Find(id);
    return text ? text : "";
}

}  // namespace navigator
