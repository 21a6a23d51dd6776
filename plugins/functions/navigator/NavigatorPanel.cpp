#include "NavigatorPanel.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "NavigatorCommon.h"
#include "NavigatorStrings.h"
#include "ZoomSteps.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ResourcePictures.h"
#include "display/DeviceContext.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "view/CoordView.h"
#include "view/OrvView.h"
#include "view/Preview.h"

namespace {

constexpr int kHandCursor = 131;
constexpr unsigned int kNoId = 0xFFFF;

// The pane's client area: the button face, and the mouse for the frame (the preview lets
// every mouse event through to it).
class NavigatorClient : public QWidget {
public:
    explicit NavigatorClient(CNavigatorPanel* pane)
        : m_pane(pane)
    {
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        m_pane->MoveAt(e->position().toPoint());
        QWidget::mouseMoveEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if ((e->button() == Qt::LeftButton || e->button() == Qt::RightButton) && m_pane->PressAt(e->position().toPoint()))
            return;
        QWidget::mousePressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        m_pane->LayOut();
    }

private:
    CNavigatorPanel* m_pane;
};

// The zoom box: Enter and the loss of focus apply its text.
class CZoomEdit : public QLineEdit {
public:
    CZoomEdit(CNavigatorPanel* pane, QWidget* parent)
        : QLineEdit(parent)
        , m_pane(pane)
    {
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        QLineEdit::keyPressEvent(e);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            m_pane->OnControlCommand(m_pane->GetZoomBoxId(), 0);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QLineEdit::focusOutEvent(e);
        m_pane->OnControlCommand(m_pane->GetZoomBoxId(), CNavigatorPanel::kKillFocus);
    }

private:
    CNavigatorPanel* m_pane;
};

}  // namespace

// The frame drag's own message loop: the preview's view holds the mouse grab while a
// QEventLoop runs with this filter on the application. Moves with a button held move the
// view; a button release, a key release or Esc end the drag; other input is swallowed;
// painting, timers and queued calls go on.
class NavigatorDragLoop : public QObject {
public:
    NavigatorDragLoop(CNavigatorPanel* pane, COrvView* preview, COrvView* view, QEventLoop* loop)
        : m_pane(pane)
        , m_preview(preview)
        , m_view(view)
        , m_window(view->GetHWND())
        , m_loop(loop)
    {
    }

    bool Begin(QPoint press)
    {
        m_view->GetCoordView()->ClientToGeo(&m_start);
        const COV_Point64 at(press.x(), press.y());
        m_preview->GetCoordView()->ClientPointToGeo(&at, &m_press);
        return true;
    }

    void Step(QPoint previewPoint)
    {
        if (!m_window) {
            End();
            return;
        }
        const COV_Point64 at(previewPoint.x(), previewPoint.y());
        CPare p;
        m_preview->GetCoordView()->ClientPointToGeo(&at, &p);
        const double dx = p.x - m_press.x;
        const double dy = p.y - m_press.y;
        COV_RectD target = m_start;
        target.left += dx;
        target.right += dx;
        target.top += dy;
        target.bottom += dy;
        m_view->FitGeoRect(target, 1);
        m_pane->StoreVisibleArea();
        m_preview->RedrawView(nullptr, 1, -2);
        m_view->InvalidateView(nullptr, 0, -1);
    }

    void End()
    {
        m_ended = true;
        m_loop->exit(0);
    }
    bool Ended() const { return m_ended; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (m_ended)
            return false;
        switch (e->type()) {
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->buttons() & (Qt::LeftButton | Qt::RightButton))
                Step(m_preview->viewport()->mapFromGlobal(me->globalPosition().toPoint()));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            const Qt::MouseButton b = static_cast<QMouseEvent*>(e)->button();
            if (b == Qt::LeftButton || b == Qt::RightButton)
                End();
            return true;
        }
        case QEvent::KeyRelease:
            End();
            return true;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape)
                End();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
            return true;
        case QEvent::UngrabMouse:
            End();
            return false;
        default:
            return false;
        }
    }

private:
    CNavigatorPanel* m_pane;
    COrvView* m_preview;
    COrvView* m_view;
    QPointer<QWidget> m_window;
    QEventLoop* m_loop;
    COV_RectD m_start;
    CPare m_press;
    bool m_ended = false;
};

CNavigatorPanel::CNavigatorPanel(CKOR* context, NAVIGATOR_DATA* data)
    : CNavigatorPaneBase(context, navigator::NavigatorRun)
    , m_data(data)
{
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    if (app) {
        m_zoomBoxId = app->GetID(nullptr, 0);
        m_sliderId = app->GetID(nullptr, 0);
        m_minusId = app->GetID(nullptr, 0);
        m_plusId = app->GetID(nullptr, 0);
    }
}

