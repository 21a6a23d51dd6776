#pragma once
// The frame of one document window inside the main frame: a sub-window of the MDI area around
// one map view. Its caption is its view's text, never the document's name added by the
// framework; while the application has a capture window it takes no input; and it keeps the
// plain frame's close handling: the last window of a document asks to save it and closes the
// document, and no window closes while its document is exclusively locked.

#include <QMdiSubWindow>

#include "platform/Dib.h"

class COrvApp;
class COrvView;
class Ckor_Document;

class CChildFrame : public QMdiSubWindow {
public:
    explicit CChildFrame(COrvApp* app, QWidget* parent = nullptr);
    ~CChildFrame() override;

    // The frame's view (its first child window) and that view's document.
    COrvView* GetView() const;
    Ckor_Document* GetDocument() const;
    // The view's client rectangle seen at the end of the last resize.
    const ov::RECT& LastViewRect() const { return m_lastViewRect; }
    // While the document window closes its document it is not asked again.
    void SetClosingDocument(bool on) { m_closingDocument = on; }
    // True while the frame runs its own close handling (it cannot be deleted then).
    bool InCloseEvent() const { return m_inCloseEvent; }
    // The frame's document is gone and the frame waits for its deferred deletion: it looks at
    // nothing of the application any more.
    void MarkDead() { m_dead = true; }

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    COrvApp* m_app;
    ov::RECT m_lastViewRect{0, 0, 0, 0};
    bool m_closingDocument = false;
    bool m_inCloseEvent = false;
    bool m_dead = false;
};
