/*
 * Lets the user edit the foreground or background colour in one of seven models, through sliders,
 * typed values, a colour field or a dialog. Start ties the page to the colour manager and the
 * shared model choice, and ChooseModel switches the model later. Whichever control is used, the
 * change goes into the manager's colour, SendChanged announces it, and the texts and strips are
 * then brought up to date from that colour. m_edited picks the colour, while m_model and m_web
 * pick the rows and their formulas, so all three must be right before anything is redrawn.
 */
#include "ColorPage.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ColorSheet.h"
#include "ColorsCommand.h"
#include "ColorsStrings.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "controls/ColorDialog.h"
#include "controls/ResourcePictures.h"
#include "core/ColorSpace.h"
#include "platform/Numbers.h"
#include "raster/ColorItem.h"
#include "services/AppVariables.h"

namespace colors {

namespace {

// Where the rows' controls lie: x in the sheet's client area (the pages sit a style's margin
// inside it), y in the page. The unit texts end 15 pixels short of a 269-pixel sheet.
constexpr int kLetterX = 52;
constexpr int kSliderX = 66;
constexpr int kSliderW = 124;
constexpr int kEditX = 194;
constexpr int kEditW = 42;
constexpr int kUnitX = 238;
constexpr int kUnitW = 16;
constexpr int kRowTop = 20;
// Rows start at y 20, 54, 88 and 122. Each needs 18 pixels for the slider and 14 for the strip
// above it, so a pitch below 32 would make neighbouring rows overlap.
constexpr int kRowPitch = 34;
constexpr int kSliderH = 18;
constexpr int kSquare = 24;

// These four arrays run in parallel: entry i names the slider, edit, letter or unit of row i. The
// ids are not consecutive, so they cannot be computed from the row.
constexpr int kSliderIds[4] = {4002, 4003, 4006, 4008};
constexpr int kEditIds[4] = {4004, 4005, 4007, 4009};
constexpr int kLetterIds[4] = {4010, 4011, 4012, 4013};
constexpr int kUnitIds[4] = {4015, 4016, 4017, 4018};

// Rounds a 0..1 component to a byte, so 0.5 gives trunc(128.0) = 128. The limits are applied while
// the value is still a double, because casting one that does not fit an int is undefined.
int Byte(double v)
{
    const double x = std::trunc(v * 255.0 + 0.5);
    return x < 0.0 ? 0 : (x > 255.0 ? 255 : static_cast<int>(x));
}

// Packs red into the lowest byte and blue into the third: Ref(255, 128, 0) is 0x0080FF. Each part
// must already lie in 0..255, or it spills into its neighbour.
uint32_t Ref(int r, int g, int b)
{
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

int RefByte(uint32_t c, int channel)
{
    return static_cast<int>((c >> (8 * channel)) & 0xFF);
}

// Replaces one channel and keeps the others. Channel 0 is red, 1 green, 2 blue, as in Ref:
// WithByte(0x0080FF, 1, 0x10) gives 0x0010FF.
uint32_t WithByte(uint32_t c, int channel, int value)
{
    const uint32_t shift = 8u * static_cast<uint32_t>(channel);
    return (c & ~(0xFFu << shift)) | (static_cast<uint32_t>(value & 0xFF) << shift);
}

uint32_t WebSnap(uint32_t c)
{
    int r, g, b;
    fncMath::RGBToWebColor(RefByte(c, 0), RefByte(c, 1), RefByte(c, 2), r, g, b);
    return Ref(r, g, b);
}

double Clamp(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

QColor QtColor(uint32_t c)
{
    return QColor(RefByte(c, 0), RefByte(c, 1), RefByte(c, 2));
}

}  // namespace

// Maps a menu position to the model number, the web flag and the row count. Position 6 is model 2
// again with the web flag set, so web colours run through the RGB code and differ only where m_web
// is tested. An index out of range is clamped to the nearest end.
ModelInfo ModelOfIndex(int index)
{
    static const ModelInfo kModels[7] = {{1, false, 1}, {2, false, 3}, {3, false, 3}, {4, false, 3},
                                         {5, false, 3}, {6, false, 4}, {2, true, 3}};
    return kModels[std::clamp(index, 0, 6)];
}

// Paints hue from left to right, with white along the top, the full colours in the middle and
// black at the bottom. An empty size gives a null image, which ColorAt has to allow for.
QImage RenderColorField(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_BGR888);
    const int half = height / 2;
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        // Saturation climbs over the upper half and brightness falls over the lower one. At height
        // 26, half is 13: row 0 has s = 0 and v = 1, row 12 has s = 12/13 and v = 1, row 25 has s
        // = 1 and v = 0. A height of 1 makes half zero, hence the guard against dividing by it.
        const double s = half > 0 ? std::min(1.0, y / static_cast<double>(half)) : 1.0;
        const double v = half > 0 ? std::min(1.0, std::max(0.0, (height - 1 - y) / static_cast<double>(half))) : 1.0;
        for (int x = 0; x < width; ++x) {
            // Dividing by width - 1 makes the last column reach exactly 360 degrees; a single
            // column would divide by zero and takes hue 0.
            const double h = width > 1 ? x * 360.0 / (width - 1) : 0.0;
            double r, g, b;
            fncMath::HSBtoRGB(h, s, v, r, g, b);
            // Format_BGR888 stores blue first, and ColorAt reads the bytes back in the same order.
            line[3 * x] = static_cast<uchar>(Byte(b));
            line[3 * x + 1] = static_cast<uchar>(Byte(g));
            line[3 * x + 2] = static_cast<uchar>(Byte(r));
        }
    }
    return image;
}

ColorField::ColorField(CColorPage* page)
    : QWidget(page)
    , m_page(page)
{
    setObjectName(QStringLiteral("4144"));
    // The hot spot is the middle of the picture, so the colour picked is the one under its centre.
    // Without the picture a plain cross is used.
    const QPixmap cursor = ov::LoadResourcePicture(&Strings(), 2017);
    if (!cursor.isNull())
        setCursor(QCursor(cursor, cursor.width() / 2, cursor.height() / 2));
    else
        setCursor(Qt::CrossCursor);
}

void ColorField::Render()
{
    m_image = RenderColorField(width(), height());
    update();
}

// Reads the colour from the rendered image, so the user gets just what is shown. Points outside
// are clamped to the edge, which matters because a drag goes on reporting positions after the
// pointer has left the field. With no image the result is 0, black.
uint32_t ColorField::ColorAt(QPoint point) const
{
    if (m_image.isNull())
        return 0;
    const int x = std::clamp(point.x(), 0, m_image.width() - 1);
    const int y = std::clamp(point.y(), 0, m_image.height() - 1);
    const uchar* p = m_image.constScanLine(y) + 3 * x;
    return Ref(p[2], p[1], p[0]);
}

void ColorField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void ColorField::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // PlaceField renders by itself right after setting the geometry, and Qt may deliver the resize
    // event only when the widget is shown. By then the image already has the right size and need
    // not be computed twice.
    if (m_image.size() != size())
        Render();
}

