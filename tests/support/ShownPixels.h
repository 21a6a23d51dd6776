#pragma once
// The pixels a widget shows now, as its top-level window's backing store holds them: a grab()
// paints the widget anew, so it cannot tell whether a partial repaint left the window right.

#include <QBackingStore>
#include <QImage>
#include <QWidget>

inline QImage ShownPixels(QWidget* widget)
{
    QWidget* top = widget->window();
    auto* store = top->backingStore() ? dynamic_cast<QImage*>(top->backingStore()->paintDevice()) : nullptr;
    if (!store)
        return {};
    return store->copy(QRect(widget->mapTo(top, QPoint(0, 0)), widget->size())).convertToFormat(QImage::Format_RGB32);
}
