/*
 * Keeps an ordered list of callbacks with their data and runs it over a view's screen surface. The
 * public methods reach the entries through Impl, since the derived class holds them. Register and
 * both Remove forms change the list under a PaintPause, whose destructor lets painting resume on
 * every way out, while the Find forms and GetCount read it without one.
 */
#include "display/OverDraw.h"

#include <algorithm>

#include "context/View.h"

namespace {

// Keeps the view from painting for the length of a change of the list.
class PaintPause {
public:
    explicit PaintPause(Ckor_View* view)
        : m_view(view)
    {
        if (m_view)
            m_view->DisablePaint(0);
    }
    ~PaintPause()
    {
        if (m_view)
            m_view->EnablePaint();
    }
    // A copy would call EnablePaint a second time for a single DisablePaint.
    PaintPause(const PaintPause&) = delete;
    PaintPause& operator=(const PaintPause&) = delete;

private:
    Ckor_View* m_view;
};

}  // namespace

Ckor_OverDraw::Ckor_OverDraw()
    : COV_Object(OV_CLASS_OVERDRAW)
{
}

// Valid only while every object is really a COverDraw; the protected base constructor keeps
// outside code from creating a bare Ckor_OverDraw.
COverDraw* Ckor_OverDraw::Impl() { return static_cast<COverDraw*>(this); }

// Duplicates are accepted and each runs. Without a view the pause does nothing, but the entry is
// still stored.
void Ckor_OverDraw::Register(OV_OVERDRAW_FUNC function, void* data, int position)
{
    if (!function)
        return;
    COverDraw* self = Impl();
    PaintPause pause(self->m_view);
    auto& entries = self->m_entries;
    const int count = static_cast<int>(entries.size());
    if (position < 0 || position > count)
        entries.push_back({data, function});
    else
        entries.insert(entries.begin() + position, CExternFUNCDraw{data, function});
}

void Ckor_OverDraw::Remove(OV_OVERDRAW_FUNC function, void* data)
{
    COverDraw* self = Impl();
    if (!self->m_view)
        return;
    PaintPause pause(self->m_view);
    auto& entries = self->m_entries;
    // Walking from the end keeps an erase from shifting entries not yet checked.
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i)
        if (entries[i].function == function && entries[i].data == data)
            entries.erase(entries.begin() + i);
}

void Ckor_OverDraw::Remove(int index)
{
    COverDraw* self = Impl();
    if (!self->m_view)
        return;
    PaintPause pause(self->m_view);
    if (index >= 0 && index < static_cast<int>(self->m_entries.size()))
        self->m_entries.erase(self->m_entries.begin() + index);
}

int Ckor_OverDraw::Find(OV_OVERDRAW_FUNC function, void* data)
{
    COverDraw* self = Impl();
    if (!self->m_view)
        return -1;
    for (size_t i = 0; i < self->m_entries.size(); ++i)
        if (self->m_entries[i].function == function && self->m_entries[i].data == data)
            return static_cast<int>(i);
    return -1;
}

// Start with -1 and pass each result back in: matches at 0 and 2 come back as 0, 2, then -1.
int Ckor_OverDraw::Find(OV_OVERDRAW_FUNC function, int after)
{
    const auto& entries = Impl()->m_entries;
    for (int i = std::max(after + 1, 0); i < static_cast<int>(entries.size()); ++i)
        if (entries[i].function == function)
            return i;
    return -1;
}

int Ckor_OverDraw::GetCount() { return static_cast<int>(Impl()->m_entries.size()); }

void COverDraw::RemoveAll()
{
    m_view = nullptr;
    m_entries.clear();
}

void COverDraw::Draw(Ckor_View* view, Ckor_MemoryDC* screen)
{
    // A callback may change the list (one that removes itself, say): the size is read at every
    // step, and the walk moves on only when the entry it ran is still in its place.
    for (size_t i = 0; i < m_entries.size();) {
        // Copied because a callback that changes the list can move or destroy the stored entry. If
        // the first of A, B, C removes itself, B moves to index 0, the comparison fails and B runs
        // next.
        const CExternFUNCDraw entry = m_entries[i];
        entry.function(view, screen, entry.data);
        if (i < m_entries.size() && m_entries[i].function == entry.function && m_entries[i].data == entry.data)
            ++i;
    }
}
