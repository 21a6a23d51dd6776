/*
 * Publishes the plug-in's commands to the host as fixed-layout records built from one static
 * table. Each row pairs a key with text numbers, hot key, callbacks and buffer size;
 * FillCommandTable makes the plug-in's string table current, then copies the rows one by one into
 * the caller's memory, turning text numbers into single-byte texts on the way. Only row data lives
 * here: the callbacks are implemented with their own tools, and data buffers are later looked up
 * through those same callbacks by CommandBuffer.
 */
#include "CommandTable.h"

#include <cstring>

#include "context/FunctionTable.h"
#include "ChipCommands.h"
#include "DocInfoCommon.h"
#include "DocInfoStrings.h"
#include "DocumentInfoSheet.h"
#include "MagnifyingGlass.h"
#include "ViewCommands.h"
#include "WindowCapture.h"
#include "ZoomHandTools.h"
#include "context/FunctionRecords.h"
#include "context/ModuleIdentify.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace {

// One command as written in the source. Texts are string numbers rather than pointers, so they are
// resolved when the table is filled; a number of 0 means the command has no such text. A null
// enable or hook is passed on to the record as null, and buffer is the size in bytes of the data
// the command wants kept for it.
struct DocInfoRow {
    const char* key;
    int caption;
    int menu;
    int group;
    uint32_t bitmap;
    uint32_t behaviour;
    uint32_t state;
    uint32_t flags;
    uint32_t modifiers;
    uint32_t hotKey;
    OV_ExecuteProc execute;
    OV_EnableProc enable;
    OV_MessageProc hook;
    uint32_t buffer;
    int section;            // a string id, or -1 for "ATTRIBUTES_SECTION_EMPTY"
};

// Negative so that it can't collide with a string number or with 0, which leaves the section text
// unset.
constexpr int kEmptySection = -1;
// Modifier bits combine by OR: ActualZoom has kCtrl | kAlt = 3 on key 48, while FitInScreen has 2
// and FitLayerInScreen 4 on the same key, so only the modifiers tell these three apart.
constexpr uint32_t kCtrl = 2;
constexpr uint32_t kAlt = 1;
constexpr uint32_t kShift = 4;

using namespace docinfo;

// The order is the registry's: callers and macro files find the commands by these keys.
const DocInfoRow kDocInfoRows[] = {
    {"DefaultFunction", IDS_DI_POINTER, 0, IDS_DI_VIEW_GROUP, 1007, 6, 7, 1, 0, 0, DefaultFunctionExecute,
     AlwaysEnabled, DefaultFunctionHook, 0, 0},
    {"Zoom", IDS_DI_ZOOM, 0, 0, 0, 0, 4, 2, 0, 0, ZoomExecute, nullptr, nullptr, 0, 0},
    {"IncreaseZoom", IDS_DI_INCREASE, IDS_DI_INCREASE_MENU, 0, 0, 0, 4, 1, kCtrl, 187, IncreaseZoomExecute,
     ActiveDocumentRule, nullptr, 0, 0},
    {"DecreaseZoom", IDS_DI_DECREASE, IDS_DI_DECREASE_MENU, 0, 0, 0, 4, 1, kCtrl, 189, DecreaseZoomExecute,
     ActiveDocumentRule, nullptr, 0, 0},
    {"ActualZoom", IDS_DI_ACTUAL, IDS_DI_ACTUAL_MENU, IDS_DI_VIEW_GROUP, 1005, 0, 4, 1, kCtrl | kAlt, 48,
     ActualZoomExecute, ActiveDocumentRule, nullptr, 0, 0},
    {"ZoomHand", IDS_DI_ZOOM_TOOL, 0, IDS_DI_VIEW_GROUP, 143, 6, 4, 1, 0, 0, ZoomHandExecute, ActiveDocumentRule,
     ZoomHandHook, 0, kEmptySection},
    {"ScrollByHand", IDS_DI_HAND, 0, IDS_DI_VIEW_GROUP, 1001, 6, 4, 1, 0, 0, ScrollByHandExecute,
     ActiveDocumentRule, ScrollByHandHook, sizeof(HandScrollState), kEmptySection},
    {"FitInScreen", IDS_DI_FIT, IDS_DI_FIT_MENU, IDS_DI_VIEW_GROUP, 1006, 0, 4, 2, kCtrl, 48, FitInScreenExecute,
     ActiveDocumentRule, nullptr, 0, 0},
    {"FitLayerInScreen", IDS_DI_FIT_LAYER, IDS_DI_FIT_LAYER_MENU, IDS_DI_VIEW_GROUP, 1014, 0, 4, 2, kShift, 48,
     FitLayerInScreenExecute, EditLayerRule, nullptr, 0, 0},
    {"ViewChip", IDS_DI_CHIP, IDS_DI_CHIP_MENU, IDS_DI_VIEW_GROUP, 1004, 0, 4, 1, 0, 0, ViewChipExecute,
     ActiveViewRule, nullptr, 0, IDS_DI_CHIP_SECTION},
    {"ViewChipTitle2", IDS_DI_TILE2, IDS_DI_TILE2_MENU, IDS_DI_VIEW_GROUP, 1011, 0, 4, 1, 0, 0,
     ViewChipTitle2Execute, ActiveViewRule, nullptr, 0, IDS_DI_CHIP_SECTION},
    {"ViewChipTitle3", IDS_DI_TILE3, IDS_DI_TILE3_MENU, IDS_DI_VIEW_GROUP, 1010, 0, 4, 1, 0, 0,
     ViewChipTitle3Execute, ActiveViewRule, nullptr, 0, IDS_DI_CHIP_SECTION},
    {"ViewChipTitle31", IDS_DI_TILE31, IDS_DI_TILE31_MENU, IDS_DI_VIEW_GROUP, 1012, 0, 4, 1, 0, 0,
     ViewChipTitle31Execute, ActiveViewRule, nullptr, 0, IDS_DI_CHIP_SECTION},
    {"LoadChipState", IDS_DI_LOAD_CHIP, IDS_DI_LOAD_CHIP_MENU, IDS_DI_VIEW_GROUP, 1009, 0, 4, 1, 0, 0,
     LoadChipStateExecute, ActiveViewRule, nullptr, 0, IDS_DI_CHIP_SECTION},
    {"SaveChipState", IDS_DI_SAVE_CHIP, IDS_DI_SAVE_CHIP_MENU, IDS_DI_VIEW_GROUP, 1008, 0, 4, 1, 0, 0,
     SaveChipStateExecute, ChipWindowRule, nullptr, 0, 0},
    {"CloseChip", IDS_DI_CLOSE_CHIP, IDS_DI_CLOSE_CHIP_MENU, IDS_DI_VIEW_GROUP, 1017, 0, 4, 1, 0, 0,
     CloseChipExecute, ChipWindowRule, nullptr, 0, 0},
    {"RedrawWindow", IDS_DI_REDRAW, IDS_DI_REDRAW_MENU, IDS_DI_VIEW_GROUP, 1013, 0, 4, 1, 0, 0, RedrawWindowExecute,
     ActiveDocumentRule, nullptr, 0, 0},
    {"ViewBackward", IDS_DI_BACKWARD, IDS_DI_BACKWARD_MENU, IDS_DI_VIEW_GROUP, 1015, 0, 4, 1, 0, 0,
     ViewBackwardExecute, ViewBackwardEnable, nullptr, 0, 0},
    {"ViewForward", IDS_DI_FORWARD, IDS_DI_FORWARD_MENU, IDS_DI_VIEW_GROUP, 1016, 0, 4, 1, 0, 0, ViewForwardExecute,
     ViewForwardEnable, nullptr, 0, 0},
    {"PhotoScene", IDS_DI_CAPTURE, IDS_DI_CAPTURE_MENU, IDS_DI_VIEW_GROUP, 1018, 0, 4, 1, 0, 0, PhotoSceneExecute,
     ActiveDocumentRule, nullptr, 0, 0},
    {"MagnifyingGlass", IDS_DI_GLASS, IDS_DI_GLASS_MENU, IDS_DI_VIEW_GROUP, 1019, 2, 4, 1, 0, 0,
     MagnifyingGlassExecute, nullptr, MagnifyingGlassHook, sizeof(void*), IDS_DI_GLASS_SECTION},
    {"DocumentInfo", IDS_DI_DOCUMENT_INFO, IDS_DI_DOCUMENT_INFO_MENU, IDS_DI_FILE_GROUP, 3016, 0, 4, 2, 0, 0,
     DocumentInfoExecute, ActiveDocumentRule, nullptr, 0, 0},
};
constexpr int kRowCount = static_cast<int>(sizeof(kDocInfoRows) / sizeof(kDocInfoRows[0]));
// Ties the table to the count published in the header; adding or removing a row without changing
// that constant stops the build.
static_assert(kRowCount == kDocInfoCommandCount);

