/*
 * Shows the bands of the active raster layer as rows and changes their channels, visibility, edit
 * state and names. Refill rebuilds the rows under a use lock; ReadRowFlags turns the raster's
 * state into a row's flag bits and ApplyRow writes the bits back, so a click flips a bit and
 * applies it. LayoutRow gives painting and hit tests the same cells. Except for grey rasters, row
 * 0 is the composite row and band numbers lag row numbers by one. Menu commands learn their target
 * from contextBand and menuPoint.
 */
#include "BandsListBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QRadialGradient>
#include <QToolTip>
#include <qdrawutil.h>

#include <cstring>

#include "BandsPanel.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "context/CmdUI.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "document/OrvDoc.h"
#include "platform/Cp1251.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

using namespace layersfx;

namespace {

// A rectangle by its edges, the right and bottom ones outside it.
QRect Edges(int l, int t, int r, int b)
{
    // QRect takes a width and a height, so edges 26 and 60 give 34 columns, the last of them 59.
    return QRect(l, t, r - l, b - t);
}

// A list item that owns its row data.
class CBandsItem : public QListWidgetItem {
public:
    explicit CBandsItem(std::unique_ptr<BAND_ROW> row)
        : data(std::move(row))
    {
    }
    // Lives exactly as long as the item: clearing the list frees the rows, and any pointer from
    // RowData is dead afterwards.
    std::unique_ptr<BAND_ROW> data;
};

// The channel columns of one colour mode. count includes the alpha column, which comes last; mask
// joins the bits of the colour channels without alpha; unused places hold 0 or null.
struct ModeColumns {
    int count;
    uint32_t mask;
    uint32_t bits[5];
    const char* letters[5];
    QRgb colours[5];
};

// Indexed by colour mode less one. The mask is the sum of the colour bits, 1 + 2 + 4 = 7 for three
// channels and 15 for CMYK, while alpha is bit 16 in all modes.
const ModeColumns kModeColumns[6] = {
    {2, 1, {1, 16, 0, 0, 0}, {"G", "A"}, {0xFF808080, 0xFFD8D8D8}},
    {4, 7, {1, 2, 4, 16, 0}, {"R", "G", "B", "A"}, {0xFFE03030, 0xFF30B030, 0xFF3050E0, 0xFFD8D8D8}},
    {4, 7, {1, 2, 4, 16, 0}, {"H", "S", "B", "A"}, {0xFFE0A030, 0xFF30A0A0, 0xFF9060D0, 0xFFD8D8D8}},
    {4, 7, {1, 2, 4, 16, 0}, {"H", "L", "S", "A"}, {0xFFE0A030, 0xFFA0A030, 0xFF30A0A0, 0xFFD8D8D8}},
    {4, 7, {1, 2, 4, 16, 0}, {"L", "a", "b", "A"}, {0xFF909090, 0xFFD04080, 0xFFD0C030, 0xFFD8D8D8}},
    {5, 15, {1, 2, 4, 8, 16}, {"C", "M", "Y", "K", "A"}, {0xFF30C0E0, 0xFFD030C0, 0xFFE0D030, 0xFF303030, 0xFFD8D8D8}},
};

// Null for a mode outside 1 to 6; the list then has no channel columns.
const ModeColumns* ColumnsOf(int mode)
{
    return mode >= 1 && mode <= 6 ? &kModeColumns[mode - 1] : nullptr;
}

}  // namespace

// ------------------------------------------------------------------ the name editor

CEditName::CEditName(CBandsListBox* list)
    : QLineEdit(list->viewport())
    , m_list(list)
{
    setObjectName(QStringLiteral("31456"));
    // One less than the 128 bytes of the name buffer in Commit, where CP1251 takes one byte per
    // character; the last byte is left for the end mark.
    setMaxLength(127);
    setTextMargins(4, 0, 3, 0);
    hide();
}

void CEditName::keyPressEvent(QKeyEvent* event)
{
    // Cleared on each key, so that only an Escape that ends the editing counts as a cancel.
    cancelled = 0;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        if (event->key() == Qt::Key_Escape)
            cancelled = 1;
        // Moving the focus normally reaches Commit through focusOutEvent already; the direct call
        // below then finds the editor hidden and does nothing.
        m_list->setFocus();
        // Without an active window the focus may not move: the editing ends here all the same.
        Commit();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CEditName::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    Commit();
}

