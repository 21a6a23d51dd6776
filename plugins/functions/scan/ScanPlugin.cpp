// The acquisition plug-in's two entry points; everything else is reached through its command
// records.

#include "ScanCommands.h"
#include "context/ModuleIdentify.h"

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    return scan::FillModuleRecord(answer);
}

// The buffer's type is the host's (OV_IdentifyFunctionProc); it holds the count as an int.
OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* out)
{
    return scan::FillCommandTable(static_cast<int*>(out));
}