// A text of the table, in the records' single-byte code page.
void CopyDocInfoText(char* field, int id)
{
    // For 0 and negative numbers the field is left as it was, so this relies on the record having
    // been cleared beforehand.
    if (id > 0)
        ov::Utf8ToCp1251Field(ov::LoadResourceString(id), field, OV_FUNCTION_TEXT);
}

}  // namespace

namespace docinfo {

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "Main interface functions");
}

// The caller must supply room for the leading count and all the records, since no size is passed
// in. A null pointer gives 0 and writes nothing.
int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    // LoadResourceString takes only a number, so the plug-in's own table has to be current while
    // the rows are written. The scope must therefore be opened before WriteFunctionTable and last
    // until it returns.
    ov::ResourceModuleScope scope(&Strings());
    return ov::WriteFunctionTable(out, kRowCount, [&](int i, OV_FUNCTION_IDENTIFY& record) {
        const DocInfoRow& row = kDocInfoRows[i];
        // The key is copied directly and not looked up, because macros and callers find the
        // command by it and it must not depend on the texts.
        ov::Utf8ToCp1251Field(row.key, record.name, sizeof(record.name));
        CopyDocInfoText(record.caption, row.caption);
        CopyDocInfoText(record.menuPath, row.menu);
        CopyDocInfoText(record.group, row.group);
        // Three cases: -1 writes the literal marker, 0 writes nothing, and a positive number
        // writes the text from the table, as ViewChip does with IDS_DI_CHIP_SECTION.
        if (row.section == kEmptySection)
            ov::Utf8ToCp1251Field("ATTRIBUTES_SECTION_EMPTY", record.settingsSection, OV_FUNCTION_TEXT);
        else
            CopyDocInfoText(record.settingsSection, row.section);
        record.bitmapId = row.bitmap;
        record.behaviour = row.behaviour;
        record.state = row.state;
        record.flags = row.flags;
        record.hotKeyModifiers = row.modifiers;
        record.hotKey = row.hotKey;
        // CommandBuffer finds a command again by comparing callbacks, so a callback used for that
        // lookup should belong to one row only. The execute callbacks are all different, whereas
        // enable rules such as ActiveDocumentRule are shared by many rows.
        record.execute = row.execute;
        record.enable = row.enable;
        record.onMessage = row.hook;
        record.dataBufferSize = row.buffer;
    });
}

}  // namespace docinfo