// Ends the editing and writes the name into the raster's description. It may be called several
// times for one editing; the hidden state lets only the first call through.
void CEditName::Commit()
{
    if (isHidden())
        return;
    // Hidden before anything else, so that a loss of focus caused by the hiding, or by the work
    // below, comes back here and stops at the test above.
    hide();
    char buffer[128] = {};
    ov::Utf8ToCp1251Field(text().toStdString(), buffer, sizeof buffer);
    Ckor_Raster* raster = m_list->Raster();
    Ckor_Document* document = m_list->document;
    if (cancelled || !raster || !document || !m_list->imageInfo)
        return;
    // Grey rasters have no composite row, so row and band agree; in the other modes row 3 is band
    // 2 and row 0 gives -1, which the range test below rejects.
    const int band = m_list->imageInfo->GetColorMode() == OV_COLOR_GRAY ? row : row - 1;
    // The band operations rebuild the description while they run: the name is written only
    // under a use lock, and the document is then modified.
    if (!document->LockDocument(2, nullptr, -1, 0))
        return;
    // The live description is fetched under the lock and the band tested against it, since the
    // bands may have changed while the editor was open.
    COV_ImageInfo* info = raster->GetImageInfo();
    if (info && band >= 0 && band < info->GetBandCount()) {
        std::memcpy(info->GetBand(band)->name, buffer, sizeof buffer);
        if (auto* orv = dynamic_cast<COrvDoc*>(document))
            orv->SetModified(1);
        else
            document->SetModifiedFlag(1);
    }
    // Given back before Refill, which takes a lock of its own and replaces the row that was
    // edited.
    document->UnlockDocument(2, nullptr, -1);
    m_list->Refill();
}

// ------------------------------------------------------------------ the list

