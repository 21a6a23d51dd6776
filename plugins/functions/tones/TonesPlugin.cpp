// The tone plug-in's two entry points; everything else is reached through the command records.

#include "CommandTable.h"
#include "context/ModuleIdentify.h"

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    return tones::FillModuleRecord(answer);
}

OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, int* out)
{
    return tones::FillCommandTable(out);
}
