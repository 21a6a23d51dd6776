#pragma once
// What the navigator and the information pane do alike as docking panes of a toggle command:
// the pane follows its command (showing or closing it through the docking framework runs the
// command), it learns once per layout load whether the saved layout placed it, and it is
// docked on the right when it is shown without a place.

#include <cstdint>

#include "context/FunctionRecords.h"
#include "controls/Pane.h"

class CKOR;

class CNavigatorPaneBase : public COV_Pane {
public:
    CNavigatorPaneBase(CKOR* context, OV_ExecuteProc run);

    CKOR* GetKor() const { return m_kor; }
    unsigned int GetPaneId() const { return m_paneId; }

    // Records whether the layout placed the pane (docked or floating) and left it visible.
    void NoteRestored();
    bool RestoreNoted() const { return m_restoreNoted; }
    bool WasRestored() const { return m_restored; }
    bool WasRestoredVisible() const { return m_restoredVisible; }
    void ForgetRestored() { m_restoreNoted = false; }

    // Creates the pane hidden in the main window with its persistent id (taken under the key)
    // and the caption; docking is allowed on every side.
    bool CreateIn(QMainWindow* frame, const char* caption, const char* key);
    // Docks the pane on the right when the layout gave it no place.
    void EnsureDocked();
    // The layout has loaded: run the command when the restored pane is visible and the
    // command off, dock the pane next to the sibling when the layout did not place it.
    void OnLayoutLoaded(const char* siblingKey);

    // The docking framework shows or hides the pane: the command follows.
    bool OnShowPane(bool show) override;

private:
    CKOR* m_kor;
    OV_ExecuteProc m_run;
    unsigned int m_paneId = 0;
    bool m_restoreNoted = false;
    bool m_restored = false;
    bool m_restoredVisible = false;
};
