/*
 * Records the resource module current at construction, for switching members to reinstate.
 */
#include "context/MainApp.h"

Ckor_MainApp::Ckor_MainApp()
    : m_moduleState(ov::CurrentResourceModule())
{
}

Ckor_MainApp::~Ckor_MainApp() = default;
