#pragma once
// What every function plug-in's identification fills: its module record, and its command
// table, which the host reads as an int32 count followed by the records at the stride of
// OV_FUNCTION_IDENTIFY.

#include <cstdint>
#include <cstring>

#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"

namespace ov {

inline int FillFunctionModuleRecord(OV_MODULE_IDENTIFY* answer, const char* name)
{
    if (!answer)
        return 0;
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FUNCTION;
    std::strncpy(answer->name, name, sizeof(answer->name) - 1);
    return 1;
}

// Writes `count` records, each zeroed and then filled by fill(index, record). The count reads 0
// until the last record is in place.
template <class Fill>
int WriteFunctionTable(int* out, int count, Fill fill)
{
    if (!out)
        return 0;
    auto* bytes = reinterpret_cast<char*>(out);
    const int32_t none = 0;
    std::memcpy(bytes, &none, sizeof(none));
    for (int i = 0; i < count; ++i) {
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        fill(i, record);
        std::memcpy(bytes + sizeof(int32_t) + static_cast<size_t>(i) * sizeof(OV_FUNCTION_IDENTIFY), &record,
                    sizeof(record));
    }
    const int32_t written = count;
    std::memcpy(bytes, &written, sizeof(written));
    return 1;
}

}  // namespace ov
