/*
 * Records the resource module current at construction and reaches the registry's context through
 * the application, null without one.
 */
#include "document/MainFrame.h"

#include "document/MainApp.h"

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
