/*
 * Lets the user pick a pixel type for each band of the document's raster layers. SetDocument comes
 * first, then exec fills the layer list and copies the current band types into m_bandTypes, one
 * vector per entry of m_layers. The grid is redrawn from that copy whenever the layer or a type
 * changes. A click in the type column places one shared combo over the cell, and its choice goes
 * back into the copy; nothing here writes to the rasters themselves.
 */
#include "CompoundBandsDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ImageCommon.h"
#include "ImageStrings.h"
#include "context/Document.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/Attributes.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace imagefx {

// The name strings have consecutive ids, so type 1 takes the first and type 10 the first plus 9.
// Other numbers give an empty text, which the grid relies on for an unknown type.
std::string GetPixelTypeName(int pixelType)
{
    if (pixelType < 1 || pixelType > 10)
        return {};
    return Text(IDS_IMG_TYPE_NAME_FIRST + pixelType - 1);
}

// The row picture: bitmap 1331 with its light grey as the transparent colour.
QIcon RowIcon()
{
    QPixmap picture(":/px_image/bitmaps/1331.png");
    if (picture.isNull())
        return {};
    picture.setMask(picture.createMaskFromColor(QColor(192, 192, 192)));
    return QIcon(picture);
}

}  // namespace imagefx

namespace {

QString BandText(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

CGrid::CGrid(CDlgCompoundBands* owner)
    : QTableWidget(owner)
    , m_owner(owner)
{
    setObjectName("3022");
    setColumnCount(2);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    verticalHeader()->hide();
    setIconSize(QSize(20, 20));
}

void CGrid::mousePressEvent(QMouseEvent* event)
{
    setFocus();
    const QModelIndex index = indexAt(event->position().toPoint());
    // Remembered before the combo opens, because OnTypeSelChange later asks for this row to know
    // which band to change. Clicks outside the cells store -1.
    m_hitRow = index.isValid() ? index.row() : -1;
    m_hitColumn = index.isValid() ? index.column() : -1;
    if (m_hitRow >= 0 && m_hitColumn == 1)
        m_owner->ShowTypeCombo(m_hitRow);
    // Not passed on: clicks neither select rows nor start editing.
    event->accept();
}

// As a child of the viewport, the combo shares the coordinates of visualRect, so a cell's
// rectangle can be used as its geometry unchanged.
CGridCombo::CGridCombo(CGrid* grid)
    : QComboBox(grid->viewport())
    , m_grid(grid)
{
    setObjectName("4000");
}

void CGridCombo::hidePopup()
{
    QComboBox::hidePopup();
    if (!m_picked) {
        // Closed without a choice: the cell keeps its type and the grid takes the focus back.
        m_grid->viewport()->update();
        m_grid->setFocus();
        hide();
    }
    m_picked = false;
}

void CGridCombo::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    // Opening the list also takes the focus from the combo. Hiding it at that moment would take
    // the list away, so it hides just when no list is showing.
    if (!view()->isVisible())
        hide();
}

CDlgCompoundBands::CDlgCompoundBands(QWidget* parent)
    : QDialog(parent)
{
    using imagefx::Text;
    setObjectName("3010");
    setWindowTitle(BandText(Text(IDS_IMG_CB_TITLE)));
    auto* top = new QHBoxLayout;
    auto* layersGroup = new QGroupBox(BandText(Text(IDS_IMG_CB_LAYERS_GROUP)), this);
    auto* layersBox = new QVBoxLayout(layersGroup);
    m_layerCombo = new QComboBox(layersGroup);
    m_layerCombo->setObjectName("3021");
    m_layerCombo->setMinimumWidth(270);
    layersBox->addWidget(m_layerCombo);
    top->addWidget(layersGroup, 1);
    auto* buttons = new QVBoxLayout;
    auto* accept = new QPushButton(BandText(Text(IDS_IMG_CB_ACCEPT)), this);
    accept->setObjectName("1");
    accept->setDefault(true);
    auto* reject = new QPushButton(BandText(Text(IDS_IMG_CB_REJECT)), this);
    reject->setObjectName("2");
    buttons->addWidget(accept);
    buttons->addWidget(reject);
    buttons->addStretch();
    top->addLayout(buttons);
    auto* bandsGroup = new QGroupBox(BandText(Text(IDS_IMG_CB_BANDS_GROUP)), this);
    auto* bandsBox = new QVBoxLayout(bandsGroup);
    m_grid = new CGrid(this);
    // The layout moves the grid under bandsGroup, so its parent() is no longer the dialog; CGrid
    // reaches the dialog through m_owner.
    bandsBox->addWidget(m_grid);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(bandsGroup, 1);
    resize(423, 265);
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(reject, &QPushButton::clicked, this, &QDialog::reject);
    // A layer change rebuilds the grid from the kept types, so edits made for one layer survive a
    // visit to another.
    connect(m_layerCombo, &QComboBox::currentIndexChanged, this, [this](int) { RefreshBandGrid(); });
}

CDlgCompoundBands::~CDlgCompoundBands() = default;

// Keeps bare pointers and reads nothing yet; both objects must outlive the dialog's use of them.
void CDlgCompoundBands::SetDocument(CKOR* context, Ckor_Document* document)
{
    m_context = context;
    m_document = document;
}

// The first call fills the dialog and gives Rejected without showing it if that fails. Once
// filled, later calls keep the layer list and the types already chosen.
int CDlgCompoundBands::exec()
{
    if (!m_initialised && !OnInitDialog())
        return QDialog::Rejected;
    return QDialog::exec();
}

bool CDlgCompoundBands::OnInitDialog()
{
    m_initialised = true;
    if (!FillLayerList()) {
        imagefx::MessageBox(imagefx::Text(IDS_IMG_DOC_ACCESS_ERROR), true);
        return false;
    }
    // Items inserted before the current one shift it, so after the sorted filling the first line
    // has to be selected explicitly.
    if (m_layerCombo->count() > 0)
        m_layerCombo->setCurrentIndex(0);
    InitBandGrid();
    return true;
}

bool CDlgCompoundBands::FillLayerList()
{
    if (!m_context || !m_document)
        return false;
    const std::string title = m_document->GetTitle();
    // Keeps the inserts from refreshing the grid over a half-built list. Each way out from here
    // has to unblock the signals again, or a later layer change would go unnoticed.
    m_layerCombo->blockSignals(true);
    m_layerCombo->clear();
    m_layers.clear();
    // Held until the function returns, so the whole walk over the layers runs under it.
    imagefx::DocumentLock lock(m_document, imagefx::kUseLock, 0);
    if (!lock.Held()) {
        m_layerCombo->blockSignals(false);
        return false;
    }
    Ckor_Layers* layers = m_document->GetLayers();
    // Without a layer collection the index starts at -1 and the loop is skipped, leaving an empty
    // list that still counts as success.
    for (int i = layers ? layers->GetNumFirstEditLayer("RASTER") : -1; i >= 0;
         i = layers->GetNumNextEditLayer(i, "RASTER")) {
        Ckor_Layer* layer = layers->GetLayer(i);
        Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
        COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
        if (!info || info->GetBandCount() < 1)
            continue;
        std::string name;
        if (Ckor_Attributes* attributes = layer->GetAttributes())
            if (Ckor_AttributeValue* item = attributes->Item("Название")) {
                // Zeroed beforehand, so a value that writes nothing reads as an empty name.
                char buffer[256] = {};
                item->GetString(buffer, sizeof(buffer));
                name = buffer;
            }
        // The list is sorted by its text: the item goes before the first with a greater one.
        const QString text = BandText(title + " - " + name);
        // With "A" and "C" in the list, "B" stops at 1 and lands between them. Equal texts go
        // after those already there, keeping the layer order among them.
        int at = 0;
        while (at < m_layerCombo->count() && QString::compare(m_layerCombo->itemText(at), text) <= 0)
            ++at;
        m_layerCombo->insertItem(at, text, QVariant::fromValue(static_cast<void*>(raster)));
        // Layers are kept in document order while the combo is sorted, so the two indexes do not
        // match. The raster pointer in the item data links them, through TypesOfRaster.
        m_layers.push_back(layer);
    }
    m_layerCombo->blockSignals(false);
    return true;
}

void CDlgCompoundBands::InitBandGrid()
{
    m_typeCombo = new CGridCombo(m_grid);
    m_typeCombo->setGeometry(10, 10, 190, 990);
    m_typeCombo->hide();
    m_typeCombo->setFont(m_grid->font());
    // The item data holds the type number, one more than the index, so reading and writing types
    // does not depend on the position in the list.
    for (int k = 0; k < 10; ++k)
        m_typeCombo->addItem(BandText(imagefx::GetPixelTypeName(k + 1)), k + 1);
    connect(m_typeCombo, &QComboBox::activated, this, [this](int index) { OnTypeSelChange(index); });
    m_grid->setHorizontalHeaderLabels({BandText(imagefx::Text(IDS_IMG_BAND_COLUMN)), BandText(imagefx::Text(IDS_IMG_TYPE_COLUMN))});
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    SizeColumns();
    m_bandTypes.clear();
    for (Ckor_Layer* layer : m_layers) {
        std::vector<int> types;
        Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
        if (COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr)
            for (int b = 0; b < info->GetBandCount(); ++b)
                types.push_back(static_cast<int>(info->bands[b].pixelType));
        // Pushed even when empty: entry i has to belong to m_layers[i], and a skipped layer would
        // shift all that follow.
        m_bandTypes.push_back(std::move(types));
    }
    // Selecting the first layer may have refreshed the grid before m_bandTypes was filled, with
    // the types left blank; this pass shows them.
    RefreshBandGrid();
}

void CDlgCompoundBands::SizeColumns()
{
    const int width = m_grid->viewport()->width();
    // One third for the band, two thirds for the type: a width of 300 gives 100 and 200. Integer
    // division may leave a pixel free at the right.
    m_grid->setColumnWidth(0, width / 3);
    m_grid->setColumnWidth(1, width * 2 / 3);
}

void CDlgCompoundBands::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The viewport has its final width once the dialog is laid out, so the widths set during the
    // filling are worked out again here.
    SizeColumns();
}

