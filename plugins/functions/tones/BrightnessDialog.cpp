/*
 * Lets the user set brightness and contrast for the active raster layer while a fast preview shows
 * the result, then hands the chosen values to ApplyBrightnessFromDialog on OK. The constructor
 * finds the view, document, layer and selection, starts the preview and then builds the controls,
 * which compute a first preview. Slider and edit handlers meet in TakeSliders, which copies both
 * sliders into the members and recomputes the preview gradient from the layer's own. Closing by
 * either button, or destroying the dialog, goes through Finish, which ends the preview once.
 */
#include "BrightnessDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "BrightnessContrast.h"
#include "BrightnessDialogWidget.h"
#include "ToneCommon.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"
#include "raster/RasterPreview.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

// Sliders and parsed edit text share this limit, so a value from either source lies in -100..100.
constexpr int kSliderLimit = 100;
constexpr int kMapViewKind = 4;

// A missing raster or view band gives null, so callers may pass m_previewRaster while no preview
// is running.
Ckor_Gradient* GradientOf(Ckor_Raster* raster)
{
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    return view ? view->GetGradient() : nullptr;
}

QString DialogText(int id)
{
    return QString::fromStdString(ov::LoadResourceString(id));
}

}  // namespace

CBrightnessDlg::CBrightnessDlg(CKOR* context, Carg_CONTRAST_BRIGHTNESS_DATA* arguments, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_arguments(arguments)
{
    ov::ResourceModuleScope scope(&Strings());
    setObjectName("137");
    setWindowTitle(DialogText(IDS_TONE_BC_TITLE));
    Ckor_MainFrame* frame = FrameOf(context);
    m_view = frame ? frame->GetActiveView(kMapViewKind) : nullptr;
    m_document = m_view ? m_view->GetDocument() : nullptr;
    m_layer = ActiveRasterLayer(m_document);
    m_selection = ActiveSelection(m_document, true, &m_selectionLayer);
    if (arguments) {
        m_brightness = arguments->GetBrightness();
        m_contrast = arguments->GetContrast();
    }
    StartPreview();
    BuildControls();
}

CBrightnessDlg::~CBrightnessDlg()
{
    Finish();
}

// With no fast preview, no raster view or a refused start, m_previewRaster stays null: the dialog
// can still apply its values on OK, but ComputePreview does nothing.
void CBrightnessDlg::StartPreview()
{
    m_raster = RasterAt(m_document, m_layer);
    if (!m_raster)
        return;
    SelectBands(m_raster, &m_bands);
    if (Ckor_RasterPreview* preview = m_raster->GetPreview()) {
        Ckor_RasterPreviewFast* fast = preview->GetFastPreview();
        ov::RasterView* view = m_view ? ov::RasterViewFor(m_view) : nullptr;
        if (fast && view && fast->StartPreview(view, m_selection ? 1 : 0)) {
            fast->SetAlpha(m_selection);
            m_previewRaster = fast->GetRaster();
        }
    }
    // Both gradients are stored before the first tone change, so that accept and reject have a
    // state to go back to with Restore.
    if (Ckor_Gradient* gradient = GradientOf(m_raster))
        gradient->Store();
    if (Ckor_Gradient* gradient = GradientOf(m_previewRaster))
        gradient->Store();
}

// Without a raster the widgets are created but get no values and no value handlers;
// RunBrightnessDialog then returns before showing them.
void CBrightnessDlg::BuildControls()
{
    auto* grid = new QGridLayout;
    auto makeRow = [&](int row, int labelId, const char* sliderName, const char* editName, QSlider** slider,
                       QLineEdit** edit) {
        grid->addWidget(new QLabel(DialogText(labelId)), row, 0);
        *slider = new QSlider(Qt::Horizontal);
        (*slider)->setObjectName(sliderName);
        grid->addWidget(*slider, row, 1);
        *edit = new QLineEdit;
        (*edit)->setObjectName(editName);
        (*edit)->setMaxLength(5);
        grid->addWidget(*edit, row, 2);
        grid->addWidget(new QLabel("%"), row, 3);
    };
    makeRow(0, IDS_TONE_BC_BRIGHTNESS_LABEL, "1000", "1004", &m_brightnessSlider, &m_brightnessEdit);
    makeRow(1, IDS_TONE_BC_CONTRAST_LABEL, "1001", "1005", &m_contrastSlider, &m_contrastEdit);
    m_preview = new QCheckBox(DialogText(IDS_TONE_PREVIEW));
    m_preview->setObjectName("1028");
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(DialogText(IDS_TONE_OK), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addButton(DialogText(IDS_TONE_CANCEL), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(m_preview);
    layout->addWidget(buttons);
    if (!m_raster)
        return;
    for (QSlider* slider : {m_brightnessSlider, m_contrastSlider}) {
        slider->setRange(-kSliderLimit, kSliderLimit);
        slider->setTickInterval(100);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setSingleStep(1);
        slider->setPageStep(10);
    }
    // Values are set before the signals are connected. A start value of 12.5 puts the slider at 12
    // and shows 12.5 in the edit, while m_brightness keeps the fraction; a connected slider would
    // call OnSlider, which would rewrite the edit as 12.
    m_brightnessSlider->setValue(static_cast<int>(std::trunc(m_brightness)));
    m_contrastSlider->setValue(static_cast<int>(std::trunc(m_contrast)));
    m_brightnessEdit->setText(QString::fromStdString(ov::FormatC("%.1f", m_brightness)));
    m_contrastEdit->setText(QString::fromStdString(ov::FormatC("%.1f", m_contrast)));
    m_preview->setChecked(true);
    ComputePreview();
    connect(m_brightnessSlider, &QSlider::valueChanged, this, [this] { OnSlider(); });
    connect(m_contrastSlider, &QSlider::valueChanged, this, [this] { OnSlider(); });
    connect(m_brightnessEdit, &QLineEdit::textEdited, this,
            [this] { OnEditTyped(m_brightnessEdit, m_brightnessSlider); });
    connect(m_contrastEdit, &QLineEdit::textEdited, this, [this] { OnEditTyped(m_contrastEdit, m_contrastSlider); });
    connect(m_brightnessEdit, &QLineEdit::editingFinished, this,
            [this] { OnEditDone(m_brightnessEdit, m_brightnessSlider); });
    connect(m_contrastEdit, &QLineEdit::editingFinished, this,
            [this] { OnEditDone(m_contrastEdit, m_contrastSlider); });
    // Toggling shows or hides the running preview without ending it; the tone handlers go on
    // computing while it is hidden.
    connect(m_preview, &QCheckBox::toggled, this, [this](bool on) {
        try {
            if (Ckor_RasterPreview* preview = m_raster ? m_raster->GetPreview() : nullptr)
                preview->ShowPreview(on ? 1 : 0);
        } catch (...) {
        }
    });
}

// The source is the layer's own gradient, not the last preview, so changes do not add up:
// brightness 10 followed by 20 previews 20, not 30.
void CBrightnessDlg::ComputePreview()
{
    if (!m_raster || !m_previewRaster)
        return;
    ApplyToneToGradient(m_raster, GradientOf(m_raster), GradientOf(m_previewRaster), m_bands.GetInlineData(),
                        m_brightness, m_contrast, m_bands.GetAllInks());
}

void CBrightnessDlg::InvalidateLayer()
{
    if (m_view)
        m_view->InvalidateView(nullptr, 1, m_layer);
}

// Both values are read together, whichever control moved, so a fractional start value becomes its
// slider's whole number: contrast 7.5 turns into 7 once brightness is moved.
void CBrightnessDlg::TakeSliders()
{
    m_brightness = m_brightnessSlider->value();
    m_contrast = m_contrastSlider->value();
    ComputePreview();
    InvalidateLayer();
}

// QLineEdit::setText does not emit textEdited, so writing both edits here does not come back
// through OnEditTyped.
void CBrightnessDlg::OnSlider()
{
    try {
        m_brightnessEdit->setText(QString::fromStdString(ov::FormatC("%i", m_brightnessSlider->value())));
        m_contrastEdit->setText(QString::fromStdString(ov::FormatC("%i", m_contrastSlider->value())));
        TakeSliders();
    } catch (...) {
    }
}

void CBrightnessDlg::OnEditTyped(QLineEdit* edit, QSlider* slider)
{
    try {
        const int value = std::clamp(ov::ParseLeadingInt(edit->text().toStdString()), -kSliderLimit, kSliderLimit);
        // The text the user types stays as typed until the edit loses the focus.
        const QSignalBlocker block(slider);
        // The blocked slider does not reach OnSlider, which would overwrite the text being typed,
        // so TakeSliders has to be called directly. Typing 150 previews 100 while the edit still
        // reads 150.
        slider->setValue(value);
        TakeSliders();
    } catch (...) {
    }
}

// Follows the same path as typing but writes the clamped number back, so a left-over 150 becomes
// 100 and edit and slider agree.
void CBrightnessDlg::OnEditDone(QLineEdit* edit, QSlider* slider)
{
    try {
        const int value = std::clamp(ov::ParseLeadingInt(edit->text().toStdString()), -kSliderLimit, kSliderLimit);
        edit->setText(QString::fromStdString(ov::FormatC("%i", value)));
        const QSignalBlocker block(slider);
        slider->setValue(value);
        TakeSliders();
    } catch (...) {
    }
}

void CBrightnessDlg::accept()
{
    try {
        ov::ResourceModuleScope scope(&Strings());
        if (m_raster) {
            // A focused edit may not have reported its last text yet.
            OnEditDone(m_brightnessEdit, m_brightnessSlider);
            OnEditDone(m_contrastEdit, m_contrastSlider);
            if (Ckor_Gradient* gradient = GradientOf(m_previewRaster))
                gradient->Restore();
            Carg_CONTRAST_BRIGHTNESS_DATA run;
            run.SetBrightness(m_brightness);
            run.SetContrast(m_contrast);
            run.SetRaster(m_raster);
            // With a selection the change goes to pixels and is described by the band list;
            // without one it goes to the gradient and is described by the view-band flags.
            if (m_selection) {
                run.SetSelection(m_selection);
                run.SetBands(m_bands.GetBandCount(), m_bands.GetBandList());
            } else {
                std::copy(m_bands.GetInlineData(), m_bands.GetInlineData() + kViewPositions + 1, run.GetInlineData());
            }
            // The preview must let go of the layer before its pixels may be replaced.
            Finish();
            ApplyBrightnessFromDialog(m_context, &run, m_document, m_layer);
            // Written back on OK alone, so after Cancel the caller's arguments keep the values
            // they came with.
            if (m_arguments) {
                m_arguments->SetBrightness(m_brightness);
                m_arguments->SetContrast(m_contrast);
            }
        }
    } catch (...) {
    }
    // Returns at once if the block above got as far as its own Finish; it is needed when there is
    // no raster or an exception came earlier.
    Finish();
    QDialog::accept();
}

void CBrightnessDlg::reject()
{
    try {
        if (Ckor_Gradient* gradient = GradientOf(m_previewRaster))
            gradient->Restore();
        if (Ckor_Gradient* gradient = GradientOf(m_raster))
            gradient->Restore();
    } catch (...) {
    }
    Finish();
    QDialog::reject();
}

// The flag is raised before the work, so later calls from accept, reject or the destructor return
// at once even if the first one threw half way. Clearing m_previewRaster makes ComputePreview skip
// from then on.
void CBrightnessDlg::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    try {
        if (Ckor_RasterPreview* preview = m_raster ? m_raster->GetPreview() : nullptr)
            preview->EndPreview(0);
        m_previewRaster = nullptr;
        if (m_document)
            m_document->InvalidateViews(1, m_layer);
    } catch (...) {
    }
}

// Cancel, a missing raster and an exception all give false; the caller cannot tell them apart.
bool RunBrightnessDialog(CKOR* context, Carg_CONTRAST_BRIGHTNESS_DATA* arguments)
{
    try {
        ov::ResourceModuleScope scope(&Strings());
        CBrightnessDlg dialog(context, arguments, QApplication::activeWindow());
        if (!dialog.HasRaster())
            return false;
        return dialog.exec() == QDialog::Accepted;
    } catch (...) {
        return false;
    }
}

}  // namespace tones
