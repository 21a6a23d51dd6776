#include "context/Kor.h"

namespace {

// Starts with both pointers null; a function-local static so that contexts constructed
// during static initialisation of other modules find it ready.
CKOR& External()
{
    static CKOR external(nullptr, nullptr);
    return external;
}

}  // namespace

CKOR::CKOR()
    : m_app(External().GetApp())
    , m_mainFrame(External().GetMainFrame())
{
}

CKOR::CKOR(Ckor_MainApp* app, Ckor_MainFrame* mainFrame)
    : m_app(app)
    , m_mainFrame(mainFrame)
{
}

CKOR::~CKOR() = default;

CKOR* GetExternalKor()
{
    return &External();
}

void SetExternalKor(Ckor_MainApp* app, Ckor_MainFrame* mainFrame)
{
    External() = CKOR(app, mainFrame);
}