CBandsListBox::CBandsListBox()
{
    setItemDelegate(new CBandsRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A scroll bar that is always there keeps the row width, and with it the place of the channel
    // cells, independent of the number of rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUniformItemSizes(true);
    setMouseTracking(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    setPalette(palette);
    editor = new CEditName(this);
}

CBandsListBox::~CBandsListBox()
{
    // The editor's own commit must not reach a list being taken apart.
    if (editor)
        editor->blockSignals(true);
    // Deleted here and not left to the base class as a child of the viewport, because the editor
    // keeps a pointer to this list.
    delete editor;
    editor = nullptr;
    ClearRows();
}

void CBandsListBox::ClearRows()
{
    RemoveToolTips();
    clear();
}

BAND_ROW* CBandsListBox::RowData(int row) const
{
    // An index outside the list gives a null item and so null here; callers may pass on RowAt's -1
    // without testing it.
    auto* own = dynamic_cast<CBandsItem*>(item(row));
    return own ? own->data.get() : nullptr;
}

Ckor_Raster* CBandsListBox::Raster() const
{
    return layer ? Ckor_Layer::GetRaster(layer) : nullptr;
}

std::string CBandsListBox::ModeName() const
{
    static const char* const names[6] = {"Grayscale", "RGB", "HSB", "HLS", "LAB", "CMYK"};
    const int mode = imageInfo ? imageInfo->GetColorMode() : 0;
    return mode >= 1 && mode <= 6 ? names[mode - 1] : std::string();
}

// Copies the mode's columns into the list. An unknown mode sets the count to 0, which makes
// ReadRowFlags and ApplyRow return without doing anything.
void CBandsListBox::SetupColumns()
{
    const ModeColumns* columns = ColumnsOf(imageInfo ? imageInfo->GetColorMode() : 0);
    if (!columns) {
        columnCount = 0;
        return;
    }
    columnCount = columns->count;
    colourMask = columns->mask;
    for (int c = 0; c < 5; ++c)
        channelBits[c] = columns->bits[c];
}

// Rebuilds the list from the document's active raster layer. Without a document or raster the list
// is emptied; when the lock is refused the old rows stay as they are.
void CBandsListBox::Refill()
{
    if (!document) {
        ClearRows();
        layer = nullptr;
        return;
    }
    if (!document->LockDocument(2, BandsLockOwner(), -1, 0))
        return;
    Ckor_Layers* layers = LayersOf(document);
    layer = layers ? layers->GetLayer(layers->GetLayerActive("RASTER")) : nullptr;
    ClearRows();
    Ckor_Raster* raster = Raster();
    if (!raster) {
        // Cleared so that Raster() gives null and clicks and menus end early until a later Refill
        // finds a raster.
        layer = nullptr;
        document->UnlockDocument(2, BandsLockOwner(), -1);
        viewport()->update();
        return;
    }
    if (!imageInfo)
        imageInfo = std::make_unique<COV_ImageInfo>(document->GetApp());
    // Fills the list's own copy of the description, which the rows, the columns and the thumbnails
    // are made from.
    raster->GetRasterInfo(imageInfo.get());
    RemoveToolTips();
    // Has to come before the rows are made: ReadRowFlags reads columnCount, colourMask and
    // channelBits.
    SetupColumns();
    const int bands = imageInfo->GetBandCount();
    const bool grey = imageInfo->GetColorMode() == OV_COLOR_GRAY;
    std::string composite;
    {
        ov::ResourceModuleScope own(&Strings());
        composite = Text(IDS_BAND_ALL_CHANNELS);
    }
    if (const size_t at = composite.find("%s"); at != std::string::npos)
        composite.replace(at, 2, ModeName());
    // Starts at -1 for the composite row unless the raster is grey: an RGB raster with 3 bands
    // gets 4 rows, for -1, 0, 1 and 2.
    for (int b = grey ? 0 : -1; b < bands; ++b) {
        auto row = std::make_unique<BAND_ROW>();
        row->band = b;
        QString text;
        if (b >= 0) {
            row->record = *imageInfo->GetBand(b);
            text = QString::fromStdString(ov::Cp1251FieldToUtf8(row->record.name, sizeof row->record.name));
        } else {
            ov::Utf8ToCp1251Field(composite, row->record.name, sizeof row->record.name);
            text = QString::fromStdString(composite);
        }
        auto* item = new CBandsItem(std::move(row));
        item->setText(text);
        item->setSizeHint(QSize(0, kRowHeight));
        addItem(item);
        const int index = count() - 1;
        // Only possible after addItem, since MakeThumbnail and ReadRowFlags find the row's data
        // through its number in the list.
        RowData(index)->thumbnail = MakeThumbnail(this, index);
        ReadRowFlags(index);
    }
    document->UnlockDocument(2, BandsLockOwner(), -1);
    viewport()->update();
}

// Builds a row's flags afresh from the raster and its display channels, so bits not yet written by
// ApplyRow are lost. It returns the flags, or 0 without row, view or columns.
uint32_t CBandsListBox::ReadRowFlags(int row)
{
    BAND_ROW* data = RowData(row);
    Ckor_Raster* raster = Raster();
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    if (!data || !view || columnCount < 1)
        return 0;
    const int colours = columnCount - 1;
    if (data->band < 0) {
        // The composite row carries all colour bits. It counts as shown or editable when that
        // holds for every channel with a band; channels without one are passed over, so with none
        // assigned both bits are set.
        uint32_t flags = colourMask;
        bool shown = true, edit = true;
        for (int c = 0; c < colours; ++c) {
            const int b = view->GetBand(c);
            if (b == -1)
                continue;
            if (!view->IsShowBand(c))
                shown = false;
            if (!raster->IsEditBand(b))
                edit = false;
        }
        data->flags = flags | (shown ? kBandShownBit : 0) | (edit ? kBandEditBit : 0);
        return data->flags;
    }
    uint32_t flags = raster->IsEditBand(data->band) ? kBandEditBit : 0;
    // A band may feed several channels: in the first and third it gets 1 + 4 = 5. One of them
    // being shown is enough to mark the band as shown.
    for (int c = 0; c < colours; ++c)
        if (view->GetBand(c) == data->band) {
            flags |= channelBits[c];
            if (view->IsShowBand(c))
                flags |= kBandShownBit;
        }
    if (view->alphaGetBand() == data->band) {
        flags |= kBandAlphaBit;
        if (view->alphaIsShow())
            flags |= kBandShownBit;
    }
    data->flags = flags;
    return flags;
}

// The opposite direction of ReadRowFlags: writes a row's flags into the raster's edit state and
// display channels. Callers hold the document's lock.
void CBandsListBox::ApplyRow(int row)
{
    BAND_ROW* data = RowData(row);
    Ckor_Raster* raster = Raster();
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    if (!data || !view || columnCount < 1)
        return;
    // The composite row has no band of its own. It passes its shown and edit bits to each row with
    // a colour channel and applies that row; rows with a negative band are skipped, so the call
    // does not recurse further.
    if (data->band < 0) {
        for (int r = 0; r < count(); ++r) {
            BAND_ROW* other = RowData(r);
            if (!other || other->band < 0 || !(other->flags & colourMask))
                continue;
            other->flags = (other->flags & ~(kBandShownBit | kBandEditBit)) | (data->flags & (kBandShownBit | kBandEditBit));
            ApplyRow(r);
        }
        return;
    }
    const int b = data->band;
    const int show = (data->flags & kBandShownBit) ? 32 : 0;
    raster->SetEditBand(b, (data->flags & kBandEditBit) ? 1 : 0);
    for (int c = 0; c < columnCount - 1; ++c) {
        // Setting a bit puts this band into the channel in place of the one before. The other
        // band's row still carries its old bit until its flags are read again, as
        // RebuildThumbnails does.
        if (data->flags & channelBits[c]) {
            view->SetBand(c, b);
            view->ShowBand(c, show);
        } else if (view->GetBand(c) == b) {
            // The bit is off but the channel still shows this band, so the channel is emptied;
            // channels of other bands are left alone.
            view->SetBand(c, -1);
        }
    }
    if (data->flags & kBandAlphaBit) {
        view->alphaSetBand(b);
        view->alphaShow(show);
    } else if (view->alphaGetBand() == b) {
        view->alphaSetBand(-1);
    }
}

// Derives the role of each band from the channels it feeds, then copies the live description into
// the list's own, so that pictures made afterwards see the new state.
void CBandsListBox::RecomputeRoles()
{
    Ckor_Raster* raster = Raster();
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    if (!info || !view || !imageInfo)
        return;
    const int bands = std::min(imageInfo->GetBandCount(), info->GetBandCount());
    // The roles are set back first because the loop below only adds bits; without this a band
    // would keep the role of a channel it has left. A band in two channels collects both.
    for (int b = 0; b < bands; ++b)
        info->GetBand(b)->role = 1;
    for (int c = 0; c < columnCount - 1; ++c) {
        const int b = view->GetBand(c);
        if (b >= 0 && b < bands)
            info->GetBand(b)->role |= static_cast<uint32_t>(view->GetTypeBand(c));
    }
    const int alpha = view->alphaGetBand();
    // The type of the alpha channel is asked under the last column's number.
    if (alpha >= 0 && alpha < bands && columnCount > 0)
        info->GetBand(alpha)->role |= static_cast<uint32_t>(view->GetTypeBand(columnCount - 1));
    *imageInfo = *info;
}

// Makes the pictures anew and reads the flags again while the rows stay in place, so BAND_ROW
// pointers held by the caller remain valid.
void CBandsListBox::RebuildThumbnails()
{
    RemoveToolTips();
    for (int r = 0; r < count(); ++r) {
        if (BAND_ROW* data = RowData(r)) {
            data->thumbnail.reset();
            data->thumbnail = MakeThumbnail(this, r);
            ReadRowFlags(r);
        }
    }
}

// Works out the cells of a row in fixed columns from the left, with the channel cells set against
// the right edge. Painting and RowAt both call it, so what is drawn and what is hit agree.
void CBandsListBox::LayoutRow(BAND_ROW* data, const QRect& rect) const
{
    const int l = rect.left(), t = rect.top(), r = rect.left() + rect.width(), b = rect.top() + rect.height();
    data->eyeCell = Edges(l, t, 26, b);
    data->eyeMark = Edges(l + 4, t + 5, 26 - 4, b - 5);
    data->thumbCell = Edges(26, t, 60, b);
    // A column is 56/3 pixels wide, and multiplying first keeps the rounding small. With a right
    // edge of 300 and 4 columns the cells begin at 223, 241, 260 and 279, and the last ends at
    // 297, 3 short of the edge.
    const int channelsLeft = r - 3 - columnCount * 56 / 3;
    data->channelsArea = Edges(channelsLeft, t + 4, r - 3, b - 4);
    const int nameLeft = 62;
    // In a very narrow list the channels would begin before the name does; the name area then
    // becomes empty instead of having a negative width.
    const int nameRight = std::max(nameLeft, channelsLeft - 3 - 2);
    data->nameArea = Edges(nameLeft, t + 2, nameRight, b - 2);
    for (int c = 0; c < 5; ++c) {
        const int left = channelsLeft + c * 56 / 3;
        // Cells past the mode's columns are empty rectangles, which contain no point.
        data->channelCells[c] = c < columnCount ? Edges(left, t + 4, left + 18, b - 4) : QRect();
    }
}

// Finds the row under a point and, as a side effect, lays it out: callers test the cells right
// after this call. A point outside the rows gives -1.
int CBandsListBox::RowAt(const QPoint& point)
{
    for (int r = 0; r < count(); ++r) {
        const QRect rect = visualItemRect(item(r));
        if (rect.contains(point)) {
            if (BAND_ROW* data = RowData(r))
                LayoutRow(data, rect);
            return r;
        }
    }
    return -1;
}

// Changes only the stored flags; the raster follows when ApplyRow is called for the row.
void CBandsListBox::SetRowFlags(int row, uint32_t flags)
{
    if (BAND_ROW* data = RowData(row))
        data->flags = flags;
}

// Acts on the cell hit: the eye switches visibility, a channel cell assigns or frees the channel,
// picture and name switch the edit state. Each flips bits in the row, applies them and brings the
// composite row into line.
void CBandsListBox::Click(const QPoint& point)
{
    if (!layer || !document)
        return;
    const int row = RowAt(point);
    BAND_ROW* data = RowData(row);
    if (!data)
        return;
    if (!document->LockDocument(2, nullptr, -1, 0))
        return;
    Ckor_Raster* raster = Raster();
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    Ckor_Layers* layers = LayersOf(document);
    const int layerIndex = layers ? layers->GetLayerNum(layer->GetObjectA()) : -1;
    auto firstComposite = [this]() -> BAND_ROW* {
        for (int r = 0; r < count(); ++r)
            if (BAND_ROW* d = RowData(r); d && d->band == -1)
                return d;
        return nullptr;
    };
    if (view && data->eyeMark.contains(point)) {
        // A band in no channel has nothing to show or hide, so a click on its eye is ignored.
        if (data->flags & (colourMask | kBandAlphaBit)) {
            data->flags ^= kBandShownBit;
            ApplyRow(row);
            if (data->flags & colourMask)
                if (BAND_ROW* composite = firstComposite()) {
                    // The composite row's bit is worked out again from the channels and only
                    // stored, not applied: one hidden channel clears it, but must not hide the
                    // others.
                    bool all = true;
                    for (int c = 0; c < columnCount - 1; ++c)
                        if (view->GetBand(c) != -1 && !view->IsShowBand(c))
                            all = false;
                    composite->flags = all ? composite->flags | kBandShownBit : composite->flags & ~kBandShownBit;
                }
            viewport()->repaint();
            document->InvalidateViews(1, layerIndex);
        }
    } else if (view && data->channelsArea.contains(point)) {
        // The channel cells of the composite row only show the mode and take no clicks.
        if (data->band >= 0) {
            for (int c = 0; c < columnCount; ++c)
                if (data->channelCells[c].contains(point)) {
                    data->flags ^= channelBits[c];
                    // A newly assigned channel is to be visible at once. If the click took the
                    // band out of its last channel, the bit disappears again when the flags are
                    // read back below.
                    data->flags |= kBandShownBit;
                    // The order matters: the channels are changed first, the roles follow from the
                    // channels, and the thumbnails are drawn from both.
                    ApplyRow(row);
                    RecomputeRoles();
                    RebuildThumbnails();
                    viewport()->repaint();
                    document->InvalidateViews(1, layerIndex);
                    break;
                }
        }
    } else if (view && (data->thumbCell.contains(point) || data->nameArea.contains(point))) {
        // For the composite row, ApplyRow carries this bit on to all bands in colour channels. The
        // views are not redrawn, as neither channels nor visibility change.
        data->flags ^= kBandEditBit;
        ApplyRow(row);
        if (data->flags & colourMask)
            if (BAND_ROW* composite = firstComposite()) {
                bool all = true;
                for (int c = 0; c < columnCount - 1; ++c)
                    if (const int b = view->GetBand(c); b != -1 && !raster->IsEditBand(b))
                        all = false;
                composite->flags = all ? composite->flags | kBandEditBit : composite->flags & ~kBandEditBit;
            }
        viewport()->repaint();
    }
    // All branches end here; a return inside one of them would leave the document locked.
    document->UnlockDocument(2, nullptr, -1);
}

void CBandsListBox::DoubleClick(const QPoint& point)
{
    if (!layer || !document)
        return;
    const int row = RowAt(point);
    BAND_ROW* data = RowData(row);
    if (!data || !data->nameArea.contains(point))
        return;
    if (!document->LockDocument(2, nullptr, -1, 0))
        return;
    Ckor_Raster* raster = Raster();
    // Row 0 is the composite row unless the raster is grey, and its text is made up by the list,
    // so it cannot be renamed. The lock covers only the start; Commit takes its own when the name
    // is written.
    if (raster && (raster->GetColorMode() == OV_COLOR_GRAY || row != 0))
        StartRename(row);
    document->UnlockDocument(2, nullptr, -1);
}

void CBandsListBox::StartRename(int row)
{
    BAND_ROW* data = RowData(row);
    Ckor_Raster* raster = Raster();
    if (!data || !raster || !imageInfo)
        return;
    const bool grey = imageInfo->GetColorMode() == OV_COLOR_GRAY;
    if (row == 0 && !grey)
        return;
    const int band = grey ? row : row - 1;
    COV_ImageInfo* info = raster->GetImageInfo();
    if (!info || band < 0 || band >= info->GetBandCount())
        return;
    // Laid out again because the editor is placed by nameArea, and the row may have moved or
    // changed its width since the last layout.
    LayoutRow(data, visualItemRect(item(row)));
    QRect rect = data->nameArea;
    rect.setTop(rect.top() + 5);
    rect.setBottom(rect.bottom() - 4);
    // Commit uses both values, so they have to be right before the editor is shown and gets the
    // focus.
    editor->row = row;
    editor->cancelled = 0;
    editor->setFont(font());
    // Taken from the live description and not from the row's copy, so the editing starts from the
    // current name.
    editor->setText(QString::fromStdString(ov::Cp1251FieldToUtf8(info->GetBand(band)->name, 128)));
    editor->selectAll();
    editor->setGeometry(rect);
    editor->raise();
    editor->show();
    editor->setFocus();
}

// Notes where and on which band the menu was opened, then builds it with each entry enabled or
// not. The fields must be set first, because enable functions such as SplitComplexBandsEnable read
// them while the entries are added.
std::unique_ptr<QMenu> CBandsListBox::BuildContextMenu(const QPoint& point)
{
    if (!layer)
        return nullptr;
    menuPoint = point;
    const int row = RowAt(point);
    BAND_ROW* data = RowData(row);
    // A click beside the name gives -1, just as the composite row does; the single-band split then
    // refuses to run, and the complex ones take the edit bands.
    contextBand = data && data->nameArea.contains(point) ? data->band : -1;
    highlightedBand = contextBand;
    viewport()->repaint();

    ov::ResourceModuleScope own(&Strings());
    auto menu = std::make_unique<QMenu>(this);
    Ckor_fncFunctions* functions = FunctionsOf(kor);
    // The last argument picks the command from commandIds. The number travels in the action's data
    // and comes back to RunMenuCommand.
    auto add = [&](QMenu* into, int text, int command) {
        QAction* action = into->addAction(QString::fromStdString(Text(text)));
        action->setData(commandIds[command]);
        // A function without an enable callback counts as enabled; a command that is not
        // registered has a negative index and is greyed out below.
        bool enabled = true;
        const int index = functions ? functions->GetFuncIndexByID(commandIds[command]) : -1;
        OV_FUNCTION_IDENTIFY record;
        std::memset(&record, 0, sizeof(record));
        if (index >= 0 && functions->GetFunctionInfo(index, &record) == 1 && record.enable) {
            CCmdUI update(commandIds[command], true);
            enabled = record.enable(kor, &update);
        }
        action->setEnabled(enabled && index >= 0);
    };
    add(menu.get(), IDS_BAND_MENU_NEW, 0);
    add(menu.get(), IDS_BAND_MENU_DUPLICATE, 1);
    add(menu.get(), IDS_BAND_MENU_PASTE, 2);
    QMenu* split = menu->addMenu(QString::fromStdString(Text(IDS_BAND_MENU_SPLIT)));
    add(split, IDS_BAND_MENU_SPLIT_CURRENT, 4);
    add(split, IDS_BAND_MENU_SPLIT_EDIT, 5);
    QMenu* complex = menu->addMenu(QString::fromStdString(Text(IDS_BAND_MENU_COMPLEX)));
    add(complex, IDS_BAND_MENU_COMPLEX_RE, 6);
    add(complex, IDS_BAND_MENU_COMPLEX_IM, 7);
    add(complex, IDS_BAND_MENU_COMPLEX_ALL, 8);
    menu->addSeparator();
    add(menu.get(), IDS_BAND_MENU_MODEL, 9);
    menu->addSeparator();
    add(menu.get(), IDS_BAND_MENU_DELETE, 3);
    return menu;
}

// Takes the highlight away first, then runs the command by its number; 0 or an unknown number does
// nothing. contextBand stays set, as the split commands read it.
void CBandsListBox::RunMenuCommand(unsigned int id)
{
    highlightedBand = -1;
    viewport()->repaint();
    Ckor_fncFunctions* functions = FunctionsOf(kor);
    const int index = functions && id ? functions->GetFuncIndexByID(id) : -1;
    if (index >= 0)
        functions->DoFunction(index, nullptr, 0);
}

void CBandsListBox::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        Click(event->position().toPoint());
}

void CBandsListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        DoubleClick(event->position().toPoint());
}

