#include "view/OrvView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegion>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <vector>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/MainThreadCall.h"
#include "core/Attributes.h"
#include "display/MemoryDC.h"
#include "document/Selection.h"
#include "display/ViewCompositor.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "raster/RasterDraw.h"
#include "services/AppVariables.h"
#include "view/Preview.h"
#include "display/ColorRef.h"

namespace {

// The view whose drawing runs on this thread (a worker, or the user-interface thread while it
// draws synchronously): its own overlay callbacks must not wait for it.
thread_local COrvView* t_drawing = nullptr;

constexpr int kWaitSliceMs = 50;
// How long a drawing thread whose drawing ended looks for the next one before it sleeps.
constexpr int kHandOverWatchUs = 100;

// ---- the documents' views
std::mutex g_viewsLock;
std::map<Ckor_Document*, std::vector<COrvView*>>& ViewsMap()
{
    static std::map<Ckor_Document*, std::vector<COrvView*>> views;
    return views;
}

// Between the slices of a wait on the user-interface thread: the pending main-thread calls run,
// because the thread waited for may be blocked in one.
void RunPendingMainThreadCalls(Ckor_MainApp* app)
{
    ORV_REQUEST* block = app ? app->GetRequestBlock() : nullptr;
    QObject* dispatcher = block ? block->dispatcher.load() : nullptr;
    if (dispatcher)
        QCoreApplication::sendPostedEvents(dispatcher, CMainThreadCallEvent::EventType());
}

void WaitSliced(ov::Event& event, Ckor_MainApp* app)
{
    if (!ov::IsUserInterfaceThread()) {
        event.Wait();
        return;
    }
    while (!event.WaitFor(std::chrono::milliseconds(kWaitSliceMs)))
        RunPendingMainThreadCalls(app);
}

// A gate taken on the user-interface thread waits in slices too; set again by the taker.
void TakeGate(ov::Event& gate, Ckor_MainApp* app)
{
    if (!ov::IsUserInterfaceThread()) {
        gate.Wait();
        return;
    }
    while (!gate.WaitFor(std::chrono::milliseconds(kWaitSliceMs)))
        RunPendingMainThreadCalls(app);
}

Ckor_AttributeValue* Setting(Ckor_MainApp* app, const char* section, const char* key)
{
    Ckor_Attributes* attributes = app ? app->GetAttributes() : nullptr;
    return attributes ? attributes->Item(section, key) : nullptr;
}

// ---- how raster layers reach the view and a memory device context
class ViewRasterAdapter : public ov::RasterView {
public:
    explicit ViewRasterAdapter(COrvView* view) : m_view(view) {}
    double GetZoom() override { return m_view->GetZoom(); }
    ov::RECT GetUpdateClientRect() override { return *m_view->GetUpdateClientRect(); }
    ov::RECT GetClientRect() override
    {
        ov::RECT r{};
        m_view->GetClientRect(&r);
        return r;
    }
    CGeoInfo* GetDocumentGeoInfo() override
    {
        Ckor_Document* d = m_view->GetDocument();
        return d ? d->GetDocGeoInfo() : nullptr;
    }
    COV_RectD ClientToGeo() override
    {
        COV_RectD r;
        m_view->GetCoordView()->ClientToGeo(&r);
        return r;
    }
    COV_RectD ClientToGeo(const ov::RECT& client) override
    {
        COV_RectD r;
        m_view->GetCoordView()->ClientToGeo(&client, &r);
        return r;
    }
    COV_Rect64 GeoRectToClientSq(const COV_RectD& geo, const tagPARE* pixelSize, CGeoInfo* layerGeo) override
    {
        COV_Rect64 r;
        const CPare size = pixelSize ? CPare(*pixelSize) : CPare();
        m_view->GetCoordView()->GeoRectToClientSq(&geo, pixelSize ? &size : nullptr, &r, layerGeo);
        return r;
    }
    uint32_t GetPaintGeneration() override { return m_view->GetPaintGeneration(); }
    int IsDrawCancel() override
    {
        CViewCompositor* compositor = m_view->GetCompositor();
        return compositor && compositor->IsPaintCancelled() ? 1 : 0;
    }
    bool GeoRectToClient(const COV_RectD& geo, ov::RECT* client) override
    {
        m_view->GetCoordView()->GeoRectsToClient(&geo, client, 1);
        return true;
    }
    bool GetViewPixelSize(double* width, double* height) override
    {
        const COV_Point3DD size = m_view->GetCoordView()->GetPixelSize();
        *width = size.x;
        *height = size.y;
        return true;
    }
    int HasWindow() override { return 1; }
    void RedrawView(const ov::RECT* rect, int flag, int layer) override { m_view->RedrawView(rect, flag, layer); }
    void InvalidateView(const ov::RECT* rect, int flag, int layer) override { m_view->InvalidateView(rect, flag, layer); }
    void DisablePaint(int wait) override { m_view->DisablePaint(wait); }
    void EnablePaint() override { m_view->EnablePaint(); }
    int GetState() override { return 4; }
    int GetLayerNum(CRasterChif* layer) override
    {
        Ckor_Document* d = m_view->GetDocument();
        Ckor_Layers* layers = d ? d->GetLayers() : nullptr;
        return layers ? layers->GetLayerNum(layer) : -1;
    }

private:
    COrvView* m_view;
};

ov::RasterView* RasterViewOfView(Ckor_View* view)
{
    auto* v = dynamic_cast<COrvView*>(view);
    return v ? v->RasterAdapter() : nullptr;
}

bool SurfaceOfMemoryDC(Ckor_MemoryDC* dc, ov::DrawSurface* out)
{
    auto* m = static_cast<CMemoryDC*>(dc);
    if (!m->HasBitmap())
        return false;
    out->info = m->GetBitmapInfo();
    out->bits = m->GetBits();
    return true;
}

class ViewSelectionAdapter : public ov::SelectionView {
public:
    explicit ViewSelectionAdapter(COrvView* view) : m_view(view) {}
    void GeoToClient(double x, double y, double* clientX, double* clientY) override
    {
        const CPare geo(x, y);
        COV_Point64 client;
        m_view->GetCoordView()->GeoPointToClient(&geo, &client);
        *clientX = static_cast<double>(client.x);
        *clientY = static_cast<double>(client.y);
    }
    ov::RECT GetUpdateRect() override { return *m_view->GetUpdateClientRect(); }

private:
    COrvView* m_view;
};

ov::SelectionView* SelectionViewOfView(Ckor_View* view)
{
    auto* v = dynamic_cast<COrvView*>(view);
    return v ? v->SelectionAdapter() : nullptr;
}

bool SelectionSurfaceOfMemoryDC(Ckor_MemoryDC* dc, ov::SelectionSurface* out)
{
    auto* m = static_cast<CMemoryDC*>(dc);
    if (!m->HasBitmap())
        return false;
    const ov::BITMAPINFO* info = m->GetBitmapInfo();
    out->bits = m->GetBits();
    out->width = info->bmiHeader.biWidth;
    out->height = info->bmiHeader.biHeight;
    out->bitCount = info->bmiHeader.biBitCount;
    return out->bits != nullptr;
}

// Raster and selection layers draw into a view through these links; the view installs them.
void InstallRasterLinks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ov::SetRasterDrawLinks(&RasterViewOfView, &SurfaceOfMemoryDC);
        ov::SetSelectionDrawLinks(&SelectionViewOfView, &SelectionSurfaceOfMemoryDC);
    });
}

