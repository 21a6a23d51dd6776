#pragma once
// The band list of the bands panel: one 28-pixel row per band of the raster layer the panel
// shows, in every colour mode but grey a composite row first. A row has an eye cell (the band is
// shown), a thumbnail, the band's name and one cell per display channel of the colour mode plus
// the alpha channel. Clicks assign bands to channels, show or hide them and mark edit bands; a
// double click on a name renames the band in place; the context menu runs the band commands.

#include <QLineEdit>
#include <QListWidget>
#include <QRect>
#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "BandThumbnails.h"
#include "raster/BandRecord.h"

class CBandsListBox;
class CKOR;
class COV_ImageInfo;
class Ckor_Document;
class Ckor_Layer;
class Ckor_Raster;
class QMenu;

// Row flag bits: channel bits 1, 2, 4, 8, then alpha, shown and edit.
inline constexpr uint32_t kBandAlphaBit = 16, kBandShownBit = 32, kBandEditBit = 64;

// What one row carries; owned by its list item.
struct BAND_ROW {
    uint32_t flags = 0;
    int32_t band = -1;
    std::unique_ptr<BandDib> thumbnail;
    RE_BAND_IMAGE_INFO record{};
    QRect channelCells[5];
    QRect eyeCell, eyeMark, thumbCell, nameArea, channelsArea;
};

// The in-place name editor: Enter commits, Escape cancels, losing the focus commits.
class CEditName : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditName(CBandsListBox* list);
    void Commit();

    int row = 0;
    int cancelled = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CBandsListBox* m_list;
};

class CBandsListBox : public QListWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 28;
    static constexpr int kCommandCount = 10;

    CBandsListBox();
    ~CBandsListBox() override;

    CKOR* kor = nullptr;
    int contextBand = -1;
    int highlightedBand = -1;
    uint32_t colourMask = 0;
    uint32_t channelBits[5] = {0, 0, 0, 0, 0};
    Ckor_Document* document = nullptr;
    Ckor_Layer* layer = nullptr;
    unsigned int commandIds[kCommandCount] = {};
    std::unique_ptr<COV_ImageInfo> imageInfo;
    int columnCount = 0;
    QPoint menuPoint;
    CEditName* editor = nullptr;

    void Refill();
    uint32_t ReadRowFlags(int row);
    void ApplyRow(int row);
    void RecomputeRoles();
    void RebuildThumbnails();
    // The tip of an undisplayable band is found from the rows' eye cells when it is asked for,
    // so there are no tools to remove.
    void RemoveToolTips() {}
    void SetupColumns();
    std::string ModeName() const;
    void StartRename(int row);

    // The row's data; null for a row outside the list or without data.
    BAND_ROW* RowData(int row) const;
    int RowCount() const { return count(); }
    // The geometry of a row laid out in its item rectangle (also stores it in the row).
    void LayoutRow(BAND_ROW* data, const QRect& rect) const;
    // The row under a point of the viewport; -1 for none.
    int RowAt(const QPoint& point);
    Ckor_Raster* Raster() const;
    // The 12 x 12 tile of a column of the current mode and the 11 x 11 mark of a shown band.
    QImage ChannelTile(int column) const;
    static QImage ShownMark();

    // The mouse handlers' work at a viewport point (what tests call too).
    void Click(const QPoint& point);
    void DoubleClick(const QPoint& point);
    // The context menu as it opens at a viewport point; null when the list shows no layer.
    std::unique_ptr<QMenu> BuildContextMenu(const QPoint& point);
    // Runs a chosen entry's command and clears the highlight.
    void RunMenuCommand(unsigned int id);
    // How a context menu is run: exec at the point, or the test's choice.
    static std::function<QAction*(QMenu*, const QPoint&)>& MenuRunner();
    static QAction* RunMenu(QMenu* menu, const QPoint& globalPoint);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void ClearRows();
    void SetRowFlags(int row, uint32_t flags);
};

// Paints a row as the list's data says.
class CBandsRowDelegate : public QStyledItemDelegate {
public:
    explicit CBandsRowDelegate(CBandsListBox* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CBandsListBox* m_list;
};