CNavigatorPanel::~CNavigatorPanel()
{
    // The frame goes first, then the preview with its view and drawing worker.
    if (COrvView* preview = GetPreviewView())
        preview->SetWindowOverlay(this, nullptr);
    if (m_preview)
        ov::DeletePreview(m_preview);
    m_preview = nullptr;
    Ckor_MainApp* app = GetKor() ? GetKor()->GetApp() : nullptr;
    if (app)
        for (unsigned int id : {m_zoomBoxId, m_sliderId, m_minusId, m_plusId})
            app->ReleaseID(id, nullptr);
}

bool CNavigatorPanel::CreatePane(QMainWindow* frame)
{
    if (!CreateIn(frame, navigator::Text(IDS_NAV_NAVIGATOR).c_str(), "CNavigatorPanel"))
        return false;
    m_client = new NavigatorClient(this);
    setWidget(m_client);
    const QFont font = QApplication::font();
    m_zoomBox = new CZoomEdit(this, m_client);
    m_zoomBox->setFont(font);
    m_zoomBox->setObjectName(QStringLiteral("zoomBox"));
    m_zoomBox->setProperty("controlId", m_zoomBoxId);
    m_percent = new QLabel(QStringLiteral("%"), m_client);
    m_percent->setAlignment(Qt::AlignCenter);
    m_percent->setFont(font);
    m_percent->setProperty("controlId", kNoId);
    m_slider = new QSlider(Qt::Horizontal, m_client);
    m_slider->setRange(0, 100);
    m_slider->setPageStep(5);
    m_slider->setSingleStep(2);
    m_slider->setValue(50);
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setObjectName(QStringLiteral("zoomSlider"));
    m_slider->setProperty("controlId", m_sliderId);
    m_minus = new QPushButton(QStringLiteral("-"), m_client);
    m_minus->setFont(font);
    m_minus->setObjectName(QStringLiteral("zoomOut"));
    m_minus->setProperty("controlId", m_minusId);
    m_plus = new QPushButton(QStringLiteral("+"), m_client);
    m_plus->setFont(font);
    m_plus->setObjectName(QStringLiteral("zoomIn"));
    m_plus->setProperty("controlId", m_plusId);
    QObject::connect(m_slider, &QSlider::valueChanged, m_client, [this](int position) { OnSliderMoved(position); });
    QObject::connect(m_minus, &QPushButton::clicked, m_client, [this] { OnControlCommand(m_minusId, 0); });
    QObject::connect(m_plus, &QPushButton::clicked, m_client, [this] { OnControlCommand(m_plusId, 0); });

    // The preview, in the main program's module state; its view lets the mouse through to the
    // pane, which tracks the frame.
    Ckor_MainFrame* mainFrame = navigator::FrameOf(GetKor());
    {
        ov::ResourceModuleScope scope(mainFrame ? mainFrame->GetModuleState() : ov::CurrentResourceModule());
        m_preview = ov::CreatePreview(GetKor() ? GetKor()->GetApp() : nullptr, m_client, ov::RECT{3, 3, 267, 170});
    }
    m_preview->ShowScrollBar(0);
    m_preview->EnableWindow(0);
    if (COrvView* preview = GetPreviewView()) {
        preview->setAttribute(Qt::WA_TransparentForMouseEvents);
        preview->setFocusPolicy(Qt::NoFocus);
    }
    SetView(mainFrame ? mainFrame->GetActiveView(navigator::kMapViewKind) : nullptr);
    if (COrvView* preview = GetPreviewView())
        preview->SetWindowOverlay(
            this, [this](QPainter& painter) { PaintFrame(painter); }, [this] { return FrameChangeArea(); });
    AdjustLayout();
    return true;
}

COrvView* CNavigatorPanel::GetPreviewView() const
{
    return m_preview ? dynamic_cast<COrvView*>(m_preview->GetView()) : nullptr;
}

Ckor_View* CNavigatorPanel::GetCurrentView() const
{
    return m_viewWindow ? m_view : nullptr;
}

