/*
 * Draws the colours of the current swatch set as a scrolling grid of tiles or labelled rows and
 * turns mouse actions into picks, edits, additions and removals. CellSize and Columns feed
 * CellRect, HitTest and the painting, so what is drawn and what is hit agree. UpdateLayout must
 * run after a change of count, view, tile or widget size, because it computes the range to which
 * SetOffset clamps. Cells are addressed by index and looked up again after a modal dialog. An open
 * label edit must be closed before the set or the cell geometry changes, since it is tied to an
 * index and a rectangle.
 */
#include "WndSamples.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "ColorsStrings.h"
#include "SamplesManager.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "controls/ColorDialog.h"
#include "controls/ResourcePictures.h"
#include "core/Attributes.h"
#include "services/AppVariables.h"

namespace colors {
namespace {

// Red is the lowest byte, then green, then blue: 0x0080FF gives (255, 128, 0). The top byte is
// dropped.
QColor SwatchQColor(uint32_t c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

// A font of `points` points; heights the program gives as -MulDiv(n, dpi, 72) pixels are n
// points.
QFont PointFont(const QFont& base, int points)
{
    QFont font = base;
    // Qt accepts only point sizes above 0, so a size computed from a very small cell is raised to
    // 1.
    font.setPointSize(std::max(1, points));
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace
}  // namespace colors

// ------------------------------------------------------------------ the swatch dialog

CDlgNewColor::CDlgNewColor(QWidget* parent, CKOR* context, const Ckor_ColorItem& color, const std::string& name)
    : QDialog(parent)
    , m_context(context)
    , m_color(color)
{
    setObjectName(QStringLiteral("4002"));
    setWindowTitle(QString::fromStdString(colors::Text(IDS_COLOR_NEW_COLOR_TITLE)));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    // This child only reserves the place and paints nothing: the colour is drawn by the dialog's
    // paintEvent underneath it.
    m_swatch = new QWidget(this);
    m_swatch->setObjectName(QStringLiteral("4015"));
    m_swatch->setFixedSize(40, 40);
    // Presses on the swatch must reach the dialog, whose mousePressEvent compares them with
    // SwatchRect.
    m_swatch->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPixmap cursor = ov::LoadResourcePicture(&colors::Strings(), 2017);
    m_swatch->setCursor(cursor.isNull() ? QCursor(Qt::CrossCursor) : QCursor(cursor, cursor.width() / 2, cursor.height() / 2));
    row->addWidget(m_swatch);
    m_name = new QLineEdit(QString::fromStdString(name), this);
    m_name->setObjectName(QStringLiteral("4016"));
    row->addWidget(m_name, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QString::fromStdString(colors::Text(IDS_COLOR_OK)), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromStdString(colors::Text(IDS_COLOR_CANCEL)), this);
    cancel->setObjectName(QStringLiteral("2"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Both buttons end in done(), which stores the name in the colour.
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QRect CDlgNewColor::SwatchRect() const
{
    // The swatch is a direct child, so its geometry is already in the dialog coordinates that
    // painting and mouse handling use.
    return m_swatch->geometry();
}

// Runs for Cancel as well as OK, so m_color gets the label either way; callers therefore read
// Color() only after exec() returned Accepted.
void CDlgNewColor::done(int result)
{
    // The name edit's text becomes the colour's label as the dialog ends.
    m_color.SetLabel(m_name->text().toStdString());
    QDialog::done(result);
}

void CDlgNewColor::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    const QRect r = SwatchRect();
    // The colour is converted without a transform here, whereas the grid goes through
    // DisplayColor.
    painter.fillRect(r, colors::SwatchQColor(m_color.GetRGB(nullptr)));
    painter.setPen(Qt::black);
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height.
    // For the 40-pixel swatch the black frame lies on pixels 0 and 39, the white one on 1 and 38.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    painter.setPen(Qt::white);
    painter.drawRect(r.adjusted(1, 1, -2, -2));
}

void CDlgNewColor::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && SwatchRect().contains(event->position().toPoint())) {
        Ckor_ColorDialog dialog(m_context ? m_context->GetMainFrame() : nullptr, nullptr);
        dialog.SetColorItem(&m_color);
        if (dialog.DoModal() == 1) {
            // The label is saved and put back around GetColorItem, so the colour dialog changes
            // the colour but never the swatch's name.
            const std::string label = m_color.GetLabel();
            dialog.GetColorItem(&m_color);
            m_color.SetLabel(label);
            update();
        }
        return;
    }
    QDialog::mousePressEvent(event);
}

// ------------------------------------------------------------------ the grid

CWndSamples::CWndSamples(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("20530"));
    // Without tracking, moves would arrive only while a button is down, and the hover tooltip and
    // cursor in mouseMoveEvent would not work.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_bar = new QScrollBar(Qt::Vertical, this);
    m_bar->setObjectName(QStringLiteral("1505"));
    m_bar->setGeometry(width() - 16, 0, 16, height());
    // The bar only reports actions; OnScrollAction turns them into a pixel offset, because one bar
    // step can stand for several pixels.
    QObject::connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) { OnScrollAction(action); });
    setCursor(PickCursor(2017));
}

