/*
 * Builds the plug-in's text table once and looks texts up in it by number. Text goes through
 * Strings, so the first lookup from anywhere constructs the table and later ones reuse it. The
 * table mixes two kinds of entry: words shown to the user, and the section and item names under
 * which settings are stored.
 */
#include "ColorsStrings.h"

#include "platform/StringTable.h"

namespace colors {

ov::ResourceModule& Strings()
{
    // A function-local static, constructed on the first call; the returned reference must not be
    // used once the plug-in's statics are destroyed. The first five entries are settings names,
    // not captions: rewording one would leave values stored under the old name unread.
    static ov::ResourceModule table("px_colors", {
        {IDS_COLOR_SECTION, "ColorServiceParameters"},
        {IDS_COLOR_DIALOG_POS, "ColorDialogPos"},
        {IDS_COLOR_VISIBLE, "ColorIsVisibleDialog"},
        {IDS_COLOR_MODEL, "ColorModeColor"},
        {IDS_COLOR_COUNT_SAMPLES, "CountColorSamples"},
        {IDS_COLOR_SMALL_TILES, "Маленькие значки"},
        {IDS_COLOR_MEDIUM_TILES, "Средние значки"},
        {IDS_COLOR_LARGE_TILES, "Большие значки"},
        {IDS_COLOR_TILES, "Плитка"},
        {IDS_COLOR_LIST, "Список"},
        {IDS_COLOR_LOAD, "Загрузить.."},
        {IDS_COLOR_SAVE, "Сохранить.."},
        {IDS_COLOR_RESET, "Восстановить"},
        {IDS_COLOR_NEW_SWATCH, "Новый образец цвета..."},
        {IDS_COLOR_RELABEL, "Изменить название..."},
        {IDS_COLOR_REMOVE, "Удалить образец"},
        {IDS_COLOR_SWATCH_NAME, "Образец"},
        {IDS_COLOR_MODEL_GREY, "Градации серого"},
        {IDS_COLOR_MODEL_RGB, "Цвета RGB"},
        {IDS_COLOR_MODEL_HSB, "Цвета HSB"},
        {IDS_COLOR_MODEL_HLS, "Цвета HLS"},
        {IDS_COLOR_MODEL_LAB, "Цвета Lab"},
        {IDS_COLOR_MODEL_CMYK, "Цвета CMYK"},
        {IDS_COLOR_MODEL_WEB, "Цвета Web"},
        {IDS_COLOR_CAPTION, "Цвет"},
        {IDS_COLOR_MENU, "Окно\\Панели\\Цвета"},
        {IDS_COLOR_PAGE_SAMPLES, "Образцы"},
        {IDS_COLOR_ASK_TITLE, "Orvanta"},
        {IDS_COLOR_ASK_TEXT, "Заменить текущий цветовой набор выбранным из файла?"},
        {IDS_COLOR_ASK_REPLACE, "Заменить"},
        {IDS_COLOR_ASK_ADD, "Добавить"},
        {IDS_COLOR_CANCEL, "Отмена"},
        {IDS_COLOR_OK, "OK"},
        {IDS_COLOR_DESC_TITLE, "Описание цветового набора"},
        {IDS_COLOR_DESC_NAME, "Название:"},
        {IDS_COLOR_DESC_TEXT, "Описание:"},
        {IDS_COLOR_DESC_PER_PAGE, "Цветов на странице:"},
        {IDS_COLOR_NEW_COLOR_TITLE, "Новый цвет"},
        {IDS_COLOR_UNTITLED, "Untitled colors"},
        {IDS_COLOR_DEFAULT_SET, "Default Colors"},
    });
    return table;
}

std::string Text(int id)
{
    return Strings().Load(id);
}

}  // namespace colors
