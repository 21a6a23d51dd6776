#pragma once
// The integer range property of the kernel's property grid: its drop-down button opens a slider
// (COV_PropertySlider, object name "1000") under the row, from the property's minimum to its
// maximum at the property's value. The slider reports its moves to the grid
// (PropertyGridCtrl::OnHScroll); the grid or its owner applies them to the property through
// GetProperty and SetValue. A click outside the open slider closes it and goes nowhere else;
// so does the loss of the focus.

#include <QRect>
#include <QSlider>

#include "controls/PropertyGridProperty.h"

class COV_PropertySlider;

class COV_PropertyGridRangeProperty : public ov::PropertyGridProperty {
public:
    COV_PropertyGridRangeProperty(const QString& name, const QVariant& value, const char* description, int minimum,
        int maximum);
    ~COV_PropertyGridRangeProperty() override;

    void ShowSlider();
    void HideSlider();
    COV_PropertySlider* GetSlider() const { return m_slider; }
    int GetMinimum() const { return m_minimum; }
    int GetMaximum() const { return m_maximum; }

    // Opens the slider, or closes it when it is open.
    void OnClickButton(QPoint point) override;
    void OnPosSizeChanged(QRect oldRect) override;

private:
    int m_minimum;
    int m_maximum;
    QWidget* m_gridWindow = nullptr;
    COV_PropertySlider* m_slider = nullptr;
};

class COV_PropertySlider : public QSlider {
public:
    static constexpr int kControlId = 1000;

    explicit COV_PropertySlider(COV_PropertyGridRangeProperty* property);
    ~COV_PropertySlider() override;

    // Moves the thumb and repaints.
    void SetPos(int position);
    void SetThumbRect(const QRect& rect);
    QRect GetThumbRect() const { return m_thumb; }
    COV_PropertyGridRangeProperty* GetProperty() const { return m_property; }
    // Starts watching the application's mouse input while the slider is open.
    void StartCapture();
    void StopCapture();

    // The mouse input of every window while the slider is open: a click outside it closes it
    // and is swallowed with its release; true when the event goes no further.
    bool PreTranslateMessage(QEvent* event);
    // Background, frame, shadow, channel and thumb.
    void OnPaint();
    // Losing the focus closes the slider.
    void OnKillFocus(QFocusEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class COV_PropertyGridRangeProperty;

    COV_PropertyGridRangeProperty* m_property;
    QRect m_thumb;
    bool m_capturing = false;
    bool m_closing = false;
};
