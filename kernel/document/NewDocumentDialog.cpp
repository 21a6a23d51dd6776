/*
 * Runs the dialog that asks for a new document's name, pixel size and resolution. The state is one
 * size record whose sides are kept in pixels and whose resolution is kept per inch; the unit
 * fields decide how those numbers are shown and how typed text is read. It is filled from a
 * preset, then from the clipboard if that holds a usable picture, and from then on by the edit and
 * combo handlers. Typed changes go into the record and then look for a matching preset, while
 * preset changes go into the record and then rewrite the fields. Programmatic combo changes are
 * muted by a shared flag so they don't come back as user input.
 */
#include "document/NewDocumentDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <cinttypes>
#include <cmath>
#include <cstring>
#include <span>

#include "context/KernelMessage.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "document/Clipboard.h"
#include "geo/GeoInfo.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/ImageInfo.h"

namespace {

// The same bound is written as the integer 1000000 in UsedResolution,
// NewDocumentClipboardResolution and the range message, so all of these have to change together.
constexpr double kMaxResolution = 1000000.0;
// Pixel counts stay exact in a double up to here.
constexpr double kMaxPixels = 9007199254740992.0;

const ov::NewDocumentPreset kPresets[ov::kNewDocumentPresetCount] = {
    {"Определить...", {640, 0, 480, 0, 72, 0}},
    {"_______________", {}},
    {"По умолчанию", {454, 2, 340, 2, 72, 1}},
    {"_______________", {}},
    {"Letter", {2550, 1, 3300, 1, 300, 0}},
    // US Legal is 8.5 x 14 inches.
    {"Legal", {2550, 1, 4200, 1, 300, 0}},
    {"Tabloid", {3300, 1, 5100, 1, 300, 0}},
    {"_______________", {}},
    {"2 x 3", {600, 1, 900, 1, 300, 0}},
    {"4 x 6", {1200, 1, 1800, 1, 300, 0}},
    {"5 x 7", {1500, 1, 2100, 1, 300, 0}},
    {"8 x 10", {2400, 1, 3000, 1, 300, 0}},
    {"_______________", {}},
    {"640 x 480", {640, 0, 480, 0, 72, 0}},
    {"800 x 600", {800, 0, 600, 0, 72, 0}},
    {"1024 x 768", {1024, 0, 768, 0, 72, 0}},
    {"468 x 60 web banner", {468, 0, 60, 0, 72, 0}},
    {"_______________", {}},
    {"720 x 540 Std. NTSC 601", {720, 0, 540, 0, 72, 0}},
    {"720 x 534 Std. NTSC DV/DVD", {720, 0, 534, 0, 72, 0}},
    {"864 x 486 Wide NTSC 601", {864, 0, 486, 0, 72, 0}},
    {"864 x 480 Wide NTSC DV\\DVD", {864, 0, 480, 0, 72, 0}},
    {"768 x 576 Std. PAL", {768, 0, 576, 0, 72, 0}},
    {"1024 x 576 Wide PAL", {1024, 0, 576, 0, 72, 0}},
    {"1280 x 720 HDTV 720p", {1280, 0, 720, 0, 72, 0}},
    {"1920 x 1080 HDTV 1080i", {1920, 0, 1080, 0, 72, 0}},
    {"_______________", {}},
    {"A4", {2480, 3, 3508, 3, 300, 0}},
    {"A3", {3508, 3, 4961, 3, 300, 0}},
    {"_______________", {}},
    {"B5", {2079, 3, 2953, 3, 300, 0}},
    {"B4", {2953, 3, 4169, 3, 300, 0}},
    {"B3", {4169, 3, 5906, 3, 300, 0}},
};

// A text of the program's table, under the application's module state; the program's own
// wording when no table is there (kernel tests).
std::string NewDocText(Ckor_MainApp* app, int id, const char* fallback)
{
    ov::ResourceModuleScope scope(app ? app->GetModuleState() : ov::CurrentResourceModule());
    std::string text = ov::LoadResourceString(id);
    return text.empty() ? std::string(fallback) : text;
}

// Clamps to [low, high].
double LimitTo(double value, double low, double high)
{
    // Written as a negated comparison because each comparison with NaN is false, so NaN ends up at
    // low instead of passing through to an integer cast.
    if (!(value >= low))   // NaN too
        return low;
    return value > high ? high : value;
}

// Truncates, so callers add 0.5 first to get rounding. Clamping comes before the cast because
// converting a double outside the int64_t range is undefined; the lower bound keeps a side at one
// pixel or more.
int64_t PixelsFrom(double value)
{
    return static_cast<int64_t>(LimitTo(value, 1.0, kMaxPixels));
}

// Gives a resolution that can be divided by: zero or negative values become 1, so the size
// formulas never divide by zero.
int UsedResolution(int resolution)
{
    return resolution < 1 ? 1 : resolution > 1000000 ? 1000000 : resolution;
}

// Tells a divider row by its leading underscore; SeparatorDelegate applies the same test to the
// item text, so a real preset name must not start with one.
bool IsSeparator(int index)
{
    return index >= 0 && index < ov::kNewDocumentPresetCount && kPresets[index].text[0] == '_';
}

// Draws the preset list rows itself: a text starting with an underscore becomes a horizontal line
// through the middle of the row, other texts are drawn on the plain or highlighted background.
class SeparatorDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty())
            return;
        // The pen is changed below, so the painter's state is saved here and restored at the end
        // to keep it from leaking into the next row.
        painter->save();
        if (text.startsWith(QLatin1Char('_'))) {
            const int y = option.rect.top() + option.rect.height() / 2;
            painter->setPen(option.palette.color(QPalette::Text));
            painter->drawLine(option.rect.left(), y, option.rect.right(), y);
        } else {
            const bool selected = option.state & QStyle::State_Selected;
            painter->fillRect(option.rect, option.palette.color(selected ? QPalette::Highlight : QPalette::Base));
            painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
            painter->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              text);
        }
        painter->restore();
    }
};

}  // namespace