void ColorField::mousePressEvent(QMouseEvent* event)
{
    // Qt keeps the mouse on this window while the button is down, so the moves of the drag
    // come here until the button is released.
    if (event->button() == Qt::LeftButton)
        m_page->PickAt(event->position().toPoint());
}

void ColorField::mouseMoveEvent(QMouseEvent* event)
{
    // A drag with the right button picks colours as well, although pressing that button without
    // moving picks nothing.
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton))
        m_page->PickAt(event->position().toPoint());
}

}  // namespace colors

using colors::Clamp;
using colors::ModelInfo;
using colors::RefByte;
using colors::WebSnap;
using colors::WithByte;

CColorPage::CColorPage(CColorSamplesSheet* sheet)
    : QWidget(sheet)
    , m_sheet(sheet)
{
    setObjectName(QStringLiteral("107"));
    // Without tracking, Qt sends moves only while a button is down, and event() could not show the
    // tips as the pointer passes over the squares.
    setMouseTracking(true);
    // The two buttons stay hidden and serve only as holders of a rectangle. SquareRect reads their
    // geometry, paintEvent draws the squares there, and ClickAt tests clicks against it.
    m_foregroundButton = new QPushButton(QStringLiteral("C0"), this);
    m_foregroundButton->setObjectName(QStringLiteral("4001"));
    m_foregroundButton->hide();
    m_backgroundButton = new QPushButton(QStringLiteral("C1"), this);
    m_backgroundButton->setObjectName(QStringLiteral("4000"));
    m_backgroundButton->hide();
    for (int i = 0; i < 4; ++i) {
        auto* slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(QString::number(colors::kSliderIds[i]));
        slider->setTickPosition(QSlider::NoTicks);
        m_sliders[static_cast<size_t>(i)] = slider;
        // valueChanged also fires when code sets the value, so code that moves a slider without
        // meaning to change the colour must block its signals.
        QObject::connect(slider, &QSlider::valueChanged, this, [this, i](int value) { OnSliderMoved(i, value); });
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(colors::kEditIds[i]));
        edit->installEventFilter(this);
        m_edits[static_cast<size_t>(i)] = edit;
        // textEdited comes only from the user's typing, not from setText, so PushTexts does not
        // start another edit.
        QObject::connect(edit, &QLineEdit::textEdited, this, [this, i](const QString&) { OnEditChanged(i); });
        auto* letter = new QLabel(this);
        letter->setObjectName(QString::number(colors::kLetterIds[i]));
        m_letters[static_cast<size_t>(i)] = letter;
        auto* unit = new QLabel(this);
        unit->setObjectName(QString::number(colors::kUnitIds[i]));
        m_units[static_cast<size_t>(i)] = unit;
    }
    m_field = new colors::ColorField(this);
}

CColorPage::~CColorPage()
{
    // The ids were taken from the application in Start and go back to it here, so the context and
    // its application must outlive the page. A page that never took ids releases nothing.
    if (m_haveIds && m_context && m_context->GetApp())
        for (unsigned int id : m_menuIds)
            m_context->GetApp()->ReleaseID(id, nullptr);
}

