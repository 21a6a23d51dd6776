#pragma once
// The curve editor: the window-less curves of CurveModel.h painted on a plain widget, which
// hands them its mouse moves, left button and Delete key.

#include <QWidget>

#include "CurveModel.h"

namespace tones {

class CFunctionBar : public QWidget, public CFunctionCurves {
public:
    explicit CFunctionBar(QWidget* parent = nullptr);

    // The picture as a paint would leave it, at the widget's size.
    QImage Render();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void Repaint() override;
    void ShowDragCursor() override;
    void TakeFocus() override;

private:
    void Draw(class QPainter& painter);
};

}  // namespace tones
