#pragma once
// The update object of a command: which command a menu entry or toolbar button shows, and the
// enabled and check states that the handlers and the commands' enable and check callbacks set
// on it before the entry is drawn.

#include <string>

class CCmdUI {
public:
    CCmdUI() = default;
    CCmdUI(unsigned int id, bool fromMenu)
        : m_nID(id)
        , m_fromMenu(fromMenu)
    {
    }
    virtual ~CCmdUI() = default;

    virtual void Enable(int on = 1) { m_enabled = on != 0; }
    // 0 unchecked, 1 checked, 2 indeterminate (shown as checked).
    virtual void SetCheck(int check = 1) { m_checked = check != 0; }
    virtual void SetRadio(int on = 1) { m_radio = true; m_checked = on != 0; }
    virtual void SetText(const char* text) { m_text = text ? text : ""; }

    unsigned int m_nID = 0;
    bool m_fromMenu = false;
    bool m_enabled = true;
    bool m_checked = false;
    bool m_radio = false;
    std::string m_text;
};
