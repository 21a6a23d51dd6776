/*
 * Holds the plug-in's texts in one table keyed by id and hands them out as strings. Text looks an
 * id up through Strings, and TextWithNumber puts a number into the text Text returns. The table is
 * the only shared state.
 */
#include "ScanStrings.h"

#include "platform/StringTable.h"

namespace scan {

// The table is built on the first call and then shared, so callers get a reference to the same
// object for the rest of the run.
ov::ResourceModule& Strings()
{
    // Texts with %d or a doubled %% are patterns for TextWithNumber; Text returns them with the
    // marks still in place.
    static ov::ResourceModule table("px_scan", {
        {IDS_SCAN_FAILED, "Ошибка при получении изображения с устройства.\nПроверьте, что устройство подключено и "
                          "попробуйте ещё раз."},
        {IDS_SCAN_STOPPING, "Завершение..."},
        {IDS_SCAN_TITLE, "Изображение %d"},
        {IDS_SCAN_NO_BITS, "Ошибка при прямом досупе к изображению GDI+"},
        {IDS_SCAN_NO_DOCUMENT, "Ошибка при создании нового документа!"},
        {IDS_SCAN_NO_LAYER, "Ошибка при создании растрового слоя!"},
        {IDS_SCAN_NO_RASTER, "Ошибка доступа к растру!"},
        {IDS_SCAN_BUILDING, "Идёт построение документа..."},
        {IDS_SCAN_NO_PALETTE, "Ошибка при получении таблицы цветов у индексрованного изображения!"},
        {IDS_SCAN_FILL_FAILED, "Ошибка при заполнении растрового слоя!"},
        {IDS_SCAN_TWAIN_LIBRARY, "TWAIN_32.DLL"},
        {IDS_SCAN_TWAIN_LOAD_FAILED, "Ошибка загрузки библиотеки TWAIN!"},
        {IDS_SCAN_TWAIN_CAPTION, "Управление библиотекой TWAIN"},
        {IDS_SCAN_IMPORT_MENU, "Импортировать"},
        {IDS_SCAN_SOURCE_FAILED, "Ошибка при работе с выбранным сканером!"},
        {IDS_SCAN_UNKNOWN_FORMAT, "Ошибка! Сканер выдал неизвестный формат!"},
        {IDS_SCAN_PROGRESS_DIALOG, "Приём данных с устройства"},
        {IDS_SCAN_MENU_PATH, "Файл\\Импортировать\\Со сканера или камеры"},
        {IDS_SCAN_CAPTION, "Импорт со сканера или камеры"},
        {IDS_SCAN_READING, "Чтение данных с устройства (%d%% завершено)"},
        {IDS_SCAN_PROCESSING, "Обработка данных (%d%% завершено)"},
        {IDS_SCAN_TRANSFERRING, "Передача данных (%d%% завершено)"},
        {IDS_SCAN_SELECT_TITLE, "Выбор устройства"},
        {IDS_SCAN_SELECT_LABEL, "Устройства:"},
        {IDS_SCAN_OPTIONS_TITLE, "Параметры сканирования"},
        {IDS_SCAN_MODE, "Режим:"},
        {IDS_SCAN_RESOLUTION, "Разрешение (точек на дюйм):"},
        {IDS_SCAN_SOURCE, "Источник:"},
        {IDS_SCAN_OK, "OK"},
        {IDS_SCAN_CANCEL, "Отмена"},
        {IDS_SCAN_SCAN, "Сканировать"},
        {IDS_SCAN_CLOSE, "Закрыть"},
    });
    return table;
}

std::string Text(int id)
{
    return Strings().Load(id);
}

// Replaces each %d with the number and each %% with a single percent sign. With 42, "(%d%%
// завершено)" becomes "(42% завершено)".
std::string TextWithNumber(int id, int number)
{
    const std::string pattern = Text(id);
    std::string out;
    // An int takes at most 11 characters, as in -2147483648, so a pattern with one %d fits without
    // growing.
    out.reserve(pattern.size() + 12);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The bound check keeps a percent sign at the very end from reading past the text; it is
        // copied as it is.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            if (pattern[i + 1] == 'd') {
                out += std::to_string(number);
                // Skips the second character of the mark, which would otherwise be copied too.
                ++i;
                continue;
            }
            if (pattern[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        // A percent sign before any other character also ends up here and stays unchanged.
        out += pattern[i];
    }
    return out;
}

}  // namespace scan
