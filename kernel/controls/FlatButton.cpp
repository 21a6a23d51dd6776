#include "controls/FlatButton.h"

#include <QIcon>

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

void FlatButton::SizeToContent()
{
    resize(sizeHint());
}

void FlatButton::UpdateIcon()
{
    QIcon icon;
    if (!m_image.isNull())
        icon.addPixmap(m_image, QIcon::Normal, QIcon::Off);
    if (!m_checkedImage.isNull())
        icon.addPixmap(m_checkedImage, QIcon::Normal, QIcon::On);
    setIcon(icon);
    if (!m_image.isNull())
        setIconSize(m_image.size());
}

}  // namespace ov
