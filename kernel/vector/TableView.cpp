/*
 * Shows the attribute table of a vector layer as a scrolling grid with header strips and an
 * in-place cell editor. The scroll state is a 64-bit position per axis, which is scaled one way
 * into bar steps and another way into a pixel offset. ComputeOffsets turns the offsets into the
 * first visible row and column, and painting, headers, hit tests and the editor's placement work
 * from those. An edit starts in BeginEdit, comes back from the editor's keys through CommitEdit or
 * CancelEdit, and reaches the table under a document lock in StoreCellText. SetVectorLayer has to
 * come before DrawTable, which finds the table through the layer.
 */
#include "vector/TableView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "document/ViewHistory.h"
#include "platform/Cp1251.h"
#include "platform/GdiRecords.h"
#include "platform/StringTable.h"
#include "vector/VectorTable.h"
#include "vector/VectorTableLayer.h"
#include "view/OrvView.h"

namespace {

// These two floors apply to dragging a header border. SetColumnWidths takes its list as given, and
// SetRowHeight goes down to 1.
constexpr int kMinColumnWidth = 20;
constexpr int kMinRowHeight = 15;
// Pixels to either side of a border that still count as on it: a border at 120 is caught from 118
// to 122.
constexpr int kBorderSlack = 2;
// The bars' own int range; 64-bit positions are scaled into it.
constexpr int64_t kBarSteps = 1 << 30;

const QColor kGridColour(192, 192, 192);
const QColor kCurrentColour(255, 200, 100);
const QColor kHeaderFirst(246, 246, 246);
const QColor kHeaderLast(224, 224, 224);

// The font item of the settings: a word, the LOGFONT, a word.
constexpr size_t kFontLogOffset = 4;

// The module's string table comes first and the built-in text is the fallback; an unknown id gives
// an empty string. LoadFont uses texts 14 and 15 as the section and name of the font setting, so a
// changed text also changes which setting is found.
std::string TableViewText(Ckor_MainApp* app, int id)
{
    if (const ov::ResourceModule* module = app ? app->GetModuleState() : nullptr)
        if (const char* text = module->Find(id))
            return text;
    switch (id) {
    case 14: return "Атрибуты векторных объектов";
    case 15: return "Установка шрифта";
    case 147: return "Недопустимое значение атрибута";
    case 148: return "Ошибка ввода!";
    default: return {};
    }
}

// The record is a plain byte array, so the structure is copied out rather than read through a cast
// pointer.
ov::LOGFONTA LogFontOf(const std::array<uint8_t, 68>& record)
{
    ov::LOGFONTA lf{};
    std::memcpy(&lf, record.data() + kFontLogOffset, sizeof lf);
    return lf;
}

// Translates Qt's button and modifier state into the MK_ bits that the broadcast mouse messages
// carry.
uint32_t TableKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    uint32_t k = 0;
    if (buttons & Qt::LeftButton)
        k |= ov::MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= ov::MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        k |= ov::MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        k |= ov::MK_SHIFT;
    if (mods & Qt::ControlModifier)
        k |= ov::MK_CONTROL;
    return k;
}

// Puts y in the high 16 bits and x in the low 16. The cast to uint16_t keeps a negative x from
// spilling into y: x = -1, y = 2 gives 0x0002FFFF.
int32_t TablePackPoint(QPoint p)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(p.y())) << 16) |
                                static_cast<uint16_t>(p.x()));
}

// floor(a * b / c) without overflow for the table's 64-bit extents.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c)
{
    if (c == 0)
        return 0;
    // The 128-bit product cannot overflow for 64-bit factors. The division rounds towards zero, so
    // a negative result moves up: -7 * 1 / 2 gives -3.
    return static_cast<int64_t>(static_cast<__int128>(a) * b / c);
}

bool CtrlHeld(Qt::KeyboardModifiers mods)
{
    return (mods & Qt::ControlModifier) != 0;
}

}  // namespace

// ---------------------------------------------------------------- header

