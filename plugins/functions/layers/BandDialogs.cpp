/*
 * Builds the dialogs by hand and keeps their results in public fields that the band commands read
 * after the dialog closes. In the new band dialog, edits flow from the controls into a working
 * record, while the alpha rule pushes values back into the controls. The paste dialog is a chain:
 * filling the documents fills the layers, which fills the bands, and the chosen vector is the one
 * source for both the check marks and the list of chosen bands. Guard flags mark the times when
 * code, not the user, changes a control, since Qt sends many of the same signals for both. Open
 * documents are walked under a use lock, and a document that refuses it is passed over.
 */
#include "BandDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "LayersCommon.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "registry/RegisterClasses.h"

using namespace layersfx;

namespace layersfx {

// The table starts at type 1, so type 3 reads entry 2, and a type outside 1 to 10 gives an empty
// text. The order matters beyond the wording: the type combo box is filled from it, and its row
// plus 1 is stored as the pixel type.
const char* PixelTypeText(int type)
{
    static const char* const texts[10] = {
        "Целый беззнаковый (1 байт)", "Целый знаковый (1 байт)",       "Целый беззнаковый (2 байта)",
        "Целый знаковый (2 байта)",   "Целый беззнаковый (4 байта)",   "Целый знаковый (4 байта)",
        "Действительный (4 байта)",   "Действительный удвоенный (8 байт)", "Комплексный (8 байт)",
        "Комплексный удвоенный (16 байт)"};
    return type >= 1 && type <= 10 ? texts[type - 1] : "";
}

// The change model dialog stores -1 when no row is selected, and such a value comes out as
// "UNDEFINE".
const char* ModelName(int model)
{
    static const char* const names[6] = {"Grayscale", "RGB", "HSB", "HLS", "LAB", "CMYK"};
    return model >= 1 && model <= 6 ? names[model - 1] : "UNDEFINE";
}

std::string BandName(Ckor_Layer* layer, int band)
{
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    if (!info || band < 0 || band >= info->GetBandCount())
        return {};
    // The operand of sizeof is not evaluated, so GetBand is called once here. The stored name is a
    // fixed CP1251 field, hence the size passed along.
    return ov::Cp1251FieldToUtf8(info->GetBand(band)->name, sizeof info->GetBand(band)->name);
}

}  // namespace layersfx

namespace {

// The captions are written as UTF-8 literals, so they are converted explicitly.
QString Q(const char* text)
{
    return QString::fromUtf8(text);
}

// The layout makes the content a child of the box, and the box gets its own parent when the caller
// adds it to a layout.
QGroupBox* Group(const char* title, QWidget* content)
{
    auto* box = new QGroupBox(Q(title));
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

// A raster without bands does not count. A true result also tells the caller that the raster and
// its image description exist, which Walk relies on.
bool IsRasterLayer(Ckor_Layer* layer)
{
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    return raster && raster->GetImageInfo() && raster->GetImageInfo()->GetBandCount() > 0;
}

}  // namespace

// ------------------------------------------------------------------ new band

CDlgNewBand::CDlgNewBand(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("3008"));
    setWindowTitle(Q("Новый канал"));
    m_fill = new QLineEdit;
    m_fill->setObjectName(QStringLiteral("3019"));
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("3017"));
    // CP1251 takes one byte per character, so 127 characters and a closing zero fit a name field
    // of 128 bytes.
    m_name->setMaxLength(127);
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("3018"));
    // Rows are added in type order, so row 0 is pixel type 1 and row 9 is type 10; the code below
    // converts with plus or minus 1.
    for (int t = 1; t <= 10; ++t)
        m_type->addItem(Q(PixelTypeText(t)));
    m_alpha = new QCheckBox(Q("Альфа канал"));
    m_alpha->setObjectName(QStringLiteral("3031"));
    auto* buttons = new QDialogButtonBox;
    QPushButton* create = buttons->addButton(Q("Создать"), QDialogButtonBox::AcceptRole);
    create->setObjectName(QStringLiteral("1"));
    QPushButton* cancel = buttons->addButton(Q("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    // accept is virtual, so this connection reaches CDlgNewBand::accept and its check of the fill
    // text.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Group("Заливка", m_fill));
    layout->addWidget(Group("Имя канала", m_name));
    layout->addWidget(Group("Тип пиксела", m_type));
    layout->addWidget(m_alpha);
    layout->addWidget(buttons);

    // textChanged is also sent for setText, so m_writing keeps the values that the code itself
    // writes from being taken for user edits.
    connect(m_name, &QLineEdit::textChanged, this, [this] {
        if (m_writing || !ReadControls())
            return;
        ov::Utf8ToCp1251Field(m_name->text().toStdString(), working.name, sizeof working.name);
    });
    connect(m_fill, &QLineEdit::textChanged, this, [this] {
        if (m_writing || !ReadControls())
            return;
        working.background = fill;
    });
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_writing || !ReadControls())
            return;
        // Row -1 means no selection and leaves the type as it was.
        if (index >= 0)
            working.pixelType = static_cast<uint32_t>(index + 1);
    });
    // clicked comes from the user and is not sent by setChecked, so WriteControls cannot start
    // this rule again.
    connect(m_alpha, &QCheckBox::clicked, this, [this] {
        if (m_writing)
            return;
        // The result can be ignored: alpha is read before the fill is parsed, and AlphaRule then
        // sets a fill that WriteControls puts in place of the text.
        ReadControls();
        AlphaRule();
        WriteControls();
    });
}

