/*
 * Shows a folder's pictures in a small frameless window and turns the chosen row into the
 * property's current entry. LoadPictures fills the list and fixes the window's size, which Place
 * needs for its position; ShowPicker then notes the entry to fall back on and opens the window. A
 * choice reaches the property through ApplySelection, on accept or when the list loses the focus,
 * while reject puts the noted entry back. Each row has a plain and a blended pixmap at the same
 * index of two vectors, and the delegate draws one of them.
 */
#include "controls/PictureDialog.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "controls/PropertyGridEnumPicProperty.h"
#include "controls/Thumbnail.h"

namespace {

// Draws each row's thumbnail centred in its cell, the blended picture when selected.
class PictureDelegate : public QStyledItemDelegate {
public:
    explicit PictureDelegate(CPictureList* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPixmap picture = m_list->GetPicture(index.row(), selected);
        // A selected row gets the base colour too, so the blended picture alone shows the
        // selection.
        painter->fillRect(option.rect, option.palette.color(QPalette::Base));
        if (picture.isNull())
            return;
        // A 32 by 32 picture in a 38 pixel cell starts 3 pixels in from the left and the top.
        const QPoint at(option.rect.left() + (option.rect.width() - picture.width()) / 2,
            option.rect.top() + (option.rect.height() - picture.height()) / 2);
        painter->drawPixmap(at, picture);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(CPictureList::kCell, CPictureList::kCell);
    }

private:
    CPictureList* m_list;
};

// Half the picture, half the highlight colour, where the picture is not transparent.
QImage Blend(const QImage& picture, const QColor& highlight)
{
    // This format keeps 32 bits a pixel with colours not multiplied by alpha, so a line can be
    // read as QRgb and the channels averaged directly.
    QImage blended = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < blended.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(blended.scanLine(y));
        for (int x = 0; x < blended.width(); ++x) {
            const QRgb p = line[x];
            if (qAlpha(p) == 0)
                continue;
            // Each channel is averaged and the alpha kept: a red of 200 with a highlight red of 50
            // gives 125.
            line[x] = qRgba((qRed(p) + highlight.red()) / 2, (qGreen(p) + highlight.green()) / 2,
                (qBlue(p) + highlight.blue()) / 2, qAlpha(p));
        }
    }
    return blended;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CPictureList

CPictureList::CPictureList(CPictureDialog* dialog, COV_PropertyGridEnumPicProperty* property)
    : QListWidget(dialog)
    , m_dialog(dialog)
    , m_property(property)
{
    setObjectName(QString::number(kControlId));
    setViewMode(QListView::ListMode);
    // Items fill a column downwards and then wrap into the next one to the right, so the window's
    // height decides the number of columns. That is also why the list scrolls across and not down.
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setGridSize(QSize(kCell, kCell));
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new PictureDelegate(this));
}

void CPictureList::AddPicture(const QImage& thumbnail)
{
    QImage picture = thumbnail.convertToFormat(QImage::Format_ARGB32);
    // White is the transparent colour of the list's pictures.
    for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        // The alpha byte is masked off, so white of any opacity is cleared, while a near white
        // such as 0xFFFEFE stays.
        for (int x = 0; x < picture.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == 0xFFFFFFu)
                line[x] = 0;
    }
    m_images.push_back(QPixmap::fromImage(picture));
    // The blend must follow the clearing of white, as it skips transparent pixels. It uses the
    // highlight colour of this moment; a later palette change does not redo it.
    m_selectedImages.push_back(QPixmap::fromImage(Blend(picture, palette().color(QPalette::Highlight))));
    // The item comes after both pixmaps, so GetPicture can already serve the new row when the list
    // asks to draw it.
    auto* item = new QListWidgetItem(this);
    item->setSizeHint(QSize(kCell, kCell));
}

QPixmap CPictureList::GetPicture(int row, bool selected) const
{
    if (row < 0 || row >= GetPictureCount())
        return {};
    return selected ? m_selectedImages[static_cast<size_t>(row)] : m_images[static_cast<size_t>(row)];
}

void CPictureList::ApplySelection()
{
    // The current row can remain set without being selected, so both are checked; with nothing
    // selected the property keeps its entry.
    const int row = currentRow();
    if (!m_property || row < 0 || !currentItem() || !currentItem()->isSelected())
        return;
    // Accepting applies the selection and the focus loss that follows applies it again; this test
    // keeps the second pass from setting the same entry twice.
    if (row != m_property->GetCurSelItem())
        m_property->SetCurSelItem(row);
}

void CPictureList::SelectEntry(int entry)
{
    // The property can have more entries than there are pictures; an entry without a picture
    // clears the selection, and ApplySelection then does nothing.
    if (m_property && m_property->IsEntry(entry) && entry < count()) {
        setCurrentRow(entry);
        scrollToItem(item(entry));
    } else {
        clearSelection();
        setCurrentRow(-1);
    }
}

void CPictureList::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    ApplySelection();
}

// ---------------------------------------------------------------------------------------------
// CPictureDialog

