#include "shell/AppMessageFilter.h"

#include <QEvent>
#include <QThread>
#include <QWidget>

#include "context/MainThreadCall.h"
#include "shell/OrvApp.h"
#include "shell/ShellNeighbours.h"

namespace ov {

bool IsCapturedInput(const QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

namespace {

bool ClosesSplash(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress;
}

}  // namespace

AppMessageFilter::AppMessageFilter(COrvApp* app)
    : m_app(app)
{
}

bool AppMessageFilter::eventFilter(QObject* watched, QEvent* e)
{
    // Events of other threads' objects are theirs.
    if (QThread::currentThread() != thread())
        return false;
    // Events posted by worker threads pass here too, before their receiver marks the hand-over.
    ov::MarkPostReceived();
    if (ClosesSplash(e->type()) && SplashShown()) {
        SplashClose();
        return true;
    }
    QWidget* capture = m_app ? m_app->GetHWNDCaptureTranslate() : nullptr;
    if (!capture)
        return false;
    if (e->type() == CMainThreadCallEvent::EventType())
        return true;
    if (!IsCapturedInput(e))
        return false;
    // Input reaches the widgets (a window's own copy of it goes on to its focus or hit widget),
    // so widgets alone are judged.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    return widget != capture && !capture->isAncestorOf(widget);
}

}  // namespace ov