namespace ov {

// The pointer refers to the static table, so callers don't own it; it has kNewDocumentPresetCount
// entries.
const NewDocumentPreset* NewDocumentPresets() { return kPresets; }

// Reads the size from a bitmap header in memory and returns true only when both sides are
// positive. perInch becomes -1 when the header carries no resolution. The outputs may already be
// written when false is returned, so callers should use them only on success.
bool NewDocumentSizeFromDib(const void* header, size_t size, int64_t* width, int64_t* height, double* perInch)
{
    if (!header || size < 4)
        return false;
    const auto* p = static_cast<const unsigned char*>(header);
    // Fields are copied out with memcpy because the buffer may not be aligned for direct integer
    // reads.
    uint32_t length = 0;
    std::memcpy(&length, p, 4);
    *perInch = -1.0;
    // The first field is the header's own length and selects the layout: 12 is the core header
    // with 16-bit sides.
    if (length == 12) {
        if (size < 12)
            return false;
        uint16_t w = 0;
        uint16_t h = 0;
        std::memcpy(&w, p + 4, 2);
        std::memcpy(&h, p + 6, 2);
        *width = w;
        *height = h;
    } else if (length == 40 || length == 108 || length == 124) {
        // The three longer headers share their first 40 bytes, and nothing past those is read, so
        // 40 bytes are enough even for a length of 108 or 124.
        if (size < 40)
            return false;
        int32_t w = 0;
        int32_t h = 0;
        int32_t ppm = 0;
        std::memcpy(&w, p + 4, 4);
        std::memcpy(&h, p + 8, 4);
        // Horizontal pixels per metre. 11811 gives 118.11 * 2.54 + 0.5 = 300.4994, which the later
        // truncation turns into 300; 0 gives 0.5, which NewDocumentClipboardResolution replaces
        // with 72.
        std::memcpy(&ppm, p + 24, 4);
        *width = w;
        // A top-down bitmap stores its height negative.
        *height = h < 0 ? -static_cast<int64_t>(h) : h;
        *perInch = ppm / 100.0 * 2.54 + 0.5;
    } else {
        return false;
    }
    return *width > 0 && *height > 0;
}

// Turns a measured resolution into a usable one: below 1 or NaN gives 72, values above the maximum
// are capped, the rest lose their fraction. Rounding is left to the caller.
int NewDocumentClipboardResolution(double perInch)
{
    if (!(perInch >= 1.0))
        return 72;
    return perInch > kMaxResolution ? 1000000 : static_cast<int>(perInch);
}

}  // namespace ov

