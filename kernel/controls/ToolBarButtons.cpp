/*
 * Provides the toolbar buttons that need a widget of their own: a colour button with a drop-down
 * palette, a foreground and background picker, a combo box, an edit box and a number edit with a
 * slider popup. The button object holds the state, and CreateWidget makes a widget for a given
 * parent; the button then refers to the widget made last, the widget points back through a guarded
 * pointer, and setters also work while there is no widget. User input goes from widget to button
 * and on as a toolbar notification, a main frame command or a function message. The widgets find
 * their toolbar by walking up their parents, so the parent given to CreateWidget must already sit
 * inside the toolbar for its font, icon size and orientation to count.
 */
#include "controls/ToolBarButtons.h"

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIODevice>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <QWidgetAction>
#include <qdrawutil.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ColorDialog.h"
#include "controls/ResourcePictures.h"
#include "display/ColorRef.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "raster/PixelTypes.h"
#include "services/AppVariables.h"

namespace {

// Opaque silver. Pixels are compared with it after their alpha is forced to FF, so the alpha of
// the source picture does not matter.
constexpr QRgb kButtonSilver = 0xFFC0C0C0u;

// Null when there is no context; callers test each link of the chain from context to colour
// manager in the same way.
Ckor_MainApp* ButtonAppOfKor(CKOR* kor)
{
    return kor ? kor->GetApp() : nullptr;
}

Ckor_MainFrame* ButtonFrameOfKor(CKOR* kor)
{
    Ckor_MainApp* app = ButtonAppOfKor(kor);
    return app ? app->GetMainFrame() : nullptr;
}

// A picture of the program's resources with its silver made transparent; a null image when
// the program has none.
QImage ButtonProgramPicture(Ckor_MainFrame* frame, int id)
{
    // Without a frame the picture comes from the current resource module, so a button can already
    // be built before it has a context.
    ov::ResourceModule* module = frame ? frame->GetModuleState() : ov::CurrentResourceModule();
    const QPixmap pixmap = ov::LoadResourcePicture(module, id);
    if (pixmap.isNull())
        return {};
    // ARGB32 makes each scan line an array of QRgb, which the cast below relies on, and gives the
    // image the alpha channel that the cleared pixels need.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] | 0xFF000000u) == kButtonSilver)
                row[x] = 0;
    }
    return image;
}

// The frame's module is used when there is a frame, otherwise the current one, as for the
// pictures.
QString ButtonProgramText(Ckor_MainFrame* frame, int id)
{
    ov::ResourceModuleScope scope(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
    return QString::fromStdString(ov::LoadResourceString(id));
}

// The search starts at the parent, so the widget itself is not tested. Null means that the widget
// is not inside a toolbar yet, and the callers have to handle that.
COV_ToolBar* ButtonToolBarOf(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* bar = qobject_cast<COV_ToolBar*>(w))
            return bar;
    return nullptr;
}

// A Lab colour (D50, as the colour profiles' connection space) on the display: through the
// display profile, sRGB when there is none. The profile has no display transform of Lab colours.
uint32_t ButtonLabToDisplay(const Ckor_ColorItem* item, Ckor_MainColorProfile* profile)
{
    // With no white point given, Little CMS makes this profile for D50.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE display = profile->GetDisplayProfile();
    // Created only when there is no display profile. This one belongs to the function and is
    // closed below; the display profile belongs to `profile` and is left open.
    cmsHPROFILE srgb = display ? nullptr : cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = lab && (display || srgb) ? cmsCreateTransform(lab, TYPE_Lab_DBL, display ? display : srgb,
                                                                     TYPE_RGB_8, profile->GetIntent(), 0)
                                                : nullptr;
    // The item's own RGB value is the answer when no transform can be made.
    uint32_t result = item->GetRGB(nullptr);
    if (t) {
        const double* c = item->GetComponents();
        const cmsCIELab in{c[0], c[1], c[2]};
        uint8_t out[3] = {0, 0, 0};
        cmsDoTransform(t, &in, out, 1);
        // Red goes into the low byte and blue into the third: output bytes 255, 128, 0 become
        // 0x0080FF. This is the order that the item's GetRGB and ToQColor work with, not Qt's QRgb
        // order.
        result = static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 | static_cast<uint32_t>(out[2]) << 16;
        cmsDeleteTransform(t);
    }
    if (srgb)
        cmsCloseProfile(srgb);
    if (lab)
        cmsCloseProfile(lab);
    return result;
}

// ---------------------------------------------------------------- bounded little-endian data

void ButtonPutInt32(QByteArray& out, int32_t v)
{
    // The shifts work on the unsigned value, so negative numbers are written bit by bit: 258
    // becomes 02 01 00 00 and -1 becomes four FF bytes.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Eight bytes, lowest first, in the same scheme as ButtonPutInt32.
void ButtonPutInt64(QByteArray& out, int64_t v)
{
    const auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        out.append(static_cast<char>((u >> (8 * i)) & 0xFF));
}

// Reads four bytes, lowest first, and moves the offset past them. When fewer than four are left it
// returns false and changes neither the offset nor the value.
bool ButtonTakeInt32(const QByteArray& in, int* offset, int32_t* v)
{
    // The remaining size is found by subtraction; adding 4 to a large offset could overflow.
    if (*offset < 0 || in.size() - *offset < 4)
        return false;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(static_cast<uint8_t>(in[*offset + i])) << (8 * i);
    *v = static_cast<int32_t>(u);
    *offset += 4;
    return true;
}

// The eight-byte counterpart, with the same promise: on false, offset and value are as before.
bool ButtonTakeInt64(const QByteArray& in, int* offset, int64_t* v)
{
    if (*offset < 0 || in.size() - *offset < 8)
        return false;
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= static_cast<uint64_t>(static_cast<uint8_t>(in[*offset + i])) << (8 * i);
    *v = static_cast<int64_t>(u);
    *offset += 8;
    return true;
}

}  // namespace

