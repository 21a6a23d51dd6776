#pragma once
// The layers panel's toolbar: the pane sets its buttons up and routes their commands; the
// toolbar gives each button its tooltip (the short text) and description (the long one).

#include <QString>

#include "controls/ToolBar.h"

class CLayersPanel;

class CLayersToolBar : public COV_ToolBar {
    Q_OBJECT
public:
    explicit CLayersToolBar(CKOR* kor);

    // The button under a point of the toolbar: its command id (0 for id -1), or -1 for none.
    // With `tip` and `description` the button must have a tooltip: -1 without one.
    int OnToolHitTest(const QPoint& point, QString* tip = nullptr, QString* description = nullptr) const;
    // The texts of a button id: false for an id that has none.
    bool ToolTipOf(unsigned int id, QString* tip, QString* description) const;
    void SetPanel(CLayersPanel* panel) { m_panel = panel; }

private:
    CLayersPanel* m_panel = nullptr;
};