void CDlgCompoundBands::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    SizeColumns();
}

std::vector<int>* CDlgCompoundBands::TypesOfRaster(Ckor_Raster* raster)
{
    // A null raster ends the loop at once, and the second bound covers the time before the types
    // are filled. The returned pointer holds until m_bandTypes is changed in size.
    for (size_t i = 0; raster && i < m_layers.size() && i < m_bandTypes.size(); ++i)
        if (Ckor_Layer::GetRaster(m_layers[i]) == raster)
            return &m_bandTypes[i];
    return nullptr;
}

void CDlgCompoundBands::RefreshBandGrid()
{
    auto* raster = static_cast<Ckor_Raster*>(m_layerCombo->currentData().value<void*>());
    // Emptied before the checks, so that an early return leaves a blank grid and not the previous
    // layer's bands.
    m_grid->setRowCount(0);
    if (!raster)
        return;
    COV_ImageInfo info(imagefx::AppOf(m_context));
    if (!raster->GetRasterInfo(&info) || info.GetBandCount() < 1)
        return;
    std::vector<int>* types = TypesOfRaster(raster);
    const QIcon icon = imagefx::RowIcon();
    m_grid->setRowCount(info.GetBandCount());
    for (int b = 0; b < info.GetBandCount(); ++b) {
        auto* name = new QTableWidgetItem(icon, BandText(ov::Cp1251ToUtf8(info.bands[b].name)));
        m_grid->setItem(b, 0, name);
        // Band names come from the raster, but types come from the edited copy. A band without a
        // stored type gets 0, whose name is empty.
        const int type = types && static_cast<size_t>(b) < types->size() ? (*types)[static_cast<size_t>(b)] : 0;
        m_grid->setItem(b, 1, new QTableWidgetItem(BandText(imagefx::GetPixelTypeName(type))));
    }
}

