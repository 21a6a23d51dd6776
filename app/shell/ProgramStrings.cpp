/*
 * Keeps the program's texts in a constant table keyed by number and serves them through one
 * ResourceModule named "ORV". ProgramString loads a text from that module, which ProgramResources
 * hands out.
 */
#include "shell/ProgramStrings.h"

namespace ov {

namespace {

// The module's entry count is computed from this array, so a new text needs only a new row.
const StringEntry kStrings[] = {
    {21, "Объединение слоя %s..."},
    {23, "Orvanta"},
    {27, "Векторные стили"},
    {67, "projections.xml"},
    {68, "Ошибка загрузки файла проекций!"},
    {77, "Чтение набора стилей полигонов..."},
    {78, "Запись набора стилей полигонов..."},
    {79, "Чтение набора стилей маркеров..."},
    {80, "Запись набора стилей маркеров..."},
    {81, "Чтение набора стилей линий..."},
    {82, "Запись набора стилей линий..."},
    {83, "Чтение набора стилей текста..."},
    {84, "Запись набора стилей текста..."},
    {134, "Недостаточно свободной  памяти!"},
    {152, "Отметка"},
    {157, "Вектор"},
    {160, "Текст"},
    {306, "Все Файлы"},
    {307, "ORV Файлы"},
    {308, "Файлы изображений"},
    {309, "Векторные Файлы"},
    {425, "Вкл"},
    {426, "Выкл"},
    {7801, "Telvora"},
    {7809, "Load"},
    {7810, "- False."},
    {7811, "- Ok."},
    {7812, "- False,  not fancy dll."},
    {7813, "    Init  function    - "},
};

}  // namespace

ResourceModule* ProgramResources()
{
    // Built on the first call and shared by later ones; the caller gets a pointer to a static and
    // must not delete it.
    static ResourceModule module("ORV", kStrings, sizeof(kStrings) / sizeof(kStrings[0]));
    return &module;
}

std::string ProgramString(int id)
{
    return ProgramResources()->Load(id);
}

}  // namespace ov
