#pragma once
// A preview window: a map view without a frame, a child of a dialog or pane, that shows a file
// or an existing document fitted to its size. A file is read into the preview's own document;
// a document the caller attaches stays the caller's and is never cleared or closed here.

#include <string>

#include "core/Object.h"
#include "platform/Dib.h"

class COrvView;
class CViewDoc;
class Ckor_Document;
class Ckor_MainApp;
class Ckor_View;
class QWidget;

class Ckor_Preview : public COV_Object {
public:
    Ckor_Preview(const Ckor_Preview&) = delete;
    Ckor_Preview& operator=(const Ckor_Preview&) = delete;

    // Shows the file (every object of it); 1 shown, 0 not.
    int PreviewFile(const char* path);
    void PreviewDoc(Ckor_Document* document);
    int FitInView();
    void ShowScrollBar(int show);
    // The view window.
    QWidget* GetHWnd();
    // The preview's own map view; null before the window is made.
    Ckor_View* GetView();
    Ckor_Document* GetDocument();
    void EnableWindow(int enable);

protected:
    Ckor_Preview() : COV_Object(5) {}
    ~Ckor_Preview() override = default;
};

class CPreview : public Ckor_Preview {
public:
    explicit CPreview(Ckor_MainApp* app);
    ~CPreview() override;

    // Creates the view window as a child of the parent, hidden, in the rectangle.
    void Create(QWidget* parent, const ov::RECT& rect);
    int PreviewFile(const char* path, int object);
    void PreviewDoc(Ckor_Document* document);
    int FitInView();
    void Close();

    COrvView* GetView() const { return m_view; }
    Ckor_Document* GetShownDocument() const { return m_document; }
    // The document the preview built for itself; null while it has none.
    CViewDoc* GetOwnDocument() const { return m_own; }

private:
    // Lets go of the own document: the view leaves it and it closes.
    void CloseOwnDocument();
    void Detach();

    Ckor_MainApp* m_app;
    QWidget* m_parent = nullptr;
    Ckor_Document* m_document = nullptr;
    COrvView* m_view = nullptr;
    CViewDoc* m_own = nullptr;
};

namespace ov {
// What the main frame's CreatePreview and DeletePreview do.
Ckor_Preview* CreatePreview(Ckor_MainApp* app, QWidget* parent, const ov::RECT& rect);
void DeletePreview(Ckor_Preview* preview);
}  // namespace ov