namespace ov {

// ---------------------------------------------------------------- colour palette

// The drop-down of the colour button: forty colours in rows of eight; a click reports the
// colour to the button that opened it and closes the menu.
class ChipPaletteWidget : public QWidget {
public:
    static constexpr int kCell = 16;
    ChipPaletteWidget(CToolBarColorButton* button, QMenu* menu)
        : m_button(button)
        , m_menu(menu)
    {
        // 8 columns and 5 rows of 16-pixel cells with a margin of 2 pixels on each side: 132 by
        // 84. ColorAt and paintEvent use the same 2-pixel offset, so the three must change
        // together.
        setFixedSize(8 * kCell + 4, 5 * kCell + 4);
        setMouseTracking(true);
    }
    // The colour under a point of the palette; false outside every cell.
    static bool ColorAt(QPoint p, uint32_t* colour)
    {
        // Integer division rounds towards zero, so x = 1 would give column 0 as well; that is why
        // the test below also checks the point itself against the margin. Point (35, 20) gives
        // column 33 / 16 = 2 and row 18 / 16 = 1, which is palette entry 10.
        const int col = (p.x() - 2) / kCell;
        const int row = (p.y() - 2) / kCell;
        if (p.x() < 2 || p.y() < 2 || col < 0 || col >= 8 || row < 0 || row >= 5)
            return false;
        *colour = CToolBarColorButton::kPalette[row * 8 + col];
        return true;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int i = 0; i < 40; ++i) {
            // Entry i sits in column i % 8 and row i / 8, the inverse of ColorAt: entry 10 starts
            // at (34, 18).
            const QRect cell(2 + (i % 8) * kCell, 2 + (i / 8) * kCell, kCell, kCell);
            // The fill leaves 2 pixels of the cell free on each side. The outline is drawn with a
            // rectangle one pixel smaller, because drawRect with a one-pixel pen covers one pixel
            // more than the rectangle's width and height.
            painter.fillRect(cell.adjusted(2, 2, -2, -2), ov::ToQColor(CToolBarColorButton::kPalette[i]));
            painter.setPen(palette().color(QPalette::Shadow));
            painter.drawRect(cell.adjusted(2, 2, -3, -3));
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // A release in the margin does nothing and leaves the menu open.
        uint32_t colour = 0;
        if (!ColorAt(e->position().toPoint(), &colour))
            return;
        // Copied to a local first, because closing the menu may affect this widget; after close()
        // no member is read. The menu closes before the colour is reported, so the command runs
        // without the drop-down on screen.
        QPointer<CToolBarColorButton> button(m_button);
        if (m_menu)
            m_menu->close();
        if (button)
            button->OnPaletteColor(colour);
    }

private:
    QPointer<CToolBarColorButton> m_button;
    QPointer<QMenu> m_menu;
};

// ---------------------------------------------------------------- picker widget

class ChipPickerWidget : public QWidget {
public:
    // Draws nothing and decides nothing itself: size, painting, zones and clicks are all asked of
    // the button. Once the button is gone the widget has size 0 by 0 and ignores events.
    explicit ChipPickerWidget(CToolBarColorPickerButton* button, QWidget* parent)
        : QWidget(parent)
        , m_button(button)
    {
        // No tooltip of its own, since the text depends on the zone under the pointer and is found
        // in event().
        setToolTip(QString());
    }
    // Asking for the size is not passive: CalculateSize may pick another layout type and with it
    // move the zones.
    QSize sizeHint() const override { return m_button ? m_button->CalculateSize() : QSize(0, 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_button)
            return;
        QPainter painter(this);
        m_button->Paint(painter);
    }
    // The zones are computed from the widget's real size, so they have to be redone whenever it
    // changes.
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        if (m_button)
            m_button->AdjustRect();
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        // The event's position is not handed over. OnClick reads the toolbar's stored click point,
        // so the toolbar must have recorded this press before it arrives here.
        if (e->button() == Qt::LeftButton && m_button)
            m_button->OnClick();
    }
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ToolTip && m_button) {
            auto* help = static_cast<QHelpEvent*>(e);
            // Outside the zones this is -1, for which ToolTipText returns an empty text; the tip
            // is then hidden and GetZone is not called with -1.
            const int zone = m_button->HitTestSub(help->pos());
            const QString text = m_button->ToolTipText(zone);
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), text, this, m_button->GetZone(zone));
            m_lastTip = text;
            return true;
        }
        // A new parent can mean another toolbar with another shape, so the layout type is chosen
        // again.
        if (e->type() == QEvent::ParentChange && m_button) {
            m_button->CheckButtonType();
            m_button->AdjustRect();
        }
        return QWidget::event(e);
    }

public:
    QString m_lastTip;

private:
    QPointer<CToolBarColorPickerButton> m_button;
};

// ---------------------------------------------------------------- combo widget

// The label (when the button shows one) and the combo box, or the plain button while the
// toolbar is vertical. The slider-edit button uses it with a numeric edit in the combo's place.
class ChipComboWidget : public QWidget {
public:
    // `button` supplies the items, label and notifications. `slider` is null for a real combo; for
    // the slider-edit button it is the same object as `button`, and then the edit and arrow
    // replace the label and combo.
    ChipComboWidget(CToolBarComboBoxButton* button, CToolBarSliderEditButton* slider, QWidget* parent)
        : QWidget(parent)
        , m_button(button)
        , m_sliderButton(slider)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        const QString label = button->Label();
        // Already found here through the parent. When there is none, the label is measured with
        // this widget's own font and orientation changes are not followed.
        COV_ToolBar* bar = ButtonToolBarOf(this);
        if (!label.isEmpty() && !slider) {
            m_label = new QLabel(label, this);
            m_label->setFixedWidth(CToolBarComboBoxButton::LabelWidth(label, bar ? bar->font() : font()));
            layout->addWidget(m_label);
        }
        if (slider) {
            m_edit = new QLineEdit(this);
            // Typing admits digits only. The pattern also matches the empty text, so the edit can
            // be empty while the user is working in it.
            m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_edit));
            m_edit->setAlignment(Qt::AlignRight);
            m_edit->setFixedWidth(CToolBarSliderEditButton::kEditWidth);
            // Sends the edit's events through eventFilter below, which handles stepping by keys
            // and wheel, leaving the edit, and tidying its value.
            m_edit->installEventFilter(this);
            layout->addWidget(m_edit);
            m_arrow = new QToolButton(this);
            m_arrow->setArrowType(Qt::DownArrow);
            m_arrow->setAutoRaise(true);
            m_arrow->setFixedWidth(14);
            layout->addWidget(m_arrow);
            QObject::connect(m_arrow, &QToolButton::clicked, this, [this] {
                if (m_sliderButton)
                    m_sliderButton->OnClick();
            });
            // textEdited reports typing but not setText, so a value written by SetValue posts no
            // notification from here.
            QObject::connect(m_edit, &QLineEdit::textEdited, this, [this] {
                if (COV_ToolBar* b = ButtonToolBarOf(this); b && m_button)
                    b->NotifyControlCommand(m_button, false, 0x0300, 0);
            });
        } else {
            m_combo = new QComboBox(this);
            // The button's width less 4 pixels, but at least 20: a width of 150 gives a combo of
            // 146.
            m_combo->setFixedWidth(std::max(button->GetWidth() - 4, 20));
            m_combo->setFrame(!CToolBarComboBoxButton::m_bFlat);
            // Items go in by the order of m_items, so a combo index is also an index into the
            // button's list.
            for (const auto& item : button->m_items)
                m_combo->addItem(item.first, QVariant::fromValue<qlonglong>(item.second));
            // Needed even when nothing is selected: Qt selects the first item added to an empty
            // combo, and -1 clears that again.
            m_combo->setCurrentIndex(button->m_selection);
            layout->addWidget(m_combo);
            // `activated` reports the user's choice, even of the entry already selected, and stays
            // silent when SetCurSel changes the index.
            QObject::connect(m_combo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
                if (!m_button)
                    return;
                // Stored before the notification goes out, so a handler that asks the button sees
                // the new selection.
                m_button->m_selection = index;
                if (COV_ToolBar* b = ButtonToolBarOf(this))
                    b->NotifyControlCommand(m_button, false, CToolBarComboBoxButton::kSelChange, 0);
            });
        }
        setToolTip(button->toolTip());
        m_plain = new QToolButton(this);
        // As the default action the button supplies the text, picture and state here, and a click
        // triggers it as it would on an ordinary toolbar button.
        m_plain->setDefaultAction(button);
        m_plain->setAutoRaise(true);
        layout->addWidget(m_plain);
        m_plain->hide();
        // The signal reports later changes only, so the present orientation is applied once by
        // hand.
        if (bar) {
            QObject::connect(bar, &QToolBar::orientationChanged, this, [this](Qt::Orientation o) { SetVertical(o == Qt::Vertical); });
            SetVertical(bar->orientation() == Qt::Vertical);
        }
    }
    // Either label and combo or edit and arrow exist, and the label may be missing too, hence the
    // null test in the loop.
    void SetVertical(bool vertical)
    {
        // Docked vertically the combo gives way to the plain button.
        for (QWidget* w : {static_cast<QWidget*>(m_label), static_cast<QWidget*>(m_combo),
                           static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_arrow)})
            if (w)
                w->setVisible(!vertical);
        m_plain->setVisible(vertical);
    }

    QLabel* m_label = nullptr;
    QComboBox* m_combo = nullptr;
    QLineEdit* m_edit = nullptr;
    QToolButton* m_arrow = nullptr;
    QToolButton* m_plain = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Other objects, and events after the button has been destroyed, get the default handling.
        if (watched != m_edit || !m_sliderButton)
            return QWidget::eventFilter(watched, e);
        CToolBarSliderEditButton* b = m_sliderButton;
        switch (e->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(e);
            switch (key->key()) {
            case Qt::Key_Up:
                // GetValue reads what is in the edit, so the step starts from text typed but not
                // yet tidied, and SetValue clamps the result to the range. The sum is taken in 64
                // bits: at INT32_MAX one more stays INT32_MAX instead of overflowing. Returning
                // false lets the edit see the key too.
                b->SetValue(static_cast<int>(std::clamp<int64_t>(int64_t{b->GetValue()} + 1, INT32_MIN, INT32_MAX)));
                return false;
            case Qt::Key_Down:
                b->SetValue(static_cast<int>(std::clamp<int64_t>(int64_t{b->GetValue()} - 1, INT32_MIN, INT32_MAX)));
                return false;
            case Qt::Key_Tab:
                // Handled here and not passed on, so Tab moves the focus once.
                focusNextChild();
                return true;
            case Qt::Key_Escape:
                // Escape leaves the edit by giving the focus to the window; the key goes no
                // further.
                if (QWidget* top = window())
                    top->setFocus();
                return true;
            default:
                return false;
            }
        }
        case QEvent::Wheel: {
            // One step per wheel event, whatever the size of the turn: 120 and 360 both add 1. A
            // purely sideways turn has delta 0 and changes nothing, but is still consumed.
            const int delta = static_cast<QWheelEvent*>(e)->angleDelta().y();
            if (delta != 0)
                b->SetValue(static_cast<int>(
                    std::clamp<int64_t>(int64_t{b->GetValue()} + (delta > 0 ? 1 : -1), INT32_MIN, INT32_MAX)));
            return true;
        }
        case QEvent::FocusOut:
            // Reads the typed text, clamps it and writes it back. With a range of 0 to 100, a
            // typed 250 becomes 100 when the edit loses the focus.
            b->SetValue(b->GetValue());
            return false;
        default:
            return false;
        }
    }

