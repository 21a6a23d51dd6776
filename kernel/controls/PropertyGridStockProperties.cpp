/*
 * Lets a grid row hold a colour, a font or a folder and change it through a palette or a dialog.
 * The colour and font rows keep a typed copy beside the base's variant, and the two must be
 * written together; the folder row reads the variant alone. A button click first ends the grid's
 * in-place edit. The font and folder rows then wait for a modal dialog, store a changed choice and
 * call OnPropertyChanged, while the colour row returns at once and its palette later hands the
 * pick to the grid's UpdateColor.
 */
#include "controls/PropertyGridStockProperties.h"

#include <functional>

#include <QFileDialog>
#include <QFontDialog>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>

#include "controls/PropertyGridCtrl.h"

namespace ov {

namespace {

// A COLORREF has red in its lowest byte, unlike QRgb, so the channels are taken apart here rather
// than the number being passed on.
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

std::vector<COLORREF> CommonColors()
{
    static const uint8_t rows[5][8][3] = {
        {{0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {128, 128, 128}},
        {{192, 192, 192}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}},
        {{64, 0, 0}, {255, 128, 0}, {128, 64, 0}, {255, 128, 128}, {128, 128, 255}, {0, 64, 128}, {0, 128, 255}, {64, 64, 64}},
        {{255, 192, 128}, {255, 255, 128}, {128, 255, 128}, {128, 255, 255}, {192, 192, 255}, {255, 192, 255}, {255, 224, 192}, {224, 224, 224}},
        {{96, 48, 0}, {128, 0, 64}, {0, 64, 0}, {0, 64, 64}, {64, 0, 128}, {64, 0, 64}, {32, 32, 32}, {160, 160, 164}},
    };
    std::vector<COLORREF> colors;
    for (const auto& row : rows)
        for (const auto& c : row)
            colors.push_back(RGB(c[0], c[1], c[2]));
    return colors;
}

// The drop-down palette: cells of 16 pixels in rows of eight; a click on one picks it.
class ColorPalettePopup : public QFrame {
public:
    static constexpr int kCell = 18;
    static constexpr int kColumns = 8;

    ColorPalettePopup(QWidget* parent, std::vector<COLORREF> colors, std::function<void(COLORREF)> picked)
        : QFrame(parent, Qt::Popup)
        , m_colors(std::move(colors))
        , m_picked(std::move(picked))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setObjectName(QStringLiteral("ColorPalette"));
        // Rounds up, so a partly filled last row still gets its height: 40 colours give 5 rows and
        // a popup of 148 by 94 pixels, 41 give 6 rows. The 4 extra pixels are the 2-pixel margin
        // on both sides that CellRect starts from.
        const int rows = (static_cast<int>(m_colors.size()) + kColumns - 1) / kColumns;
        setFixedSize(kColumns * kCell + 4, rows * kCell + 4);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        for (size_t i = 0; i < m_colors.size(); ++i) {
            const QRect cell = CellRect(static_cast<int>(i));
            painter.fillRect(cell.adjusted(2, 2, -2, -2), ToQColor(m_colors[i]));
            painter.setPen(palette().color(QPalette::Dark));
            // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the
            // outline is inset by 3 at the right and bottom to run along the edge of the 14 by 14
            // fill.
            painter.drawRect(cell.adjusted(2, 2, -3, -3));
        }
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const QPoint pos = event->position().toPoint();
        for (size_t i = 0; i < m_colors.size(); ++i) {
            if (CellRect(static_cast<int>(i)).contains(pos)) {
                // Colour and callback are copied first because close() schedules this popup for
                // deletion. The callback runs after the closing, so the grid handles the pick with
                // the palette already gone. A release on the margin matches no cell and leaves the
                // palette open.
                const COLORREF color = m_colors[i];
                auto picked = m_picked;
                close();
                picked(color);
                return;
            }
        }
    }

private:
    // Cells are numbered along the rows: index 10 is column 2 of row 1, so its cell starts at (38,
    // 20). Painting and hit testing share this, which keeps the click areas on the drawn cells.
    QRect CellRect(int i) const { return QRect(2 + (i % kColumns) * kCell, 2 + (i / kColumns) * kCell, kCell, kCell); }