void CBandsListBox::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = BuildContextMenu(event->pos());
    if (!menu)
        return;
    // The chosen action belongs to the menu, so its data must be read before menu goes out of
    // scope. It is null when the menu was closed without a choice.
    QAction* chosen = RunMenu(menu.get(), event->globalPos());
    highlightedBand = -1;
    viewport()->repaint();
    if (chosen)
        RunMenuCommand(chosen->data().toUInt());
}

bool CBandsListBox::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = RowAt(help->pos());
        BAND_ROW* data = RowData(row);
        // The hint appears over the eye of a band that feeds no channel: 31 is 1 + 2 + 4 + 8 + 16,
        // all channel bits with alpha.
        if (data && data->eyeCell.contains(help->pos()) && !(data->flags & (kBandShownBit | 31))) {
            ov::ResourceModuleScope own(&Strings());
            QToolTip::showText(help->globalPos(), QString::fromStdString(Text(IDS_BAND_UNDEFINED)), viewport());
        } else {
            QToolTip::hideText();
        }
        // Handled in either case, so the base class shows no tool tip of its own.
        return true;
    }
    return QListWidget::viewportEvent(event);
}

// A replacement for showing the menu, shared by all lists; while it is empty, RunMenu opens the
// menu and waits for the choice.
std::function<QAction*(QMenu*, const QPoint&)>& CBandsListBox::MenuRunner()
{
    static std::function<QAction*(QMenu*, const QPoint&)> runner;
    return runner;
}

