/*
 * Runs the levels dialog, in which input and output levels are set for each entry of a
 * LevelsModel. The levels live in the model: sliders, typed text, reset, automatic levels and
 * clicks in a map view all write there, then call Follow, which refreshes the fields, the detail
 * part and the preview gradient. The index in the channel list is also the index of the model
 * entry and, plus one, the curve number in the graph. RunHistogramDialog waits in its own event
 * loop without blocking the views, where an application-wide event filter picks values. Accepting
 * applies the model; rejecting restores the layer.
 */
#include "HistogramDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "AutoLevels.h"
#include "Curves.h"
#include "GraphButton.h"
#include "HistogramLevels.h"
#include "Klin.h"
#include "ToneArguments.h"
#include "ToneCommon.h"
#include "ToneRun.h"
#include "TonesStrings.h"
#include "WndSlider.h"
#include "context/Document.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/View.h"
#include "context/WaitCursorScope.h"
#include "geo/GeoInfo.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/Histogram.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"

namespace tones {

namespace {

constexpr int kGraphWidth = 256;
constexpr int kGraphHeight = 110;
// Contains kGraphBars and the bits 0x80 and 0x100, with which GraphButton takes both axis maxima
// from the points.
constexpr uint32_t kGraphStyle = 0x1A4;
// The thumbs' height and a pixel.
constexpr int kSliderHeight = 10;
// The position is what counts: 0 to 2 are input minimum, middle and maximum, 3 and 4 output
// minimum and maximum, 5 to 7 the input levels again in the detail part. OnTyped, ShowLevels and
// RebuildDetail rely on this order.
constexpr const char* kEditNames[8] = {"1018", "1020", "1019", "1190", "1191", "1021", "1022", "1023"};
// In the order of the labels below and of ShowStatistics: total, minimum, maximum, mean, median,
// deviation.
constexpr const char* kStatisticNames[6] = {"1202", "1201", "1205", "1200", "1204", "1206"};
constexpr int kStatisticLabels[6] = {IDS_TONE_HG_TOTAL,      IDS_TONE_HG_DETAIL_MIN, IDS_TONE_HG_DETAIL_MAX,
                                     IDS_TONE_HG_MEAN,       IDS_TONE_HG_DETAIL_MED, IDS_TONE_HG_DEVIATION};
// The position is the button's id in the group and becomes m_pickMode, which also selects the
// cursor.
constexpr const char* kPickNames[3] = {"1073", "1074", "1075"};
constexpr const char* kPickIcons[3] = {":/px_tones/bitmaps/1007.png", ":/px_tones/bitmaps/1006.png",
                                       ":/px_tones/bitmaps/1005.png"};

QString LevelsText(int id)
{
    return QString::fromStdString(ov::LoadResourceString(id));
}

// The slider callbacks are plain functions that get only the slider, so the dialog is found
// through the slider's window. The result is null when that window is not this dialog.
CHistogram* DialogOf(CWndSlider* slider)
{
    return slider ? dynamic_cast<CHistogram*>(slider->window()) : nullptr;
}

void InputChangingProc(CWndSlider* slider, int thumb)
{
    if (CHistogram* d = DialogOf(slider))
        d->OnInputChanging(thumb);
}

void InputChangedProc(CWndSlider* slider, int)
{
    if (CHistogram* d = DialogOf(slider))
        d->OnInputChanged();
}

void OutputChangedProc(CWndSlider* slider, int)
{
    if (CHistogram* d = DialogOf(slider))
        d->OnOutputChanged();
}

void DetailChangingProc(CWndSlider* slider, int thumb)
{
    if (CHistogram* d = DialogOf(slider))
        d->OnDetailChanging(thumb);
}

void DetailChangedProc(CWndSlider* slider, int)
{
    if (CHistogram* d = DialogOf(slider))
        d->OnDetailChanged();
}

// The eyedropper of a pick mode: black, grey or white ink, hot spot at its tip.
QCursor PickCursor(int mode)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor ink = mode == 0 ? Qt::black : mode == 1 ? QColor(128, 128, 128) : Qt::white;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(ink);
    const QPoint body[] = {QPoint(1, 30), QPoint(3, 22), QPoint(16, 9), QPoint(22, 15), QPoint(9, 28)};
    painter.drawPolygon(body, 5);
    painter.setBrush(Qt::black);
    painter.drawEllipse(QPoint(23, 8), 5, 5);
    painter.end();
    return QCursor(picture, 1, 30);
}

}  // namespace

