/*
 * Supplies what the colour panels need to pick a colour from the screen: two settings, the cursors
 * and arrow pictures, the sampling of pixels, and an application-wide event filter. While a
 * PanelHooks object lives, mouse events outside its panel pass through eventFilter, which samples
 * with PickScreenColor and hands the result to the pick handler. The filter and the override
 * cursor belong to that object and go with it.
 */
#include "controls/ColorPicking.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include "context/MainApp.h"
#include "core/Attributes.h"

namespace ov {

namespace {

const char* const kSection = "Цветовые настройки";

// Null when the application, its settings or the entry is missing; both readers below rely on this
// to fall back.
Ckor_AttributeValue* Setting(Ckor_MainApp* app, const char* key)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    return settings ? settings->Item(kSection, key) : nullptr;
}

}  // namespace

// A missing entry gives 0, which samples a single pixel. Negative values are returned as stored,
// and PickScreenColor raises them to 0.
int PickerRadiusSetting(Ckor_MainApp* app)
{
    const Ckor_AttributeValue* item = Setting(app, "Радиус области выбора цвета");
    return item ? static_cast<int>(item->GetInt()) : 0;
}

// The result tells a missing entry from a stored 0, and *kind is untouched on false. The range is
// not checked here; Ckor_ColorDialog::Create does that.
bool PickerKindSetting(Ckor_MainApp* app, int* kind)
{
    const Ckor_AttributeValue* item = Setting(app, "Панель выбора цвета");
    if (!item)
        return false;
    if (kind)
        *kind = static_cast<int>(item->GetInt());
    return true;
}

QCursor PickerCursor(int id)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (id == 158) {
        // A small ring with its centre free, so the colour under it stays visible.
        p.setPen(QPen(Qt::white, 3));
        // The wide white ring goes first and the thin black one over it, leaving a light rim on
        // both sides, so the cursor shows on dark and light ground.
        p.drawEllipse(QPointF(15.5, 15.5), 6, 6);
        p.setPen(QPen(Qt::black, 1));
        p.drawEllipse(QPointF(15.5, 15.5), 6, 6);
        p.end();
        return QCursor(pixmap, 15, 15);
    }
    if (id == 2017) {
        // A pipette whose tip is the hot spot (lower left).
        QPainterPath body;
        body.moveTo(2, 29);
        body.lineTo(4, 23);
        body.lineTo(18, 9);
        body.lineTo(22, 13);
        body.lineTo(8, 27);
        body.closeSubpath();
        p.setPen(QPen(Qt::black, 1.2));
        p.setBrush(Qt::white);
        p.drawPath(body);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(18, 3, 9, 7), 2, 2);
        p.save();
        // The shaft runs from lower left to upper right; turning the bar by 45 degrees about its
        // middle lays it across the shaft.
        p.translate(22.5, 9.5);
        p.rotate(45);
        p.drawRect(QRectF(-6, -1.5, 12, 3));
        p.restore();
        p.end();
        // The hot spot must stay equal to the point where the body path starts, or the pipette
        // would pick beside its tip.
        return QCursor(pixmap, 2, 29);
    }
    return QCursor(Qt::ArrowCursor);
}

QPixmap SpreadButtonPicture(int id)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // 182 and 8130 point left, any other id points right; 8130 and 8133 get the highlighted fill.
    // The two arrows mirror each other about x = 8.
    const bool back = id == 182 || id == 8130;
    const bool hot = id == 8130 || id == 8133;
    p.setPen(QPen(QColor(60, 60, 90), 1));
    p.setBrush(hot ? QColor(255, 200, 60) : QColor(120, 140, 170));
    QPolygonF arrow;
    if (back)
        arrow << QPointF(3, 8) << QPointF(12, 2) << QPointF(12, 14);
    else
        arrow << QPointF(13, 8) << QPointF(4, 2) << QPointF(4, 14);
    p.drawPolygon(arrow);
    p.end();
    return pixmap;
}

