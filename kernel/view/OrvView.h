#pragma once
// The map view: the window in which a document is shown, one per document window, plus the
// hidden print view and the view of a preview window. It owns the zoom, the scroll position,
// the coordinate conversions, the view history, the drawing through the display compositor,
// printing, auto-scroll, hit testing of vector layers and the routing of its window messages
// to the functions.
//
// Painting on Qt: a paint request (the system's WM_PAINT) runs on the user-interface thread;
// it cancels the running drawing and hands a new one to the view's drawing thread, which
// composes into the compositor's screen surface under the document's drawing lock and then
// posts an update of the window. paintEvent only copies the last composed surface and draws over
// it the window overlays (the navigator's frame), the document frame and the snap marker. A
// paint that has nothing to compose does not wait for the drawing lock. Workers never touch the
// widget: they mark the compositor and post queued calls. The user-interface thread waits for a worker in slices of 50 ms and runs
// the pending main-thread calls between them, since the worker may be waiting for one.

#include <QAbstractScrollArea>
#include <QRegion>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "context/View.h"
#include "core/Point.h"
#include "core/Rect.h"
#include "display/DeviceContext.h"
#include "display/OverDraw.h"
#include "document/ViewHistory.h"
#include "platform/Event.h"
#include "view/CoordView.h"
#include "view/HitTestPoint.h"
#include "view/OnMouse.h"
#include "view/ViewChip.h"

class QPrinter;
class CMemoryDC;
class CViewCompositor;
class Ckor_MainApp;
class Ckor_MainFrame;
class Ckor_Preview;
class CPreview;

namespace ov {
class RasterView;
class SelectionView;

// The window messages the view passes to the functions, as their designed numbers.
enum : uint32_t {
    WM_SETCURSOR = 0x0020,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
};
// The key-state bits of mouse messages.
enum : uint32_t {
    MK_LBUTTON = 0x0001,
    MK_RBUTTON = 0x0002,
    MK_SHIFT = 0x0004,
    MK_CONTROL = 0x0008,
    MK_MBUTTON = 0x0010,
};

// "%s    (1:%.5f)", "%s    (1:%.2f)" above 0.1, "%s   (1:%i)" above 8.
std::string ZoomTitle(const std::string& title, double zoom);

// The view state record of the undo history: frame width and height, zoom, scroll x and y.
struct VIEW_STATE_RECORD {
    int32_t width;
    int32_t height;
    double zoom;
    int64_t x;
    int64_t y;
};
static_assert(sizeof(VIEW_STATE_RECORD) == 32);
}  // namespace ov

