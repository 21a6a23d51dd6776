/*
 * Lets the user set hue, saturation and lightness and see the result before it is applied. Each
 * value lives in one member that a slider and an edit box both write; every change redraws the
 * lower part of the strip from the three members. Slider moves and finished edits also go to the
 * run's live preview, while typing alone does not. OK reads the edits once more, has the run apply
 * the change and then closes. The run is held by reference, so it must outlive the dialog.
 */
#include "HueSaturationDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "HueSaturation.h"
#include "TonesStrings.h"
#include "WndImage.h"
#include "core/ColorSpace.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"

namespace tones {

namespace {

// Indexed, like the arrays below, in the order of the Field enum: hue, saturation, lightness. Each
// limit holds on both sides of zero, so hue runs from -180 to 180; sliders and typed values share
// it.
constexpr int kLimits[3] = {180, 100, 100};
constexpr const char* kSliderIds[3] = {"1056", "1066", "1064"};
constexpr const char* kEditIds[3] = {"1059", "1060", "1062"};
constexpr int kLabelIds[3] = {IDS_TONE_HS_HUE_LABEL, IDS_TONE_HS_SATURATION_LABEL, IDS_TONE_HS_LIGHTNESS_LABEL};
// The strip's size: the placeholder of the template less 2 pixels on each side.
constexpr int kStripWidth = 374;
constexpr int kStripHeight = 22;

QString HueDialogText(int id)
{
    return QString::fromStdString(ov::LoadResourceString(id));
}

// Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. The clamp comes before the cast, so a
// component slightly outside 0..1 ends at 0 or 255 instead of wrapping.
uint8_t ColorByte(double c)
{
    return static_cast<uint8_t>(std::clamp(std::trunc(c * 255.0 + 0.5), 0.0, 255.0));
}

// Spreads 0 to 360 degrees over the row, so the last pixel has the same hue as the first. One
// extra full turn keeps X non-negative for a turn down to -180, where trunc would otherwise leave
// a negative angle: x = 0 and turn -180 give X = 180 and h = 180.
void FillRow(uint8_t* row, int width, double lightness, double saturation, double turn)
{
    for (int x = 0; x < width; ++x) {
        double h = width > 1 ? x * 360.0 / (width - 1) : 0.0;
        const double X = h + 360.0 + turn;
        h = X - 360.0 * std::trunc(X / 360.0);
        double r = 0;
        double g = 0;
        double b = 0;
        fncMath::HLStoRGB(h, lightness, saturation, r, g, b);
        // The strip's pixels are stored blue, green, red.
        row[3 * x] = ColorByte(b);
        row[3 * x + 1] = ColorByte(g);
        row[3 * x + 2] = ColorByte(r);
    }
}

}  // namespace

void DrawHueStrip(CWndImage* strip, int hue, int saturation, int lightness, bool full)
{
    uint8_t* top = strip ? strip->GetTopRow() : nullptr;
    if (!top)
        return;
    const int W = strip->GetWidth();
    const int Hs = strip->GetHeight();
    const int pitch = strip->GetPitch();
    // The strip starts from full saturation and middle lightness, so a positive saturation shows
    // no change here, while -40 gives 0.6. Lightness 50 gives 0.75, and the ends -100 and 100 give
    // black and white.
    const double Ss = std::clamp(1.0 + saturation / 100.0, 0.0, 1.0);
    const double Ls = std::clamp(0.5 + lightness / 200.0, 0.0, 1.0);
    const size_t rowBytes = static_cast<size_t>(W) * 3;
    // The upper two thirds are drawn only on a full call, which the constructor makes once; later
    // redraws leave them as they are.
    if (full) {
        FillRow(top, W, Ls, Ss, 0.0);
        for (int y = 1; y < Hs / 3; ++y)
            std::memcpy(top + static_cast<size_t>(y) * pitch, top, rowBytes);
        for (int y = Hs / 3; y < 2 * Hs / 3; ++y)
            std::memset(top + static_cast<size_t>(y) * pitch, 255, rowBytes);
    }
    // Integer division gives the spare rows to the lower part: a height of 22 splits into rows 0
    // to 6, 7 to 13 and 14 to 21.
    const int lower = 2 * Hs / 3;
    if (lower < Hs) {
        uint8_t* row = top + static_cast<size_t>(lower) * pitch;
        FillRow(row, W, Ls, Ss, hue);
        for (int y = lower + 1; y < Hs; ++y)
            std::memcpy(top + static_cast<size_t>(y) * pitch, row, rowBytes);
    }
    strip->repaint();
}

CHueSaturation::CHueSaturation(CKOR*, HueSaturationRun& run, int hue, int saturation, int lightness,
                               QWidget* parent)
    : QDialog(parent)
    , m_run(run)
    , m_hue(hue)
    , m_saturation(saturation)
    , m_lightness(lightness)
{
    ov::ResourceModuleScope scope(&Strings());
    setObjectName("1022");
    setWindowTitle(HueDialogText(IDS_TONE_HS_TITLE));
    auto* grid = new QGridLayout;
    for (int f = 0; f < 3; ++f) {
        grid->addWidget(new QLabel(HueDialogText(kLabelIds[f])), 2 * f, 0);
        m_edits[f] = new QLineEdit;
        m_edits[f]->setObjectName(kEditIds[f]);
        m_edits[f]->setMaximumWidth(60);
        grid->addWidget(m_edits[f], 2 * f, 1);
        m_sliders[f] = new QSlider(Qt::Horizontal);
        m_sliders[f]->setObjectName(kSliderIds[f]);
        m_sliders[f]->setRange(-kLimits[f], kLimits[f]);
        m_sliders[f]->setPageStep(20);
        m_sliders[f]->setTickPosition(QSlider::NoTicks);
        grid->addWidget(m_sliders[f], 2 * f + 1, 0, 1, 2);
    }
    m_preview = new QCheckBox(HueDialogText(IDS_TONE_PREVIEW));
    m_preview->setObjectName("1028");
    auto* ok = new QPushButton(HueDialogText(IDS_TONE_OK));
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(HueDialogText(IDS_TONE_CANCEL));
    cancel->setObjectName("2");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(ok);
    side->addWidget(cancel);
    side->addStretch();
    side->addWidget(m_preview);
    auto* top = new QHBoxLayout;
    top->addLayout(grid, 1);
    top->addLayout(side);
    m_strip = new CWndImage;
    m_strip->setObjectName("4114");
    m_strip->setFixedSize(kStripWidth, kStripHeight);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_strip);
    m_strip->CreateImage();