// Call this after templateRecord is set and before the dialog is shown; the constructor leaves the
// controls without the template's values.
void CDlgNewBand::Open()
{
    working = templateRecord;
    fill = templateRecord.background;
    alpha = templateRecord.role == OV_BAND_ALPHA ? 1 : 0;
    // Without the guard, the first change would run ReadControls, which would replace alpha with
    // the state of a check box not yet set.
    m_writing = true;
    m_type->setCurrentIndex(static_cast<int>(templateRecord.pixelType) - 1);
    m_name->setText(QString::fromStdString(ov::Cp1251FieldToUtf8(templateRecord.name, sizeof templateRecord.name)));
    m_writing = false;
    // The rule settles role, type and fill from alpha, and only then do fill and check box go to
    // the controls.
    AlphaRule();
    WriteControls();
}

// Keeps type, fill and role in step with alpha. A normal band takes its fill from
// working.background; an alpha band is held to the template's pixel type and filled with the
// maximum of that type's default range. The background is not changed here, so with a background
// of 10, checking alpha shows the maximum and unchecking it shows 10 again, unless the fill was
// edited in between.
void CDlgNewBand::AlphaRule()
{
    m_writing = true;
    m_type->setCurrentIndex(static_cast<int>(working.pixelType) - 1);
    m_writing = false;
    if (!alpha) {
        fill = working.background;
        working.role = 1;
    } else {
        // The type is overwritten, not set aside, so a type picked before alpha was checked does
        // not return when it is unchecked.
        working.pixelType = templateRecord.pixelType;
        double minimum = 0, maximum = 0;
        int levels = 0;
        COV_ImageInfo::GetDefaultRange(static_cast<int>(working.pixelType), &minimum, &maximum, &levels);
        fill = maximum;
        m_writing = true;
        m_type->setCurrentIndex(static_cast<int>(working.pixelType) - 1);
        m_writing = false;
        working.role = OV_BAND_ALPHA;
    }
}

bool CDlgNewBand::ReadControls()
{
    // Alpha is updated even when the fill text is refused, while fill keeps the last number that
    // was read.
    alpha = m_alpha->isChecked() ? 1 : 0;
    double value = 0;
    // The fill is a number in the C locale; any other text is refused.
    if (!ov::ParseDouble(m_fill->text().trimmed().toStdString(), value))
        return false;
    fill = value;
    return true;
}

void CDlgNewBand::WriteControls()
{
    // Covers the textChanged signal of setText, which would otherwise write an alpha band's
    // maximum into working.background and lose the earlier fill.
    m_writing = true;
    m_fill->setText(QString::fromStdString(ov::FormatShortest(fill)));
    m_alpha->setChecked(alpha != 0);
    m_writing = false;
}

void CDlgNewBand::accept()
{
    // A fill text that is no number keeps the dialog open. The read also brings fill up to date
    // with the text before the command uses it.
    if (!ReadControls())
        return;
    QDialog::accept();
}

// ------------------------------------------------------------------ colour model