QAction* CBandsListBox::RunMenu(QMenu* menu, const QPoint& globalPoint)
{
    if (MenuRunner())
        return MenuRunner()(menu, globalPoint);
    return menu->exec(globalPoint);
}

// ------------------------------------------------------------------ pictures

QImage CBandsListBox::ChannelTile(int column) const
{
    QImage tile(12, 12, QImage::Format_ARGB32);
    tile.fill(Qt::transparent);
    const ModeColumns* columns = ColumnsOf(imageInfo ? imageInfo->GetColorMode() : 0);
    // A column the mode does not have gives a fully transparent tile of the usual size.
    if (!columns || column < 0 || column >= columns->count)
        return tile;
    QPainter p(&tile);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(QColor::fromRgba(columns->colours[column]));
    p.drawRect(0, 0, 11, 11);
    QFont font = p.font();
    font.setPixelSize(9);
    font.setBold(true);
    p.setFont(font);
    const QColor fill = QColor::fromRgba(columns->colours[column]);
    // Keeps the letter readable: the light alpha grey with lightness 216 gets black, the dark K
    // column with 48 gets white.
    p.setPen(fill.lightness() > 140 ? Qt::black : Qt::white);
    p.drawText(QRect(0, 0, 12, 12), Qt::AlignCenter, QString::fromLatin1(columns->letters[column]));
    return tile;
}

