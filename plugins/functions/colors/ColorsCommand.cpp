/*
 * Registers the colour sheet as one toggle command and runs it: the command opens or closes the
 * sheet, and loads or saves its rectangle, visibility and model in the application's settings. The
 * state lives in the data buffer of the command's registry record, so both entry points fetch it
 * through FindState and do nothing without it. The pointer state->sheet marks an open sheet:
 * OpenSheet sets it just before showing, and CloseSheet clears it once the sheet is destroyed.
 */
#include "ColorsCommand.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

#include "context/FunctionTable.h"
#include "ColorSheet.h"
#include "ColorsStrings.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/ModuleIdentify.h"
#include "core/Attributes.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace colors {

namespace {

void CopyText(char* field, int id)
{
    ov::Utf8ToCp1251Field(ov::LoadResourceString(id), field, OV_FUNCTION_TEXT);
}

Ckor_Attributes* SettingsOf(CKOR* context)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    return app ? app->GetAttributes() : nullptr;
}

// Null when there is no main frame or it is not a QWidget; callers then go on without a parent or
// an activation.
QWidget* FrameWindow(CKOR* context)
{
    return context ? dynamic_cast<QWidget*>(context->GetMainFrame()) : nullptr;
}

// The rectangle is the window's, frame included: the left and top place the frame (as the
// stored rectangle is read back from it), the size is the sheet's own.
void PlaceSheet(QWidget* sheet, const ov::RECT& r)
{
    sheet->move(r.left, r.top);
    sheet->resize(r.right - r.left, r.bottom - r.top);
}

}  // namespace

int FillModuleRecord(OV_MODULE_IDENTIFY* answer)
{
    return ov::FillFunctionModuleRecord(answer, "Color");
}

int FillCommandTable(int* out)
{
    if (!out)
        return 0;
    ov::ResourceModuleScope scope(&Strings());
    return ov::WriteFunctionTable(out, 1, [](int, OV_FUNCTION_IDENTIFY& record) {
        ov::Utf8ToCp1251Field(kCommandKey, record.name, sizeof(record.name));
        CopyText(record.caption, IDS_COLOR_CAPTION);
        CopyText(record.menuPath, IDS_COLOR_MENU);
        record.bitmapId = 4013;
        record.behaviour = OV_BEHAVIOUR_TOGGLE;
        record.state = OV_STATE_REST;
        record.flags = 1;
        record.execute = ColorSamplesExecute;
        record.onMessage = ColorSamplesMessage;
        // FindState checks the record's buffer against the size of this same type before casting,
        // and finds the record by the ColorSamplesExecute pointer set above, so these must stay in
        // step.
        record.dataBufferSize = sizeof(COLOR_SHEET_STATE);
    });
}

COLOR_SHEET_STATE* FindState(CKOR* context)
{
    if (!context || !context->GetMainFrame() || !context->GetApp())
        return nullptr;
    Ckor_fncFunctions* functions = context->GetApp()->GetFncFunctions();
    if (!functions)
        return nullptr;
    const int index = functions->GetFuncIndex(static_cast<OV_ExecuteProc>(ColorSamplesExecute));
    if (index < 0)
        return nullptr;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof(record));
    // A buffer smaller than the structure is refused, as callers write through the returned
    // pointer. The record is a local copy, but the buffer it points to is the shared state.
    if (functions->GetFunctionInfo(index, &record) != 1 || record.dataBufferSize < sizeof(COLOR_SHEET_STATE))
        return nullptr;
    return static_cast<COLOR_SHEET_STATE*>(record.dataBuffer);
}

// Items found overwrite the state. Missing ones are added with defaults: the rectangle as the
// state already has it, not visible, and model 1. Without settings the state stays as it was.
void ReadSheetSettings(Ckor_Attributes* settings, COLOR_SHEET_STATE* state)
{
    if (!settings || !state)
        return;
    const std::string section = Text(IDS_COLOR_SECTION);
    const std::string posKey = Text(IDS_COLOR_DIALOG_POS);
    const std::string visibleKey = Text(IDS_COLOR_VISIBLE);
    const std::string modelKey = Text(IDS_COLOR_MODEL);
    if (Ckor_AttributeValue* item = settings->Item(section.c_str(), posKey.c_str())) {
        // A hand-edited or older item may be shorter than the rectangle: only its own bytes are
        // copied, over a zero rectangle.
        int32_t rect[4] = {0, 0, 0, 0};
        // An item of 8 bytes fills left and top and leaves right and bottom at 0; one longer than
        // 16 bytes is cut at 16.
        if (item->GetData())
            std::memcpy(rect, item->GetData(), std::min<uint32_t>(item->GetSize(), sizeof(rect)));
        state->left = rect[0];
        state->top = rect[1];
        state->right = rect[2];
        state->bottom = rect[3];
    } else {
        const int32_t rect[4] = {state->left, state->top, state->right, state->bottom};
        if (Ckor_AttributeValue* added = settings->Add(section.c_str(), posKey.c_str(), 0, sizeof(rect), 4))
            added->SetData(rect, sizeof(rect), 0);
    }
    if (Ckor_AttributeValue* item = settings->Item(section.c_str(), visibleKey.c_str())) {
        state->visible = item->GetBool();
    } else {
        state->visible = 0;
        if (Ckor_AttributeValue* added = settings->Add(section.c_str(), visibleKey.c_str(), OV_ATTR_BOOL, 0, 4))
            added->SetBool(0, 0);
    }
    if (Ckor_AttributeValue* item = settings->Item(section.c_str(), modelKey.c_str())) {
        state->model = item->GetInt();
    } else {
        state->model = 1;
        if (Ckor_AttributeValue* added = settings->Add(section.c_str(), modelKey.c_str(), OV_ATTR_INT, 0, 4))
            added->SetInt(1, 0);
    }
}

