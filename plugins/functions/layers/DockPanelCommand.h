#pragma once
// What the docking panel commands of the plug-in answer alike: the placing of a panel once the
// saved layout has loaded, and the whole message handling of a panel command whose data buffer
// holds the panel and its shown flag (the bands and properties panels).

#include <QMainWindow>

#include <cstdint>
#include <new>

#include "LayersCommon.h"
#include "context/Functions.h"
#include "context/MainFrame.h"
#include "controls/Pane.h"
#include "platform/StringTable.h"

namespace layersfx {

// Docks the panel on the right beside the pane of the class named `beside` when the saved layout
// did not place it; brings it forward when the layout placed it and it shows.
template <class Pane>
void PlacePanelAfterLayout(CKOR* context, Pane* pane, const char* beside)
{
    auto* window = qobject_cast<QMainWindow*>(pane->parentWidget());
    const bool restored = pane->isFloating() || (window && window->dockWidgetArea(pane) != Qt::NoDockWidgetArea);
    if (!restored)
        pane->DockPane(1, AppOf(context), COV_Pane::kAlignRight, COV_Pane::kAlignAny, beside,
                       static_cast<const char*>(nullptr));
    else if (!pane->isHidden())
        pane->ActivateCommand();
}

// What tells one docking panel command from another.
template <class Data, class Pane>
struct DockPanelCommand {
    OV_ExecuteProc execute;             // the command's own execute callback: its checked state shows the panel
    Data* (*data)(CKOR*, OV_PARAM*);    // the command's data buffer
    int32_t Data::*shown;               // the data's flag: 0 once the panel is made, 1 once shown
    void (*closing)(Pane&) = nullptr;   // before the panel is destroyed at the program's end
    void (*afterShow)(Pane&) = nullptr; // once the panel shows
};

// The command's execute callback: makes the panel at the start, places it beside the layers
// panel once the layout has loaded, hides it when the tool goes, destroys it at the program's
// end, and shows it over the active document or hides it as the command's checked state says
// on a run, all under the frame's resources. False for another message or when anything throws.
template <class Data, class Pane>
bool RunDockPanelCommand(CKOR* context, OV_PARAM* param, const DockPanelCommand<Data, Pane>& command)
{
    try {
        Ckor_MainFrame* frame = FrameOf(context);
        ov::ResourceModuleScope frameState(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
        Data* data = command.data(context, param);
        const uint32_t message = param ? param->message : FNMSG_EXECUTE;
        Pane* pane = data ? data->panel : nullptr;
        switch (message) {
        case FNMSG_LOAD_STATE:
            if (!data)
                return true;
            data->panel = new (std::nothrow) Pane(context, data);
            data->*command.shown = 0;
            return true;
        case FNMSG_LAYOUT_LOADED:
            if (pane)
                PlacePanelAfterLayout(context, pane, "CLayersPanel");
            return true;
        case FNMSG_TOOL_DEACTIVATE:
            if (pane)
                pane->HidePanel();
            return true;
        case FNMSG_APP_CLOSING:
            if (pane) {
                pane->HidePanel();
                if (command.closing)
                    command.closing(*pane);
                delete pane;
                data->panel = nullptr;
            }
            return true;
        case FNMSG_EXECUTE: {
            if (!pane)
                return true;
            Ckor_fncFunctions* functions = FunctionsOf(context);
            const int self = functions ? functions->GetFuncIndex(command.execute) : -1;
            if (self >= 0 && (CommandState(context, self) & OV_STATE_CHECKED)) {
                pane->SetDocument(ActiveDocument(context));
                pane->QDockWidget::setVisible(true);
                pane->raise();
                data->*command.shown = 1;
                if (command.afterShow)
                    command.afterShow(*pane);
            } else {
                pane->HidePanel();
            }
            return true;
        }
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

}  // namespace layersfx