CPictureDialog::CPictureDialog(COV_PropertyGridEnumPicProperty* property, CKOR* kor, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_list(this, property)
    , m_property(property)
    , m_kor(kor)
    , m_listArea(m_list.viewport())
{
    setObjectName(QString::number(kTemplateId));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kFrame, kFrame, kFrame, kFrame);
    layout->setSpacing(0);
    // The list is a member, destroyed before the base class deletes its remaining children, so
    // being a child of the dialog does not get it deleted twice.
    layout->addWidget(&m_list);
    // Mouse events of an item view arrive at its viewport, not at the view itself, so the filter
    // has to sit there.
    m_listArea->installEventFilter(this);
}

CPictureDialog::~CPictureDialog()
{
    // The list and its viewport still exist at this point; they go after this body, and their last
    // events must no longer come to the dialog.
    m_listArea->removeEventFilter(this);
}

void CPictureDialog::LoadPictures(const QString& folder, Ckor_FileManager* files)
{
    // File-name order, letters compared without case, as the file search of the system gives.
    const QDir dir(folder);
    // Without QDir::CaseSensitive the pattern also matches names ending in ".BMP".
    const QFileInfoList found = dir.entryInfoList(QStringList{QStringLiteral("*.bmp")},
        QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : found) {
        const QByteArray path = info.absoluteFilePath().toUtf8();
        const QImage thumbnail = ov::ReadThumbnail(files, path.constData(), CPictureList::kPictureSize,
            CPictureList::kPictureSize);
        // A file that gives no thumbnail takes no row, so rows count the pictures read, not the
        // files found.
        if (!thumbnail.isNull())
            m_list.AddPicture(thumbnail);
    }
    // The columns beyond the dialog's width scroll across.
    const int n = m_list.GetPictureCount();
    const int rows = std::min((n + kMaxColumns - 1) / kMaxColumns, kMaxRows);
    // With 25 pictures there are 3 rows and 9 columns, so nothing scrolls; with 160 the rows stop
    // at 15 and 11 columns are needed, one more than fits. The test for rows > 0 avoids a division
    // by zero for an empty folder.
    const bool scrolls = rows > 0 && (n + rows - 1) / rows > kMaxColumns;
    m_list.setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setFixedSize(GetPictureSize());
}

QSize CPictureDialog::SizeFor(int pictures, int scrollBarExtent)
{
    // For 25 pictures and a scroll bar of 15 the size is 10 * 38 + 2 = 382 by 3 * 38 + 2 + 15 =
    // 131. The bar's height is included even when it is switched off.
    const int n = std::max(pictures, 0);
    const int columns = std::min(n, kMaxColumns);
    const int rows = std::min((n + kMaxColumns - 1) / kMaxColumns, kMaxRows);
    return QSize(columns * CPictureList::kCell + 2 * kFrame,
        rows * CPictureList::kCell + 2 * kFrame + scrollBarExtent);
}

QSize CPictureDialog::GetPictureSize() const
{
    return SizeFor(m_list.GetPictureCount(), style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &m_list));
}

QPoint CPictureDialog::PositionFor(const QRect& row, const QRect& frameClient, const QSize& size)
{
    // Edges are computed as position plus size because QRect's right() and bottom() lie one pixel
    // short. With a row at top 700 and height 20, a window 131 high and a client area ending at
    // 800, 720 + 131 passes the end, so y becomes 700 - 131 = 569.
    int x = row.left() + kMargin;
    int y = row.top() + row.height();
    if (y + size.height() > frameClient.top() + frameClient.height())
        y = row.top() - size.height();
    if (x + size.width() > frameClient.left() + frameClient.width())
        x = frameClient.left() + frameClient.width() - kMargin - size.width();
    return QPoint(x, y);
}

void CPictureDialog::Place(const QRect& row, const QRect& frameClient)
{
    move(PositionFor(row, frameClient, size()));
}

void CPictureDialog::ShowPicker()
{
    // This must be read before the list can apply anything, since reject returns to it; without a
    // property it is -1.
    m_openSelection = m_property ? m_property->GetCurSelItem() : -1;
    m_list.SelectEntry(m_openSelection);
    show();
    raise();
    activateWindow();
    m_list.setFocus(Qt::OtherFocusReason);
}

void CPictureDialog::accept()
{
    m_list.ApplySelection();
    QDialog::accept();
}

void CPictureDialog::reject()
{
    // The list loses the focus as the dialog goes and would apply its selection: it selects
    // the opening entry first.
    m_list.SelectEntry(m_openSelection);
    // The property may already hold another entry, taken when the list lost the focus while the
    // dialog stayed open.
    if (m_property && m_property->GetCurSelItem() != m_openSelection)
        m_property->SetCurSelItem(m_openSelection);
    QDialog::reject();
}

bool CPictureDialog::event(QEvent* event)
{
    // The visibility test ignores a deactivation that comes once the dialog is hidden; otherwise a
    // cancel could be followed by an accept.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        accept();
    return QDialog::event(event);
}

bool CPictureDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched == m_listArea
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isVisible()) {
        // The press chose the thumbnail; the release over the list closes with OK.
        accept();
        // Returning false lets the viewport have the release as well, so the list can finish its
        // own mouse handling.
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void CPictureDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    // With a one pixel pen drawRect reaches one pixel beyond the rectangle's width and height, so
    // it is shrunk by one to keep the right and bottom lines inside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
