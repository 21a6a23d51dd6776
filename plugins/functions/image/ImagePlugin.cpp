/*
 * Fills the host's identity record, zeroing it first so that the bounded name copy stays
 * terminated and unset fields read zero.
 */
#include "context/ModuleIdentify.h"

#include <cstring>

OV_PLUGIN_EXPORT int OV_Identify(CKOR*, OV_MODULE_IDENTIFY* answer)
{
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FUNCTION;
    std::strncpy(answer->name, "Raster functions", sizeof(answer->name) - 1);
    return 1;
}