CTableHeader::CTableHeader(CTableView* view, int kind, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_kind(kind >= 0 && kind <= 2 ? kind : -1)
{
    // Without tracking, moves would arrive only while a button is down, and the cursor could not
    // change on merely passing over a border.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const int ids[3] = {kTableCornerId, kTableColumnHeaderId, kTableRowHeaderId};
    // An unknown kind was stored as -1, so this check also guards the array index.
    if (Valid())
        setObjectName(QString::number(ids[m_kind]));
}

// Makes the square tile that Paint repeats over the strip. Its side equals the strip's fixed
// dimension, the height for columns and the width for rows, so the gradient runs once across the
// strip and repeats without a seam along it. DrawTable calls this before the first layout.
void CTableHeader::PrepareBackground()
{
    const int side = m_kind == 2 ? CTableView::kRowHeaderWidth : CTableView::kColumnHeaderHeight;
    m_tile = QImage(side, side, QImage::Format_RGB888);
    if (m_kind == 0) {
        m_tile.fill(kHeaderFirst);
        return;
    }
    // The first stored row of a bottom-up picture is the bottom one; the first column the left.
    QPainter p(&m_tile);
    if (m_kind == 1) {
        for (int y = 0; y < side; ++y) {
            // t is 1 in the top line and 0 in the bottom one, so the strip is darkest (224) at the
            // top and lightest (246) at the bottom; halfway it is 235.
            const double t = side > 1 ? static_cast<double>(side - 1 - y) / (side - 1) : 0.0;
            const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
            p.setPen(QColor(mix(246, 224), mix(246, 224), mix(246, 224)));
            p.drawLine(0, y, side - 1, y);
        }
    } else {
        for (int x = 0; x < side; ++x) {
            // Here t grows with x, from 246 at the left edge to 224 at the right.
            const double t = side > 1 ? static_cast<double>(x) / (side - 1) : 0.0;
            const auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
            p.setPen(QColor(mix(246, 224), mix(246, 224), mix(246, 224)));
            p.drawLine(x, 0, x, side - 1);
        }
    }
}

// Draws the strip into m_picture, which serves both this widget's own paintEvent and the view's
// back buffer. The positions come from the view's last ComputeOffsets, so that has to be current
// for the strip to line up with the cells.
void CTableHeader::Paint(const QRect& update)
{
    (void)update;
    // A painter cannot work on a null image, so an empty widget still gets a picture of one pixel.
    if (m_picture.size() != size())
        m_picture = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter p(&m_picture);
    if (!m_tile.isNull())
        p.drawTiledPixmap(m_picture.rect(), QPixmap::fromImage(m_tile));
    else
        m_picture.fill(kHeaderFirst);
    CVectorTable* table = m_view->GetTable();
    const int64_t rows = table ? table->GetRowCount() : 0;
    if (table && rows > 0 && m_kind != 0) {
        p.setFont(m_view->CellFont(true));
        p.setPen(Qt::black);
        const std::vector<int>& widths = m_view->GetColumnWidths();
        if (m_kind == 1) {
            const CVectorColumns& columns = table->GetCurrentColumns();
            int x = m_view->GetFirstColumnStart();
            for (int64_t c = m_view->GetFirstColumn(); c < static_cast<int64_t>(widths.size()) && x < width(); ++c) {
                const int w = widths[static_cast<size_t>(c)];
                const QRect cell(x, 0, w, height());
                p.drawLine(x, 0, x, height() - 1);
                // The width list can lag behind the columns until the view recalculates it; a
                // surplus width gets its line but no name.
                if (c < columns.GetSize()) {
                    p.save();
                    p.setClipRect(cell);
                    p.drawText(cell, Qt::AlignCenter, QString::fromStdString(columns.At(static_cast<int>(c)).name));
                    p.restore();
                }
                x += w;
                // Each column draws its left border, which also closes the column before it. The
                // last one has no successor and draws its right border too.
                if (c + 1 == static_cast<int64_t>(widths.size()))
                    p.drawLine(x, 0, x, height() - 1);
            }
        } else {
            const int h = m_view->GetRowHeight();
            int y = m_view->GetFirstRowStart();
            for (int64_t r = m_view->GetFirstRow(); r < rows && y < height(); ++r, y += h) {
                const QRect band(0, y, width(), h);
                // Row numbers are shown from 0, the same index that SelectRowObject takes.
                p.drawText(band, Qt::AlignCenter, QString::number(r));
                p.drawLine(0, y + h - 1, width() - 1, y + h - 1);
                if (m_view->IsRowActive(r)) {
                    p.save();
                    // Combining with white by XOR inverts the pixels, so the number of an active
                    // row stays readable. The adjusted rectangle leaves the separator line at the
                    // bottom out of the inversion.
                    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                    p.fillRect(band.adjusted(1, 0, -1, -1), Qt::white);
                    p.restore();
                }
            }
        }
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(m_picture.rect().adjusted(0, 0, -1, -1));
}

void CTableHeader::paintEvent(QPaintEvent* event)
{
    Paint(event->rect());
    QPainter p(this);
    p.drawImage(0, 0, m_picture);
}

// Returns the column whose right edge lies near x, or -1. Coordinates are the strip's own, so the
// row header's width plays no part. With a start of 0 and widths 100 and 50 the edges are 100 and
// 150, and x = 148 gives column 1. The left edge of the first visible column matches nothing.
int64_t CTableHeader::ColumnBorderAt(int x) const
{
    const std::vector<int>& widths = m_view->GetColumnWidths();
    int64_t edge = m_view->GetFirstColumnStart();
    for (int64_t c = m_view->GetFirstColumn(); c < static_cast<int64_t>(widths.size()); ++c) {
        edge += widths[static_cast<size_t>(c)];
        if (std::llabs(edge - x) <= kBorderSlack)
            return c;
        // Edges only move right from here, so no later one can come back within reach.
        if (edge > x + kBorderSlack)
            break;
    }
    return -1;
}

// Finds the row whose bottom edge lies near y, or -1, by arithmetic instead of a walk, because the
// rows share one height.
int64_t CTableHeader::RowBorderAt(int y) const
{
    CVectorTable* table = m_view->GetTable();
    const int64_t rows = table ? table->GetRowCount() : 0;
    const int h = m_view->GetRowHeight();
    // Adding the slack lets a point just above an edge count for that edge. With the first row 0
    // at 0 and a height of 20, y = 39 gives 41 / 20 - 1 = 1, whose bottom is 40. y = 30 gives row
    // 0, whose bottom at 20 is too far, so the check below rejects it.
    const int64_t r = m_view->GetFirstRow() + (y - m_view->GetFirstRowStart() + kBorderSlack) / h - 1;
    if (r < m_view->GetFirstRow() || r >= rows)
        return -1;
    const int64_t bottom = m_view->GetFirstRowStart() + (r - m_view->GetFirstRow() + 1) * h;
    return std::llabs(bottom - y) <= kBorderSlack ? r : -1;
}

// Returns the row under y, or -1 below the last row or without a table.
int64_t CTableHeader::RowAt(int y) const
{
    CVectorTable* table = m_view->GetTable();
    const int64_t rows = table ? table->GetRowCount() : 0;
    if (y < m_view->GetFirstRowStart())
        return -1;
    const int64_t r = m_view->GetFirstRow() + (y - m_view->GetFirstRowStart()) / m_view->GetRowHeight();
    return r < rows ? r : -1;
}

// A press on a border starts a drag and records the state at that moment; mouseMoveEvent works
// from this record until the release. Borders are tested before rows, so a press near a row's edge
// resizes and does not select.
void CTableHeader::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    if (m_kind == 1) {
        const int64_t c = ColumnBorderAt(p.x());
        if (c >= 0) {
            m_dragging = true;
            m_dragIndex = c;
            m_dragStart = p;
            m_startWidths = m_view->GetColumnWidths();
            // The grab keeps the moves coming here when the pointer leaves the strip;
            // mouseReleaseEvent gives it back.
            grabMouse(Qt::SizeHorCursor);
            return;
        }
    } else if (m_kind == 2) {
        const int64_t border = RowBorderAt(p.y());
        if (border >= 0) {
            m_dragging = true;
            m_dragIndex = border;
            m_dragStart = p;
            m_startRowHeight = m_view->GetRowHeight();
            grabMouse(Qt::SizeVerCursor);
            return;
        }
        // A click on a row number selects its object; without Ctrl the others are cleared. A
        // click below the last row has no object: it clears (no Ctrl) or does nothing.
        const int64_t row = RowAt(p.y());
        const bool ctrl = CtrlHeld(event->modifiers());
        // Clearing has to come first. SelectRowObject switches an active row off, so a plain click
        // on a selected row would otherwise deselect it; with Ctrl that switch is what a second
        // click does.
        if (!ctrl)
            m_view->SelectRowObject(-1, 0, 1);
        if (row >= 0)
            m_view->SelectRowObject(row, 4, 1);
    }
    m_view->setFocus();
}

void CTableHeader::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!m_dragging) {
        m_onBorder = (m_kind == 1 && ColumnBorderAt(p.x()) >= 0) || (m_kind == 2 && RowBorderAt(p.y()) >= 0);
        setCursor(!m_onBorder ? Qt::ArrowCursor : m_kind == 1 ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        return;
    }
    if (m_kind == 1) {
        // Starting from the widths at the press keeps the floor from adding up over many moves. A
        // column of 100 dragged by -150 stops at 20, and back at -50 it is 50 again.
        std::vector<int> widths = m_startWidths;
        const auto i = static_cast<size_t>(m_dragIndex);
        const int travel = p.x() - m_dragStart.x();
        widths[i] = std::max(kMinColumnWidth, m_startWidths[i] + travel);
        // With Ctrl the next column gives what this one takes, so the columns after stay put.
        if (CtrlHeld(event->modifiers()) && i + 1 < widths.size())
            widths[i + 1] = std::max(kMinColumnWidth, m_startWidths[i + 1] - (widths[i] - m_startWidths[i]));
        m_view->SetColumnWidths(widths);
    } else if (m_kind == 2) {
        // The whole travel goes into the one height shared by the rows, whichever border was
        // taken: 20 dragged down by 10 becomes 30 for the table.
        m_view->SetRowHeight(std::max(kMinRowHeight, m_startRowHeight + p.y() - m_dragStart.y()));
    }
}