CComboBoxWS::CComboBoxWS(QWidget* parent)
    : QComboBox(parent)
{
    setItemDelegate(new SeparatorDelegate(this));
}

// Builds the widgets and connections but fills in no size; InitDialog does that on each exec.
// m_app isn't used here, so the default name is looked up with a null application.
CNewDocument::CNewDocument(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("CNewDocument");
    setWindowTitle(QStringLiteral("Новый документ"));
    m_name = NewDocText(nullptr, 133, "Пустой документ");

    auto* grid = new QGridLayout(this);
    const auto add = [&](int row, const char* label, QWidget* field, QWidget* unit) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
        grid->addWidget(field, row, 1, 1, unit ? 1 : 2);
        if (unit)
            grid->addWidget(unit, row, 2);
    };
    // Gives the widget its numeric id as object name and hands back the same pointer, which is why
    // the casts below match the type just created.
    const auto named = [](QWidget* w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    m_nameEdit = static_cast<QLineEdit*>(named(new QLineEdit(this), 1000));
    m_presets = static_cast<CComboBoxWS*>(named(new CComboBoxWS(this), 3001));
    m_widthEdit = static_cast<QLineEdit*>(named(new QLineEdit(this), 3000));
    m_widthUnit = static_cast<QComboBox*>(named(new QComboBox(this), 3003));
    m_heightEdit = static_cast<QLineEdit*>(named(new QLineEdit(this), 3002));
    m_heightUnit = static_cast<QComboBox*>(named(new QComboBox(this), 3005));
    m_resolutionEdit = static_cast<QLineEdit*>(named(new QLineEdit(this), 3006));
    m_resolutionUnit = static_cast<QComboBox*>(named(new QComboBox(this), 3007));
    // Combo rows follow the table order, so a row number is directly an index into kPresets.
    for (const ov::NewDocumentPreset& p : std::span(kPresets))
        m_presets->addItem(QString::fromUtf8(p.text));
    // The order of the items defines the unit codes 0 to 3 used in ShowSide, SideTyped and the
    // preset table.
    for (QComboBox* box : {m_widthUnit, m_heightUnit})
        box->addItems({QStringLiteral("Пикселы"), QStringLiteral("Дюймы"), QStringLiteral("см"), QStringLiteral("мм")});
    m_resolutionUnit->addItems({QStringLiteral("Пикселы/дюйм"), QStringLiteral("Пикселы/см")});
    add(0, "Название", m_nameEdit, nullptr);
    add(1, "Размер", m_presets, nullptr);
    add(2, "Ширина", m_widthEdit, m_widthUnit);
    add(3, "Высота", m_heightEdit, m_heightUnit);
    add(4, "Разрешение", m_resolutionEdit, m_resolutionUnit);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName("2");
    grid->addWidget(buttons, 5, 0, 1, 3);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The activated signal comes only from the user's choice, so this handler needs no check of
    // m_quiet. The unit combos below use currentIndexChanged, which setCurrentIndex also raises,
    // and so do need it.
    connect(m_presets, &QComboBox::activated, this, [this](int i) { OnPresetChanged(i); });
    connect(m_widthUnit, &QComboBox::currentIndexChanged, this, [this](int i) { if (!m_quiet) OnWidthUnitChanged(i); });
    connect(m_heightUnit, &QComboBox::currentIndexChanged, this, [this](int i) { if (!m_quiet) OnHeightUnitChanged(i); });
    connect(m_resolutionUnit, &QComboBox::currentIndexChanged, this,
            [this](int i) { if (!m_quiet) OnResolutionUnitChanged(i); });
    // Typing only: the texts this dialog writes itself raise no textEdited.
    connect(m_widthEdit, &QLineEdit::textEdited, this, [this](const QString& t) { OnWidthEdited(t); });
    connect(m_heightEdit, &QLineEdit::textEdited, this, [this](const QString& t) { OnHeightEdited(t); });
    connect(m_resolutionEdit, &QLineEdit::textEdited, this, [this](const QString& t) { OnResolutionEdited(t); });
    // Lets eventFilter see the field lose focus, which is when its text is brought into range.
    m_resolutionEdit->installEventFilter(this);
}

CNewDocument::~CNewDocument() = default;

int CNewDocument::exec()
{
    InitDialog();
    return QDialog::exec();
}

