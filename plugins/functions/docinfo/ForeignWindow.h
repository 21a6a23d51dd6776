#pragma once
// Another program's window under the cursor, found through the X server. The pointing of the
// window capture uses it where no widget of ours is under the cursor.

#include <QRect>

#include <string>

namespace docinfo {

struct ForeignWindow {
    // In screen pixels: the window's inside when it shows no child windows, else with its border.
    QRect rect;
    // _NET_WM_NAME, or WM_NAME, of the window or of its nearest named ancestor.
    std::string title;
};

// Holds one connection to the X server for a pointing session; off xcb it finds nothing.
class ForeignWindowFinder {
public:
    ForeignWindowFinder();
    ~ForeignWindowFinder();
    ForeignWindowFinder(const ForeignWindowFinder&) = delete;
    ForeignWindowFinder& operator=(const ForeignWindowFinder&) = delete;

    // The deepest window under the pointer, as the server would deliver a press to it. False
    // when there is none or when it belongs to this process.
    bool UnderPointer(ForeignWindow* out);

private:
    void* m_display = nullptr;
};

}  // namespace docinfo