private:
    QPointer<CToolBarComboBoxButton> m_button;
    QPointer<CToolBarSliderEditButton> m_sliderButton;
};

// ---------------------------------------------------------------- edit widget

class ChipEditWidget : public QWidget {
public:
    // The edit starts with the text kept in the button, so making the widget anew for another
    // parent does not lose what was entered.
    ChipEditWidget(CToolBarEditBoxButton* button, QWidget* parent)
        : QWidget(parent)
        , m_button(button)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        COV_ToolBar* bar = ButtonToolBarOf(this);
        const QString label = button->text();
        if (!label.isEmpty()) {
            m_label = new QLabel(label, this);
            m_label->setFixedWidth(CToolBarComboBoxButton::LabelWidth(label, bar ? bar->font() : font()));
            layout->addWidget(m_label);
        }
        m_edit = new QLineEdit(button->m_text, this);
        m_edit->setFixedWidth(std::max(button->GetWidth() - 4, 20));
        // Height follows the font with 4 pixels to spare; the layout then centres the edit
        // vertically in the row.
        m_edit->setFixedHeight(m_edit->fontMetrics().height() + 4);
        layout->addWidget(m_edit, 0, Qt::AlignVCenter);
        setToolTip(button->toolTip());
        // textChanged covers both typing and setText, so the button's copy follows the edit in
        // either case.
        QObject::connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (m_button)
                m_button->m_text = text;
        });
        // Typing alone notifies the owner; SetContents goes through setText, which does not emit
        // textEdited.
        QObject::connect(m_edit, &QLineEdit::textEdited, this, [this] {
            if (COV_ToolBar* b = ButtonToolBarOf(this); b && m_button)
                b->NotifyControlCommand(m_button, false, CToolBarEditBoxButton::kChange, 0);
        });
        if (bar) {
            // On a vertical toolbar the edit is hidden while its label, if there is one, stays.
            // Unlike the combo widget this one has no plain button to take its place.
            QObject::connect(bar, &QToolBar::orientationChanged, this,
                             [this](Qt::Orientation o) { m_edit->setVisible(o != Qt::Vertical); });
            m_edit->setVisible(bar->orientation() != Qt::Vertical);
        }
    }
    QLineEdit* m_edit = nullptr;
    QLabel* m_label = nullptr;

protected:
    void moveEvent(QMoveEvent* e) override
    {
        QWidget::moveEvent(e);
        // After every move the caret goes to the end and into view.
        m_edit->end(false);
    }

private:
    QPointer<CToolBarEditBoxButton> m_button;
};

// ---------------------------------------------------------------- slider popup

class ChipSliderPopup : public QSlider {
public:
    // A horizontal slider in a window of its own, with no parent widget. It closes itself some
    // time after losing the focus, and the button can close it earlier through HideSlider.
    explicit ChipSliderPopup(CToolBarSliderEditButton* button)
        : QSlider(Qt::Horizontal, nullptr)
        , m_button(button)
    {
        setWindowFlags(Qt::Popup);
        // Closing also deletes the popup, whether the timer or the button closes it, so a pointer
        // to it must not be used after close().
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_NoSystemBackground);
        setTickPosition(QSlider::NoTicks);
        setFixedSize(CToolBarSliderEditButton::kSliderWidth, CToolBarSliderEditButton::kSliderHeight);
        setRange(button->GetMinimum(), button->GetMaximum());
        // Set before the signal is connected, so merely opening the popup does not write a value
        // back to the button.
        setValue(std::clamp(button->GetValue(), button->GetMinimum(), button->GetMaximum()));
        // Each move of the thumb goes to the button, whose SetValue shows it in the edit. The
        // repaint is asked for because the thumb is painted larger than the style's own.
        QObject::connect(this, &QSlider::valueChanged, this, [this](int v) {
            if (m_button)
                m_button->SetValue(v);
            update();
        });
        // Single shot and restarted by each loss of focus: if the focus returns before the
        // interval ends, focusInEvent stops the timer and the popup stays.
        m_close.setSingleShot(true);
        m_close.setInterval(CToolBarSliderEditButton::kCloseDelayMs);
        QObject::connect(&m_close, &QTimer::timeout, this, [this] { close(); });
    }

