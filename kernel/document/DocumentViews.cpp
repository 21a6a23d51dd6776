// The document's views as the document facade offers them: the list the framework keeps, the
// lookups by kind, and what the document passes on to every view.

#include <algorithm>

#include "context/Document.h"
#include "context/Layers.h"
#include "context/View.h"

namespace {

bool OfKind(Ckor_View* view, int kind)
{
    return kind == -1 || view->GetObjectType() == kind;
}

// Calls each view of a copy of the list: a view may leave the list while it is called. The copy
// of the usual few views stays on the stack, since the mouse messages come here at every move.
template <class F>
void ForEachOfCopy(const std::vector<Ckor_View*>& list, F call)
{
    constexpr size_t kOnStack = 8;
    Ckor_View* onStack[kOnStack];
    std::vector<Ckor_View*> more;
    Ckor_View* const* views = onStack;
    const size_t count = list.size();
    if (count > kOnStack) {
        more = list;
        views = more.data();
    } else {
        std::copy(list.begin(), list.end(), onStack);
    }
    for (size_t i = 0; i < count; ++i)
        call(views[i]);
}

}  // namespace

void Ckor_Document::AddView(Ckor_View* view)
{
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end())
        m_views.push_back(view);
}

void Ckor_Document::RemoveViewFromList(Ckor_View* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

int Ckor_Document::GetNumViews(int kind)
{
    if (kind != -1 && kind != 4 && kind != 6)
        return 0;
    return static_cast<int>(std::count_if(m_views.begin(), m_views.end(),
                                          [kind](Ckor_View* v) { return OfKind(v, kind); }));
}

Ckor_View* Ckor_Document::GetView(int kind, int n)
{
    if (n < 0)
        return nullptr;
    for (Ckor_View* view : m_views)
        if (OfKind(view, kind) && n-- == 0)
            return view;
    return nullptr;
}

void Ckor_Document::InvalidateViews(int redrawLayers, int layer)
{
    ForEachOfCopy(m_views, [&](Ckor_View* view) { view->InvalidateView(nullptr, redrawLayers, layer); });
}

void Ckor_Document::RedrawViews(int redrawLayers, int layer)
{
    ForEachOfCopy(m_views, [&](Ckor_View* view) { view->RedrawView(nullptr, redrawLayers, layer); });
}

void Ckor_Document::OnFunctionMessage(void* object, uint32_t message, intptr_t w1, intptr_t w2)
{
    ForEachOfCopy(m_views, [&](Ckor_View* view) {
        if (view->GetHWND())
            view->OnFunctionMessage(object, message, w1, w2);
    });
    if (Ckor_Layers* layers = GetLayers())
        layers->PassMessageToEditLayers(object, message, static_cast<unsigned int>(w1), static_cast<long>(w2));
}
