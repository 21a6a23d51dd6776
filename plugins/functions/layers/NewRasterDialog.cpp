/*
 * Runs the dialog for a new raster layer and turns its entries into pixel sizes, a band layout and
 * a georeference. The size lives in m_format as pixel counts plus a resolution per inch; the edits
 * only show it in the chosen units, and typing converts back. A format comes from a fixed table,
 * the clipboard or the active raster layer. SetContext must precede exec, which fills the lists
 * and loads the stored settings once. OnOK checks the entries, sets the result fields and saves
 * the settings.
 */
#include "NewRasterDialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QSlider>

#include <cinttypes>
#include <cmath>
#include <cstring>

#include "LayersCommon.h"
#include "LayersStrings.h"
#include "NewLayers.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ColorDialog.h"
#include "core/Attributes.h"
#include "document/Clipboard.h"
#include "document/NewDocumentDialog.h"
#include "geo/GeoInfo.h"
#include "geo/UnitsOfMeasure.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"
#include "platform/Numbers.h"
#include "raster/DibUtils.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace {

// Unit codes as fnc_UOM and TransformUnit take them. The preset helpers add small numbers to
// kMillimetre, so these three have to stay consecutive.
constexpr int kMillimetre = 10001;
constexpr int kCentimetre = 10002;
constexpr int kInch = 10003;
// Positions of the special rows in kFormats. They are also list indexes and get stored in the
// settings, so they must move together with the table.
constexpr int kDefaultEntry = 2;
constexpr int kClipboardEntry = 3;
constexpr int kActiveLayerEntry = 4;

// One ready-made format. Width and height are pixel counts and the resolution is per inch,
// whatever the units say; the units only choose how the values are shown. Letter, for example,
// holds 2550 by 3300 at 300, which is 8.5 by 11 inches.
struct FormatRow {
    const char* name;
    int64_t width;
    uint8_t widthUnit;
    int64_t height;
    uint8_t heightUnit;
    double resolution;
    uint8_t resolutionUnit;
};

// Entries 3 and 4 are computed; separators and they hold zeros (3 and 4 with unit 2). The unit
// columns name the paper units, not places in the kernel's unit list: a size unit 1, 2 or 3 is
// millimetres, centimetres or inches (0 pixels), a resolution unit 0, 1 or 2 is per millimetre,
// centimetre or inch. PresetSizeEntry and PresetResolutionEntry find them in the lists.
constexpr FormatRow kFormats[layersfx::kNewRasterFormatCount] = {
    {"Определить...", 0, 0, 0, 0, 0, 2},
    {"_", 0, 0, 0, 0, 0, 0},
    {"По умолчанию", 454, 2, 340, 2, 72, 2},
    {"Из буфера обмена", 0, 0, 0, 0, 0, 2},
    {"Аналогично активному слою", 0, 0, 0, 0, 0, 2},
    {"_", 0, 0, 0, 0, 0, 0},
    {"Letter", 2550, 3, 3300, 3, 300, 2},
    {"Legal", 2550, 3, 4200, 3, 300, 2},
    {"Tabloid", 3300, 3, 5100, 3, 300, 2},
    {"_", 0, 0, 0, 0, 0, 0},
    {"2 x 3", 600, 3, 900, 3, 300, 2},
    {"4 x 6", 1200, 3, 1800, 3, 300, 2},
    {"5 x 7", 1500, 3, 2100, 3, 300, 2},
    {"8 x 10", 2400, 3, 3000, 3, 300, 2},
    {"_", 0, 0, 0, 0, 0, 0},
    {"640 x 480", 640, 0, 480, 0, 72, 2},
    {"800 x 600", 800, 0, 600, 0, 72, 2},
    {"1024 x 768", 1024, 0, 768, 0, 72, 2},
    {"468 x 60 web banner", 468, 0, 60, 0, 72, 2},
    {"_", 0, 0, 0, 0, 0, 0},
    {"720 x 540 Std. NTSC 601", 720, 0, 540, 0, 72, 2},
    {"720 x 534 Std. NTSC DV/DVD", 720, 0, 534, 0, 72, 2},
    {"864 x 486 Wide NTSC 601", 864, 0, 486, 0, 72, 2},
    {"864 x 480 Wide NTSC DV\\DVD", 864, 0, 480, 0, 72, 2},
    {"768 x 576 Std. PAL", 768, 0, 576, 0, 72, 2},
    {"1024 x 576 Wide PAL", 1024, 0, 576, 0, 72, 2},
    {"1280 x 720 HDTV 720p", 1280, 0, 720, 0, 72, 2},
    {"1920 x 1080 HDTV 1080i", 1920, 0, 1080, 0, 72, 2},
    {"_", 0, 0, 0, 0, 0, 0},
    {"A4", 2480, 1, 3508, 1, 300, 2},
    {"A3", 3508, 1, 4961, 1, 300, 2},
    {"_", 0, 0, 0, 0, 0, 0},
    {"B5", 2079, 1, 2953, 1, 300, 2},
    {"B4", 2953, 1, 4169, 1, 300, 2},
    {"B3", 4169, 1, 5906, 1, 300, 2},
};

// The order carries meaning: entry + 1 is the colour mode, and entries 0 and 5 are the ones with a
// band count other than three.
const char* const kColorModels[] = {"Серое", "RGB", "HSB", "HLS", "LAB", "CMYK"};
// Entry + 1 is the pixel type, and EntryPixelBytes uses the same order, so a new type has to be
// added in both places.
const char* const kPixelTypes[] = {
    "1 байт без знака", "1 байт со знаком", "2 байта без знака", "2 байта со знаком", "4 байта без знака",
    "4 байта со знаком", "действительное число", "действительное удв. точности", "действительное комплексное",
    "комплексное удв. точности",
};

// A separator is a row whose name starts with an underscore, so no real format may begin with one.
// An entry out of range is not a separator.
bool IsFormatSeparator(int entry)
{
    return entry >= 0 && entry < layersfx::kNewRasterFormatCount && kFormats[entry].name[0] == '_';
}

// The unit code of an entry of the size-unit list (entry 0 is pixels).
int SizeUnitCode(int entry)
{
    // Entry 0 has no unit code. ShowSize and SideTyped deal with pixels themselves and only come
    // here with entry 1 or higher.
    return fnc_UOM::GetCodeUom(entry - 1);
}

int ResolutionUnitCode(int entry)
{
    return fnc_UOM::GetCodeUom(entry);
}

// The entries of the size-unit and resolution-unit lists that show a unit code.
int SizeUnitEntry(int code)
{
    // The reverse of SizeUnitCode; a code the unit list does not know falls back to pixels.
    const int index = fnc_UOM::GetUomIndex(code);
    return index < 0 ? 0 : index + 1;
}

