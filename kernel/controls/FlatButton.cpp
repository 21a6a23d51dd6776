/*
 * A push button with selectable border styles, separate pictures for its unchecked and checked
 * states, and optional left-aligned content. The setters pass style and pictures on to
 * QPushButton, whose own painting serves the centred case. With left alignment on, paintEvent lets
 * the style draw the bevel and then places picture or check box and text itself.
 */
#include "controls/FlatButton.h"

#include <algorithm>

#include <QIcon>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace ov {

FlatButton::FlatButton(QWidget* parent)
    : QPushButton(parent)
{
}

void FlatButton::SetFlatStyle(int style)
{
    switch (style) {
    case BUTTONSTYLE_FLAT:
    case BUTTONSTYLE_SEMIFLAT:
    case BUTTONSTYLE_NOBORDERS:
        m_flatStyle = static_cast<FlatStyle>(style);
        break;
    default:
        m_flatStyle = BUTTONSTYLE_3D;
        break;
    }
    // Every style but the 3-D one draws its border only while the button is pressed.
    setFlat(m_flatStyle != BUTTONSTYLE_3D);
}

void FlatButton::SetImage(const QPixmap& picture)
{
    m_image = picture;
    UpdateIcon();
}

void FlatButton::SetCheckedImage(const QPixmap& picture)
{
    m_checkedImage = picture;
    UpdateIcon();
}

// Resizes once, to the hint of the moment; text or pictures set later need another call.
void FlatButton::SizeToContent()
{
    resize(sizeHint());
}

void FlatButton::SetAlignLeft(bool left)
{
    m_alignLeft = left;
    update();
}

void FlatButton::paintEvent(QPaintEvent* event)
{
    if (!m_alignLeft) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Draws only the background and frame; the whole push button control would add its own label
    // beneath the one drawn here.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // x is the running left edge. With content starting at 4 and an icon 16 wide, the picture goes
    // at 6 and the text at 26.
    int x = content.left() + 2;
    if (!option.icon.isNull()) {
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        const QPixmap picture = option.icon.pixmap(option.iconSize, devicePixelRatio(), mode,
            isChecked() ? QIcon::On : QIcon::Off);
        painter.drawPixmap(x, content.top() + (content.height() - option.iconSize.height()) / 2, picture);
        x += option.iconSize.width() + 4;
    } else if (isCheckable()) {
        // A check button whose pictures could not be loaded still shows its state.
        QStyleOptionButton box;
        box.initFrom(this);
        const int w = style()->pixelMetric(QStyle::PM_IndicatorWidth, &box, this);
        const int h = style()->pixelMetric(QStyle::PM_IndicatorHeight, &box, this);
        box.rect = QRect(x, content.top() + (content.height() - h) / 2, w, h);
        // Both state bits are cleared first so that exactly one of them is set.
        box.state = (box.state & ~(QStyle::State_On | QStyle::State_Off))
            | (isChecked() ? QStyle::State_On : QStyle::State_Off);
        painter.drawPrimitive(QStyle::PE_IndicatorCheckBox, box);
        x += w + 4;
    }
    // On a button too narrow for its text the width stops at 0 instead of going negative.
    const QRect text(x, content.top(), std::max(content.right() - x, 0), content.height());
    painter.drawItemText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, option.palette, isEnabled(),
        option.text, QPalette::ButtonText);
}

void FlatButton::UpdateIcon()
{
    // Built afresh each time, since addPixmap only adds and a replaced picture would otherwise
    // remain.
    QIcon icon;
    if (!m_image.isNull())
        icon.addPixmap(m_image, QIcon::Normal, QIcon::Off);
    if (!m_checkedImage.isNull())
        icon.addPixmap(m_checkedImage, QIcon::Normal, QIcon::On);
    setIcon(icon);
    // The unchecked picture sets the size for both states; without it the previous icon size
    // stays.
    if (!m_image.isNull())
        setIconSize(m_image.size());
}

}  // namespace ov