protected:
    void focusOutEvent(QFocusEvent* e) override
    {
        QSlider::focusOutEvent(e);
        m_close.start();
    }
    void focusInEvent(QFocusEvent* e) override
    {
        QSlider::focusInEvent(e);
        m_close.stop();
    }
    void paintEvent(QPaintEvent*) override
    {
        // The style's channel, then its thumb one pixel larger all round.
        QPainter painter(this);
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_SliderGroove;
        style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
        QStyleOptionSlider thumb;
        initStyleOption(&thumb);
        thumb.subControls = QStyle::SC_SliderHandle;
        // The style decides where the thumb belongs for the present value; only its size and look
        // are changed below.
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &thumb, QStyle::SC_SliderHandle, this);
        QStyleOptionButton face;
        // Copies just the common part of the option, such as state and palette; the slider's
        // option type does not match the button's. The rectangle copied with it is replaced on the
        // next line.
        face.QStyleOption::operator=(thumb);
        face.rect = handle.adjusted(-1, -1, 1, 1);
        face.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &face, &painter, this);
    }

private:
    QPointer<CToolBarSliderEditButton> m_button;
    QTimer m_close;
};

}  // namespace ov

// ================================================================ colour button

const uint32_t CToolBarColorButton::kPalette[40] = {
    0x000000, 0x003399, 0x003333, 0x003300, 0x663300, 0x800000, 0x993333, 0x333333,
    0x000080, 0x0066FF, 0x008080, 0x008000, 0x808000, 0xFF0000, 0x996666, 0x808080,
    0x0000FF, 0x0099FF, 0x00CC99, 0x669933, 0xCCCC33, 0xFF6633, 0x800080, 0x999999,
    0xFF00FF, 0x00CCFF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFFCC00, 0x663399, 0xC0C0C0,
    0xCC99FF, 0x99CCFF, 0x99FFFF, 0xCCFFCC, 0xFFFFCC, 0xFFCC99, 0xFF99CC, 0xFFFFFF,
};

CToolBarColorButton::CToolBarColorButton()
    : CToolBarColorButton(0, QString(), -1)
{
}

// There is no context yet, so this first SetColor takes its pictures from the current resource
// module. If one cannot be loaded, CreateWidget tries again.
CToolBarColorButton::CToolBarColorButton(unsigned int id, const QString& text, int image)
    : COV_ToolBarButton(nullptr, id, text)
{
    (void)image;
    // The picture and no text.
    SetColor(0);
}

CToolBarColorButton::~CToolBarColorButton() = default;

Ckor_MainFrame* CToolBarColorButton::Frame() const
{
    return ButtonFrameOfKor(GetKor());
}

// Keeps the low 24 bits of the colour, redraws both pictures with it and gives them to the action
// as one icon with two sizes. No command is sent; the callers that act for the user do that
// themselves.
void CToolBarColorButton::SetColor(uint32_t color)
{
    m_color = color & 0xFFFFFFu;
    const QColor c = ov::ToQColor(m_color);
    // The template's square (its black pixels: blue byte 0) takes the colour.
    const auto paint = [&](int id) {
        // Each call starts from the fresh template. Recolouring the last picture would fail,
        // because after a colour with blue in it the square could no longer be found.
        const QImage plain = ButtonProgramPicture(Frame(), id);
        QImage image = plain;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                // The alpha test is needed because the cleared silver pixels are 0 and so have a
                // blue byte of 0 too; without it the background would be coloured as well.
                const QRgb p = plain.pixel(x, y);
                if (qAlpha(p) != 0 && qBlue(p) == 0)
                    image.setPixel(x, y, c.rgb());
            }
        return image;
    };
    m_small = paint(kSmallPicture);
    m_large = paint(kLargePicture);
    // A template that could not be loaded is left out, so the icon may hold one size or none.
    QIcon icon;
    if (!m_small.isNull())
        icon.addPixmap(QPixmap::fromImage(m_small));
    if (!m_large.isNull())
        icon.addPixmap(QPixmap::fromImage(m_large));
    setIcon(icon);
    if (m_widget)
        m_widget->update();
}

void CToolBarColorButton::CheckButton(bool pressed)
{
    // Remembered even when there is no widget to show it.
    m_pressed = pressed;
    if (m_widget)
        m_widget->setDown(pressed);
}

void CToolBarColorButton::SendCommand()
{
    // As a toolbar button's trigger: through the main frame's command routing.
    if (Ckor_MainFrame* frame = Frame())
        frame->OnCommand(GetID());
}

// Runs the colour dialog starting from the present colour and returns true if one was accepted.
// The button looks pressed for as long as the dialog is open.
bool CToolBarColorButton::SelectColor()
{
    Ckor_MainFrame* frame = Frame();
    // Guarded, because the focused widget may be destroyed while the modal dialog runs its own
    // event loop.
    QPointer<QWidget> focus = QApplication::focusWidget();
    QWidget* parent = m_widget ? static_cast<QWidget*>(ButtonToolBarOf(m_widget)) : nullptr;
    Ckor_ColorDialog dialog(frame, parent);
    dialog.SetRGBColor(m_color);
    CheckButton(true);
    bool chosen = false;
    if (dialog.DoModal() == 1) {
        // The colour is stored before the command is sent, so the command's handler can read the
        // new one from the button.
        SetColor(dialog.GetRGBColor());
        SendCommand();
        chosen = true;
    }
    CheckButton(false);
    if (focus)
        focus->setFocus();
    // Tested again after the dialog, since the widget may have gone in the meantime.
    if (m_widget)
        m_widget->unsetCursor();
    return chosen;
}

// Does what an accepted dialog does. The command is sent even when the chosen colour equals the
// present one.
void CToolBarColorButton::OnPaletteColor(uint32_t color)
{
    SetColor(color);
    SendCommand();
}

COV_ToolBarButton* CToolBarColorButton::Clone() const
{
    auto* copy = new CToolBarColorButton(GetID(), text());
    // Must come before SetColor below, so that the templates are looked up through the program's
    // frame. The pictures and icon copied afterwards make the clone look the same as this button
    // in any case.
    copy->Init(GetKor());
    copy->SetStyle(GetStyle());
    copy->setToolTip(toolTip());
    copy->SetColor(m_color);
    copy->m_small = m_small;
    copy->m_large = m_large;
    copy->setIcon(icon());
    return copy;
}

QWidget* CToolBarColorButton::CreateWidget(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(toolTip());
    // Splits the button in two: the main part emits clicked and opens the dialog, the arrow opens
    // the palette menu.
    button->setPopupMode(QToolButton::MenuButtonPopup);
    // Icon widths of 32 and more take the large picture; anything smaller, or no toolbar, takes 16
    // by 16.
    const bool large = ButtonToolBarOf(button) && ButtonToolBarOf(button)->iconSize().width() >= 32;
    button->setIconSize(large ? QSize(32, 32) : QSize(16, 16));
    if (m_small.isNull() || m_large.isNull())
        SetColor(m_color);
    button->setIcon(icon());
    auto* menu = new QMenu(button);
    // The action takes over the palette widget, and action and menu hang below the tool button, so
    // they are all deleted with it.
    auto* palette = new QWidgetAction(menu);
    palette->setDefaultWidget(new ov::ChipPaletteWidget(this, menu));
    menu->addAction(palette);
    button->setMenu(menu);
    QObject::connect(button, &QToolButton::clicked, this, [this] { SelectColor(); });
    // SetColor changes the action's icon, which emits `changed`; that is how a new colour reaches
    // the tool button. With the tool button as the receiver, the connection ends when it is
    // deleted.
    QObject::connect(this, &QAction::changed, button, [this, button] { button->setIcon(icon()); });
    m_widget = button;
    return button;
}

// ================================================================ colour picker

CToolBarColorPickerButton::CToolBarColorPickerButton()
    : CToolBarColorPickerButton(nullptr)
{
}