void CTableHeader::mouseReleaseEvent(QMouseEvent* event)
{
    (void)event;
    if (!m_dragging)
        return;
    m_dragging = false;
    releaseMouse();
    m_view->setFocus();
}

// ---------------------------------------------------------------- editor

CAttributeEdit::CAttributeEdit(CTableView* view, int64_t column, int64_t row, int type, QWidget* parent)
    : QLineEdit(parent)
    , m_view(view)
    , m_column(column)
    , m_row(row)
    , m_type(type)
{
    setAlignment(Qt::AlignCenter);
    setTextMargins(4, 0, 3, 0);
    setFrame(true);
    // The name is made from the cell: column 2 and row 3 give 10023.
    setObjectName(QString::number(static_cast<uint32_t>(10000 + column * 10 + row)));
    // The field is still empty here; this sets its starting colours.
    Recheck();
}

// A result of 0 means the text does not fit the column type. Recheck uses it for the colours and
// CommitEdit to decide whether to store.
int CAttributeEdit::Validate(const QString& text) const
{
    return Ckor_VectorTable::TestInputString(text.toStdString(), m_type);
}

// Colours the field by the validity of its text. The beep sounds just on the change from valid to
// invalid, not on each further key while the text stays wrong.
void CAttributeEdit::Recheck()
{
    const bool was = m_invalid;
    m_invalid = Validate(text()) == 0;
    if (m_invalid && !was && CTableView::Hooks().beep)
        CTableView::Hooks().beep();
    QPalette pal = palette();
    pal.setColor(QPalette::Base, m_invalid ? QColor(255, 255, 200) : QColor(Qt::white));
    pal.setColor(QPalette::Text, m_invalid ? QColor(255, 0, 0) : QColor(Qt::black));
    setPalette(pal);
}

// Decides which keys end the edit and which belong to the text. After CommitEdit or CancelEdit the
// method returns at once, because the editor is then hidden and waiting for deletion.
void CAttributeEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Escape:
        m_view->CancelEdit();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_view->CommitEdit(key);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Until the mouse has been used in the field, an arrow stores the text and moves to the
        // neighbouring cell. After a click the arrows go to the line editor and move the caret.
        if (!m_clicked) {
            m_view->CommitEdit(key);
            return;
        }
        break;
    default:
        break;
    }
    // The limit holds for typing only: a longer text that is there already stays whole.
    const QString typed = event->text();
    if (!typed.isEmpty() && typed.at(0).isPrint()) {
        // Typing replaces the selection, so the selected characters are taken off first: 10
        // characters with 4 selected and 1 typed make 7.
        const int after = static_cast<int>(text().size() - selectedText().size() + typed.size());
        if (after > kTypingLimit)
            return;
    }
    QLineEdit::keyPressEvent(event);
    // Keys that carry no text, such as Home, leave the content alone and need no new check. Delete
    // is named because its event may bring no text.
    if (!typed.isEmpty() || key == Qt::Key_Delete || key == Qt::Key_Backspace)
        Recheck();
}

void CAttributeEdit::mousePressEvent(QMouseEvent* event)
{
    m_clicked = true;
    QLineEdit::mousePressEvent(event);
}

// Losing the focus discards the typed text. The same event also arises when the view itself hides
// the editor or shows its warning; m_closingEdit makes CancelEdit do nothing then.
void CAttributeEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_view->CancelEdit();
}

// ---------------------------------------------------------------- view

CTableView::UserHooks& CTableView::Hooks()
{
    // One set of hooks serves the views in the process. An entry may be empty, and callers test it
    // before the call.
    static UserHooks hooks{[] { QApplication::beep(); },
                           [](QWidget* parent, const QString& text, const QString& caption) {
                               // The hook takes the text before the caption, while QMessageBox
                               // takes the caption first.
                               QMessageBox::warning(parent, caption, text);
                           }};
    return hooks;
}

// The view keeps its own copy of the CKOR, taken from the external one when none is given, so the
// caller's object need not outlive the constructor.
CTableView::CTableView(CKOR* kor, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_kor(std::make_unique<CKOR>(kor ? *kor : *GetExternalKor()))
{
    setObjectName(QString::number(kTableViewId));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // With tracking off, mouseMoveEvent broadcasts moves only while a button is held.
    viewport()->setMouseTracking(false);
    // Bars that are permanently shown keep the viewport's size from depending on the ranges, which
    // are themselves set during painting.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The strips are children of the viewport and lie over its top and left edges. Cell
    // coordinates therefore start at kRowHeaderWidth and kColumnHeaderHeight, not at 0.
    for (int kind = 0; kind < 3; ++kind)
        m_headers[static_cast<size_t>(kind)] = new CTableHeader(this, kind, viewport());
    m_history = std::make_unique<CViewHistory>();
    // The first function hands the history the current position; the second restores an entry.
    // Restoring clamps, because the table may have become smaller since the entry was made.
    m_history->Init(m_kor->GetApp(), 6,
                    {[this] { return OV_VIEW_HISTORY_ENTRY{0.0, m_posX, m_posY}; },
                     [this](const OV_VIEW_HISTORY_ENTRY& e) {
                         m_posX = std::clamp<int64_t>(e.x, 0, m_rangeX);
                         m_posY = std::clamp<int64_t>(e.y, 0, m_rangeY);
                         MoveBars();
                         viewport()->update();
                     }});
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        // MoveBars sets the bar from the position. Without this guard the rounded bar value would
        // come straight back and overwrite the exact 64-bit position.
        if (m_movingBars)
            return;
        const int64_t steps = std::max(1, horizontalScrollBar()->maximum());
        // While the range fits the bar, a step is one position. With a range twice the number of
        // steps, value 10 stands for position 20.
        m_posX = MulDiv64(v, m_rangeX, steps);
        viewport()->update();
        m_headers[1]->update();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (m_movingBars)
            return;
        const int64_t steps = std::max(1, verticalScrollBar()->maximum());
        m_posY = MulDiv64(v, m_rangeY, steps);
        viewport()->update();
        m_headers[2]->update();
    });
    // A drag of the slider enters the history once, on release, not for each position it passes.
    connect(horizontalScrollBar(), &QScrollBar::sliderReleased, this, [this] { AddHistory(); });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { AddHistory(); });
}

// The document is still used here, so it has to outlive the view or the view has to be detached
// from it through SetVectorLayer(nullptr).
CTableView::~CTableView()
{
    if (m_document)
        m_document->RemoveViewFromList(this);
}

Ckor_ViewHistory* CTableView::GetViewHistory()
{
    return m_history.get();
}

// Leaves the old document's view list before joining the new one. A null layer just detaches the
// view. m_table is not touched here; it follows with the next RefreshTable, which DrawTable calls.
void CTableView::SetVectorLayer(CVectorTableLayer* layer)
{
    if (m_document)
        m_document->RemoveViewFromList(this);
    m_layer = layer;
    m_document = layer ? layer->GetTableDocument() : nullptr;
    if (m_document)
        m_document->AddView(this);
}

