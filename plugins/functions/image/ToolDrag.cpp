/*
 * Begin settles who holds the mouse, stores the callbacks, then switches on an event filter on the
 * application and a 50 ms timer; End switches them off and gives back the grab. Filter and timer
 * both test m_running first, so a call that comes after End has no effect. MessageX and MessageY
 * stand apart from the class and unpack mouse positions.
 */
#include "ToolDrag.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "view/OrvView.h"

namespace imagefx {

class ToolDragInput::Filter : public QObject {
public:
    explicit Filter(ToolDragInput* owner)
        : m_owner(owner)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (!m_owner->m_running)
            return false;
        switch (e->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape && m_owner->m_escape) {
                // A copy: the callback ends the drag, which may start another.
                const std::function<void()> escape = m_owner->m_escape;
                escape();
            }
            // Swallowed for the view's own window too, and also after the callback has ended the
            // drag; m_owner is not read again here.
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            // The platform's event reaches the top-level window first, which passes it on to
            // the widget holding the mouse: only other widgets lose theirs.
            auto* widget = qobject_cast<QWidget*>(watched);
            return widget && widget != m_owner->m_window.data();
        }
        default:
            return false;
        }
    }

private:
    ToolDragInput* m_owner;
};

ToolDragInput::ToolDragInput() = default;

ToolDragInput::~ToolDragInput()
{
    End();
}

bool ToolDragInput::Begin(COrvView* view, std::function<void()> escape, std::function<void(int, int)> scrolled)
{
    // A second Begin during a drag is refused and leaves the running one untouched.
    if (m_running || !view)
        return false;
    m_view = view;
    m_window = view->GetHWND();
    m_grabbed = false;
    // The press's own grab keeps the mouse for the view; an explicit one where it does not.
    if (m_window && QWidget::mouseGrabber() == nullptr && m_window->isVisible()) {
        m_window->grabMouse();
        m_grabbed = true;
    }
    // Backing out here needs no release: another widget held the mouse already, so m_grabbed is
    // still false. A hidden window skips both tests and the drag starts without a grab.
    if (m_window && m_window->isVisible() && QWidget::mouseGrabber() && QWidget::mouseGrabber() != m_window) {
        m_view = nullptr;
        m_window = nullptr;
        return false;
    }
    m_escape = std::move(escape);
    m_scrolled = std::move(scrolled);
    m_running = true;
    if (!m_filter)
        m_filter = std::make_unique<Filter>(this);
    if (qApp)
        qApp->installEventFilter(m_filter.get());
    if (!m_scroll) {
        m_scroll = std::make_unique<QTimer>();
        m_scroll->setInterval(50);
        QObject::connect(m_scroll.get(), &QTimer::timeout, [this] {
            // m_window is a QPointer and turns null if the widget is destroyed in mid-drag.
            if (!m_running || !m_view || !m_window)
                return;
            // Holding the cursor at an edge keeps scrolling and following.
            if (m_view->CheckScrollView() && m_scrolled) {
                const QPoint p = m_window->mapFromGlobal(QCursor::pos());
                const std::function<void(int, int)> scrolled = m_scrolled;
                scrolled(p.x(), p.y());
            }
        });
    }
    m_scroll->start();
    return true;
}

void ToolDragInput::End()
{
    if (!m_running)
        return;
    // Cleared first, so a nested End returns at once.
    m_running = false;
    if (m_scroll)
        m_scroll->stop();
    if (m_filter && qApp)
        qApp->removeEventFilter(m_filter.get());
    // Only a grab made by Begin is released; one that came with the press is left alone.
    if (m_grabbed && m_window)
        m_window->releaseMouse();
    m_grabbed = false;
    m_view = nullptr;
    m_window = nullptr;
}

int MessageX(intptr_t word)
{
    // The int16_t cast keeps positions left of the window negative: 0x0014FFFB has the low word
    // 0xFFFB, giving -5.
    return static_cast<int16_t>(static_cast<uint32_t>(word) & 0xFFFF);
}

int MessageY(intptr_t word)
{
    // The same word 0x0014FFFB shifted down by 16 leaves 0x0014, giving 20.
    return static_cast<int16_t>((static_cast<uint32_t>(word) >> 16) & 0xFFFF);
}

}  // namespace imagefx