void CColorPage::PlaceControls()
{
    // The x constants count from the sheet's edge while child geometry counts from the page's, so
    // the page offset is taken off. With an offset of 4 the sliders start at 62 in the page and
    // still at 66 in the sheet. The y constants are already in page terms.
    const int dx = m_sheet ? m_sheet->PageOrigin().x() : 0;
    m_foregroundButton->setGeometry(10 - dx, 6, colors::kSquare, colors::kSquare);
    // The squares overlap by 12 pixels each way: the first covers x 10 to 34, the second starts at
    // 22. This is why the drawing order in paintEvent and the test order in ClickAt have to agree.
    m_backgroundButton->setGeometry(22 - dx, 18, colors::kSquare, colors::kSquare);
    for (int i = 0; i < 4; ++i) {
        const int top = RowY(i);
        m_sliders[static_cast<size_t>(i)]->setGeometry(colors::kSliderX - dx, top, colors::kSliderW, colors::kSliderH);
        m_edits[static_cast<size_t>(i)]->setGeometry(colors::kEditX - dx, top - 1, colors::kEditW, 20);
        m_letters[static_cast<size_t>(i)]->setGeometry(colors::kLetterX - dx, top - 1, 12, 20);
        m_units[static_cast<size_t>(i)]->setGeometry(colors::kUnitX - dx, top - 1, colors::kUnitW, 20);
    }
}

int CColorPage::RowY(int row) const
{
    return colors::kRowTop + colors::kRowPitch * row;
}

QRect CColorPage::SquareRect(int which) const
{
    return which == 0 ? m_foregroundButton->geometry() : m_backgroundButton->geometry();
}

// The strip sits directly above the slider. A slider of 124 by 18 gives h = 18 - 4 = 14 and a
// strip of 113 by 14, inset by 5 on the left and 6 on the right. It depends on the slider's
// geometry, so PlaceControls must have run.
QRect CColorPage::StripRect(int row) const
{
    const QRect s = m_sliders[static_cast<size_t>(row)]->geometry();
    const int h = s.height() - s.height() / 4;
    return QRect(s.left() + 5, s.top() - h, s.width() - 11, h);
}

int CColorPage::ShownRows() const
{
    return m_model == 1 ? 1 : (m_model == 6 ? 4 : 3);
}

// Returns the manager's own item, not a copy: changing it changes the program's current colour. It
// is null until Start has found a manager, and callers check for that.
Ckor_ColorItem* CColorPage::EditedColor() const
{
    if (!m_manager)
        return nullptr;
    return m_edited == 1 ? m_manager->GetBackgroundColor() : m_manager->GetForegroundColor();
}

// Gives the transform that suits the item's colour mode, or null when there is no profile, no item
// or the profile reports -1 for colour management.
HTRANSFORM CColorPage::TransformOf(const Ckor_ColorItem* item) const
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    Ckor_AppVariables* vars = app ? app->GetAppVariables() : nullptr;
    Ckor_MainColorProfile* profile = vars ? vars->GetColorProfile() : nullptr;
    if (!profile || !item || profile->GetColorManagment() == -1)
        return nullptr;
    return profile->GetTransform(item->GetColorMode());
}

uint32_t CColorPage::DisplayColor(const Ckor_ColorItem* item) const
{
    return item ? item->GetRGB(TransformOf(item)) : 0;
}

// Works out the sheet size from controls already placed. The page offset taken off in
// PlaceControls is added back here, so the width is 238 + 16 + 15 = 269 whatever the offset.
QSize CColorPage::LayoutSize() const
{
    const QPoint origin = m_sheet ? m_sheet->PageOrigin() : QPoint();
    const QRect unit = m_units[0]->geometry();
    // This is the index of the slider that sets the height, not a row count. The one-row model
    // measures to the second slider, so its sheet is as high as one with two rows.
    const int slider = m_model == 1 ? 1 : (m_model == 6 ? 3 : 2);
    const int right = origin.x() + unit.left() + unit.width() + 15;
    // bottom() is the last pixel inside the rectangle, hence the + 1. For three rows this is 88 +
    // 18 + 38 = 144 below the page's top; the added 38 makes room for the 26-pixel colour field.
    const int bottom = origin.y() + m_sliders[static_cast<size_t>(slider)]->geometry().bottom() + 1 + 38;
    return QSize(right, bottom);
}

// The order matters: LayoutSize reads the geometry that PlaceControls sets, and PlaceField needs
// the page rectangle that follows from the new sheet size.
void CColorPage::FitSheet()
{
    PlaceControls();
    if (m_sheet)
        m_sheet->SetSheetSize(LayoutSize());
    PlaceField();
}

void CColorPage::PlaceField()
{
    // The page's own size may still wait for the tab control's layout (a hidden sheet is laid
    // out when shown): take the rectangle the tab control gives its pages at the sheet's size.
    const QSize page = m_sheet ? m_sheet->PageRect().size() : size();
    m_field->setGeometry(5, page.height() - 5 - 26, std::max(1, page.width() - 10), 26);
    m_field->Render();
}