// The id is fixed and not 0, so the button does not count as a separator. All pickers share it,
// and FindID finds the first one in a toolbar.
CToolBarColorPickerButton::CToolBarColorPickerButton(CKOR* kor)
    : COV_ToolBarButton(kor, 0xFFFFFFF0u, QString())
{
    Init(kor);
}

CToolBarColorPickerButton::~CToolBarColorPickerButton() = default;

void CToolBarColorPickerButton::Init(CKOR* kor)
{
    COV_ToolBarButton::Init(kor);
}

QWidget* CToolBarColorPickerButton::Widget() const
{
    return m_widget;
}

// Found through the widget, so it is null until CreateWidget has run.
COV_ToolBar* CToolBarColorPickerButton::ToolBar() const
{
    return m_widget ? ButtonToolBarOf(m_widget) : nullptr;
}

// `type` indexes the three tables and must be 0 to 3. An unchanged type returns at once without
// touching the zones, so a caller that needs them for a new size calls AdjustRect itself.
void CToolBarColorPickerButton::SetButtonType(int type)
{
    if (type == m_type)
        return;
    m_type = type;
    static const int kSwap[] = {0, 1004, 1017, 1008};
    static const int kPrevious[] = {0, 1025, 1029, 1027};
    static const int kNext[] = {0, 1023, 1030, 1018};
    // The order swap, previous, next, default must match the zone list in Paint.
    m_pictures[0] = kSwap[type];
    m_pictures[1] = kPrevious[type];
    m_pictures[2] = kNext[type];
    m_pictures[3] = 8134;
    AdjustRect();
}

// Chooses the layout from the toolbar's shape: side by side in a single row, stacked in a single
// column, and the overlapping block otherwise.
void CToolBarColorPickerButton::CheckButtonType()
{
    COV_ToolBar* bar = ToolBar();
    // While m_layoutMeasure is off, the measuring below is under way. Its size queries come back
    // to this button, and returning here stops the endless recursion.
    if (!bar || !m_layoutMeasure)
        return;
    int type = kLayoutBlock;
    // Alone in the toolbar the button would be measuring itself, so the dock area decides. A
    // floating toolbar, or one not in a main window, keeps the block.
    if (bar->GetCount() < 2) {
        auto* window = qobject_cast<QMainWindow*>(bar->parentWidget());
        const Qt::ToolBarArea area =
            window && !bar->isFloating() ? window->toolBarArea(bar) : Qt::NoToolBarArea;
        if (area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea)
            type = kLayoutHorizontal;
        else if (area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea)
            type = kLayoutVertical;
    } else {
        // The toolbar measured with this button as a plain one. "One button" is the largest
        // of the others: a combo or an edit is taller than a plain button here.
        m_layoutMeasure = false;
        const QSize size = bar->CalcSize(bar->orientation() == Qt::Vertical);
        m_layoutMeasure = true;
        // Starts at a plain cell. The others can raise the height freely, but their width counts
        // up to one cell at most, so a wide combo does not make a row look like a single column.
        QSize one(kCellWidth, kCellHeight);
        for (int i = 0; i < bar->GetCount(); ++i)
            if (QWidget* w = bar->ButtonWidget(i); w && w != m_widget && bar->GetButton(i) && !bar->GetButton(i)->IsSeparator())
                one = one.expandedTo(QSize(std::min(w->sizeHint().width(), kCellWidth), w->sizeHint().height()));
        // Two pixels of tolerance. If `one` were 24 by 22, a toolbar of 200 by 24 would be a row,
        // 26 by 70 a column, and 60 by 46 a block.
        if (size.height() > one.height() + 2)
            type = size.width() <= one.width() + 2 ? kLayoutVertical : kLayoutBlock;
        else
            type = kLayoutHorizontal;
    }
    SetButtonType(type);
}

QSize CToolBarColorPickerButton::CalculateSize()
{
    if (!ToolBar())
        return QSize(0, 0);
    // The answer during CheckButtonType's measuring: the button poses as a plain cell, so its
    // present layout does not influence the choice of the next one.
    if (!m_layoutMeasure)
        return QSize(kCellWidth, kCellHeight);
    CheckButtonType();
    const int w = kCellWidth, h = kCellHeight;
    switch (m_type) {
    // The extra 20 pixels hold two strips of 10 for the small pictures: swap and default between
    // the colours, previous and next after them. The horizontal layout has the same strips side by
    // side. AdjustRect lays out exactly these sizes.
    case kLayoutVertical: return QSize(w, 2 * h + 20);
    case kLayoutHorizontal: return QSize(2 * w + 20, h);
    case kLayoutBlock: return QSize(2 * w, h / 2 + h + 16);
    default: return QSize(w, h);
    }
}

void CToolBarColorPickerButton::AdjustRect()
{
    // Without a widget there is no toolbar either, so CalculateSize returns 0 by 0 straight away
    // and does not lead back here.
    const QSize size = m_widget ? m_widget->size() : CalculateSize();
    const int L = 0, T = 0, R = size.width(), B = size.height();
    const int w = kCellWidth, h = kCellHeight;
    // Rectangles by their edges, right and bottom outside.
    const auto edges = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };
    switch (m_type) {
    case kLayoutVertical:
        // From top to bottom: the foreground in the first h pixels, the 10-pixel strip, the
        // background ending at 2h + 9, and the second strip from 2h + 10 to 2h + 20, the full
        // height given by CalculateSize.
        m_zones[kForeground] = edges(L + 1, T + 1, R - 1, T + h - 1);
        m_zones[kDefault] = edges(L + 1, T + h, L + 11, T + h + 10);
        m_zones[kSwap] = edges(L + w - 10, T + h, L + w, T + h + 10);
        m_zones[kBackground] = edges(L + 1, T + h + 11, R - 1, T + 2 * h + 9);
        m_zones[kPrevious] = edges(L, T + 2 * h + 10, L + 10, T + 2 * h + 20);
        m_zones[kNext] = edges(R - 10, T + 2 * h + 10, R, T + 2 * h + 20);
        break;
    case kLayoutHorizontal:
        m_zones[kForeground] = edges(L + 1, T + 1, L + w - 1, B - 1);
        m_zones[kSwap] = edges(L + w, T + 2, L + w + 10, T + 12);
        m_zones[kDefault] = edges(L + w, T + h - 10, L + w + 10, T + h);
        m_zones[kBackground] = edges(L + w + 11, T + 1, L + 2 * w + 9, B - 1);
        m_zones[kPrevious] = edges(L + 2 * w + 10, T, L + 2 * w + 20, T + 10);
        m_zones[kNext] = edges(L + 2 * w + 10, B - 10, L + 2 * w + 20, B);
        break;
    case kLayoutBlock: {
        // The two swatches overlap: the background starts half a cell right of and below the
        // foreground. Paint and HitTestSub both have to settle which of them counts there.
        const QRect fg = edges(L + 4, T + 1, L + w + 7, T + h + 4);
        const QRect bg = edges(L + 4 + w / 2, T + 1 + h / 2, L + w / 2 + w + 7, T + h / 2 + h + 4);
        m_zones[kForeground] = fg;
        m_zones[kBackground] = bg;
        // Centred in the space right of the foreground and above the background.
        const int sx = (fg.right() + 1 + R) / 2 - 5;
        const int sy = (T + bg.top()) / 2 - 5;
        m_zones[kSwap] = QRect(sx, sy, 10, 10);
        m_zones[kDefault] = edges(L + 5, T + h + 5, L + 15, T + h + 15);
        m_zones[kPrevious] = QRect(L + 5, bg.bottom() + 2, 10, 10);
        m_zones[kNext] = QRect(bg.right() - 10, bg.bottom() + 2, 10, 10);
        break;
    }
    default:
        // With no layout the zones are empty, so nothing is hit and the swatches are skipped.
        for (QRect& z : m_zones)
            z = QRect();
        break;
    }
}

