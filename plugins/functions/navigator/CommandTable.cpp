#include "CommandTable.h"

#include <cstring>

#include "NavigatorCommon.h"
#include "NavigatorStrings.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace navigator {

namespace {

struct NavigatorCommandRow {
    const char* key;
    int caption;
    int menu;
    OV_ExecuteProc execute;
    OV_MessageProc onMessage;
    uint32_t dataSize;
};

const NavigatorCommandRow kNavigatorCommands[kNavigatorCommandCount] = {
    {"Navigator", IDS_NAV_NAVIGATOR, IDS_NAV_NAVIGATOR_MENU, NavigatorRun, NavigatorHook, sizeof(NAVIGATOR_DATA)},
    {"ColorPicker", IDS_NAV_INFO, IDS_NAV_INFO_MENU, InfoRun, InfoHook, sizeof(COLORPICKER_DATA)},
};

}  // namespace

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    if (!answer)
        return 0;
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FUNCTION;
    std::strncpy(answer->name, "Navigator functions", sizeof(answer->name) - 1);
    return 1;
}

int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    ov::ResourceModuleScope scope(&Strings());
    auto* bytes = reinterpret_cast<char*>(out);
    const int32_t count = kNavigatorCommandCount;
    std::memcpy(bytes, &count, sizeof(count));
    for (int i = 0; i < kNavigatorCommandCount; ++i) {
        const NavigatorCommandRow& row = kNavigatorCommands[i];
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        ov::Utf8ToCp1251Field(row.key, record.name, sizeof(record.name));
        ov::Utf8ToCp1251Field(Text(row.caption), record.caption, sizeof(record.caption));
        ov::Utf8ToCp1251Field(Text(row.menu), record.menuPath, sizeof(record.menuPath));
        record.behaviour = OV_BEHAVIOUR_TOGGLE;
        record.state = OV_STATE_REST;
        record.flags = 1;
        record.execute = row.execute;
        record.onMessage = row.onMessage;
        record.dataBufferSize = row.dataSize;
        std::memcpy(bytes + 4 + static_cast<size_t>(i) * sizeof(OV_FUNCTION_IDENTIFY), &record, sizeof(record));
    }
    return 1;
}

}  // namespace navigator