// The default preset is used only while no size is set, so a size from an earlier run survives.
// The clipboard comes after it because it may override the size, and because a bitmap without a
// resolution keeps the one already stored. RefreshAll comes last to show the result.
void CNewDocument::InitDialog()
{
    if (m_size.width == 0)
        OnPresetChanged(2);
    TakeClipboardDefaults();
    m_nameEdit->setText(QString::fromStdString(m_name));
    RefreshAll();
}

// Changes a combo without running the unit handlers. The flag is simply cleared afterwards, not
// restored, so calls must not be nested.
void CNewDocument::SetIndexQuiet(QComboBox* box, int index)
{
    m_quiet = true;
    box->setCurrentIndex(index);
    m_quiet = false;
}

void CNewDocument::OnPresetChanged(int index)
{
    if (index < 0 || index >= ov::kNewDocumentPresetCount)
        return;
    // Choosing a divider selects the entry above it: row 3 gives row 2.
    if (IsSeparator(index))
        --index;
    m_size = kPresets[index].size;
    SetIndexQuiet(m_presets, index);
    RefreshAll();
}

// Rewrites unit combos and fields from m_size. The preset combo is left alone.
void CNewDocument::RefreshAll()
{
    SetIndexQuiet(m_widthUnit, m_size.widthUnit);
    SetIndexQuiet(m_heightUnit, m_size.heightUnit);
    SetIndexQuiet(m_resolutionUnit, m_size.resolutionUnit);
    ShowSide(m_widthEdit, m_size.width, m_size.widthUnit);
    ShowSide(m_heightEdit, m_size.height, m_size.heightUnit);
    ShowResolution();
}

// Converts stored pixels to the display unit without changing them. The default width of 454
// pixels at 72 per inch in cm is 454 / 72 * 2.54, shown as 16.02.
void CNewDocument::ShowSide(QLineEdit* edit, int64_t pixels, int unit)
{
    const double resolution = UsedResolution(m_size.resolution);
    std::string text;
    switch (unit) {
    case 1: text = ov::FormatC("%.2f", pixels / resolution); break;
    case 2: text = ov::FormatC("%.2f", pixels / resolution * 2.54); break;
    case 3: text = ov::FormatC("%.2f", pixels / resolution * 25.4); break;
    default: text = ov::FormatC("%" PRId64, pixels); break;
    }
    edit->setText(QString::fromStdString(text));
}

// The stored value is per inch, so 72 appears as 28.35 when the unit is per cm.
void CNewDocument::ShowResolution()
{
    const std::string text = m_size.resolutionUnit == 1 ? ov::FormatC("%.2f", m_size.resolution / 2.54)
                                                        : ov::FormatC("%i", m_size.resolution);
    m_resolutionEdit->setText(QString::fromStdString(text));
}

// Switching the unit changes only the display; the pixel count stays. A combo without a selection
// reports -1, which is stored as 0, pixels.
void CNewDocument::OnWidthUnitChanged(int unit)
{
    m_size.widthUnit = static_cast<uint8_t>(unit < 0 ? 0 : unit);
    ShowSide(m_widthEdit, m_size.width, m_size.widthUnit);
}

void CNewDocument::OnHeightUnitChanged(int unit)
{
    m_size.heightUnit = static_cast<uint8_t>(unit < 0 ? 0 : unit);
    ShowSide(m_heightEdit, m_size.height, m_size.heightUnit);
}

void CNewDocument::OnResolutionUnitChanged(int unit)
{
    m_size.resolutionUnit = static_cast<uint8_t>(unit < 0 ? 0 : unit);
    ShowResolution();
}

// Converts typed text to pixels using the side's current unit: 10 cm at 72 per inch is 10 * 72 /
// 2.54 + 0.5 = 283.96, stored as 283. The field isn't rewritten for a positive value, so typing
// isn't disturbed.
void CNewDocument::SideTyped(QLineEdit* edit, const QString& text, bool width)
{
    const double value = ov::ParseLeadingDouble(text.toStdString());
    // Empty, zero or negative input becomes 1. The call repeats itself by hand because setText
    // raises no textEdited, and it goes just one level deep since 1 is positive.
    if (value <= 0) {
        edit->setText(QStringLiteral("1"));
        SideTyped(edit, QStringLiteral("1"), width);
        return;
    }
    const double resolution = UsedResolution(m_size.resolution);
    const int unit = width ? m_size.widthUnit : m_size.heightUnit;
    double pixels = value + 0.5;
    if (unit == 1)
        pixels = value * resolution + 0.5;
    else if (unit == 2)
        pixels = value * resolution / 2.54 + 0.5;
    else if (unit == 3)
        pixels = value * resolution / 25.4 + 0.5;
    (width ? m_size.width : m_size.height) = PixelsFrom(pixels);
    MatchPreset();
}