// Zones are tried by rising number, so where the foreground and background overlap in the block
// layout, the one with the lower number gets the click. -1 means that no zone was hit.
int CToolBarColorPickerButton::HitTestSub(const QPoint& point) const
{
    for (int z = 0; z < kZoneCount; ++z)
        if (m_zones[z].contains(point))
            return z;
    return -1;
}

void CToolBarColorPickerButton::Paint(QPainter& painter)
{
    Ckor_MainApp* app = ButtonAppOfKor(GetKor());
    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    Ckor_ColorsManager* manager = variables ? variables->GetColorsManager() : nullptr;
    Ckor_MainColorProfile* profile = variables ? variables->GetColorProfile() : nullptr;
    const auto swatch = [&](const QRect& zone, const Ckor_ColorItem* item) {
        if (zone.isEmpty())
            return;
        // The frame is drawn even when there is no colour to show, for instance without a colour
        // manager.
        qDrawShadeRect(&painter, zone, m_widget ? m_widget->palette() : QPalette(), false, 1, 1);
        if (!item)
            return;
        // The screen colour: through the display transform of the colour's mode when colour
        // management is on.
        HTRANSFORM transform = nullptr;
        // A setting of -1 means that colour management is off; the item's RGB value is then used
        // without a transform.
        const bool managed = profile && profile->GetColorManagment() != -1;
        if (managed)
            transform = profile->GetTransform(item->GetColorMode());
        uint32_t screen = item->GetRGB(transform);
        if (managed && item->GetColorMode() == OV_COLOR_LAB)
            screen = ButtonLabToDisplay(item, profile);
        painter.fillRect(zone.adjusted(2, 2, -2, -2), ov::ToQColor(screen));
    };
    // Background first: in the block layout the foreground then covers the shared area.
    swatch(m_zones[kBackground], manager ? manager->GetBackgroundColor() : nullptr);
    swatch(m_zones[kForeground], manager ? manager->GetForegroundColor() : nullptr);
    Ckor_MainFrame* frame = ButtonFrameOfKor(GetKor());
    // Same order as m_pictures: picture i belongs to zones[i].
    const int zones[] = {kSwap, kPrevious, kNext, kDefault};
    for (int i = 0; i < 4; ++i) {
        const QImage picture = ButtonProgramPicture(frame, m_pictures[i]);
        if (!picture.isNull())
            painter.drawImage(m_zones[zones[i]].topLeft(), picture);
    }
}

bool CToolBarColorPickerButton::OnClick()
{
    COV_ToolBar* bar = ToolBar();
    if (!bar || !m_widget)
        return false;
    // The click point is in the toolbar's coordinates and the zones are in the widget's, hence the
    // mapping.
    const int zone = HitTestSub(m_widget->mapFrom(bar, bar->GetClickPoint()));
    Ckor_MainApp* app = ButtonAppOfKor(GetKor());
    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    Ckor_ColorsManager* manager = variables ? variables->GetColorsManager() : nullptr;
    Ckor_MainFrame* frame = ButtonFrameOfKor(GetKor());
    if (manager) {
        // Edits one colour: 0 is the foreground and 1 the background. That colour becomes the
        // active one before the dialog opens and stays so when it is cancelled.
        const auto choose = [&](int active) {
            manager->SetActive(active);
            Ckor_ColorItem* current = active ? manager->GetBackgroundColor() : manager->GetForegroundColor();
            Ckor_ColorDialog dialog(frame, bar);
            dialog.SetColorItem(current);
            // Cancelling leaves just this lambda; the repaint and the message at the end of
            // OnClick still follow.
            if (dialog.DoModal() != 1)
                return;
            Ckor_ColorItem chosen(app);
            dialog.GetColorItem(&chosen);
            if (active)
                manager->SetBackgroundColor(&chosen);
            else
                manager->SetForegroundColor(&chosen);
        };
        switch (zone) {
        case kForeground: choose(0); break;
        case kBackground: choose(1); break;
        case kSwap: {
            // Both colours are copied before either is set. With pointers alone, the second
            // assignment could read the colour that the first had just replaced.
            const Ckor_ColorItem foreground = *manager->GetForegroundColor();
            const Ckor_ColorItem background = *manager->GetBackgroundColor();
            manager->SetForegroundColor(&background);
            manager->SetBackgroundColor(&foreground);
            break;
        }
        case kPrevious: manager->Undo(); break;
        case kNext: manager->Redo(); break;
        case kDefault: {
            // Resets the pair to black on white.
            Ckor_ColorItem black(app);
            black.SetRGB(0x000000);
            Ckor_ColorItem white(app);
            white.SetRGB(0xFFFFFF);
            manager->SetForegroundColor(&black);
            manager->SetBackgroundColor(&white);
            break;
        }
        default: break;
        }
    }
    // Tested again, because the dialog may have run and the widget may have gone since the start.
    if (m_widget)
        m_widget->update();
    // Every click, one outside every zone too: listeners only refresh on it.
    if (Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr)
        functions->SendMessageA(FNMSG_COLOR_CHANGED, 10, 0, static_cast<COV_ToolBarButton*>(this));
    // True for a click between the zones too; false is kept for a button that is not in a toolbar.
    return true;
}

QString CToolBarColorPickerButton::ToolTipText(int zone) const
{
    // Indexed by zone number, so its order must follow the numbering of the zones.
    static const int kStrings[] = {2000, 2001, 2002, 2003, 2004, 2006};
    if (zone < 0 || zone >= kZoneCount)
        return {};
    Ckor_MainFrame* frame = ButtonFrameOfKor(GetKor());
    QString text = ButtonProgramText(frame, kStrings[zone]);
    // The small pictures have a fixed text. The two swatches go on to name their present colour.
    if (zone != kForeground && zone != kBackground)
        return text;
    Ckor_MainApp* app = ButtonAppOfKor(GetKor());
    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    Ckor_ColorsManager* manager = variables ? variables->GetColorsManager() : nullptr;
    const Ckor_ColorItem* item =
        manager ? (zone == kForeground ? manager->GetForegroundColor() : manager->GetBackgroundColor()) : nullptr;
    // A colour labelled Red in mode RGB adds "Red(RGB)" after this text. Without a colour the tip
    // ends here.
    text += ButtonProgramText(frame, 2005) + QStringLiteral(" ");
    if (item) {
        text += QString::fromStdString(item->GetLabel());
        text += QStringLiteral("(%1)").arg(QString::fromStdString(item->GetStringColorMode()));
    }
    return text;
}

// The colours live in the context's colour manager, so context and style are enough; the clone
// finds its layout type when its own widget is made.
COV_ToolBarButton* CToolBarColorPickerButton::Clone() const
{
    auto* copy = new CToolBarColorPickerButton(GetKor());
    copy->SetStyle(GetStyle());
    return copy;
}