// Builds the controls, fills them from the model, starts the preview and only then connects the
// signals, so that the filling does not run the handlers. The model must hold its entries in the
// order of the channel list: the composite first if there is one, then the bands.
CHistogram::CHistogram(CKOR* context, ToneRun& run, LevelsModel& model, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_run(run)
    , m_model(model)
{
    // The texts are loaded while this scope stands. OnDetail opens one of its own, since it runs
    // after the constructor has ended.
    ov::ResourceModuleScope scope(&Strings());
    setObjectName("1010");
    setWindowTitle(LevelsText(IDS_TONE_HISTOGRAM));

    m_channels = new QComboBox;
    m_channels->setObjectName("1324");
    m_graph = new GraphButton;
    m_graph->setObjectName("1179");
    m_graph->setFixedSize(kGraphWidth, kGraphHeight);
    m_strip = new CKlin;
    m_strip->setObjectName("1013");
    m_strip->setFixedSize(kGraphWidth, 10);
    m_strip->SetOrientation(0);
    m_input = new CWndSlider;
    m_input->setObjectName("1198");
    // The slider is 12 pixels wider than the graph and centred under it, so it reaches 6 pixels
    // past the graph on each side.
    m_input->setFixedSize(kGraphWidth + 12, kSliderHeight);
    m_output = new CWndSlider;
    m_output->setObjectName("1199");
    m_output->setFixedSize(kGraphWidth + 12, kSliderHeight);
    for (int i = 0; i < 8; ++i) {
        m_edits[i] = new QLineEdit;
        m_edits[i]->setObjectName(kEditNames[i]);
        m_edits[i]->setMaximumWidth(70);
    }
    for (int i = 0; i < 6; ++i) {
        m_statistics[i] = new QLabel;
        m_statistics[i]->setObjectName(kStatisticNames[i]);
        m_statistics[i]->setMinimumWidth(70);
    }
    m_fixed = new QCheckBox(LevelsText(IDS_TONE_HG_FIXED));
    m_fixed->setObjectName("1028");
    m_preview = new QCheckBox(LevelsText(IDS_TONE_PREVIEW));
    m_preview->setObjectName("1069");
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (int i = 0; i < 3; ++i) {
        m_picks[i] = new QToolButton;
        m_picks[i]->setObjectName(kPickNames[i]);
        m_picks[i]->setCheckable(true);
        m_picks[i]->setIcon(QIcon(kPickIcons[i]));
        m_picks[i]->setFixedSize(26, 26);
        group->addButton(m_picks[i], i);
    }

    auto* ok = new QPushButton(LevelsText(IDS_TONE_OK));
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(LevelsText(IDS_TONE_CANCEL));
    cancel->setObjectName("2");
    auto* reset = new QPushButton(LevelsText(IDS_TONE_RESET));
    reset->setObjectName("1008");
    auto* automatic = new QPushButton(LevelsText(IDS_TONE_AUTO));
    automatic->setObjectName("1009");
    m_detailButton = new QPushButton(LevelsText(IDS_TONE_SHOW_DETAIL));
    m_detailButton->setObjectName("1025");

    auto* channelRow = new QHBoxLayout;
    channelRow->addWidget(new QLabel(LevelsText(IDS_TONE_HG_CHANNEL)));
    channelRow->addWidget(m_channels, 1);
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(new QLabel(LevelsText(IDS_TONE_HG_INPUT)));
    inputRow->addWidget(new QLabel(LevelsText(IDS_TONE_HG_MIN)));
    inputRow->addWidget(m_edits[0]);
    inputRow->addWidget(new QLabel(LevelsText(IDS_TONE_HG_MED)));
    inputRow->addWidget(m_edits[1]);
    inputRow->addWidget(new QLabel(LevelsText(IDS_TONE_HG_MAX)));
    inputRow->addWidget(m_edits[2]);
    auto* outputRow = new QHBoxLayout;
    outputRow->addWidget(new QLabel(LevelsText(IDS_TONE_HG_OUTPUT)));
    outputRow->addWidget(new QLabel(LevelsText(IDS_TONE_HG_MIN)));
    outputRow->addWidget(m_edits[3]);
    outputRow->addWidget(new QLabel(LevelsText(IDS_TONE_HG_MAX)));
    outputRow->addWidget(m_edits[4]);
    outputRow->addStretch();
    auto* left = new QVBoxLayout;
    left->addLayout(channelRow);
    left->addLayout(inputRow);
    left->addWidget(m_graph, 0, Qt::AlignHCenter);
    left->addWidget(m_input, 0, Qt::AlignHCenter);
    left->addWidget(m_strip, 0, Qt::AlignHCenter);
    left->addWidget(m_output, 0, Qt::AlignHCenter);
    left->addLayout(outputRow);

    auto* statistics = new QGroupBox(LevelsText(IDS_TONE_HG_STATISTICS));
    auto* grid = new QGridLayout(statistics);
    for (int i = 0; i < 6; ++i) {
        // Two columns of three: i = 4 goes to row 1, with its label in column 2 and its value in
        // column 3.
        grid->addWidget(new QLabel(LevelsText(kStatisticLabels[i])), i % 3, (i / 3) * 2);
        grid->addWidget(m_statistics[i], i % 3, (i / 3) * 2 + 1);
    }
    left->addWidget(statistics);

    auto* picks = new QHBoxLayout;
    for (QToolButton* b : m_picks)
        picks->addWidget(b);
    auto* side = new QVBoxLayout;
    side->addWidget(ok);
    side->addWidget(cancel);
    side->addSpacing(8);
    side->addWidget(reset);
    side->addWidget(automatic);
    side->addWidget(m_detailButton);
    side->addSpacing(8);
    side->addLayout(picks);
    side->addWidget(m_fixed);
    side->addStretch();
    side->addWidget(m_preview);

    m_detailGroup = new QGroupBox(LevelsText(IDS_TONE_HG_DETAIL_GROUP));
    m_detailGroup->setObjectName("detail");
    m_detailGraph = new GraphButton;
    m_detailGraph->setObjectName("1180");
    m_detailGraph->setFixedSize(kGraphWidth, kGraphHeight);
    m_detailSlider = new CWndSlider;
    m_detailSlider->setObjectName("1203");
    m_detailSlider->setFixedSize(kGraphWidth + 12, kSliderHeight);
    auto* detailLayout = new QVBoxLayout(m_detailGroup);
    detailLayout->addWidget(m_detailGraph, 0, Qt::AlignHCenter);
    detailLayout->addWidget(m_detailSlider, 0, Qt::AlignHCenter);
    auto* detailEdits = new QHBoxLayout;
    detailEdits->addWidget(new QLabel(LevelsText(IDS_TONE_HG_DETAIL_LEVELS)));
    const int detailLabels[3] = {IDS_TONE_HG_DETAIL_MIN, IDS_TONE_HG_DETAIL_MED, IDS_TONE_HG_DETAIL_MAX};
    for (int i = 0; i < 3; ++i) {
        detailEdits->addWidget(new QLabel(LevelsText(detailLabels[i])));
        // Fields 5 to 7 were made with the others above but belong to the detail part.
        detailEdits->addWidget(m_edits[5 + i]);
    }
    detailLayout->addLayout(detailEdits);

    auto* top = new QHBoxLayout;
    top->addLayout(left);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    // The window keeps to the size its layout wants, so it grows and shrinks with the detail part.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addWidget(m_detailGroup);
    m_detailGroup->hide();

    // The input slider reports during a drag as well as after it. The output slider has no handler
    // for the drag, so its levels reach the model only through OnThumbChanged.
    m_input->OnThumbChanging = InputChangingProc;
    m_input->OnThumbChanged = InputChangedProc;
    m_output->OnThumbChanged = OutputChangedProc;
    m_detailSlider->OnThumbChanging = DetailChangingProc;
    m_detailSlider->OnThumbChanged = DetailChangedProc;
    m_graph->SetStyle(kGraphStyle);
    m_graph->SetBarWidth(2.0);

    Ckor_Raster* raster = m_run.Raster();
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    const int n = info ? info->GetBandCount() : 0;
    // One value per band, filled by Pick.
    m_values.assign(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < 3; ++i)
        m_cursors[i] = PickCursor(i);
    // The composite takes index 0 and moves the bands up by one; without it, index 0 is the first
    // band.
    if (m_model.HasComposite())
        m_channels->addItem(LevelsText(IDS_TONE_SELECTED_CHANNELS));
    for (int b = 0; b < n; ++b)
        m_channels->addItem(QString::fromStdString(
            ov::Cp1251FieldToUtf8(info->GetBand(b)->name, sizeof(info->GetBand(b)->name))));
    m_channels->setCurrentIndex(0);
    m_channels->setEnabled(n > 1);
    // Must come before OnChannel, which hides curves and reads the colour of the selected one:
    // GraphButton ignores a curve number that does not exist yet.
    FillGraph();
    m_detailGraph->SetStyle(kGraphStyle);
    m_detailGraph->SetBarWidth(2.0);
    // Called by hand, because the list's signal is not connected yet.
    OnChannel();

    // Ticked before its signal is connected, so ShowPreview is not called for it. The preview is
    // started directly by the next two calls.
    m_preview->setChecked(true);
    m_run.Start();
    UpdatePreview();

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(reset, &QPushButton::clicked, this, [this] { OnReset(); });
    connect(automatic, &QPushButton::clicked, this, [this] { OnAuto(); });
    connect(m_detailButton, &QPushButton::clicked, this, [this] { OnDetail(); });
    connect(m_channels, &QComboBox::currentIndexChanged, this, [this] { OnChannel(); });
    connect(m_fixed, &QCheckBox::toggled, this, [this](bool on) { m_input->SetLinked(on ? 1 : 0); });
    connect(m_preview, &QCheckBox::toggled, this, [this](bool on) {
        try {
            m_run.ShowPreview(on);
        } catch (...) {
        }
    });
    // The id of the button is the pick mode itself.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { m_pickMode = id; });
    // The signal comes on Enter or when the field loses the focus, not at each key. The number is
    // captured by value, as the loop variable is gone by then.
    for (int i = 0; i < 8; ++i)
        connect(m_edits[i], &QLineEdit::editingFinished, this, [this, i] { OnTyped(i); });
    // The filter sits on the application because the views to pick from belong to other windows,
    // whose events do not reach this dialog.
    qApp->installEventFilter(this);
}

CHistogram::~CHistogram()
{
    // Taken off before the members that the filter uses are destroyed.
    qApp->removeEventFilter(this);
}

// Gives -1 when the list is empty. The callers test for that or use at(), where -1 turned into
// size_t is out of range and throws into their catch.
int CHistogram::SelectedEntry() const
{
    return m_channels->currentIndex();
}

QString CHistogram::Level(double v) const
{
    const int entry = SelectedEntry();
    const bool integer = entry >= 0 && static_cast<size_t>(entry) < m_model.entries.size()
                         && m_model.entries[static_cast<size_t>(entry)].integerValues;
    // The clamp keeps the value within int before the cast. Whole-number channels cut the
    // fraction: 12.9 shows as 12, while other channels show 12.90.
    if (integer)
        return QString::fromStdString(ov::FormatC("%i", static_cast<int>(std::trunc(std::clamp(v, -2e9, 2e9)))));
    return QString::fromStdString(ov::FormatC("%.2f", v));
}

void CHistogram::FillGraph()
{
    COV_ImageInfo* info = m_run.Raster()->GetImageInfo();
    const int mode = info->GetColorMode();
    const int count = static_cast<int>(m_model.entries.size());
    Ckor_Histogram* h = m_model.Histogram();
    // AddToPoint adds to the old value, so the points are dropped here and SetCurveSize makes new
    // ones at zero.
    m_graph->ClearCurves(0);
    for (int e = 0; e < count; ++e) {
        const CCurveData& d = m_model.entries[static_cast<size_t>(e)];
        // One point per bin edge: a range of 0 to 255 with a bin width of 1 gives 255 + 1 = 256
        // points. Without a usable bin width the histogram's own bin count is taken.
        const int points = d.usable && d.binWidth > 0
                               ? static_cast<int>(std::ceil((d.rangeMaximum - d.rangeMinimum) / d.binWidth)) + 1
                               : static_cast<int>(d.binCount);
        m_graph->SetCurveSize(e + 1, points);
        // Entry 0 is white. In RGB mode entries 1 to 3 are red, green and blue; later ones, and
        // all but entry 0 in the other modes except grey, get a hue from their position. A grey
        // raster stays white.
        uint32_t colour = ColourRef(255, 255, 255);
        if (e > 0 && mode == OV_COLOR_RGB && e <= 3)
            colour = e == 1 ? ColourRef(255, 0, 0) : e == 2 ? ColourRef(0, 255, 0) : ColourRef(0, 0, 255);
        else if (e > 0 && mode != OV_COLOR_GRAY)
            colour = HueChannelColour(e, count - 1);
        m_graph->SetCurveColor(e + 1, colour);
        const uint32_t S = h->GetHistogramSize(d.histogramIndex);
        std::vector<uint64_t> counts(S);
        // Bins past the number of points are dropped, and points past the last bin keep a count of
        // 0.
        if (S && h->GetHistogramGradData(d.histogramIndex, counts.data(), S))
            for (uint32_t k = 0; k < S && static_cast<int>(k) < points; ++k)
                m_graph->AddToPoint(static_cast<int>(k), static_cast<double>(counts[k]), e + 1);
    }
}

void CHistogram::ShowStatistics()
{
    const int entry = SelectedEntry();
    if (entry < 0 || static_cast<size_t>(entry) >= m_model.entries.size())
        return;
    // Minimum and maximum are pixel values and follow the channel's format, whole numbers
    // included. Mean, median and deviation show two decimals in each case.
    const CCurveData& d = m_model.entries[static_cast<size_t>(entry)];
    m_statistics[0]->setText(QString::fromStdString(
        ov::FormatC("%llu", static_cast<unsigned long long>(d.pixelCount))));
    const RE_STATISTICS* s = m_model.Histogram()->GetStatistics(d.histogramIndex);
    if (!s)
        return;
    m_statistics[1]->setText(Level(s->minimum));
    m_statistics[2]->setText(Level(s->maximum));
    m_statistics[3]->setText(QString::fromStdString(ov::FormatC("%.2f", s->mean)));
    m_statistics[4]->setText(QString::fromStdString(ov::FormatC("%.2f", s->median)));
    m_statistics[5]->setText(QString::fromStdString(ov::FormatC("%.2f", s->deviation)));
}

void CHistogram::ShowLevels()
{
    const int entry = SelectedEntry();
    if (entry < 0 || static_cast<size_t>(entry) >= m_model.entries.size())
        return;
    const CCurveData& d = m_model.entries[static_cast<size_t>(entry)];
    // In the order of fields 0 to 4. Fields 5 to 7 are written by RebuildDetail.
    const double values[5] = {d.inputMinimum, d.inputMiddle, d.inputMaximum, d.outputMinimum, d.outputMaximum};
    for (int i = 0; i < 5; ++i)
        m_edits[i]->setText(Level(values[i]));
}

// Brings the two main sliders to the model's levels. Handlers that change the model from elsewhere
// call this before Follow, which does not touch these sliders.
void CHistogram::MoveSliders()
{
    const int entry = SelectedEntry();
    if (entry < 0 || static_cast<size_t>(entry) >= m_model.entries.size())
        return;
    const CCurveData& d = m_model.entries[static_cast<size_t>(entry)];
    m_input->SetRange(d.rangeMinimum, d.rangeMaximum);
    m_input->SetMargin(d.Margin());
    m_input->SetThumbCount(3);
    // Range, margin and thumb count come before the values, and the middle thumb comes last, when
    // both ends already stand at their new places.
    m_input->SetValue(1, d.inputMinimum);
    m_input->SetValue(3, d.inputMaximum);
    m_input->SetValue(2, d.inputMiddle);
    m_output->SetRange(d.rangeMinimum, d.rangeMaximum);
    m_output->SetMargin(d.Margin());
    m_output->SetThumbCount(2);
    m_output->SetValue(1, d.outputMinimum);
    m_output->SetValue(2, d.outputMaximum);
    m_input->update();
    m_output->update();
}

void CHistogram::OnChannel()
{
    try {
        const int entry = SelectedEntry();
        if (entry < 0 || static_cast<size_t>(entry) >= m_model.entries.size())
            return;
        // Leaves one curve visible. As the graph scales to visible curves only, this also fits its
        // axes to the selected channel.
        for (int e = 0; e < static_cast<int>(m_model.entries.size()); ++e)
            m_graph->HideCurve(e + 1, e != entry);
        m_strip->SetColor(m_graph->GetCurveColor(entry + 1));
        // An entry that is not usable keeps its values on show but cannot be edited through
        // sliders or fields.
        const bool usable = m_model.entries[static_cast<size_t>(entry)].usable;
        for (QWidget* w : {static_cast<QWidget*>(m_input), static_cast<QWidget*>(m_output),
                           static_cast<QWidget*>(m_detailSlider)})
            w->setEnabled(usable);
        for (QLineEdit* edit : m_edits)
            edit->setEnabled(usable);
        MoveSliders();
        ShowLevels();
        ShowStatistics();
        // A hidden detail part is not kept up to date; OnDetail rebuilds it when it is opened.
        if (m_detailShown)
            RebuildDetail();
    } catch (...) {
    }
}

// Computes the target gradient from the layer's own gradient and the current levels, so repeated
// changes do not build on each other's result. Does nothing while the run has no target.
void CHistogram::UpdatePreview()
{
    if (Ckor_Gradient* target = m_run.Target())
        m_model.ComputeGradient(m_run.LayerGradient(), target);
}

// The common end of each change to the levels. The gradient is recomputed in any case, but the
// layer is redrawn only on request, which lets a drag in a view hold back the redraw until the
// button is released.
void CHistogram::Follow(bool redraw)
{
    ShowLevels();
    if (m_detailShown)
        RebuildDetail();
    UpdatePreview();
    if (redraw)
        m_run.RedrawLayer();
}

// Moving an end thumb carries the middle along, so that it keeps its relative place between the
// ends.
void CHistogram::OnInputChanging(int thumb)
{
    try {
        const int entry = SelectedEntry();
        CCurveData& d = m_model.entries.at(static_cast<size_t>(entry));
        if (thumb == 1 || thumb == 3) {
            // The model still holds the levels from before this step, while the slider already has
            // the new ones. With 0, 64, 256 the share is 0.25; moving the minimum to 128 puts the
            // middle at 128 + 128 * 0.25 = 160. Equal ends give no share, so the half is used.
            const double span = d.inputMaximum - d.inputMinimum;
            const double share = span != 0 ? (d.inputMiddle - d.inputMinimum) / span : 0.5;
            m_input->SetValue(2, m_input->GetValue(1) + (m_input->GetValue(3) - m_input->GetValue(1)) * share);
        }
        // Writes each step of the drag to the model, so the next step measures its share from
        // there.
        OnInputChanged();
    } catch (...) {
    }
}

void CHistogram::OnInputChanged()
{
    try {
        CCurveData& d = m_model.entries.at(static_cast<size_t>(SelectedEntry()));
        d.inputMinimum = m_input->GetValue(1);
        d.inputMaximum = m_input->GetValue(3);
        d.inputMiddle = m_input->GetValue(2);
        Follow(true);
        m_input->update();
    } catch (...) {
    }
}

void CHistogram::OnOutputChanged()
{
    try {
        CCurveData& d = m_model.entries.at(static_cast<size_t>(SelectedEntry()));
        d.outputMinimum = m_output->GetValue(1);
        d.outputMaximum = m_output->GetValue(2);
        Follow(true);
    } catch (...) {
    }
}

// Unlike OnInputChanging this moves only the thumbs. Writing the model during the drag would run
// RebuildDetail, which takes the slider's range from the input levels and would shift the scale
// under the dragged thumb.
void CHistogram::OnDetailChanging(int thumb)
{
    try {
        const CCurveData& d = m_model.entries.at(static_cast<size_t>(SelectedEntry()));
        if (thumb == 1 || thumb == 3) {
            const double span = d.inputMaximum - d.inputMinimum;
            const double share = span != 0 ? (d.inputMiddle - d.inputMinimum) / span : 0.5;
            m_detailSlider->SetValue(
                2, m_detailSlider->GetValue(1) + (m_detailSlider->GetValue(3) - m_detailSlider->GetValue(1)) * share);
        }
        m_detailSlider->update();
    } catch (...) {
    }
}

void CHistogram::OnDetailChanged()
{
    try {
        CCurveData& d = m_model.entries.at(static_cast<size_t>(SelectedEntry()));
        d.inputMinimum = m_detailSlider->GetValue(1);
        d.inputMaximum = m_detailSlider->GetValue(3);
        d.inputMiddle = m_detailSlider->GetValue(2);
        // The main slider is moved first. Follow then rebuilds the detail part, whose range closes
        // in on the levels just chosen.
        MoveSliders();
        Follow(true);
    } catch (...) {
    }
}

void CHistogram::OnTyped(int edit)
{
    try {
        // Tested here as well as by disabling the fields, because accept calls this directly.
        const int entry = SelectedEntry();
        if (entry < 0 || static_cast<size_t>(entry) >= m_model.entries.size()
            || !m_model.entries[static_cast<size_t>(entry)].usable)
            return;
        const double v = ov::ParseLeadingDouble(m_edits[edit]->text().toStdString());
        // The detail fields 5 to 7 set the same input levels as fields 0 to 2.
        switch (edit) {
        case 0:
        case 5: m_model.SetInputMinimum(entry, v); break;
        case 1:
        case 6: m_model.SetInputMiddle(entry, v); break;
        case 2:
        case 7: m_model.SetInputMaximum(entry, v); break;
        case 3: m_model.SetOutputMinimum(entry, v); break;
        case 4: m_model.SetOutputMaximum(entry, v); break;
        default: break;
        }
        // Sliders and fields are read back from the model, so they show the level that the setter
        // kept and not the typed text.
        MoveSliders();
        Follow(true);
    } catch (...) {
    }
}

// Resets through the model, which gets the selected entry, and then shows the result like any
// other change.
void CHistogram::OnReset()
{
    try {
        m_model.ResetLevels(SelectedEntry());
        MoveSliders();
        Follow(true);
    } catch (...) {
    }
}

void CHistogram::OnAuto()
{
    try {
        const int entry = SelectedEntry();
        if (entry < 0 || static_cast<size_t>(entry) >= m_model.entries.size())
            return;
        // The selected entry starts from its defaults. With the composite selected, it stays at
        // them and the levels found below go to the band entries.
        m_model.entries[static_cast<size_t>(entry)].Reset();
        Carg_AUTOLEVELS_DATA thresholds;
        Ckor_MainApp* app = AppOf(m_context);
        if (app)
            ReadThresholds(app->GetAttributes(), &thresholds);
        // A negative threshold counts as not set and is replaced by the default; 0 is a valid
        // threshold and is kept.
        const double low = thresholds.GetLowThreshold() >= 0 ? thresholds.GetLowThreshold() : kDefaultThreshold;
        const double high = thresholds.GetHighThreshold() >= 0 ? thresholds.GetHighThreshold() : kDefaultThreshold;
        std::vector<int> targets;
        // Index 0 alone is not enough: in a model without a composite it is an ordinary band.
        if (entry == 0 && m_model.HasComposite())
            for (int b = 0; b < m_model.BandCount(); ++b)
                targets.push_back(m_model.EntryOf(b));
        else
            targets.push_back(entry);
        for (int e : targets) {
            CCurveData& d = m_model.entries[static_cast<size_t>(e)];
            HISTOGRAM_POS pos{};
            // When no position is found, the entry keeps the levels it has.
            if (d.usable && LevelsPosition(m_model.Histogram(), static_cast<int>(d.histogramIndex), low, high, false, &pos)) {
                d.inputMinimum = pos.black;
                d.inputMaximum = pos.white;
                d.inputMiddle = pos.grey;
                d.outputMinimum = pos.outBlack;
                d.outputMaximum = pos.outWhite;
            }
        }
        MoveSliders();
        Follow(true);
    } catch (...) {
    }
}

void CHistogram::OnDetail()
{
    try {
        ov::ResourceModuleScope scope(&Strings());
        // Switched before the rebuild, so that the visibility, the button text and the test below
        // all use the new state.
        m_detailShown = !m_detailShown;
        m_detailGroup->setVisible(m_detailShown);
        m_detailButton->setText(LevelsText(m_detailShown ? IDS_TONE_HIDE_DETAIL : IDS_TONE_SHOW_DETAIL));
        if (m_detailShown)
            RebuildDetail();
        adjustSize();
    } catch (...) {
    }
}

// Shows only the bins between the input minimum and maximum, with a slider whose range is that
// same interval.
void CHistogram::RebuildDetail()
{
    const int entry = SelectedEntry();
    if (entry < 0 || static_cast<size_t>(entry) >= m_model.entries.size())
        return;
    const CCurveData& d = m_model.entries[static_cast<size_t>(entry)];
    // Cleared before the test, so that a channel without usable bins shows an empty graph and not
    // the previous channel's.
    m_detailGraph->ClearCurves(0);
    if (!d.usable || !(d.binWidth > 0))
        return;
    // The bins that hold the two levels. With a range from 0, a bin width of 2 and levels 51 and
    // 100, a is 25 and z is 50, so the slider runs from 50 to 100, on bin edges.
    const auto a = static_cast<int64_t>(std::trunc((d.inputMinimum - d.rangeMinimum) / d.binWidth));
    const auto z = static_cast<int64_t>(std::trunc((d.inputMaximum - d.rangeMinimum) / d.binWidth));
    m_detailSlider->SetRange(a * d.binWidth + d.rangeMinimum, z * d.binWidth + d.rangeMinimum);
    m_detailSlider->SetMargin(d.Margin());
    m_detailSlider->SetThumbCount(3);
    m_detailSlider->SetValue(1, d.inputMinimum);
    m_detailSlider->SetValue(3, d.inputMaximum);
    m_detailSlider->SetValue(2, d.inputMiddle);
    m_detailSlider->update();
    m_edits[5]->setText(Level(d.inputMinimum));
    m_edits[6]->setText(Level(d.inputMiddle));
    m_edits[7]->setText(Level(d.inputMaximum));
    Ckor_Histogram* h = m_model.Histogram();
    const uint32_t S = h->GetHistogramSize(d.histogramIndex);
    std::vector<uint64_t> counts(S);
    if (!S || !h->GetHistogramGradData(d.histogramIndex, counts.data(), S) || z < a)
        return;
    // Keeps the bins within the histogram: with 256 bins, a z of 256 becomes 255. S is unsigned,
    // so S - 1 needs the test for zero above.
    const int64_t first = std::clamp<int64_t>(a, 0, S - 1);
    const int64_t last = std::clamp<int64_t>(z, 0, S - 1);
    m_detailGraph->SetCurveSize(1, static_cast<int>(last - first + 1));
    m_detailGraph->SetCurveColor(1, m_graph->GetCurveColor(entry + 1));
    // The points count from 0 again, so bin first becomes point 0.
    for (int64_t k = first; k <= last; ++k)
        m_detailGraph->AddToPoint(static_cast<int>(k - first), static_cast<double>(counts[static_cast<size_t>(k)]), 1);
}

// Finds the document's view whose window is the given widget or contains it; null when there is
// none. The mouse event may go to a child of the view's window, hence the ancestor test.
Ckor_View* CHistogram::ViewUnder(QWidget* widget) const
{
    Ckor_Document* document = m_run.Document();
    if (!widget || !document)
        return nullptr;
    for (int i = 0; i < document->GetNumViews(4); ++i) {
        Ckor_View* view = document->GetView(4, i);
        QWidget* window = view ? view->GetHWND() : nullptr;
        if (window && (window == widget || window->isAncestorOf(widget)))
            return view;
    }
    return nullptr;
}

bool CHistogram::InsideRaster(Ckor_View* view, const QPoint& global, double& mx, double& my) const
{
    Ckor_Raster* raster = m_run.Raster();
    CGeoInfo* geo = raster ? raster->GetGeoInfoA() : nullptr;
    QWidget* window = view->GetHWND();
    if (!geo || !window)
        return false;
    const QPoint client = window->mapFromGlobal(global);
    // The view's own conversion, as the raster layers draw through it.
    ov::RasterView* port = ov::RasterViewFor(view);
    if (!port)
        return false;
    // The point is passed as a rectangle without extent, so the left and top of the result are its
    // map position.
    ov::RECT point{};
    point.left = point.right = client.x();
    point.top = point.bottom = client.y();
    const COV_RectD map = port->ClientToGeo(point);
    mx = map.left;
    my = map.top;
    // Between the centres of the corner pixels, edges included.
    const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter();
    const tagOV_MAPCOORDINATE lr = geo->GetLowerRightCenter();
    // Min and max put the corners in order, as y often falls from the upper to the lower corner:
    // corners at y 200 and 100 accept 100 to 200.
    return mx >= std::min(ul.x, lr.x) && mx <= std::max(ul.x, lr.x) && my >= std::min(ul.y, lr.y)
           && my <= std::max(ul.y, lr.y);
}

// Sets one input level from the pixel under the mouse: in the selected entry or, with the
// composite selected, in each band's entry from that band's own value. The position must already
// have passed InsideRaster.
void CHistogram::Pick(Ckor_View* view, double mx, double my, bool release)
{
    Ckor_Raster* raster = m_run.Raster();
    // A negative pyramid number is read as level 0.
    const auto level = static_cast<uint32_t>(std::max(raster->GetActivePyramid(view), 0));
    unsigned char raw[16] = {};
    // All bands are read, because the composite needs each of them.
    for (size_t b = 0; b < m_values.size(); ++b) {
        double value = 0;
        raster->GetPixel(static_cast<uint32_t>(b), level, COV_Point3DD(mx, my, 0), raw, &value);
        m_values[b] = value;
    }
    const int entry = SelectedEntry();
    std::vector<int> targets;
    if (entry == 0 && m_model.HasComposite())
        for (int b = 0; b < m_model.BandCount(); ++b)
            targets.push_back(m_model.EntryOf(b));
    else
        targets.push_back(entry);
    for (int e : targets) {
        CCurveData& d = m_model.entries.at(static_cast<size_t>(e));
        // The histogram index serves as the band number in m_values, so an index without a band is
        // passed over.
        if (!d.usable || d.histogramIndex >= m_values.size())
            continue;
        double v = m_values[d.histogramIndex];
        const double m = d.Margin();
        if (m_pickMode == kPickMinimum) {
            // The minimum must stay below the maximum, so a value at or above it stops one margin
            // short.
            if (v >= d.inputMaximum)
                v = d.inputMaximum - m;
            const double old = d.inputMinimum;
            // Keeps the middle's relative place. With 0, 50, 100 a pick of 20 gives 20 + 50 * 80 /
            // 100 = 60. The floor of 1e-5 prevents a division by zero when the old ends coincide.
            d.inputMiddle = v + (d.inputMiddle - old) * (d.inputMaximum - v) / std::max(d.inputMaximum - old, 1e-5);
            d.inputMinimum = v;
        } else if (m_pickMode == kPickMiddle) {
            // Held one margin away from both ends. If the ends are too close for that, the bound
            // at the minimum wins, being applied last.
            d.inputMiddle = std::max(std::min(v, d.inputMaximum - m), d.inputMinimum + m);
        } else {
            if (v <= d.inputMinimum)
                v = d.inputMinimum + m;
            const double old = d.inputMaximum;
            // The mirror case: with 0, 50, 100 a pick of 80 gives 0 + 50 * 80 / 100 = 40.
            d.inputMiddle = d.inputMinimum
                            + (d.inputMiddle - d.inputMinimum) * (v - d.inputMinimum) / std::max(old - d.inputMinimum, 1e-5);
            d.inputMaximum = v;
        }
    }
    MoveSliders();
    // During a drag the fields and the gradient follow; the layer is redrawn only when the button
    // is released.
    Follow(release);
}

// Picks levels with the mouse in the document's views. It returns false in every case, so the
// views still get their events.
bool CHistogram::eventFilter(QObject* watched, QEvent* event)
{
    try {
        // The filter sees every event of the application, so the cheap test of the type comes
        // first. It also makes the cast to QMouseEvent below valid.
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Events in the dialog itself are never picks.
        if (!widget || widget->window() == this)
            return false;
        Ckor_View* view = ViewUnder(widget);
        if (!view)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        double mx = 0;
        double my = 0;
        const bool inside = InsideRaster(view, mouse->globalPosition().toPoint(), mx, my);
        QWidget* window = view->GetHWND();
        // The pick mode is the index of the cursor, so kPickNone must be excluded first. Outside
        // the raster the view gets its own cursor back.
        if (inside && m_pickMode != kPickNone)
            window->setCursor(m_cursors[m_pickMode]);
        else
            window->unsetCursor();
        if (!inside || m_pickMode == kPickNone)
            return false;
        // A move reports the held buttons in buttons(). A release no longer lists its button
        // there, so press and release are judged by button().
        const bool buttons = (mouse->buttons() & (Qt::LeftButton | Qt::RightButton)) != 0;
        const bool click = type != QEvent::MouseMove
                           && (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton);
        if (click || (type == QEvent::MouseMove && buttons))
            Pick(view, mx, my, type == QEvent::MouseButtonRelease);
    } catch (...) {
    }
    return false;
}

void CHistogram::accept()
{
    try {
        // A focused edit may not have reported its last text yet.
        if (QWidget* focus = QApplication::focusWidget())
            for (int i = 0; i < 8; ++i)
                if (focus == m_edits[i])
                    OnTyped(i);
        // The outcome is kept apart from the dialog's result: the dialog closes as accepted even
        // when Apply fails, and RunHistogramDialog asks for both.
        m_applied = m_model.Apply(m_run);
    } catch (...) {
        m_applied = false;
    }
    QDialog::accept();
}

// Puts the layer back before closing. Escape and closing the window also arrive here, as QDialog
// routes them to reject. A failed restore does not keep the dialog open.
void CHistogram::reject()
{
    try {
        m_run.RestoreLayer();
    } catch (...) {
    }
    QDialog::reject();
}

// True only when the dialog was accepted and the levels were applied; an exception gives false.
bool RunHistogramDialog(CKOR* context, ToneRun& run, LevelsModel& model)
{
    try {
        ov::ResourceModuleScope scope(&Strings());
        Ckor_MainApp* app = AppOf(context);
        CHistogram dialog(context, run, model, QApplication::activeWindow());
        // Not modal, since the views must go on receiving the mouse for picking. The local loop
        // makes the call wait all the same, until finished ends it on accept or reject.
        dialog.setModal(false);
        QEventLoop loop;
        QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
        if (app)
            app->CaptureTranslate(&dialog);
        dialog.show();
        loop.exec();
        // The dialog is a local object, so the application must not keep its address after the
        // loop.
        if (app)
            app->CaptureTranslate(nullptr);
        return dialog.result() == QDialog::Accepted && dialog.Applied();
    } catch (...) {
        // The dialog is already destroyed when this runs, so the capture is released here too.
        if (Ckor_MainApp* app = AppOf(context))
            app->CaptureTranslate(nullptr);
        return false;
    }
}

}  // namespace tones
