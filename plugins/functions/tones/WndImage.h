#pragma once
// A child window showing a 24-bit picture that its owner paints byte by byte (blue, green, red),
// drawn unscaled at the window's top-left corner.

#include <QImage>
#include <QWidget>

#include <cstdint>

namespace tones {

class CWndImage : public QWidget {
public:
    explicit CWndImage(QWidget* parent = nullptr);

    // A black picture of the window's present size; none for an empty window.
    void CreateImage();
    int GetWidth() const { return m_image.width(); }
    int GetHeight() const { return m_image.height(); }
    int GetBitsPerPixel() const { return m_image.isNull() ? 0 : 24; }
    // The top row's first byte and the (positive) distance from one row to the next; null
    // before CreateImage.
    uint8_t* GetTopRow() { return m_image.isNull() ? nullptr : m_image.bits(); }
    int GetPitch() const { return static_cast<int>(m_image.bytesPerLine()); }
    const QImage& Image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

}  // namespace tones