void CNavigatorPanel::AdjustLayout()
{
    if (!m_client || !m_preview)
        return;
    const QRect client = m_client->rect();
    const int b = client.bottom() + 1;
    QWidget* preview = GetPreviewView();
    if (preview) {
        const int w = std::max(0, client.width() - 6);
        const int h = std::max(0, client.height() - 6 - 5 - kStripHeight);
        preview->setGeometry(3, 3, w, h);
        m_preview->FitInView();
    }
    m_zoomBox->setGeometry(4, b - kStripHeight + 2, 46, 16);
    m_percent->setGeometry(50, b - kStripHeight + 4, 16, 14);
    m_minus->setGeometry(67, b - kStripHeight, 20, 20);
    m_slider->setGeometry(90, b - kStripHeight + 4, 112, 20);
    m_plus->setGeometry(205, b - kStripHeight, 20, 20);
}

void CNavigatorPanel::OnSizingPane(unsigned int, QRect* rect)
{
    if (rect && rect->width() < 250)
        rect->setRight(rect->left() + 250 - 1);
}

void CNavigatorPanel::SetView(Ckor_View* view)
{
    COrvView* usable = navigator::UsableView(view);
    if (!m_preview)
        return;
    COrvView* previewView = GetPreviewView();
    if (view && view == static_cast<Ckor_View*>(previewView)) {
        m_preview->PreviewDoc(nullptr);
        m_view = nullptr;
        m_viewWindow = nullptr;
        StoreVisibleArea();
        return;
    }
    view = usable;
    if (view && view == GetCurrentView()) {
        UpdateZoomControls();
        return;
    }
    if (view) {
        if (view->GetDocument() != m_preview->GetDocument()) {
            m_preview->PreviewDoc(view->GetDocument());
            FitPreview();
        }
        m_view = view;
        m_viewWindow = view->GetHWND();
    } else {
        if (m_preview->GetDocument())
            m_preview->PreviewDoc(nullptr);
        m_view = nullptr;
        m_viewWindow = nullptr;
    }
    UpdateZoomControls();
}

void CNavigatorPanel::Refresh()
{
    SetView(navigator::ActiveDocumentView(GetKor()));
}

void CNavigatorPanel::FitPreview()
{
    if (m_preview)
        m_preview->FitInView();
}

void CNavigatorPanel::StoreVisibleArea()
{
    m_liveView = dynamic_cast<COrvView*>(GetCurrentView());
}

void CNavigatorPanel::UpdateZoomControls()
{
    if (!m_zoomBox)
        return;
    Ckor_View* view = GetCurrentView();
    ++m_settingSlider;
    if (view) {
        const double z = view->GetZoom();
        // The views tell of every move, most of them at the same zoom: the text is made again
        // only for a new zoom, and the box is left alone while it already shows it, unless the
        // user works in it (setting the text also puts its cursor at the end and forgets its
        // edits).
        if (z != m_zoomShown || m_zoomText.isNull()) {
            m_zoomText = QString::fromStdString(ov::FormatC("%.2f", z * 100));
            m_zoomShown = z;
        }
        if (m_zoomBox->hasFocus() || m_zoomBox->isModified() || m_zoomBox->text() != m_zoomText)
            m_zoomBox->setText(m_zoomText);
        m_slider->setValue(navigator::SliderPosition(z));
    } else {
        m_zoomBox->clear();
        m_slider->setValue(50);
    }
    --m_settingSlider;
    for (QWidget* control : std::initializer_list<QWidget*>{m_zoomBox, m_slider, m_minus, m_plus})
        control->setEnabled(view != nullptr);
    StoreVisibleArea();
    // The frame is painted over the window: the preview's picture stays as it is, and only
    // where the frame was and goes is painted again.
    if (COrvView* preview = GetPreviewView())
        preview->UpdateWindowOverlays();
}

void CNavigatorPanel::ZoomAboutCentre(double request)
{
    auto* view = dynamic_cast<COrvView*>(GetCurrentView());
    if (!view)
        return;
    COV_Rect64 client;
    view->GetClientRect(&client);
    const COV_Point64 centre((client.right - client.left) / 2, (client.bottom - client.top) / 2);
    COV_Point64 c;
    view->GetCoordView()->ClientPointToScale(&centre, &c);
    double z = 0;
    if (!navigator::RequestedZoom(request, view->GetZoom(), &z))
        return;
    // The zoom in force: the document's bounds may have limited the request.
    z = view->SetZoom(z, 1);
    COV_Rect64 area;
    view->GetCoordView()->ClientRectToScale(&client, &area);
    int64_t width = 0;
    int64_t height = 0;
    navigator::DocumentPixels(view->GetDocument(), &width, &height);
    // The visible part of the document at the new zoom. The rectangle still stands at the old
    // scroll position, which the new zoom may carry past the document's end: only its size is
    // held within the document, never its place.
    const int64_t visibleWidth = std::clamp<int64_t>(area.right - area.left, 0, std::max<int64_t>(width, 0));
    const int64_t visibleHeight = std::clamp<int64_t>(area.bottom - area.top, 0, std::max<int64_t>(height, 0));
    const double x = static_cast<double>(c.x) * z - static_cast<double>(visibleWidth) * z * 0.5;
    const double y = static_cast<double>(c.y) * z - static_cast<double>(visibleHeight) * z * 0.5;
    view->ScrollToPosition(ov::TruncInt64(x), ov::TruncInt64(y));
    view->InvalidateView(nullptr, 0, -1);
}

