#pragma once
// The kinds of kernel toolbar buttons besides plain command buttons: a colour button with a
// drop-down palette, the foreground/background colour picker of the application's colours
// manager, a combo box, an edit box and a numeric edit with a pop-up slider. Each is a button of
// the kernel toolbar (COV_ToolBar) whose widget in the toolbar's rows is made by CreateWidget,
// anew whenever the toolbar rebuilds: the button keeps what the widget shows (colour, items,
// text, value) and carries it over to the next widget.
//
// Texts and pictures are the program's: a button switches to the main frame's module state
// before it loads one.

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/ToolBar.h"

class CKOR;
class Ckor_MainFrame;
class QComboBox;
class QLineEdit;
class QSlider;
class QToolButton;

namespace ov {
class ChipColorButtonWidget;
class ChipComboWidget;
class ChipEditWidget;
class ChipPickerWidget;
class ChipSliderPopup;
}  // namespace ov

// ---------------------------------------------------------------- colour button

class CToolBarColorButton : public COV_ToolBarButton {
    Q_OBJECT
public:
    static constexpr unsigned int kSmallPicture = 4016;
    static constexpr unsigned int kLargePicture = 4017;
    // The palette's colours (COLORREF), eight to a row.
    static const uint32_t kPalette[40];

    CToolBarColorButton();
    CToolBarColorButton(unsigned int id, const QString& text, int image = -1);
    ~CToolBarColorButton() override;

    // Stores the colour (0x00BBGGRR) and paints it into the button's pictures.
    void SetColor(uint32_t color);
    uint32_t GetColor() const { return m_color; }
    // The application's colour dialog on the current colour; on OK the colour is set and the
    // button's command goes to the main frame's routing. TRUE when confirmed.
    bool SelectColor();
    bool IsPressed() const { return m_pressed; }
    // The picture for small (16 by 16) or large (32 by 32) icons, in the current colour.
    QImage Picture(bool large) const { return large ? m_large : m_small; }
    // A colour chosen from the palette: set, and reported as the dialog's choice is.
    void OnPaletteColor(uint32_t color);

    COV_ToolBarButton* Clone() const override;
    QWidget* CreateWidget(QWidget* parent) override;

private:
    void CheckButton(bool pressed);
    void SendCommand();
    Ckor_MainFrame* Frame() const;

    uint32_t m_color = 0;
    bool m_pressed = false;
    QImage m_small;
    QImage m_large;
    QPointer<QToolButton> m_widget;
};

// ---------------------------------------------------------------- colour picker

class CToolBarColorPickerButton : public COV_ToolBarButton {
    Q_OBJECT
public:
    // Zones, in the order a click tests them.
    enum Zone : int { kForeground = 0, kBackground, kSwap, kPrevious, kNext, kDefault, kZoneCount };
    // Layout kinds.
    enum : int { kLayoutNone = 0, kLayoutVertical = 1, kLayoutHorizontal = 2, kLayoutBlock = 3 };
    // The toolbar's button size that the layouts are measured in.
    static constexpr int kCellWidth = 23;
    static constexpr int kCellHeight = 22;

    CToolBarColorPickerButton();
    explicit CToolBarColorPickerButton(CKOR* kor);
    ~CToolBarColorPickerButton() override;

    void Init(CKOR* kor) override;
    // Chooses the layout kind from the toolbar (run whenever the button is measured).
    void CheckButtonType();
    int GetButtonType() const { return m_type; }
    // The button's size for its kind; (0, 0) without a toolbar.
    QSize CalculateSize();
    // The zone (Zone) at a point of the button's widget, -1 outside every zone.
    int HitTestSub(const QPoint& point) const;
    QRect GetZone(int zone) const { return zone >= 0 && zone < kZoneCount ? m_zones[zone] : QRect(); }
    // A click at the toolbar's stored click point; false without a toolbar.
    bool OnClick();
    // The tooltip of a zone as the picker composes it; empty outside every zone.
    QString ToolTipText(int zone) const;
    // The widget that shows the button now; null when none.
    QWidget* Widget() const;

    COV_ToolBarButton* Clone() const override;
    QWidget* CreateWidget(QWidget* parent) override;

protected:
    void SetButtonType(int type);
    // The zones for the kind and the button's size.
    void AdjustRect();

private:
    friend class ov::ChipPickerWidget;
    COV_ToolBar* ToolBar() const;
    void Paint(QPainter& painter);

    int m_type = kLayoutNone;
    QRect m_zones[kZoneCount];
    // Swap, previous, next and default colours as the kind shows them.
    int m_pictures[4] = {0, 0, 0, 8134};
    // FALSE only while the toolbar is measured for choosing the layout.
    bool m_layoutMeasure = true;
    QPointer<ov::ChipPickerWidget> m_widget;
};

// ---------------------------------------------------------------- combo box