QWidget* CToolBarColorPickerButton::CreateWidget(QWidget* parent)
{
    auto* widget = new ov::ChipPickerWidget(this, parent);
    // Set first: CheckButtonType and CalculateSize find the toolbar through m_widget and would do
    // nothing without it.
    m_widget = widget;
    // Forgets the old type, so that SetButtonType does not return early and the pictures and zones
    // are set up for the new parent.
    m_type = kLayoutNone;
    CheckButtonType();
    widget->resize(CalculateSize());
    // Called directly because Qt holds back the resize event of a widget that is not shown yet.
    AdjustRect();
    if (COV_ToolBar* bar = ButtonToolBarOf(widget))
        QObject::connect(bar, &QToolBar::topLevelChanged, widget, [this, bar] {
            // Docking or floating changes the shape of the toolbar. The type is cleared, and the
            // new layout then asks for the size, which chooses it again.
            m_type = kLayoutNone;
            bar->RecalcLayout();
        });
    return widget;
}

// ================================================================ combo box

CToolBarComboBoxButton::CToolBarComboBoxButton()
    : CToolBarComboBoxButton(0, -1, 0, 150)
{
    // m_bFlat belongs to the class, not to one button: ChipComboWidget reads it without an object,
    // so setting it here affects the frame of each combo widget made afterwards.
    m_bFlat = true;
    m_bCenterVert = true;
}

CToolBarComboBoxButton::CToolBarComboBoxButton(unsigned int id, int image, uint32_t style, int width)
    : COV_ToolBarButton(nullptr, id, QString(), style)
    , m_width(width)
{
    (void)image;
}

CToolBarComboBoxButton::~CToolBarComboBoxButton() = default;

// Text width plus 4 pixels. The edit box widget uses it too, so labels of both kinds get the same
// spacing.
int CToolBarComboBoxButton::LabelWidth(const QString& label, const QFont& font)
{
    return QFontMetrics(font).horizontalAdvance(label) + 4;
}

// Adds to the button's list and to a shown combo alike, so their indexes stay equal, and returns
// the index of the new item.
int CToolBarComboBoxButton::AddItem(const QString& text, int64_t data)
{
    m_items.emplace_back(text, data);
    if (m_widget && m_widget->m_combo)
        m_widget->m_combo->addItem(text, QVariant::fromValue<qlonglong>(data));
    return GetCount() - 1;
}

QString CToolBarComboBoxButton::GetItem(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].first : QString();
}

// 0 for an index out of range, which a caller cannot tell from an item whose data is 0.
int64_t CToolBarComboBoxButton::GetItemData(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[static_cast<size_t>(index)].second : 0;
}

void CToolBarComboBoxButton::RemoveAllItems()
{
    m_items.clear();
    m_selection = -1;
    if (m_widget && m_widget->m_combo)
        m_widget->m_combo->clear();
}

void CToolBarComboBoxButton::SetCurSel(int index)
{
    // Anything outside the list becomes -1, which also leaves a shown combo with nothing selected.
    m_selection = index >= 0 && index < GetCount() ? index : -1;
    if (m_widget && m_widget->m_combo)
        m_widget->m_combo->setCurrentIndex(m_selection);
}

QComboBox* CToolBarComboBoxButton::GetComboBox() const
{
    return m_widget ? m_widget->m_combo : nullptr;
}

// Writes the item count, then for each item its length, text and 8 data bytes, and the selection
// last. One item "A" takes 4 + 4 + 1 + 8 + 4 = 21 bytes. ReadComboData must follow the same order.
QByteArray CToolBarComboBoxButton::SaveButtonData() const
{
    QByteArray out;
    ButtonPutInt32(out, static_cast<int32_t>(m_items.size()));
    for (const auto& item : m_items) {
        const QByteArray text = item.first.toUtf8();
        // The length counts UTF-8 bytes, not characters: "é" counts as 2.
        ButtonPutInt32(out, static_cast<int32_t>(text.size()));
        out.append(text);
        ButtonPutInt64(out, item.second);
    }
    ButtonPutInt32(out, m_selection);
    return out;
}

// Reads one combo record and leaves the offset behind it, so that a derived button can read its
// own fields next. On false, `items` may hold a part of the list; callers pass locals and throw
// them away.
bool CToolBarComboBoxButton::ReadComboData(const QByteArray& data, int* offset,
                                           std::vector<std::pair<QString, int64_t>>* items, int* selection)
{
    int32_t count = 0;
    if (!ButtonTakeInt32(data, offset, &count) || count < 0)
        return false;
    // Every item needs at least its length and its data: the count cannot promise more.
    if (count > (data.size() - *offset) / 12)
        return false;
    items->clear();
    for (int32_t i = 0; i < count; ++i) {
        int32_t length = 0;
        // The length is compared with the bytes that are left before it is used, so a damaged
        // length cannot read beyond the data.
        if (!ButtonTakeInt32(data, offset, &length) || length < 0 || length > data.size() - *offset)
            return false;
        const QString text = QString::fromUtf8(data.constData() + *offset, length);
        *offset += length;
        int64_t value = 0;
        if (!ButtonTakeInt64(data, offset, &value))
            return false;
        items->emplace_back(text, value);
    }
    int32_t sel = -1;
    // -1 for no selection, otherwise an index into the items just read; with 3 items the range is
    // -1 to 2.
    if (!ButtonTakeInt32(data, offset, &sel) || sel < -1 || sel >= count)
        return false;
    *selection = sel;
    return true;
}

bool CToolBarComboBoxButton::LoadButtonData(const QByteArray& data)
{
    std::vector<std::pair<QString, int64_t>> items;
    int selection = -1;
    int offset = 0;
    // The whole value must parse, with no bytes left over, before the button is touched; a refused
    // value leaves items and selection as they were.
    if (!ReadComboData(data, &offset, &items, &selection) || offset != data.size())
        return false;
    RemoveAllItems();
    for (const auto& item : items)
        AddItem(item.first, item.second);
    // Must follow the items: the index is checked against the list, and a shown combo has
    // meanwhile selected its first item by itself.
    SetCurSel(selection);
    return true;
}

// Shared by this class's Clone and the slider-edit button's. The id is not copied; it comes from
// the constructor of the copy.
void CToolBarComboBoxButton::CopyComboFrom(const CToolBarComboBoxButton& other)
{
    Init(other.GetKor());
    SetStyle(other.GetStyle());
    setText(other.text());
    setToolTip(other.toolTip());
    setIcon(other.icon());
    m_items = other.m_items;
    m_selection = other.m_selection;
    m_width = other.m_width;
}

COV_ToolBarButton* CToolBarComboBoxButton::Clone() const
{
    auto* copy = new CToolBarComboBoxButton(GetID(), -1, GetStyle(), m_width);
    copy->CopyComboFrom(*this);
    return copy;
}

QWidget* CToolBarComboBoxButton::CreateWidget(QWidget* parent)
{
    // Items and selection come from the button: the combo is made anew for every parent.
    auto* widget = new ov::ChipComboWidget(this, nullptr, parent);
    m_widget = widget;
    return widget;
}

// ================================================================ edit box

CToolBarEditBoxButton::CToolBarEditBoxButton()
    : CToolBarEditBoxButton(0, -1, 0, 150)
{
}

CToolBarEditBoxButton::CToolBarEditBoxButton(unsigned int id, int image, uint32_t style, int width)
    : COV_ToolBarButton(nullptr, id, QString(), style)
    , m_width(width)
{
    (void)image;
}

CToolBarEditBoxButton::~CToolBarEditBoxButton() = default;