int ResolutionUnitEntry(int code)
{
    // This list has no pixel entry in front, so the index is used unshifted and an unknown code
    // falls back to the first unit.
    const int index = fnc_UOM::GetUomIndex(code);
    return index < 0 ? 0 : index;
}

uint8_t PresetSizeEntry(uint8_t unit)
{
    // Pixels have no code and are handled apart. Unit 2 gives 10001 + 2 - 1 = 10002, centimetres,
    // which is then looked up in the list.
    return static_cast<uint8_t>(unit == 0 ? 0 : SizeUnitEntry(kMillimetre + unit - 1));
}

uint8_t PresetResolutionEntry(uint8_t unit)
{
    // Counts from 0, not from 1 as the size units do: unit 2 gives 10001 + 2 = 10003, per inch.
    return static_cast<uint8_t>(ResolutionUnitEntry(kMillimetre + unit));
}

int ProjectionUnit(const CGeoInfo* geo)
{
    // The unit in which the georeference's pixel size is measured; code 10000 is used when there
    // is no georeference or no projection.
    return geo && geo->GetGeoProjection() ? geo->GetGeoProjection()->GetUnit() : 10000;
}

QString Utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// The smallest band count of a colour-model entry; 0 without a selection.
int SmallestBandCount(int entry)
{
    if (entry < 0)
        return 0;
    // Grey needs one band, CMYK four, the other models three. OnOK uses this as the lower limit
    // for the typed count.
    return entry == 0 ? 1 : entry == 5 ? 4 : 3;
}

// Bytes per pixel of a pixel-type entry.
int EntryPixelBytes(int entry)
{
    // In the order of kPixelTypes; an entry out of range, such as -1 for no selection, counts as
    // one byte.
    static const int bytes[] = {1, 1, 2, 2, 4, 4, 4, 8, 8, 16};
    return entry >= 0 && entry < 10 ? bytes[entry] : 1;
}

}  // namespace

namespace layersfx {

const char* NewRasterFormatName(int entry)
{
    return entry >= 0 && entry < kNewRasterFormatCount ? kFormats[entry].name : "";
}

// Copies a table row and translates its paper units into list entries, so the result can go
// straight to the combo boxes. An entry out of range gives an all-zero format, which OnOK would
// refuse.
NEW_RASTER_FORMAT NewRasterPreset(int entry)
{
    NEW_RASTER_FORMAT f{};
    if (entry < 0 || entry >= kNewRasterFormatCount)
        return f;
    const FormatRow& row = kFormats[entry];
    f.width = row.width;
    f.widthUnit = PresetSizeEntry(row.widthUnit);
    f.height = row.height;
    f.heightUnit = PresetSizeEntry(row.heightUnit);
    f.resolution = row.resolution;
    f.resolutionUnit = PresetResolutionEntry(row.resolutionUnit);
    return f;
}

int SizeUnitCount()
{
    // One more than the resolution list, for the pixel entry in front.
    return fnc_UOM::GetCountUom() + 1;
}

int ResolutionUnitCount()
{
    return fnc_UOM::GetCountUom();
}

// Reads the stored record field by field, padding included, and leaves the target untouched on
// failure. Width and height are not checked here, because OnOK refuses pixel counts below 1.
bool ReadNewRasterFormat(const void* data, size_t size, NEW_RASTER_FORMAT* out)
{
    if (!data || !out || size != sizeof(NEW_RASTER_FORMAT))
        return false;
    ov::ByteReader in(data, size);
    NEW_RASTER_FORMAT f{};
    f.width = in.I64();
    f.widthUnit = in.U8();
    in.ReadBytes(f.padding1, sizeof f.padding1);
    f.height = in.I64();
    f.heightUnit = in.U8();
    in.ReadBytes(f.padding2, sizeof f.padding2);
    f.resolution = in.F64();
    f.resolutionUnit = in.U8();
    in.ReadBytes(f.padding3, sizeof f.padding3);
    // The units serve as list entries later, so each must lie within its own list. The size lists
    // have one entry more than the resolution list.
    if (!in.Ok() || f.widthUnit >= SizeUnitCount() || f.heightUnit >= SizeUnitCount() ||
        f.resolutionUnit >= ResolutionUnitCount() || !std::isfinite(f.resolution))
        return false;
    *out = f;
    return true;
}

// Writes the fields in exactly the order ReadNewRasterFormat expects: three groups of an
// eight-byte value, a unit byte and its padding. The buffer must hold the full record.
void WriteNewRasterFormat(const NEW_RASTER_FORMAT& f, void* out48)
{
    ov::ByteWriter out(out48, sizeof(NEW_RASTER_FORMAT));
    out.I64(f.width);
    out.U8(f.widthUnit);
    out.WriteBytes(f.padding1, sizeof f.padding1);
    out.I64(f.height);
    out.U8(f.heightUnit);
    out.WriteBytes(f.padding2, sizeof f.padding2);
    out.F64(f.resolution);
    out.U8(f.resolutionUnit);
    out.WriteBytes(f.padding3, sizeof f.padding3);
}

int64_t PixelsFromValue(double pixels)
{
    // Adding a half before the truncating cast rounds to the nearest pixel: 453.6 becomes 454 and
    // 453.4 becomes 453.
    const double rounded = pixels + 0.5;
    // A 64-bit conversion of anything larger would be undefined; OK refuses the 0.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9007199254740992.0)
        return 0;
    return static_cast<int64_t>(rounded);
}

}  // namespace layersfx

using namespace layersfx;

CColorButton::CColorButton(QWidget* parent)
    : QPushButton(parent)
{
}

void CColorButton::SetColor(ov::COLORREF color)
{
    m_color = color;
    // Only schedules a repaint; the colour shows when paintEvent runs.
    update();
}

void CColorButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    // Painted after the base class so that the button face does not cover it; the inset of two
    // pixels keeps the frame visible.
    painter.fillRect(rect().adjusted(2, 2, -2, -2),
                     QColor(ov::GetRValue(m_color), ov::GetGValue(m_color), ov::GetBValue(m_color)));
}

