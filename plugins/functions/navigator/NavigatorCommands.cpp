// The run callbacks and message hooks of the "Navigator" and "ColorPicker" commands.

#include <QMainWindow>

#include <exception>
#include <new>

#include "ColorPickerPanel.h"
#include "NavigatorCommon.h"
#include "NavigatorPanel.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "platform/StringTable.h"
#include "view/Preview.h"

namespace navigator {

namespace {

// Window messages of views and the main frame, as the hooks receive them.
enum : uint32_t {
    // These are the numbers of the Windows messages of the same meaning, so they cannot be chosen
    // freely.
    kWmCreate = 1,
    kWmDestroy = 2,
    kWmSize = 5,
    kWmSetFocus = 7,
    kWmCommand = 273,
    kWmHScroll = 276,
    kWmVScroll = 277,
    kWmMouseMove = 512,
    kWmLButtonDown = 513,
    kWmRButtonDown = 516,
    kWmMouseLeave = 675,
};

// The message's point: x in the low, y in the high 16 bits of word 2, both signed.
int PointX(intptr_t w) { return static_cast<int16_t>(static_cast<uint32_t>(w) & 0xFFFF); }
// The 16-bit cast restores the sign: 0xFFF60014 gives x = 20 and y = -10, a point above the view,
// which can arise when a drag leaves it.
int PointY(intptr_t w) { return static_cast<int16_t>((static_cast<uint32_t>(w) >> 16) & 0xFFFF); }

// The run callbacks switch to the main frame's module state: the panes are windows of it.
class FrameModuleScope {
public:
    // Without a main frame the module already current is selected again, so nothing changes for
    // the callback.
    explicit FrameModuleScope(CKOR* context)
        : m_scope(FrameOf(context) ? FrameOf(context)->GetModuleState() : ov::CurrentResourceModule())
    {
    }

private:
    ov::ResourceModuleScope m_scope;
};

// A hook's data: the registry hands the command's buffer along with every message it delivers;
// looking the record up again at each mouse move would cost more than the readout itself.
void* HookData(CKOR* context, const OV_PARAM* param, OV_ExecuteProc run)
{
    if (param && param->dataBuffer)
        return param->dataBuffer;
    return CommandData(context, run);
}

bool IsRunMessage(const OV_PARAM* param)
{
    // A call without a param counts as a plain run, matching the FNMSG_EXECUTE the run callbacks
    // assume for it.
    return !param || param->message == FNMSG_EXECUTE;
}

// Hides a pane; the navigator first lets go of its view, so that a hidden pane never holds a
// view or a document that may go while it hears nothing.
void HideNavigator(NAVIGATOR_DATA* data)
{
    // Cleared first: NavigatorHook returns at once while it is 0, so messages that arrive during
    // the hiding no longer reach the pane.
    data->shown = 0;
    data->pane->SetView(nullptr);
    data->pane->ShowPane(false, false, false);
}

}  // namespace

// Drives the life of the navigator pane by message: loading the state creates it, a run shows or
// hides it, closing deletes it. The pane's pointer lives in the command's data, where
// NavigatorHook finds it. False means that the message was not handled, the data was missing or a
// standard exception was caught.
bool NavigatorRun(CKOR* context, OV_PARAM* param)
{
    auto* data = static_cast<NAVIGATOR_DATA*>(CommandData(context, NavigatorRun));
    if (!data)
        return false;
    try {
        FrameModuleScope scope(context);
        const uint32_t message = param ? param->message : FNMSG_EXECUTE;
        if (message == FNMSG_LOAD_STATE) {
            QMainWindow* frame = FrameWindow(context);
            if (!frame)
                return true;
            // The command's data owns the pane from here on. A failed allocation or CreatePane
            // leaves null there, and the later branches and the hook test for it.
            auto* pane = new (std::nothrow) CNavigatorPanel(context, data);
            if (pane && !pane->CreatePane(frame)) {
                delete pane;
                pane = nullptr;
            }
            data->pane = pane;
            data->shown = 0;
            return true;
        }
        if (IsRunMessage(param)) {
            if (!data->pane)
                return true;
            // The state is read here, not changed: a run with the command checked shows the pane,
            // otherwise it hides it.
            if (CommandState(context, NavigatorRun) & OV_STATE_CHECKED) {
                Ckor_MainFrame* frame = FrameOf(context);
                Ckor_View* active = frame ? frame->GetActiveView(kMapViewKind) : nullptr;
                // Null is passed on so that the pane drops its old view; an active view that is
                // not usable leaves the earlier one in place.
                if (UsableView(active) || !active)
                    data->pane->SetView(active);
                data->pane->EnsureDocked();
                data->pane->ShowPane(true, false, true);
                // Showing the navigator brings up the information pane too, provided that command
                // is registered and not checked yet; one already checked is not run again.
                if (CommandIndex(context, InfoRun) >= 0 && !(CommandState(context, InfoRun) & OV_STATE_CHECKED))
                    RunCommand(context, InfoRun, 0);
                // Set last, so a pane coming back from hidden gets no hook messages while it is
                // being docked and shown.
                data->shown = 1;
            } else {
                HideNavigator(data);
            }
            return true;
        }
        switch (message) {
        case FNMSG_TOOL_DEACTIVATE:
            if (data->pane)
                HideNavigator(data);
            return true;
        case FNMSG_APP_CLOSING:
            // The program is closing: the pane goes without running its command again.
            if (data->pane) {
                data->shown = 0;
                data->pane->SetView(nullptr);
                data->pane->hide();
                delete data->pane;
                // Cleared so that later messages find no pane instead of a deleted one.
                data->pane = nullptr;
            }
            return true;
        case FNMSG_LAYOUT_LOADED:
            if (data->pane)
                data->pane->OnLayoutLoaded("CColorPickerPanel");
            return true;
        default:
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

void NavigatorHook(CKOR* context, OV_PARAM* param)
{
    auto* data = static_cast<NAVIGATOR_DATA*>(HookData(context, param, NavigatorRun));
    // While the pane is hidden or not created, messages are dropped, so NavigatorRun has to set
    // the view anew when it shows the pane.
    if (!data || !data->pane || !param || !data->shown)
        return;
    CNavigatorPanel* pane = data->pane;
    try {
        switch (param->message) {
        case kWmCreate:
        case kWmSize:
        case kWmHScroll:
        case kWmVScroll:
        case FNMSG_VIEW_SCROLLED:
        case FNMSG_LAYER_CHANGED:
        case FNMSG_ZOOM_CHANGED:
        case FNMSG_LAYER_EDIT:
            pane->Refresh();
            break;
        case FNMSG_DOCUMENT_DESTROYED:
            // The preview lets go of a document that is going before anything else reads it.
            if (pane->GetPreview() && param->object &&
                param->object == static_cast<void*>(pane->GetPreview()->GetDocument()))
                pane->SetView(nullptr);
            pane->Refresh();
            break;
        case kWmDestroy:
            // Only the view shown in the pane matters; closing another leaves it untouched.
            if (param->object && static_cast<Ckor_View*>(param->object) == pane->GetCurrentView())
                pane->SetView(nullptr);
            break;
        case kWmSetFocus:
        case FNMSG_DOCUMENT_NEW:
            pane->FitPreview();
            pane->Refresh();
            break;
        case kWmCommand: {
            // A Windows command word: the control's id in the low 16 bits, the notification code
            // in the high ones, so 0x00010005 gives 5 and 1.
            const uint32_t word = static_cast<uint32_t>(param->wParam);
            pane->OnControlCommand(word & 0xFFFF, word >> 16);
            break;
        }
        default:
            break;
        }
    } catch (const std::exception&) {
    }
}

// Does for the information pane what NavigatorRun does for the navigator, with the same messages
// and the same meaning of the result.
bool InfoRun(CKOR* context, OV_PARAM* param)
{
    auto* data = static_cast<COLORPICKER_DATA*>(CommandData(context, InfoRun));
    if (!data)
        return false;
    try {
        FrameModuleScope scope(context);
        const uint32_t message = param ? param->message : FNMSG_EXECUTE;
        if (message == FNMSG_LOAD_STATE) {
            QMainWindow* frame = FrameWindow(context);
            if (!frame)
                return true;
            auto* pane = new (std::nothrow) CColorPickerPanel(context, data);
            if (pane && !pane->CreatePane(frame)) {
                delete pane;
                pane = nullptr;
            }
            data->pane = pane;
            data->shown = 0;
            return true;
        }
        if (IsRunMessage(param)) {
            if (!data->pane)
                return true;
            if (CommandState(context, InfoRun) & OV_STATE_CHECKED) {
                Ckor_MainFrame* frame = FrameOf(context);
                Ckor_View* active = frame ? frame->GetActiveView(kMapViewKind) : nullptr;
                if (UsableView(active) || !active)
                    data->pane->SetTrackedView(active);
                data->pane->EnsureDocked();
                data->pane->ShowPane(true, false, true);
                data->shown = 1;
            } else {
                data->shown = 0;
                data->pane->ShowPane(false, false, false);
            }
            return true;
        }
        switch (message) {
        case FNMSG_TOOL_DEACTIVATE:
            if (data->pane) {
                data->shown = 0;
                data->pane->ShowPane(false, false, false);
            }
            return true;
        case FNMSG_APP_CLOSING:
            if (data->pane) {
                data->shown = 0;
                data->pane->hide();
                delete data->pane;
                data->pane = nullptr;
            }
            return true;
        case FNMSG_LAYOUT_LOADED:
            if (data->pane)
                data->pane->OnLayoutLoaded("CNavigatorPanel");
            return true;
        default:
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

void InfoHook(CKOR* context, OV_PARAM* param)
{
    auto* data = static_cast<COLORPICKER_DATA*>(HookData(context, param, InfoRun));
    if (!data || !data->pane || !param || !data->shown)
        return;
    CColorPickerPanel* pane = data->pane;
    try {
        // The cast fits view messages only; for others the object may be something else, so the
        // pointer is compared below and not dereferenced.
        auto* object = static_cast<Ckor_View*>(param->object);
        switch (param->message) {
        case kWmCreate:
        case kWmDestroy:
        case kWmSetFocus:
        case FNMSG_DOCUMENT_DESTROYED: {
            // The view to track is looked up afresh, not taken from the message, as the object may
            // be a document or a view that is closing.
            Ckor_View* view = ActiveDocumentView(context);
            // A view that is going away is never tracked again.
            if (param->message == kWmDestroy && view == object)
                view = nullptr;
            pane->SetTrackedView(view);
            break;
        }
        case kWmMouseMove:
            // A pane not yet seen only notes the point; it shows it when it comes into sight.
            if (!pane->HasContents()) {
                pane->NoteMove(object && object == pane->GetTrackedView(), static_cast<uint32_t>(param->wParam),
                               PointX(param->lParam), PointY(param->lParam));
                break;
            }
            if (object && object == pane->GetTrackedView()) {
                // First move since the pointer came in: the image texts are written once here, and
                // later moves only update the coordinates until kWmMouseLeave resets the flag.
                if (!pane->IsTracking()) {
                    pane->SetTracking(1);
                    pane->UpdateImageTexts();
                }
                pane->UpdateCoordinates(static_cast<uint32_t>(param->wParam), PointX(param->lParam),
                                        PointY(param->lParam));
            } else {
                // A move over anything but the tracked view empties the texts, so no stale point
                // stays on show.
                pane->ClearTexts();
            }
            break;
        case kWmLButtonDown:
        case kWmRButtonDown:
            // Done even before the contents exist: the dragged size is measured from this point,
            // and a drag may be under way when the pane first comes into sight.
            if (object && object == pane->GetTrackedView())
                pane->SetPressPoint(PointX(param->lParam), PointY(param->lParam));
            break;
        case kWmMouseLeave:
            if (!pane->HasContents()) {
                pane->NoteLeave();
                break;
            }
            pane->SetTracking(0);
            pane->ClearTexts();
            break;
        default:
            break;
        }
    } catch (const std::exception&) {
    }
}

}  // namespace navigator