CWndSamples::~CWndSamples() = default;

QCursor CWndSamples::PickCursor(int id) const
{
    // The hot spot is the middle of the picture. When the picture cannot be loaded, 2018 falls
    // back to a hand and other ids to an arrow.
    const QPixmap picture = ov::LoadResourcePicture(&colors::Strings(), id);
    if (picture.isNull())
        return QCursor(id == 2018 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    return QCursor(picture, picture.width() / 2, picture.height() / 2);
}

void CWndSamples::SetManager(CSamplesManager* manager, CKOR* context)
{
    // Neither pointer is deleted by this class. With a null manager Count is 0 and the grid paints
    // empty.
    m_manager = manager;
    m_context = context;
    UpdateLayout();
}

int CWndSamples::Count() const
{
    return m_manager ? m_manager->Current().GetSize() : 0;
}

Ckor_ColorItem* CWndSamples::ColorAt(int index) const
{
    // The pointer leads into the current set, so changes through it change the set, and it must
    // not be kept across anything that may alter the set.
    return m_manager ? m_manager->Current().GetAt(index) : nullptr;
}

uint32_t CWndSamples::DisplayColor(const Ckor_ColorItem* item) const
{
    if (!item)
        return 0;
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    Ckor_AppVariables* vars = app ? app->GetAppVariables() : nullptr;
    Ckor_MainColorProfile* profile = vars ? vars->GetColorProfile() : nullptr;
    // The transform depends on the item's colour mode. With no profile, or with a management value
    // of -1, GetRGB gets null instead.
    HTRANSFORM transform = profile && profile->GetColorManagment() != -1 ? profile->GetTransform(item->GetColorMode())
                                                                           : nullptr;
    return item->GetRGB(transform);
}

QSize CWndSamples::CellSize() const
{
    if (m_view == 0)
        return QSize(m_tile, m_tile);
    // The scroll bar takes the right 16 pixels. A list column is 15 tiles wide, but when two would
    // not fit, one column takes all the room. With 18-pixel tiles a column is 270: a room of 484
    // is below 540 and gives one column of 484, a room of 584 gives two of 270.
    const int room = width() - 16;
    int w = 15 * m_tile;
    if (room < 2 * 15 * m_tile)
        w = room;
    // A width of at least 1 keeps the divisions in Columns and HitTest valid in a very narrow
    // widget.
    return QSize(std::max(1, w), m_tile + 2);
}

int CWndSamples::Columns() const
{
    const QSize cell = CellSize();
    // At least one column, since Rows and CellRect divide by this number.
    return std::max(1, (width() - 16) / std::max(1, cell.width()));
}

int CWndSamples::Rows() const
{
    const int cols = Columns();
    // Rounds up so that a partly filled last row counts: 21 colours in 10 columns give 30 / 10 = 3
    // rows.
    return (Count() + cols - 1) / cols;
}

QRect CWndSamples::CellRect(int index) const
{
    const QSize cell = CellSize();
    const int cols = Columns();
    // Cells run left to right, then down, shifted up by the offset. Index 23 with 10 columns,
    // 18-pixel tiles and offset 5 lies at x = 3 * 18 = 54, y = 2 * 18 - 5 = 31.
    return QRect((index % cols) * cell.width(), (index / cols) * cell.height() - m_offset, cell.width(), cell.height());
}

int CWndSamples::HitTest(QPoint point) const
{
    const QSize cell = CellSize();
    const int cols = Columns();
    // Negative positions are refused before dividing, because integer division rounds toward zero
    // and would put -5 into column or row 0.
    if (point.x() < 0 || point.y() + m_offset < 0)
        return -1;
    const int col = point.x() / cell.width();
    // The strip to the right of the last column belongs to no cell; without this test it would hit
    // the next row's first colours.
    if (col >= cols)
        return -1;
    // The inverse of CellRect: point (60, 35) with 18-pixel tiles, 10 columns and offset 5 gives
    // column 3, row 40 / 18 = 2, index 23.
    const int index = col + cols * ((point.y() + m_offset) / cell.height());
    return index >= 0 && index < Count() ? index : -1;
}

void CWndSamples::UpdateLayout()
{
    const int h = CellSize().height();
    // The extra pixel lets the last row's bottom outline, drawn one pixel past the tile, scroll
    // into view. Three rows of 18 in a height of 40 give 54 - 40 + 1 = 15.
    m_range = std::max(0, h * Rows() - height() + 1);
    // The bar gets at most 1000 steps. A range of 5000 gives scale 5 and a bar of 0 to 1000; a
    // range of 400 keeps scale 1 and a bar of 0 to 400.
    m_scale = std::max(1.0, m_range / 1000.0);
    // The bar's range comes before its position, because Qt bounds a slider position to the range
    // in force.
    m_bar->setRange(0, static_cast<int>(m_range / m_scale));
    if (m_range > 0) {
        m_bar->setEnabled(true);
        // The range may have shrunk, so an old offset is pulled back to the new end.
        m_offset = std::min(m_offset, m_range);
        m_bar->setSliderPosition(static_cast<int>(m_offset / m_scale));
    } else {
        m_offset = 0;
        m_bar->setSliderPosition(0);
        m_bar->setEnabled(false);
    }
    update();
    // Taking the focus also ends a label edit that has it: its FocusOut reaches eventFilter, which
    // closes it.
    setFocus();
}

void CWndSamples::SetView(int view)
{
    // The edit lies over a cell rectangle of the old view, so its text is stored and it is closed
    // before the cells move.
    CloseLabelEdit();
    m_view = view;
    if (parentWidget())
        parentWidget()->update();
    UpdateLayout();
}

void CWndSamples::SetSizeIndex(int index)
{
    CloseLabelEdit();
    m_sizeIndex = index;
    m_tile = index == 0 ? 12 : (index == 2 ? 24 : 18);
    if (parentWidget())
        parentWidget()->update();
    UpdateLayout();
}

void CWndSamples::ReadSettings()
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    // Without settings the member defaults stay in force.
    if (!settings)
        return;
    const std::string section = colors::SamplesSection();
    // A missing item reads as 0, so a first run gets view 0 and 12-pixel tiles rather than the
    // member default of 18.
    auto read = [&](const char* key) {
        if (Ckor_AttributeValue* item = settings->Item(section.c_str(), key))
            return item->GetInt();
        if (Ckor_AttributeValue* added = settings->Add(section.c_str(), key, OV_ATTR_INT, 0, 4))
            added->SetInt(0, 0);
        return 0;
    };
    m_view = read("View");
    const int size = read("Size");
    m_sizeIndex = size;
    m_tile = size == 0 ? 12 : (size == 2 ? 24 : 18);
    UpdateLayout();
}