// Creates the widgets, their layout and the connections. Lists that depend on the document, and
// all stored values, wait for InitDialog, because SetContext has not been called yet.
CNewRaster::CNewRaster(Ckor_MainFrame* frame, QWidget* parent)
    : QDialog(parent)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("9"));
    setWindowTitle(QStringLiteral("Новый растровый слой"));
    // Without a frame there is no georeference, and every later use of m_geoInfo checks for that.
    // With one, the projection starts in centimetres, so OnOK computes the pixel size in that
    // unit.
    if (frame) {
        m_geoInfo = std::make_unique<CGeoInfo>(frame->GetApp());
        m_geoInfo->InitialGeoInfo(static_cast<COV_ImageInfo*>(nullptr));
        if (m_geoInfo->GetGeoProjection())
            m_geoInfo->GetGeoProjection()->SetUnit(kCentimetre);
    }
    // Gives a widget its numeric control id as object name and returns it with its own type, so it
    // can be assigned directly.
    const auto named = [](auto* widget, int id) {
        widget->setObjectName(QString::number(id));
        return widget;
    };
    m_nameEdit = named(new QLineEdit(this), 1000);
    m_formatList = named(new CComboBoxWS(this), 3001);
    m_sizeText = named(new QLabel(this), 3010);
    m_widthEdit = named(new QLineEdit(this), 3000);
    m_widthUnit = named(new QComboBox(this), 3003);
    m_heightEdit = named(new QLineEdit(this), 3002);
    m_heightUnit = named(new QComboBox(this), 3005);
    m_resolutionEdit = named(new QLineEdit(this), 3006);
    m_resolutionUnit = named(new QComboBox(this), 3007);
    m_colorModel = named(new QComboBox(this), 3009);
    m_bandEdit = named(new QLineEdit(this), 3008);
    m_pixelTypeList = named(new QComboBox(this), 3012);
    m_blendList = named(new QComboBox(this), 1003);
    m_opacityEdit = named(new QLineEdit(this), 1007);
    m_opacitySlider = named(new QSlider(Qt::Horizontal, this), 1004);
    m_groupList = named(new QComboBox(this), 1005);
    m_visibleCheck = named(new QCheckBox(QStringLiteral("Видимый"), this), 1001);
    m_transparentCheck = named(new QCheckBox(QStringLiteral("Прозрачный"), this), 3032);
    m_colorButton = named(new CColorButton(this), 3011);
    m_colorButton->setText(QStringLiteral("Цвет"));

    // Separators take up a list position like any other row, which keeps the list index equal to
    // the kFormats index throughout the dialog.
    for (int i = 0; i < kNewRasterFormatCount; ++i) {
        if (IsFormatSeparator(i))
            m_formatList->insertSeparator(i);
        else
            m_formatList->addItem(QString::fromUtf8(kFormats[i].name));
    }
    for (const char* model : kColorModels)
        m_colorModel->addItem(QString::fromUtf8(model));
    for (const char* type : kPixelTypes)
        m_pixelTypeList->addItem(QString::fromUtf8(type));

    auto* size = new QGroupBox(QStringLiteral("Размер изображения"), this);
    auto* sizeGrid = new QGridLayout(size);
    // The helper below advances this counter by reference, so it has to be reset before each new
    // grid.
    int row = 0;
    const auto add = [&](QGridLayout* grid, const char* label, QWidget* field, QWidget* unit) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
        // A field without a unit stretches over the unit column.
        grid->addWidget(field, row, 1, 1, unit ? 1 : 2);
        if (unit)
            grid->addWidget(unit, row, 2);
        ++row;
    };
    add(sizeGrid, "Размер:", m_sizeText, new QLabel(QStringLiteral("Мб"), this));
    add(sizeGrid, "Ширина:", m_widthEdit, m_widthUnit);
    add(sizeGrid, "Высота:", m_heightEdit, m_heightUnit);
    add(sizeGrid, "Разрешение:", m_resolutionEdit, m_resolutionUnit);
    add(sizeGrid, "Цветовая модель:", m_colorModel, nullptr);
    add(sizeGrid, "Количество цветовых каналов:", m_bandEdit, nullptr);
    add(sizeGrid, "Тип пиксела:", m_pixelTypeList, nullptr);
    sizeGrid->addWidget(m_colorButton, row++, 1);
    sizeGrid->addWidget(m_transparentCheck, row++, 1);
    auto* more = new QGroupBox(QStringLiteral("Дополнительно"), this);
    auto* moreGrid = new QGridLayout(more);
    row = 0;
    add(moreGrid, "Режим:", m_blendList, nullptr);
    add(moreGrid, "Прозрачн.:", m_opacityEdit, new QLabel(QStringLiteral("%"), this));
    moreGrid->addWidget(m_opacitySlider, row++, 1, 1, 2);
    add(moreGrid, "Группировать:", m_groupList, nullptr);
    moreGrid->addWidget(m_visibleCheck, row++, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    auto* grid = new QGridLayout(this);
    row = 0;
    add(grid, "Название:", m_nameEdit, nullptr);
    add(grid, "Формат:", m_formatList, nullptr);
    grid->addWidget(size, row++, 0, 1, 3);
    grid->addWidget(more, row++, 0, 1, 3);
    grid->addWidget(buttons, row, 0, 1, 3);

    // OK goes through OnOK instead of accept, so a refused entry keeps the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The activated signal comes only from a user's choice. Code that sets this list must call
    // OnSelectFormat itself, and SelectMatchingPreset can change the selection without overwriting
    // what was typed.
    connect(m_formatList, &QComboBox::activated, this, [this] { OnSelectFormat(); });
    // Unlike activated, currentIndexChanged also fires when code sets the index, so the handlers
    // of the unit and pixel-type lists are held back by m_quiet while they are being filled or
    // set.
    connect(m_widthUnit, &QComboBox::currentIndexChanged, this, [this] { if (!m_quiet) OnWidthUnitChanged(); });
    connect(m_heightUnit, &QComboBox::currentIndexChanged, this, [this] { if (!m_quiet) OnHeightUnitChanged(); });
    connect(m_resolutionUnit, &QComboBox::currentIndexChanged, this,
            [this] { if (!m_quiet) OnResolutionUnitChanged(); });
    connect(m_colorModel, &QComboBox::activated, this, [this] { OnColorModelChanged(); });
    connect(m_pixelTypeList, &QComboBox::currentIndexChanged, this, [this] { if (!m_quiet) UpdateSizeText(); });
    // Leaving an edit takes its value, as the focus loss did.
    connect(m_widthEdit, &QLineEdit::editingFinished, this, [this] { OnWidthTyped(); });
    connect(m_heightEdit, &QLineEdit::editingFinished, this, [this] { OnHeightTyped(); });
    connect(m_resolutionEdit, &QLineEdit::editingFinished, this, [this] { OnResolutionTyped(); });
    connect(m_bandEdit, &QLineEdit::editingFinished, this, [this] { UpdateSizeText(); });
    connect(m_opacityEdit, &QLineEdit::editingFinished, this, [this] { OnOpacityTyped(); });
    // The slider drives both the value and the text. It emits nothing when set to the position it
    // already has, so code that sets it also writes the text.
    connect(m_opacitySlider, &QSlider::valueChanged, this, [this](int position) {
        m_opacity = position;
        m_opacityEdit->setText(Utf8(ov::FormatC("%i", position)));
    });
    connect(m_colorButton, &QPushButton::clicked, this, [this] { OnColorButton(); });
}

