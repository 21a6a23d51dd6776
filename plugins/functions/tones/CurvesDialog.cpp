/*
 * Runs the modal curve editor for a layer and keeps its preview in step with the edits. The
 * constructor fills the editor from the incoming curves and the raster, starts the run and shows a
 * first preview; later edits come back through the editor's callbacks, recompute the run's target
 * gradient and redraw the layer. OK applies the curves and copies them to the caller, while Cancel
 * has the run restore the layer. Event handlers catch exceptions themselves, since Qt does not
 * support throwing through its event loop.
 */
#include "CurvesDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "Curves.h"
#include "FunctionBar.h"
#include "Klin.h"
#include "ToneCommon.h"
#include "ToneRun.h"
#include "TonesStrings.h"
#include "context/MainApp.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace tones {

namespace {

constexpr int kCurveAreaSize = 260;
constexpr int kStripThickness = 12;

QString CurvesText(int id)
{
    return QString::fromStdString(ov::LoadResourceString(id));
}

// A value as the read-outs show it.
QString CurvesReadout(double v, bool integer)
{
    // The clamp comes before the cast because converting a double beyond int's range is undefined;
    // the fraction is dropped towards zero, so -3.7 reads -3.
    if (integer)
        return QString::fromStdString(ov::FormatC("%i", static_cast<int>(std::trunc(std::clamp(v, -2e9, 2e9)))));
    return QString::fromStdString(ov::FormatC("%.2f", v));
}

}  // namespace

// Both run and curves are kept as references and must outlive the dialog. The curves are read here
// and written only in accept(), so Cancel leaves the caller's copy unchanged.
CCurves::CCurves(CKOR*, ToneRun& run, CFunctionCurves& curves, QWidget* parent)
    : QDialog(parent)
    , m_run(run)
    , m_result(curves)
{
    ov::ResourceModuleScope scope(&Strings());
    setObjectName("1005");
    setWindowTitle(CurvesText(IDS_TONE_CURVES));

    m_channels = new QComboBox;
    m_channels->setObjectName("1324");
    m_bar = new CFunctionBar;
    m_bar->setObjectName("1011");
    m_bar->setFixedSize(kCurveAreaSize, kCurveAreaSize);
    m_vertical = new CKlin;
    m_vertical->setObjectName("1012");
    m_vertical->setFixedSize(kStripThickness, kCurveAreaSize);
    m_vertical->SetOrientation(1);
    m_horizontal = new CKlin;
    m_horizontal->setObjectName("1013");
    m_horizontal->setFixedSize(kCurveAreaSize, kStripThickness);
    m_horizontal->SetOrientation(0);
    m_input = new QLabel;
    m_input->setObjectName("1014");
    m_input->setMinimumWidth(60);
    m_output = new QLabel;
    m_output->setObjectName("1015");
    m_output->setMinimumWidth(60);
    m_preview = new QCheckBox(CurvesText(IDS_TONE_PREVIEW));
    m_preview->setObjectName("1028");

    auto* ok = new QPushButton(CurvesText(IDS_TONE_OK));
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(CurvesText(IDS_TONE_CANCEL));
    cancel->setObjectName("2");
    auto* reset = new QPushButton(CurvesText(IDS_TONE_RESET));
    reset->setObjectName("1008");
    auto* automatic = new QPushButton(CurvesText(IDS_TONE_AUTO));
    automatic->setObjectName("1009");

    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(new QLabel(CurvesText(IDS_TONE_CV_RANGE_LABEL)));
    channelRow->addWidget(m_channels, 1);
    auto* function = new QGroupBox(CurvesText(IDS_TONE_CV_FUNCTION));
    auto* area = new QGridLayout(function);
    area->setSpacing(2);
    area->addWidget(m_vertical, 0, 0);
    area->addWidget(m_bar, 0, 1);
    area->addWidget(m_horizontal, 1, 1);
    auto* readouts = new QHBoxLayout;
    readouts->addWidget(new QLabel(CurvesText(IDS_TONE_CV_INPUT)));
    readouts->addWidget(m_input);
    readouts->addWidget(new QLabel(CurvesText(IDS_TONE_CV_OUTPUT)));
    readouts->addWidget(m_output);
    readouts->addStretch();
    auto* left = new QVBoxLayout;
    left->addLayout(channelRow);
    left->addWidget(function);
    left->addLayout(readouts);
    auto* side = new QVBoxLayout;
    side->addWidget(ok);
    side->addWidget(cancel);
    side->addSpacing(8);
    side->addWidget(reset);
    side->addWidget(automatic);
    side->addStretch();
    side->addWidget(m_preview);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(side);

    // The curves handed in (normally none), then the dialog's own set-up.
    m_bar->SetCurveCount(curves.GetCurveCount());
    for (int i = 0; i < curves.GetCurveCount(); ++i)
        m_bar->SetCurve(i, curves.GetCurve(i));
    // Runs after the incoming curves are copied and before onChange is set, so the set-up itself
    // starts no preview.
    SetUpCurves(m_run.Raster(), *m_bar);

    COV_ImageInfo* info = m_run.Raster() ? m_run.Raster()->GetImageInfo() : nullptr;
    const int n = info ? info->GetBandCount() : 0;
    if (n > 1)
        m_channels->addItem(CurvesText(IDS_TONE_SELECTED_CHANNELS));
    // Band b lands at entry b + 1 behind the composite, or at entry 0 when it is the only band.
    // OnChannel passes the index to SetCurrentCurve unchanged, so the order here must match the
    // curve numbering.
    for (int b = 0; b < n; ++b)
        m_channels->addItem(QString::fromStdString(
            ov::Cp1251FieldToUtf8(info->GetBand(b)->name, sizeof(info->GetBand(b)->name))));
    m_channels->setCurrentIndex(0);
    m_channels->setEnabled(n > 1);
    OnChannel(0);

    m_bar->onChange = [this](CFunctionCurves*) { OnCurveChanged(); };
    m_bar->onCursor = [this](CFunctionCurves*, int x, int y) { OnCursor(x, y); };

    // The run starts before the first UpdatePreview, which draws into the run's target. The box is
    // ticked before its toggled signal is connected, so this does not call ShowPreview.
    m_run.Start();
    m_preview->setChecked(true);
    UpdatePreview();

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(automatic, &QPushButton::clicked, this, [this] { OnAuto(); });
    connect(m_channels, &QComboBox::currentIndexChanged, this, [this](int entry) { OnChannel(entry); });
    connect(m_preview, &QCheckBox::toggled, this, [this](bool on) {
        try {
            m_run.ShowPreview(on);
        } catch (...) {
        }
    });
}

