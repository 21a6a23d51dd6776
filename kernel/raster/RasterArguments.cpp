/*
 * Defines the destructors of the raster commands' argument interfaces and looks up the raster
 * layer's texts: the program's string table is asked first, then a few built-in Russian wordings,
 * and an unknown id gives an empty string.
 */
#include "raster/RasterArguments.h"

#include "context/MainApp.h"
#include "platform/StringTable.h"
#include "raster/RasterTexts.h"

// The interfaces' type information lives here, once, for the kernel and every plug-in.
ICarg_AUTOLEVELS_DATA::~ICarg_AUTOLEVELS_DATA() = default;
ICarg_ColorMode::~ICarg_ColorMode() = default;
ICarg_FreeRotate::~ICarg_FreeRotate() = default;

namespace ov {

std::string RasterText(Ckor_MainApp* app, int id)
{
    // Without a program object or a string table the lookup goes straight to the built-in
    // wordings.
    if (const ResourceModule* module = app ? app->GetModuleState() : nullptr)
        if (const char* text = module->Find(id))
            return text;
    switch (id) {
    case kTextChannel:
        return "Канал";
    case kTextActionStopped:
        return "Действие прервано...";
    case kTextAlphaBand:
        return "Альфа канал";
    case kTextSettingEditable:
        return "Установка редактируемости...";
    default:
        return {};
    }
}

}  // namespace ov