CNewRaster::~CNewRaster() = default;

// Has to be called before exec: InitDialog reads both pointers, and it runs only once.
void CNewRaster::SetContext(CKOR* context, Ckor_Document* document)
{
    m_context = context;
    m_document = document;
}

// Initialises first and then enters the modal loop. A second exec of the same object keeps what
// the user had entered.
int CNewRaster::exec()
{
    InitDialog();
    return QDialog::exec();
}

// Takes the application from the context or, failing that, from the frame. Null means there is
// nowhere to store settings, and loading and saving both cope with it.
Ckor_Attributes* CNewRaster::Settings() const
{
    Ckor_MainApp* app = AppOf(m_context);
    if (!app && m_frame)
        app = m_frame->GetApp();
    return app ? app->GetAttributes() : nullptr;
}

// Index of the active raster layer, negative when there is none; a missing layer list counts as
// none.
int CNewRaster::ActiveRasterLayer() const
{
    Ckor_Layers* layers = LayersOf(m_document);
    return layers ? layers->GetLayerActive("RASTER") : -1;
}

void CNewRaster::InitDialog()
{
    // A second pass would append every list entry again.
    if (m_initialised)
        return;
    m_initialised = true;
    // The first item added to an empty combo box becomes current and emits a change, which would
    // run the size handlers before there is any format to show.
    m_quiet = true;
    char buffer[256] = {};
    m_widthUnit->addItem(Utf8(Text(IDS_LAY_PIXEL)));
    // Unit i lands at entry i + 1 of the width list, behind pixels, but at entry i of the
    // resolution list. SizeUnitCode and ResolutionUnitCode rely on this.
    for (int i = 0; i < fnc_UOM::GetCountUom(); ++i) {
        buffer[0] = '\0';
        if (m_geoInfo)
            m_geoInfo->GetShortUnitName(static_cast<unsigned long>(fnc_UOM::GetCodeUom(i)), buffer);
        const QString unit = QString::fromUtf8(buffer);
        m_widthUnit->addItem(unit);
        m_resolutionUnit->addItem(Utf8(Text(IDS_LAY_PIXEL)) + QLatin1Char('/') + unit, fnc_UOM::GetCodeUom(i));
    }
    for (int i = 0; i < m_widthUnit->count(); ++i)
        m_heightUnit->addItem(m_widthUnit->itemText(i));

    Ckor_Layers* layers = LayersOf(m_document);
    const int count = layers ? layers->GetNumberLayers() : 0;
    m_nameEdit->setText(Utf8(DefaultLayerName(count)));
    Ckor_MainApp* app = AppOf(m_context);
    if (!app && m_frame)
        app = m_frame->GetApp();
    {
        // A temporary description, made only to read the blend mode names from its enumeration
        // attribute; the block ends its life right afterwards.
        COV_ImageInfo fresh(app);
        Ckor_Attributes* attributes = fresh.GetAttributes();
        if (Ckor_AttributeValue* blend = attributes ? attributes->Item("Режим наложения") : nullptr)
            for (uint32_t i = 0; i < blend->GetEnumValuesCount(); ++i)
                m_blendList->addItem(QString::fromUtf8(blend->GetEnumString(i) ? blend->GetEnumString(i) : ""));
    }
    m_opacitySlider->setRange(0, 100);
    m_opacitySlider->setTickInterval(5);
    m_opacitySlider->setTickPosition(QSlider::TicksBelow);
    m_groupList->addItem(Utf8(Text(IDS_LAY_NONE)));
    for (int i = 0; i < count; ++i)
        m_groupList->addItem(Utf8(LayerName(layers->GetLayer(i))));
    m_quiet = false;

    // Needs the filled lists, since it clamps stored entries to their lengths and looks up the
    // stored group by its text.
    LoadSettings();
    // An active raster layer wins over the remembered format. Without one, a remembered choice of
    // that entry becomes the default format. Setting the index sends no activated signal, hence
    // the direct calls.
    if (ActiveRasterLayer() >= 0) {
        m_formatList->setCurrentIndex(kActiveLayerEntry);
        OnSelectFormat();
    } else if (m_formatList->currentIndex() == kActiveLayerEntry) {
        m_formatList->setCurrentIndex(kDefaultEntry);
        OnSelectFormat();
    }
    m_opacitySlider->setValue(m_opacity);
    // Needed besides the slider: an opacity of 0 equals the slider's starting position, so no
    // signal would fill in the text.
    m_opacityEdit->setText(Utf8(ov::FormatC("%i", m_opacity)));
    m_colorButton->SetColor(m_color);
    m_visibleCheck->setChecked(m_visible);
    m_transparentCheck->setChecked(m_transparent);
}

// Selects an entry, or the last one if the list has become shorter: entry 9 in a list of six
// selects entry 5. An empty list is left alone.
void CNewRaster::SelectClamped(QComboBox* box, int entry)
{
    if (box->count() == 0)
        return;
    box->setCurrentIndex(std::min(entry, box->count() - 1));
}

