/*
 * Holds the plug-in's texts as two tables keyed by the IDS_TONE_ numbers, one per language.
 * Strings() picks a table from an environment variable on each call, and Text() looks a number up
 * in it and answers a string of its own. Other code can also hand the chosen table to a resource
 * scope, as the view-bands dialog does, and load texts by number from there. Each table is built
 * at the first request for it and then lives until the program ends. A new number needs an entry
 * in both tables, or its text is empty in one language.
 */
#include "TonesStrings.h"

#include <cstdlib>
#include <cstring>

#include "platform/StringTable.h"

namespace tones {

// The table is a function-local static: the first call builds it, under the language's guarantee
// that concurrent first calls build it once, and later calls answer the same object. This also
// lets code that runs during static initialization in another source file ask for a text without
// depending on the order in which files are initialized.
ov::ResourceModule& RussianStrings()
{
    // Entries are found by number, so their order here is free, but the numbers must agree with
    // the enum in the header. In the menu entries the doubled backslash is one character at run
    // time and parts the levels of the path: number 201 reads as three levels, the image menu, its
    // correction submenu and the curves command. A changed level in one entry would therefore name
    // a different submenu from its neighbours. The plain entry beside it, 202 for curves, holds
    // the name alone, without path or dots.
    static ov::ResourceModule table("px_tones", {
        {IDS_TONE_BRIGHTNESS_CONTRAST, "Яркость/Контраст"},
        {IDS_TONE_BRIGHTNESS_CONTRAST_MENU, "Изображение\\Коррекция\\Яркость/Контраст..."},
        {IDS_TONE_AUTO_SECTION, "Изображение\\Автокоррекция"},
        {IDS_TONE_LOW_THRESHOLD, "Порог минимальной яркости"},
        {IDS_TONE_HIGH_THRESHOLD, "Порог максимальной яркости"},
        {IDS_TONE_VIEW_BANDS, "Управление цветом"},
        {IDS_TONE_VIEW_BANDS_MENU, "Изображение\\Коррекция\\Управление цветом..."},
        {IDS_TONE_NEGATIVE_MENU, "Изображение\\Коррекция\\Инверсия..."},
        {IDS_TONE_NEGATIVE, "Инверсия"},
        {IDS_TONE_GROUP, "Изображение"},
        {IDS_TONE_CURVES_MENU, "Изображение\\Коррекция\\Кривые..."},
        {IDS_TONE_CURVES, "Кривые"},
        {IDS_TONE_HISTOGRAM_MENU, "Изображение\\Коррекция\\Гистограмма..."},
        {IDS_TONE_HISTOGRAM, "Гистограмма"},
        {IDS_TONE_COLOR_RAMP, "Цветовой ряд"},
        {IDS_TONE_COLOR_RAMP_MENU, "Изображение\\Цветовой ряд.."},
        {IDS_TONE_CREATE_GRADIENT, "Создание цветового ряда"},
        {IDS_TONE_CREATE_GRADIENT_MENU, "Изображение\\Создание цветового ряда..."},
        {IDS_TONE_HUE_SATURATION, "Оттенок/Насыщение"},
        {IDS_TONE_HUE_SATURATION_MENU, "Изображение\\Коррекция\\Оттенок/Насыщение..."},
        {IDS_TONE_TRANSFORM, "Преобразование растра"},
        {IDS_TONE_BC_RASTER, "Яркость/Контраст (растр)"},
        {IDS_TONE_BC_GRADIENT, "Яркость/Контраст(градиент)"},
        {IDS_TONE_FLUTTER, "Применить градиент"},
        {IDS_TONE_FLUTTER_MENU, "Изображение\\Коррекция\\Применить градиент"},
        {IDS_TONE_RESET_GRADIENT, "Удалить градиент"},
        {IDS_TONE_RESET_GRADIENT_MENU, "Изображение\\Коррекция\\Удалить градиент"},
        {IDS_TONE_AUTO_LEVELS, "Автоматическая коррекция каналов"},
        {IDS_TONE_AUTO_LEVELS_MENU, "Изображение\\Коррекция\\Автоматическая коррекция каналов"},
        {IDS_TONE_AUTO_LEVELS_RE, "Автоматическая коррекция каналов (растра)"},
        {IDS_TONE_AUTO_LEVELS_GR, "Автоматическая коррекция каналов (градиент)"},
        {IDS_TONE_AUTO_CONTRAST, "Автоконтраст"},
        {IDS_TONE_AUTO_CONTRAST_RE, "Автоконтраст (растр)"},
        {IDS_TONE_AUTO_CONTRAST_GR, "Автоконтраст (градиент)"},
        {IDS_TONE_AUTO_CONTRAST_MENU, "Изображение\\Коррекция\\Автоконтраст"},
        {IDS_TONE_AUTO_COLOR, "Автоматическая коррекция цвета"},
        {IDS_TONE_AUTO_COLOR_RE, "Автоматическая коррекция цвета (растр)"},
        {IDS_TONE_AUTO_COLOR_GR, "Автоматическая коррекция цвета (градиент)"},
        {IDS_TONE_AUTO_COLOR_MENU, "Изображение\\Коррекция\\Автоматическая коррекция цвета"},
        {IDS_TONE_BRIGHTNESS_WORD, "Яркость"},
        {IDS_TONE_CONTRAST_WORD, "Контраст"},
        {IDS_TONE_BC_TITLE, "Яркость / Контраст"},
        {IDS_TONE_BC_BRIGHTNESS_LABEL, "Яркость"},
        {IDS_TONE_BC_CONTRAST_LABEL, "Контраст"},
        {IDS_TONE_PREVIEW, "Просмотр"},
        {IDS_TONE_OK, "OK"},
        {IDS_TONE_CANCEL, "Отмена"},
        {IDS_TONE_VB_TITLE, "Управление цветом слоев"},
        {IDS_TONE_VB_COLOR, "Цвет"},
        {IDS_TONE_VB_CHANNEL0, "Канал 0:"},
        {IDS_TONE_VB_CHANNEL1, "Канал 1:"},
        {IDS_TONE_VB_CHANNEL2, "Канал 2:"},
        {IDS_TONE_VB_CHANNEL3, "Канал 3:"},
        {IDS_TONE_VB_ALPHA, "Альфа:"},
        {IDS_TONE_VB_GREY, "Градации серого"},
        {IDS_TONE_VB_RED, "Красный"},
        {IDS_TONE_VB_GREEN, "Зеленый"},
        {IDS_TONE_VB_BLUE, "Синий"},
        {IDS_TONE_VB_HUE, "Hue"},
        {IDS_TONE_VB_SATURATION, "Saturation"},
        {IDS_TONE_VB_BRIGHTNESS, "Brightness"},
        {IDS_TONE_VB_LIGHTNESS, "Lightness"},
        {IDS_TONE_VB_SAT, "Sat"},
        {IDS_TONE_VB_A, "a"},
        {IDS_TONE_VB_B, "b"},
        {IDS_TONE_VB_CYAN, "Cyan"},
        {IDS_TONE_VB_MAGENTA, "Magenta"},
        {IDS_TONE_VB_YELLOW, "Yellow"},
        {IDS_TONE_VB_BLACK, "Black"},
        {IDS_TONE_VB_MODE_GRAY, "Gray"},
        {IDS_TONE_VB_MODE_RGB, "RGB"},
        {IDS_TONE_VB_MODE_HSB, "HSB"},
        {IDS_TONE_VB_MODE_HLS, "HLS"},
        {IDS_TONE_VB_MODE_LAB, "Lab"},
        {IDS_TONE_VB_MODE_CMYK, "CMYK"},
    });
    // A reference to the static itself, so callers may keep its address, as a resource scope does
    // with &Strings().
    return table;
}

// Built separately from the Russian table and only when English is first asked for. Numbers 6, 7
// and 8 carry the same Russian text in both tables; translating them here would make the settings
// be looked up under other keys as soon as the language changed. The colour-mode names and the
// channel names from Hue to Black are also equal in both.
ov::ResourceModule& EnglishStrings()
{
    // The settings section and item names are keys of the settings tree, the same in both.
    static ov::ResourceModule table("px_tones.en", {
        {IDS_TONE_BRIGHTNESS_CONTRAST, "Brightness/Contrast"},
        {IDS_TONE_BRIGHTNESS_CONTRAST_MENU, "Image\\Adjust\\Brightness/Contrast..."},
        {IDS_TONE_AUTO_SECTION, "Изображение\\Автокоррекция"},
        {IDS_TONE_LOW_THRESHOLD, "Порог минимальной яркости"},
        {IDS_TONE_HIGH_THRESHOLD, "Порог максимальной яркости"},
        {IDS_TONE_VIEW_BANDS, "Colour management"},
        {IDS_TONE_VIEW_BANDS_MENU, "Image\\Adjust\\Colour management..."},
        {IDS_TONE_NEGATIVE_MENU, "Image\\Adjust\\Invert..."},
        {IDS_TONE_NEGATIVE, "Invert"},
        {IDS_TONE_GROUP, "Image"},
        {IDS_TONE_CURVES_MENU, "Image\\Adjust\\Curves..."},
        {IDS_TONE_CURVES, "Curves"},
        {IDS_TONE_HISTOGRAM_MENU, "Image\\Adjust\\Histogram..."},
        {IDS_TONE_HISTOGRAM, "Histogram"},
        {IDS_TONE_COLOR_RAMP, "Colour ramp"},
        {IDS_TONE_COLOR_RAMP_MENU, "Image\\Colour ramp.."},
        {IDS_TONE_CREATE_GRADIENT, "Create colour ramp"},
        {IDS_TONE_CREATE_GRADIENT_MENU, "Image\\Create colour ramp..."},
        {IDS_TONE_HUE_SATURATION, "Hue/Saturation"},
        {IDS_TONE_HUE_SATURATION_MENU, "Image\\Adjust\\Hue/Saturation..."},
        {IDS_TONE_TRANSFORM, "Raster transform"},
        {IDS_TONE_BC_RASTER, "Brightness/Contrast (raster)"},
        {IDS_TONE_BC_GRADIENT, "Brightness/Contrast (gradient)"},
        {IDS_TONE_FLUTTER, "Apply gradient"},
        {IDS_TONE_FLUTTER_MENU, "Image\\Adjust\\Apply gradient"},
        {IDS_TONE_RESET_GRADIENT, "Remove gradient"},
        {IDS_TONE_RESET_GRADIENT_MENU, "Image\\Adjust\\Remove gradient"},
        {IDS_TONE_AUTO_LEVELS, "Auto levels"},
        {IDS_TONE_AUTO_LEVELS_MENU, "Image\\Adjust\\Auto levels"},
        {IDS_TONE_AUTO_LEVELS_RE, "Auto levels (raster)"},
        {IDS_TONE_AUTO_LEVELS_GR, "Auto levels (gradient)"},
        {IDS_TONE_AUTO_CONTRAST, "Auto contrast"},
        {IDS_TONE_AUTO_CONTRAST_RE, "Auto contrast (raster)"},
        {IDS_TONE_AUTO_CONTRAST_GR, "Auto contrast (gradient)"},
        {IDS_TONE_AUTO_CONTRAST_MENU, "Image\\Adjust\\Auto contrast"},
        {IDS_TONE_AUTO_COLOR, "Auto colour"},
        {IDS_TONE_AUTO_COLOR_RE, "Auto colour (raster)"},
        {IDS_TONE_AUTO_COLOR_GR, "Auto colour (gradient)"},
        {IDS_TONE_AUTO_COLOR_MENU, "Image\\Adjust\\Auto colour"},
        {IDS_TONE_BRIGHTNESS_WORD, "Brightness"},
        {IDS_TONE_CONTRAST_WORD, "Contrast"},
        {IDS_TONE_BC_TITLE, "Brightness / Contrast"},
        {IDS_TONE_BC_BRIGHTNESS_LABEL, "Brightness"},
        {IDS_TONE_BC_CONTRAST_LABEL, "Contrast"},
        {IDS_TONE_PREVIEW, "Preview"},
        {IDS_TONE_OK, "OK"},
        {IDS_TONE_CANCEL, "Cancel"},
        {IDS_TONE_VB_TITLE, "Layer colour management"},
        {IDS_TONE_VB_COLOR, "Colour"},
        {IDS_TONE_VB_CHANNEL0, "Channel 0:"},
        {IDS_TONE_VB_CHANNEL1, "Channel 1:"},
        {IDS_TONE_VB_CHANNEL2, "Channel 2:"},
        {IDS_TONE_VB_CHANNEL3, "Channel 3:"},
        {IDS_TONE_VB_ALPHA, "Alpha:"},
        {IDS_TONE_VB_GREY, "Greyscale"},
        {IDS_TONE_VB_RED, "Red"},
        {IDS_TONE_VB_GREEN, "Green"},
        {IDS_TONE_VB_BLUE, "Blue"},
        {IDS_TONE_VB_HUE, "Hue"},
        {IDS_TONE_VB_SATURATION, "Saturation"},
        {IDS_TONE_VB_BRIGHTNESS, "Brightness"},
        {IDS_TONE_VB_LIGHTNESS, "Lightness"},
        {IDS_TONE_VB_SAT, "Sat"},
        {IDS_TONE_VB_A, "a"},
        {IDS_TONE_VB_B, "b"},
        {IDS_TONE_VB_CYAN, "Cyan"},
        {IDS_TONE_VB_MAGENTA, "Magenta"},
        {IDS_TONE_VB_YELLOW, "Yellow"},
        {IDS_TONE_VB_BLACK, "Black"},
        {IDS_TONE_VB_MODE_GRAY, "Gray"},
        {IDS_TONE_VB_MODE_RGB, "RGB"},
        {IDS_TONE_VB_MODE_HSB, "HSB"},
        {IDS_TONE_VB_MODE_HLS, "HLS"},
        {IDS_TONE_VB_MODE_LAB, "Lab"},
        {IDS_TONE_VB_MODE_CMYK, "CMYK"},
    });
    return table;
}

// The choice is not cached: a change of the variable takes effect at the next call, while texts
// already copied into widgets stay as they were. Code that needs one language throughout should
// take the reference once and use it for the whole job.
ov::ResourceModule& Strings()
{
    const char* language = std::getenv("OV_UI_LANGUAGE");
    // The null test must come first, since strcmp on a null pointer is undefined. The comparison
    // is of text, not of numbers: "1033" gives English, while an unset variable, "1049" or "01033"
    // all give Russian.
    if (language && std::strcmp(language, "1033") == 0)
        return EnglishStrings();
    return RussianStrings();
}

// Uses the table of Strings() directly, so it works without a resource scope being open. Text(202)
// gives the Russian word for curves by default and "Curves" when the variable is "1033"; Text(3)
// gives an empty string, because neither table has a number 3.
std::string Text(int id)
{
    const char* text = Strings().Find(id);
    // Building a std::string from a null pointer is undefined, so a number that was not found
    // becomes an empty text here. Callers cannot tell a missing entry from an empty one.
    return text ? text : "";
}

}  // namespace tones
