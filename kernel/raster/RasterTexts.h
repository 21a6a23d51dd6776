#pragma once
// The program's texts that the raster layer shows, loaded by number from the application's
// resource module; the known text when the module lacks it (tests, a program without its
// string table).

#include <string>

class Ckor_MainApp;

namespace ov {

enum : int {
    kTextChannel = 26,          // "Канал"
    kTextActionStopped = 63,    // "Действие прервано..."
    kTextAlphaBand = 151,       // "Альфа канал"
    kTextSettingEditable = 708, // "Установка редактируемости..."
};

std::string RasterText(Ckor_MainApp* app, int id);

}  // namespace ov