    const int values[3] = {m_hue, m_saturation, m_lightness};
    for (int f = 0; f < 3; ++f) {
        m_edits[f]->setText(QString::fromStdString(ov::FormatC("%i", values[f])));
        const QSignalBlocker block(m_sliders[f]);
        m_sliders[f]->setValue(values[f]);
    }
    // Without a view there is nothing to preview.
    m_preview->setChecked(m_run.HasPreview());
    m_preview->setEnabled(m_run.HasPreview());
    DrawHueStrip(m_strip, m_hue, m_saturation, m_lightness, true);
    if (m_run.HasPreview())
        m_run.UpdatePreview(m_hue, m_saturation, m_lightness);

    // Connected only after the starting values are in place, so filling the controls does not run
    // the handlers.
    for (int f = 0; f < 3; ++f) {
        const auto field = static_cast<Field>(f);
        connect(m_sliders[f], &QSlider::valueChanged, this, [this, field] { OnSlider(field); });
        connect(m_edits[f], &QLineEdit::textEdited, this, [this, field] { OnEditTyped(field); });
        connect(m_edits[f], &QLineEdit::editingFinished, this, [this, field] { OnEditDone(field); });
    }
    connect(m_preview, &QCheckBox::toggled, this, [this](bool on) {
        // The tables get the current values before the preview is shown again. Exceptions stop
        // here and in the other handlers because they must not pass through Qt's event dispatch.
        try {
            if (on)
                m_run.UpdatePreview(m_hue, m_saturation, m_lightness);
            m_run.ShowPreview(on);
        } catch (...) {
        }
    });
}

