#pragma once
// What the view tools share: the context's application and frame, the active document and its
// map views, the live-view test for a view handed in a message, the enable rules of the command
// table, the command's registry-owned data buffer and the window of a view's document frame.

#include <cstdint>
#include <vector>

class CCmdUI;
class CKOR;
class COrvDoc;
class COrvView;
class Ckor_Document;
class Ckor_MainApp;
class Ckor_MainFrame;
class Ckor_View;
class QMdiSubWindow;
class QRect;
struct OV_PARAM;

namespace docinfo {

constexpr int kUseLock = 2;
constexpr int kExclusiveLock = 4;
constexpr int kMapViewKind = 4;
constexpr int kTableViewKind = 6;

Ckor_MainApp* AppOf(CKOR* context);
Ckor_MainFrame* FrameOf(CKOR* context);
Ckor_Document* ActiveDocument(CKOR* context);
// The document's active map view: the frame's active view when it shows the document, else
// the document's first map view.
COrvView* DocumentActiveView(CKOR* context, Ckor_Document* document);
// The map views of a document in its list order, preview windows included.
std::vector<COrvView*> MapViews(Ckor_Document* document);
// The first map view of the document that is not a preview window.
COrvView* FirstDocumentView(Ckor_Document* document);
// The view whose address is `object` when it belongs to an open document (found before
// anything touches it); null otherwise.
Ckor_View* LiveView(CKOR* context, const void* object);
// The kind of a live view (4 map view, 6 table view), 0 for anything else.
int ViewKind(CKOR* context, const void* object);
COrvDoc* AsOrvDoc(Ckor_Document* document);
COrvView* AsMapView(Ckor_View* view);

// True for a run: no parameter block or the run message.
bool IsRun(const OV_PARAM* param);
// The target of the view commands: the map view named by the first word, or the active view
// of the active document when the word is 0; null when there is none or the word names
// something else.
COrvView* TargetView(CKOR* context, const OV_PARAM* param);

// Enable rules.
bool ActiveDocumentRule(CKOR* context, CCmdUI* update);
bool ActiveViewRule(CKOR* context, CCmdUI* update);
bool EditLayerRule(CKOR* context, CCmdUI* update);
bool AlwaysEnabled(CKOR* context, CCmdUI* update);

// The registry-owned data buffer of the command one of whose callbacks is `callback`.
void* CommandBuffer(CKOR* context, bool (*callback)(CKOR*, OV_PARAM*));
void* CommandBuffer(CKOR* context, void (*callback)(CKOR*, OV_PARAM*));

// The document frame (MDI sub-window) of a map view, its rectangle in the MDI area's
// coordinates, and the MDI area's client rectangle. Moving and reading name the same
// rectangle, so a stored layout comes back unchanged.
QMdiSubWindow* ViewFrame(Ckor_View* view);
bool GetViewWindowRect(Ckor_View* view, QRect* rect);
void MoveViewWindow(Ckor_View* view, int x, int y, int width, int height);
bool GetFrameClientRect(CKOR* context, QRect* rect);
// Puts a maximised document frame back to normal.
void RestoreIfMaximised(Ckor_View* view);

// The handle under which the undo history shows this module's pictures.
void* ModuleHandle();

// Holds a document lock and gives it back when it goes.
class DocumentLock {
public:
    DocumentLock(Ckor_Document* document, int kind);
    ~DocumentLock();
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;
    bool Held() const { return m_held; }
    void Release();

private:
    Ckor_Document* m_document;
    int m_kind;
    bool m_held = false;
};

}  // namespace docinfo
