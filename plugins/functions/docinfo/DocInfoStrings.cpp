/*
 * Holds the plug-in's texts in one table keyed by number and hands it out in two ways. Code that
 * opens a ResourceModuleScope on Strings() lets shared loaders resolve numbers against this table,
 * while Text() looks a number up directly without needing a scope. Both use the same single
 * instance, which is built on first use.
 */
#include "DocInfoStrings.h"

#include "platform/StringTable.h"

namespace docinfo {

// Returns a reference to a function-local static, so the table is ready even when another static
// initialiser asks for it, and its address stays valid for the scopes that keep a pointer to it.
ov::ResourceModule& Strings()
{
    // Entries are found by number, so their order here is free. The texts are UTF-8 and are
    // converted only where a record needs the single-byte code page. In menu paths the doubled
    // backslash is one character that separates the levels: "Просмотр\\Масштаб\\Увеличить" has
    // three. The %s in the capture title is a placeholder and has to stay when the text is edited.
    static ov::ResourceModule table("px_docinfo", {
        {IDS_DI_GLASS, "Увеличительное стекло"},
        {IDS_DI_GLASS_MENU, "Просмотр\\Увеличительное стекло"},
        {IDS_DI_GLASS_SECTION, "Детальный просмотр\\Увеличительное стекло"},
        {IDS_DI_GLASS_WIDTH, "Ширина стекла"},
        {IDS_DI_GLASS_HEIGHT, "Высота стекла"},
        {IDS_DI_GLASS_ZOOM, "Масштаб увеличения"},
        {IDS_DI_DOCUMENT, "Документ"},
        {IDS_DI_LAYER, "Слой"},
        {IDS_DI_DOCUMENT_INFO, "Свойства документа"},
        {IDS_DI_DOCUMENT_INFO_MENU, "Редактировать\\Свойства документа"},
        {IDS_DI_FILE_GROUP, "Файл"},
        {IDS_DI_INCREASE, "Увеличить"},
        {IDS_DI_VIEW_GROUP, "Просмотр"},
        {IDS_DI_DECREASE, "Уменьшить"},
        {IDS_DI_FIT, "Вписать в экран"},
        {IDS_DI_ACTUAL, "Действительный масштаб"},
        // The first letter is the Latin capital M, as the program has always shown it.
        {IDS_DI_ZOOM_TOOL, "Mасштаб"},
        {IDS_DI_CHIP, "Окно детального просмотра"},
        {IDS_DI_ZOOM, "Масштаб"},
        {IDS_DI_INCREASE_MENU, "Просмотр\\Масштаб\\Увеличить"},
        {IDS_DI_DECREASE_MENU, "Просмотр\\Масштаб\\Уменьшить"},
        {IDS_DI_FIT_MENU, "Просмотр\\Масштаб\\Вписать в экран"},
        {IDS_DI_ACTUAL_MENU, "Просмотр\\Масштаб\\Действительный масштаб"},
        {IDS_DI_CHIP_MENU, "Просмотр\\Режимы детального просмотра\\Окно детального просмотра"},
        {IDS_DI_HAND, "Прокрутка вручную"},
        {IDS_DI_POINTER, "Указатель"},
        {IDS_DI_TILE3, "Окно детального просмотра (черепица 3)"},
        {IDS_DI_TILE3_MENU, "Просмотр\\Режимы детального просмотра\\Окно детального просмотра (черепица 3)"},
        {IDS_DI_TILE2, "Окно детального просмотра (черепица)"},
        {IDS_DI_TILE2_MENU, "Просмотр\\Режимы детального просмотра\\Окно детального просмотра (черепица)"},
        {IDS_DI_TILE31_MENU, "Просмотр\\Режимы детального просмотра\\Окно детального просмотра (черепица 31)"},
        {IDS_DI_TILE31, "Окно детального просмотра (черепица 31)"},
        {IDS_DI_REDRAW, "Обновить окно"},
        {IDS_DI_REDRAW_MENU, "Просмотр\\Обновить окно"},
        {IDS_DI_FIT_LAYER, "Вписать слой в экран"},
        {IDS_DI_FIT_LAYER_MENU, "Просмотр\\Масштаб\\Вписать слой в экран"},
        {IDS_DI_BACKWARD, "Предыдущий вид окна"},
        {IDS_DI_FORWARD, "Следующий вид окна"},
        {IDS_DI_BACKWARD_MENU, "Просмотр\\Предыдущий вид окна"},
        {IDS_DI_FORWARD_MENU, "Просмотр\\Следующий вид окна"},
        {IDS_DI_CLOSE_CHIP, "Закрыть окна детального просмотра"},
        {IDS_DI_CLOSE_CHIP_MENU, "Просмотр\\Режимы детального просмотра\\Закрыть окна детального просмотра"},
        {IDS_DI_CAPTURE, "Захват окна"},
        {IDS_DI_CAPTURE_MENU, "Просмотр\\Захват окна"},
        {IDS_DI_CAPTURE_ERROR, "Ошибка захвата"},
        {IDS_DI_CAPTURE_TITLE, "Захват %s"},
        {IDS_DI_LOAD_CHIP, "Загрузить конфигурацию"},
        {IDS_DI_SAVE_CHIP, "Сохранить конфигурацию"},
        {IDS_DI_LOAD_CHIP_MENU, "Просмотр\\Режимы детального просмотра\\Загрузить конфигурацию"},
        {IDS_DI_SAVE_CHIP_MENU, "Просмотр\\Режимы детального просмотра\\Сохранить конфигурацию"},
        {IDS_DI_CHIP_SECTION, "Детальный просмотр"},
        {IDS_DI_SAVING_NOTICE, "Сохранение настроек..."},
        {IDS_DI_PIXEL_POINT, "точка"},
        {IDS_DI_PIXEL_AREA, "область"},
        {IDS_DI_GEO_TRANSFORM, "Геотрансформация"},
    });
    return table;
}

// Returns a copy, so the result doesn't depend on the lifetime of the table's storage.
std::string Text(int id)
{
    // Find gives null for an unknown number, and building a std::string from null is undefined,
    // hence the test.
    const char* text = Strings().Find(id);
    return text ? text : "";
}

}  // namespace docinfo