// Fills controls and fields from the stored settings and creates each missing key with its
// default. The format comes first, as it decides whether the stored colour model, bands and pixel
// type apply at all.
void CNewRaster::LoadSettings()
{
    Ckor_Attributes* settings = Settings();
    // Both helpers return null without a settings store, so each key below then takes its default
    // and nothing is written.
    const auto item = [&](const char* key) -> Ckor_AttributeValue* {
        return settings ? settings->Item(kNewRasterSection, key) : nullptr;
    };
    const auto create = [&](const char* key, uint32_t type, uint32_t size) -> Ckor_AttributeValue* {
        return settings ? settings->Add(kNewRasterSection, key, type, size, 4) : nullptr;
    };
    // A stored entry below 0 counts as the key's default.
    const auto entryOf = [](Ckor_AttributeValue* value, int fallback) {
        const int entry = value->GetInt();
        return entry < 0 ? fallback : entry;
    };

    int formatEntry = kDefaultEntry;
    if (Ckor_AttributeValue* value = item("Номер формата")) {
        formatEntry = std::min(entryOf(value, kDefaultEntry), kNewRasterFormatCount - 1);
    } else if (Ckor_AttributeValue* added = create("Номер формата", OV_ATTR_INT, 0)) {
        added->SetInt(kDefaultEntry, 0);
    }
    m_formatList->setCurrentIndex(formatEntry);
    // The clipboard and the active layer bring their own colour model, bands and pixel type.
    // Loading the stored ones afterwards would overwrite them.
    const bool computed = formatEntry == kClipboardEntry || formatEntry == kActiveLayerEntry;

    NEW_RASTER_FORMAT stored{};
    Ckor_AttributeValue* format = item("Формат");
    // A stored record of another size, with units outside the lists or an unusable resolution
    // counts as missing.
    if (format && !ReadNewRasterFormat(format->GetData(), format->GetSize(), &stored)) {
        // Removed so that the create call further down can add it afresh; the pointer is cleared
        // too, because the item it named is gone.
        settings->Remove(kNewRasterSection, "Формат");
        format = nullptr;
    }
    if (format) {
        // Only the user-defined entry 0 takes its size from the stored record. The other entries
        // are worked out again from the table, the clipboard or the active layer.
        if (formatEntry == 0) {
            m_format = stored;
            ApplyFormat();
        } else {
            OnSelectFormat();
        }
    } else {
        // Fills m_format from the selected entry first, so the new record stores that format.
        OnSelectFormat();
        if (Ckor_AttributeValue* added = create("Формат", 0, sizeof(NEW_RASTER_FORMAT))) {
            unsigned char bytes[sizeof(NEW_RASTER_FORMAT)];
            WriteNewRasterFormat(m_format, bytes);
            added->SetData(bytes, sizeof bytes, 0);
        }
    }

    if (Ckor_AttributeValue* value = item("Цветовая мода")) {
        if (!computed)
            SelectClamped(m_colorModel, entryOf(value, 1));
    } else {
        if (!computed)
            m_colorModel->setCurrentIndex(1);
        if (Ckor_AttributeValue* added = create("Цветовая мода", OV_ATTR_INT, 0))
            added->SetInt(1, 0);
    }
    if (Ckor_AttributeValue* value = item("Количество цветовых каналов")) {
        if (!computed)
            m_bandEdit->setText(Utf8(ov::FormatC("%i", value->GetInt())));
    } else {
        // Takes the band count from the colour model, which is why the model has to be loaded
        // before this key. CMYK, for instance, gives 4.
        if (!computed)
            OnColorModelChanged();
        if (Ckor_AttributeValue* added = create("Количество цветовых каналов", OV_ATTR_INT, 0))
            added->SetInt(ov::ParseLeadingInt(m_bandEdit->text().toStdString()), 0);
    }
    if (Ckor_AttributeValue* value = item("Тип пиксела")) {
        if (!computed)
            SelectClamped(m_pixelTypeList, entryOf(value, 0));
    } else {
        if (!computed)
            m_pixelTypeList->setCurrentIndex(0);
        if (Ckor_AttributeValue* added = create("Тип пиксела", OV_ATTR_INT, 0))
            added->SetInt(0, 0);
    }
    UpdateSizeText();

    if (Ckor_AttributeValue* value = item("Цвет фона")) {
        m_color = static_cast<ov::COLORREF>(value->GetInt());
    } else {
        m_color = 0;
        if (Ckor_AttributeValue* added = create("Цвет фона", OV_ATTR_COLOR, 0))
            added->SetInt(0, 0);
    }
    if (Ckor_AttributeValue* value = item("Режим наложения")) {
        SelectClamped(m_blendList, entryOf(value, 0));
    } else {
        m_blendList->setCurrentIndex(0);
        if (Ckor_AttributeValue* added = create("Режим наложения", OV_ATTR_INT, 0))
            added->SetInt(0, 0);
    }
    if (Ckor_AttributeValue* value = item("Непрозрачность")) {
        m_opacity = value->GetInt();
    } else {
        m_opacity = 100;
        if (Ckor_AttributeValue* added = create("Непрозрачность", OV_ATTR_INT, 0))
            added->SetInt(100, 0);
    }
    if (Ckor_AttributeValue* value = item("Группировать")) {
        // The group is stored by layer name, since an index would mean a different layer in
        // another document. The comparison ignores case, and a name not found leaves entry 0
        // selected.
        const QString stored = QString::fromStdString(value->GetString());
        int found = 0;
        // From entry 1 on, then entry 0 last.
        for (int k = 1; k <= m_groupList->count(); ++k) {
            // The remainder puts entry 0 at the end: with three entries the order is 1, 2, 0. The
            // list is never empty here, as InitDialog adds the first entry unconditionally.
            const int entry = k % m_groupList->count();
            if (m_groupList->itemText(entry).compare(stored, Qt::CaseInsensitive) == 0) {
                found = entry;
                break;
            }
        }
        m_groupList->setCurrentIndex(found);
    } else {
        m_groupList->setCurrentIndex(0);
        if (Ckor_AttributeValue* added = create("Группировать", OV_ATTR_STRING, 256))
            added->SetString("", 0);
    }
    if (Ckor_AttributeValue* value = item("Видимый")) {
        m_visible = value->GetBool() != 0;
    } else {
        m_visible = true;
        if (Ckor_AttributeValue* added = create("Видимый", OV_ATTR_BOOL, 0))
            added->SetBool(1, 0);
    }
    if (Ckor_AttributeValue* value = item("Прозрачный")) {
        m_transparent = value->GetBool() != 0;
    } else {
        m_transparent = false;
        if (Ckor_AttributeValue* added = create("Прозрачный", OV_ATTR_BOOL, 0))
            added->SetBool(0, 0);
    }
}

// Writes the accepted values back under the keys LoadSettings reads. OnOK calls it after it has
// set the band count and the flags, so it must not run before those checks.
void CNewRaster::SaveSettings()
{
    Ckor_Attributes* settings = Settings();
    if (!settings)
        return;
    const auto put = [&](const char* key, uint32_t type, uint32_t size) {
        return settings->Add(kNewRasterSection, key, type, size, 4);
    };
    if (Ckor_AttributeValue* v = put("Номер формата", OV_ATTR_INT, 0))
        v->SetInt(m_formatList->currentIndex(), 0);
    if (Ckor_AttributeValue* v = put("Формат", 0, sizeof(NEW_RASTER_FORMAT))) {
        unsigned char bytes[sizeof(NEW_RASTER_FORMAT)];
        WriteNewRasterFormat(m_format, bytes);
        v->SetData(bytes, sizeof bytes, 0);
    }
    if (Ckor_AttributeValue* v = put("Цветовая мода", OV_ATTR_INT, 0))
        v->SetInt(m_colorModel->currentIndex(), 0);
    // The checked number from OnOK, not the raw text of the edit.
    if (Ckor_AttributeValue* v = put("Количество цветовых каналов", OV_ATTR_INT, 0))
        v->SetInt(m_bandCount, 0);
    if (Ckor_AttributeValue* v = put("Тип пиксела", OV_ATTR_INT, 0))
        v->SetInt(m_pixelTypeList->currentIndex(), 0);
    if (Ckor_AttributeValue* v = put("Цвет фона", OV_ATTR_COLOR, 0))
        v->SetInt(static_cast<int>(m_color), 0);
    if (Ckor_AttributeValue* v = put("Режим наложения", OV_ATTR_INT, 0))
        v->SetInt(m_blendList->currentIndex(), 0);
    if (Ckor_AttributeValue* v = put("Непрозрачность", OV_ATTR_INT, 0))
        v->SetInt(m_opacity, 0);
    if (m_groupList->currentIndex() >= 0)
        if (Ckor_AttributeValue* v = put("Группировать", OV_ATTR_STRING, 256))
            v->SetString(m_groupList->currentIndex() == 0 ? "" : m_groupList->currentText().toStdString().c_str(), 0);
    if (Ckor_AttributeValue* v = put("Видимый", OV_ATTR_BOOL, 0))
        v->SetBool(m_visible ? 1 : 0, 0);
    if (Ckor_AttributeValue* v = put("Прозрачный", OV_ATTR_BOOL, 0))
        v->SetBool(m_transparent ? 1 : 0, 0);
}

