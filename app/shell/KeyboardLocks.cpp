#include "shell/KeyboardLocks.h"

#include <QGuiApplication>

// Xlib's macros (None, Bool, KeyPress …) clash with Qt's names: this file uses no more of Qt.
#include <X11/XKBlib.h>

namespace ov {

bool ReadKeyboardLocks(bool on[3])
{
    on[0] = on[1] = on[2] = false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    // The indicators' names, asked of the server once per display (a round trip each).
    static Display* known = nullptr;
    static Atom atoms[3] = {None, None, None};
    if (known != display) {
        static const char* const kNames[3] = {"Caps Lock", "Num Lock", "Scroll Lock"};
        for (int i = 0; i < 3; ++i)
            atoms[i] = XInternAtom(display, kNames[i], True);
        known = display;
    }
    for (int i = 0; i < 3; ++i) {
        Bool state = False;
        if (atoms[i] != None && XkbGetNamedIndicator(display, atoms[i], nullptr, &state, nullptr, nullptr))
            on[i] = state != False;
    }
    return true;
}

}  // namespace ov