void CTableView::GetClientRect(ov::RECT* rect)
{
    if (rect)
        *rect = {0, 0, ClientWidth(), ClientHeight()};
}

// These are scroll positions in 0..m_rangeX and 0..m_rangeY, not the pixel offsets that OffsetX
// and OffsetY derive from them.
tagOV_POINT64 CTableView::GetOrigin()
{
    return {m_posX, m_posY};
}

int CTableView::ClientWidth() const
{
    return viewport()->width();
}

int CTableView::ClientHeight() const
{
    return viewport()->height();
}

// Builds the Qt font from the record that LoadFont kept. The sign of lfHeight is dropped, so -13
// gives 13 pixels, and a height of 0 gives 1. A weight of 600 or more counts as bold, and the
// header strips ask for bold outright.
QFont CTableView::CellFont(bool bold) const
{
    const ov::LOGFONTA lf = LogFontOf(m_font);
    QFont font(QString::fromStdString(ov::Cp1251FieldToUtf8(lf.lfFaceName, sizeof lf.lfFaceName)));
    font.setPixelSize(std::max(1, std::abs(lf.lfHeight)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setWeight(bold ? QFont::Bold : lf.lfWeight >= 600 ? QFont::Bold : QFont::Normal);
    return font;
}

// Takes the font record from the settings, or makes a default one and writes it there when the
// item is missing, empty or too short. The result goes to m_font and to the header strips.
void CTableView::LoadFont()
{
    Ckor_MainApp* app = m_kor->GetApp();
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    const std::string section = TableViewText(app, 14);
    const std::string name = TableViewText(app, 15);
    std::array<uint8_t, 68> record{};
    Ckor_AttributeValue* item = settings ? settings->Item(section.c_str(), name.c_str()) : nullptr;
    if (item && item->GetData() && item->GetSize() >= record.size()) {
        std::memcpy(record.data(), item->GetData(), record.size());
    } else {
        ov::LOGFONTA lf{};
        const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
        // Ten points in device pixels, negative as a LOGFONT character height: 10 * 96 / 72 =
        // 13.3, stored as -13.
        lf.lfHeight = -static_cast<int32_t>(std::lround(10.0 * dpi / 72.0));
        lf.lfCharSet = 1;
        ov::Utf8ToCp1251Field("Times New Roman", lf.lfFaceName, sizeof lf.lfFaceName);
        std::memcpy(record.data() + kFontLogOffset, &lf, sizeof lf);
        // An item that exists but holds too little data is not added again; the default overwrites
        // its data below.
        if (settings && !item)
            item = settings->Add(section.c_str(), name.c_str(), OV_ATTR_FONT, 68, 0);
        if (item)
            item->SetData(record.data(), static_cast<uint32_t>(record.size()), 0);
    }
    ov::LOGFONTA lf = LogFontOf(record);
    // Only the working copy gets this charset when the record came from the settings; the stored
    // item keeps its own.
    lf.lfCharSet = 1;
    std::memcpy(record.data() + kFontLogOffset, &lf, sizeof lf);
    m_font = record;
    for (CTableHeader* header : m_headers)
        header->SetFontRecord(record);
}

// Asks the layer for its table again and returns 1 on success. Callers that can run after the
// layer has changed must check the result before they use m_table.
int CTableView::RefreshTable()
{
    // The layer answers where it is: in no list once it has been removed.
    if (!m_document || !m_layer)
        return 0;
    if (m_layer->GetTableDocument() != m_document || m_layer->GetTableLayerIndex() < 0)
        return 0;
    m_table = static_cast<CVectorTable*>(m_layer->GetVectorTable());
    return m_table ? 1 : 0;
}

// Starts the widths afresh, so widths set by dragging are lost. A column gets at least 100 pixels
// or the width of its name.
void CTableView::RecalcColumnWidths()
{
    m_widths.clear();
    if (!m_table)
        return;
    const QFontMetrics metrics(CellFont(false));
    const CVectorColumns& columns = m_table->GetCurrentColumns();
    for (int c = 0; c < columns.GetSize(); ++c) {
        const CVectorColumn& column = columns.At(c);
        int w = std::max(100, metrics.horizontalAdvance(QString::fromStdString(column.name)));
        // Type 1 columns also get room for their full size in zeros, counted to 255 at most. A
        // size of 20 with digits 8 pixels wide gives 160.
        if (column.type == 1)
            w = std::max(w, metrics.horizontalAdvance(QString(std::min(column.GetSize(), 255), QLatin1Char('0'))));
        m_widths.push_back(w);
    }
}

// Rebuilds the view from the top: font, header tiles, table, widths and ranges, in that order
// because the widths are measured with the font and the ranges are summed from the widths. The
// scroll position goes back to the origin. A nonzero fit also sets the width of the surrounding
// frame.
void CTableView::DrawTable(int fit)
{
    LoadFont();
    for (CTableHeader* header : m_headers)
        header->PrepareBackground();
    // These ranges stand in when there is no table; with one, UpdateScrollRanges replaces them.
    m_rangeX = m_rangeY = 1000;
    m_posX = m_posY = 0;
    if (RefreshTable()) {
        RecalcColumnWidths();
        UpdateScrollRanges();
        if (fit) {
            QWidget* frame = parentWidget() ? parentWidget() : this;
            // The sum is capped at 2^20 before the cast, so that a very wide table cannot overflow
            // the int.
            int width = kRowHeaderWidth + static_cast<int>(std::min<int64_t>(SumWidths(), 1 << 20)) + 30;
            // Not beyond the right edge of the area that holds the document windows.
            if (QWidget* area = frame != this ? frame->parentWidget() : nullptr)
                width = std::min(width, area->width() - frame->x());
            frame->resize(std::max(width, 60), frame->height());
        }
    } else {
        MoveBars();
    }
    LayoutHeaders();
    setFocus();
}

int64_t CTableView::SumWidths() const
{
    int64_t sum = 0;
    for (int w : m_widths)
        sum += w;
    return sum;
}

int64_t CTableView::TotalHeight() const
{
    return (m_table ? m_table->GetRowCount() : 0) * m_rowHeight;
}

// Has to follow a change of the widths, the row height or the table. The ranges cover the content
// plus the header strips, in pixels, and a position beyond a reduced range is pulled back to its
// end.
void CTableView::UpdateScrollRanges()
{
    m_rangeX = kRowHeaderWidth + SumWidths();
    m_rangeY = kColumnHeaderHeight + TotalHeight();
    m_posX = std::clamp<int64_t>(m_posX, 0, m_rangeX);
    m_posY = std::clamp<int64_t>(m_posY, 0, m_rangeY);
    MoveBars();
}

// Carries the 64-bit positions over to the bars, and leaves the positions themselves unchanged.
// The flag silences the valueChanged handlers meanwhile.
void CTableView::MoveBars()
{
    m_movingBars = true;
    const int64_t stepsX = std::min(m_rangeX, kBarSteps);
    const int64_t stepsY = std::min(m_rangeY, kBarSteps);
    // The limits are set before the values, because a scroll bar clamps a value to the limits it
    // has at that moment.
    horizontalScrollBar()->setRange(0, static_cast<int>(stepsX));
    verticalScrollBar()->setRange(0, static_cast<int>(stepsY));
    horizontalScrollBar()->setPageStep(1);
    verticalScrollBar()->setPageStep(1);
    // With a range of 2^32 the bar has 2^30 steps, and position 2^31 lands on step 2^29, the
    // middle.
    horizontalScrollBar()->setValue(static_cast<int>(MulDiv64(m_posX, stepsX, std::max<int64_t>(m_rangeX, 1))));
    verticalScrollBar()->setValue(static_cast<int>(MulDiv64(m_posY, stepsY, std::max<int64_t>(m_rangeY, 1))));
    m_movingBars = false;
}

// Spreads the part of the content that does not fit the window over the position range. Content of
// 1000 in a window of 400 leaves 600, so position 500 of 1000 gives offset 300 and position 1000
// gives 600, where the last column ends at the window's edge. Content that fits gives 0.
int64_t CTableView::OffsetX() const
{
    const int64_t span = SumWidths() + kRowHeaderWidth - ClientWidth();
    if (span <= 0)
        return 0;
    return MulDiv64(span, m_posX, std::max<int64_t>(m_rangeX, 1));
}

int64_t CTableView::OffsetY() const
{
    const int64_t span = TotalHeight() + kColumnHeaderHeight - ClientHeight();
    if (span <= 0)
        return 0;
    return MulDiv64(span, m_posY, std::max<int64_t>(m_rangeY, 1));
}

// The inverse of OffsetX, rounded up so that converting back does not fall short. With a range of
// 1000 and a span of 600, offset 100 needs position 167, which gives 100 again; 166 would give 99.
// When the content fits, the position stays as it is.
void CTableView::ScrollToOffsetX(int64_t offset)
{
    const int64_t span = SumWidths() + kRowHeaderWidth - ClientWidth();
    if (span <= 0)
        return;
    offset = std::clamp<int64_t>(offset, 0, span);
    // The least position whose offset reaches the wanted one; it stands for it exactly while
    // the range exceeds the span.
    m_posX = std::min(m_rangeX, static_cast<int64_t>((static_cast<__int128>(offset) * m_rangeX + span - 1) / span));
    MoveBars();
}

void CTableView::ScrollToOffsetY(int64_t offset)
{
    const int64_t span = TotalHeight() + kColumnHeaderHeight - ClientHeight();
    if (span <= 0)
        return;
    offset = std::clamp<int64_t>(offset, 0, span);
    m_posY = std::min(m_rangeY, static_cast<int64_t>((static_cast<__int128>(offset) * m_rangeY + span - 1) / span));
    MoveBars();
}

// Derives the first visible row and column and where they start, which is 0 or negative when they
// are partly scrolled off. It has to run again after a change of position, widths, row height or
// window size, before CellRect is used.
void CTableView::ComputeOffsets()
{
    const int64_t ox = OffsetX();
    const int64_t oy = OffsetY();
    m_firstRow = oy / m_rowHeight;
    // Offset 50 with rows of 20 gives first row 2 and a start of 40 - 50 = -10.
    m_firstRowStart = static_cast<int>(m_firstRow * m_rowHeight - oy);
    int64_t left = 0;
    // The count of columns stands for none visible, until the loop finds one.
    m_firstColumn = static_cast<int64_t>(m_widths.size());
    m_firstColumnStart = 0;
    for (size_t c = 0; c < m_widths.size(); ++c) {
        // Offset 120 with widths 100 and 80 passes column 0 and stops at column 1, which starts at
        // 100 - 120 = -20.
        if (left + m_widths[c] > ox) {
            m_firstColumn = static_cast<int64_t>(c);
            m_firstColumnStart = static_cast<int>(left - ox);
            break;
        }
        left += m_widths[c];
    }
}

void CTableView::LayoutHeaders()
{
    // The floor of 10 keeps the strips from getting a zero or negative size in a very small
    // window.
    const int w = std::max(10, ClientWidth() - kRowHeaderWidth);
    const int h = std::max(10, ClientHeight() - kColumnHeaderHeight);
    m_headers[0]->setGeometry(0, 0, kRowHeaderWidth, kColumnHeaderHeight);
    m_headers[1]->setGeometry(kRowHeaderWidth, 0, w, kColumnHeaderHeight);
    m_headers[2]->setGeometry(0, kColumnHeaderHeight, kRowHeaderWidth, h);
}

// Gives a cell's place in the viewport, counted from the last ComputeOffsets. The cell may lie
// outside the window, and Move relies on that to see how far to scroll. The column must not be
// negative, as it is used as an index.
QRect CTableView::CellRect(int64_t column, int64_t row) const
{
    int64_t x = kRowHeaderWidth + m_firstColumnStart;
    for (int64_t c = m_firstColumn; c < column && c < static_cast<int64_t>(m_widths.size()); ++c)
        x += m_widths[static_cast<size_t>(c)];
    // A column left of the first visible one is reached by stepping back over the widths between.
    for (int64_t c = column; c < m_firstColumn; ++c)
        x -= m_widths[static_cast<size_t>(c)];
    const int64_t y = kColumnHeaderHeight + m_firstRowStart + (row - m_firstRow) * m_rowHeight;
    const int w = column >= 0 && column < static_cast<int64_t>(m_widths.size()) ? m_widths[static_cast<size_t>(column)] : 0;
    // QRect holds ints, while a row far away can lie beyond them; the clamp keeps such a cell far
    // outside but representable.
    const auto clampInt = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 28), 1 << 28)); };
    return QRect(clampInt(x), clampInt(y), w, m_rowHeight);
}