// A view's scroll bar. A change of its value repaints it only when that changes what it shows:
// a view scrolled by a few pixels over a large picture (a drag of a detail frame) mostly keeps
// the slider on the same pixels, and the bar's repaint would cost the step as much as the
// picture's. What it shows follows from the slider's place and the state of its parts; the
// state of the ends goes with it, since a style greys an arrow out at its end of the range.
class ViewScrollBar : public QScrollBar {
public:
    explicit ViewScrollBar(Qt::Orientation orientation)
        : QScrollBar(orientation)
    {
        // Filled with its own background the bar is opaque to Qt, which then repaints only the
        // bar when the slider moves, not the window frame and title bar behind it as well.
        setAutoFillBackground(true);
    }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange) {
            const Look look = CurrentLook();
            // The last look painted or asked for: a paint still to come shows the value as it
            // is then.
            if (m_known && look == m_look)
                return;
            m_look = look;
            m_known = true;
        }
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override
    {
        m_look = CurrentLook();
        m_known = true;
        // Under the pointer or held by a button the bar shows the part hovered or pressed,
        // which only Qt's own paint knows.
        if (m_held || underMouse()) {
            QScrollBar::paintEvent(event);
            return;
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        // A slider that moves along a bar that stays as it was is the same slider over the same
        // groove: the bar is put together from the two pictures that the style painted last,
        // which costs a copy instead of the style's fills.
        const Parts* parts = PartsFor(option);
        if (parts && OverSameGroove(*parts, m_look.slider)) {
            QPainter painter(this);
            painter.drawImage(0, 0, parts->groove);
            painter.drawImage(SliderArea(m_look.slider).topLeft(), parts->slider);
            return;
        }
        QPainter painter(this);
        PaintAsQt(painter, option);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        m_held = true;
        QScrollBar::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QScrollBar::mouseReleaseEvent(event);
        m_held = event->buttons() != Qt::NoButton;
    }
    void changeEvent(QEvent* event) override
    {
        // Pictures of another style or palette are of no use any more.
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
            m_parts.clear();
        QScrollBar::changeEvent(event);
    }

private:
    struct Look {
        QRect slider;
        QRect bar;
        int state = 0;
        int active = 0;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    // The bar without its slider and the slider alone, as the style paints them, for a look
    // that differs only in where the slider stands; made and checked at the first paint of
    // such a look.
    struct Parts {
        Look look;
        qint64 palette = 0;
        const QStyle* style = nullptr;
        QImage groove;
        QImage slider;
        // The groove under the slider where the slider was painted.
        QImage under;
        // The parts put the bar together exactly as the style paints it.
        bool usable = false;
    };

    Look CurrentLook() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return LookOf(option);
    }
    Look LookOf(const QStyleOptionSlider& option) const
    {
        Look look;
        look.slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        look.bar = option.rect;
        look.state = static_cast<int>(option.state);
        look.active = static_cast<int>(option.activeSubControls);
        look.atMinimum = option.sliderValue == option.minimum;
        look.atMaximum = option.sliderValue == option.maximum;
        return look;
    }

    // Paints the bar as Qt does, through a clip that covers the whole bar but that Qt cannot
    // take for a rectangle: with a rectangular clip Qt's raster engine hands every fill of a
    // hundred spans or more to its thread pool, and a thin line is a span per pixel, so the
    // bar's outlines wake the pool a few dozen times, which costs twenty times the drawing
    // itself; through any other clip it fills in small batches on this thread. The clip is the
    // bar's rectangle with one more corner, in the middle of its top edge.
    void PaintAsQt(QPainter& painter, const QStyleOptionSlider& option) const
    {
        const QRect r = rect();
        QPainterPath outline;
        outline.moveTo(r.left(), r.top());
        outline.lineTo(r.left() + r.width() / 2, r.top());
        outline.lineTo(r.left() + r.width(), r.top());
        outline.lineTo(r.left() + r.width(), r.top() + r.height());
        outline.lineTo(r.left(), r.top() + r.height());
        outline.closeSubpath();
        painter.setClipPath(outline);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
    }
    // The bar as its paint makes it, background included, in a picture of its own. Over its
    // opaque background it is opaque: kept without alpha it is copied onto the window, not
    // blended.
    QImage Picture(const QStyleOptionSlider& option) const
    {
        QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        painter.fillRect(rect(), palette().brush(backgroundRole()));
        PaintAsQt(painter, option);
        painter.end();
        return picture.convertToFormat(QImage::Format_RGB32);
    }
    // The pixels that the slider's paint changes: its rectangle and the outline that the style
    // draws one pixel beyond each of its ends.
    QRect SliderArea(const QRect& slider) const
    {
        return orientation() == Qt::Horizontal ? slider.adjusted(-1, 0, 1, 0) : slider.adjusted(0, -1, 0, 1);
    }
    static bool SameButSlider(const Look& a, const Look& b)
    {
        return a.bar == b.bar && a.slider.size() == b.slider.size() && a.state == b.state && a.active == b.active &&
               a.atMinimum == b.atMinimum && a.atMaximum == b.atMaximum;
    }
    // The parts that paint the bar's look (m_look), made when none are kept for it; null when
    // the style's paint cannot be put together from parts.
    const Parts* PartsFor(const QStyleOptionSlider& option)
    {
        if (devicePixelRatio() != 1 || m_look.bar != rect() || m_look.slider.isEmpty() ||
            !rect().contains(SliderArea(m_look.slider)) || !palette().brush(backgroundRole()).isOpaque())
            return nullptr;
        const qint64 palette = this->palette().cacheKey();
        for (const Parts& kept : m_parts)
            if (kept.style == style() && kept.palette == palette && SameButSlider(kept.look, m_look))
                return kept.usable ? &kept : nullptr;
        // A few looks: a slider dragged to an end and back changes the look of that end.
        if (m_parts.size() >= kKeptLooks)
            m_parts.erase(m_parts.begin());
        Parts& parts = m_parts.emplace_back();
        parts.look = m_look;
        parts.palette = palette;
        parts.style = style();
        // The groove: the bar painted without its slider.
        QStyleOptionSlider bare = option;
        bare.subControls &= ~QStyle::SC_ScrollBarSlider;
        parts.groove = Picture(bare);
        const QImage whole = Picture(option);
        parts.slider = whole.copy(SliderArea(m_look.slider));
        parts.under = parts.groove.copy(SliderArea(m_look.slider));
        // The slider is the same picture wherever it stands over the same pixels of the groove
        // (the outline it draws beyond its ends is blended with them). The parts stand for the
        // style only if it also covers all that it changes: the bar is put together at other
        // places of the slider with the same look at the ends, and compared with the style's
        // paint.
        parts.usable = Composes(parts, whole, m_look.slider);
        QStyleOptionSlider moved = option;
        for (int value : {option.minimum + 1, option.maximum - 1, (option.minimum + option.maximum) / 2}) {
            if (!parts.usable)
                break;
            moved.sliderPosition = value;
            moved.sliderValue = value;
            const Look look = LookOf(moved);
            if (look.slider == m_look.slider || !SameButSlider(look, m_look) ||
                !rect().contains(SliderArea(look.slider)) || !OverSameGroove(parts, look.slider))
                continue;
            parts.usable = Composes(parts, Picture(moved), look.slider);
        }
        return parts.usable ? &parts : nullptr;
    }
    // Whether the slider at this place stands over the groove's pixels that it was painted over.
    bool OverSameGroove(const Parts& parts, const QRect& slider) const
    {
        const QRect area = SliderArea(slider);
        if (!rect().contains(area) || area.size() != parts.under.size())
            return false;
        for (int y = 0; y < area.height(); ++y)
            if (std::memcmp(parts.groove.constScanLine(area.top() + y) + area.left() * 4, parts.under.constScanLine(y),
                            static_cast<size_t>(area.width()) * 4) != 0)
                return false;
        return true;
    }
    // Whether groove and slider at this place make the picture.
    bool Composes(const Parts& parts, const QImage& picture, const QRect& slider) const
    {
        QImage made = parts.groove;
        QPainter painter(&made);
        painter.drawImage(SliderArea(slider).topLeft(), parts.slider);
        painter.end();
        return made == picture;
    }

    static constexpr size_t kKeptLooks = 4;

    Look m_look;
    std::vector<Parts> m_parts;
    bool m_known = false;
    bool m_held = false;
};

}  // namespace

// ---------------------------------------------------------------- helpers

namespace ov {

namespace {
ViewChipMaker g_chipMaker = nullptr;
}  // namespace

void SetViewChipMaker(ViewChipMaker maker)
{
    g_chipMaker = maker;
}

ViewChipMaker GetViewChipMaker()
{
    return g_chipMaker;
}

std::string ZoomTitle(const std::string& title, double zoom)
{
    char buffer[64];
    if (zoom > 8)
        std::snprintf(buffer, sizeof buffer, "   (1:%i)", static_cast<int>(std::min(zoom, 2147483647.0)));
    else if (zoom > 0.1)
        std::snprintf(buffer, sizeof buffer, "    (1:%.2f)", zoom);
    else
        std::snprintf(buffer, sizeof buffer, "    (1:%.5f)", zoom);
    return title + buffer;
}

void AddDocumentView(Ckor_Document* document, COrvView* view)
{
    if (!document || !view)
        return;
    std::lock_guard lock(g_viewsLock);
    auto& list = ViewsMap()[document];
    if (std::find(list.begin(), list.end(), view) == list.end())
        list.push_back(view);
}

void RemoveDocumentView(Ckor_Document* document, COrvView* view)
{
    std::lock_guard lock(g_viewsLock);
    auto it = ViewsMap().find(document);
    if (it == ViewsMap().end())
        return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), view), list.end());
    if (list.empty())
        ViewsMap().erase(it);
}

