#include "context/MainFrame.h"

#include "context/MainApp.h"
#include "context/MainThreadCall.h"

Ckor_MainFrame::Ckor_MainFrame()
    : m_moduleState(ov::CurrentResourceModule())
{
}

Ckor_MainFrame::~Ckor_MainFrame() = default;

CKOR* Ckor_MainFrame::GetKor()
{
    Ckor_MainApp* app = GetApp();
    return app ? app->GetKor() : nullptr;
}

std::string Ckor_MainFrame::GetMessageBarText(int pane)
{
    Ckor_MainApp* app = GetApp();
    if (ORV_REQUEST* block = app ? app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        std::string result;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_GET_MESSAGE_BAR_TEXT, &pane);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    return HasMessageBar() ? PaneText(pane) : std::string();
}

std::string Ckor_MainFrame::SetMessageBarText(const std::string& text, int pane)
{
    Ckor_MainApp* app = GetApp();
    if (ORV_REQUEST* block = app ? app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        std::string result;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_FRAME_SET_MESSAGE_BAR_TEXT, &text, &pane);
        return result;
    }
    ov::ResourceModuleScope scope(m_moduleState);
    if (!HasMessageBar())
        return {};
    std::string previous = PaneText(pane);
    SetPaneText(pane, text);
    return previous;
}
