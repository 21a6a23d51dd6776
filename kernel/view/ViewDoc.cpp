/*
 * Passes document-wide requests on to the map views that show the document, looked up through
 * ov::DocumentViews on each call, so without views nothing happens.
 */
#include "view/ViewDoc.h"

#include "view/OrvView.h"

int CViewDoc::ActiveViewState(void* record, int read)
{
    const auto views = ov::DocumentViews(this);
    if (views.empty() || !record)
        return 0;
    // Only the first view in the list is asked, so it speaks for the whole document.
    return views.front()->ViewState(static_cast<ov::VIEW_STATE_RECORD*>(record), read);
}

void CViewDoc::InvalidateViews(int a, int b)
{
    for (COrvView* view : ov::DocumentViews(this))
        view->InvalidateView(nullptr, a, b);
}

void CViewDoc::RedrawViews(int a, int b)
{
    for (COrvView* view : ov::DocumentViews(this))
        view->RedrawView(nullptr, a, b);
}

void CViewDoc::StopDrawing()
{
    for (COrvView* view : ov::DocumentViews(this)) {
        view->DisablePaint(1);
        view->EnablePaint();
    }
}

void CViewDoc::DetachPreviewViews()
{
    for (COrvView* view : ov::DocumentViews(this))
        if (view->IsWindowPreview())
            view->SetDocument(nullptr);
}
