/*
 * Holds the plug-in's Russian texts in one table, built on first use, and gives them out by
 * number. Text looks a number up in the table behind Strings and returns the result as a string of
 * its own, so a number without an entry comes out as an empty text and not as an error.
 */
#include "FileViewStrings.h"

#include "platform/StringTable.h"

namespace fileview {

ov::ResourceModule& Strings()
{
    // A local static is built once, on the first call, and later calls get the same object. The %1
    // in a message is filled in by the caller and must stay in the text.
    static ov::ResourceModule table("px_fileview", {
        {IDS_FV_UMBRELLA, "Обозреватель-проводник"},
        {IDS_FV_TREE_PANEL, "Обозреватель файлов"},
        {IDS_FV_TREE_PANEL_MENU, "Окно\\Панели\\Обозреватель файлов"},
        {IDS_FV_BROWSER_PANEL, "Проводник"},
        {IDS_FV_BROWSER_PANEL_MENU, "Окно\\Панели\\Проводник"},
        {IDS_FV_NEW_FOLDER, "Новая папка"},
        {IDS_FV_PREVIEW, "Предпросмотр"},
        {IDS_FV_MKDIR_FAILED, "Не получилось создать каталог. Попробуйте изменить путь."},
        {IDS_FV_MKDIR_CAPTION, "Ошибка созания каталога"},
        {IDS_FV_STYLE_ICONS, "Плитка"},
        {IDS_FV_STYLE_SMALL, "Значки"},
        {IDS_FV_STYLE_LIST, "Список"},
        {IDS_FV_STYLE_DETAILS, "Таблица"},
        {IDS_FV_OPEN_MENU, "Открыть"},
        {IDS_FV_DESKTOP, "Рабочий стол"},
        {IDS_FV_COMPUTER, "Компьютер"},
        {IDS_FV_COL_NAME, "Имя"},
        {IDS_FV_COL_SIZE, "Размер"},
        {IDS_FV_COL_TYPE, "Тип"},
        {IDS_FV_COL_DATE, "Дата изменения"},
        {IDS_FV_RENAME_FAILED, "Не удается переименовать \"%1\": недопустимое имя или такой элемент уже существует."},
        {IDS_FV_RENAME_CAPTION, "Ошибка при переименовании файла или папки"},
        {IDS_FV_DELETE_QUESTION, "Вы действительно хотите переместить \"%1\" в корзину?"},
        {IDS_FV_DELETE_CAPTION, "Подтверждение удаления"},
        {IDS_FV_DELETE_FAILED, "Не удается удалить \"%1\"."},
        {IDS_FV_UP, "Вверх\n"},
        {IDS_FV_TIP_OPEN, "Открыть\nОткрыть папку или файл"},
        {IDS_FV_TIP_NEW_FOLDER, "Новая папка\nСоздать новую папку"},
        {IDS_FV_TIP_RENAME, "Переименовать\nПереименовать папку или файл"},
        {IDS_FV_TIP_VIEW, "Вид\nРежим отображения иконок"},
        {IDS_FV_TIP_REMOVE, "Удалить\nУдалить папку или файл"},
        {IDS_FV_TIP_MORE, "Дополнительно\nДополнительные окна"},
    });
    return table;
}

std::string Text(int id)
{
    // Find gives null for an unknown number, and building a std::string from a null pointer is
    // undefined.
    const char* text = Strings().Find(id);
    return text ? text : "";
}

}  // namespace fileview