    std::vector<COLORREF> m_colors;
    std::function<void(COLORREF)> m_picked;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colour

PropertyGridColorProperty::PropertyGridColorProperty(const QString& name, const COLORREF& color,
    const std::vector<COLORREF>* palette, const char* description, uintptr_t data)
    : PropertyGridProperty(name, QVariant(static_cast<uint>(color & 0xFFFFFFu)), description, data)
    , m_color(color & 0xFFFFFFu)
    , m_palette(palette ? *palette : CommonColors())
{
}

// Writes both copies of the colour, the typed one used for drawing and formatting and the base's
// variant. The top byte is dropped, so the stored value is a plain RGB colour.
void PropertyGridColorProperty::SetColor(COLORREF color)
{
    m_color = color & 0xFFFFFFu;
    PropertyGridProperty::SetValue(QVariant(static_cast<uint>(m_color)));
}

QString PropertyGridColorProperty::FormatProperty()
{
    return QString::asprintf("%02x%02x%02x", GetRValue(m_color), GetGValue(m_color), GetBValue(m_color));
}

// Reads the digits as one number with red highest, then reorders them for COLORREF: "ff8000"
// becomes 0x0080ff. Shorter text counts from the right, so "ff" is pure blue. Text that is empty,
// not hexadecimal or longer than 6 characters returns false and leaves the colour unchanged.
bool PropertyGridColorProperty::TextToVar(const QString& text)
{
    bool ok = false;
    const QString t = text.trimmed();
    const uint rgb = t.toUInt(&ok, 16);
    if (!ok || t.isEmpty() || t.size() > 6)
        return false;
    m_color = RGB(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    m_value = QVariant(static_cast<uint>(m_color));
    return true;
}

QRect PropertyGridColorProperty::GetBitmapRect()
{
    const QRect value = GetValueRect();
    if (value.isEmpty())
        return {};
    return QRect(value.left(), value.top(), value.height(), value.height());
}

void PropertyGridColorProperty::OnDrawValue(QPainter* painter, QRect rect)
{
    const QRect swatch(rect.left(), rect.top(), rect.height(), rect.height());
    painter->save();
    painter->fillRect(swatch.adjusted(2, 2, -2, -2), ToQColor(m_color));
    painter->setPen(QColor(0, 0, 0));
    painter->drawRect(swatch.adjusted(2, 2, -3, -3));
    painter->restore();
    QRect text = rect;
    // QRect::right() is the last pixel inside, so the text starts just after the swatch. With left
    // 100 and height 20 the swatch covers 100 to 119 and the text starts at 120.
    text.setLeft(swatch.right() + 1);
    PropertyGridProperty::OnDrawValue(painter, text);
}

void PropertyGridColorProperty::OnDrawButton(QPainter* painter, QRect rect)
{
    DrawButtonFace(painter, rect, true);
}

void PropertyGridColorProperty::AdjustInPlaceEditRect(QRect& rect)
{
    // Moves the left edge by the swatch's width and keeps the right one, so the editor lies where
    // OnDrawValue puts the text and the swatch stays visible.
    rect.setLeft(rect.left() + rect.height());
}

void PropertyGridColorProperty::OnClickButton(QPoint point)
{
    (void)point;
    PropertyGridCtrl* grid = GetWnd();
    if (!grid)
        return;
    grid->EndEditItem(true);
    // The popup gets its own copy of the palette, and its callback holds the grid, not this
    // property. As a child of the grid the popup cannot outlive the pointer it captured.
    auto* popup = new ColorPalettePopup(grid, m_palette, [grid](COLORREF color) { grid->UpdateColor(color); });
    const QRect value = GetValueRect();
    // A popup is a top-level window placed in screen coordinates, while the row's rectangles are
    // relative to the list area.
    popup->move(grid->GetListArea()->mapToGlobal(QPoint(value.left(), m_rect.bottom() + 1)));
    popup->show();
}

// ---------------------------------------------------------------------------------------------
// Font

PropertyGridFontProperty::PropertyGridFontProperty(const QString& name, const QFont& font, uint32_t dialogFlags,
    const char* description, uintptr_t data, COLORREF color)
    : PropertyGridProperty(name, QVariant(font), description, data)
    , m_font(font)
    , m_dialogFlags(dialogFlags)
    , m_color(color)
{
    // The class has no TextToVar of its own to read "face (points)" back into a font; the value
    // changes through the dialog or SetFont.
    m_allowEdit = false;
}

void PropertyGridFontProperty::SetFont(const QFont& font)
{
    m_font = font;
    SetValue(QVariant(font));
}

QString PropertyGridFontProperty::FormatProperty()
{
    const int points = m_font.pointSize() > 0 ? m_font.pointSize() : qRound(m_font.pointSizeF());
    return QStringLiteral("%1 (%2)").arg(m_font.family()).arg(points);
}

void PropertyGridFontProperty::OnClickButton(QPoint point)
{
    (void)point;
    PropertyGridCtrl* grid = GetWnd();
    if (!grid)
        return;
    grid->EndEditItem(true);
    // The dialog blocks in its own event loop, so the button is drawn pressed before it opens and
    // released once it returns.
    m_buttonDown = true;
    Redraw();
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, m_font, grid, QString(), QFontDialog::DontUseNativeDialog);
    m_buttonDown = false;
    Redraw();
    // Cancelling leaves ok false, and choosing the same font again is no change; neither reaches
    // the grid. The value is stored before the notification, so a listener reads the new font.
    if (ok && chosen != m_font) {
        SetFont(chosen);
        grid->OnPropertyChanged(this);
    }
}

// ---------------------------------------------------------------------------------------------
// Folder

PropertyGridFolderProperty::PropertyGridFolderProperty(const QString& name, const QString& folder, uintptr_t data,
    const char* description)
    : PropertyGridProperty(name, QVariant(folder), description, data)
{
}

void PropertyGridFolderProperty::OnClickButton(QPoint point)
{
    (void)point;
    PropertyGridCtrl* grid = GetWnd();
    if (!grid)
        return;
    grid->EndEditItem(true);
    m_buttonDown = true;
    Redraw();
    const QString folder = QFileDialog::getExistingDirectory(grid, QString(), GetFolder(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    m_buttonDown = false;
    Redraw();
    // The dialog returns an empty string when cancelled, so an empty result keeps the old folder.
    if (!folder.isEmpty() && folder != GetFolder()) {
        SetValue(QVariant(folder));
        grid->OnPropertyChanged(this);
    }
}

}  // namespace ov
