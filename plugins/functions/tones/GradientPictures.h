#pragma once
// What the two gradient dialogs draw the same way: the ramp pictures of their combo boxes, the
// framed swatches, and the small spin buttons whose steps drive their handlers. Pictures are
// opaque: a black frame or black colour must not turn see-through.

#include <QAbstractSpinBox>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>

class QComboBox;

namespace tones {

class CGradientSet;

// A combo box picture's size: the client width less the frame on both sides, the scroll bar
// and one pixel; the item height.
QSize ComboPictureSize(const QComboBox* combo);
// Gradient i sampled into `size.width()` colours, in rows 1 .. height - 2 from column 1 on,
// inside a black frame; black for an empty set.
QImage RampPicture(CGradientSet& set, int i, QSize size);
// A black picture with the colour inside a one-pixel frame.
QImage SwatchPicture(uint32_t color, QSize size);
// Refills the combo with one picture per image (with `texts` when given), selecting `selection`
// held to the items (0 when below 0).
void FillPictureCombo(QComboBox* combo, const std::vector<QImage>& pictures, int selection,
                      const std::vector<QString>* texts = nullptr);
// The colour of a picture's pixel as a colour word.
uint32_t PictureColor(const QImage& picture, int x, int y);

// Up and down arrows alone: each step reports +1 (up) or -1 (down).
class SpinButtons : public QAbstractSpinBox {
public:
    explicit SpinButtons(std::function<void(int)> step, QWidget* parent = nullptr);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }

private:
    std::function<void(int)> m_step;
};

}  // namespace tones