bool CTableView::IsRowActive(int64_t row)
{
    return m_layer && m_layer->GetActiveMode(row) != 0;
}

// Draws the visible cells alone, so the cost does not grow with the table. The caller holds the
// document lock and has run RefreshTable and ComputeOffsets.
void CTableView::PaintCells(QPainter& p)
{
    const CVectorColumns& columns = m_table->GetCurrentColumns();
    const int64_t rows = m_table->GetRowCount();
    const int cw = ClientWidth();
    const int ch = ClientHeight();
    if (rows == 0 || m_widths.empty())
        return;

    int64_t right = kRowHeaderWidth + m_firstColumnStart;
    int64_t lastColumn = m_firstColumn;
    for (; lastColumn < static_cast<int64_t>(m_widths.size()) && right < cw; ++lastColumn)
        right += m_widths[static_cast<size_t>(lastColumn)];
    // One past the last row to draw. With 95 pixels below the header, a start of -10 and rows of
    // 20, 105 / 20 + 1 = 6 rows, the last one partly visible.
    const int64_t lastRow = std::min(rows, m_firstRow + (ch - kColumnHeaderHeight - m_firstRowStart) / m_rowHeight + 1);
    const int64_t bottom = kColumnHeaderHeight + m_firstRowStart + (lastRow - m_firstRow) * m_rowHeight;
    // A QRect made of two points includes both corners, hence the -1 on each coordinate.
    const QRect area = QRect(QPoint(kRowHeaderWidth, kColumnHeaderHeight),
                             QPoint(static_cast<int>(std::min<int64_t>(right, cw)) - 1,
                                    static_cast<int>(std::min<int64_t>(bottom, ch)) - 1));
    p.fillRect(area, Qt::white);

    p.setFont(CellFont(false));
    for (int64_t c = m_firstColumn; c < lastColumn; ++c) {
        const CVectorColumn* column = c < columns.GetSize() ? &columns.At(static_cast<int>(c)) : nullptr;
        for (int64_t r = m_firstRow; r < lastRow; ++r) {
            const QRect cell = CellRect(c, r);
            const QRect inner = cell.adjusted(2, 2, -1, -1);
            const bool current = c == m_curColumn && r == m_curRow;
            // This colour is not the one seen: the XOR after the text inverts it. (255, 200, 100)
            // becomes (0, 55, 155), and the black text becomes white.
            if (current)
                p.fillRect(inner, kCurrentColour);
            if (column) {
                const std::string text = Ckor_VectorTable::BuildStringValue(
                    m_table->GetColumnValue(r, static_cast<int>(c)), column->type, column->width, column->decimals,
                    column->GetSize());
                // Text drawn into a rectangle is clipped to it.
                p.setPen(Qt::black);
                p.drawText(inner, Qt::AlignCenter, QString::fromStdString(text));
            }
            if (current) {
                p.save();
                p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                p.fillRect(inner, Qt::white);
                p.restore();
            }
        }
    }
    // The grid comes after the cells, with a line at the left and top of each one.
    p.setPen(QPen(kGridColour, 1));
    int64_t x = kRowHeaderWidth + m_firstColumnStart;
    for (int64_t c = m_firstColumn; c < lastColumn; ++c) {
        p.drawLine(static_cast<int>(x), area.top(), static_cast<int>(x), area.bottom());
        x += m_widths[static_cast<size_t>(c)];
    }
    for (int64_t r = m_firstRow; r < lastRow; ++r) {
        const int y = kColumnHeaderHeight + m_firstRowStart + static_cast<int>((r - m_firstRow) * m_rowHeight);
        p.drawLine(area.left(), y, area.right(), y);
    }
}

