/*
 * Provides a property whose button drops a slider below its row, and the self-painted slider that
 * closes on an outside click or a loss of focus. ShowSlider creates the slider, connects its
 * changes to the grid's OnHScroll and starts a mouse grab with an application-wide event filter.
 * Outside clicks, lost focus and an emptied row all end in HideSlider, which unlinks the two
 * objects before the slider is freed. A slider serves for one opening, because StopCapture sets
 * m_closing and nothing clears it.
 */
#include "controls/PropertyGridRangeProperty.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <qdrawutil.h>

#include "controls/PropertyGridCtrl.h"

namespace {

// Swallows the rest of a click that closed the open slider: the release, and the press too
// when the click had not reached the slider's filter yet (the focus moves to a clicked window
// before the click is delivered). Goes when that is done or a new click comes.
class ClickSwallower : public QObject {
public:
    // Pass false when the press has already been consumed and only the release is left, true when
    // the press is still to come.
    explicit ClickSwallower(bool press)
        : m_press(press)
    {
        qApp->installEventFilter(this);
    }
    ~ClickSwallower() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // deleteLater leaves the filter installed until the event loop gets to it, so events in
        // between must pass through.
        if (m_done)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonDblClick:
            if (m_press) {
                m_press = false;
                return true;
            }
            // A press that is not awaited belongs to a new click, meaning the old release never
            // arrived. It is let through.
            Finish();
            return false;
        case QEvent::MouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonRelease:
            Finish();
            return true;
        default:
            return false;
        }
    }

private:
    void Finish()
    {
        m_done = true;
        deleteLater();
    }

    bool m_press;
    bool m_done = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// COV_PropertyGridRangeProperty

COV_PropertyGridRangeProperty::COV_PropertyGridRangeProperty(const QString& name, const QVariant& value,
    const char* description, int minimum, int maximum)
    : ov::PropertyGridProperty(name, value, description)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
    // Shows the drop-down button that opens the slider.
    m_valueList = true;
}

// The slider points back to this property, so the link is cut before deletion. StopCapture comes
// first: it sets m_closing, which keeps a focus change during the teardown from calling
// HideSlider.
COV_PropertyGridRangeProperty::~COV_PropertyGridRangeProperty()
{
    if (m_slider) {
        COV_PropertySlider* slider = m_slider;
        m_slider = nullptr;
        slider->StopCapture();
        slider->m_property = nullptr;
        delete slider;
    }
}

void COV_PropertyGridRangeProperty::ShowSlider()
{
    ov::PropertyGridCtrl* grid = GetWnd();
    if (!grid || m_slider || GetRect().isEmpty())
        return;
    QWidget* list = grid->GetListArea();
    const QRect row = GetRect();
    // Without a button rectangle the whole row serves as the anchor.
    const QRect button = GetButtonRect().isEmpty() ? row : GetButtonRect();
    const int left = grid->GetLeftColumnWidth() + 1;
    const int right = row.left() + row.width();
    const int buttonBottom = button.top() + button.height();
    // Overlaps the button by 2 pixels and reaches 28 below it. A button at y = 40, 18 high, ends
    // at 58, so the slider runs from 56 to 86 and is 30 high.
    const int top = buttonBottom - 2;
    const int bottom = buttonBottom + 28;

    auto* slider = new COV_PropertySlider(this);
    slider->setParent(list);
    slider->setGeometry(QRect(left, top, right - left, bottom - top));
    // The range goes first because setValue clamps to it: under QSlider's default of 0 to 99, a
    // value of 200 would be cut to 99. Connecting after both keeps this setup from reaching
    // OnHScroll.
    slider->setRange(m_minimum, m_maximum);
    slider->setValue(GetValue().toInt());
    QObject::connect(slider, &QSlider::valueChanged, grid,
        [grid, slider](int position) { grid->OnHScroll(slider, position); });
    m_slider = slider;
    m_gridWindow = grid;
    m_buttonDown = true;
    Redraw();
    // Shown before StartCapture, since Qt lets only visible widgets grab the mouse. Focus is
    // needed too, as losing it is one of the ways the slider closes.
    slider->show();
    slider->raise();
    slider->setFocus(Qt::OtherFocusReason);
    slider->StartCapture();
}

void COV_PropertyGridRangeProperty::HideSlider()
{
    if (!m_slider)
        return;
    COV_PropertySlider* slider = m_slider;
    // Cleared first, so a nested call returns at the check above. StopCapture must precede hide(),
    // whose focus change would otherwise run OnKillFocus as if the user had left.
    m_slider = nullptr;
    m_gridWindow = nullptr;
    slider->StopCapture();
    slider->m_property = nullptr;
    slider->hide();
    // The slider may be inside one of its own handlers.
    slider->deleteLater();
    m_buttonDown = false;
    Redraw();
}

void COV_PropertyGridRangeProperty::OnClickButton(QPoint point)
{
    (void)point;
    if (m_slider)
        HideSlider();
    else
        ShowSlider();
}