void CWndSamples::WriteSettings()
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    if (!settings)
        return;
    const std::string section = colors::SamplesSection();
    if (Ckor_AttributeValue* item = settings->Add(section.c_str(), "View", OV_ATTR_INT, 0, 4))
        item->SetInt(m_view, 0);
    if (Ckor_AttributeValue* item = settings->Add(section.c_str(), "Size", OV_ATTR_INT, 0, 4))
        item->SetInt(m_sizeIndex, 0);
}

void CWndSamples::SetOffset(int offset)
{
    // Callers may pass any value, even a negative one; the range is the one from the last
    // UpdateLayout.
    m_offset = std::clamp(offset, 0, m_range);
    m_bar->setSliderPosition(static_cast<int>(m_offset / m_scale));
    setFocus();
    update();
}

void CWndSamples::OnScrollAction(int action)
{
    int offset = m_offset;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        // May fall below zero, for example 3 - 5 = -2; SetOffset brings it back to 0.
        if (offset != 0)
            offset -= 5;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        offset = std::min(offset + 5, m_range);
        break;
    case QAbstractSlider::SliderPageStepSub:
        if (offset != 0)
            offset -= 20;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        offset = std::min(offset + 20, m_range);
        break;
    case QAbstractSlider::SliderMove:
        // Qt emits actionTriggered before value() follows, so the slider position is read.
        // Position 100 at scale 5 means offset 500.
        offset = static_cast<int>(m_scale * m_bar->sliderPosition());
        break;
    case QAbstractSlider::SliderToMinimum:
        offset = 0;
        break;
    case QAbstractSlider::SliderToMaximum:
        offset = m_range;
        break;
    default:
        return;
    }
    SetOffset(offset);
}