QImage CBandsListBox::ShownMark()
{
    QImage mark(11, 11, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient ball(QPointF(4, 4), 6);
    ball.setColorAt(0, QColor(240, 240, 240));
    ball.setColorAt(1, QColor(110, 110, 110));
    p.setPen(QColor(80, 80, 80));
    p.setBrush(ball);
    // The half-pixel offset puts the one-pixel outline on whole pixels, which keeps the smoothed
    // edge crisp and within the 11 x 11 image.
    p.drawEllipse(QRectF(0.5, 0.5, 10, 10));
    return mark;
}

// ------------------------------------------------------------------ drawing

CBandsRowDelegate::CBandsRowDelegate(CBandsListBox* list)
    : QStyledItemDelegate(list)
    , m_list(list)
{
}

QSize CBandsRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // The height repeats the size hint Refill gives each item; the list uses uniform item sizes,
    // so the two must agree.
    return QSize(100, CBandsListBox::kRowHeight);
}

void CBandsRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    BAND_ROW* data = m_list->RowData(index.row());
    if (!data)
        return;
    const QPalette& pal = m_list->palette();
    const QRect rect = option.rect;
    // Done on each painting, so that the cells follow a changed width before anything is drawn
    // into them.
    m_list->LayoutRow(data, rect);
    p->save();
    p->fillRect(rect.adjusted(-1, -1, 1, 1), pal.color(QPalette::Button));
    auto raised = [&](const QRect& r) { qDrawWinPanel(p, r, pal, false); };
    auto etched = [&](const QRect& r) { qDrawShadePanel(p, r, pal, true, 1); };
    auto bump = [&](const QRect& r) { qDrawShadePanel(p, r, pal, false, 1); };

    raised(data->eyeCell);
    etched(data->eyeMark);
    if (data->thumbnail) {
        const int top = rect.top() + (rect.height() - layersfx::kThumbHeight) / 2;
        // The picture is 32 wide in a cell of 34 that begins at 26, so it is drawn from 27 and
        // centred vertically.
        p->drawImage(QPoint(26 + (34 - 32) / 2, top), data->thumbnail->ToImage());
    }
    bump(data->thumbCell);
    const QRect nameCell = Edges(60, rect.top(), rect.left() + rect.width(), rect.top() + rect.height());
    p->setPen(pal.color(QPalette::Light));
    p->drawLine(nameCell.topLeft(), nameCell.topRight());
    p->setPen(pal.color(QPalette::Dark));
    p->drawLine(nameCell.bottomLeft(), nameCell.bottomRight());
    p->drawLine(nameCell.topRight(), nameCell.bottomRight());
    if (data->band >= 0)
        etched(data->channelsArea);
    else
        raised(data->channelsArea);
    p->setPen(pal.color(QPalette::Mid));
    p->drawLine(data->nameArea.right() + 2, data->nameArea.top(), data->nameArea.right() + 2, data->nameArea.bottom());

    for (int c = 0; c < m_list->columnCount; ++c) {
        QRect cell = data->channelCells[c];
        const QImage tile = m_list->ChannelTile(c);
        // A band's row shows a tile only in the channels the band feeds, inside a button-like
        // frame; the composite row shows every tile of the mode.
        if (data->band >= 0) {
            raised(cell);
            cell.adjust(1, 1, -1, -1);
            etched(cell);
            if (data->flags & m_list->channelBits[c])
                p->drawImage(QPoint(cell.left() + (cell.width() - 12) / 2, cell.top() + (cell.height() - 12) / 2), tile);
        } else {
            cell.adjust(1, 2, -1, -2);
            p->drawImage(QPoint(cell.left() + (cell.width() - 12) / 2, cell.top() + (cell.height() - 12) / 2), tile);
            etched(cell);
        }
    }

    QColor text = pal.color(QPalette::WindowText);
    if (data->flags & kBandShownBit) {
        const QRect& m = data->eyeMark;
        // Three states: a ball for a shown band, an empty mark for one that is hidden but feeds a
        // channel, and a diagonal line with greyed text for one in no channel.
        p->drawImage(QPoint(m.left() + (m.width() - 11) / 2, m.top() + (m.height() - 11) / 2), CBandsListBox::ShownMark());
    } else if (!(data->flags & 31)) {
        const QRect m = data->eyeMark.adjusted(2, 2, -2, -2);
        p->setPen(pal.color(QPalette::Dark));
        p->drawLine(m.topLeft(), m.bottomRight());
        p->setPen(pal.color(QPalette::Light));
        p->drawLine(m.topLeft() + QPoint(1, 0), m.bottomRight() + QPoint(1, 0));
        text = pal.color(QPalette::Disabled, QPalette::WindowText);
    }
    if (data->flags & kBandEditBit) {
        p->fillRect(data->nameArea, pal.color(QPalette::Highlight));
        // An edit band has the highlight behind its name. The text colour still tells whether it
        // feeds a channel, replacing the greyed colour chosen above.
        text = (data->flags & 31) ? pal.color(QPalette::ButtonText) : pal.color(QPalette::HighlightedText);
    }
    const QFontMetrics metrics(m_list->font());
    QRect textRect(data->nameArea.left() + 4, data->nameArea.top() + (data->nameArea.height() - metrics.height()) / 2,
                   0, metrics.height());
    textRect.setRight(data->nameArea.right() - 2);
    // Cuts the text rectangle to the name area, so that a font taller than the row or a narrow
    // list does not make it larger than the area.
    textRect &= data->nameArea;
    p->setFont(m_list->font());
    p->setPen(text);
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
    // Without the test for -1 the composite row, whose band is also -1, would be highlighted
    // whenever no band is.
    if (m_list->highlightedBand != -1 && m_list->highlightedBand == data->band) {
        bump(data->nameArea);
        // Combining with white inverts what is there, so this has to come after the text;
        // restore() below sets the normal drawing mode again.
        p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p->fillRect(data->nameArea, Qt::white);
    }
    p->restore();
}
