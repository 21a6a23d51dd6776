#pragma once
// What the browser and the tree pane share: their run-time command records, the kernel's
// objects reached through the context, and their toolbar buttons.

#include <cstdint>

#include "context/FunctionRecords.h"

class CKOR;
class COV_ToolBar;
class Ckor_MainApp;
class QMainWindow;
class QMenu;
class QWidget;

namespace fileview {

Ckor_MainApp* AppOf(CKOR* kor);
QMainWindow* MainWindowOf(CKOR* kor);

// Registers a pane's command (key, toolbar picture, behaviour, state 4, callbacks); its id.
uint32_t RegisterPaneCommand(CKOR* kor, const char* key, uint32_t bitmap, uint32_t behaviour, OV_ExecuteProc execute,
                             OV_EnableProc enable);
void UnregisterPaneCommand(CKOR* kor, uint32_t& id);
// The command id of a registered key; 0 when absent.
uint32_t CommandIdByName(CKOR* kor, const char* key);

// Appends a button of a command to the toolbar: picture from the plug-in, tooltip title and
// description from string `tip`, a click runs the command. With a menu the button pops it up.
void AddCommandButton(COV_ToolBar* bar, CKOR* kor, uint32_t id, uint32_t bitmap, int tip, QMenu* menu = nullptr);
// A menu entry that runs a command.
void AddMenuCommand(QMenu* menu, CKOR* kor, uint32_t id, int text);
// Runs a command by id (no parameters, not threaded).
void RunCommandId(CKOR* kor, uint32_t id);

// Whether the execute callback got a run: no block, or the run message.
bool IsRun(const OV_PARAM* param);

}  // namespace fileview