CHueSaturation::~CHueSaturation() = default;

// Returns a reference so that the handlers can write the value through it; whatever is neither hue
// nor saturation falls to lightness.
int& CHueSaturation::Member(Field field)
{
    return field == kHue ? m_hue : field == kSaturation ? m_saturation : m_lightness;
}

void CHueSaturation::Redraw(bool full)
{
    DrawHueStrip(m_strip, m_hue, m_saturation, m_lightness, full);
}

// The slider's range already limits the value, so no clamp is needed. Setting the text from code
// does not emit textEdited, so this does not come back through OnEditTyped.
void CHueSaturation::OnSlider(Field field)
{
    try {
        Member(field) = m_sliders[field]->value();
        m_edits[field]->setText(QString::fromStdString(ov::FormatC("%i", Member(field))));
        Redraw(false);
        m_run.UpdatePreview(m_hue, m_saturation, m_lightness);
    } catch (...) {
    }
}

// Takes the typed text into the member, clamped: 250 in the hue box becomes 180 in the member and
// on the slider, while the box keeps 250 until OnEditDone. The preview is left alone here.
void CHueSaturation::OnEditTyped(Field field)
{
    try {
        const int value =
            std::clamp(ov::ParseLeadingInt(m_edits[field]->text().toStdString()), -kLimits[field], kLimits[field]);
        Member(field) = value;
        // The lightness box shows the held value while the user types; the others when the
        // focus leaves.
        if (field == kLightness) {
            const QString text = QString::fromStdString(ov::FormatC("%i", value));
            // Setting the text moves the cursor to the end, so it is done only when the text
            // really differs.
            if (m_edits[field]->text() != text)
                m_edits[field]->setText(text);
        }
        Redraw(false);
        // Without the blocker the slider would call OnSlider, which rewrites the box under the
        // user's cursor and updates the preview on each keystroke.
        const QSignalBlocker block(m_sliders[field]);
        m_sliders[field]->setValue(value);
    } catch (...) {
    }
}

// Runs on Enter or loss of focus: it parses again, replaces the text with the clamped number and
// only then updates the preview.
void CHueSaturation::OnEditDone(Field field)
{
    try {
        OnEditTyped(field);
        m_edits[field]->setText(QString::fromStdString(ov::FormatC("%i", Member(field))));
        m_run.UpdatePreview(m_hue, m_saturation, m_lightness);
    } catch (...) {
    }
}

// Closes as accepted even when Apply fails or throws; m_applied alone tells whether the change was
// made.
void CHueSaturation::accept()
{
    try {
        // A focused edit may not have reported its last text yet.
        for (int f = 0; f < 3; ++f)
            OnEditTyped(static_cast<Field>(f));
        m_applied = m_run.Apply(m_hue, m_saturation, m_lightness);
    } catch (...) {
        m_applied = false;
    }
    QDialog::accept();
}

bool RunHueSaturationDialog(CKOR* context, HueSaturationRun& run, int& hue, int& saturation, int& lightness)
{
    try {
        ov::ResourceModuleScope scope(&Strings());
        CHueSaturation dialog(context, run, hue, saturation, lightness, QApplication::activeWindow());
        // Cancel leaves the caller's three values untouched. After OK they are overwritten even
        // when Applied() is false, so the return value has to be checked.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        hue = dialog.Hue();
        saturation = dialog.Saturation();
        lightness = dialog.Lightness();
        return dialog.Applied();
    } catch (...) {
        return false;
    }
}

}  // namespace tones