std::vector<COrvView*> DocumentViews(Ckor_Document* document)
{
    std::lock_guard lock(g_viewsLock);
    auto it = ViewsMap().find(document);
    return it == ViewsMap().end() ? std::vector<COrvView*>{} : it->second;
}

}  // namespace ov

// ---------------------------------------------------------------- construction

COrvView::COrvView(Ckor_MainApp* app, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_app(app)
{
    InstallRasterLinks();
    setObjectName("COrvView");
    m_mainFrame = app ? app->GetMainFrame() : nullptr;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    m_background.store(variables ? variables->GetBkViewColor() : Ckor_AppVariables::kDefaultBkViewColor);
    m_compositor = std::make_unique<CViewCompositor>(app ? app->GetKor() : nullptr);
    m_compositor->SetBackgroundColor(m_background.load());
    m_compositor->AttachScreenDC(&m_windowDC);
    m_overDraw.SetView(this);
    m_coordView.Bind(this);
    m_scroll.Bind(this, &m_coordView);
    m_scroll.SetLineSize(16, 16);
    m_rasterView = std::make_unique<ViewRasterAdapter>(this);
    m_selectionView = std::make_unique<ViewSelectionAdapter>(this);

    CViewHistory::ViewAccess access;
    access.read = [this] {
        OV_VIEW_HISTORY_ENTRY e;
        e.zoom = GetZoom();
        const tagOV_POINT64 p = m_scroll.GetScrollPos();
        e.x = p.x;
        e.y = p.y;
        return e;
    };
    access.apply = [this](const OV_VIEW_HISTORY_ENTRY& e) {
        SetZoom(e.zoom, 1);
        ScrollToPosition(e.x, e.y);
    };
    m_history.Init(app, 4, access);

    setHorizontalScrollBar(new ViewScrollBar(Qt::Horizontal));
    setVerticalScrollBar(new ViewScrollBar(Qt::Vertical));
    for (int bar = 0; bar < 2; ++bar) {
        QScrollBar* b = bar ? verticalScrollBar() : horizontalScrollBar();
        b->setRange(0, 0);
        connect(b, &QAbstractSlider::actionTriggered, this, [this, bar](int action) { OnScrollAction(bar, action); });
        connect(b, &QAbstractSlider::sliderReleased, this, [this] {
            m_history.Add();
            VisibleAreaChanged();
        });
    }
    m_clientWidth.store(viewport()->width());
    m_clientHeight.store(viewport()->height());
    m_mouse.Bind(this);
    if (ov::ViewChipMaker maker = ov::GetViewChipMaker())
        m_chip.reset(maker(this));
}

COrvView::~COrvView()
{
    // The functions hear that the window goes (2) while the view can still be read.
    Dispatch(2, 0, 0);
    // The chain of detail windows closes its gap while this view can still be read.
    m_chip.reset();
    // A running paint is cancelled and awaited, the overlay list emptied.
    StopWorker(true);
    if (m_worker.joinable()) {
        m_cancel.store(1);
        WaitSliced(m_workerDone, m_app);
        {
            std::lock_guard lock(m_jobLock);
            m_workerQuit = true;
            m_jobAsked.store(true, std::memory_order_release);
        }
        m_jobReady.notify_one();
        m_worker.join();
    }
    m_overDraw.RemoveAll();
    if (m_printView)
        EndPrinting();
    if (Ckor_Document* d = GetDocument()) {
        ov::RemoveDocumentView(d, this);
        d->RemoveViewFromList(this);
    }
    m_compositor->DeleteBackupBitmap();
}

ov::RasterView* COrvView::RasterAdapter()
{
    return m_rasterView.get();
}

void COrvView::SetDocument(Ckor_Document* document)
{
    Ckor_Document* old = GetDocument();
    if (old == document)
        return;
    if (old) {
        // No drawing of the old document may run past this point.
        DisablePaint(1);
        ov::RemoveDocumentView(old, this);
        old->RemoveViewFromList(this);
        m_document.store(nullptr);
        EnablePaint();
    }
    m_document.store(document);
    if (document) {
        ov::AddDocumentView(document, this);
        // The document's own list is what the main frame and the document facade walk.
        document->AddView(this);
        OnInitialUpdate();
    }
}

void COrvView::OnInitialUpdate()
{
    m_coordView.Bind(this);
    m_scroll.Bind(this, &m_coordView);
    UpdateScrollRange(true);
    m_history.Add();
}

Ckor_Preview* COrvView::GetParentPreview() const
{
    return m_preview;
}

// ---------------------------------------------------------------- geometry

bool COrvView::SnapshotSeen() const
{
    if (!m_snapshot.load())
        return false;
    // A cancelled drawing winds down on its worker without holding up the interface thread: its
    // frozen place is no longer where the view stands, so that thread sees the view's own. The
    // drawing threads keep the frozen values to the end.
    return !(m_cancel.load() && t_drawing != this && ov::IsUserInterfaceThread());
}

void COrvView::GetClientRect(ov::RECT* rect)
{
    if (SnapshotSeen()) {
        *rect = ov::RECT{0, 0, m_snapWidth.load(), m_snapHeight.load()};
        return;
    }
    *rect = ov::RECT{0, 0, m_clientWidth.load(), m_clientHeight.load()};
}

void COrvView::GetClientRect(COV_Rect64* rect)
{
    ov::RECT r{};
    GetClientRect(&r);
    *rect = COV_Rect64(r.left, r.top, r.right, r.bottom);
}

tagOV_POINT64 COrvView::GetOrigin()
{
    if (SnapshotSeen())
        return {m_snapX.load(), m_snapY.load()};
    return {m_posX.load(), m_posY.load()};
}

CGeoInfo* COrvView::CoordGeoInfo()
{
    Ckor_Document* d = GetDocument();
    return d ? d->GetDocGeoInfo() : nullptr;
}

void COrvView::CoordClientSize(int* width, int* height)
{
    ov::RECT r{};
    GetClientRect(&r);
    *width = r.right;
    *height = r.bottom;
}

void COrvView::ScrollClientSize(int* width, int* height)
{
    *width = m_clientWidth.load();
    *height = m_clientHeight.load();
}

int COrvView::ScrollBarThickness(int)
{
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void COrvView::SetScrollBarRange(int bar, int steps)
{
    QScrollBar* b = bar ? verticalScrollBar() : horizontalScrollBar();
    ++m_settingBars;
    b->setRange(0, std::max(steps, 0));
    b->setSingleStep(1);
    b->setPageStep(std::max(1, steps / 10));
    --m_settingBars;
}

void COrvView::SetScrollBarPos(int bar, int pos)
{
    QScrollBar* b = bar ? verticalScrollBar() : horizontalScrollBar();
    ++m_settingBars;
    // The bar's value is told to nobody but the scroll area, which would scroll the window
    // (the view moves its picture itself) and start a timer to flash the bars: a style whose
    // bars do not come and go shows nothing for it. The bar repaints itself all the same.
    const QSignalBlocker quiet(b->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, b) ? nullptr : b);
    b->setSliderPosition(pos);
    --m_settingBars;
}

void COrvView::ShowScrollBarOf(int, bool)
{
    // The bars show while their range is not empty (Qt::ScrollBarAsNeeded).
}

void COrvView::PublishScroll()
{
    const tagOV_POINT64 p = m_scroll.GetScrollPos();
    m_posX.store(p.x);
    m_posY.store(p.y);
    m_paintAsks.fetch_add(1);
}

void COrvView::DocumentSize(int64_t* width, int64_t* height)
{
    *width = 0;
    *height = 0;
    Ckor_Document* d = GetDocument();
    if (!d)
        return;
    if (auto* doc = dynamic_cast<COrvDoc*>(d)) {
        if (doc->GetInfo()) {
            *width = doc->GetInfo()->GetWidth();
            *height = doc->GetInfo()->GetHeight();
            return;
        }
    }
    // A document without a description: its size follows from its georeference.
    if (CGeoInfo* geo = d->GetDocGeoInfo()) {
        *width = ov::TruncInt64(std::fabs((geo->lowerRightX - geo->upperLeftX) / geo->pixelWidth) + 1.5);
        *height = ov::TruncInt64(std::fabs((geo->upperLeftY - geo->lowerRightY) / geo->pixelHeight) + 1.5);
    }
}

void COrvView::UpdateScrollRange(bool invalidate)
{
    int64_t w = 0;
    int64_t h = 0;
    DocumentSize(&w, &h);
    const double z = GetZoom();
    m_scroll.SetTotalSize(ov::ScrollExtent(static_cast<double>(w) * z), ov::ScrollExtent(static_cast<double>(h) * z));
    PublishScroll();
    if (invalidate) {
        viewport()->update();
        RequestPaint();
    }
}

void COrvView::ScrollToPosition(int64_t x, int64_t y)
{
    // The whole window is painted again by the paint requested here, which updates the window
    // when it ends; updating it now as well would only show the old picture once more.
    if (m_isPrintView)
        viewport()->update();
    m_scroll.SetPos(x, y);
    PublishScroll();
    RequestPaint();
    VisibleAreaChanged();
}

void COrvView::ScrollPositionSet()
{
    PublishScroll();
    VisibleAreaChanged();
}

void COrvView::VisibleAreaChanged()
{
    if (m_chip && GetDocument() && ov::IsUserInterfaceThread())
        m_chip->VisibleAreaChanged();
}

void COrvView::OnViewChip()
{
    if (m_chip)
        m_chip->OnViewChip();
}

Ckor_View* COrvView::GetViewChip()
{
    return m_chip ? m_chip->GetViewChip() : nullptr;
}

void COrvView::OnFunctionMessage(void*, uint32_t message, intptr_t w1, intptr_t)
{
    const char* section = reinterpret_cast<const char*>(w1);
    if (message != FNMSG_LAYER_PROPERTY || !section || std::strcmp(section, "Детальный просмотр") != 0)
        return;
    for (COrvView* view : ov::DocumentViews(GetDocument()))
        if (view->m_chip)
            view->m_chip->ReloadSettings();
    viewport()->update();
}

// ---------------------------------------------------------------- zoom

double COrvView::SetZoom(double zoom, int notify)
{
    const double current = GetZoom();
    if (!std::isfinite(zoom) || zoom <= 0)
        return current;
    Ckor_Document* d = GetDocument();
    CGeoInfo* geo = d ? d->GetDocGeoInfo() : nullptr;
    if (!geo || !(geo->pixelWidth > 0) || !(geo->pixelHeight > 0))
        return current;
    const double px = geo->pixelWidth;
    const double D = std::max(std::fabs((geo->lowerRightX - geo->upperLeftX) / geo->pixelWidth),
                              std::fabs((geo->lowerRightY - geo->upperLeftY) / geo->pixelHeight));
    double z = std::min(zoom, kMaxZoom);
    z = std::min(z, px * 1e8);
    z = std::max(z, px * 1e-9);
    // A one-pixel document has no lower limit of its own.
    if (D > 0 && std::isfinite(D))
        z = std::max(z, 1 / D);
    if (!std::isfinite(z) || z <= 0)
        return current;
    // At the zoom in force the composed picture and the layers' tiles stay: a move that follows
    // (a fit to a rectangle of the same scale, a centring) is then a scroll, which draws only
    // the strips it uncovers.
    if (z != current) {
        m_zoom.store(z);
        m_compositor->InvalidateAll();
    }
    m_paintAsks.fetch_add(1);
    if (zoom < kMaxZoom)
        UpdateScrollRange(false);
    if (notify && m_app)
        m_app->SendMessageToFunctions(FNMSG_ZOOM_CHANGED, 0, 0, static_cast<Ckor_View*>(this));
    return z;
}

void COrvView::ZoomOut(bool flag)
{
    const double old = GetZoom();
    const double computed = std::exp2(std::ceil(std::log2(old / 2)));
    const double r = computed / old;
    const tagOV_POINT64 p = m_scroll.GetScrollPos();
    const double W = m_clientWidth.load();
    const double H = m_clientHeight.load();
    SetZoom(computed, 1);
    if (flag)
        InvalidateView(nullptr, 0, -1);
    const double x = std::max(0.0, (static_cast<double>(p.x) + W / 2) * r - W / 2);
    const double y = std::max(0.0, (static_cast<double>(p.y) + H / 2) * r - H / 2);
    ScrollToPosition(ov::TruncInt64(x), ov::TruncInt64(y));
    if (flag) {
        InvalidateView(nullptr, 0, -1);
        m_history.Add();
    }
}

void COrvView::ZoomIn(bool flag)
{
    const int W = m_clientWidth.load();
    const int H = m_clientHeight.load();
    const COV_Point64 centre(W / 2, H / 2);
    COV_Point64 pixel;
    m_coordView.ClientPointToScale(&centre, &pixel);
    const double computed = std::exp2(std::floor(std::log2(2 * GetZoom())));
    const double z = SetZoom(computed, 1);
    int64_t dw = 0;
    int64_t dh = 0;
    DocumentSize(&dw, &dh);
    const double visW = std::min(W / z, static_cast<double>(dw));
    const double visH = std::min(H / z, static_cast<double>(dh));
    const double x = (static_cast<double>(pixel.x) - visW / 2) * computed;
    const double y = (static_cast<double>(pixel.y) - visH / 2) * computed;
    ScrollToPosition(ov::TruncInt64(x), ov::TruncInt64(y));
    if (flag) {
        InvalidateView(nullptr, 1, -1);
        m_history.Add();
    }
}

void COrvView::MouseWheel(uint32_t keys, int delta, int cx, int cy)
{
    if (!m_wheel)
        return;
    const tagOV_POINT64 p = m_scroll.GetScrollPos();
    double x = static_cast<double>(p.x);
    double y = static_cast<double>(p.y);
    const double step = std::trunc(delta * 16.0 / 120.0);
    if (keys) {
        if (keys & ov::MK_SHIFT)
            x += step;
        else if (keys & ov::MK_CONTROL)
            y += step;
        else
            return;
    } else {
        const double old = GetZoom();
        const double applied = SetZoom(delta >= 0 ? old * 1.5 : old / 1.5, 0);
        x = std::max(0.0, (x + cx) * applied / old - cx);
        y = std::max(0.0, (y + cy) * applied / old - cy);
        int64_t dw = 0;
        int64_t dh = 0;
        DocumentSize(&dw, &dh);
        if (dw * old < cx || dw * applied < m_clientWidth.load())
            x = 0;
        if (dh * old < cy || dh * applied < m_clientHeight.load())
            y = 0;
    }
    ScrollToPosition(ov::TruncInt64(x), ov::TruncInt64(y));
    InvalidateView(nullptr, 0, -1);
    m_history.Add();
    if (m_app)
        m_app->SendMessageToFunctions(FNMSG_ZOOM_CHANGED, 0, 0, static_cast<Ckor_View*>(this));
}

void COrvView::FitZoom(int noEnlarge, int activate, int notify)
{
    if (!ov::IsUserInterfaceThread()) {
        // Windows are sized on the user-interface thread only; the caller does not wait.
        Post([this, noEnlarge, activate, notify] { FitZoom(noEnlarge, activate, notify); });
        return;
    }
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (frame && frame->isMinimized())
        frame->showNormal();
    QWidget* area = nullptr;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* mdi = qobject_cast<QMdiArea*>(w)) {
            area = mdi->viewport();
            break;
        }
    if (!area)
        area = parentWidget() && !IsWindowPreview() ? parentWidget() : this;
    const int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    int64_t dw = 0;
    int64_t dh = 0;
    DocumentSize(&dw, &dh);
    double z = 1;
    if (area->width() >= sb + 1 && area->height() >= sb + 1 && dw > 0 && dh > 0) {
        const double aw = area->width() - sb;
        const double ah = area->height() - sb;
        z = std::exp2(std::floor(std::log2(std::min(aw / static_cast<double>(dw), ah / static_cast<double>(dh)))));
        if (noEnlarge)
            z = std::min(z, 1.0);
    }
    SetZoom(z, notify);
    if (frame) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, frame);
        const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame);
        const double zz = GetZoom();
        const int fw = static_cast<int>(std::min(4.0 * border + dw * zz + 6, 32767.0));
        const int fh = static_cast<int>(std::min(caption + 4.0 * border + dh * zz + 8, 32767.0));
        frame->resize(std::max(fw, 256), std::max(fh, 50));
        if (activate) {
            if (frame->isHidden())
                frame->showNormal();
            frame->setFocus();
        }
    }
    UpdateScrollRange(false);
    m_history.Add();
    VisibleAreaChanged();
}

