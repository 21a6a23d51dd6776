#pragma once
// The swatch-book window of the samples panel: a colour book shown as an open ring-bound book,
// two pages a spread, each a column of swatches with their labels and a page number; buttons,
// keys, the wheel and drags past the pages turn the spreads; the selection is reported to the
// owner.

#include <QFont>
#include <QPen>
#include <QRect>
#include <QTimer>
#include <QWidget>

class Ckor_ColorSamples;
class Ckor_MainFrame;
class QToolButton;

// What the window asks of the panel that owns it.
class CWndImageSamplesOwner {
public:
    virtual ~CWndImageSamplesOwner() = default;
    // The book shown; null shows none.
    virtual const Ckor_ColorSamples* GetSamplesBook() const = 0;
    // The swatch at this index became the selection.
    virtual void OnSamplesSelect(int index) = 0;
    // The window turned to this spread and asks the panel's slider to follow.
    virtual void OnSamplesSpread(int spread) = 0;
};

class CWndImageSamples : public QWidget {
public:
    explicit CWndImageSamples(QWidget* parent = nullptr);
    ~CWndImageSamples() override;

    // The main frame and the owner; recomputes the layout without drawing.
    void Attach(Ckor_MainFrame* frame, CWndImageSamplesOwner* owner);
    // Swatches per spread and spreads from the book; back to spread 0 when the number of
    // spreads changed; redraws when asked.
    void Recompute(bool redraw);
    // A new book: no selection, the first spread, the layout recomputed and redrawn.
    void Reset();
    // Clamps to 0 .. spreads - 1; 1 when the spread changed.
    int ShowSpread(int spread, bool notify);
    // Makes swatch `index` the selection (nothing below 0, at the selection or in an empty book).
    void Select(int index);
    // The swatch under a client point, -1 when none.
    int HitTest(QPoint point) const;

    int GetSelected() const { return m_selected; }
    int GetSpread() const { return m_spread; }
    int GetSpreadCount() const { return m_spreads; }
    int GetPerSpread() const { return m_perSpread; }
    // Pages of the current spread (1 or 2) and the colour box of a swatch index on it (empty
    // when the swatch is not on the current spread).
    int PagesOfSpread() const;
    QRect ColorBoxOf(int index) const;
    QToolButton* GetPrevButton() const { return m_prev; }
    QToolButton* GetNextButton() const { return m_next; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // GDI-style rectangles: right and bottom are exclusive.
    struct Box {
        int l = 0, t = 0, r = 0, b = 0;
        QRect Rect() const { return QRect(l, t, r - l, b - t); }
    };
    int Count() const;
    Box LeftPage() const;
    Box RightPage() const;
    Box LeftArea() const;
    Box RightArea() const;
    int RowHeight() const;
    int PerPage() const { return m_perSpread / 2; }
    // Row box of swatch k of a page (0 left, 1 right).
    Box RowBox(int page, int k) const;
    void PlaceButtons();
    void UpdateButtons();
    void RedrawCell(int index);
    void EdgeTurn();
    void EndDrag();

    QFont m_font;
    bool m_fontMade = false;
    QPen m_outlinePen;
    QPen m_lightSelectPen;
    QPen m_darkSelectPen;
    QPen m_pagePen;
    QPen m_ringPen;
    QColor m_pageBrush;
    Ckor_MainFrame* m_frame = nullptr;
    CWndImageSamplesOwner* m_owner = nullptr;
    int m_perSpread = 10;
    int m_spreads = 0;
    int m_spread = 0;
    int m_selected = -1;
    int m_gap = 2;
    int m_margin = 2;
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
    bool m_dragging = false;
    QPoint m_dragPoint;
    QTimer m_edgeTimer;
};