// Connects the page to its data and brings every control in line with the current colour. The
// context, state and sheet are only pointed to, so they must outlive their use here. Without a
// state the page opens in plain RGB, index 1.
void CColorPage::Start(CKOR* context, COLOR_SHEET_STATE* state, CColorSamplesSheet* sheet)
{
    m_context = context;
    m_sheet = sheet;
    m_state = state;
    Ckor_MainApp* app = context ? context->GetApp() : nullptr;
    Ckor_AppVariables* vars = app ? app->GetAppVariables() : nullptr;
    m_manager = vars ? vars->GetColorsManager() : nullptr;
    // The clamped index is written back, so the caller's state holds a valid model from here on.
    if (m_state)
        m_state->model = std::clamp(m_state->model, 0, 6);
    const ModelInfo info = colors::ModelOfIndex(m_state ? m_state->model : 1);
    m_model = info.model;
    m_web = info.web;
    // StripRect below takes its size from the sliders, so they must be placed before the strip
    // images are created.
    FitSheet();
    for (int i = 0; i < 4; ++i) {
        const QRect r = StripRect(i);
        m_strips[static_cast<size_t>(i)] = QImage(r.width(), r.height(), QImage::Format_BGR888);
        m_strips[static_cast<size_t>(i)].fill(Qt::white);
    }
    m_stripWidth = m_strips[0].width();
    for (QSlider* slider : m_sliders) {
        // Changing the range can change the value, and the signal would then reach OnSliderMoved
        // and overwrite the colour before the user has touched anything.
        const QSignalBlocker block(slider);
        slider->setPageStep(20);
        // One slider step stands for one strip pixel, 0 to 113. All conversions between position
        // and value use this same width.
        slider->setRange(0, m_stripWidth);
    }
    SetSliderPositions();
    FormatTexts();
    PushTexts();
    ApplyModel();
    PlaceField();
    // The ids are taken once; a second Start keeps the first set, so the destructor has just one
    // set to release.
    if (app && !m_haveIds) {
        for (unsigned int& id : m_menuIds)
            id = app->GetID(nullptr, 0);
        m_haveIds = true;
    }
}

void CColorPage::ApplyModel()
{
    Refresh();
    static const char* const kLetters[7][4] = {{"K"}, {"R", "G", "B"}, {"H", "S", "B"}, {"H", "L", "S"},
                                               {"L", "a", "b"}, {"C", "M", "Y", "K"}, {"R", "G", "B"}};
    static const char* const kUnits[7][4] = {{"%"}, {}, {"°", "%", "%"}, {"°", "%", "%"},
                                             {}, {"%", "%", "%", "%"}, {"#", "#", "#"}};
    // Turns the model back into the menu position used by ModelOfIndex: models 1 to 6 become 0 to
    // 5, and the web variant becomes 6. The letter and unit tables are in that order.
    const int index = m_web ? 6 : m_model - 1;
    const int rows = ShownRows();
    for (int i = 0; i < 4; ++i) {
        const bool shown = i < rows;
        m_sliders[static_cast<size_t>(i)]->setVisible(shown);
        m_edits[static_cast<size_t>(i)]->setVisible(shown);
        m_letters[static_cast<size_t>(i)]->setVisible(shown);
        m_units[static_cast<size_t>(i)]->setVisible(shown && (i < 3 || m_model == 6));
        // Entries left out of an initialiser are null pointers, so unused rows and models without
        // units need the fallback to an empty text.
        const char* letter = kLetters[index][i];
        const char* unit = kUnits[index][i];
        m_letters[static_cast<size_t>(i)]->setText(QString::fromUtf8(letter ? letter : ""));
        m_units[static_cast<size_t>(i)]->setText(QString::fromUtf8(unit ? unit : ""));
    }
    SetSliderPositions();
    FormatTexts();
    PushTexts();
}

// Moves the sliders to match the edited colour, cutting fractions off. With w = 113, a byte of 128
// gives 128 * 113 / 255 = 56, and a hue of 180 also gives 56. Rows the model does not use go to 0.
void CColorPage::SetSliderPositions()
{
    const Ckor_ColorItem* item = EditedColor();
    if (!item)
        return;
    const int w = m_stripWidth;
    int pos[4] = {0, 0, 0, 0};
    const uint32_t c = DisplayColor(item);
    switch (m_model) {
    case 1:
        pos[0] = static_cast<int>(fncMath::GetBrigtness(RefByte(c, 0) / 255.0, RefByte(c, 1) / 255.0, RefByte(c, 2) / 255.0) * w);
        break;
    case 2:
        for (int i = 0; i < 3; ++i)
            pos[i] = RefByte(c, i) * w / 255;
        break;
    case 3: {
        const fncMath::HSB v = item->GetHSB();
        pos[0] = static_cast<int>(w * v.hue / 360.0);
        pos[1] = static_cast<int>(w * v.saturation);
        pos[2] = static_cast<int>(w * v.brightness);
        break;
    }
    case 4: {
        const fncMath::HLS v = item->GetHLS();
        pos[0] = static_cast<int>(w * v.hue / 360.0);
        pos[1] = static_cast<int>(w * v.lightness);
        pos[2] = static_cast<int>(w * v.saturation);
        break;
    }
    case 5: {
        const fncMath::LAB v = item->GetLab();
        pos[0] = static_cast<int>(w * v.L / 100.0);
        // Lab's a and b run from -128 to 127, so they are shifted by 128 and divided by 255. A
        // neutral 0 lands at 56 of 113.
        pos[1] = static_cast<int>((v.a + 128.0) * w / 255.0);
        pos[2] = static_cast<int>((v.b + 128.0) * w / 255.0);
        break;
    }
    case 6: {
        const fncMath::CMYK v = item->GetCMYK(TransformOf(item));
        pos[0] = static_cast<int>(v.cyan * w);
        pos[1] = static_cast<int>(v.magenta * w);
        pos[2] = static_cast<int>(v.yellow * w);
        pos[3] = static_cast<int>(v.black * w);
        break;
    }
    default:
        break;
    }
    for (int i = 0; i < 4; ++i) {
        // With signals on, every setValue would run OnSliderMoved, which would write the rounded
        // position back into the colour and so alter it slightly.
        const QSignalBlocker block(m_sliders[static_cast<size_t>(i)]);
        m_sliders[static_cast<size_t>(i)]->setValue(pos[i]);
    }
}