void COrvView::FitGeoRect(COV_RectD t, int notify)
{
    COV_RectD v;
    m_coordView.ClientToGeo(&v);
    const double vw = v.right - v.left;
    const double vh = v.bottom - v.top;
    double tw = t.right - t.left;
    const double th = t.bottom - t.top;
    // A minimised view or a flat target gives no ratio.
    if (!(vw != 0) || !(vh != 0) || !(tw != 0) || !(th != 0) || !std::isfinite(vw * vh * tw * th))
        return;
    const double a = vw / vh;
    if (tw / th <= a) {
        t.top += (th - tw / a) / 2;
    } else {
        const double grow = (th * a - tw) / 2;
        t.left -= grow;
        t.right += grow;
        tw = t.right - t.left;
    }
    const double zoom = GetZoom();
    double z = vw / tw * zoom;
    if (std::fabs(z - zoom) < 0.1 * zoom)
        z = zoom;
    SetZoom(z, notify);
    m_scroll.ScrollToGeo(CPare(t.left, t.top));
    UpdateScrollRange(false);
    InvalidateView(nullptr, 0, -1);
    VisibleAreaChanged();
}

int COrvView::CheckScrollView()
{
    return CheckScrollView(QCursor::pos());
}

int COrvView::CheckScrollView(QPoint cursor)
{
    QRect r = viewport()->rect().adjusted(3, 3, -3, -3);
    r.moveTopLeft(viewport()->mapToGlobal(r.topLeft()));
    r.adjust(5, 5, -5, -5);
    int dx = 0;
    int dy = 0;
    if (cursor.x() < r.left())
        dx = cursor.x() - r.left();
    else if (cursor.x() > r.right())
        dx = cursor.x() - r.right();
    if (cursor.y() < r.top())
        dy = cursor.y() - r.top();
    else if (cursor.y() > r.bottom())
        dy = cursor.y() - r.bottom();
    if (!dx && !dy)
        return 0;
    const tagOV_POINT64 p = m_scroll.GetScrollPos();
    const tagOV_POINT64 range = m_scroll.GetScrollRange();
    const int64_t nx = p.x + dx;
    const int64_t ny = p.y + dy;
    const bool moveX = dx && nx >= 0 && nx <= range.x;
    const bool moveY = dy && ny >= 0 && ny <= range.y;
    if (!moveX && !moveY)
        return 0;
    ScrollToPosition(nx, ny);
    RedrawView(nullptr, 0, -1);
    return 1;
}