// Composes the whole window off screen, so that paintEvent only copies. If the lock or the table
// is not available, the grey ground and the headers are still drawn.
void CTableView::RenderBackBuffer()
{
    const QSize want = viewport()->size().expandedTo(QSize(1, 1));
    // The buffer grows but does not shrink, so it can be larger than the window; filling and
    // copying keep to the current size.
    if (m_back.width() < want.width() || m_back.height() < want.height())
        m_back = QImage(want.expandedTo(m_back.size()), QImage::Format_RGB32);
    QPainter p(&m_back);
    p.fillRect(QRect(QPoint(0, 0), want), QColor(192, 192, 192));
    p.setPen(Qt::black);
    p.drawRect(QRect(QPoint(0, 0), want).adjusted(0, 0, -1, -1));
    if (m_document && m_document->LockDocument(1, this, 0, 0)) {
        if (RefreshTable()) {
            // A differing count means columns were added or removed since the widths were
            // measured.
            if (m_widths.size() != static_cast<size_t>(m_table->GetCurrentColumns().GetSize()))
                RecalcColumnWidths();
            ComputeOffsets();
            PaintCells(p);
        }
        m_document->UnlockDocument(1, this, 0);
    }
    // The strips come after the cells because they read the first row and column that
    // ComputeOffsets has just set. Their pos() is already in viewport coordinates.
    for (CTableHeader* header : m_headers) {
        header->Paint(header->rect());
        p.drawImage(header->pos(), header->Picture());
    }
}

void CTableView::paintEvent(QPaintEvent* event)
{
    if (event->rect().isEmpty())
        return;
    MoveBars();
    LayoutHeaders();
    RenderBackBuffer();
    QPainter p(viewport());
    p.drawImage(event->rect(), m_back, event->rect());
    // The strips are widgets of their own above the viewport, so they need their own paint to
    // follow the new offsets.
    for (CTableHeader* header : m_headers)
        header->update();
    UpdateTitle();
}

void CTableView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    LayoutHeaders();
}

// The deltas are bar steps, not pixels, so shifting the existing picture by them would be wrong;
// the viewport is repainted instead.
void CTableView::scrollContentsBy(int dx, int dy)
{
    (void)dx;
    (void)dy;
    viewport()->update();
}

void CTableView::SetCurrentCell(int64_t column, int64_t row)
{
    m_curColumn = column;
    m_curRow = row;
    viewport()->update();
}

void CTableView::SetColumnWidths(const std::vector<int>& widths)
{
    m_widths = widths;
    UpdateScrollRanges();
    viewport()->update();
    m_headers[1]->update();
}

// The height must stay at 1 or more, because hit tests, painting and ComputeOffsets divide by it.
void CTableView::SetRowHeight(int height)
{
    m_rowHeight = std::max(1, height);
    UpdateScrollRanges();
    viewport()->update();
    m_headers[2]->update();
}

// Finds the cell under a viewport point. A point below the last row or right of the last column
// counts for the last one. On false, column and row are left as the caller set them.
bool CTableView::HitTest(QPoint point, int64_t* column, int64_t* row)
{
    if (!m_table || m_widths.empty() || m_table->GetRowCount() == 0)
        return false;
    // With first row 2 at -10 and rows of 20, a point 45 pixels below the header gives 2 + 55 / 20
    // = row 4.
    ComputeOffsets();
    if (m_firstColumn >= static_cast<int64_t>(m_widths.size()))
        return false;
    const int64_t rows = m_table->GetRowCount();
    *row = std::min(rows - 1, m_firstRow + (point.y() - kColumnHeaderHeight - m_firstRowStart) / m_rowHeight);
    *row = std::max<int64_t>(*row, 0);
    int64_t x = kRowHeaderWidth + m_firstColumnStart;
    *column = static_cast<int64_t>(m_widths.size()) - 1;
    for (int64_t c = m_firstColumn; c < static_cast<int64_t>(m_widths.size()); ++c) {
        x += m_widths[static_cast<size_t>(c)];
        if (point.x() < x) {
            *column = c;
            break;
        }
    }
    return true;
}

// Opens an editor over the current cell and returns it, or null when there is no such cell or
// table. The viewport owns the editor as its parent.
CAttributeEdit* CTableView::BeginEdit()
{
    if (m_curColumn < 0 || m_curRow < 0 || !RefreshTable())
        return nullptr;
    const CVectorColumns& columns = m_table->GetCurrentColumns();
    if (m_curColumn >= columns.GetSize())
        return nullptr;
    // An editor still open is closed here and its text dropped.
    CancelEdit();
    ComputeOffsets();
    const CVectorColumn& column = columns.At(static_cast<int>(m_curColumn));
    auto* edit = new CAttributeEdit(this, m_curColumn, m_curRow, column.type, viewport());
    edit->setGeometry(CellRect(m_curColumn, m_curRow));
    edit->setFont(CellFont(false));
    // The editor limits typing itself: setMaxLength would cut a longer text already there.
    edit->setText(QString::fromStdString(m_table->GetCellText(m_curRow, static_cast<int>(m_curColumn))));
    // With the text selected, the first typed character replaces it, which keyPressEvent counts on
    // when it passes that character in.
    edit->selectAll();
    edit->show();
    edit->raise();
    edit->setFocus();
    m_edit = edit;
    return edit;
}