CDlgChangeModel::CDlgChangeModel(int currentModel, QWidget* parent)
    : QDialog(parent)
    , model(currentModel)
{
    setObjectName(QStringLiteral("3010"));
    setWindowTitle(Q("Изменение цветовой модели"));
    m_models = new QComboBox;
    m_models->setObjectName(QStringLiteral("3020"));
    for (const char* name : {"Модель Grayscale", "Модель RGB", "Модель HSB", "Модель HLS", "Модель LAB", "Модель CMYK"})
        m_models->addItem(Q(name));
    // The row is set before the signal is connected, so a model outside 1 to 6 shows no selection
    // yet stays unchanged in the field until the user picks a row. Model 2 selects row 1.
    m_models->setCurrentIndex(model >= 1 && model <= 6 ? model - 1 : -1);
    m_recalculate = new QCheckBox(Q("Пересчёт"));
    m_recalculate->setObjectName(QStringLiteral("3021"));
    // Agrees with the initial 1 of recalculate, since the connection made later does not report
    // this change.
    m_recalculate->setChecked(true);
    auto* set = new QPushButton(Q("Установить"));
    set->setObjectName(QStringLiteral("1"));
    set->setDefault(true);
    // There is no cancel button; closing the window or pressing Escape rejects the dialog.
    connect(set, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_models, &QComboBox::currentIndexChanged, this, [this](int index) { model = index >= 0 ? index + 1 : -1; });
    connect(m_recalculate, &QCheckBox::toggled, this, [this](bool on) { recalculate = on ? 1 : 0; });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_models);
    layout->addWidget(m_recalculate);
    layout->addWidget(set);
}

// ------------------------------------------------------------------ paste bands

CDlgPasteBands::CDlgPasteBands(CKOR* context, Ckor_Document* document, Ckor_Layer* layer, QWidget* parent)
    : QDialog(parent)
    , kor(context)
    , destinationDocument(document)
    , destinationLayer(layer)
{
    setObjectName(QStringLiteral("3013"));
    setWindowTitle(Q("Выбор каналов для вставки"));
    m_documents = new QComboBox;
    m_documents->setObjectName(QStringLiteral("3013"));
    m_layers = new QComboBox;
    m_layers->setObjectName(QStringLiteral("3023"));
    m_bands = new QTreeWidget;
    m_bands->setObjectName(QStringLiteral("3024"));
    m_bands->setColumnCount(2);
    m_bands->setHeaderHidden(true);
    m_bands->setRootIsDecorated(false);
    // Column 0 holds just the check box; the band name stands in the stretched column 1.
    m_bands->header()->resizeSection(0, 20);
    m_bands->header()->setStretchLastSection(true);
    m_chosen = new QTreeWidget;
    m_chosen->setObjectName(QStringLiteral("3030"));
    m_chosen->setColumnCount(3);
    m_chosen->setHeaderLabels({Q("Документ"), Q("Слой"), Q("Канал")});
    m_chosen->setRootIsDecorated(false);
    m_chosen->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPalette palette = m_chosen->palette();
    palette.setColor(QPalette::Base, QColor(0xEB, 0xEB, 0xEB));
    m_chosen->setPalette(palette);

    auto button = [](const char* text, const char* id) {
        auto* b = new QPushButton(Q(text));
        b->setObjectName(QString::fromLatin1(id));
        // Buttons in a dialog are auto-default in Qt; with that off, Enter pressed elsewhere in
        // the dialog does not click one of them.
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* automatic = button("Автовыбор", "3004");
    QPushButton* all = button("Выделить всё", "3029");
    QPushButton* none = button("Снять всё", "3028");
    QPushButton* paste = button("Вставить", "1");
    QPushButton* cancel = button("Отменить", "2");
    connect(automatic, &QPushButton::clicked, this, &CDlgPasteBands::AutoSelect);
    connect(all, &QPushButton::clicked, this, &CDlgPasteBands::SelectAll);
    connect(none, &QPushButton::clicked, this, &CDlgPasteBands::ClearAll);
    connect(paste, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Group("Документы", m_documents), 0, 0);
    grid->addWidget(Group("Слои", m_layers), 1, 0);
    grid->addWidget(Group("Каналы", m_bands), 2, 0);
    grid->addWidget(Group("Список выбранных каналов", m_chosen), 0, 1, 3, 1);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {automatic, all, none})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(paste);
    row->addWidget(cancel);
    grid->addLayout(row, 3, 0, 1, 2);

    connect(m_documents, &QComboBox::currentIndexChanged, this, [this] { FillLayers(); });
    connect(m_layers, &QComboBox::currentIndexChanged, this, [this] { FillBands(); });
    // itemChanged is also sent when code sets a text, flag or check state, hence m_filling. Rows
    // are created in band order, so the row number is the band index.
    connect(m_bands, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (m_filling || column != 0)
            return;
        OnBandChanged(m_bands->indexOfTopLevelItem(item), item->checkState(0) == Qt::Checked);
    });
    // Comes last, because the fill chain needs all the widgets to exist.
    FillDocuments();
}