// Reads the value from the colour, not from the slider, so the text is finer than the slider's 113
// steps. A row outside the model gives an empty string, which lets FormatTexts run over all four
// rows.
std::string CColorPage::FormatRow(int row) const
{
    const Ckor_ColorItem* item = EditedColor();
    if (!item || row < 0 || row >= ShownRows())
        return {};
    switch (m_model) {
    case 1:
        return ov::FormatC("%.1f", item->GetBrightness() * 100.0);
    case 2: {
        const int byte = RefByte(DisplayColor(item), row);
        // The web variant shows two hex digits, so 10 appears as 0A; plain RGB shows it as 10.
        return m_web ? ov::FormatC("%02X", byte) : ov::FormatC("%i", byte);
    }
    case 3: {
        const fncMath::HSB v = item->GetHSB();
        if (row == 0)
            return ov::FormatC("%i", static_cast<int>(v.hue));
        return ov::FormatC("%.1f", (row == 1 ? v.saturation : v.brightness) * 100.0);
    }
    case 4: {
        const fncMath::HLS v = item->GetHLS();
        if (row == 0)
            return ov::FormatC("%i", static_cast<int>(v.hue));
        return ov::FormatC("%.1f", (row == 1 ? v.lightness : v.saturation) * 100.0);
    }
    case 5: {
        const fncMath::LAB v = item->GetLab();
        const double values[3] = {v.L, v.a, v.b};
        return ov::FormatC("%i", static_cast<int>(values[row]));
    }
    case 6: {
        const fncMath::CMYK v = item->GetCMYK(TransformOf(item));
        const double values[4] = {v.cyan, v.magenta, v.yellow, v.black};
        // The cast cuts off towards zero, so 0.499 is shown as 49. Lab values are cut the same
        // way: -12.7 becomes -12.
        return ov::FormatC("%i", static_cast<int>(values[row] * 100.0));
    }
    default:
        return {};
    }
}

void CColorPage::FormatTexts()
{
    for (int i = 0; i < 4; ++i)
        m_texts[static_cast<size_t>(i)] = FormatRow(i);
}

void CColorPage::PushTexts()
{
    // While this is set OnEditChanged returns at once, so texts written by the page are not taken
    // for typing.
    m_pushing = true;
    for (int i = 0; i < ShownRows(); ++i)
        m_edits[static_cast<size_t>(i)]->setText(QString::fromStdString(m_texts[static_cast<size_t>(i)]));
    m_pushing = false;
}

// Shows what the colour would become along one slider: the row's own component sweeps its whole
// range while the others stay as they are in the edited colour. Moving one slider therefore alters
// the other rows' strips too, and Refresh renders them all again.
void CColorPage::RenderStrip(int row)
{
    QImage& image = m_strips[static_cast<size_t>(row)];
    const Ckor_ColorItem* item = EditedColor();
    if (image.isNull() || !item)
        return;
    const int w = image.width();
    // All pixel rows of a strip are alike, so one is computed and then copied. The copying goes
    // through scanLine because Qt pads image rows, and 3 * w bytes need not be a full row.
    std::vector<uchar> line(static_cast<size_t>(w) * 3);
    const uint32_t c = DisplayColor(item);
    const double rgb[3] = {RefByte(c, 0) / 255.0, RefByte(c, 1) / 255.0, RefByte(c, 2) / 255.0};
    fncMath::HSB hsb{};
    fncMath::HLS hls{};
    fncMath::LAB lab{};
    fncMath::CMYK cmyk{};
    if (m_model == 3)
        hsb = item->GetHSB();
    else if (m_model == 4)
        hls = item->GetHLS();
    else if (m_model == 5)
        lab = item->GetLab();
    else if (m_model == 6)
        cmyk = item->GetCMYK(TransformOf(item));
    for (int i = 0; i < w; ++i) {
        const double t = w > 1 ? i / static_cast<double>(w - 1) : 0.0;
        double r = 0, g = 0, b = 0;
        switch (m_model) {
        case 1:
            r = g = b = t;
            break;
        case 2: {
            double v[3] = {rgb[0], rgb[1], rgb[2]};
            v[row] = t;
            r = v[0];
            g = v[1];
            b = v[2];
            break;
        }
        case 3:
            // The hue strip ignores the other components and uses full saturation. Otherwise it
            // would turn plain grey for a grey colour and give no guide to the hues.
            if (row == 0)
                fncMath::HSBtoRGB(t * 360.0, 1.0, 1.0, r, g, b);
            else if (row == 1)
                fncMath::HSBtoRGB(hsb.hue, t, hsb.brightness, r, g, b);
            else
                fncMath::HSBtoRGB(hsb.hue, hsb.saturation, t, r, g, b);
            break;
        case 4:
            if (row == 0)
                fncMath::HLStoRGB(t * 360.0, 0.5, 1.0, r, g, b);
            else if (row == 1)
                fncMath::HLStoRGB(hls.hue, t, hls.saturation, r, g, b);
            else
                fncMath::HLStoRGB(hls.hue, hls.lightness, t, r, g, b);
            break;
        case 5:
            if (row == 0)
                fncMath::LabtoRGB(t * 100.0, lab.a, lab.b, r, g, b);
            else if (row == 1)
                fncMath::LabtoRGB(lab.L, t * 255.0 - 128.0, lab.b, r, g, b);
            else
                fncMath::LabtoRGB(lab.L, lab.a, t * 255.0 - 128.0, r, g, b);
            break;
        case 6: {
            double v[4] = {cmyk.cyan, cmyk.magenta, cmyk.yellow, cmyk.black};
            v[row] = t;
            fncMath::CMYKtoRGB(v[0], v[1], v[2], v[3], r, g, b);
            break;
        }
        default:
            break;
        }
        int R, G, B;
        fncMath::RGBToColor(r, g, b, R, G, B);
        // Snapping each pixel makes the web strip show only colours that the web model can give.
        if (m_web)
            fncMath::RGBToWebColor(R, G, B, R, G, B);
        line[3 * static_cast<size_t>(i)] = static_cast<uchar>(B);
        line[3 * static_cast<size_t>(i) + 1] = static_cast<uchar>(G);
        line[3 * static_cast<size_t>(i) + 2] = static_cast<uchar>(R);
    }
    for (int y = 0; y < image.height(); ++y)
        std::copy(line.begin(), line.end(), image.scanLine(y));
}

