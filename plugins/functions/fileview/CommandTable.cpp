#include "CommandTable.h"

#include <cstring>

#include "FileViewHub.h"
#include "FileViewStrings.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace fileview {

namespace {

void CopyText(char* field, int id)
{
    if (id)
        ov::Utf8ToCp1251Field(ov::LoadResourceString(id), field, OV_FUNCTION_TEXT);
}

}  // namespace

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    if (!answer)
        return 0;
    std::memset(answer, 0, sizeof(*answer));
    answer->code = OV_IDENTIFY_CODE;
    answer->version = OV_PLUGIN_VERSION;
    answer->kind = OV_PLUGIN_KIND_FUNCTION;
    std::strncpy(answer->name, "FileView functions", sizeof(answer->name) - 1);
    return 1;
}

int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    ov::ResourceModuleScope scope(&Strings());
    struct Row {
        const char* key;
        int caption;
        int menu;
        OV_ExecuteProc execute;
        OV_EnableProc enable;
        OV_MessageProc hook;
        uint32_t buffer;
    };
    const Row rows[kFileViewCommandCount] = {
        {"FileViewFunc", IDS_FV_UMBRELLA, 0, FileViewFuncExecute, FileViewFuncEnable, FileViewFuncMessage,
         sizeof(FileViewState)},
        {"FileViewPanel", IDS_FV_TREE_PANEL, IDS_FV_TREE_PANEL_MENU, FileViewPanelExecute, nullptr, nullptr, 0},
        {"BrowserPanel", IDS_FV_BROWSER_PANEL, IDS_FV_BROWSER_PANEL_MENU, BrowserPanelExecute, nullptr, nullptr, 0},
    };
    auto* bytes = reinterpret_cast<char*>(out);
    const int32_t count = kFileViewCommandCount;
    std::memcpy(bytes, &count, sizeof(count));
    for (int i = 0; i < kFileViewCommandCount; ++i) {
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        ov::Utf8ToCp1251Field(rows[i].key, record.name, sizeof(record.name));
        CopyText(record.caption, rows[i].caption);
        CopyText(record.menuPath, rows[i].menu);
        record.behaviour = OV_BEHAVIOUR_TOGGLE;
        record.state = OV_STATE_REST;
        record.flags = 1;
        record.execute = rows[i].execute;
        record.enable = rows[i].enable;
        record.onMessage = rows[i].hook;
        record.dataBufferSize = rows[i].buffer;
        std::memcpy(bytes + 4 + static_cast<size_t>(i) * sizeof(OV_FUNCTION_IDENTIFY), &record, sizeof(record));
    }
    return 1;
}

}  // namespace fileview
