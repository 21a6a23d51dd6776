#pragma once
// A child window over a 24-bit image of its own size: bottom-up rows of blue, green and red
// bytes (the device-independent bitmap layout), drawn upright, with an optional ring marker.
// Clicks and drags are reported to the parent through a callback as a normalised position,
// x to the right and y upward, both in 0..1. The colour pickers draw their fields, strips and
// previews in it.

#include <cstdint>
#include <vector>

#include <QPen>
#include <QWidget>

#include "raster/ColorProfile.h"

class CWndImage : public QWidget {
public:
    // Receives the window, its parent and the position (x, y).
    using Callback = void (*)(CWndImage* window, QWidget* parent, const double position[2]);

    explicit CWndImage(QWidget* parent = nullptr);
    ~CWndImage() override;

    // A 24-bit image of the window's present size, black.
    void CreateImage();
    int GetImageWidth() const { return m_width; }
    int GetImageHeight() const { return m_height; }
    int GetStride() const { return m_stride; }
    uint8_t* GetBits() { return m_bits.empty() ? nullptr : m_bits.data(); }
    // Row y counted from the bottom.
    uint8_t* GetRow(int y) { return m_bits.data() + static_cast<size_t>(y) * static_cast<size_t>(m_stride); }

    // One of the program's picker cursors (158 the colour field, 2017 the screen picker).
    void SetCursorResource(int id);
    void ShowMarker(int show) { m_showMarker = show; }
    int IsMarkerShown() const { return m_showMarker; }
    // Normalised marker position; redraws at once.
    void SetMarker(double x, double y);
    int GetMarkerX() const { return m_markerX; }
    int GetMarkerY() const { return m_markerY; }
    // Translates the image in place; nothing for a null transform.
    void Translate(HTRANSFORM transform);
    void SetCallback(Callback callback) { m_callback = callback; }
    const double* GetPosition() const { return m_position; }

    // The geometry the positions use: the window's size rounded down to even numbers.
    int GeometryWidth() const { return width() & ~1; }
    int GeometryHeight() const { return height() & ~1; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Report(QPoint point);

    int m_showMarker = 0;
    int m_markerX = 0;
    int m_markerY = 0;
    int m_markerRadius = 5;
    QPen m_lightPen;
    QPen m_darkPen;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::vector<uint8_t> m_bits;
    double m_position[2] = {0, 0};
    Callback m_callback = nullptr;
    bool m_tracking = false;
};
