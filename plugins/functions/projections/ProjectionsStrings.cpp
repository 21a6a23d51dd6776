/*
 * Holds the plug-in's texts in one table keyed by the IDS_PRJ_ numbers and gives them out in two
 * ways. Code that loads by number alone puts the table's address into a ResourceModuleScope first;
 * Text asks the table directly and needs no scope around it. Both ways share the single table that
 * Strings builds on its first call. A new text takes a number in the header's enum and a row here.
 */
#include "ProjectionsStrings.h"

#include "platform/StringTable.h"

namespace projections {

// Keeping the table inside the function ties its construction to first use, so even code that runs
// during another file's static initialisation can ask for it, and the language guarantees that
// simultaneous first calls build it once. Rows carry their own numbers and need not be in numeric
// order: 7012 stands after 7024, because the rows are grouped by the dialogs that use them.
ov::ResourceModule& Strings()
{
    // Texts with placeholders are printf-style patterns, so the order and types of the
    // placeholders are a contract with the code that fills them, and a change of wording must keep
    // both. IDS_PRJ_SAVE_ASK takes six strings: name, datum and spheroid of the existing entry,
    // then the same three of its replacement. IDS_PRJ_DESCRIPTION_PROJECTED takes a string, an
    // integer zone and ten doubles. By printf rules %f shows six decimals, so 0.9996 reads
    // 0.999600, while %.15lf shows fifteen, so 298.5 reads 298.500000000000000. The doubled
    // backslash in the menu paths is one character at run time.
    static ov::ResourceModule table("px_projections", {
        {IDS_PRJ_GROUP, "География"},
        {IDS_PRJ_MANAGER_CAPTION, "Менеджер проекций"},
        {IDS_PRJ_MANAGER_MENU, "География\\Менеджер проекций"},
        {IDS_PRJ_CALCULATOR_CAPTION, "Геокалькулятор"},
        {IDS_PRJ_CALCULATOR_MENU, "География\\Геокалькулятор"},
        {IDS_PRJ_TEMPLATES_ROOT, "Шаблон проекций"},
        {IDS_PRJ_DEFINED_ROOT, "Определённые проекции"},
        {IDS_PRJ_NOT_DEFINED, "Проекция не определена"},
        {IDS_PRJ_DESCRIPTION, "Имя: %s\r\nМодель: %s\r\nКатегория: %s\r\nЕдиницы измерения: %s\r\n"
                              "Нулевой меридиан: %s\r\nДатум: %s\r\nСфероид: %s\r\n"},
        {IDS_PRJ_DESCRIPTION_PROJECTED, "Тип проекции: %s, Зона: %d\r\nПараметры:\r\n(1) %f\r\n(2) %f\r\n(3) %f\r\n"
                                        "(4) %f\r\n(5) %f\r\n(6) %f\r\n(7) %f\r\n(8) %f\r\n(9) %f\r\n(10) %f\r\n"},
        {IDS_PRJ_DELETE_FAILED, "Ошибка удаления проекции!"},
        {IDS_PRJ_ADD_FAILED, "Ошибка добавления проекции!\r\nУбедитесь, что категория, датум и сфероид уже "
                             "присутствуют в шаблоне.\r\nКатегория: '%s'\r\nДатум: '%s'\r\nСфероид: '%s'"},
        {IDS_PRJ_SAVE_FAILED, "Ошибка сохранения проекции!\r\nУбедитесь, что категория, датум и сфероид уже "
                              "присутствуют в шаблоне.\r\nКатегория: '%s'\r\nДатум: '%s'\r\nСфероид: '%s'"},
        {IDS_PRJ_DESCRIPTION_PLAN, "Имя: %s\r\nМодель: %s\r\nЕдиницы измерения: %s\r\n"},
        {IDS_PRJ_NON_EARTH, "Non-Earth (%s)"},
        {IDS_PRJ_ADD_CAPTION, "Добавление проекции"},
        {IDS_PRJ_ADD_ASK, "В шаблон будет добавлена проекция '%s'!\r\nПродолжить?"},
        {IDS_PRJ_DELETE_CAPTION, "Удаление проекции"},
        {IDS_PRJ_DELETE_ASK, "Из шаблона будет удалена проекция '%s'!\r\nПродолжить?"},
        {IDS_PRJ_SAVE_CAPTION, "Пересохранение существующей проекции"},
        {IDS_PRJ_SAVE_ASK, "Внимание!!!\r\n\r\nСуществующая проекция в шаблоне '%s',\r\n(датум: '%s', сфероид: '%s')\r\n"
                           "будет перезаписана проекцией '%s'\r\n(датум: '%s', сфероид: '%s')\r\n\r\nПродолжить?"},

        {IDS_PRJ_THREE_PARAMS, "3 параметра"},
        {IDS_PRJ_SEVEN_PARAMS, "7 параметров"},

        {IDS_PRJ_SPHEROID_REFUSED, "Ошибка удаления сфероида '%s'!\r\n\r\nОбнаружены проекции, ссылающиея  на данный сфероид:\r\n%s"},
        {IDS_PRJ_SPHEROID_DESCRIPTION, "Имя: %s\r\nA: %.15lf\r\nRF: %.15lf\r\n(%s)\r\n"},
        {IDS_PRJ_SPHEROID_SAVE_FAILED, "Ошибка сохранения сфероида '%s'!\r\n"},
        {IDS_PRJ_DATUM_DESCRIPTION, "Имя: %s\r\nТип: %s\r\nПараметры:\r\n%s\r\n"},
        {IDS_PRJ_DATUM_SAVE_FAILED, "Ошибка сохранения датума '%s'!\r\n"},
        {IDS_PRJ_DATUM_REFUSED, "Ошибка удаления датума '%s'!\r\n\r\nОбнаружены проекции, ссылающиея  на данный датум:\r\n%s"},
        {IDS_PRJ_SPHEROID_ADD_CAPTION, "Добавление сфероида"},
        {IDS_PRJ_SPHEROID_DELETE_CAPTION, "Удаление сфероида"},
        {IDS_PRJ_SPHEROID_SAVE_CAPTION, "Пересохранение существующего сфероида"},
        {IDS_PRJ_SPHEROID_ADD_QUESTION, "В шаблон будет добавлен сфероид '%s'!\r\nПродолжить?"},
        {IDS_PRJ_SPHEROID_DELETE_QUESTION, "Из шаблона будет удален сфероид '%s'!\r\nПродолжить?"},
        {IDS_PRJ_SPHEROID_SAVE_QUESTION, "Внимание!!!\r\nСуществующий сфероид в шаблоне '%s'\r\nбудет перезаписан сфероидом '%s'\r\nПродолжить?"},
        {IDS_PRJ_DATUM_ADD_CAPTION, "Добавление датума"},
        {IDS_PRJ_DATUM_DELETE_CAPTION, "Удаление датума"},
        {IDS_PRJ_DATUM_SAVE_CAPTION, "Пересохранение существующего датума"},
        {IDS_PRJ_DATUM_ADD_QUESTION, "В шаблон будет добавлен датум '%s'!\r\nПродолжить?"},
        {IDS_PRJ_DATUM_DELETE_QUESTION, "Из шаблона будет удален датум '%s'!\r\nПродолжить?"},
        {IDS_PRJ_DATUM_SAVE_QUESTION, "Внимание!!!\r\nСуществующий датум в шаблоне '%s'\r\nбудет перезаписан датумом '%s'\r\nПродолжить?"},
        {IDS_PRJ_NOT_FOUND, "<не найдены>"},
        {IDS_PRJ_MERIDIAN_DESCRIPTION, "Имя: %s\r\nGreenwich Longitude: %.15lf\r\n(%s)\r\n"},
        {IDS_PRJ_MERIDIAN_SAVE_CAPTION, "Пересохранение существующего главного меридиана"},
        {IDS_PRJ_MERIDIAN_ADD_CAPTION, "Добавление главного меридиана"},
        {IDS_PRJ_MERIDIAN_ADD_QUESTION, "В шаблон будет добавлен главный меридиан '%s'!\r\nПродолжить?"},
        {IDS_PRJ_MERIDIAN_SAVE_QUESTION, "Внимание!!!\r\nСуществующий главный меридиан в шаблоне '%s'\r\nбудет перезаписан главным меридианом '%s'\r\nПродолжить?"},
        {IDS_PRJ_MERIDIAN_SAVE_FAILED, "Ошибка сохранения главного меридиана '%s'!\r\n"},
        {IDS_PRJ_MERIDIAN_REFUSED, "Ошибка удаления главного меридиана '%s'!\r\n\r\nОбнаружены проекции, ссылающиея  на данный главный меридиан:\r\n%s"},
        {IDS_PRJ_MERIDIAN_DELETE_CAPTION, "Удаление главного меридиана"},
        {IDS_PRJ_MERIDIAN_DELETE_QUESTION, "Из шаблона будет удален главный меридиан '%s'!\r\nПродолжить?"},

        {IDS_PRJ_CATEGORY_ADD_CAPTION, "Добавление категории"},
        {IDS_PRJ_CATEGORY_DELETE_CAPTION, "Удаление категории"},
        {IDS_PRJ_CATEGORY_SAVE_CAPTION, "Пересохранение существующей категории"},
        {IDS_PRJ_CATEGORY_ADD_QUESTION, "В шаблон будет добавлена категория '%s'!\r\nПродолжить?"},
        {IDS_PRJ_CATEGORY_DELETE_QUESTION, "Из шаблона будет удалена категория '%s'!\r\nПродолжить?"},
        {IDS_PRJ_CATEGORY_SAVE_QUESTION, "Внимание!!!\r\nСуществующая категория в шаблоне '%s'\r\nбудет перезаписана категорией '%s'\r\nПродолжить?"},
        {IDS_PRJ_CATEGORY_SAVE_FAILED, "Ошибка сохранения категории '%s'!\r\nУбедитесь в наличии категории '%s'"},
        {IDS_PRJ_CATEGORY_DELETE_FAILED, "Ошибка удаления категории '%s'!\r\n"},

        {IDS_PRJ_T_DATUM, "Датум"},
        {IDS_PRJ_T_SPHEROID, "Сфероид"},
        {IDS_PRJ_T_MERIDIAN, "Главный меридиан"},
        {IDS_PRJ_T_GEOGRAPHIC, "Географическая проекция"},
        {IDS_PRJ_T_GEOCENTRIC, "Геоцентрическая проекция"},
        {IDS_PRJ_T_PROJECTED, "Проекционная система координат"},
        {IDS_PRJ_T_CATEGORIES, "Категории"},
        {IDS_PRJ_T_DATUMS, "Датумы"},
        {IDS_PRJ_T_SPHEROIDS, "Сфероиды"},
        {IDS_PRJ_T_MERIDIANS, "Главный меридиан"},
        {IDS_PRJ_T_NAME, "Наименование:"},
        {IDS_PRJ_T_TYPE, "Тип:"},
        {IDS_PRJ_T_PARAM, "Параметр %d:"},
        {IDS_PRJ_T_A, "A:"},
        {IDS_PRJ_T_RF, "RF:"},
        {IDS_PRJ_T_UNITS, "Единицы:"},
        {IDS_PRJ_T_LONGITUDE, "Долгота:"},
        {IDS_PRJ_T_OK, "OK"},
        {IDS_PRJ_T_CANCEL, "Отмена"},
        {IDS_PRJ_T_CATEGORY, "Категория:"},
        {IDS_PRJ_T_MERIDIAN_FIELD, "Меридиан:"},
        {IDS_PRJ_T_DATUM_FIELD, "Датум:"},
        {IDS_PRJ_T_SPHEROID_FIELD, "Сфероид:"},
        {IDS_PRJ_T_UNIT_FIELD, "Единица измерения:"},
        {IDS_PRJ_T_KIND, "Тип проекции:"},
        {IDS_PRJ_T_ZONE, "Зона:"},
        {IDS_PRJ_T_ADD, "Добавить в шаблон"},
        {IDS_PRJ_T_SAVE, "Сохранить в шаблон"},
        {IDS_PRJ_T_DELETE, "Удалить из шаблона"},
        {IDS_PRJ_T_CHOOSE_CATEGORY, "Выбор категории:"},
        {IDS_PRJ_T_CHOOSE_DATUM, "Выбор датума:"},
        {IDS_PRJ_T_CHOOSE_SPHEROID, "Выбор сфероида:"},
        {IDS_PRJ_T_CHOOSE_MERIDIAN, "Выбор главного меридиана:"},
        {IDS_PRJ_T_CURRENT, "Текущий:"},
        {IDS_PRJ_T_CHANGE, "Изменить"},
        {IDS_PRJ_T_NEW, "Новый"},
        {IDS_PRJ_T_SIMILAR, "Найти похожие"},
        {IDS_PRJ_T_BROWSE, "..."},
        {IDS_PRJ_T_UNKNOWN, "<не известны>"},
        {IDS_PRJ_T_POSITIVE_NUMBER, "Введите положительное целое число."},
    });
    // Callers get the one shared object, never a copy, because a ResourceModuleScope is given its
    // address. It lives until static objects are destroyed at program exit, so a pointer to it
    // stays good after any scope ends, and no caller may delete it.
    return table;
}

// The returned string is the caller's own, so it can be changed or used as a format without
// touching the table. Because a number without a row gives an empty string, a forgotten row shows
// up as a blank label or message and not as an error. Only text numbers belong here:
// IDB_PRJ_LIST_IMAGES is a picture number, but its value 7001 is also that of
// IDS_PRJ_MANAGER_MENU, so passing it would return the manager's menu path. The IDS_PRJ_T_ numbers
// count up from 20000, which makes IDS_PRJ_T_PARAM 20012, clear of the 7000 range.
std::string Text(int id)
{
    return Strings().Load(id);
}

}  // namespace projections