// Loads m_format from the selected entry and shows it. Entries that cannot be used, such as a
// separator or a source with nothing to offer, end up at the default format.
void CNewRaster::OnSelectFormat()
{
    int entry = m_formatList->currentIndex();
    if (entry < 0)
        return;
    if (IsFormatSeparator(entry)) {
        entry = kDefaultEntry;
        m_formatList->setCurrentIndex(entry);
    }
    if (entry == kActiveLayerEntry) {
        const int active = ActiveRasterLayer();
        if (active >= 0) {
            FormatFromActiveLayer(active);
        } else {
            // Changing the local entry as well sends control into the default branch below.
            entry = kDefaultEntry;
            m_formatList->setCurrentIndex(entry);
        }
    }
    if (entry == kClipboardEntry) {
        if (!FormatFromClipboard()) {
            m_formatList->setCurrentIndex(kDefaultEntry);
            // Goes one level deep at most, because the default entry never asks the clipboard.
            OnSelectFormat();
            return;
        }
    } else if (entry == kDefaultEntry) {
        // The default is the one table format that also resets the colour model, bands and pixel
        // type. Choosing A4 or 640 x 480 keeps what the user has set there.
        m_format = NewRasterPreset(kDefaultEntry);
        m_colorModel->setCurrentIndex(1);
        m_bandEdit->setText(QStringLiteral("3"));
        m_pixelTypeList->setCurrentIndex(0);
    } else if (entry != kActiveLayerEntry) {
        m_format = NewRasterPreset(entry);
    }
    ApplyFormat();
    UpdateSizeText();
}

// Shows m_format in the controls. The handlers are off while the three unit lists are set, so the
// texts are written once, after all units are in place.
void CNewRaster::ApplyFormat()
{
    m_quiet = true;
    SelectClamped(m_widthUnit, m_format.widthUnit);
    SelectClamped(m_heightUnit, m_format.heightUnit);
    SelectClamped(m_resolutionUnit, m_format.resolutionUnit);
    m_quiet = false;
    ShowSize(m_widthEdit, m_widthUnit, m_format.width, &m_format.widthUnit);
    ShowSize(m_heightEdit, m_heightUnit, m_format.height, &m_format.heightUnit);
    ShowResolution();
}

// Writes a pixel count in the unit selected in the list and records that unit in the format. The
// count itself does not change, so switching units back and forth loses nothing.
void CNewRaster::ShowSize(QLineEdit* edit, QComboBox* unitList, int64_t pixels, uint8_t* unitByte)
{
    const int unit = unitList->currentIndex();
    if (unit < 0)
        return;
    *unitByte = static_cast<uint8_t>(unit);
    if (unit == 0)
        edit->setText(Utf8(ov::FormatC("%" PRId64, pixels)));
    else if (m_format.resolution > 0)
        edit->setText(Utf8(ov::FormatC(
            "%.2f", CGeoInfo::TransformUnit(SizeUnitCode(unit), kInch, static_cast<double>(pixels) / m_format.resolution))));
}

void CNewRaster::ShowResolution()
{
    const int entry = m_resolutionUnit->currentIndex();
    if (entry < 0)
        return;
    m_format.resolutionUnit = static_cast<uint8_t>(entry);
    const int code = ResolutionUnitCode(entry);
    const double r = m_format.resolution;
    // The conversion works on the pixel's size, the inverse of the resolution: 300 per inch is
    // 1/300 inch, or 0.008467 cm, which gives 118.11 per centimetre. Zero and negative values are
    // shown as they are, which avoids dividing by zero.
    const double shown = r <= 0 || code == kInch ? r : 1.0 / CGeoInfo::TransformUnit(code, kInch, 1.0 / r);
    m_resolutionEdit->setText(Utf8(ov::FormatC("%.2f", shown)));
}

void CNewRaster::OnWidthUnitChanged()
{
    // Shows the same pixels in the new unit; the typed text is not read again.
    ShowSize(m_widthEdit, m_widthUnit, m_format.width, &m_format.widthUnit);
}

void CNewRaster::OnHeightUnitChanged()
{
    ShowSize(m_heightEdit, m_heightUnit, m_format.height, &m_format.heightUnit);
}

void CNewRaster::OnResolutionUnitChanged()
{
    ShowResolution();
}

// Reverses ShowSize for a typed side. The two decimals shown are enough for common sizes: the 2480
// pixels of A4 appear as 209.97 mm, which gives 2479.96 and rounds back to 2480.
void CNewRaster::SideTyped(QLineEdit* edit, QComboBox* unitList, int64_t* pixels)
{
    const double v = ov::ParseLeadingDouble(edit->text().toStdString());
    const int unit = unitList->currentIndex();
    const double value = unit <= 0 ? v : CGeoInfo::TransformUnit(kInch, SizeUnitCode(unit), v) * m_format.resolution;
    *pixels = PixelsFromValue(value);
    // The memory size and the preset selection both depend on the new count, so they follow it.
    UpdateSizeText();
    SelectMatchingPreset();
}

void CNewRaster::OnWidthTyped()
{
    SideTyped(m_widthEdit, m_widthUnit, &m_format.width);
}

void CNewRaster::OnHeightTyped()
{
    SideTyped(m_heightEdit, m_heightUnit, &m_format.height);
}

// Takes a typed resolution, converts it to per inch and rescales the sides that are shown in a
// length unit.
void CNewRaster::OnResolutionTyped()
{
    const double old = m_format.resolution;
    double v = ov::ParseLeadingDouble(m_resolutionEdit->text().toStdString());
    const int code = ResolutionUnitCode(m_resolutionUnit->currentIndex());
    // Again by way of the pixel's size: 118.11 per centimetre becomes about 300 per inch. Zero or
    // negative input skips the conversion, since its inverse would be useless.
    if (v > 0 && code != kInch)
        v = 1.0 / CGeoInfo::TransformUnit(kInch, code, 1.0 / v);
    m_format.resolution = v;
    // A size shown in a unit keeps its physical length.
    if (old > 0) {
        if (m_widthUnit->currentIndex() > 0)
            m_format.width = PixelsFromValue(static_cast<double>(m_format.width) * v / old);
        if (m_heightUnit->currentIndex() > 0)
            m_format.height = PixelsFromValue(static_cast<double>(m_format.height) * v / old);
    }
    UpdateSizeText();
    SelectMatchingPreset();
}