void COV_PropertyGridRangeProperty::OnPosSizeChanged(QRect oldRect)
{
    // The base class places or hides an ordinary in-place editor. The slider is closed, not
    // hidden, once the row has no rectangle.
    ov::PropertyGridProperty::OnPosSizeChanged(oldRect);
    if (m_slider && GetRect().isEmpty())
        HideSlider();
}

// ---------------------------------------------------------------------------------------------
// COV_PropertySlider

COV_PropertySlider::COV_PropertySlider(COV_PropertyGridRangeProperty* property)
    : QSlider(Qt::Horizontal)
    , m_property(property)
{
    setObjectName(QString::number(kControlId));
    setTickPosition(QSlider::NoTicks);
    setFocusPolicy(Qt::StrongFocus);
    // OnPaint fills the whole client area, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

COV_PropertySlider::~COV_PropertySlider()
{
    StopCapture();
}

void COV_PropertySlider::SetPos(int position)
{
    // A changed position emits valueChanged and so reaches the grid's OnHScroll. repaint() then
    // draws at once instead of waiting for the event loop.
    setValue(position);
    repaint();
}

void COV_PropertySlider::SetThumbRect(const QRect& rect)
{
    m_thumb = rect;
}

void COV_PropertySlider::StartCapture()
{
    if (m_capturing)
        return;
    m_capturing = true;
    qApp->installEventFilter(this);
    grabMouse();
}

void COV_PropertySlider::StopCapture()
{
    // Set even when nothing is captured, because OnKillFocus relies on it as well. Repeated calls
    // do no harm: HideSlider and the destructor both make one.
    m_closing = true;
    if (!m_capturing)
        return;
    m_capturing = false;
    qApp->removeEventFilter(this);
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

bool COV_PropertySlider::eventFilter(QObject* watched, QEvent* event)
{
    // Sees events for every object in the application while the slider is open. Returning true
    // stops the event before its target gets it.
    if (m_capturing && !m_closing && PreTranslateMessage(event))
        return true;
    return QSlider::eventFilter(watched, event);
}

bool COV_PropertySlider::PreTranslateMessage(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Compared in global coordinates, because the event may be addressed to another widget or
        // window.
        const QRect mine(mapToGlobal(QPoint(0, 0)), size());
        if (mine.contains(mouse->globalPosition().toPoint()))
            return false;
        // Outside: the slider closes and the click goes nowhere.
        new ClickSwallower(false);
        // HideSlider frees the slider with deleteLater, so returning from this handler afterwards
        // is still valid.
        if (COV_PropertyGridRangeProperty* property = m_property)
            property->HideSlider();
        else
            StopCapture();
        return true;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // The capture comes back whenever it was let go to nobody.
        if (isVisible() && QWidget::mouseGrabber() == nullptr)
            grabMouse();
        return false;
    default:
        return false;
    }
}

void COV_PropertySlider::paintEvent(QPaintEvent* event)
{
    (void)event;
    OnPaint();
}

void COV_PropertySlider::OnPaint()
{
    // Painted back to front: background, frame, shadow, channel and then the thumb, which has to
    // lie over the channel.
    QPainter painter(this);
    const QRect client = rect();
    const QPalette pal = palette();
    painter.fillRect(client, pal.color(QPalette::Window));
    // The frame, and a shadow of depth 2 along the right and bottom edges.
    qDrawShadePanel(&painter, client, pal, false, 1);
    // Right and bottom are inclusive, so starting one pixel before them covers the last two
    // columns and rows. The 2 pixel offset at the other end makes the shadow look cast.
    painter.fillRect(QRect(client.right() - 1, client.top() + 2, 2, client.height() - 2), pal.color(QPalette::Shadow));
    painter.fillRect(QRect(client.left() + 2, client.bottom() - 1, client.width() - 2, 2), pal.color(QPalette::Shadow));
    // The channel along the middle, 12 pixels in from both ends.
    const QRect channel(client.left() + 12, client.center().y() - 2, std::max(client.width() - 24, 0), 4);
    qDrawShadePanel(&painter, channel, pal, true, 1);
    // The thumb where the trackbar has it.
    QStyleOptionSlider option;
    initStyleOption(&option);
    SetThumbRect(style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this));
    // Limits the style to the handle; otherwise it could draw its own groove over the channel
    // above.
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

void COV_PropertySlider::focusOutEvent(QFocusEvent* event)
{
    QSlider::focusOutEvent(event);
    OnKillFocus(event);
}

void COV_PropertySlider::OnKillFocus(QFocusEvent* event)
{
    // Ignores the focus loss caused by closing itself, and a popup taking the focus, which does
    // not mean the user has left the slider.
    if (m_closing || event->reason() == Qt::PopupFocusReason)
        return;
    // A click on another window takes the focus before it is delivered: it is a click outside.
    if (event->reason() == Qt::MouseFocusReason && m_capturing)
        new ClickSwallower(true);
    // The property is null once HideSlider or the property's destructor has cut the link, and
    // there is then nothing left to close.
    if (COV_PropertyGridRangeProperty* property = m_property)
        property->HideSlider();
}
