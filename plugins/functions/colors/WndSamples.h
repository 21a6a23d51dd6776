#pragma once
// The swatch grid: the colours of the current swatch set as square tiles or as a list of small
// squares with their labels, scrolled vertically; picking, adding, editing, relabelling and
// removing swatches with the mouse and a context menu. It works on the page's manager's current
// set and never touches files.

#include <QDialog>
#include <QWidget>

#include <string>

#include "raster/ColorItem.h"

class CKOR;
class CSamplesManager;
class QLineEdit;
class QScrollBar;

// The swatch dialog: a colour (shown in its swatch, changed with the colour dialog) and a name.
class CDlgNewColor : public QDialog {
public:
    CDlgNewColor(QWidget* parent, CKOR* context, const Ckor_ColorItem& color, const std::string& name);
    // The colour with the name as its label (taken on OK).
    const Ckor_ColorItem& Color() const { return m_color; }
    QLineEdit* NameEdit() const { return m_name; }
    QRect SwatchRect() const;
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CKOR* m_context;
    Ckor_ColorItem m_color;
    QLineEdit* m_name = nullptr;
    QWidget* m_swatch = nullptr;
};

class CWndSamples : public QWidget {
public:
    explicit CWndSamples(QWidget* parent);
    ~CWndSamples() override;

    void SetManager(CSamplesManager* manager, CKOR* context);
    // Range, scale and scroll bar after any change of count, size, view or window size.
    void UpdateLayout();
    void SetView(int view);
    // Size index 0, 1, 2: tiles of 12, 18, 24 pixels (18 for any other value).
    void SetSizeIndex(int index);
    // "View" and "Size" of the samples section (missing items added with 0), and back.
    void ReadSettings();
    void WriteSettings();

    int View() const { return m_view; }
    int SizeIndex() const { return m_sizeIndex; }
    int Tile() const { return m_tile; }
    int Offset() const { return m_offset; }
    int Range() const { return m_range; }
    double Scale() const { return m_scale; }
    int Columns() const;
    int Rows() const;
    QSize CellSize() const;
    int Count() const;
    // The cell under a point of the window, -1 when none.
    int HitTest(QPoint point) const;
    // Cell i's rectangle at the present offset (w x h, without the hit margin).
    QRect CellRect(int index) const;
    QScrollBar* ScrollBar() const { return m_bar; }
    QLineEdit* LabelEdit() const { return m_edit; }
    int NewSwatchCounter() const { return m_counter; }

    // The cell's colour becomes the active colour, announced with no sender.
    void Pick(int index);
    void NewSwatch();
    void Relabel(int index);
    void EditColor(int index);
    void StartLabelEdit(int index);
    void Remove(int index);
    // The label edit's text to its colour (when that colour still exists) and the edit closed.
    void CloseLabelEdit();
    // A scroll-bar action (QAbstractSlider::SliderAction).
    void OnScrollAction(int action);
    void Wheel(int delta, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Ckor_ColorItem* ColorAt(int index) const;
    uint32_t DisplayColor(const Ckor_ColorItem* item) const;
    void SetOffset(int offset);
    void ContextMenu(int index, QPoint global);
    QCursor PickCursor(int id) const;

    CSamplesManager* m_manager = nullptr;
    CKOR* m_context = nullptr;
    int m_view = 0;
    int m_sizeIndex = 1;
    int m_tile = 18;
    int m_offset = 0;
    int m_range = 0;
    double m_scale = 1.0;
    int m_hovered = -1;
    int m_counter = 0;
    QScrollBar* m_bar = nullptr;
    QLineEdit* m_edit = nullptr;
    int m_editIndex = -1;
};
