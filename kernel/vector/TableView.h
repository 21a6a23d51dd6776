#pragma once
// The attribute table view: the table of one vector layer as a grid in its own document window,
// with a header strip of column names on top, one of row numbers (object ids) on the left, a
// current cell moved by keys and mouse, an in-place editor, header borders that resize columns
// and rows, and row numbers that select the layer's objects.
//
// The viewport paints from a back buffer; the three headers are child widgets of the viewport
// painting from back buffers of their own; the editor is a line edit over the current cell.

#include <QAbstractScrollArea>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "context/View.h"

class CAttributeEdit;
class CKOR;
class CTableHeader;
class CTableView;
class CVectorTable;
class CVectorTableLayer;
class CViewHistory;
class Ckor_Document;

// Names of the view's windows (on Qt nothing looks them up).
constexpr int kTableViewId = 59649;
constexpr int kTableCornerId = 59650;
constexpr int kTableColumnHeaderId = 59651;
constexpr int kTableRowHeaderId = 59652;

class Ckor_TableView : public Ckor_View {
public:
    Ckor_ViewHistory* GetViewHistory() override = 0;

protected:
    Ckor_TableView() = default;
};

// One header strip: the corner (kind 0), the column names (1) or the row numbers (2).
class CTableHeader : public QWidget {
public:
    // Kinds other than 0, 1 and 2 are refused: Valid() is false.
    CTableHeader(CTableView* view, int kind, QWidget* parent);
    bool Valid() const { return m_kind >= 0 && m_kind <= 2; }
    int GetKind() const { return m_kind; }

    // The background tile (a gradient for the column and row headers) and the bold font.
    void PrepareBackground();
    // Draws the header's picture into its back buffer.
    void Paint(const QRect& update);
    void SetFontRecord(const std::array<uint8_t, 68>& record) { m_font = record; }
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The column whose right border lies within 2 pixels of x (header coordinates), or -1.
    int64_t ColumnBorderAt(int x) const;
    // The row whose bottom lies within 2 pixels of y, or -1.
    int64_t RowBorderAt(int y) const;
    // The row under y, or -1 when there is none.
    int64_t RowAt(int y) const;

    CTableView* m_view;
    int m_kind;
    QImage m_tile;
    QImage m_picture;
    std::array<uint8_t, 68> m_font{};
    bool m_dragging = false;
    bool m_onBorder = false;
    QPoint m_dragStart;
    int64_t m_dragIndex = -1;
    std::vector<int> m_startWidths;
    int m_startRowHeight = 0;
};

// The in-place editor of one cell.
class CAttributeEdit : public QLineEdit {
public:
    CAttributeEdit(CTableView* view, int64_t column, int64_t row, int type, QWidget* parent);

    // The input check of the column's type.
    int Validate(const QString& text) const;
    bool IsInvalid() const { return m_invalid; }
    int64_t GetColumn() const { return m_column; }
    int64_t GetRow() const { return m_row; }

    // The typing limit in characters (a longer text that is already there stays whole).
    static constexpr int kTypingLimit = 255;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Recheck();

    CTableView* m_view;
    int64_t m_column;
    int64_t m_row;
    int m_type;
    bool m_invalid = false;
    bool m_clicked = false;
};

class CTableView : public QAbstractScrollArea, public Ckor_TableView {
public:
    // What the view shows the user and hears of it; tests replace them.
    struct UserHooks {
        std::function<void()> beep;
        // (parent, text, caption) of the input-error box.
        std::function<void(QWidget*, const QString&, const QString&)> warning;
    };
    static UserHooks& Hooks();

    explicit CTableView(CKOR* kor, QWidget* parent = nullptr);
    ~CTableView() override;

    // Binds the layer (and through it the document); before the window is shown.
    void SetVectorLayer(CVectorTableLayer* layer);
    CVectorTableLayer* GetVectorLayer() const { return m_layer; }
    // Prepares the view for the current table; with fit the frame takes the table's width.
    void DrawTable(int fit);
    void LoadFont();
    // 0 when the layer is no longer in the view's document; else takes the table, 1.
    int RefreshTable();
    void UpdateScrollRanges();
    // The cell under a viewport point; false when there is no visible cell.
    bool HitTest(QPoint point, int64_t* column, int64_t* row);
    CAttributeEdit* BeginEdit();
    // Converts and stores the editor's text at the current cell under the document's exclusive
    // lock, marking the document modified; false when nothing was stored.
    bool StoreCellText(const QString& text);
    void SelectRowObject(int64_t row, int mode, int redraw);
    void UpdateTitle();
    std::string GetTitleText() const { return m_title; }