void CToolBarEditBoxButton::SetContents(const QString& text)
{
    // Kept in the button as well, so that a widget made later starts with it.
    m_text = text;
    if (m_widget)
        m_widget->m_edit->setText(text);
}

QString CToolBarEditBoxButton::GetContents() const
{
    return m_widget ? m_widget->m_edit->text() : m_text;
}

QLineEdit* CToolBarEditBoxButton::GetEdit() const
{
    return m_widget ? m_widget->m_edit : nullptr;
}

COV_ToolBarButton* CToolBarEditBoxButton::Clone() const
{
    auto* copy = new CToolBarEditBoxButton(GetID(), -1, GetStyle(), m_width);
    copy->Init(GetKor());
    copy->setText(text());
    copy->setToolTip(toolTip());
    // Takes the text from the shown edit when there is one, so the clone carries what the user has
    // typed.
    copy->m_text = GetContents();
    return copy;
}

QWidget* CToolBarEditBoxButton::CreateWidget(QWidget* parent)
{
    auto* widget = new ov::ChipEditWidget(this, parent);
    m_widget = widget;
    return widget;
}

// ================================================================ slider edit

CToolBarSliderEditButton::CToolBarSliderEditButton()
    : CToolBarSliderEditButton(0)
{
}

// To its base this is a combo whose width is that of the number edit.
CToolBarSliderEditButton::CToolBarSliderEditButton(unsigned int id)
    : CToolBarComboBoxButton(id, -1, 0, kEditWidth)
{
    m_bFlat = true;
    m_bCenterVert = true;
}

CToolBarSliderEditButton::~CToolBarSliderEditButton()
{
    // The popup has no parent widget that would delete it, so the button closes it here.
    HideSlider();
}

// Stores the limits only. The value is not clamped until the next SetValue, and an open slider
// keeps the range it was created with.
void CToolBarSliderEditButton::SetRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = maximum;
}

void CToolBarSliderEditButton::SetValue(int value)
{
    // std::clamp needs ordered limits; if they are reversed, the minimum is taken.
    m_value = m_min <= m_max ? std::clamp(value, m_min, m_max) : m_min;
    char text[16];
    std::snprintf(text, sizeof text, "%i", m_value);
    // An equal text is left alone, because setText would move the caret to the end and drop the
    // edit's undo history.
    if (QLineEdit* edit = GetEdit())
        if (edit->text() != QLatin1String(text))
            edit->setText(QString::fromLatin1(text));
}

// While there is an edit its text is the value, even if the user has not finished typing; it may
// then lie outside the range until SetValue runs. Without an edit the stored value is returned.
int CToolBarSliderEditButton::GetValue() const
{
    if (QLineEdit* edit = GetEdit())
        return ov::ParseLeadingInt(edit->text().toStdString());
    return m_value;
}

QLineEdit* CToolBarSliderEditButton::GetEdit() const
{
    return m_widget ? m_widget->m_edit : nullptr;
}

QSlider* CToolBarSliderEditButton::GetSlider() const
{
    return m_slider;
}

// Called by the arrow button: the edit gets the focus first, then the popup is toggled.
void CToolBarSliderEditButton::OnClick()
{
    if (QLineEdit* edit = GetEdit())
        edit->setFocus();
    if (m_slider)
        HideSlider();
    else
        ShowSlider();
}

void CToolBarSliderEditButton::ShowSlider()
{
    if (m_slider || !m_widget)
        return;
    auto* slider = new ov::ChipSliderPopup(this);
    // Below the button, right-aligned with it; never left of the screen's x 0.
    const QPoint bottomRight = m_widget->mapToGlobal(QPoint(m_widget->width(), m_widget->height()));
    const int x = std::max(0, bottomRight.x() - kSliderWidth);
    slider->setGeometry(QRect(x, bottomRight.y(), kSliderWidth, kSliderHeight));
    m_slider = slider;
    slider->show();
    // The popup must hold the focus, since it is the loss of focus that starts its closing timer.
    slider->setFocus();
}

void CToolBarSliderEditButton::HideSlider()
{
    if (m_slider)
        m_slider->close();
    // Cleared at once, so the next click opens a new popup instead of using the closed one.
    m_slider = nullptr;
}

QByteArray CToolBarSliderEditButton::SaveButtonData() const
{
    // The combo's record comes first, followed by minimum, maximum and value: 12 more bytes. With
    // no items and no selection that makes 8 + 12 = 20.
    QByteArray out = CToolBarComboBoxButton::SaveButtonData();
    ButtonPutInt32(out, m_min);
    ButtonPutInt32(out, m_max);
    ButtonPutInt32(out, GetEdit() ? GetValue() : m_value);
    return out;
}

// Reads the combo record and then the three numbers at the same offset. Reversed limits and
// trailing bytes are refused. The value itself may lie outside the limits; SetValue clamps it
// later.
bool CToolBarSliderEditButton::ParseButtonData(const QByteArray& data, std::vector<std::pair<QString, int64_t>>* items,
                                               int* selection, int* minimum, int* maximum, int* value)
{
    int offset = 0;
    int32_t low = 0, high = 0, current = 0;
    if (!ReadComboData(data, &offset, items, selection) || !ButtonTakeInt32(data, &offset, &low) ||
        !ButtonTakeInt32(data, &offset, &high) || !ButtonTakeInt32(data, &offset, &current) || offset != data.size() ||
        low > high)
        return false;
    *minimum = low;
    *maximum = high;
    *value = current;
    return true;
}

bool CToolBarSliderEditButton::LoadButtonData(const QByteArray& data)
{
    std::vector<std::pair<QString, int64_t>> items;
    int selection = -1;
    int minimum = 0, maximum = 0, value = 0;
    if (!ParseButtonData(data, &items, &selection, &minimum, &maximum, &value))
        return false;
    // Assigned directly, without AddItem: this button's widget has an edit and no combo to keep in
    // step.
    m_items = items;
    m_selection = selection;
    SetRange(minimum, maximum);
    m_value = value;
    // With an edit, the loaded value is clamped and shown now. Otherwise it stays as read until
    // CreateWidget passes it through SetValue.
    if (GetEdit())
        SetValue(value);
    return true;
}

// One entry for both directions. Storing first takes the edit's text into m_value and then fills
// `data`; loading returns false for a malformed value, with the button unchanged. A null pointer
// gives false either way.
bool CToolBarSliderEditButton::Serialize(QByteArray* data, bool storing)
{
    if (!data)
        return false;
    if (storing) {
        if (GetEdit())
            m_value = GetValue();
        *data = SaveButtonData();
        return true;
    }
    return LoadButtonData(*data);
}

COV_ToolBarButton* CToolBarSliderEditButton::Clone() const
{
    auto* copy = new CToolBarSliderEditButton(GetID());
    // Brings the context, texts, items and width; range and value are this class's own and follow.
    copy->CopyComboFrom(*this);
    copy->m_min = m_min;
    copy->m_max = m_max;
    copy->m_value = GetEdit() ? GetValue() : m_value;
    return copy;
}

QWidget* CToolBarSliderEditButton::CreateWidget(QWidget* parent)
{
    // The button is passed twice: as the combo button that notifications name, and as the slider
    // button, which makes the widget build the edit and arrow.
    auto* widget = new ov::ChipComboWidget(this, this, parent);
    m_widget = widget;
    // An empty edit takes the stored value; an edit with text gives its value to the button.
    SetValue(m_value);
    return widget;
}