// ---------------------------------------------------------------- title

void COrvView::UpdateTitle()
{
    if (!m_titleUpdate)
        return;
    auto* doc = dynamic_cast<COrvDoc*>(GetDocument());
    if (!doc)
        return;
    std::string title = doc->GetTitle();
    const double zoom = GetZoom();
    if (zoom != m_titleZoom || title != m_titleSource || m_titleShown.isNull()) {
        m_titleText = ov::ZoomTitle(title, zoom);
        m_titleShown = QString::fromStdString(m_titleText);
        m_titleSource = std::move(title);
        m_titleZoom = zoom;
    }
    QWidget* frame = parentWidget() ? parentWidget() : this;
    frame->setWindowTitle(m_titleShown);
}

// ---------------------------------------------------------------- invalidation

void COrvView::InvalidateView(const ov::RECT* rect, int redrawLayers, int layer)
{
    m_paintAsks.fetch_add(1);
    Ckor_Document* d = GetDocument();
    if (!ov::IsUserInterfaceThread()) {
        if (d)
            m_compositor->InvalidateRect(this, rect, redrawLayers, layer);
        Post([this] {
            if (GetDocument())
                UpdateScrollRange(false);
            viewport()->update();
            RequestPaint();
        });
        return;
    }
    if (d)
        UpdateScrollRange(false);
    m_compositor->InvalidateRect(this, rect, redrawLayers, layer);
    RequestPaint();
}

void COrvView::RedrawView(const ov::RECT* rect, int redrawLayers, int layer)
{
    if (!ov::IsUserInterfaceThread()) {
        InvalidateView(rect, redrawLayers, layer);
        return;
    }
    m_paintAsks.fetch_add(1);
    const uint64_t composition = m_compositor->GetComposition();
    if (GetDocument()) {
        UpdateScrollRange(false);
        m_compositor->InvalidateRect(this, rect, redrawLayers, layer);
    }
    m_synchronous.store(1);
    StartPaint();
    // The overlays alone asked for and nothing composed, over a picture that the window shows
    // as it is: only what their change touches is painted again.
    QRegion area;
    if (!rect && redrawLayers && layer < -1 && m_compositor->GetComposition() == composition &&
        OverlaysChangeArea(&area)) {
        if (!area.isEmpty())
            viewport()->repaint(area);
        return;
    }
    viewport()->repaint();
}

int COrvView::UpdateMemDC()
{
    Ckor_Document* d = GetDocument();
    if (!d || d->IsLockDocument(1))
        return 0;
    setUpdatesEnabled(false);
    const int r = m_compositor->RefreshForView(this);
    setUpdatesEnabled(true);
    return r;
}

ov::RECT* COrvView::GetUpdateClientRect()
{
    ov::RECT* own = m_compositor ? m_compositor->ThreadUpdateRect() : nullptr;
    return own ? own : &m_update;
}

void COrvView::GetUpdateCurSubRect(ov::RECT* rect) { m_compositor->GetCurrentTileRect(rect); }

ov::POINT COrvView::GetCurSubBlock()
{
    ov::POINT p{};
    m_compositor->GetCurrentTile(&p);
    return p;
}

Ckor_MemoryDC* COrvView::GetLayerMemDC(int layer) { return m_compositor->GetLayerMemDC(layer); }
CDC* COrvView::GetLayerDC(int layer) { return m_compositor->GetLayerDC(layer); }
Ckor_MemoryDC* COrvView::GetScreenMemDC() { return m_compositor->GetScreenMemDC(); }
Ckor_MemoryDC* COrvView::GetScreenMemDCToMeasure() { return m_compositor->GetScreenMemDCToMeasure(); }
CDC* COrvView::GetScreenDC() { return m_compositor->GetScreenDC(); }
int COrvView::GetScreenMemBitmap(ov::BITMAPINFO*& info, unsigned char*& bits)
{
    return m_compositor->GetScreenMemBitmap(info, bits);
}
void COrvView::BackupMemBitmap() { m_compositor->BackupScreen(); }
void COrvView::RestoreMemBitmap() { m_compositor->RestoreScreen(); }
void COrvView::RemoveBackupMemBitmap() { m_compositor->DeleteBackupBitmap(); }

void COrvView::SetBackgroundColor(const uint32_t* colour)
{
    if (!colour)
        return;
    m_background.store(*colour);
    m_compositor->SetBackgroundColor(*colour);
    m_paintAsks.fetch_add(1);
}

// ---------------------------------------------------------------- the paint machinery

void COrvView::RequestPaint()
{
    if (m_isPrintView)
        return;
    m_paintAsks.fetch_add(1);
    // The paint asked for cancels the running one when it starts; on the interface thread the
    // running one stops now already, so that it neither draws on for a picture that is gone
    // nor holds the document's drawing lock against the other views meanwhile. (Not while this
    // view draws on this thread: a drawing that asks for a paint of its own view finishes.)
    if (ov::IsUserInterfaceThread() && t_drawing != this && !m_workerDone.IsSet())
        m_cancel.store(1);
    if (m_paintPosted.exchange(1))
        return;
    Post([this] {
        m_paintPosted.store(0);
        // A paint drawn at once after this one was asked for, with nothing asked since, has
        // drawn everything it would: the window is not composed twice.
        if (m_askAnswered == m_paintAsks.load())
            return;
        StartPaint();
    });
}

