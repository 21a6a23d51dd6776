#pragma once
// A strip that shades linearly from black to one colour, across (orientation 0) or down
// (orientation 1), pixel by pixel. It only paints.

#include <QImage>
#include <QWidget>

#include <cstdint>

namespace tones {

class CKlin : public QWidget {
public:
    explicit CKlin(QWidget* parent = nullptr);

    // Does not repaint.
    void SetOrientation(int orientation) { m_orientation = orientation; }
    int GetOrientation() const { return m_orientation; }
    // A framework colour reference (red in the low byte); repaints.
    void SetColor(uint32_t colour);

    // The strip at a size; a null image for another orientation or an empty size.
    QImage Render(int width, int height) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Unset until the owner chooses; nothing is painted meanwhile.
    int m_orientation = -1;
    uint8_t m_red = 255;
    uint8_t m_green = 255;
    uint8_t m_blue = 255;
};

}  // namespace tones