// Recomputes the strips from the edited colour, then the tips. It leaves the texts and sliders
// alone, so callers update those as their case needs.
void CColorPage::Refresh()
{
    const int rows = ShownRows();
    for (int i = 0; i < rows; ++i)
        RenderStrip(i);
    update(SquareRect(0).united(SquareRect(1)));
    // repaint draws at once, where update waits for the event loop, so the strips keep up with a
    // drag. The extra pixel on each side takes in the frame that paintEvent draws around the
    // strip.
    for (int i = 0; i < rows; ++i)
        if (isVisible())
            repaint(StripRect(i).adjusted(-1, -1, 1, 1));
    if (m_manager) {
        m_tips[0] = m_manager->GetForegroundColor()->GetLabel();
        m_tips[1] = m_manager->GetBackgroundColor()->GetLabel();
    }
}

// Must come after the new colour has been stored, since the message itself does not carry it.
// Without an application or its function table it does nothing.
void CColorPage::SendChanged()
{
    Ckor_MainApp* app = m_context ? m_context->GetApp() : nullptr;
    if (Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr)
        functions->SendMessageA(FNMSG_COLOR_CHANGED, 10, 0, this);
}

// For changes made elsewhere: it also takes over which of the two colours is active, while
// RefreshCurrent keeps the page's own choice. Neither sends a message, so answering a change
// notice with them does not start another.
void CColorPage::RefreshFromManager()
{
    if (!m_manager)
        return;
    m_edited = m_manager->GetActive();
    FormatTexts();
    PushTexts();
    Refresh();
    SetSliderPositions();
    update();
}

void CColorPage::RefreshCurrent()
{
    FormatTexts();
    PushTexts();
    Refresh();
    SetSliderPositions();
    update();
}

// Turns the position into a 0..1 share and writes it into one component of the colour. The row
// check also keeps the component lookups below within the model's rows.
void CColorPage::OnSliderMoved(int row, int position)
{
    Ckor_ColorItem* item = EditedColor();
    if (!item || m_stripWidth <= 0 || row >= ShownRows())
        return;
    // Position 56 of 113 is 0.4956, which for an RGB row becomes int(126.4) = 126.
    const double x = position / static_cast<double>(m_stripWidth);
    switch (m_model) {
    case 1:
        item->SetBrightness(x);
        SendChanged();
        break;
    case 2: {
        const uint32_t c = WithByte(DisplayColor(item), row, static_cast<int>(x * 255.0));
        item->SetRGB(c);
        SendChanged();
        // Listeners hear of the unsnapped colour first and of the snapped one second; the snapped
        // colour is the one that stays.
        if (m_web) {
            item->SetRGB(WebSnap(c));
            SendChanged();
        }
        break;
    }
    case 3: {
        fncMath::HSB v = item->GetHSB();
        if (row == 0)
            v.hue = x * 360.0;
        else if (row == 1)
            v.saturation = x;
        else
            v.brightness = x;
        item->SetHSB(v);
        SendChanged();
        break;
    }
    case 4: {
        fncMath::HLS v = item->GetHLS();
        if (row == 0)
            v.hue = x * 360.0;
        else if (row == 1)
            v.lightness = x;
        else
            v.saturation = x;
        item->SetHLS(v);
        SendChanged();
        break;
    }
    case 5: {
        fncMath::LAB v = item->GetLab();
        if (row == 0)
            v.L = x * 100.0;
        else if (row == 1)
            v.a = x * 255.0 - 128.0;
        else
            v.b = x * 255.0 - 128.0;
        item->SetLab(v);
        SendChanged();
        break;
    }
    case 6: {
        fncMath::CMYK v = item->GetCMYK(TransformOf(item));
        double* parts[4] = {&v.cyan, &v.magenta, &v.yellow, &v.black};
        *parts[row] = x;
        item->SetCMYK(v);
        SendChanged();
        break;
    }
    default:
        return;
    }
    // Only the moved row is formatted anew; the other rows get their stored texts back.
    // SetSliderPositions is left out because rounding could shift the thumb under the user's hand:
    // position 56 gives byte 126, and 126 converts back to 55.
    m_texts[static_cast<size_t>(row)] = FormatRow(row);
    PushTexts();
    Refresh();
}