// With no current row the data is an invalid variant, which converts to a null pointer. The combo
// box holds plain pointers and does not own the documents.
Ckor_Document* CDlgPasteBands::SelectedDocument() const
{
    return static_cast<Ckor_Document*>(m_documents->currentData().value<void*>());
}

Ckor_Layer* CDlgPasteBands::SelectedLayer() const
{
    return static_cast<Ckor_Layer*>(m_layers->currentData().value<void*>());
}

// Lists the open documents that have at least one raster layer with bands, then starts the chain
// of layers and bands.
void CDlgPasteBands::FillDocuments()
{
    m_filling = true;
    m_documents->clear();
    Ckor_MainApp* app = AppOf(kor);
    for (Ckor_Document* d = app ? app->GetNextDocument(nullptr) : nullptr; d; d = app->GetNextDocument(d)) {
        // A document that cannot be locked for use is left out of the list.
        if (!d->LockDocument(2, nullptr, -1, 0))
            continue;
        bool hasRaster = false;
        Ckor_Layers* layers = LayersOf(d);
        // The search ends at the first raster layer found.
        for (int i = 0; layers && i < layers->GetNumberLayers() && !hasRaster; ++i)
            hasRaster = IsRasterLayer(layers->GetLayer(i));
        d->UnlockDocument(2, nullptr, -1);
        if (hasRaster)
            m_documents->addItem(QString::fromStdString(d->GetTitle()), QVariant::fromValue<void*>(d));
    }
    m_filling = false;
    m_documents->setCurrentIndex(m_documents->count() > 0 ? 0 : -1);
    // Called directly, because setCurrentIndex sends no signal when the row is already current.
    // The first item added to an empty combo box becomes current by itself, and with no documents
    // the layer list still has to be cleared.
    FillLayers();
}

void CDlgPasteBands::FillLayers()
{
    m_filling = true;
    m_layers->clear();
    Ckor_Document* d = SelectedDocument();
    // With no document or a refused lock the list stays empty, and the band list is then emptied
    // as well.
    if (d && d->LockDocument(2, nullptr, -1, 0)) {
        Ckor_Layers* layers = LayersOf(d);
        for (int i = 0; layers && i < layers->GetNumberLayers(); ++i) {
            Ckor_Layer* layer = layers->GetLayer(i);
            if (IsRasterLayer(layer))
                m_layers->addItem(QString::fromStdString(LayerName(layer)), QVariant::fromValue<void*>(layer));
        }
        d->UnlockDocument(2, nullptr, -1);
    }
    m_filling = false;
    m_layers->setCurrentIndex(m_layers->count() > 0 ? 0 : -1);
    // Direct for the same reason as in FillDocuments: the index may not change, yet the bands must
    // be rebuilt.
    FillBands();
}