void CWndSamples::Wheel(int delta, Qt::KeyboardModifiers modifiers)
{
    // Shift adds half the height to the step, while Ctrl replaces the step, even with Shift held,
    // by nearly a full page. At height 200 the steps are 15, 115 and 196. A delta of 0 counts as
    // scrolling down.
    int step = 15;
    if (modifiers & Qt::ShiftModifier)
        step += height() / 2;
    if (modifiers & Qt::ControlModifier)
        step = height() - 4;
    SetOffset(delta <= 0 ? m_offset + step : m_offset - step);
}

void CWndSamples::wheelEvent(QWheelEvent* event)
{
    Wheel(event->angleDelta().y(), event->modifiers());
    event->accept();
}

void CWndSamples::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the bar, so it is moved to the right edge by hand.
    m_bar->setGeometry(width() - 16, 0, 16, height());
    UpdateLayout();
    if (Count() == 0 && parentWidget())
        parentWidget()->update();
}

void CWndSamples::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Button);
    const QRect area(0, 0, width() - 16, height());
    const int count = Count();
    if (count == 0) {
        painter.fillRect(area, face);
        return;
    }
    // What the cells leave uncovered: right of the columns, after the last cell, below the rows.
    painter.fillRect(area, face);
    const QSize cell = CellSize();
    const int cols = Columns();
    // Rows wholly scrolled off the top are skipped: offset 40 with 18-pixel cells and 10 columns
    // starts at index 20. The loops stop at the first cell below the bottom edge.
    const int first = std::max(0, m_offset / cell.height()) * cols;
    if (m_view == 0) {
        for (int i = first; i < count; ++i) {
            const QRect r = CellRect(i);
            if (r.top() >= height())
                break;
            // Fill and outline reach one pixel beyond the cell, so neighbouring tiles share one
            // black line instead of showing two.
            painter.fillRect(QRect(r.left(), r.top(), m_tile + 1, m_tile + 1), colors::SwatchQColor(DisplayColor(ColorAt(i))));
            painter.setPen(Qt::black);
            painter.drawRect(QRect(r.left(), r.top(), m_tile, m_tile));
        }
        return;
    }
    painter.setFont(colors::PointFont(font(), cell.height() / 2));
    for (int i = first; i < count; ++i) {
        const QRect r = CellRect(i);
        if (r.top() >= height())
            break;
        painter.fillRect(r, face);
        painter.setPen(Qt::white);
        painter.drawLine(r.left(), r.top(), r.right(), r.top());
        painter.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        painter.drawLine(r.left(), r.top(), r.left(), r.bottom());
        painter.drawLine(r.right(), r.top(), r.right(), r.bottom());
        // A QRect made from two points includes both. For tile 18 and a cell at x = 0 the square
        // spans x 2 to 17, and the label starts at 17 + 1 + 4 = 22.
        const QRect square(QPoint(r.left() + 2, r.top() + 2), QPoint(r.left() + m_tile - 1, r.bottom() - 1));
        const Ckor_ColorItem* item = ColorAt(i);
        painter.fillRect(square, colors::SwatchQColor(DisplayColor(item)));
        painter.setPen(Qt::black);
        painter.drawText(QRect(square.right() + 1 + 4, r.top() + 2, r.right() - square.right() - 4, r.height() - 2),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         QString::fromStdString(item ? item->GetLabel() : std::string()));
    }
}

void CWndSamples::Pick(int index)
{
    Ckor_ColorItem* item = ColorAt(index);
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    Ckor_AppVariables* vars = app ? app->GetAppVariables() : nullptr;
    Ckor_ColorsManager* manager = vars ? vars->GetColorsManager() : nullptr;
    if (!item || !manager)
        return;
    // The active colour is set before the message goes out, so receivers already find the new one.
    // A non-null manager implies that app was found, hence no further test of app.
    manager->SetActiveColor(item);
    if (Ckor_fncFunctions* functions = app->GetFncFunctions())
        functions->SendMessageA(FNMSG_COLOR_CHANGED, 10, 0, nullptr);
}

