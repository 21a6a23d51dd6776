#include "context/MainFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <cmath>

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

int Ckor_MainFrame::GetLogPixelsY() const
{
    // Screens are the user-interface thread's to ask; a worker gets the common default.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const double dpi = screen->logicalDotsPerInchY();
            if (dpi >= 1.0 && dpi < 10000.0)
                return static_cast<int>(std::lround(dpi));
        }
    }
    return 96;
}