// Selects the table row that equals the current size and resolution, or entry 0 when none does.
// Only the list changes: m_format keeps the typed values.
void CNewRaster::SelectMatchingPreset()
{
    int match = 0;
    for (int i = 0; i < kNewRasterFormatCount; ++i) {
        if (IsFormatSeparator(i) || i == kClipboardEntry || i == kActiveLayerEntry)
            continue;
        const FormatRow& row = kFormats[i];
        // Units are not compared, as they only affect the display. The resolution must be exactly
        // equal, so 299.99 does not match a row with 300.
        if (row.width == m_format.width && row.height == m_format.height && row.resolution == m_format.resolution) {
            match = i;
            break;
        }
    }
    m_formatList->setCurrentIndex(match);
}

// Puts the model's smallest band count into the edit, replacing what was typed; the user may raise
// it afterwards.
void CNewRaster::OnColorModelChanged()
{
    const int entry = m_colorModel->currentIndex();
    m_bandEdit->setText(entry == 0 ? QStringLiteral("1") : entry == 5 ? QStringLiteral("4") : QStringLiteral("3"));
    UpdateSizeText();
}

// Uncompressed size from the pixel counts in m_format, not from the edit texts. 640 by 480 with
// three one-byte bands is 921600 bytes, shown as 0.879.
void CNewRaster::UpdateSizeText()
{
    const double bytes = EntryPixelBytes(m_pixelTypeList->currentIndex());
    const double bands = ov::ParseLeadingInt(m_bandEdit->text().toStdString());
    double megabytes =
        bytes * bands * static_cast<double>(m_format.width) * static_cast<double>(m_format.height) / 1048576.0;
    // Written as a negation so that it catches a NaN as well as a negative product.
    if (!(megabytes >= 0))
        megabytes = 0;
    m_sizeText->setText(Utf8(ov::FormatC("%.3f", megabytes)));
}

void CNewRaster::OnOpacityTyped()
{
    const int value = std::clamp(ov::ParseLeadingInt(m_opacityEdit->text().toStdString()), 0, 100);
    m_opacity = value;
    m_opacitySlider->setValue(value);
    // Needed when the slider does not move: with it at 100, typing 150 is clamped to 100, no
    // signal comes, and the text would still say 150.
    m_opacityEdit->setText(Utf8(ov::FormatC("%u", static_cast<unsigned>(value))));
}

void CNewRaster::OnColorButton()
{
    Ckor_ColorDialog picker(m_frame, nullptr);
    picker.SetRGBColor(m_color);
    // The result 1 means the colour was confirmed; otherwise both the field and the button keep
    // the old one.
    if (picker.DoModal() == 1) {
        m_color = picker.GetRGBColor();
        m_colorButton->SetColor(m_color);
    }
}

// Takes colour model, band count, pixel type and georeference from an existing raster's
// description. The flag decides between the count from GetBandsNumber(1) and the count of all
// bands.
void CNewRaster::TakeDescription(const COV_ImageInfo& info, bool colourBandsOnly)
{
    const int mode = info.GetColorMode();
    // Modes 1 to 6 are entries 0 to 5; any other mode leaves the current model selected.
    if (mode >= 1 && mode <= 6)
        m_colorModel->setCurrentIndex(mode - 1);
    const int bands = colourBandsOnly ? info.GetBandsNumber(1) : info.GetBandCount();
    m_bandEdit->setText(Utf8(ov::FormatC("%i", bands)));
    // The band list must not be empty before its first band is read. Pixel types count from 1 and
    // list entries from 0, and a type the list lacks falls back to entry 0.
    const int type = bands > 0 && info.GetBandCount() > 0 ? static_cast<int>(info.GetBand(0)->pixelType) - 1 : 0;
    m_pixelTypeList->setCurrentIndex(type >= 0 && type < m_pixelTypeList->count() ? type : 0);
    UpdateSizeText();
    // Replaces the projection and its unit too, so OnOK later writes the pixel size in the unit of
    // the source raster.
    if (info.geoInfo && m_geoInfo)
        *m_geoInfo = *info.geoInfo;
}

// Derives the format from a layer's raster. The failing returns all come before m_format is
// touched.
bool CNewRaster::FormatFromActiveLayer(int layerIndex)
{
    Ckor_Layers* layers = LayersOf(m_document);
    Ckor_Raster* raster = layers ? Ckor_Layer::GetRaster(layers->GetLayer(layerIndex)) : nullptr;
    if (!raster)
        return false;
    Ckor_MainApp* app = m_frame ? m_frame->GetApp() : AppOf(m_context);
    COV_ImageInfo info(app);
    if (!raster->GetRasterInfo(&info) || info.GetBandCount() < 1)
        return false;
    // The size of the first band stands for the whole raster, which is why at least one band is
    // required above.
    m_format.width = info.GetWidth(0);
    m_format.height = info.GetHeight(0);
    m_format.widthUnit = PresetSizeEntry(2);
    m_format.heightUnit = PresetSizeEntry(2);
    double resolution = 0;
    if (const CGeoInfo* geo = info.geoInfo) {
        // The smaller pixel side sets the resolution, so the finer direction counts when pixels
        // are not square.
        double p = geo->pixelWidth < geo->pixelHeight ? geo->pixelWidth : geo->pixelHeight;
        const int unit = ProjectionUnit(geo);
        if (unit != kInch)
            p = CGeoInfo::TransformUnit(kInch, unit, p);
        // Pixels per inch, rounded to a whole number: a pixel of 0.00846667 cm is 0.00333333 inch
        // and gives 300.
        resolution = std::trunc(1.0 / p + 0.5);
    }
    // A pixel size that gives no resolution leaves 0, which OK refuses.
    m_format.resolution = std::isfinite(resolution) ? resolution : 0.0;
    m_format.resolutionUnit = PresetResolutionEntry(2);
    ApplyFormat();
    // Follows ApplyFormat because it refreshes the memory size, which needs the new width and
    // height.
    TakeDescription(info, true);
    return true;
}

