#pragma once
// The waiting cursor for the length of a scope; no application, no cursor.

#include "context/MainApp.h"

namespace ov {

class WaitCursorScope {
public:
    explicit WaitCursorScope(Ckor_MainApp* app)
        : m_app(app)
    {
        if (m_app)
            m_app->WaitCursor(1);
    }
    ~WaitCursorScope()
    {
        if (m_app)
            m_app->WaitCursor(0);
    }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;

private:
    Ckor_MainApp* m_app;
};

} // namespace ov
