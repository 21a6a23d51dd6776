// The file browser plug-in's two entry points; everything else is reached through the command
// records.

#include "CommandTable.h"
#include "context/ModuleIdentify.h"

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    return fileview::FillModuleRecord(answer);
}

OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* out)
{
    return fileview::FillCommandTable(static_cast<int*>(out));
}
