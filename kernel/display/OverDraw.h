#pragma once
// A view's list of overlay callbacks: plug-ins and the text layer draw over the composed
// layers through them. The compositor runs the list for every screen tile it composes, after
// the layers are blended and before the tile goes to the window. The list changes only while
// the view's painting is disabled, so a paint never walks a list being changed; callbacks must
// not change the list.

#include <vector>

#include "core/Object.h"

class Ckor_MemoryDC;
class Ckor_View;

using OV_OVERDRAW_FUNC = void (*)(Ckor_View* view, Ckor_MemoryDC* screen, void* data);

struct CExternFUNCDraw {
    void* data;
    OV_OVERDRAW_FUNC function;
};

class COverDraw;

class Ckor_OverDraw : public COV_Object {
public:
    Ckor_OverDraw(const Ckor_OverDraw&) = delete;
    Ckor_OverDraw& operator=(const Ckor_OverDraw&) = delete;

    // Adds {data, function} at the position: -1 appends, 0 to the count inserts before that
    // index; any other position appends too. A null function is refused.
    void Register(OV_OVERDRAW_FUNC function, void* data, int position);
    // Removes every entry with this function and data; nothing once the view is gone.
    void Remove(OV_OVERDRAW_FUNC function, void* data);
    // Removes the entry at the index when it exists; nothing once the view is gone.
    void Remove(int index);
    // The first entry with this function and data; -1 when none or once the view is gone.
    int Find(OV_OVERDRAW_FUNC function, void* data);
    // The first entry after `after` with this function, whatever its data; -1 when none.
    int Find(OV_OVERDRAW_FUNC function, int after);
    int GetCount();

protected:
    Ckor_OverDraw();
    ~Ckor_OverDraw() override = default;

private:
    COverDraw* Impl();
};

class COverDraw : public Ckor_OverDraw {
public:
    COverDraw() = default;
    ~COverDraw() override { RemoveAll(); }

    // The view that owns the list; it stores itself after constructing the list.
    void SetView(Ckor_View* view) { m_view = view; }
    Ckor_View* GetView() const { return m_view; }
    // The view's window is gone: the list forgets the view and its entries.
    void RemoveAll();
    // Calls every entry in index order with (view, screen surface, its data).
    void Draw(Ckor_View* view, Ckor_MemoryDC* screen);

private:
    friend class Ckor_OverDraw;
    Ckor_View* m_view = nullptr;
    std::vector<CExternFUNCDraw> m_entries;
};