void CNewDocument::OnWidthEdited(const QString& text) { SideTyped(m_widthEdit, text, true); }
void CNewDocument::OnHeightEdited(const QString& text) { SideTyped(m_heightEdit, text, false); }

// Takes a value in the current resolution unit and stores it per inch, rounded and clamped. Going
// from 300 to 150 turns a 2550 pixel side shown in inches into 1275, still 8.5 inches, while a
// side shown in pixels keeps its count.
void CNewDocument::ApplyResolution(double value)
{
    // Must be read before m_size.resolution is overwritten, since both sides are scaled by new
    // over old. Applying an unchanged resolution gives a ratio of 1 and leaves them as they were.
    const double previous = UsedResolution(m_size.resolution);
    if (m_size.resolutionUnit == 1)
        value *= 2.54;
    m_size.resolution = static_cast<int>(LimitTo(value + 0.5, 1.0, kMaxResolution));
    // A side shown in a physical unit keeps its physical size.
    if (m_size.widthUnit != 0)
        m_size.width = PixelsFrom(m_size.resolution * static_cast<double>(m_size.width) / previous + 0.5);
    if (m_size.heightUnit != 0)
        m_size.height = PixelsFrom(m_size.resolution * static_cast<double>(m_size.height) / previous + 0.5);
    MatchPreset();
}

void CNewDocument::OnResolutionEdited(const QString& text)
{
    const double value = ov::ParseLeadingDouble(text.toStdString());
    if (value <= 0) {
        m_resolutionEdit->setText(QStringLiteral("1"));
        OnResolutionEdited(QStringLiteral("1"));
        return;
    }
    ApplyResolution(value);
}

// Checks the range once typing is over. While typing, ApplyResolution clamps only the stored
// value; here the user also gets a message with the limits, and the field is rewritten.
void CNewDocument::OnResolutionFocusLost()
{
    const double value = ov::ParseLeadingDouble(m_resolutionEdit->text().toStdString());
    if (value <= 0) {
        m_resolutionEdit->setText(QStringLiteral("1"));
        return;
    }
    double limited = value;
    if (!(value >= 1.0 && value <= kMaxResolution)) {
        ov::ShowKernelMessage(ov::FormatC("(%i - %i)", 1, 1000000));
        limited = LimitTo(value, 1.0, kMaxResolution);
    }
    m_resolutionEdit->setText(QString::fromStdString(ov::FormatC("%i", static_cast<int>(limited))));
    ApplyResolution(limited);
}

bool CNewDocument::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_resolutionEdit && event->type() == QEvent::FocusOut)
        OnResolutionFocusLost();
    // The event is passed on, so the line edit still does its own focus handling.
    return QDialog::eventFilter(watched, event);
}

// Selects the first entry with the same width, height and resolution; units aren't compared. Entry
// 0 stands for no match, and since it holds 640 x 480 at 72 itself, that size also selects entry 0
// rather than the later row with the same numbers.
void CNewDocument::MatchPreset()
{
    int found = 0;
    for (int i = 0; i < ov::kNewDocumentPresetCount; ++i) {
        const OV_NEW_DOCUMENT_SIZE& p = kPresets[i].size;
        if (!IsSeparator(i) && p.width == m_size.width && p.height == m_size.height && p.resolution == m_size.resolution) {
            found = i;
            break;
        }
    }
    SetIndexQuiet(m_presets, found);
}

// The program's own clipboard object is preferred, as it can also supply geographic information;
// the system clipboard is tried only when nothing was taken from it.
void CNewDocument::TakeClipboardDefaults()
{
    if (TakeOwnClipboardObject())
        return;
    TakeSystemClipboard();
}