    // --- State, for the headers, the editor and the tests ---
    CVectorTable* GetTable() const { return m_table; }
    int64_t GetCurrentColumn() const { return m_curColumn; }
    int64_t GetCurrentRow() const { return m_curRow; }
    void SetCurrentCell(int64_t column, int64_t row);
    const std::vector<int>& GetColumnWidths() const { return m_widths; }
    void SetColumnWidths(const std::vector<int>& widths);
    int GetRowHeight() const { return m_rowHeight; }
    void SetRowHeight(int height);
    int64_t GetFirstColumn() const { return m_firstColumn; }
    int64_t GetFirstRow() const { return m_firstRow; }
    int GetFirstColumnStart() const { return m_firstColumnStart; }
    int GetFirstRowStart() const { return m_firstRowStart; }
    CAttributeEdit* GetEditor() const { return m_edit; }
    CTableHeader* GetHeader(int kind) const { return m_headers[static_cast<size_t>(kind)]; }
    const QImage& BackBuffer() const { return m_back; }
    QFont CellFont(bool bold) const;
    // The editor's end: stores a valid text (or shows the error box) and passes the key on.
    void CommitEdit(int key);
    // Closes the editor without storing.
    void CancelEdit();
    // Re-lays out the scroll offsets, then paints the back buffer (as a paint does).
    void RenderBackBuffer();
    // The active test of a row's object.
    bool IsRowActive(int64_t row);
    void AddHistory();

    // --- Ckor_View ---
    Ckor_Document* GetDocument() override { return m_document; }
    void GetClientRect(ov::RECT* rect) override;
    double GetZoom() override { return 0.0; }
    tagOV_POINT64 GetOrigin() override;
    ov::RECT* GetUpdateClientRect() override { return &m_update; }
    int IsPrinting() override { return 0; }
    int IsDrawCancel() override { return 0; }
    Ckor_OverDraw* GetOverDraw() override { return nullptr; }
    void DisablePaint(int) override {}
    void EnablePaint() override {}
    QWidget* GetHWND() override { return this; }
    int GetObjectType() override { return 6; }
    Ckor_ViewHistory* GetViewHistory() override;
    void InvalidateView(const ov::RECT* rect, int redrawLayers, int layer) override;
    void RedrawView(const ov::RECT* rect, int redrawLayers, int layer) override;
    void OnFunctionMessage(void* object, uint32_t message, intptr_t w1, intptr_t w2) override;

    static constexpr int kRowHeaderWidth = 50;
    static constexpr int kColumnHeaderHeight = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The viewport's mouse and key events as the window messages the functions hear.
    void Broadcast(uint32_t message, uint32_t w1, int32_t w2);
    void ComputeOffsets();
    void LayoutHeaders();
    void RecalcColumnWidths();
    QRect CellRect(int64_t column, int64_t row) const;
    int64_t SumWidths() const;
    int64_t TotalHeight() const;
    int ClientWidth() const;
    int ClientHeight() const;
    // The pixel offsets the scroll positions stand for, and the positions of wanted offsets.
    int64_t OffsetX() const;
    int64_t OffsetY() const;
    void ScrollToOffsetX(int64_t offset);
    void ScrollToOffsetY(int64_t offset);
    void MoveBars();
    void Move(int key);
    void PaintCells(QPainter& painter);

    std::unique_ptr<CKOR> m_kor;
    CVectorTableLayer* m_layer = nullptr;
    Ckor_Document* m_document = nullptr;
    CVectorTable* m_table = nullptr;
    std::array<CTableHeader*, 3> m_headers{};
    std::array<uint8_t, 68> m_font{};
    QImage m_back;
    std::unique_ptr<CViewHistory> m_history;
    ov::RECT m_update{};

    int m_rowHeight = 20;
    std::vector<int> m_widths;
    int64_t m_firstColumn = 0;
    int64_t m_firstRow = 0;
    int m_firstColumnStart = 0;
    int m_firstRowStart = 0;
    int64_t m_curColumn = -1;
    int64_t m_curRow = -1;
    // Scroll positions 0 ... range, 64-bit; the bars show them scaled into their int range.
    int64_t m_posX = 0, m_posY = 0;
    int64_t m_rangeX = 1000, m_rangeY = 1000;
    bool m_movingBars = false;
    CAttributeEdit* m_edit = nullptr;
    bool m_closingEdit = false;
    std::string m_title;
};

namespace ov {

// The kernel's side of the document's CreateTableView: brings the document's open table view
// of the layer to the front, or makes one in the frame that `newFrame` gives (null: none can
// be made), binds the layer, prepares the table fitted to its width and shows the frame.
// Null when no view could be shown.
CTableView* ShowTableView(Ckor_Document* document, CVectorTableLayer* layer, CKOR* kor,
                          const std::function<QWidget*()>& newFrame);

}  // namespace ov
