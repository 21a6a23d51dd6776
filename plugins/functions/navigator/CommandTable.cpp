/*
 * Fills the records that tell the program what the plug-in offers: one for the module and a table
 * with its two commands. A row ties a command's key and captions to its run callback, its message
 * hook and the size of its data buffer, so a new command needs a row and a larger
 * kNavigatorCommandCount.
 */
#include "CommandTable.h"

#include <cstring>

#include "context/FunctionTable.h"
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
    return ov::FillFunctionModuleRecord(answer, "Navigator functions");
}

int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    ov::ResourceModuleScope scope(&Strings());
    return ov::WriteFunctionTable(out, kNavigatorCommandCount, [&](int i, OV_FUNCTION_IDENTIFY& record) {
        const NavigatorCommandRow& row = kNavigatorCommands[i];
        ov::Utf8ToCp1251Field(row.key, record.name, sizeof(record.name));
        ov::Utf8ToCp1251Field(Text(row.caption), record.caption, sizeof(record.caption));
        ov::Utf8ToCp1251Field(Text(row.menu), record.menuPath, sizeof(record.menuPath));
        record.behaviour = OV_BEHAVIOUR_TOGGLE;
        record.state = OV_STATE_REST;
        record.flags = 1;
        record.execute = row.execute;
        record.onMessage = row.onMessage;
        // Must stay the size of the struct that the row's callbacks cast the buffer to, or they
        // would read and write past its end.
        record.dataBufferSize = row.dataSize;
    });
}

}  // namespace navigator