bool CNewDocument::TakeOwnClipboardObject()
{
    Ckor_MainFrame* frame = m_app ? m_app->GetMainFrame() : nullptr;
    Ckor_Clipboard* clipboard = frame ? frame->GetClipboard() : nullptr;
    if (!clipboard || !clipboard->IsClipboardData() || clipboard->GetClipboardFormat() != clipboard->GetClipboardOVId())
        return false;
    // Once this succeeds, the path must reach CloseClipboardOject below, so the code in between
    // records its outcome in a flag instead of returning.
    if (!clipboard->OpenClipboardOject())
        return false;
    bool taken = false;
    OV_CLIPBOART_OBJECT* record = clipboard->GetClipboardOVObject();
    if (record && record->kind == OV_CLIPBOARD_RASTER && record->store) {
        COV_ImageInfo info(m_app);
        // m_size is touched only after the description was read and has a band with positive
        // sides; otherwise the defaults remain.
        if (info.Serialize(record->store, 0, 1, nullptr, 0) > 0 && info.GetBandCount() > 0 && info.GetWidth(0) > 0
            && info.GetHeight(0) > 0) {
            m_size.width = info.GetWidth(0);
            m_size.height = info.GetHeight(0);
            m_size.widthUnit = 2;
            m_size.heightUnit = 2;
            // The dialog's resolution is per inch; a description kept per centimetre converts.
            const double perInch = info.resolutionUnit == 1 ? info.resolutionX * 2.54 : info.resolutionX;
            m_size.resolution = ov::NewDocumentClipboardResolution(std::trunc(perInch));
            // Any other unit code has no row in the resolution combo, so the previous unit is
            // kept.
            if (info.resolutionUnit == 0 || info.resolutionUnit == 1)
                m_size.resolutionUnit = static_cast<uint8_t>(info.resolutionUnit);
            // Copied by value because info is a local object and ends with this block; the
            // dialog's own object is created on first need and reused later.
            if (info.geoInfo) {
                if (!m_geoInfo)
                    m_geoInfo = std::make_unique<CGeoInfo>(m_app);
                *m_geoInfo = *info.geoInfo;
            }
            taken = true;
        }
    }
    clipboard->CloseClipboardOject();
    return taken;
}

// Works out size and resolution in locals and writes m_size only at the end, so a failure on the
// way leaves the defaults intact.
bool CNewDocument::TakeSystemClipboard()
{
    QClipboard* board = QGuiApplication::clipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data)
        return false;
    int64_t width = 0;
    int64_t height = 0;
    double perInch = -1.0;
    if (data->hasFormat("image/bmp")) {
        const QByteArray bytes = data->data("image/bmp");
        // A BMP file starts with a 14-byte file header marked BM, and the bitmap header parsed
        // below follows it. Data that fails here ends the attempt without trying the image branch.
        if (bytes.size() <= 14 || bytes[0] != 'B' || bytes[1] != 'M')
            return false;
        if (!ov::NewDocumentSizeFromDib(bytes.constData() + 14, static_cast<size_t>(bytes.size() - 14), &width, &height,
                                        &perInch))
            return false;
    } else if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull() || image.width() < 1 || image.height() < 1)
            return false;
        width = image.width();
        height = image.height();
        // The same conversion from pixels per metre as in NewDocumentSizeFromDib, with 0.5 added
        // so the later truncation rounds.
        perInch = image.dotsPerMeterX() / 100.0 * 2.54 + 0.5;
    } else {
        return false;
    }
    m_size.width = width;
    m_size.height = height;
    m_size.widthUnit = 2;
    m_size.heightUnit = 2;
    // A core header has no resolution: the preset's stays, still kept within range.
    m_size.resolution = ov::NewDocumentClipboardResolution(perInch >= 0 ? perInch : m_size.resolution);
    m_size.resolutionUnit = 0;
    return true;
}

// Stores the name and closes the dialog unless a document of that name is open, which
// FindOpenDocument signals by returning 0. In that case the dialog stays up for another name.
// Without an application the check is skipped.
void CNewDocument::OnOK()
{
    m_name = m_nameEdit->text().toStdString();
    if (m_app && m_app->FindOpenDocument(m_name) == 0) {
        ov::ShowKernelMessage(NewDocText(m_app, 802, "Документ с таким именем уже существует!"));
        return;
    }
    accept();
}
