#include "ProjectionsStrings.h"

#include "platform/StringTable.h"

namespace projections {

ov::ResourceModule& Strings()
{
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
        {IDS_PRJ_NOTHING_SIMILAR, "<не найдены>"},
    });
    return table;
}

std::string Text(int id)
{
    return Strings().Load(id);
}

}  // namespace projections