class COrvView : public QAbstractScrollArea,
                 public Ckor_View,
                 private ov::CoordSource,
                 private ov::ScrollBarHost {
public:
    static constexpr double kMaxZoom = 21474836.47;
    static constexpr int kPrintControlId = 4096;

    explicit COrvView(Ckor_MainApp* app, QWidget* parent = nullptr);
    ~COrvView() override;

    // ---- document
    // Attaches the view to a document (the document's view list) and runs the initial update;
    // null detaches.
    void SetDocument(Ckor_Document* document);
    void OnInitialUpdate();
    Ckor_MainApp* GetApp() const { return m_app; }

    // ---- Ckor_View
    Ckor_Document* GetDocument() override { return m_document.load(); }
    void GetClientRect(ov::RECT* rect) override;
    void GetClientRect(COV_Rect64* rect);
    double GetZoom() override { return m_zoom.load(); }
    tagOV_POINT64 GetOrigin() override;
    // On a thread that draws a layer's tile ahead of the composition, that thread's own.
    ov::RECT* GetUpdateClientRect() override;
    int IsPrinting() override { return m_printing.load(); }
    int IsDrawCancel() override { return m_cancel.load(); }
    Ckor_OverDraw* GetOverDraw() override { return &m_overDraw; }
    // With cancel non-zero stops the running drawing and waits, with 0 waits for it; counted.
    void DisablePaint(int cancel) override;
    void EnablePaint() override;
    int GetDisableCount() const { return m_disable.load(); }

    QWidget* GetWnd() { return this; }
    QWidget* GetHWND() override { return viewport(); }
    Ckor_Scroll* GetScroll() { return &m_scroll; }
    CScroll* GetScrollImpl() { return &m_scroll; }
    Ckor_CoordView* GetCoordView() { return &m_coordView; }
    Ckor_ViewHistory* GetViewHistory() override { return &m_history; }
    CViewHistory* GetViewHistoryImpl() { return &m_history; }
    CViewCompositor* GetCompositor() const { return m_compositor.get(); }
    // What the raster layers' drawing reads of this view.
    ov::RasterView* RasterAdapter();
    // What a selection layer's drawing reads of this view.
    ov::SelectionView* SelectionAdapter() { return m_selectionView.get(); }

    // ---- zoom
    double SetZoom(double zoom, int notify);
    void ZoomIn(bool flag);
    void ZoomOut(bool flag);
    // keys: MK_* bits; delta: the wheel delta (120 a notch); x, y: the cursor in client pixels.
    void MouseWheel(uint32_t keys, int delta, int x, int y);
    void FitZoom(int noEnlarge, int activate, int notify) override;
    void FitGeoRect(COV_RectD target, int notify);
    // The scroll range from the document size and zoom; optionally invalidating.
    void UpdateScrollRange(bool invalidate);
    // Scrolls to a position (clamped), invalidating the window and letting the detail windows follow.
    void ScrollToPosition(int64_t x, int64_t y);
    // Auto-scroll while dragging, from the cursor in global screen coordinates (the current
    // cursor when not given); 1 when it scrolled.
    int CheckScrollView();
    int CheckScrollView(QPoint globalCursor);

    // ---- painting
    void RedrawView(const ov::RECT* rect, int redrawLayers, int layer) override;
    void InvalidateView(const ov::RECT* rect, int redrawLayers, int layer) override;
    int UpdateMemDC();
    void GetUpdateClientRect(ov::RECT* rect) { *rect = *GetUpdateClientRect(); }
    void GetUpdateCurSubRect(ov::RECT* rect);
    ov::POINT GetCurSubBlock();
    Ckor_MemoryDC* GetLayerMemDC(int layer);
    CDC* GetLayerDC(int layer);
    Ckor_MemoryDC* GetScreenMemDC();
    Ckor_MemoryDC* GetScreenMemDCToMeasure();
    CDC* GetScreenDC();
    int GetScreenMemBitmap(ov::BITMAPINFO*& info, unsigned char*& bits);
    void BackupMemBitmap();
    void RestoreMemBitmap();
    void RemoveBackupMemBitmap();
    void SetBackgroundColor(const uint32_t* colour) override;
    uint32_t GetBackgroundColor() const { return m_background.load(); }
    double GetPrintScale() const { return m_printScale.load(); }
    // Painted over the composed picture, clipped to it, at every paint of the window: under the
    // document frame, the detail window's frame and the snap marker. They never enter the
    // composed picture, so a change of theirs asks only for an update of the window, and the
    // window is then copied whole after every drawing. One per owner: a new one replaces the
    // owner's, an empty one removes it. User-interface thread.
    using WindowOverlay = std::function<void(QPainter& painter)>;
    // Where a change of the overlay touches the window: what it painted last and what it would
    // paint now. When every overlay tells it, a redraw of the overlays alone (RedrawView of no
    // rectangle with a layer below -1) that composes nothing repaints only there, and
    // UpdateWindowOverlays asks only for that.
    using WindowOverlayArea = std::function<QRegion()>;
    void SetWindowOverlay(const void* owner, WindowOverlay overlay, WindowOverlayArea area = {});
    // Asks for a paint of what the overlays' change touches (the whole window when one of them
    // cannot tell), reckoned when the events are next processed.
    void UpdateWindowOverlays();
    // Drawings that ended since construction, and the drawing workers alive now.
    int64_t GetDrawCount() const { return m_draws.load(); }
    // A number no other drawing of any view shares, taken at the start of every drawing: a
    // raster layer keeps its converted tiles through one drawing only, and the views of one
    // document draw its layers in turn.
    uint32_t GetPaintGeneration() const { return m_generation.load(); }
    int GetLiveWorkers() const { return m_liveWorkers.load(); }
    static int GetLiveWorkersAll() { return s_liveWorkers.load(); }
    // Waits (running pending main-thread calls) until no drawing worker runs and no paint is
    // pending, the retry of a drawing refused its lock included; false after the timeout.
    bool WaitIdle(int timeoutMs);

    // ---- messages
    void EnableMessages(bool on) { m_forward.store(on ? 1 : 0); }
    int IsEnableMessages() const { return m_forward.load(); }
    void SetEnableMouseWheel(int on) { m_wheel = on; }
    int IsEnableMouseWheel() const { return m_wheel; }
    void SetTitleUpdate(int on) { m_titleUpdate = on; }
    // Runs the view's handling of one message with forwarding off for it.
    void WindowProcMessage(uint32_t message, uint32_t wParam, int32_t lParam);
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags);

    // ---- detail window
    void OnViewChip() override;
    Ckor_View* GetViewChip() override;
    // The tracker of this view's detail window; null when the kernel installed none.
    ov::ViewChip* GetChip() const { return m_chip.get(); }
    // Re-reads the detail-view settings of every view of the document on 2001017 "Детальный просмотр".
    void OnFunctionMessage(void* object, uint32_t message, intptr_t w1, intptr_t w2) override;

    // ---- hit testing
    int GetFirstHitTestPoint(Ckor_HitTestPoint* hit);
    int GetNextHitTestPoint(Ckor_HitTestPoint* hit);
    int GetFirstSnapHitTestPoint(Ckor_HitTestPoint* hit) { return m_mouse.FirstSnapPoint(hit); }
    int GetNextSnapHitTestPoint(Ckor_HitTestPoint* hit) { return m_mouse.NextSnapPoint(hit); }
    int GetStatusSnap() const { return m_mouse.GetSnapMode(); }
    COnMouse& GetMouse() { return m_mouse; }

    // ---- preview
    int IsWindowPreview() const { return m_preview != nullptr; }
    Ckor_Preview* GetParentPreview() const;
    void SetParentPreview(CPreview* preview) { m_preview = preview; }

    // ---- undo history's view state (32 bytes); 32
    int ViewState(ov::VIEW_STATE_RECORD* record, int read);

    // ---- printing
    void SetCentreOnPage(int on) { m_centre = on; }
    // Prepares the print view for the printer; 0 when the document cannot be locked.
    int BeginPrinting(QPrinter* printer);
    // The same for a layout the caller fixed: the document's image, width x height printer
    // pixels at the offsets, at the zoom, without centring.
    int BeginPrintingAt(Ckor_Document* document, int offsetX, int offsetY, int width, int height, double zoom);
    // Renders the page through the print view onto the printer's painter.
    int PrintPage(QPainter* painter, QPrinter* printer);
    void EndPrinting();
    COrvView* GetPrintView() const { return m_printView.get(); }
    ov::POINT GetPrintOffset() const { return {m_printOffsetX, m_printOffsetY}; }
    // Prints the document on the printer: begin, one page, end. 1 printed.
    int Print(QPrinter* printer);

    // The window's text as the title update left it.
    std::string GetTitleText() const { return m_titleText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class COnMouse;
    friend class CPreview;

    // ---- CoordSource
    CGeoInfo* CoordGeoInfo() override;
    double CoordZoom() override { return m_zoom.load(); }
    tagOV_POINT64 CoordOrigin() override { return GetOrigin(); }
    void CoordClientSize(int* width, int* height) override;
    // ---- ScrollBarHost
    void ScrollClientSize(int* width, int* height) override;
    int ScrollBarThickness(int bar) override;
    void SetScrollBarRange(int bar, int steps) override;
    void SetScrollBarPos(int bar, int pos) override;
    void ShowScrollBarOf(int bar, bool show) override;
    void ScrollPositionSet() override;

    // Whether the calling thread reads the client size and origin frozen for the drawing.
    bool SnapshotSeen() const;
    // The document's size in pixels.
    void DocumentSize(int64_t* width, int64_t* height);
    // Copies the scroll position where other threads read it.
    void PublishScroll();
    void UpdateTitle();
    void OnScrollAction(int bar, int action);
    // One message through the view's own handling, then to the functions.
    void Dispatch(uint32_t message, uint32_t wParam, int32_t lParam);

    // Queues a call to the view's thread from any thread (the checker is told of the hand-over).
    void Post(std::function<void()> call);

    // ---- paint machinery
    void RequestPaint();
    void StartPaint();
    // 0 stopped, 1 still running (no wait), 2 the worker gate was busy.
    int StopWorker(bool wait);
    void WaitForWorker();
    // The view's drawing thread: started with the first drawing, it waits for the next one
    // until the view goes; each drawing runs DrawOnWorker.
    void WorkerMain();
    void DrawOnWorker();
    // Hands one drawing to the drawing thread, starting the thread if it is not there yet;
    // false when no thread could be started.
    bool HandToWorker();
    int Drawing();
    // A drawing refused its lock is asked for again a moment later, on the interface thread.
    void RetryRefusedDrawing();
    void DrawDocumentFrame(QPainter& painter);
    bool DocumentFrameOn();
    // After a drawing: the window is brought up to the composed picture.
    void ShowComposedPicture();
    // The visible area changed: the detail windows follow.
    void VisibleAreaChanged();
    void DrawPrintPage(QPainter* painter, int offsetX, int offsetY);

    Ckor_MainApp* m_app;
    Ckor_MainFrame* m_mainFrame = nullptr;
    std::atomic<Ckor_Document*> m_document{nullptr};
    CScroll m_scroll;
    ov::RECT m_update{};
    std::atomic<int> m_disable{0};
    CViewHistory m_history;
    COverDraw m_overDraw;
    CPreview* m_preview = nullptr;

    // Gates: auto-reset events used as locks (wait = take, set = give back).
    ov::Event m_paintGate{ov::Event::Mode::AutoReset, true};
    ov::Event m_workerGate{ov::Event::Mode::AutoReset, true};
    ov::Event m_counterGate{ov::Event::Mode::AutoReset, true};
    // The drawing worker block. The thread stays for the view's life: starting a thread for
    // every drawing cost more than many small drawings themselves. m_workerDone is set while
    // no drawing is handed over or running.
    std::thread m_worker;
    ov::Event m_workerDone{ov::Event::Mode::ManualReset, true};
    std::atomic<int> m_cancel{0};
    // Set by the worker once its drawing is over (it only posts its end then).
    std::atomic<int> m_drawingOver{1};
    // A paint waits for the cancelled worker to end; read and written on the interface thread.
    bool m_restartPending = false;
    // A drawing that could not run (the document refused its drawing lock) is asked for again
    // on a timer; until that timer fires a paint is still due. Interface thread only.
    bool m_retryPending = false;
    // Every change that calls for a paint counts here; the count that the last drawing done at
    // once (on the interface thread, completed) had seen before it began.
    std::atomic<uint64_t> m_paintAsks{0};
    uint64_t m_askAnswered = UINT64_MAX;
    std::atomic<int> m_result{0};
    ov::RECT m_paintRect{};
    int m_alternate = 0;
    std::atomic<int> m_synchronous{0};
    ov::Event m_paintEnabled{ov::Event::Mode::ManualReset, true};
    // The snapshot.
    std::atomic<int> m_snapshot{0};
    std::atomic<int> m_snapWidth{0};
    std::atomic<int> m_snapHeight{0};
    std::atomic<int64_t> m_snapX{0};
    std::atomic<int64_t> m_snapY{0};
    // What other threads read of the window.
    std::atomic<int> m_clientWidth{0};
    std::atomic<int> m_clientHeight{0};
    std::atomic<int64_t> m_posX{0};
    std::atomic<int64_t> m_posY{0};

    std::unique_ptr<CViewCompositor> m_compositor;
    CDC m_windowDC;
    int m_wheel = 1;
    std::unique_ptr<COrvView> m_printView;
    int m_printOffsetX = 0;
    int m_printOffsetY = 0;
    int m_centre = 1;
    COnMouse m_mouse;
    CCoordView m_coordView;
    std::atomic<int> m_printing{0};
    std::atomic<uint32_t> m_background{0};
    std::atomic<double> m_printScale{1.0};
    std::atomic<double> m_zoom{1.0};
    int m_titleUpdate = 1;
    std::atomic<int> m_forward{1};

    std::unique_ptr<ov::RasterView> m_rasterView;
    std::unique_ptr<ov::SelectionView> m_selectionView;
    std::atomic<int> m_paintPosted{0};
    std::atomic<int> m_pendingPaint{0};
    std::atomic<int64_t> m_draws{0};
    std::atomic<uint32_t> m_generation{0};
    std::atomic<int> m_liveWorkers{0};
    static inline std::atomic<int> s_liveWorkers{0};
    static inline std::atomic<uint32_t> s_generations{0};
    std::string m_titleText;
    struct OverlayEntry {
        const void* owner;
        WindowOverlay paint;
        WindowOverlayArea area;
    };
    std::vector<OverlayEntry> m_windowOverlays;
    // The part of the window that the overlays' change touches, when only it needs painting
    // again: false when one of them cannot tell, or when the window may not show the picture
    // as it is, or shows more over it than the overlays.
    bool OverlaysChangeArea(QRegion* area);
    bool OverlaysTellTheirArea();
    bool m_overlaysUpdatePosted = false;
    // What the title was last made of and the text made (user-interface thread): a paint that
    // changes neither formats nothing.
    std::string m_titleSource;
    double m_titleZoom = -1.0;
    QString m_titleShown;
    // While the view sets the bars itself their signals are not scroll messages.
    int m_settingBars = 0;
    int m_forwardOnce = 1;
    // The print device's size while this is a print view.
    int m_printWidth = 0;
    int m_printHeight = 0;
    // The hidden view that renders printed pages paints only when asked to.
    int m_isPrintView = 0;
    // The drawing thread's hand-over (see m_worker).
    std::mutex m_jobLock;
    std::condition_variable m_jobReady;
    bool m_jobPending = false;  // under m_jobLock
    bool m_workerQuit = false;  // under m_jobLock
    // Set with m_jobPending or m_workerQuit, under m_jobLock; read by the thread without it
    // while it looks for the next drawing before it sleeps.
    std::atomic<bool> m_jobAsked{false};
    // Last, so that it goes first: the tracker still reads the view while it is destroyed.
    std::unique_ptr<ov::ViewChip> m_chip;
};

namespace ov {
// The view's document views registry: which map views show a document.
void AddDocumentView(Ckor_Document* document, COrvView* view);
void RemoveDocumentView(Ckor_Document* document, COrvView* view);
std::vector<COrvView*> DocumentViews(Ckor_Document* document);
}  // namespace ov