void CWndSamples::NewSwatch()
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    Ckor_AppVariables* vars = app ? app->GetAppVariables() : nullptr;
    Ckor_ColorsManager* manager = vars ? vars->GetColorsManager() : nullptr;
    if (!manager || !m_manager)
        return;
    // Stores a pending label before the set grows.
    CloseLabelEdit();
    // The counter advances only after OK, so a cancelled dialog offers the same number again.
    const std::string name = colors::Text(IDS_COLOR_SWATCH_NAME) + "-" + std::to_string(m_counter);
    CDlgNewColor dialog(this, m_context, *manager->GetActiveColor(), name);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The new colour goes into the active colour first and is added to the set from there, so
    // adding a swatch also changes the active colour.
    manager->GetActiveColor()->SetColorItem(&dialog.Color());
    m_manager->Current().Add(*manager->GetActiveColor());
    ++m_counter;
    UpdateLayout();
}

void CWndSamples::Relabel(int index)
{
    Ckor_ColorItem* item = ColorAt(index);
    if (!item)
        return;
    // The dialog works on its own copy, so Cancel leaves the set untouched. OK takes over both
    // colour and name.
    CDlgNewColor dialog(this, m_context, *item, item->GetLabel());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The set may have changed while the dialog ran: look the colour up again.
    if (Ckor_ColorItem* again = ColorAt(index))
        again->SetColorItem(&dialog.Color());
    update();
}

void CWndSamples::EditColor(int index)
{
    Ckor_ColorItem* item = ColorAt(index);
    if (!item)
        return;
    Ckor_ColorDialog dialog(m_context ? m_context->GetMainFrame() : nullptr, nullptr);
    dialog.SetColorItem(item);
    if (dialog.DoModal() != 1)
        return;
    // The index is looked up again after the modal dialog, as in Relabel, and the label survives
    // the colour change.
    if (Ckor_ColorItem* again = ColorAt(index)) {
        const std::string label = again->GetLabel();
        dialog.GetColorItem(again);
        again->SetLabel(label);
    }
    update();
}

void CWndSamples::StartLabelEdit(int index)
{
    Ckor_ColorItem* item = ColorAt(index);
    if (!item)
        return;
    if (!m_edit) {
        m_edit = new QLineEdit(this);
        m_edit->setObjectName(QStringLiteral("3210"));
        // The filter is what reports the loss of focus; without it, clicking elsewhere would not
        // store the text.
        m_edit->installEventFilter(this);
    }
    m_editIndex = index;
    const QRect cell = CellRect(index);
    // Puts the edit exactly where paintEvent starts the label: for tile 18 and a cell at x = 0, 18
    // + 2 + 2 = 22.
    const QRect r = QRect(QPoint(cell.left() + m_tile + 2, cell.top()), QPoint(cell.right() + 1, cell.bottom() + 1))
                        .adjusted(2, 2, -2, -2);
    m_edit->setGeometry(r);
    // Matches the painted label, whose size is half the cell height: 18 / 2 + 1 = 10 and (18 + 2)
    // / 2 = 10.
    m_edit->setFont(colors::PointFont(font(), m_tile / 2 + 1));
    m_edit->setText(QString::fromStdString(item->GetLabel()));
    m_edit->selectAll();
    m_edit->show();
    m_edit->setFocus();
}

void CWndSamples::CloseLabelEdit()
{
    if (!m_edit)
        return;
    QLineEdit* edit = m_edit;
    // Cleared first, and the filter removed, because hiding the edit can send FocusOut and would
    // otherwise enter this method again.
    m_edit = nullptr;
    edit->removeEventFilter(this);
    // The colour is kept as an index: it is written only while the set still has it.
    if (Ckor_ColorItem* item = ColorAt(m_editIndex))
        item->SetLabel(edit->text().toStdString());
    m_editIndex = -1;
    edit->hide();
    // Deletion is deferred because this can run from eventFilter while the edit is still handling
    // its own event.
    edit->deleteLater();
    update();
}

bool CWndSamples::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        CloseLabelEdit();
        // False lets the edit process its focus loss as well.
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void CWndSamples::Remove(int index)
{
    if (!m_manager || index < 0 || index >= Count())
        return;
    // The edit's index refers to the present order, so its text must be written before the colours
    // after the removed one move down.
    CloseLabelEdit();
    Ckor_ColorSamples& set = m_manager->Current();
    // The set has no removal of its own: it takes the others back (its description stays).
    Ckor_ColorSamples rest;
    rest.SetName(set.GetName());
    rest.SetCountOnPage(set.GetCountOnPage());
    for (int i = 0; i < set.GetSize(); ++i)
        if (i != index)
            rest.Add(*set.GetAt(i));
    set = rest;
    // Indices have shifted, so the next mouse move must treat its cell as new and show the right
    // label.
    m_hovered = -1;
    UpdateLayout();
}

