/*
 * Holds the module's texts in one table and finds them by number for the copy and clear commands.
 */
#include "CopyImageStrings.h"

#include "platform/StringTable.h"

ov::ResourceModule& CopyImageStrings()
{
    // Built on the first call and kept until the program ends, so references to it stay valid.
    static ov::ResourceModule table("px_copyimage", {
        {IDS_CI_COPY, "Копировать область"},
        {IDS_CI_GROUP, "Изображение"},
        {IDS_CI_COPY_MENU, "Изображение\\Копировать область"},
        {IDS_CI_INIT_ERROR, "Ошибка инициализации нового слоя!"},
        {IDS_CI_COPYING, "Копирование выделенной области"},
        {IDS_CI_OPTIONS_SECTION, "Копирование растра"},
        {IDS_CI_PIXEL_INSIDE, "Пиксел полностью лежит в области"},
        {IDS_CI_FIXED_SIZE, "Жёсткие размеры области"},
        {IDS_CI_SMOOTH_EDGES, "Сглаживание краёв нового растра"},
        {IDS_CI_IMAGE_SECTION, "Изображение"},
        {IDS_CI_COPY_SUFFIX, "копия"},
        {IDS_CI_CLEAR, "Удалить область"},
        {IDS_CI_CLEAR_MENU, "Изображение\\Удалить область"},
    });
    return table;
}

const char* CopyImageString(int id)
{
    const char* text = CopyImageStrings().Find(id);
    // An unknown id gives an empty text and not null, so callers can build a std::string from the
    // result.
    return text ? text : "";
}