bool PickScreenColor(QPoint global, int radius, bool invert, uint32_t* color)
{
    const int r = std::max(radius, 0);
    // The square is centred on the point: radius 0 gives 1 by 1, radius 2 gives 5 by 5.
    const int side = 2 * r + 1;
    QImage image;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (QScreen* screen = QGuiApplication::screenAt(global) ? QGuiApplication::screenAt(global)
                                                                : QGuiApplication::primaryScreen()) {
            // The grab counts from the screen's own corner. With a screen starting at x = 1920,
            // global x 2000 becomes 80, and radius 2 grabs columns 78 to 82.
            const QPoint at = global - screen->geometry().topLeft();
            image = screen->grabWindow(0, at.x() - r, at.y() - r, side, side).toImage();
        }
    }
    if (image.isNull()) {
        // Platforms that do not grab the screen: the program's own window under the point.
        QWidget* under = QApplication::widgetAt(global);
        QWidget* top = under ? under->window() : nullptr;
        if (top) {
            const QPoint local = top->mapFromGlobal(global);
            image = top->grab(QRect(local.x() - r, local.y() - r, side, side)).toImage();
        }
    }
    // Without an image there is no average, and n below would be zero. *color is left unchanged.
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return false;
    // Gives every pixel the 32-bit layout that the QRgb cast below reads.
    image = image.convertToFormat(QImage::Format_RGB32);
    uint64_t sum[3] = {0, 0, 0};
    // Counted from the image and not from side, since on a scaled display the grab can hold more
    // pixels than were asked for.
    const uint64_t n = static_cast<uint64_t>(image.width()) * static_cast<uint64_t>(image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            sum[0] += static_cast<uint64_t>(qRed(line[x]));
            sum[1] += static_cast<uint64_t>(qGreen(line[x]));
            sum[2] += static_cast<uint64_t>(qBlue(line[x]));
        }
    }
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) {
        // Integer division rounds down: a sum of 100 over 9 pixels gives 11, or 244 when inverted.
        c[i] = static_cast<uint32_t>(sum[i] / n);
        if (invert)
            c[i] = 255 - c[i];
    }
    // Red goes in the low byte: 0x12, 0x34, 0x56 become 0x563412.
    if (color)
        *color = c[0] | (c[1] << 8) | (c[2] << 16);
    return true;
}

PanelHooks::PanelHooks(QWidget* panel, int radius, PickHandler pick, ReleaseHandler release)
    : m_panel(panel)
    , m_radius(radius)
    , m_pick(std::move(pick))
    , m_release(std::move(release))
{
    // Installed on the application, the filter sees the events of all its widgets, not just the
    // panel's.
    qApp->installEventFilter(this);
}

PanelHooks::~PanelHooks()
{
    qApp->removeEventFilter(this);
    SetPickerCursor(false);
}

// Qt stacks override cursors, so each set needs exactly one restore. m_cursor ensures this however
// often the same state is requested.
void PanelHooks::SetPickerCursor(bool on)
{
    if (on == m_cursor)
        return;
    m_cursor = on;
    if (on)
        QGuiApplication::setOverrideCursor(PickerCursor(2017));
    else
        QGuiApplication::restoreOverrideCursor();
}

bool PanelHooks::eventFilter(QObject* watched, QEvent* event)
{
    // Native window objects receive mouse events too; skipping them leaves each event to be judged
    // at the widget it reaches.
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const bool inPanel = widget->window() == m_panel;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverMove:
        SetPickerCursor(!inPanel);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        break;
    default:
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (inPanel) {
        if (event->type() == QEvent::MouseMove)
            SetPickerCursor(false);
        // The panel's own controls must keep working, so its events pass on unchanged.
        return false;
    }
    SetPickerCursor(true);
    const QPoint global = mouse->globalPosition().toPoint();
    if (event->type() == QEvent::MouseButtonRelease) {
        if (m_release)
            m_release();
        // Swallowed, like the presses, so that the windows being picked from do not react to the
        // click.
        return true;
    }
    // A move has no button of its own, so the held ones count; a press or double click counts just
    // the button that caused it.
    const Qt::MouseButtons held = event->type() == QEvent::MouseMove ? mouse->buttons() : Qt::MouseButtons(mouse->button());
    // Moves without the left or right button pass on, so hovering still works elsewhere; a middle
    // press is swallowed without picking.
    if (!(held & (Qt::LeftButton | Qt::RightButton)))
        return event->type() != QEvent::MouseMove;
    uint32_t color = 0;
    // Inverts when the right button alone is held; dragging with both gives the plain colour.
    const bool invert = held == Qt::RightButton;
    if (m_pick && PickScreenColor(global, m_radius, invert, &color))
        m_pick(color);
    return true;
}

}  // namespace ov
