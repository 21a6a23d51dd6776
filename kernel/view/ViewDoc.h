#pragma once
// A kernel document that knows the map views that show it: invalidations, redraws, the release
// of drawing and the detaching of preview views reach them. The preview window builds its own
// document as one; the program's document does the same through its framework views.

#include "document/OrvDoc.h"

class CViewDoc : public COrvDoc {
public:
    explicit CViewDoc(CKOR* kor) : COrvDoc(kor) {}

    void SetParentPreview(Ckor_Preview* preview) { m_preview = preview; }
    Ckor_Preview* GetParentPreview() const override { return m_preview; }
    int ActiveViewState(void* record, int read) override;

protected:
    void InvalidateViews(int a, int b) override;
    void RedrawViews(int a, int b) override;
    void StopDrawing() override;
    void DetachPreviewViews() override;

private:
    Ckor_Preview* m_preview = nullptr;
};