void CDlgPasteBands::FillBands()
{
    m_filling = true;
    m_bands->clear();
    Ckor_Layer* layer = SelectedLayer();
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    // No layer, raster or description counts as 0 bands and leaves the list empty.
    const int count = raster && raster->GetImageInfo() ? raster->GetImageInfo()->GetBandCount() : 0;
    for (int b = 0; b < count; ++b) {
        auto* item = new QTreeWidgetItem(m_bands);
        item->setText(1, QString::fromStdString(BandName(layer, b)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so each one starts unchecked
        // and SyncChecks then marks those already chosen.
        item->setCheckState(0, Qt::Unchecked);
    }
    m_bands->resizeColumnToContents(1);
    m_filling = false;
    SyncChecks();
}

// Adds or removes one band of the selected layer. Entries are matched by layer and band, so a band
// is not added twice, and new ones go to the end: checking band 2 and then band 0 gives the order
// 2, 0, which is the order handed to CopyBands.
void CDlgPasteBands::OnBandChanged(int row, bool checked)
{
    Ckor_Layer* layer = SelectedLayer();
    if (!layer || row < 0)
        return;
    auto same = [&](const RE_BAND_INFO_COPY& r) { return r.layer == layer && r.band == row; };
    if (checked) {
        if (std::none_of(chosen.begin(), chosen.end(), same))
            chosen.push_back(RE_BAND_INFO_COPY{SelectedDocument(), layer, row});
    } else {
        std::erase_if(chosen, same);
    }
    // Only the list of chosen bands needs rebuilding, since the check mark was already changed by
    // the user.
    RebuildChosen();
}

void CDlgPasteBands::Walk(bool editOnly, bool skipDestination)
{
    // The walk starts from nothing, so bands checked by hand before are dropped unless the walk
    // finds them again.
    chosen.clear();
    Ckor_MainApp* app = AppOf(kor);
    for (Ckor_Document* d = app ? app->GetNextDocument(nullptr) : nullptr; d; d = app->GetNextDocument(d)) {
        if (!d->LockDocument(2, nullptr, -1, 0))
            continue;
        Ckor_Layers* layers = LayersOf(d);
        for (int i = 0; layers && i < layers->GetNumberLayers(); ++i) {
            Ckor_Layer* layer = layers->GetLayer(i);
            if (!IsRasterLayer(layer) || (skipDestination && layer == destinationLayer))
                continue;
            Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
            // The description needs no null test here, because IsRasterLayer has already made sure
            // of it.
            for (int b = 0; b < raster->GetImageInfo()->GetBandCount(); ++b)
                if (!editOnly || raster->IsEditBand(b))
                    chosen.push_back(RE_BAND_INFO_COPY{d, layer, b});
        }
        d->UnlockDocument(2, nullptr, -1);
    }
    // The vector was replaced as a whole, so both views of it are brought up to date.
    SyncChecks();
    RebuildChosen();
}

// Takes the bands that IsEditBand accepts in every layer except the destination, so the target's
// own bands are not pasted back into it.
void CDlgPasteBands::AutoSelect()
{
    Walk(true, true);
}

// Takes all bands, including those of the destination layer, from the documents that grant the
// lock.
void CDlgPasteBands::SelectAll()
{
    Walk(false, false);
}

void CDlgPasteBands::ClearAll()
{
    // Unlike the walks, clearing depends on the destination document's lock: if that is refused,
    // the choice stays as it is.
    if (!destinationDocument || !destinationDocument->LockDocument(2, nullptr, -1, 0))
        return;
    chosen.clear();
    SyncChecks();
    RebuildChosen();
    destinationDocument->UnlockDocument(2, nullptr, -1);
}

// Sets the check marks of the shown layer from chosen, so a choice survives switching to another
// layer and back.
void CDlgPasteBands::SyncChecks()
{
    Ckor_Layer* layer = SelectedLayer();
    // Each setCheckState that changes a mark sends itemChanged; unguarded, it would go to
    // OnBandChanged and rebuild the list of chosen bands row by row.
    m_filling = true;
    for (int row = 0; row < m_bands->topLevelItemCount(); ++row) {
        const bool on = std::any_of(chosen.begin(), chosen.end(),
                                    [&](const RE_BAND_INFO_COPY& r) { return r.layer == layer && r.band == row; });
        m_bands->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
}

void CDlgPasteBands::RebuildChosen()
{
    // Clearing the tree loses the scroll position, so it is read first and put back at the end. If
    // the new list is shorter, the scroll bar limits the value to its range.
    const int vertical = m_chosen->verticalScrollBar()->value();
    const int horizontal = m_chosen->horizontalScrollBar()->value();
    // Painting is held back so that the emptied list does not flicker while the rows are added.
    m_chosen->setUpdatesEnabled(false);
    m_chosen->clear();
    for (const RE_BAND_INFO_COPY& r : chosen) {
        auto* item = new QTreeWidgetItem(m_chosen);
        item->setText(0, r.document ? QString::fromStdString(r.document->GetTitle()) : QString());
        item->setText(1, QString::fromStdString(LayerName(r.layer)));
        item->setText(2, QString::fromStdString(BandName(r.layer, r.band)));
    }
    m_chosen->setUpdatesEnabled(true);
    m_chosen->verticalScrollBar()->setValue(vertical);
    m_chosen->horizontalScrollBar()->setValue(horizontal);
}