void WriteSheetSettings(Ckor_Attributes* settings, const COLOR_SHEET_STATE* state)
{
    if (!settings || !state)
        return;
    const std::string section = Text(IDS_COLOR_SECTION);
    const int32_t rect[4] = {state->left, state->top, state->right, state->bottom};
    if (Ckor_AttributeValue* item = settings->Add(section.c_str(), Text(IDS_COLOR_DIALOG_POS).c_str(), 0, sizeof(rect), 4))
        item->SetData(rect, sizeof(rect), 0);
    if (Ckor_AttributeValue* item = settings->Add(section.c_str(), Text(IDS_COLOR_VISIBLE).c_str(), OV_ATTR_BOOL, 0, 4))
        item->SetBool(state->visible, 0);
    if (Ckor_AttributeValue* item = settings->Add(section.c_str(), Text(IDS_COLOR_MODEL).c_str(), OV_ATTR_INT, 0, 4))
        item->SetInt(state->model, 0);
}

// Places the sheet's left edge 569 pixels before the client's right edge, which leaves 300 beside
// its own 269, and its top a hundredth of the client height below the frame's top. With the window
// at (100, 50) and a 1200 x 800 client, left is 100 + 1200 - 569 = 731, right is 1000 and top is
// 50 + 8 = 58.
ov::RECT FirstSheetRect(const ov::RECT& frameWindow, const ov::RECT& frameClient, int height)
{
    ov::RECT r;
    r.left = frameWindow.left + frameClient.right - 569;
    r.top = frameWindow.top + frameClient.bottom / 100;
    r.right = r.left + 269;
    r.bottom = r.top + height;
    return r;
}

void OpenSheet(CKOR* context, COLOR_SHEET_STATE* state)
{
    if (!context || !state || state->sheet)
        return;
    Ckor_MainApp* app = context->GetApp();
    QWidget* frame = FrameWindow(context);
    auto* sheet = new CColorSamplesSheet(context, state, frame);
    ov::RECT r{state->left, state->top, state->right, state->bottom};
    // Four zeros count as no stored position; ReadSheetSettings also yields them for an item
    // without data.
    if (r.left != 0 || r.top != 0 || r.right != 0 || r.bottom != 0) {
        if (app)
            app->CheckDialogRect(&r);
        state->left = r.left;
        state->top = r.top;
        state->right = r.right;
        state->bottom = r.bottom;
        PlaceSheet(sheet, r);
        sheet->FitToColorPage();
    } else {
        ov::RECT window{0, 0, 0, 0};
        ov::RECT client{0, 0, 0, 0};
        if (frame) {
            const QRect g = frame->frameGeometry();
            window = ov::RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
            client = ov::RECT{0, 0, frame->width(), frame->height()};
        }
        // The sheet still has the height of 200 from its constructor here, so the bottom lies 200
        // below the top.
        r = FirstSheetRect(window, client, sheet->height());
        if (app)
            app->CheckDialogRect(&r);
        PlaceSheet(sheet, r);
    }
    sheet->Start();
    // Set after Start, so that ColorSamplesMessage ignores colour messages arriving while the
    // pages start.
    state->sheet = sheet;
    sheet->show();
    if (frame)
        frame->activateWindow();
}

void CloseSheet(CKOR* context, COLOR_SHEET_STATE* state)
{
    if (!state)
        return;
    // The order matters: StoreRect needs the living window, the settings need the rectangle it
    // stores, and the deletion follows. With no sheet the settings are still written.
    CColorSamplesSheet* sheet = state->sheet;
    if (sheet)
        sheet->StoreRect();
    WriteSheetSettings(SettingsOf(context), state);
    // The pages write their own settings while they are destroyed.
    delete sheet;
    state->sheet = nullptr;
    if (QWidget* frame = FrameWindow(context))
        frame->activateWindow();
}

bool ColorSamplesExecute(CKOR* context, OV_PARAM* param)
{
    ov::ResourceModuleScope scope(&Strings());
    COLOR_SHEET_STATE* state = FindState(context);
    if (!state)
        return false;
    const uint32_t message = param ? param->message : FNMSG_EXECUTE;
    switch (message) {
    // Both messages toggle: whether the sheet opens or closes depends on state->sheet alone, not
    // on which message came.
    case FNMSG_EXECUTE:
    case FNMSG_TOOL_DEACTIVATE:
        if (state->sheet)
            CloseSheet(context, state);
        else
            OpenSheet(context, state);
        return true;
    case FNMSG_LOAD_STATE:
        ReadSheetSettings(SettingsOf(context), state);
        if (state->visible == 1) {
            // FindState has succeeded by now, which proves that the application and its function
            // registry exist.
            Ckor_fncFunctions* functions = context->GetApp()->GetFncFunctions();
            functions->DoFunction(functions->GetFuncIndexByName(kCommandKey), nullptr, 0);
        }
        return true;
    case FNMSG_APP_CLOSING:
        // Must come before CloseSheet, which writes visible to the settings and clears the pointer
        // it is derived from.
        state->visible = state->sheet ? 1 : 0;
        if (state->sheet)
            CloseSheet(context, state);
        else
            WriteSheetSettings(SettingsOf(context), state);
        return true;
    default:
        return false;
    }
}

void ColorSamplesMessage(CKOR* context, OV_PARAM* param)
{
    ov::ResourceModuleScope scope(&Strings());
    COLOR_SHEET_STATE* state = FindState(context);
    if (!state || !state->sheet || !param || param->message != FNMSG_COLOR_CHANGED)
        return;
    // The sender goes along so that the sheet can skip what its own colour page announced.
    state->sheet->OnColorChanged(param->wParam, param->object);
}

}  // namespace colors