CCurves::~CCurves() = default;

void CCurves::OnChannel(int entry)
{
    try {
        // An empty list has index -1, which is turned away here.
        if (entry < 0 || entry >= m_bar->GetCurveCount())
            return;
        m_bar->SetCurrentCurve(entry);
        m_vertical->SetColor(m_bar->GetCurveColor(entry));
        m_horizontal->SetColor(m_bar->GetCurveColor(entry));
    } catch (...) {
    }
}

// Recomputes the target from the layer's own gradient and the present curves, not from the
// previous preview, so repeated edits do not pile up. Without a target it returns. Exceptions pass
// to the caller: OnCurveChanged catches them, and during construction RunCurvesDialog does.
void CCurves::UpdatePreview()
{
    Ckor_Gradient* target = m_run.Target();
    if (!target)
        return;
    Ckor_MainApp* app = AppOf(m_run.Context());
    if (app)
        app->WaitCursor(1);
    ComputeCurvesGradient(m_run.Raster(), m_run.LayerGradient(), target, *m_bar, m_channels->currentIndex());
    if (app)
        app->WaitCursor(0);
    m_run.RedrawLayer();
}

void CCurves::OnCurveChanged()
{
    try {
        UpdatePreview();
    } catch (...) {
    }
}

void CCurves::OnCursor(int x, int y)
{
    try {
        uint32_t integer = 0;
        const double in = m_bar->PixelToInput(x, &integer);
        const double out = m_bar->PixelToOutput(y);
        m_input->setText(CurvesReadout(in, integer != 0));
        m_output->setText(CurvesReadout(out, integer != 0));
    } catch (...) {
    }
}

void CCurves::OnReset()
{
    try {
        m_bar->ResetCurves();
        m_run.RestoreTarget();
        m_run.RedrawLayer();
    } catch (...) {
    }
}

// Fits the chosen curve's input range to a band's values. Outside grey mode, entry 3 reads band 2
// and entry 0 reads the last band, n - 1; a grey layer uses curve 0 with its grey band, or band 0
// when GetFirstBand gives a negative index.
void CCurves::OnAuto()
{
    try {
        const int entry = m_channels->currentIndex();
        COV_ImageInfo* info = m_run.Raster() ? m_run.Raster()->GetImageInfo() : nullptr;
        if (!info || entry < 0 || entry >= m_bar->GetCurveCount())
            return;
        m_bar->ResetCurve(entry);
        const int n = info->GetBandCount();
        int band = 0;
        int curve = entry;
        if (info->GetColorMode() == OV_COLOR_GRAY) {
            band = std::max(info->GetFirstBand(OV_ROLE_GRAY), 0);
            curve = 0;
        } else {
            band = entry == 0 ? n - 1 : entry - 1;
        }
        if (band < 0 || band >= n)
            return;
        const RE_BAND_IMAGE_INFO* record = info->GetBand(band);
        double lo = record->statistics.minimum;
        double hi = record->statistics.maximum;
        // If either statistic is exactly 0, both limits come from the display range, so the pair
        // is never mixed from two sources.
        if (lo == 0 || hi == 0) {
            lo = record->displayMinimum;
            hi = record->displayMaximum;
        }
        m_bar->SetInputRange(curve, lo, hi);
    } catch (...) {
    }
}

void CCurves::mouseReleaseEvent(QMouseEvent* event)
{
    try {
        if (event->button() == Qt::LeftButton)
            m_bar->EndDrag();
    } catch (...) {
    }
    QDialog::mouseReleaseEvent(event);
}

// Applies first and copies the curves out afterwards, so a throw from ApplyCurves leaves the
// caller's curves as they were. The dialog closes either way, and the outcome travels through
// Applied().
void CCurves::accept()
{
    try {
        m_applied = ApplyCurves(m_run, *m_bar);
        m_result.SetCurveCount(m_bar->GetCurveCount());
        for (int i = 0; i < m_bar->GetCurveCount(); ++i)
            m_result.SetCurve(i, m_bar->GetCurve(i));
    } catch (...) {
        m_applied = false;
    }
    QDialog::accept();
}

// Escape and the window's close button end here as well, so they restore the layer just as Cancel
// does.
void CCurves::reject()
{
    try {
        m_run.RestoreLayer();
    } catch (...) {
    }
    QDialog::reject();
}

// Blocks until the dialog closes. Accepted alone is not enough for true, because accept() closes
// the dialog even when applying failed; an exception, including one from the constructor, gives
// false.
bool RunCurvesDialog(CKOR* context, ToneRun& run, CFunctionCurves& curves)
{
    try {
        ov::ResourceModuleScope scope(&Strings());
        CCurves dialog(context, run, curves, QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        return dialog.Applied();
    } catch (...) {
        return false;
    }
}

}  // namespace tones