bool CNavigatorPanel::OnControlCommand(unsigned int id, unsigned int code)
{
    if (!id)
        return false;
    Ckor_View* view = GetCurrentView();
    if (id == m_minusId && code == 0) {
        if (view && view->GetZoom() > navigator::kMinZoom)
            ZoomAboutCentre(view->GetZoom() / 2);
    } else if (id == m_plusId && code == 0) {
        if (view && view->GetZoom() < navigator::kMaxZoom)
            ZoomAboutCentre(0);
    } else if (id == m_zoomBoxId && (code == kKillFocus || code == 0)) {
        OnZoomBoxDone();
    } else {
        return false;
    }
    UpdateZoomControls();
    return true;
}

void CNavigatorPanel::OnZoomBoxDone()
{
    if (!GetCurrentView() || !m_zoomBox)
        return;
    ZoomAboutCentre(navigator::TextZoom(m_zoomBox->text().toStdString()));
    if (Ckor_View* view = GetCurrentView()) {
        ++m_settingSlider;
        m_slider->setValue(navigator::SliderPosition(view->GetZoom()));
        --m_settingSlider;
    }
}

void CNavigatorPanel::OnSliderMoved(int position)
{
    if (m_settingSlider || !GetCurrentView())
        return;
    ZoomAboutCentre(navigator::SliderZoom(position));
    UpdateZoomControls();
}

QPoint CNavigatorPanel::ToPreview(QPoint clientPoint) const
{
    COrvView* preview = GetPreviewView();
    if (!preview || !m_client)
        return clientPoint;
    return preview->viewport()->mapFrom(m_client, clientPoint);
}

bool CNavigatorPanel::InFrame(QPoint p) const
{
    const ov::RECT f = GetFrameRect();
    return p.x() >= f.left - 2 && p.x() < f.right + 2 && p.y() >= f.top - 2 && p.y() < f.bottom + 2;
}

void CNavigatorPanel::MoveAt(QPoint clientPoint)
{
    if (!GetCurrentView() || !m_client)
        return;
    const Qt::CursorShape shape = InFrame(ToPreview(clientPoint)) ? Qt::SizeAllCursor : Qt::ArrowCursor;
    m_client->setCursor(shape);
    if (COrvView* preview = GetPreviewView())
        preview->viewport()->setCursor(shape);
}

bool CNavigatorPanel::PressAt(QPoint clientPoint)
{
    const QPoint p = ToPreview(clientPoint);
    if (m_dragging || !InFrame(p) || !GetCurrentView() || !GetPreviewView())
        return false;
    DragFrame(p);
    return true;
}

void CNavigatorPanel::DragFrame(QPoint previewPoint)
{
    COrvView* preview = GetPreviewView();
    auto* view = dynamic_cast<COrvView*>(GetCurrentView());
    if (!preview || !view || QWidget::mouseGrabber())
        return;
    QWidget* viewport = preview->viewport();
    viewport->grabMouse();
    if (QWidget::mouseGrabber() != viewport)
        return;
    m_dragging = true;
    QPixmap hand = ov::LoadResourcePicture(&navigator::Strings(), kHandCursor);
    const QCursor cursor = hand.isNull() ? QCursor(Qt::OpenHandCursor) : QCursor(hand, 12, 12);
    viewport->setCursor(cursor);
    if (m_client)
        m_client->setCursor(cursor);
    QEventLoop loop;
    NavigatorDragLoop drag(this, preview, view, &loop);
    drag.Begin(previewPoint);
    QPointer<QWidget> alive(viewport);
    qApp->installEventFilter(&drag);
    loop.exec();
    qApp->removeEventFilter(&drag);
    m_dragging = false;
    if (!alive)
        return;
    if (QWidget::mouseGrabber() == viewport)
        viewport->releaseMouse();
    viewport->unsetCursor();
    if (m_client)
        m_client->unsetCursor();
}