void CDlgCompoundBands::ShowTypeCombo(int row)
{
    if (m_layerCombo->currentIndex() < 0 || !m_typeCombo)
        return;
    const QRect cell = m_grid->visualRect(m_grid->model()->index(row, 1));
    std::vector<int>* types = TypesOfRaster(static_cast<Ckor_Raster*>(m_layerCombo->currentData().value<void*>()));
    if (types && static_cast<size_t>(row) < types->size()) {
        // Searches by type number and preselects the cell's current type; an unknown one leaves
        // the last selection. Setting the index by code does not emit activated, so
        // OnTypeSelChange does not run.
        const int at = m_typeCombo->findData((*types)[static_cast<size_t>(row)]);
        if (at >= 0)
            m_typeCombo->setCurrentIndex(at);
    }
    m_typeCombo->setGeometry(cell);
    m_typeCombo->raise();
    m_typeCombo->show();
    m_typeCombo->setFocus();
    m_typeCombo->showPopup();
}

void CDlgCompoundBands::OnTypeSelChange(int comboIndex)
{
    m_typeCombo->MarkPicked();
    std::vector<int>* types = TypesOfRaster(static_cast<Ckor_Raster*>(m_layerCombo->currentData().value<void*>()));
    const int row = m_grid->HitRow();
    // The row comes from the last click in the grid, and the bounds are checked since it may be -1
    // or lie beyond the stored bands.
    if (types && row >= 0 && static_cast<size_t>(row) < types->size() && comboIndex >= 0)
        (*types)[static_cast<size_t>(row)] = m_typeCombo->itemData(comboIndex).toInt();
    // Runs after the store, as the grid takes its texts from the stored types.
    RefreshBandGrid();
    m_grid->setFocus();
    m_typeCombo->hide();
}

void CDlgCompoundBands::OnTypeSelCancel()
{
    m_grid->viewport()->update();
    m_grid->setFocus();
}