void COrvView::StartPaint()
{
    if (!m_paintGate.TryWait()) {
        if (m_synchronous.load())
            RequestPaint();
        return;
    }
    // A worker still drawing is told to stop, and the paint starts when it has: its end posts
    // the paint again. The interface thread does not wait for it, unless the paint is to be
    // drawn at once. (A worker whose drawing is over ends in a moment: that one is awaited.)
    if (!m_synchronous.load() && m_workerGate.TryWait()) {
        const bool drawing = !m_workerDone.IsSet() && !m_drawingOver.load();
        if (drawing) {
            m_cancel.store(1);
            m_restartPending = true;
        }
        m_workerGate.Set();
        if (drawing) {
            m_paintGate.Set();
            return;
        }
    }
    if (StopWorker(true) != 0 || !m_workerGate.TryWait()) {
        m_paintGate.Set();
        RequestPaint();
        return;
    }
    m_restartPending = false;
    UpdateTitle();
    m_cancel.store(0);
    m_paintRect = ov::RECT{};
    if (m_synchronous.exchange(0)) {
        const uint64_t asked = m_paintAsks.load();
        COrvView* previous = t_drawing;
        t_drawing = this;
        const int result = Drawing();
        m_result.store(result);
        t_drawing = previous;
        m_draws.fetch_add(1);
        if (result == 0)
            m_askAnswered = asked;
        // Refused its lock (another view's drawing of the document held it a moment, say),
        // the drawing at once is not lost: the window would show the document as it was
        // until something else asked for a paint.
        RetryRefusedDrawing();
    } else {
        m_workerDone.Reset();
        m_drawingOver.store(0);
        m_liveWorkers.fetch_add(1);
        s_liveWorkers.fetch_add(1);
        if (!HandToWorker()) {
            m_liveWorkers.fetch_sub(1);
            s_liveWorkers.fetch_sub(1);
            m_drawingOver.store(1);
            m_workerDone.Set();
        }
    }
    m_workerGate.Set();
    m_paintGate.Set();
}

int COrvView::StopWorker(bool wait)
{
    if (!m_workerGate.TryWait())
        return 2;
    m_cancel.store(1);
    if (wait) {
        WaitSliced(m_workerDone, m_app);
    } else if (!m_workerDone.IsSet()) {
        m_workerGate.Set();
        return 1;
    }
    m_workerGate.Set();
    return 0;
}

void COrvView::WaitForWorker()
{
    if (t_drawing == this)
        return;
    WaitSliced(m_workerDone, m_app);
    // Manual reset: the event stays set, so another waiter passes too.
}

bool COrvView::HandToWorker()
{
    {
        std::lock_guard lock(m_jobLock);
        if (!m_worker.joinable()) {
            try {
                m_worker = std::thread(&COrvView::WorkerMain, this);
            } catch (const std::system_error&) {
                return false;
            }
        }
        m_jobPending = true;
        m_jobAsked.store(true, std::memory_order_release);
    }
    // Not waiting yet, the drawing thread is not woken: the signal then costs nothing.
    m_jobReady.notify_one();
    return true;
}

void COrvView::WorkerMain()
{
    for (;;) {
        // A drawing that ends mostly has the next one handed over a moment later (a move of
        // the view cancels it, and the drawing that replaces it follows once the interface
        // thread hears of its end): the thread looks for it a short while before it sleeps,
        // so that the hand-over does not have to wake it.
        // It gives its processor up meanwhile to any other thread that is ready to run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kHandOverWatchUs);
        while (!m_jobAsked.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        {
            std::unique_lock lock(m_jobLock);
            m_jobReady.wait(lock, [this] { return m_jobPending || m_workerQuit; });
            if (!m_jobPending)
                return;
            m_jobPending = false;
            m_jobAsked.store(false, std::memory_order_relaxed);
        }
        DrawOnWorker();
    }
}

void COrvView::DrawOnWorker()
{
    t_drawing = this;
    int result = 2;
    try {
        result = Drawing();
    } catch (...) {
        result = 2;
    }
    m_result.store(result);
    m_draws.fetch_add(1);
    // From here a paint that starts awaits this drawing's end instead of posting itself again
    // through the call below.
    m_drawingOver.store(1);
    Post([this] {
        if (m_restartPending) {
            m_restartPending = false;
            StartPaint();
        }
        ShowComposedPicture();
        RetryRefusedDrawing();
    });
    t_drawing = nullptr;
    m_liveWorkers.fetch_sub(1);
    s_liveWorkers.fetch_sub(1);
    m_workerDone.Set();
}

void COrvView::RetryRefusedDrawing()
{
    if (m_pendingPaint.load() && m_disable.load() == 0) {
        m_pendingPaint.store(0);
        m_retryPending = true;
        QTimer::singleShot(50, this, [this] {
            m_retryPending = false;
            RequestPaint();
        });
    }
}

int COrvView::Drawing()
{
    Ckor_Document* d = GetDocument();
    if (!d)
        return 2;
    m_alternate ^= 1;
    m_generation.store(s_generations.fetch_add(1) + 1);
    if (!m_paintEnabled.IsSet()) {
        m_pendingPaint.store(1);
        return 1;
    }
    m_printScale.store(1.0);
    m_printing.store(0);
    m_update = ov::RECT{0, 0, m_clientWidth.load(), m_clientHeight.load()};
    // A paint that has nothing to compose (the window's own overlays moved, say) does not wait
    // for the drawing lock, which another view of the document may hold for a long drawing.
    // Where the lock would be refused it goes the usual way and is refused.
    if (d->GetDrawPermission() && m_compositor->IsUpToDate(this))
        return 0;
    if (!d->DrawLock()) {
        m_pendingPaint.store(1);
        return 1;
    }
    m_snapWidth.store(m_clientWidth.load());
    m_snapHeight.store(m_clientHeight.load());
    m_snapX.store(m_posX.load());
    m_snapY.store(m_posY.load());
    m_snapshot.store(1);
    const int result = m_compositor->Paint(&m_windowDC, this, &m_cancel);
    m_snapshot.store(0);
    d->DrawUnlock();
    if (result == 1 && !m_cancel.load())
        m_pendingPaint.store(1);
    return result;
}

void COrvView::DisablePaint(int cancel)
{
    if (t_drawing == this) {
        // An overlay callback of this view's own drawing: the drawing cannot wait for itself,
        // and the gate may be held by a thread that waits for this drawing.
        m_disable.fetch_add(1);
        m_paintEnabled.Reset();
        return;
    }
    TakeGate(m_counterGate, m_app);
    m_disable.fetch_add(1);
    m_paintEnabled.Reset();
    if (t_drawing != this) {
        if (cancel) {
            if (StopWorker(true) == 2) {
                m_cancel.store(1);
                WaitForWorker();
            }
        } else {
            WaitForWorker();
        }
    }
    m_counterGate.Set();
}

void COrvView::EnablePaint()
{
    if (t_drawing == this) {
        if (m_disable.fetch_sub(1) - 1 <= 0) {
            m_disable.store(0);
            m_paintEnabled.Set();
        }
        return;
    }
    TakeGate(m_counterGate, m_app);
    if (m_disable.fetch_sub(1) - 1 <= 0) {
        m_disable.store(0);
        m_paintEnabled.Set();
        if (m_pendingPaint.exchange(0))
            RequestPaint();
    }
    m_counterGate.Set();
}

bool COrvView::WaitIdle(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const auto idle = [this] {
            return !m_paintPosted.load() && !m_restartPending && !m_retryPending && m_workerDone.IsSet();
        };
        if (idle()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (idle())
                return true;
        }
        m_workerDone.WaitFor(std::chrono::milliseconds(5));
    }
    return false;
}

// ---------------------------------------------------------------- Qt events

void COrvView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    // The composed surface, copied under its own lock (a worker may be resizing it right now),
    // and the background colour where it does not reach. Rectangle by rectangle: after a
    // scroll the region is the strips uncovered, whose bounding rectangle is the window.
    const QColor background = ov::ToQColor(m_background.load());
    QRegion pictured;
    // Through a clip of several rectangles Qt's raster engine copies an image span by span and
    // hands a tall copy to its thread pool, several times slower than the plain copy that it
    // makes through one rectangle: each rectangle is copied through its own.
    const bool pieces = event->region().rectCount() > 1;
    for (const QRect& exposed : event->region()) {
        if (pieces)
            painter.setClipRect(exposed);
        QRect covered;
        if (GetDocument())
            covered = m_compositor->CopyToWindow(&painter, exposed, viewport()->size());
        if (covered.isEmpty()) {
            painter.fillRect(exposed, background);
        } else if (covered != exposed) {
            for (const QRect& r : QRegion(exposed).subtracted(QRegion(covered)))
                painter.fillRect(r, background);
        }
        if (!m_windowOverlays.empty() && !covered.isEmpty())
            pictured += covered;
    }
    if (pieces)
        painter.setClipping(false);
    if (!pictured.isEmpty()) {
        // Over the picture only, as if they were part of it.
        painter.save();
        painter.setClipRegion(pictured);
        for (const OverlayEntry& entry : m_windowOverlays)
            entry.paint(painter);
        painter.restore();
    }
    Ckor_Document* d = GetDocument();
    if (d && d->GetDrawPermission() && m_result.load() == 0)
        DrawDocumentFrame(painter);
    if (m_chip && d)
        m_chip->Draw(painter);
    m_mouse.DrawMarker(painter);
}

