#pragma once
// What both panes of the navigator plug-in share: the commands' data buffers, the main frame
// and its active view, the test whether a view counts, and the document's size in pixels.

#include <cstdint>

#include "context/FunctionRecords.h"

class CColorPickerPanel;
class CKOR;
class CNavigatorPanel;
class COrvView;
class Ckor_Document;
class Ckor_MainFrame;
class Ckor_View;
class QMainWindow;

// The "Navigator" command's data buffer, owned by the function registry (zeroed).
struct NAVIGATOR_DATA {
    CNavigatorPanel* pane;   // null before FNMSG_LOAD_STATE and after FNMSG_APP_CLOSING
    int32_t shown;           // 1 while the command has the pane shown
};
static_assert(sizeof(NAVIGATOR_DATA) == 16);

// The "ColorPicker" command's data buffer.
struct COLORPICKER_DATA {
    CColorPickerPanel* pane;
    int32_t shown;
    int32_t colorMode;     // 0 the raster's own mode, else 1 to 6
    int32_t showPercent;   // 0 values, 1 percentages
    int32_t coordUnit;     // 0 document unit, 1 pixels, 2 mm, 3 cm, 4 inches
};
static_assert(sizeof(COLORPICKER_DATA) == 24);

namespace navigator {

constexpr int kMapViewKind = 4;

bool NavigatorRun(CKOR* context, OV_PARAM* param);
void NavigatorHook(CKOR* context, OV_PARAM* param);
bool InfoRun(CKOR* context, OV_PARAM* param);
void InfoHook(CKOR* context, OV_PARAM* param);

// The registry index of the command whose run callback is `run`; -1 without one.
int CommandIndex(CKOR* context, OV_ExecuteProc run);
// The command's state bits; 0 without the command.
uint32_t CommandState(CKOR* context, OV_ExecuteProc run);
// The command's data buffer; null without a context, an application or the command.
void* CommandData(CKOR* context, OV_ExecuteProc run);
// Runs the command as a menu choice (message 0) or with FNMSG_TOOL_DEACTIVATE.
void RunCommand(CKOR* context, OV_ExecuteProc run, uint32_t message);

Ckor_MainFrame* FrameOf(CKOR* context);
QMainWindow* FrameWindow(CKOR* context);
// The view as a map view of a window that is not a preview; null otherwise.
COrvView* UsableView(Ckor_View* view);
// The active document's view: the main frame's active map view when it shows that
// document, else the document's first map view; null without an active document.
Ckor_View* ActiveDocumentView(CKOR* context);
// Width and height of the document in pixels.
void DocumentPixels(Ckor_Document* document, int64_t* width, int64_t* height);

// Once per layout load, before either pane acts on it: whether the docking layout placed
// each pane and whether it left it visible.
void NoteRestoredPanes(CKOR* context);

}  // namespace navigator
