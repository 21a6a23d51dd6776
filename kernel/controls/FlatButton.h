#pragma once
// The framework's button of the kernel's controls: a push or check button with a flat style,
// optional pictures for the unchecked and checked states, and sizing to its content.

#include <QPixmap>
#include <QPushButton>

namespace ov {

class FlatButton : public QPushButton {
public:
    // The border styles a button can take; the numbers are those stored in button values.
    enum FlatStyle {
        BUTTONSTYLE_3D = 0,
        BUTTONSTYLE_FLAT = 1,
        BUTTONSTYLE_SEMIFLAT = 2,
        BUTTONSTYLE_NOBORDERS = 3,
    };

    explicit FlatButton(QWidget* parent = nullptr);

    // A style outside the four counts as 3-D.
    void SetFlatStyle(int style);
    FlatStyle GetFlatStyle() const { return m_flatStyle; }
    // The picture shown while unchecked (and always for a push button), and while checked.
    void SetImage(const QPixmap& picture);
    void SetCheckedImage(const QPixmap& picture);
    // Makes the button as large as its text and picture need.
    void SizeToContent();
    // Picture and text at the left edge instead of the middle.
    void SetAlignLeft(bool left);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateIcon();

    FlatStyle m_flatStyle = BUTTONSTYLE_3D;
    QPixmap m_image;
    QPixmap m_checkedImage;
    bool m_alignLeft = false;
};

}  // namespace ov