ov::RECT CNavigatorPanel::GetFrameRect() const
{
    return m_frame;
}

ov::RECT CNavigatorPanel::ComputeFrameRect()
{
    COrvView* preview = GetPreviewView();
    // The view's window gone, the view may be gone before the pane has heard of it.
    if (!m_liveView || !m_viewWindow || !preview)
        return ov::RECT{0, 0, 0, 0};
    COV_RectD area;
    m_liveView->GetCoordView()->ClientToGeo(&area);
    ov::RECT r{};
    preview->GetCoordView()->GeoRectsToClient(&area, &r, 1);
    ov::RECT client{};
    preview->GetClientRect(&client);
    return navigator::FrameRectangle(r, client);
}

namespace {

bool SameFrame(const ov::RECT& a, const ov::RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The pixels that the frame's lines (three pixels wide, see PaintFrame) may cover, with a
// margin.
QRegion FrameBand(const ov::RECT& f)
{
    const QRect outer = QRect(QPoint(f.left - 3, f.top - 3), QPoint(f.right + 4, f.bottom + 3)).normalized();
    const QRect inner(QPoint(f.left + 3, f.top + 3), QPoint(f.right - 3, f.bottom - 3));
    return inner.isValid() ? QRegion(outer).subtracted(QRegion(inner)) : QRegion(outer);
}

}  // namespace

QRegion CNavigatorPanel::FrameChangeArea()
{
    if (!m_liveView || !m_viewWindow)
        return m_frameShown;
    const ov::RECT f = ComputeFrameRect();
    const QRegion band = FrameBand(f) & WindowRect();
    // The frame shown whole where it stays, and no other: nothing changes.
    if (m_frameWhole && SameFrame(f, m_frame) && m_frameShown == band)
        return QRegion();
    // One rectangle about the old lines and the new: the window paints the picture again under
    // it, one copy through one clip, where the thin rectangles of two frames' lines would cost
    // a copy and a clip each and a stroke through a clip of many pieces.
    return QRegion((m_frameShown + band).boundingRect());
}

QRect CNavigatorPanel::WindowRect() const
{
    COrvView* preview = GetPreviewView();
    return preview ? preview->viewport()->rect() : QRect();
}

void CNavigatorPanel::PaintFrame(QPainter& painter)
{
    // The part of the window painted now shows no frame but the one drawn here; outside it
    // the frames drawn before may still show.
    const QRegion painted = painter.hasClipping() ? painter.clipRegion() : QRegion();
    if (painter.hasClipping())
        m_frameShown = (m_frameShown - painted) & WindowRect();
    else
        m_frameShown = QRegion();
    m_frameWhole = false;
    if (!m_liveView || !m_viewWindow)
        return;
    const ov::RECT f = ComputeFrameRect();
    m_frame = f;
    const QRegion band = FrameBand(f) & WindowRect();
    m_frameWhole = !painter.hasClipping() || (band - painted).isEmpty();
    m_frameShown += band;
    const QColor red(255, 0, 0);
    if (f.left < f.right && f.top < f.bottom &&
        WindowRect().contains(QRect(QPoint(f.left - 2, f.top - 2), QPoint(f.right + 2, f.bottom + 2)))) {
        // The lines below as the rectangles that they cover: a three-pixel line without
        // antialiasing covers the pixels from its start to the one before its end, one on either
        // side of it. Filled, they cost a fraction of the stroke. (Inside the window only: at
        // the paint device's edge the stroke leaves out pixels.)
        painter.fillRect(QRect(QPoint(f.left - 1, f.top - 1), QPoint(f.right + 1, f.top + 1)), red);
        painter.fillRect(QRect(QPoint(f.right - 1, f.top), QPoint(f.right + 1, f.bottom - 1)), red);
        painter.fillRect(QRect(QPoint(f.left - 1, f.bottom - 1), QPoint(f.right + 1, f.bottom + 1)), red);
        painter.fillRect(QRect(QPoint(f.left - 1, f.top), QPoint(f.left + 1, f.bottom - 1)), red);
        return;
    }
    QPen pen(red);
    pen.setWidth(3);
    pen.setCapStyle(Qt::FlatCap);
    pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawLine(QPoint(f.left - 1, f.top), QPoint(f.right + 2, f.top));
    painter.drawLine(QPoint(f.right, f.top), QPoint(f.right, f.bottom));
    painter.drawLine(QPoint(f.right + 2, f.bottom), QPoint(f.left - 1, f.bottom));
    painter.drawLine(QPoint(f.left, f.bottom), QPoint(f.left, f.top));
}