// Runs on each keystroke, so half-typed input is normal: the number is read from the start of the
// text and clamped to the row's range. Typing 150 as a saturation stores 1.0.
void CColorPage::OnEditChanged(int row)
{
    Ckor_ColorItem* item = EditedColor();
    if (!item || m_pushing || row >= ShownRows())
        return;
    for (int i = 0; i < 4; ++i)
        m_texts[static_cast<size_t>(i)] = m_edits[static_cast<size_t>(i)]->text().toStdString();
    const std::string& text = m_texts[static_cast<size_t>(row)];
    const double number = ov::ParseLeadingDouble(text);
    switch (m_model) {
    case 1:
        item->SetBrightness(Clamp(number, 0.0, 100.0) / 100.0);
        break;
    case 2:
        if (m_web) {
            // The prefix makes the digits read as hex: FF gives 255 and 1FF gives 511, limited to
            // 255. An empty field leaves just 0x, which reads as 0.
            const long v = std::strtol(("0x" + text).c_str(), nullptr, 16);
            const int byte = static_cast<int>(v < 0 ? 0 : (v > 255 ? 255 : v));
            item->SetRGB(WebSnap(WithByte(item->GetRGB(nullptr), row, byte)));
        } else {
            const int byte = std::clamp(ov::ParseLeadingInt(text), 0, 255);
            item->SetRGB(WithByte(DisplayColor(item), row, byte));
        }
        break;
    case 3: {
        fncMath::HSB v = item->GetHSB();
        if (row == 0)
            v.hue = Clamp(number, 0.0, 360.0);
        else if (row == 1)
            v.saturation = Clamp(number, 0.0, 100.0) / 100.0;
        else
            v.brightness = Clamp(number, 0.0, 100.0) / 100.0;
        item->SetHSB(v);
        break;
    }
    case 4: {
        fncMath::HLS v = item->GetHLS();
        if (row == 0)
            v.hue = Clamp(number, 0.0, 360.0);
        else if (row == 1)
            v.lightness = Clamp(number, 0.0, 100.0) / 100.0;
        else
            v.saturation = Clamp(number, 0.0, 100.0) / 100.0;
        item->SetHLS(v);
        break;
    }
    case 5: {
        fncMath::LAB v = item->GetLab();
        if (row == 0)
            v.L = Clamp(number, 0.0, 100.0);
        else if (row == 1)
            v.a = Clamp(number, -128.0, 127.0);
        else
            v.b = Clamp(number, -128.0, 127.0);
        item->SetLab(v);
        break;
    }
    case 6: {
        fncMath::CMYK v = item->GetCMYK(TransformOf(item));
        double* parts[4] = {&v.cyan, &v.magenta, &v.yellow, &v.black};
        *parts[row] = Clamp(number, 0.0, 100.0) / 100.0;
        item->SetCMYK(v);
        break;
    }
    default:
        return;
    }
    SendChanged();
    // Formatted but not pushed back, so that typing goes on undisturbed.
    m_texts[static_cast<size_t>(row)] = FormatRow(row);
    Refresh();
    // SetSliderPositions recalculates all the sliders, and conversion between models can shift
    // rows the user did not edit. Their positions are kept here and put back below.
    std::array<int, 4> before{};
    for (int i = 0; i < 4; ++i)
        before[static_cast<size_t>(i)] = m_sliders[static_cast<size_t>(i)]->value();
    SetSliderPositions();
    // Only the edited row's slider moves.
    for (int i = 0; i < 4; ++i)
        if (i != row) {
            // Blocked again for the restore, or the old positions would be written into the colour
            // through OnSliderMoved.
            const QSignalBlocker block(m_sliders[static_cast<size_t>(i)]);
            m_sliders[static_cast<size_t>(i)]->setValue(before[static_cast<size_t>(i)]);
        }
}

void CColorPage::OnEditLeft(int row)
{
    (void)row;
    // Now that typing is over, the fields show what was really stored: a saturation typed as 150
    // becomes 100.0.
    FormatTexts();
    PushTexts();
}

bool CColorPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        for (int i = 0; i < 4; ++i)
            if (watched == m_edits[static_cast<size_t>(i)])
                OnEditLeft(i);
    // The event is only observed, not swallowed, so the edit still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

// Takes a point in the field's coordinates. Here the sliders are moved as well, since a picked
// colour can change all components and no slider is being held.
void CColorPage::PickAt(QPoint fieldPoint)
{
    Ckor_ColorItem* item = EditedColor();
    if (!item)
        return;
    item->SetRGB(m_field->ColorAt(fieldPoint));
    SendChanged();
    FormatTexts();
    PushTexts();
    Refresh();
    SetSliderPositions();
}