void COrvView::ShowComposedPicture()
{
    // A scroll moves the window's pixels (not its child windows) and copies only what the
    // picture has new. Whatever this window draws over the picture goes with its pixels,
    // unless it stays where it is when the picture moves (the document frame's dashes restart
    // at its clipped corner) or was asked for in coordinates of the picture still to come (the
    // frame of a detail window of this one, the snap marker): then the whole window is copied.
    QPoint shift;
    QRegion changed;
    const bool overlays = (GetChip() && GetChip()->GetViewChip()) || m_mouse.IsMarkerDrawn() || DocumentFrameOn() ||
                          !m_windowOverlays.empty();
    if (!m_compositor->TakeWindowChanges(viewport()->size(), &shift, &changed) || overlays || m_isPrintView) {
        viewport()->update();
        return;
    }
    if (!shift.isNull())
        viewport()->scroll(shift.x(), shift.y(), viewport()->rect());
    if (!changed.isEmpty())
        viewport()->update(changed);
}

void COrvView::SetWindowOverlay(const void* owner, WindowOverlay overlay, WindowOverlayArea area)
{
    const auto it = std::find_if(m_windowOverlays.begin(), m_windowOverlays.end(),
                                 [owner](const auto& entry) { return entry.owner == owner; });
    if (it != m_windowOverlays.end()) {
        if (overlay) {
            it->paint = std::move(overlay);
            it->area = std::move(area);
        } else {
            m_windowOverlays.erase(it);
        }
    } else if (overlay) {
        m_windowOverlays.push_back(OverlayEntry{owner, std::move(overlay), std::move(area)});
    }
    viewport()->update();
}

bool COrvView::OverlaysTellTheirArea()
{
    // What else this window draws over the picture (the detail window's frame, the snap
    // marker, the document frame) is left out of the reckoning: with any of it shown the
    // window is painted whole, as it always was.
    if (m_windowOverlays.empty() || m_isPrintView || !m_compositor->WindowShowsPicture() ||
        (GetChip() && GetChip()->GetViewChip()) || m_mouse.IsMarkerDrawn() || DocumentFrameOn())
        return false;
    return std::all_of(m_windowOverlays.begin(), m_windowOverlays.end(),
                       [](const OverlayEntry& entry) { return static_cast<bool>(entry.area); });
}

bool COrvView::OverlaysChangeArea(QRegion* area)
{
    if (!OverlaysTellTheirArea())
        return false;
    QRegion touched;
    for (const OverlayEntry& entry : m_windowOverlays)
        touched += entry.area();
    *area = touched & viewport()->rect();
    return true;
}

void COrvView::UpdateWindowOverlays()
{
    // The whole window at once where the area cannot serve; else the area is reckoned once the
    // caller is through: a view that tells of its move before it has moved (the zoom message
    // ahead of the scroll) stands where it stays by then.
    if (!OverlaysTellTheirArea()) {
        viewport()->update();
        return;
    }
    if (m_overlaysUpdatePosted)
        return;
    m_overlaysUpdatePosted = true;
    Post([this] {
        m_overlaysUpdatePosted = false;
        QRegion area;
        if (!OverlaysChangeArea(&area))
            viewport()->update();
        else if (!area.isEmpty())
            viewport()->update(area);
    });
}

bool COrvView::DocumentFrameOn()
{
    Ckor_AttributeValue* on = Setting(m_app, "Общие", "Рамка документа");
    return on && on->GetBool();
}

void COrvView::DrawDocumentFrame(QPainter& painter)
{
    Ckor_AttributeValue* on = Setting(m_app, "Общие", "Рамка документа");
    if (!on || !on->GetBool())
        return;
    Ckor_Document* d = GetDocument();
    CGeoInfo* geo = d ? d->GetDocGeoInfo() : nullptr;
    if (!geo)
        return;
    const COV_RectD extent(geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY);
    COV_Rect64 r;
    m_coordView.GeoRectToClient(&extent, &r);
    const int64_t l = r.left - 2, t = r.top - 2, rr = r.right + 1, b = r.bottom + 1;
    if (l == 0 && t == 0 && rr == m_clientWidth.load() && b == m_clientHeight.load())
        return;
    Ckor_AttributeValue* colour = Setting(m_app, "Общие", "Цвет рамки документа");
    QPen pen(ov::ToQColor(colour ? static_cast<uint32_t>(colour->GetInt()) : 0), 2, Qt::DashLine, Qt::SquareCap);
    painter.setPen(pen);
    painter.setBackground(ov::ToQColor(m_background.load()));
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBrush(Qt::NoBrush);
    const auto clip = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -100000, 100000)); };
    painter.drawRect(QRect(QPoint(clip(l), clip(t)), QPoint(clip(rr), clip(b))));
}

void COrvView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_clientWidth.store(viewport()->width());
    m_clientHeight.store(viewport()->height());
    if (GetDocument()) {
        UpdateScrollRange(false);
        m_clientWidth.store(viewport()->width());
        m_clientHeight.store(viewport()->height());
        m_compositor->InvalidateAll();
    }
    viewport()->update();
    RequestPaint();
    VisibleAreaChanged();
    // The size message (5): width in the low, height in the high 16 bits.
    Dispatch(5, 0, static_cast<int32_t>((static_cast<uint32_t>(viewport()->height() & 0xFFFF) << 16) |
                                        static_cast<uint32_t>(viewport()->width() & 0xFFFF)));
}

void COrvView::scrollContentsBy(int, int)
{
    // The scroll model moves the picture; the bars only report.
}

void COrvView::OnScrollAction(int bar, int action)
{
    if (m_settingBars)
        return;
    QScrollBar* b = bar ? verticalScrollBar() : horizontalScrollBar();
    int code = ov::SB_ENDSCROLL;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = ov::SB_LINERIGHT; break;
    case QAbstractSlider::SliderSingleStepSub: code = ov::SB_LINELEFT; break;
    case QAbstractSlider::SliderPageStepAdd: code = ov::SB_PAGERIGHT; break;
    case QAbstractSlider::SliderPageStepSub: code = ov::SB_PAGELEFT; break;
    case QAbstractSlider::SliderToMinimum: code = ov::SB_LEFT; break;
    case QAbstractSlider::SliderToMaximum: code = ov::SB_RIGHT; break;
    case QAbstractSlider::SliderMove: code = ov::SB_THUMBTRACK; break;
    default: break;
    }
    m_scroll.OnScroll(bar, code, static_cast<uint32_t>(std::max(b->sliderPosition(), 0)));
    PublishScroll();
    viewport()->update();
    StartPaint();
    if (code != ov::SB_THUMBTRACK) {
        m_history.Add();
        VisibleAreaChanged();
    }
    // The scroll messages (276 horizontal, 277 vertical) with the bar's code.
    Dispatch(bar ? 277 : 276, static_cast<uint32_t>(code), 0);
}

namespace {

uint32_t KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    uint32_t k = 0;
    if (buttons & Qt::LeftButton)
        k |= ov::MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= ov::MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        k |= ov::MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        k |= ov::MK_SHIFT;
    if (mods & Qt::ControlModifier)
        k |= ov::MK_CONTROL;
    return k;
}

int32_t PackPoint(int x, int y)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}

int LowWord(int32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int HighWord(int32_t v) { return static_cast<int16_t>((static_cast<uint32_t>(v) >> 16) & 0xFFFF); }

}  // namespace

void COrvView::Post(std::function<void()> call)
{
    // The event is made before the hand-over is marked, so that the checker sees it made
    // before the interface thread reads it.
    auto* posted = new CQueuedCallEvent(std::move(call));
    ov::MarkPostSent();
    QCoreApplication::postEvent(this, posted);
}

