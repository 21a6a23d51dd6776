// The rotation module's two entry points; the command is reached through its record.

#include "FreeRotate.h"
#include "context/ModuleIdentify.h"

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    return rotatefx::FillModuleRecord(answer);
}

OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* out)
{
    return rotatefx::FillCommandTable(static_cast<int*>(out));
}