// A click on the edited square opens the dialog, and a click on the other one makes that the
// edited colour. The edited square is tested first because it is drawn on top, so a click in the
// overlap goes to the square the user sees there.
void CColorPage::ClickAt(QPoint point)
{
    if (!m_manager)
        return;
    const int other = 1 - m_edited;
    if (SquareRect(m_edited).contains(point)) {
        Ckor_ColorItem* item = EditedColor();
        Ckor_ColorDialog dialog(m_context ? m_context->GetMainFrame() : nullptr, nullptr);
        // The dialog starts from a copy, so cancelling leaves the manager's colour as it was.
        Ckor_ColorItem start(*item);
        dialog.SetColorItem(&start);
        if (dialog.DoModal() == 1) {
            Ckor_ColorItem result(m_context ? m_context->GetApp() : nullptr);
            dialog.GetColorItem(&result);
            if (m_edited == 0)
                m_manager->SetForegroundColor(&result);
            else
                m_manager->SetBackgroundColor(&result);
            SendChanged();
            FormatTexts();
            PushTexts();
            Refresh();
            SetSliderPositions();
        }
    } else if (SquareRect(other).contains(point)) {
        // Must change before the calls below, because all of them find their colour through
        // m_edited. No SendChanged follows, since neither colour has changed, only the choice
        // between them.
        m_edited = other;
        FormatTexts();
        PushTexts();
        Refresh();
        SetSliderPositions();
        m_manager->SetActive(m_edited);
    } else {
        return;
    }
    update();
}

void CColorPage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ClickAt(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

// Catches tip requests and plain moves before the normal handling, so that a square's label
// appears without the usual delay.
bool CColorPage::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip || event->type() == QEvent::MouseMove) {
        const QPoint pos = event->type() == QEvent::ToolTip ? static_cast<QHelpEvent*>(event)->pos()
                                                            : static_cast<QMouseEvent*>(event)->position().toPoint();
        const QPoint global = event->type() == QEvent::ToolTip ? static_cast<QHelpEvent*>(event)->globalPos()
                                                               : static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Shown at once, over the square under the pointer.
        for (int which = 0; which < 2; ++which)
            if (SquareRect(which).contains(pos)) {
                const std::string& tip = m_tips[static_cast<size_t>(which)];
                if (tip.empty())
                    QToolTip::hideText();
                else
                    QToolTip::showText(global, QString::fromStdString(tip), this, SquareRect(which));
                // A tip request is finished here, but a move still goes on to the normal handling.
                return event->type() == QEvent::ToolTip ? true : QWidget::event(event);
            }
        // Away from the squares a tip request is answered by hiding the tip, while moves fall
        // through untouched.
        if (event->type() == QEvent::ToolTip) {
            QToolTip::hideText();
            return true;
        }
    }
    return QWidget::event(event);
}

void CColorPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    auto square = [&](int which, bool edited) {
        const QRect r = SquareRect(which);
        const Ckor_ColorItem* item = m_manager ? (which == 0 ? m_manager->GetForegroundColor()
                                                             : m_manager->GetBackgroundColor())
                                               : nullptr;
        // Without an item DisplayColor gives 0, so the square is filled with black.
        painter.fillRect(r, colors::QtColor(DisplayColor(item)));
        painter.setPen(edited ? QColor(0, 0, 0) : QColor(128, 128, 128));
        // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
        // height, so the far edges are pulled in to keep the border inside the square.
        painter.drawRect(r.adjusted(0, 0, -1, -1));
        painter.setPen(Qt::white);
        painter.drawRect(r.adjusted(1, 1, -2, -2));
    };
    // The edited square goes last, so it covers the other where they overlap. Its outer border is
    // black, the other's grey.
    square(1 - m_edited, false);
    square(m_edited, true);
    painter.setPen(QColor(128, 128, 128));
    for (int i = 0; i < ShownRows(); ++i) {
        const QRect r = StripRect(i);
        painter.drawImage(r.topLeft(), m_strips[static_cast<size_t>(i)]);
        // Draws the frame one pixel outside the strip on all sides, so the image's first and last
        // columns stay visible.
        painter.drawRect(r.adjusted(-1, -1, 0, 0));
    }
}

std::unique_ptr<QMenu> CColorPage::BuildMenu()
{
    auto menu = std::make_unique<QMenu>();
    const int current = m_web ? 6 : m_model - 1;
    for (int i = 0; i < 7; ++i) {
        // Relies on the seven model names having consecutive ids in the same order as
        // ModelOfIndex.
        QAction* action = menu->addAction(QString::fromStdString(colors::Text(IDS_COLOR_MODEL_GREY + i)));
        action->setCheckable(true);
        action->setChecked(i == current);
        action->setData(m_menuIds[static_cast<size_t>(i)]);
    }
    return menu;
}

void CColorPage::ShowMenu(QPoint at)
{
    std::unique_ptr<QMenu> menu = BuildMenu();
    // exec gives null when the menu is closed without a choice. The chosen action belongs to the
    // menu, so its id must be read while the menu still exists.
    if (QAction* chosen = menu->exec(at))
        OnCommand(chosen->data().toUInt());
}

// Returns false for an id that is not one of the page's own, or when there is no state, so the
// caller can tell that nothing was done.
bool CColorPage::OnCommand(unsigned int id)
{
    if (!m_state)
        return false;
    for (int i = 0; i < 7; ++i)
        if (m_menuIds[static_cast<size_t>(i)] == id) {
            ChooseModel(i);
            return true;
        }
    return false;
}

// Stores the choice in the shared state and rebuilds the page for it. The sheet is fitted first
// because its height depends on the row count. The strip images from Start remain usable, since
// the slider sizes are the same in every model.
void CColorPage::ChooseModel(int index)
{
    if (!m_state)
        return;
    m_state->model = std::clamp(index, 0, 6);
    const ModelInfo info = colors::ModelOfIndex(m_state->model);
    m_model = info.model;
    m_web = info.web;
    FitSheet();
    ApplyModel();
}