// Closes the editor without storing.
void CTableView::CancelEdit()
{
    if (!m_edit || m_closingEdit)
        return;
    // Hiding the editor can take its focus, and its focusOutEvent then calls back here. The flag
    // and the cleared m_edit end that second call at once.
    m_closingEdit = true;
    CAttributeEdit* edit = m_edit;
    m_edit = nullptr;
    edit->hide();
    // The call often comes from one of the editor's own event handlers, so deleting it directly
    // would destroy an object whose code is still running.
    edit->deleteLater();
    m_closingEdit = false;
    if (hasFocus() == false && isVisible())
        setFocus();
}

// Stores valid text, or warns and drops invalid text; the editor closes in both cases and the key
// then acts on the grid.
void CTableView::CommitEdit(int key)
{
    if (!m_edit || m_closingEdit)
        return;
    CAttributeEdit* edit = m_edit;
    const QString text = edit->text();
    const bool invalid = edit->Validate(text) == 0;
    // Set before the warning, since the dialog takes the focus and the editor's focusOutEvent
    // would otherwise close it in the middle of this method.
    m_closingEdit = true;
    if (invalid) {
        Ckor_MainApp* app = m_kor->GetApp();
        if (Hooks().warning)
            Hooks().warning(this, QString::fromStdString(TableViewText(app, 147)),
                            QString::fromStdString(TableViewText(app, 148)));
    } else {
        StoreCellText(text);
    }
    m_edit = nullptr;
    edit->hide();
    edit->deleteLater();
    m_closingEdit = false;
    setFocus();
    // The key goes on to the view, so an arrow moves on to the next cell.
    QKeyEvent forward(QEvent::KeyPress, key, Qt::NoModifier);
    keyPressEvent(&forward);
}

// Writes to the current cell, not to the one recorded in the editor, so the current cell must not
// move between BeginEdit and this call.
bool CTableView::StoreCellText(const QString& text)
{
    if (m_curColumn < 0 || m_curRow < 0 || !m_document || !RefreshTable())
        return false;
    const CVectorColumns& columns = m_table->GetCurrentColumns();
    if (m_curColumn >= columns.GetSize())
        return false;
    const CVectorColumn& column = columns.At(static_cast<int>(m_curColumn));
    if (column.type < 1 || column.type > 11)
        return false;
    std::vector<char> cell;
    // Conversion comes before the lock, so text that cannot be converted does not hold up the
    // painting.
    if (!CVectorTable::ConvertEditText(text.toStdString(), column, cell))
        return false;
    // Paint workers read cells while they draw: the exclusive lock stops them first.
    if (!m_document->LockDocument(4, nullptr, 0, 0))
        return false;
    m_table->SetColumnValue(m_curRow, static_cast<int>(m_curColumn), cell.data());
    m_document->SetModifiedFlag(1);
    m_document->UnlockDocument(4, nullptr, 0);
    viewport()->update();
    return true;
}

// Sets the mode of a row's object, or 0 if the row is already active, so repeating a call switches
// the object off again. Row -1 skips that test and goes to the layer as it is.
void CTableView::SelectRowObject(int64_t row, int mode, int redraw)
{
    if (!m_document || !m_layer || !m_document->LockDocument(2, nullptr, -1, 0))
        return;
    // The layer is checked under the lock, since it may have left the document; each way out from
    // here releases the lock.
    const int index = m_layer->GetTableDocument() == m_document ? m_layer->GetTableLayerIndex() : -1;
    if (index < 0) {
        m_document->UnlockDocument(2, nullptr, -1);
        return;
    }
    const int64_t rows = m_table ? m_table->GetRowCount() : 0;
    if (row >= 0 && row < rows && m_layer->GetActiveMode(row) != 0)
        mode = 0;
    m_layer->SetActiveMode(row, mode, 0);
    m_document->UnlockDocument(2, nullptr, -1);
    // The views are told after the unlock, because painting takes the document lock again.
    if (redraw)
        m_document->InvalidateViews(1, index);
    viewport()->update();
    m_headers[2]->update();
}

void CTableView::UpdateTitle()
{
    const std::string name = TableViewText(m_kor->GetApp(), 14);
    const std::string title = m_document ? m_document->GetTitle() : std::string();
    const std::string text = title.empty() ? name : title + " - " + name;
    // Painting calls this each time, so an unchanged title is dropped here instead of being set
    // again.
    if (text == m_title)
        return;
    m_title = text;
    QWidget* frame = parentWidget() ? parentWidget() : this;
    if (frame == viewport())
        frame = this;
    frame->setWindowTitle(QString::fromStdString(m_title));
}

void CTableView::AddHistory()
{
    if (m_history)
        m_history->Add();
}

// Moves the current cell by one and scrolls just far enough to show it. When there is no current
// cell yet, the first key selects cell 0, 0 and moves nothing.
void CTableView::Move(int key)
{
    if (!m_table)
        return;
    const int64_t rows = m_table->GetRowCount();
    const auto columns = static_cast<int64_t>(m_widths.size());
    if (m_curColumn < 0 || m_curRow < 0) {
        m_curColumn = 0;
        m_curRow = 0;
        return;
    }
    // CellRect below measures from these offsets, which may be older than the last scroll.
    ComputeOffsets();
    switch (key) {
    case Qt::Key_Left: {
        m_curColumn = std::max<int64_t>(0, m_curColumn - 1);
        const QRect cell = CellRect(m_curColumn, m_curRow);
        // A cell starting 30 pixels behind the row header lowers the offset by 30, which puts its
        // left edge at the header.
        if (cell.left() < kRowHeaderWidth)
            ScrollToOffsetX(OffsetX() - (kRowHeaderWidth - cell.left()));
        break;
    }
    case Qt::Key_Right: {
        // The inner max keeps the index at 0 when there are no columns.
        m_curColumn = std::min(std::max<int64_t>(columns - 1, 0), m_curColumn + 1);
        const QRect cell = CellRect(m_curColumn, m_curRow);
        if (cell.left() + cell.width() > ClientWidth())
            ScrollToOffsetX(OffsetX() + (cell.left() + cell.width() - ClientWidth()));
        break;
    }
    case Qt::Key_Up: {
        m_curRow = std::max<int64_t>(0, m_curRow - 1);
        const int64_t top = static_cast<int64_t>(m_curRow) * m_rowHeight;
        if (top < OffsetY())
            ScrollToOffsetY(top);
        break;
    }
    case Qt::Key_Down: {
        m_curRow = std::min(std::max<int64_t>(rows - 1, 0), m_curRow + 1);
        const int64_t bottom = (m_curRow + 1) * m_rowHeight;
        const int64_t visible = ClientHeight() - kColumnHeaderHeight;
        // Row 9 with a height of 20 ends at 200; with 150 pixels visible, the offset becomes 50
        // and the row sits at the lower edge.
        if (bottom > OffsetY() + visible)
            ScrollToOffsetY(bottom - visible);
        break;
    }
    default:
        break;
    }
}