class CToolBarComboBoxButton : public COV_ToolBarButton {
    Q_OBJECT
public:
    // Class-wide switches of the flat look, set by the default constructor.
    static inline bool m_bFlat = false;
    static inline bool m_bCenterVert = false;
    // The notification a changed selection posts.
    static constexpr int kSelChange = 1;

    CToolBarComboBoxButton();
    CToolBarComboBoxButton(unsigned int id, int image, uint32_t style = 0, int width = 150);
    ~CToolBarComboBoxButton() override;

    int AddItem(const QString& text, int64_t data = 0);
    int GetCount() const { return static_cast<int>(m_items.size()); }
    QString GetItem(int index) const;
    int64_t GetItemData(int index) const;
    void RemoveAllItems();
    int GetCurSel() const { return m_selection; }
    void SetCurSel(int index);
    int GetWidth() const { return m_width; }
    // The label in front of the combo: the button's text; its width in the toolbar's font + 4.
    QString Label() const { return text(); }
    static int LabelWidth(const QString& label, const QFont& font);
    QComboBox* GetComboBox() const;

    // The items and the selection (little-endian): count, then each item's UTF-8 text with its
    // length and its data, then the selection.
    QByteArray SaveButtonData() const override;
    // A short or malformed value is refused (false) and nothing changes.
    bool LoadButtonData(const QByteArray& data) override;

    COV_ToolBarButton* Clone() const override;
    QWidget* CreateWidget(QWidget* parent) override;

protected:
    // Reads the items from `data` at `offset` into the lists given; false when malformed.
    static bool ReadComboData(const QByteArray& data, int* offset, std::vector<std::pair<QString, int64_t>>* items,
                              int* selection);
    void CopyComboFrom(const CToolBarComboBoxButton& other);

    friend class ov::ChipComboWidget;
    std::vector<std::pair<QString, int64_t>> m_items;
    int m_selection = -1;
    int m_width = 150;
    QPointer<ov::ChipComboWidget> m_widget;
};

// ---------------------------------------------------------------- edit box

class CToolBarEditBoxButton : public COV_ToolBarButton {
    Q_OBJECT
public:
    static constexpr int kChange = 0x0300;

    CToolBarEditBoxButton();
    CToolBarEditBoxButton(unsigned int id, int image, uint32_t style = 0, int width = 150);
    ~CToolBarEditBoxButton() override;

    void SetContents(const QString& text);
    QString GetContents() const;
    QLineEdit* GetEdit() const;
    int GetWidth() const { return m_width; }

    COV_ToolBarButton* Clone() const override;
    QWidget* CreateWidget(QWidget* parent) override;

private:
    friend class ov::ChipEditWidget;
    QString m_text;
    int m_width = 150;
    QPointer<ov::ChipEditWidget> m_widget;
};

// ---------------------------------------------------------------- slider edit

class CToolBarSliderEditButton : public CToolBarComboBoxButton {
    Q_OBJECT
public:
    static constexpr int kEditWidth = 50;
    static constexpr int kSliderWidth = 100;
    static constexpr int kSliderHeight = 20;
    static constexpr int kCloseDelayMs = 100;

    CToolBarSliderEditButton();
    explicit CToolBarSliderEditButton(unsigned int id);
    ~CToolBarSliderEditButton() override;

    // Stores the bounds without touching the value.
    void SetRange(int minimum, int maximum);
    // Clamps to the range and writes it with "%i" into the edit.
    void SetValue(int value);
    // The edit's text as an integer (0 when it is not a number); the stored value without an edit.
    int GetValue() const;
    int GetMinimum() const { return m_min; }
    int GetMaximum() const { return m_max; }
    QLineEdit* GetEdit() const;
    // The open slider, null when closed.
    QSlider* GetSlider() const;
    // A click on the button: the edit takes the focus, the slider opens or closes.
    void OnClick();

    // After the combo's data: minimum, maximum and value as little-endian int32 (the value
    // refreshed from the edit first).
    QByteArray SaveButtonData() const override;
    // Refused (false, nothing changed) when short, malformed or with the minimum above the maximum.
    bool LoadButtonData(const QByteArray& data) override;
    bool Serialize(QByteArray* data, bool storing);
    // Reads the saved data without a button: false for a short or malformed value or a minimum
    // above the maximum (the outputs are then unspecified).
    static bool ParseButtonData(const QByteArray& data, std::vector<std::pair<QString, int64_t>>* items,
                                int* selection, int* minimum, int* maximum, int* value);

    COV_ToolBarButton* Clone() const override;
    QWidget* CreateWidget(QWidget* parent) override;

protected:
    void ShowSlider();
    void HideSlider();

private:
    friend class ov::ChipComboWidget;
    friend class ov::ChipSliderPopup;
    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    QPointer<ov::ChipSliderPopup> m_slider;
};