bool COrvView::event(QEvent* event)
{
    // Marked before the event is read at all: a posted call's event was made on a worker thread.
    ov::MarkPostReceived();
    if (event->type() == CQueuedCallEvent::EventType()) {
        static_cast<CQueuedCallEvent*>(event)->Run();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool COrvView::viewportEvent(QEvent* event)
{
    // The mouse leaves the window (675).
    if (event->type() == QEvent::Leave)
        Dispatch(675, 0, 0);
    // The viewport's mouse, wheel and paint events reach the handlers below.
    return QAbstractScrollArea::viewportEvent(event);
}

void COrvView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // The cursor message goes first, as it does before every move over a window: a tool sets
    // its cursor there.
    Dispatch(ov::WM_SETCURSOR, 0, 1 | (ov::WM_MOUSEMOVE << 16));
    Dispatch(ov::WM_MOUSEMOVE, KeyState(event->buttons(), event->modifiers()), PackPoint(p.x(), p.y()));
}

void COrvView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        Dispatch(ov::WM_MBUTTONDOWN, KeyState(event->buttons(), event->modifiers()), PackPoint(p.x(), p.y()));
        return;
    }
    const uint32_t message = event->button() == Qt::RightButton ? ov::WM_RBUTTONDOWN : ov::WM_LBUTTONDOWN;
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    Dispatch(message, KeyState(event->buttons(), event->modifiers()), PackPoint(p.x(), p.y()));
}

void COrvView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::MiddleButton) {
        Dispatch(ov::WM_MBUTTONUP, KeyState(event->buttons(), event->modifiers()), PackPoint(p.x(), p.y()));
        return;
    }
    const uint32_t message = event->button() == Qt::RightButton ? ov::WM_RBUTTONUP : ov::WM_LBUTTONUP;
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    Dispatch(message, KeyState(event->buttons(), event->modifiers()), PackPoint(p.x(), p.y()));
}

void COrvView::wheelEvent(QWheelEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int delta = event->angleDelta().y();
    const uint32_t keys = KeyState(event->buttons(), event->modifiers());
    const uint32_t w = (static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) | (keys & 0xFFFF);
    Dispatch(ov::WM_MOUSEWHEEL, w, PackPoint(p.x(), p.y()));
    event->accept();
}

namespace {

// Letters and digits carry their virtual-key codes (upper-case ASCII) as they are; the keys
// the tools listen for get theirs; any other key above 0xFFFF gives 0.
uint32_t VirtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Delete: return 0x2E;
    default: break;
    }
    const auto key = static_cast<uint32_t>(qtKey);
    return key > 0xFFFF ? 0 : key;
}

}  // namespace

void COrvView::keyPressEvent(QKeyEvent* event)
{
    Dispatch(ov::WM_KEYDOWN, VirtualKey(event->key()), 1);
}

void COrvView::keyReleaseEvent(QKeyEvent* event)
{
    Dispatch(ov::WM_KEYUP, VirtualKey(event->key()), 1);
}

void COrvView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    Dispatch(7, 0, 0);
}

void COrvView::WindowProcMessage(uint32_t message, uint32_t wParam, int32_t lParam)
{
    const int saved = m_forwardOnce;
    m_forwardOnce = 0;
    Dispatch(message, wParam, lParam);
    m_forwardOnce = saved;
}

void COrvView::Dispatch(uint32_t message, uint32_t wParam, int32_t lParam)
{
    switch (message) {
    case ov::WM_MOUSEMOVE:
    case ov::WM_LBUTTONDOWN:
    case ov::WM_RBUTTONDOWN:
        m_mouse.WindowMessage(message, wParam, LowWord(lParam), HighWord(lParam));
        break;
    case ov::WM_MOUSEWHEEL:
        if (m_wheel) {
            const QPoint global(LowWord(lParam), HighWord(lParam));
            MouseWheel(wParam & 0xFFFF, static_cast<int16_t>(wParam >> 16), global.x(), global.y());
        }
        break;
    case ov::WM_KEYDOWN:
        OnKeyDown(wParam, 1, 0);
        break;
    default:
        break;
    }
    if (m_forward.load() && m_forwardOnce && m_app)
        m_app->SendMessageToFunctions(message, wParam, lParam, static_cast<Ckor_View*>(this));
}

void COrvView::OnKeyDown(uint32_t key, uint32_t, uint32_t)
{
    if (key != 'S')
        return;
    Ckor_Attributes* attributes = m_app ? m_app->GetAttributes() : nullptr;
    if (!attributes)
        return;
    Ckor_AttributeValue* snap = attributes->Item("Общие", "Привязка курсора");
    if (!snap)
        snap = attributes->Add("Общие", "Привязка курсора", OV_ATTR_BOOL, 4, 0);
    if (!snap)
        return;
    const int on = snap->GetBool() ? 0 : 1;
    snap->SetBool(on, 1);
    if (Ckor_AppVariables* variables = m_app->GetAppVariables())
        variables->SetSnapMode(on);
    if (m_mainFrame)
        m_mainFrame->SetMessageBarText(on ? "Точная привязка" : "", 2);
}

// ---------------------------------------------------------------- hit testing

namespace {

// Walks the visible "VECTOR" layers from `from`; the first hit stops the walk.
int WalkHits(Ckor_Layers* layers, Ckor_HitTestPoint* hit, int from, bool first)
{
    const int n = layers->GetNumberLayers();
    for (int i = from; i < n; ++i) {
        auto* layer = static_cast<CLayer*>(layers->GetLayer(i));
        Ckor_LayerObject* vector = Ckor_Layer::GetVector(layer);
        if (!vector || !layer->IsVisible())
            continue;
        auto* stream = dynamic_cast<ov::HitTestable*>(vector);
        if (stream) {
            const bool fresh = first || i != hit->GetRecord()->layerIndex;
            hit->GetRecord()->layerIndex = i;
            if (fresh ? stream->FirstHit(hit) : stream->NextHit(hit))
                return 1;
        }
        hit->ClearFound();
    }
    hit->GetRecord()->layerIndex = n;
    return 0;
}

}  // namespace

int COrvView::GetFirstHitTestPoint(Ckor_HitTestPoint* hit)
{
    Ckor_Document* d = GetDocument();
    Ckor_Layers* layers = d ? d->GetLayers() : nullptr;
    if (!hit || !layers)
        return 0;
    if (!d->LockDocument(2, nullptr, 0, 0))
        return 0;
    hit->ClearFound();
    const int found = WalkHits(layers, hit, 0, true);
    // The record keeps the layer; the next search locks again when it needs to.
    d->UnlockDocument(2, nullptr, 0);
    return found;
}

int COrvView::GetNextHitTestPoint(Ckor_HitTestPoint* hit)
{
    Ckor_Document* d = GetDocument();
    Ckor_Layers* layers = d ? d->GetLayers() : nullptr;
    if (!hit || !layers)
        return 0;
    bool locked = false;
    if (!d->IsLockDocument(2 | 4)) {
        if (!d->LockDocument(2, nullptr, 0, 0))
            return 0;
        locked = true;
    }
    int found = 0;
    const int at = hit->GetRecord()->layerIndex;
    if (at >= 0 && at < layers->GetNumberLayers())
        found = WalkHits(layers, hit, at, false);
    if (locked)
        d->UnlockDocument(2, nullptr, 0);
    return found;
}

// ---------------------------------------------------------------- view state

int COrvView::ViewState(ov::VIEW_STATE_RECORD* record, int read)
{
    if (!record)
        return 32;
    QWidget* frame = parentWidget() && qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
    if (read) {
        record->width = frame->width();
        record->height = frame->height();
        record->zoom = GetZoom();
        const tagOV_POINT64 p = m_scroll.GetScrollPos();
        record->x = p.x;
        record->y = p.y;
        return 32;
    }
    SetZoom(record->zoom, 1);
    if (record->width > 0 && record->height > 0)
        frame->resize(record->width, record->height);
    if (Ckor_Document* d = GetDocument())
        d->UpdateDocSize(0, 0);
    m_clientWidth.store(viewport()->width());
    m_clientHeight.store(viewport()->height());
    UpdateScrollRange(false);
    InvalidateView(nullptr, 0, -1);
    ScrollToPosition(record->x, record->y);
    return 32;
}
