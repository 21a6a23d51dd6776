// The module frame of the ERDAS IMAGINE plug-in: its identification and the registration of
// its format.

#include <cstring>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/ModuleIdentify.h"
#include "services/FileManager.h"

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    if (!answer)
        return 0;
    // Clearing the whole record also supplies the name's terminator, since strncpy below is held
    // to one byte less than the array.
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FORMAT;
    std::strncpy(answer->name, "Raster Format", sizeof(answer->name) - 1);
    return 1;
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* context)
{
    try {
        // A missing context, application or file manager ends in 0, and so does any exception, so
        // that nothing is thrown across the module's C-style entry point.
        Ckor_MainApp* app = context ? context->GetApp() : nullptr;
        Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
        if (!files)
            return 0;
        return files->RegisterFileFormat("img", "Erdas Imagine File Format (*.img)", 1, 1, 1, "RASTER");
    } catch (...) {
        return 0;
    }
}
