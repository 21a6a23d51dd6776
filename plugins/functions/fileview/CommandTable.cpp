/*
 * Describes the plug-in to its host: one module record, and three command records built from a
 * local table of rows. A single lambda turns each row into a record, converting the texts to fixed
 * CP1251 fields.
 */
#include "CommandTable.h"

#include <cstring>

#include "context/FunctionTable.h"
#include "FileViewHub.h"
#include "FileViewStrings.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace fileview {

namespace {

// An id of 0 leaves the field untouched, which is how the umbrella command ends up with no menu
// path.
void CopyText(char* field, int id)
{
    if (id)
        ov::Utf8ToCp1251Field(ov::LoadResourceString(id), field, OV_FUNCTION_TEXT);
}

}  // namespace

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "FileView functions");
}

int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    // The scope must stay alive through the table writing, since CopyText looks its ids up in the
    // current resource module.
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
    return ov::WriteFunctionTable(out, kFileViewCommandCount, [&](int i, OV_FUNCTION_IDENTIFY& record) {
        ov::Utf8ToCp1251Field(rows[i].key, record.name, sizeof(record.name));
        CopyText(record.caption, rows[i].caption);
        CopyText(record.menuPath, rows[i].menu);
        record.behaviour = OV_BEHAVIOUR_TOGGLE;
        record.state = OV_STATE_REST;
        record.flags = 1;
        record.execute = rows[i].execute;
        record.enable = rows[i].enable;
        record.onMessage = rows[i].hook;
        // FindState rejects a buffer smaller than FileViewState, so the umbrella row's size must
        // keep matching that type.
        record.dataBufferSize = rows[i].buffer;
    });
}

}  // namespace fileview
