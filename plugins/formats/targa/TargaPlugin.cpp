// The module frame of the TGA plug-in: its identification, its texts and the registration of
// its format.

#include <cstring>

#include "context/Kor.h"
#include "context/ModuleIdentify.h"
#include "TargaStrings.h"
#include "platform/StringTable.h"

#include "services/FileManager.h"
#include "context/MainApp.h"

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FORMAT;
    // The copy stops one byte short of the field, so the zero left there by memset ends the name
    // whatever its length.
    std::strncpy(answer->name, "Raster Format", sizeof(answer->name) - 1);
    return 1;
}

OV_PLUGIN_EXPORT int OV_GetFormats(CKOR* context)
{
    // Must stand before the filter text is loaded, which is looked up while this scope is in
    // force.
    ov::ResourceModuleScope scope(&TgaRussianStrings());
    const std::string filter = ov::LoadResourceString(IDS_TGA_FILTER);
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    // Without a context, application or file manager nothing is registered and the caller gets 0.
    if (!files)
        return 0;
    return files->RegisterFileFormat("tga", filter.c_str(), 1, 1, 1, "RASTER");
}
