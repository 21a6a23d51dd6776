/*
 * Asks the X server which window lies under the pointer and reports its screen rectangle and
 * title, provided it does not belong to this process. UnderPointer walks from the root down to the
 * deepest child, and the chain it collects serves twice: read from the top it yields the owning
 * process, read from the bottom a title. The constructor opens the connection and the destructor
 * closes it; without a connection each query answers false.
 */
#include "ForeignWindow.h"

#include <QGuiApplication>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <QString>

namespace docinfo {

namespace {

// A property of 8-bit items as text; empty when the window lacks it.
std::string TextProperty(Display* d, Window w, Atom property, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length 4096 counts 32-bit units, so at most 16384 bytes are read. On a type mismatch
    // Xlib still reports success but with no items, hence the check of format and type below.
    if (XGetWindowProperty(d, w, property, 0, 4096, False, type, &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 8 && actual == type)
            text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

// The process that owns a top-level window, from _NET_WM_PID; 0 when unknown.
long WindowPid(Display* d, Window w)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    const Atom property = XInternAtom(d, "_NET_WM_PID", True);
    if (property != None &&
        XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &actual, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib returns 32-bit items as an array of long, even where long has 64 bits, so the cast
        // has to be to long.
        if (format == 32 && count == 1)
            pid = *reinterpret_cast<const long*>(data);
        XFree(data);
    }
    return pid;
}

bool HasViewableChildren(Display* d, Window w)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool viewable = false;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !viewable; ++i) {
            XWindowAttributes a;
            viewable = XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable;
        }
        if (children)
            XFree(children);
    }
    return viewable;
}

}  // namespace

ForeignWindowFinder::ForeignWindowFinder()
{
    // A connection of our own: Qt's is not Xlib's.
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        m_display = XOpenDisplay(nullptr);
}

ForeignWindowFinder::~ForeignWindowFinder()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

bool ForeignWindowFinder::UnderPointer(ForeignWindow* out)
{
    Display* d = static_cast<Display*>(m_display);
    if (!d || !out)
        return false;
    const Window root = DefaultRootWindow(d);
    // Down from the root, through the child that holds the pointer at each level.
    Window chain[64];
    int depth = 0;
    Window at = root;
    for (;;) {
        Window rootReturn = 0;
        Window child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (!XQueryPointer(d, at, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) || child == None || depth == 64)
            break;
        chain[depth++] = child;
        at = child;
    }
    if (depth == 0)
        return false;
    // Ours when the top-level (the first level under the root that names a process) is.
    for (int i = 0; i < depth; ++i)
        if (const long pid = WindowPid(d, chain[i]); pid != 0) {
            // The first process id found from the top decides; a window manager's frame that names
            // none is passed over and the window inside it is asked next.
            if (pid == static_cast<long>(getpid()))
                return false;
            break;
        }
    const Window target = chain[depth - 1];
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, target, &a))
        return false;
    int x = 0;
    int y = 0;
    Window ignored = 0;
    // The attributes hold a position relative to the parent, so the inner origin is translated to
    // root coordinates.
    XTranslateCoordinates(d, target, root, 0, 0, &x, &y, &ignored);
    // With viewable children the border counts: a window 100 wide with a border of 2 starts 2
    // pixels further left and becomes 104 wide.
    const int border = HasViewableChildren(d, target) ? a.border_width : 0;
    out->rect = QRect(x - border, y - border, a.width + 2 * border, a.height + 2 * border);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    out->title.clear();
    for (int i = depth - 1; i >= 0 && out->title.empty(); --i) {
        out->title = TextProperty(d, chain[i], netName, utf8);
        if (out->title.empty())   // WM_NAME is Latin-1
            out->title = QString::fromLatin1(TextProperty(d, chain[i], XA_WM_NAME, XA_STRING)).toStdString();
    }
    return true;
}

}  // namespace docinfo