void CWndSamples::ContextMenu(int index, QPoint global)
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    Ckor_ColorItem* item = ColorAt(index);
    if (!app || !item)
        return;
    unsigned int ids[3];
    // The command ids are borrowed from the application and given back once the menu has closed,
    // before the chosen command opens a dialog.
    for (unsigned int& id : ids)
        id = app->GetID(nullptr, 0);
    QMenu menu;
    menu.addAction(QString::fromStdString(colors::Text(IDS_COLOR_NEW_SWATCH)))->setData(ids[0]);
    menu.addAction(QString::fromStdString(colors::Text(IDS_COLOR_RELABEL)))->setData(ids[1]);
    menu.addAction(QString::fromStdString(colors::Text(IDS_COLOR_REMOVE) + ": " + item->GetLabel()))->setData(ids[2]);
    QAction* chosen = menu.exec(global);
    // A dismissed menu leaves the id at 0.
    const unsigned int id = chosen ? chosen->data().toUInt() : 0;
    for (unsigned int taken : ids)
        app->ReleaseID(taken, nullptr);
    if (id == ids[0])
        NewSwatch();
    else if (id == ids[1])
        Relabel(index);
    else if (id == ids[2])
        Remove(index);
}

void CWndSamples::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int index = HitTest(p);
    if (event->button() == Qt::LeftButton) {
        if (index >= 0) {
            setCursor(PickCursor(2018));
            Pick(index);
        }
        setFocus();
    } else if (event->button() == Qt::RightButton) {
        setFocus();
        // A right click off the colours offers a new swatch; on a colour it picks that colour
        // first, then opens the menu for it.
        if (index < 0) {
            NewSwatch();
        } else {
            setCursor(PickCursor(2018));
            Pick(index);
            ContextMenu(index, event->globalPosition().toPoint());
        }
    }
}

void CWndSamples::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The cell under the release is picked too, so a drag ends with the colour it was let go on.
    const int index = HitTest(event->position().toPoint());
    if (index >= 0) {
        setCursor(PickCursor(2018));
        Pick(index);
    }
}

void CWndSamples::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int index = HitTest(p);
    if (index < 0)
        return;
    // The tooltip is renewed only when the cell changes, not on each move within it.
    if (index != m_hovered) {
        m_hovered = index;
        const Ckor_ColorItem* item = ColorAt(index);
        // Qt hides the tooltip once the mouse leaves this rectangle, which includes the outline
        // shared with the next cell.
        const QRect r = CellRect(index).adjusted(0, 0, 1, 1);
        if (item && !item->GetLabel().empty())
            QToolTip::showText(event->globalPosition().toPoint(), QString::fromStdString(item->GetLabel()), this, r, 5000);
        else
            QToolTip::hideText();
    }
    // Dragging with the left button picks each cell that a move event lands on.
    if (event->buttons() & Qt::LeftButton) {
        setCursor(PickCursor(2018));
        Pick(index);
    } else {
        setCursor(PickCursor(2017));
    }
}

void CWndSamples::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint p = event->position().toPoint();
    const int index = HitTest(p);
    if (index < 0)
        return;
    if (m_view != 0) {
        const QRect cell = CellRect(index);
        // In the list, the tile-sized square at the left opens the colour dialog and the rest of
        // the row edits the label in place. Tiles show no label, so their dialog offers both.
        if (QRect(cell.topLeft(), QSize(m_tile, m_tile)).contains(p))
            EditColor(index);
        else
            StartLabelEdit(index);
    } else {
        Relabel(index);
    }
    // Picking comes after the dialogs, so the active colour takes the edited value.
    Pick(index);
}

bool CWndSamples::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int index = HitTest(help->pos());
        const Ckor_ColorItem* item = ColorAt(index);
        if (item && !item->GetLabel().empty())
            QToolTip::showText(help->globalPos(), QString::fromStdString(item->GetLabel()), this,
                               CellRect(index).adjusted(0, 0, 1, 1));
        else
            QToolTip::hideText();
        // Reported as handled so that QWidget's own tooltip handling does not run as well.
        return true;
    }
    return QWidget::event(event);
}