// Derives the format from a packed bitmap in memory. The caller must have checked the block's
// length, since only a null pointer is tested here.
bool CNewRaster::FormatFromDib(const void* dib)
{
    if (!dib)
        return false;
    uint32_t headerSize = 0;
    // Copied instead of read through a cast pointer, so the block needs no particular alignment.
    std::memcpy(&headerSize, dib, 4);
    // These are the sizes of the information header and its two longer successors, which share its
    // leading fields. Only they are read for a pixel density.
    const bool information = headerSize == 40 || headerSize == 108 || headerSize == 124;
    const int64_t width = DIBWidth(dib);
    const int64_t height = DIBHeight(dib);
    m_format.width = width;
    // A negative height marks a bitmap stored from the top row down; its size is the absolute
    // value.
    m_format.height = height < 0 ? -height : height;
    m_format.widthUnit = PresetSizeEntry(2);
    m_format.heightUnit = PresetSizeEntry(2);
    if (information) {
        ov::BITMAPINFOHEADER header;
        std::memcpy(&header, dib, sizeof header);
        // From pixels per metre to pixels per inch, rounded: 2835 gives 28.35 * 2.54 = 72.009, so
        // 72.
        m_format.resolution = std::trunc(header.biXPelsPerMeter / 100.0 * 2.54 + 0.5);
    }
    // Bitmaps often leave the density at zero; 72 then lets the sides be shown as lengths.
    if (m_format.resolution == 0)
        m_format.resolution = 72;
    m_format.resolutionUnit = PresetResolutionEntry(2);
    ApplyFormat();

    const int mode = DIBColorKind(dib);
    if (mode >= 1 && mode <= 6)
        m_colorModel->setCurrentIndex(mode - 1);
    const int bands = mode == ov::DIB_KIND_GREY ? 1 : 3;
    m_bandEdit->setText(Utf8(ov::FormatC("%i", bands)));
    // Bytes per pixel over bands gives the sample size: 6 / 3 = 2 selects the unsigned two-byte
    // type, while 3 / 3 and 4 / 3 both give 1 and select entry 0.
    m_pixelTypeList->setCurrentIndex(DIBBytesPerPixel(dib) / bands == 2 ? 2 : 0);
    UpdateSizeText();
    return true;
}

// Asks the program's own clipboard first. The system clipboard is used when there is no frame, or
// when the data is not in the program's own format.
bool CNewRaster::FormatFromClipboard()
{
    Ckor_Clipboard* own = m_frame ? m_frame->GetClipboard() : nullptr;
    if (own) {
        if (!own->IsClipboardData())
            return false;
        if (own->GetClipboardFormat() == own->GetClipboardOVId()) {
            if (!own->OpenClipboardOject())
                return false;
            // The result is kept in a flag instead of returned early, so that the clipboard opened
            // above is closed on this path whatever the record holds.
            bool taken = false;
            OV_CLIPBOART_OBJECT* record = own->GetClipboardOVObject();
            if (record && record->kind == OV_CLIPBOARD_RASTER && record->store) {
                COV_ImageInfo info(m_frame->GetApp());
                // Reads the description from the record's store; one that cannot be read or has no
                // bands gives no format.
                if (info.Serialize(record->store, 0, 1, nullptr, 0) > 0 && info.GetBandCount() > 0) {
                    m_format.width = info.GetWidth(0);
                    m_format.height = info.GetHeight(0);
                    m_format.widthUnit = PresetSizeEntry(2);
                    m_format.heightUnit = PresetSizeEntry(2);
                    m_format.resolution = info.resolutionX;
                    if (info.resolutionUnit == 0)
                        m_format.resolutionUnit = PresetResolutionEntry(2);
                    else if (info.resolutionUnit == 1)
                        m_format.resolutionUnit = PresetResolutionEntry(1);
                    ApplyFormat();
                    // All bands count here, unlike for the active layer.
                    TakeDescription(info, false);
                    taken = true;
                }
            }
            own->CloseClipboardOject();
            return taken;
        }
    }
    QClipboard* board = QGuiApplication::clipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data || !ov::MimeHasPackedDib(data))
        return false;
    // The block from another program is checked against its length once; a refused one gives
    // no format.
    const ov::DibBlock block = ov::PackedDibFromMime(data);
    return block && FormatFromDib(block.get());
}

// Shows the warning and then puts the focus on the edit at fault, after the box has closed and
// released it.
bool CNewRaster::Refuse(QLineEdit* edit)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), Utf8(Text(IDS_LAY_BAD_VALUE)), QMessageBox::Ok, this);
    RunModal(&box);
    edit->setFocus();
    return false;
}

// Checks the entries from top to bottom and stops at the first bad one with the dialog still open.
// Settings are saved and the dialog accepted only when all checks pass.
void CNewRaster::OnOK()
{
    m_name = m_nameEdit->text().toStdString();
    m_visible = m_visibleCheck->isChecked();
    m_transparent = m_transparentCheck->isChecked();
    const double width = ov::ParseLeadingDouble(m_widthEdit->text().toStdString());
    const double height = ov::ParseLeadingDouble(m_heightEdit->text().toStdString());
    const double resolution = ov::ParseLeadingDouble(m_resolutionEdit->text().toStdString());
    // The texts and the pixel counts they gave: a size too large for a pixel count is 0 there.
    if (!(width > 0) || m_format.width < 1) {
        Refuse(m_widthEdit);
        return;
    }
    if (!(height > 0) || m_format.height < 1) {
        Refuse(m_heightEdit);
        return;
    }
    if (!(resolution > 0) || !std::isfinite(resolution)) {
        Refuse(m_resolutionEdit);
        return;
    }
    const int modelEntry = m_colorModel->currentIndex();
    // Modes count from 1, so entry 1, RGB, becomes 2; -1 stands for no selection.
    m_colorMode = modelEntry < 0 ? -1 : modelEntry + 1;
    const int smallest = SmallestBandCount(modelEntry);
    m_bandCount = ov::ParseLeadingInt(m_bandEdit->text().toStdString());
    // The lower limit follows the model, so CMYK with 3 bands is refused; the upper limit is 100
    // for every model.
    if (m_bandCount < smallest || m_bandCount > 100) {
        Refuse(m_bandEdit);
        return;
    }
    m_pixelType = m_pixelTypeList->currentIndex() + 1;
    m_blendMode = m_blendList->currentIndex();
    // As in the list, entry 0 means no group, so -1 results, and entry i + 1 means layer i.
    m_groupIndex = m_groupList->currentIndex() - 1;
    if (m_geoInfo) {
        // The pixel size is the inverse of the typed resolution, converted from the resolution's
        // unit to the projection's. 300 per inch in a centimetre projection gives 2.54 / 300,
        // about 0.00847, for both sides.
        const double pixel = CGeoInfo::TransformUnit(ProjectionUnit(m_geoInfo.get()),
                                                     ResolutionUnitCode(m_resolutionUnit->currentIndex()), 1.0 / resolution);
        m_geoInfo->pixelWidth = pixel;
        m_geoInfo->pixelHeight = pixel;
    }
    SaveSettings();
    accept();
}