void CTableView::keyPressEvent(QKeyEvent* event)
{
    uint32_t vk = static_cast<uint32_t>(event->key());
    // The functions get Qt's key code, not a translated one. Space goes out as 0x20, while an
    // arrow, whose code is above 0xFFFF, goes out as 0.
    Broadcast(ov::WM_KEYDOWN, vk > 0xFFFF ? 0 : vk, 1);
    const int key = event->key();
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_F2:
        BeginEdit();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // A page is the number of whole rows that fit below the header. The single steps enter the
        // history as one entry after the loop.
        const int times = std::max(0, (ClientHeight() - kColumnHeaderHeight) / m_rowHeight);
        for (int i = 0; i < times; ++i)
            Move(key == Qt::Key_PageUp ? Qt::Key_Up : Qt::Key_Down);
        AddHistory();
        break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        Move(key);
        AddHistory();
        break;
    default: {
        // A typed character opens the editor and goes to it, so typing replaces the text.
        const QString typed = event->text();
        if (!typed.isEmpty() && typed.at(0).isPrint() && !typed.at(0).isSpace()) {
            if (CAttributeEdit* edit = BeginEdit()) {
                QKeyEvent copy(QEvent::KeyPress, key, event->modifiers(), typed);
                // sendEvent delivers at once, so the event can live on the stack.
                QApplication::sendEvent(edit, &copy);
                return;
            }
        }
        break;
    }
    }
    viewport()->update();
    for (CTableHeader* header : m_headers)
        header->update();
}

void CTableView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // The functions hear of the press before the view acts on it. A button other than the right
    // one is reported as the left.
    Broadcast(event->button() == Qt::RightButton ? ov::WM_RBUTTONDOWN : ov::WM_LBUTTONDOWN,
              TableKeyState(event->buttons(), event->modifiers()), TablePackPoint(p));
    int64_t column = -1, row = -1;
    if (HitTest(p, &column, &row))
        SetCurrentCell(column, row);
    setFocus();
}

void CTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The press makes the cell under the pointer current, which BeginEdit then opens.
    mousePressEvent(event);
    BeginEdit();
}

void CTableView::mouseMoveEvent(QMouseEvent* event)
{
    Broadcast(ov::WM_MOUSEMOVE, TableKeyState(event->buttons(), event->modifiers()),
              TablePackPoint(event->position().toPoint()));
}

void CTableView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    const uint32_t keys = TableKeyState(event->buttons(), event->modifiers());
    // The signed delta fills the high word, 120 as 0x0078 and -120 as 0xFF88, with the key bits
    // below it.
    Broadcast(ov::WM_MOUSEWHEEL, (static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(delta))) << 16) | keys,
              TablePackPoint(event->position().toPoint()));
    event->accept();
    if (CtrlHeld(event->modifiers())) {
        const int64_t extent = SumWidths();
        if (extent == 0)
            return;
        // Scales the delta from pixels of content to positions. With an extent of 1000, a range of
        // 1100 and a delta of -120, the position grows by 132.
        m_posX = std::clamp<int64_t>(m_posX - MulDiv64(delta, m_rangeX, extent), 0, m_rangeX);
    } else {
        const int64_t extent = TotalHeight();
        if (extent == 0)
            return;
        m_posY = std::clamp<int64_t>(m_posY - MulDiv64(delta, m_rangeY, extent), 0, m_rangeY);
    }
    MoveBars();
    AddHistory();
    viewport()->update();
    for (CTableHeader* header : m_headers)
        header->update();
}

void CTableView::Broadcast(uint32_t message, uint32_t w1, int32_t w2)
{
    if (Ckor_MainApp* app = m_kor->GetApp())
        app->SendMessageToFunctions(message, w1, w2, static_cast<Ckor_View*>(this));
}

void CTableView::InvalidateView(const ov::RECT*, int, int)
{
    viewport()->update();
    for (CTableHeader* header : m_headers)
        header->update();
}

void CTableView::RedrawView(const ov::RECT*, int, int)
{
    // Unlike InvalidateView, which schedules a paint for later, this paints before it returns.
    viewport()->repaint();
}

void CTableView::OnFunctionMessage(void* object, uint32_t message, intptr_t w1, intptr_t w2)
{
    (void)w1;
    (void)w2;
    // The view's own broadcasts are ignored. The sender arrives as a bare pointer, and the
    // Ckor_View part can have another address than the whole object, hence two comparisons.
    if (object == static_cast<Ckor_View*>(this) || object == this)
        return;
    switch (message) {
    case FNMSG_LAYER_CHANGED:
    case FNMSG_LAYER_REMOVED:
        if (!m_layer || m_layer->GetTableDocument() != m_document || m_layer->GetTableLayerIndex() < 0) {
            QWidget* frame = parentWidget() && parentWidget() != viewport() ? parentWidget() : this;
            // The close is queued, so the frame is not closed while the message is still being
            // handled here.
            QMetaObject::invokeMethod(frame, "close", Qt::QueuedConnection);
        }
        DrawTable(0);
        InvalidateView(nullptr, 0, 0);
        break;
    case FNMSG_LAYER_PROPERTY:
        LoadFont();
        DrawTable(0);
        InvalidateView(nullptr, 0, 0);
        break;
    case FNMSG_OBJECT_ACTIVE_MODE:
        // Active rows affect just the look of the row header, so a repaint is enough and the
        // scroll position survives, which DrawTable would reset.
        InvalidateView(nullptr, 0, 0);
        break;
    default:
        break;
    }
}

namespace ov {

// Keeps one table view per layer: an open one is brought to the front, otherwise a new one is
// built in a frame from newFrame. Returns null without a document, a layer or a frame. The frame
// owns the view as its parent.
CTableView* ShowTableView(Ckor_Document* document, CVectorTableLayer* layer, CKOR* kor,
                          const std::function<QWidget*()>& newFrame)
{
    if (!document || !layer)
        return nullptr;
    for (int n = 0; n < document->GetNumViews(6); ++n) {
        auto* open = dynamic_cast<CTableView*>(document->GetView(6, n));
        if (open && open->GetVectorLayer() == layer) {
            QWidget* frame = open->parentWidget() ? open->parentWidget() : open;
            frame->show();
            frame->raise();
            frame->activateWindow();
            return open;
        }
    }
    // The frame is requested after the search, so none is created when the layer already has a
    // view.
    QWidget* frame = newFrame ? newFrame() : nullptr;
    if (!frame)
        return nullptr;
    auto* view = new CTableView(kor, frame);
    view->SetVectorLayer(layer);
    if (QLayout* layout = frame->layout())
        layout->addWidget(view);
    // Comes after the layer is set and the view is in the layout, since it reads the table through
    // the layer and fits the frame to the columns.
    view->DrawTable(1);
    frame->show();
    frame->activateWindow();
    return view;
}

}  // namespace ov
