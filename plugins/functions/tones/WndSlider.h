#pragma once
// A horizontal slider with one or more triangular thumbs on one value axis, dragged with the
// mouse, reporting moves to its owner through two plain callbacks. Thumbs are numbered from 1.

#include <QImage>
#include <QWidget>

#include <vector>

namespace tones {

class CWndSlider : public QWidget {
public:
    using ThumbProc = void (*)(CWndSlider* slider, int thumb);

    explicit CWndSlider(QWidget* parent = nullptr);

    // Kept only when maximum > minimum; the values are neither clamped nor repainted.
    void SetRange(double minimum, double maximum);
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    // A count above 0 spreads that many thumbs evenly from the minimum to the maximum.
    void SetThumbCount(int count);
    int GetThumbCount() const { return m_count; }
    // Ignored outside 1..count; the value is held to the range.
    void SetValue(int thumb, double value);
    // Thumb max(1, min(thumb, count)).
    double GetValue(int thumb) const;
    void SetLinked(int linked) { m_linked = linked; }
    // How far apart neighbouring thumbs stay while dragged, in value units.
    void SetMargin(double margin) { m_margin = margin; }
    double GetMargin() const { return m_margin; }
    int GetSelected() const { return m_selected; }
    int GetLastSelected() const { return m_lastSelected; }
    int IsMoved() const { return m_moved; }

    // The thumb's centre column, and the value at a column.
    int ValueToPosition(double value) const;
    double PositionToValue(int x) const;
    int GetThumbWidth() const { return m_thumb.width(); }

    ThumbProc OnThumbChanged = nullptr;
    ThumbProc OnThumbChanging = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double ConstrainValue(int thumb, double value) const;
    void DrawThumb(class QPainter& painter, int thumb);

    int m_count = 1;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    std::vector<double> m_values{0.0};
    int m_selected = 0;
    int m_lastSelected = 0;
    QImage m_thumb;
    int m_moved = 0;
    int m_linked = 0;
    double m_margin = 1.0;
};

}  // namespace tones
