/*
 * Recolours a raster layer's display gradient from a set of named colour ramps, with the user
 * choosing the ramp, the value limits, the number of classes and inversion. ColorRamp locks the
 * document and runs the dialog, whose SetContext must come before exec because it creates the
 * widgets, loads the ramps and stores the gradient. Control changes are clamped, RefreshClasses
 * rebuilds the list and legend, and ApplyRamp writes into the layer's real gradient, so the effect
 * shows while the dialog is open. OK goes through Commit, which records one undo item; on Cancel,
 * ColorRamp restores the stored gradient.
 */
#include "ColorRampDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "CreateGradientDialog.h"
#include "GradientPictures.h"
#include "ToneCommon.h"
#include "TonePixels.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/MainApp.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

constexpr int kRampComboWidth = 220;
constexpr QSize kLegendSize(24, 160);
constexpr int kColorRampBitmap = 1012;

QString RampText(int id)
{
    return QString::fromStdString(ov::LoadResourceString(id));
}

QString Fixed3(double value)
{
    return QString::fromStdString(ov::FormatC("%.3f", value));
}

Ckor_Gradient* RampGradientOf(Ckor_Raster* raster)
{
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    return view ? view->GetGradient() : nullptr;
}

}  // namespace

// Leaves the dialog empty; call SetContext once before exec, since the other methods use the
// widgets it creates.
CColorRamp::CColorRamp(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("1017");
}

void CColorRamp::SetContext(CKOR* context, Ckor_Document* document, int layerIndex)
{
    ov::ResourceModuleScope scope(&Strings());
    m_context = context;
    m_document = document;
    m_layer = layerIndex;
    m_raster = RasterAt(document, layerIndex);
    // This stored state is the baseline for the live changes: Commit goes back to it before
    // recording the undo item, and ColorRamp goes back to it on Cancel.
    if (Ckor_Gradient* gradient = RampGradientOf(m_raster))
        gradient->Store();

    setWindowTitle(RampText(IDS_TONE_COLOR_RAMP));
    m_dataMinText = new QLabel;
    m_dataMinText->setObjectName("1201");
    m_dataMaxText = new QLabel;
    m_dataMaxText->setObjectName("1205");
    m_minEdit = new QLineEdit;
    m_minEdit->setObjectName("1040");
    m_maxEdit = new QLineEdit;
    m_maxEdit->setObjectName("1041");
    // One step is a hundredth of the data range: with data 0..200, two steps up move a limit by 4.
    // The result is held inside the data range and then against the opposite user limit, so the
    // two can meet but not cross. A limit that is already at its stop returns early and causes no
    // redraw.
    auto spinStep = [this](bool minimum, int steps) {
        const double step = (m_dataMax - m_dataMin) / 100.0 * steps;
        const double old = minimum ? m_userMin : m_userMax;
        double v = old + step;
        if (v <= m_dataMin)
            v = m_dataMin;
        if (v >= m_dataMax)
            v = m_dataMax;
        if (minimum && v >= m_userMax)
            v = m_userMax;
        if (!minimum && v <= m_userMin)
            v = m_userMin;
        if (v == old)
            return;
        (minimum ? m_userMin : m_userMax) = v;
        (minimum ? m_minEdit : m_maxEdit)->setText(Fixed3(v));
        RefreshClasses(false);
        ApplyAndRedraw();
    };
    // The handler takes a copy of spinStep, because the local lambda is gone once SetContext
    // returns while the button lives on.
    m_minSpin = new SpinButtons([=](int steps) { spinStep(true, steps); });
    m_minSpin->setObjectName("1042");
    m_maxSpin = new SpinButtons([=](int steps) { spinStep(false, steps); });
    m_maxSpin->setObjectName("1043");
    m_range = new QComboBox;
    m_range->setObjectName("1035");
    m_ramps = new QComboBox;
    m_ramps->setObjectName("1034");
    m_ramps->setFixedWidth(kRampComboWidth);
    m_classText = new QLineEdit;
    m_classText->setObjectName("1030");
    // Steps are added to the current count unchecked; SetClassCount clamps the sum.
    auto* classSpin = new SpinButtons([this](int steps) { SetClassCount(m_classes + steps, true, true); });
    classSpin->setObjectName("1037");
    m_invertBox = new QCheckBox(RampText(IDS_TONE_CR_INVERT));
    m_invertBox->setObjectName("1028");
    m_nameText = new QLineEdit;
    m_nameText->setObjectName("1051");
    m_nameText->setReadOnly(true);
    m_list = new QTreeWidget;
    m_list->setObjectName("1033");
    m_list->setRootIsDecorated(false);
    m_list->setStyleSheet("QTreeView::item { border: 1px solid #c0c0c0; }");
    m_list->setMinimumSize(320, 200);
    m_legendArea = new QLabel;
    m_legendArea->setObjectName("1044");
    m_legendArea->setFixedSize(kLegendSize);
    m_legendArea->setScaledContents(true);
    auto* ok = new QPushButton(RampText(IDS_TONE_OK));
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(RampText(IDS_TONE_CANCEL));
    cancel->setObjectName("2");
    auto* apply = new QPushButton(RampText(IDS_TONE_CR_APPLY));
    apply->setObjectName("1036");
    // Hidden but still connected. Edits to the limits, ramp, class count and inversion already
    // call ApplyAndRedraw themselves.
    apply->hide();
    auto* statistics = new QPushButton(RampText(IDS_TONE_CR_STATISTICS));
    statistics->setObjectName("1038");
    auto* create = new QPushButton(RampText(IDS_TONE_CR_NEW));
    create->setObjectName("1039");

    auto* group = new QGroupBox(RampText(IDS_TONE_CR_CLASS_RANGE));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(RampText(IDS_TONE_CR_MIN_LABEL)), 0, 0);
    grid->addWidget(m_dataMinText, 0, 1);
    auto* minRow = new QHBoxLayout;
    minRow->addWidget(m_minEdit);
    minRow->addWidget(m_minSpin);
    grid->addLayout(minRow, 0, 2);
    grid->addWidget(new QLabel(RampText(IDS_TONE_CR_MAX_LABEL)), 1, 0);
    grid->addWidget(m_dataMaxText, 1, 1);
    auto* maxRow = new QHBoxLayout;
    maxRow->addWidget(m_maxEdit);
    maxRow->addWidget(m_maxSpin);
    grid->addLayout(maxRow, 1, 2);
    grid->addWidget(new QLabel(RampText(IDS_TONE_CR_RANGE_LABEL)), 2, 0);
    grid->addWidget(m_range, 2, 1, 1, 2);
    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel(RampText(IDS_TONE_CR_RAMP_LABEL)), 0, 0);
    settings->addWidget(m_ramps, 0, 1, 1, 2);
    settings->addWidget(new QLabel(RampText(IDS_TONE_CR_CLASSES_LABEL)), 1, 0);
    auto* classRow = new QHBoxLayout;
    classRow->addWidget(m_classText);
    classRow->addWidget(classSpin);
    settings->addLayout(classRow, 1, 1);
    settings->addWidget(m_invertBox, 1, 2);
    settings->addWidget(new QLabel(RampText(IDS_TONE_CR_NAME_LABEL)), 2, 0);
    settings->addWidget(m_nameText, 2, 1, 1, 2);
    auto* legend = new QVBoxLayout;
    legend->addWidget(new QLabel("Min"));
    legend->addWidget(m_legendArea);
    legend->addWidget(new QLabel("Max"));
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(m_list, 1);
    listRow->addLayout(legend);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {ok, cancel, apply, statistics, create})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(group);
    left->addLayout(settings);
    left->addLayout(listRow);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    // Initialisation: the columns as shares of the list's width, the range modes, the ranges
    // and gradients, then the legend. Nothing is applied yet.
    m_list->setColumnCount(4);
    m_list->setHeaderLabels({RampText(IDS_TONE_CR_COLUMN_SYMBOL), RampText(IDS_TONE_CR_COLUMN_NUMBER),
                             RampText(IDS_TONE_CR_COLUMN_RANGE), RampText(IDS_TONE_CR_COLUMN_LEVELS)});
    // The list has not been laid out yet, so the minimum width of 320 stands in for the real one:
    // the columns get 64, 48, 96 and 96 pixels.
    const int W = m_list->minimumWidth();
    const int widths[4] = {4 * W / 20, 3 * W / 20, 6 * W / 20, 6 * W / 20};
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c]);
    m_list->headerItem()->setTextAlignment(0, Qt::AlignRight);
    m_list->headerItem()->setTextAlignment(3, Qt::AlignCenter);
    m_range->addItem(RampText(IDS_TONE_CR_FULL_RANGE));
    m_range->addItem(RampText(IDS_TONE_CR_DYNAMIC_RANGE));
    // Runs before the connections below. It fills the data and user limits that OnRangeMode then
    // copies into the edits.
    LoadRange();
    OnRangeMode();
    // The RefreshClasses call inside LoadRange found no legend image and skipped drawing, hence
    // the explicit DrawLegend after the image exists. The black fill remains visible as a
    // one-pixel frame.
    m_legend = QImage(kLegendSize, QImage::Format_RGB32);
    m_legend.fill(Qt::black);
    DrawLegend();

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, [this] { ApplyAndRedraw(); });
    // The activated signal comes from a user's choice and not from setCurrentIndex, so LoadRange
    // and BuildRampImages can set the combo boxes without starting a refresh or an apply.
    connect(m_range, qOverload<int>(&QComboBox::activated), this, [this](int) { OnRangeMode(); });
    connect(m_ramps, qOverload<int>(&QComboBox::activated), this, [this](int) {
        RefreshClasses(true);
        ApplyAndRedraw();
    });
    // While typing, the count is applied but the text is left alone. On the way to 12, the first
    // digit gives 1, which is clamped to 2 classes, and the edit must still read 1 for the next
    // digit to fit.
    connect(m_classText, &QLineEdit::textEdited, this, [this] {
        SetClassCount(ov::ParseLeadingInt(m_classText->text().toStdString()), false, true);
    });
    // Leaving the edit writes the clamped count back; applying again is not needed, as each typed
    // change has already done so.
    connect(m_classText, &QLineEdit::editingFinished, this, [this] {
        SetClassCount(ov::ParseLeadingInt(m_classText->text().toStdString()), true, false);
    });
    // The limit in use may differ from the text while typing, because SetUserMinimum clamps it;
    // editingFinished below then shows the value really used, with three decimals.
    connect(m_minEdit, &QLineEdit::textEdited, this, [this] {
        SetUserMinimum(ov::ParseLeadingDouble(m_minEdit->text().toStdString()));
        RefreshClasses(false);
        ApplyAndRedraw();
    });
    connect(m_minEdit, &QLineEdit::editingFinished, this, [this] {
        SetUserMinimum(ov::ParseLeadingDouble(m_minEdit->text().toStdString()));
        m_minEdit->setText(Fixed3(m_userMin));
        RefreshClasses(false);
    });
    connect(m_maxEdit, &QLineEdit::textEdited, this, [this] {
        SetUserMaximum(ov::ParseLeadingDouble(m_maxEdit->text().toStdString()));
        RefreshClasses(false);
        ApplyAndRedraw();
    });
    connect(m_maxEdit, &QLineEdit::editingFinished, this, [this] {
        SetUserMaximum(ov::ParseLeadingDouble(m_maxEdit->text().toStdString()));
        m_maxEdit->setText(Fixed3(m_userMax));
        RefreshClasses(false);
    });
    connect(m_invertBox, &QCheckBox::clicked, this, [this](bool on) {
        m_invert = on ? 1 : 0;
        RefreshClasses(true);
        ApplyAndRedraw();
    });
    connect(statistics, &QPushButton::clicked, this, [this] { ReadStatistics(); });
    connect(create, &QPushButton::clicked, this, [this] {
        try {
            {
                // The inner block destroys the create dialog before the ramps are loaded again.
                // Its result is not looked at, so the reload, which also resets limits, class
                // count and inversion, happens after a cancel too.
                CCreateGradient dialog(this);
                dialog.Setup(m_context);
                dialog.exec();
            }
            LoadRange();
            if (m_ramps->count() > 0)
                m_ramps->setCurrentIndex(0);
            RefreshClasses(true);
        } catch (...) {
        }
    });
}

// An empty combo box has index -1, which becomes 0 here; check m_set.GetCount() before sampling
// with the result.
int CColorRamp::Selected() const
{
    return std::max(m_ramps->currentIndex(), 0);
}

// Takes the limits from the band shown in view channel 0, read through a filled copy of the raster
// info. If that band is missing or out of range, the earlier limits stay. The user limits are not
// touched, so LoadRange has to copy them itself.
void CColorRamp::ReadStatistics()
{
    if (!m_raster)
        return;
    Ckor_RasterViewBand* view = m_raster->GetViewBand();
    const int band = view ? view->GetBand(0) : -1;
    COV_ImageInfo copy(AppOf(m_context));
    m_raster->GetRasterInfo(&copy);
    if (band >= 0 && band < copy.GetBandCount()) {
        m_dataMin = copy.GetBand(band)->displayMinimum;
        m_dataMax = copy.GetBand(band)->displayMaximum;
    }
    m_dataMinText->setText(Fixed3(m_dataMin));
    m_dataMaxText->setText(Fixed3(m_dataMax));
}

// Resets the choices to their starting state: no inversion, full range, one class per level. The
// statistics come first because the user limits are copied from them, and the set must be
// initialised before its pictures and names are asked for.
void CColorRamp::LoadRange()
{
    m_invert = 0;
    m_invertBox->setChecked(false);
    m_range->setCurrentIndex(0);
    ReadStatistics();
    m_userMin = m_dataMin;
    m_userMax = m_dataMax;
    // When both limits are 0, band 0 of the raster's own image info supplies the range instead,
    // for the data and the user limits alike.
    if (m_dataMin == 0 && m_dataMax == 0 && m_raster) {
        COV_ImageInfo* own = m_raster->GetImageInfo();
        if (own && own->GetBandCount() > 0) {
            m_dataMin = m_userMin = own->GetBand(0)->displayMinimum;
            m_dataMax = m_userMax = own->GetBand(0)->displayMaximum;
        }
    }
    m_set.Init(AppOf(m_context), m_high + 1, m_low, m_high);
    BuildRampImages();
    m_nameText->setText(QString::fromStdString(m_set.GetNameUtf8(Selected())));
    m_minEdit->setText(Fixed3(m_userMin));
    m_maxEdit->setText(Fixed3(m_userMax));
    // Both ends count, so levels 0 to 255 would give 256 classes.
    m_classes = m_high - m_low + 1;
    m_classText->setText(QString::fromStdString(ov::FormatC("%i", m_classes)));
    if (m_swatchWidth == 0) {
        // A fixed swatch size from the list's row height: 3/2 of a number column's cell width
        // would need a row that does not exist yet.
        m_swatchHeight = std::max(m_list->fontMetrics().height(), 8);
        m_swatchWidth = m_swatchHeight * 3 / 2;
    }
    RefreshClasses(false);
}

// Rebuilds the combo's pictures from m_set and asks for the previous selection again; the first
// fill has index -1 and starts at entry 0.
void CColorRamp::BuildRampImages()
{
    const int previous = m_ramps->currentIndex();
    const QSize size = ComboPictureSize(m_ramps);
    std::vector<QImage> pictures;
    for (int i = 0; i < m_set.GetCount(); ++i)
        pictures.push_back(RampPicture(m_set, i, size));
    FillPictureCombo(m_ramps, pictures, previous < 0 ? 0 : previous);
}

// Index 0 is the full range, from the order in which SetContext adds the items. Full range ties
// the user limits to the data limits and locks their edits and spin buttons; the other mode keeps
// the current limits and unlocks them.
void CColorRamp::OnRangeMode()
{
    const bool full = m_range->currentIndex() == 0;
    if (full) {
        m_userMin = m_dataMin;
        m_userMax = m_dataMax;
        m_minEdit->setText(Fixed3(m_userMin));
        m_maxEdit->setText(Fixed3(m_userMax));
    }
    m_minEdit->setReadOnly(full);
    m_maxEdit->setReadOnly(full);
    m_minSpin->setEnabled(!full);
    m_maxSpin->setEnabled(!full);
}

// At least two classes are kept, one for each end of the range, and at most one per level: with
// levels 0 to 255, a count of 0 becomes 2 and 300 becomes 256. writeBack is false while the user
// is typing, so that the text is not replaced.
void CColorRamp::SetClassCount(int count, bool writeBack, bool apply)
{
    try {
        m_classes = std::clamp(count, 2, m_high - m_low + 1);
        if (writeBack)
            m_classText->setText(QString::fromStdString(ov::FormatC("%i", m_classes)));
        RefreshClasses(false);
        if (apply)
            ApplyAndRedraw();
    } catch (...) {
    }
}

// The data range is checked first and the other user limit last, which keeps the minimum at or
// below the maximum. With data 0..100 and a maximum of 60, entering 80 gives 60 and entering -5
// gives 0.
void CColorRamp::SetUserMinimum(double value)
{
    if (value >= m_dataMax)
        value = m_dataMax;
    if (value <= m_dataMin)
        value = m_dataMin;
    if (value >= m_userMax)
        value = m_userMax;
    m_userMin = value;
}

// Mirror of SetUserMinimum: with data 0..100 and a minimum of 20, entering 10 gives 20 and
// entering 130 gives 100.
void CColorRamp::SetUserMaximum(double value)
{
    if (value >= m_dataMax)
        value = m_dataMax;
    if (value <= m_dataMin)
        value = m_dataMin;
    if (value <= m_userMin)
        value = m_userMin;
    m_userMax = value;
}

// Overwrites the colours of the layer's live gradient in place, so callers rely on an earlier
// Store to be able to go back. A missing gradient, band, table or usable range leaves it as it is.
void CColorRamp::ApplyRamp()
{
    if (!m_raster || m_set.GetCount() == 0)
        return;
    Ckor_RasterViewBand* view = m_raster->GetViewBand();
    Ckor_Gradient* gradient = view ? view->GetGradient() : nullptr;
    COV_ImageInfo* own = m_raster->GetImageInfo();
    const int band = view ? view->GetBand(0) : -1;
    if (!gradient || !own || band < 0 || band >= own->GetBandCount())
        return;
    const double lo = own->GetBand(band)->displayMinimum;
    const double hi = own->GetBand(band)->displayMaximum;
    const double D = m_dataMax - m_dataMin;
    // An empty display or data range leaves nothing to stretch over.
    if (!UsableRange(lo, hi) || !UsableRange(m_dataMin, m_dataMax))
        return;
    // The grey display colours through channel 0's table, whichever band that channel shows.
    tagGRADIENT_DATA* table = gradient->GetGradientData(0);
    if (!table || !table->colors || table->colorCount == 0)
        return;
    const int c = static_cast<int>(table->colorCount);
    const double span = m_high - m_low;
    // Finds which stretch of the ramp the display range covers when the ramp is laid over the data
    // range. With levels 0..255, data 0..200 and display 50..150, the start is 63.75, cut to 63,
    // and the end is 191.25 plus 0.5, cut to 191.
    const double fromValue = std::trunc(m_low + (lo - m_dataMin) * span / D);
    const double toValue = std::trunc(m_low + span * (hi - m_dataMin) / D + 0.5);
    // A display range far wider than the data range can give positions no int can hold, and
    // converting such a double is undefined, so both are clamped first.
    const int from = static_cast<int>(std::clamp(fromValue, -1e9, 1e9));
    const int to = static_cast<int>(std::clamp(toValue, -1e9, 1e9));
    // Asks for as many samples as the table has entries, so the copy below fills the table exactly
    // and does not run past it.
    m_set.SampleTo(c, Selected(), m_invert, from, to, m_classes);
    std::copy(m_set.Output(), m_set.Output() + c, table->colors);
    // The user limits become fractions of the display range: with display 50..150, limits 75 and
    // 125 give 0.25 and 0.75. They are bounded by the data range and not the display range, so a
    // fraction can fall below 0 or above 1.
    gradient->Equalize(0, (m_userMin - lo) / (hi - lo), (m_userMax - lo) / (hi - lo));
    gradient->SetModify(1);
}

// Called from Qt signal handlers, through which exceptions must not pass, so a failure ends here
// and the dialog stays open.
void CColorRamp::ApplyAndRedraw()
{
    try {
        ApplyRamp();
        if (m_document)
            m_document->InvalidateViews(1, m_layer);
    } catch (...) {
    }
}

// Rebuilds the class list from the current ramp, limits and class count, then the ramp name and
// legend. It changes the dialog alone; the layer follows when ApplyAndRedraw is called.
void CColorRamp::RefreshClasses(bool invalidateLegend)
{
    const QSize size(std::max(m_swatchWidth, 3), std::max(m_swatchHeight, 3));
    m_list->setIconSize(size);
    std::vector<uint32_t> colors(256, 0);
    const bool any = m_set.GetCount() > 0;
    if (any) {
        m_set.SampleTo(256, Selected(), m_invert, 0, 255, 0);
        std::copy(m_set.Output(), m_set.Output() + 256, colors.begin());
    }
    m_list->clear();
    // Dividing by one less than the class count makes the first class start at the lower limit and
    // the last at the upper one. The floor of 1 prevents a division by zero.
    const int q = std::max(m_classes - 1, 1);
    const double valueStep = (m_userMax - m_userMin) / q;
    const double levelStep = static_cast<double>(m_high - m_low) / q;
    QList<QTreeWidgetItem*> rows;
    for (int j = 0; j < m_classes; ++j) {
        // Spreads the classes over the 256 sampled colours, both ends included: with m_high 255
        // and 5 classes the indices are 0, 63, 127, 191 and 255.
        const uint32_t color = any ? colors[static_cast<size_t>(std::clamp(m_high * j / q, 0, 255))] : 0;
        auto* row = new QTreeWidgetItem;
        row->setIcon(0, QIcon(QPixmap::fromImage(SwatchPicture(color, size))));
        row->setText(1, QString::fromStdString(ov::FormatC("%i", j)));
        // With limits 0..100 and 5 classes the step is 25, so the rows read 0.000 - 24.999, 25.000
        // - 49.999 and so on. The last row starts at 100, and clamping its end from 124.999 makes
        // it 100.000 - 100.000.
        const double a = std::clamp(m_userMin + j * valueStep, m_userMin, std::max(m_userMin, m_userMax));
        // Taking off 0.001, the smallest step the three decimals can show, keeps neighbouring rows
        // from sharing a limit.
        const double b = std::clamp(m_userMin + (j + 1) * valueStep - 0.001, m_userMin, std::max(m_userMin, m_userMax));
        row->setText(2, QString::fromStdString(ov::FormatC("%.3f - %.3f", a, b)));
        // The level column is built the same way over m_low..m_high: levels 0..255 in 5 classes
        // give a step of 63.75, so row 1 reads 63.750 - 127.499.
        const double la = std::clamp(m_low + j * levelStep, static_cast<double>(m_low), static_cast<double>(m_high));
        const double lb =
            std::clamp(m_low + (j + 1) * levelStep - 0.001, static_cast<double>(m_low), static_cast<double>(m_high));
        row->setText(3, QString::fromStdString(ov::FormatC("%.3f - %.3f", la, lb)));
        row->setTextAlignment(3, Qt::AlignCenter);
        rows.append(row);
    }
    m_list->addTopLevelItems(rows);
    m_nameText->setText(QString::fromStdString(m_set.GetNameUtf8(Selected())));
    DrawLegend();
    if (invalidateLegend)
        m_legendArea->update();
}

// Draws the ramp from top to bottom, one sample per pixel row, so the first colour lies under the
// Min label. The outermost rows and columns are skipped and keep their black fill.
void CColorRamp::DrawLegend()
{
    if (m_legend.isNull())
        return;
    const int h = m_legend.height();
    const int w = m_legend.width();
    if (m_set.GetCount() > 0 && h > 2) {
        m_set.SampleTo(h, Selected(), m_invert, 0, h - 1, 0);
        for (int r = 1; r < h - 1; ++r) {
            auto* row = reinterpret_cast<QRgb*>(m_legend.scanLine(r));
            // Format_RGB32 expects the top byte of a pixel to be 0xFF, so it is set here whatever
            // the sample holds there.
            for (int x = 1; x < w - 1; ++x)
                row[x] = 0xFF000000u | m_set.Output()[r];
        }
    }
    // The label holds its own pixmap, so changes to m_legend show up only after it is set again.
    m_legendArea->setPixmap(QPixmap::fromImage(m_legend));
}

// Turns the live changes into one undoable step. The order matters: restore, record, apply, store.
void CColorRamp::Commit()
{
    Ckor_Gradient* gradient = RampGradientOf(m_raster);
    if (!gradient)
        return;
    ov::ResourceModuleScope scope(&Strings());
    // The gradient already carries the live changes. Going back to the stored state first lets the
    // history item be added while the gradient is as it was before them.
    gradient->Restore();
    const std::string name = ov::LoadResourceString(IDS_TONE_COLOR_RAMP);
    if (Ckor_History* history = m_document ? m_document->GetHistory() : nullptr)
        history->AddItem(name.c_str(), 1, m_layer, static_cast<CGradientImage*>(gradient), 1, nullptr,
                         ModuleHandle(), kColorRampBitmap);
    ApplyRamp();
    // Makes the applied ramp the new stored state, so a later Restore returns to it and not to the
    // colours from before the dialog.
    gradient->Store();
    if (m_document)
        m_document->InvalidateViews(1, m_layer);
    gradient->SetModify(1);
    if (Ckor_Layer* layer = LayerAt(m_document, m_layer))
        layer->SetModified(1);
}

// A failed Commit is swallowed and the dialog still closes as accepted, so ColorRamp returns true
// in that case as well.
void CColorRamp::accept()
{
    try {
        Commit();
    } catch (...) {
    }
    QDialog::accept();
}

// Returns true after OK alone. A call that is not a run, a missing document, a lock that is not
// held or a missing raster layer ends it before the dialog opens.
bool ColorRamp(CKOR* context, OV_PARAM* param)
{
    try {
        if (!IsRun(param))
            return false;
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        DocumentLock lock(document, 2, 0);
        if (!lock.Held())
            return false;
        const int index = ActiveRasterLayer(document);
        if (index < 0 || !RasterAt(document, index))
            return false;
        ov::ResourceModuleScope scope(&Strings());
        bool ok = false;
        {
            CColorRamp dialog(QApplication::activeWindow());
            dialog.SetContext(context, document, index);
            ok = dialog.exec() == QDialog::Accepted;
            // Cancel has to undo the live changes here, since the dialog does not override reject.
            // The raster is looked up again by its index, and a missing one is skipped.
            if (!ok)
                if (Ckor_Gradient* gradient = RampGradientOf(RasterAt(document, index)))
                    gradient->Restore();
        }
        // Redraw and message follow Cancel as well as OK, because the live changes may have been
        // drawn in either case. Both happen while the document lock is still held.
        document->InvalidateViews(1, index);
        if (Ckor_MainApp* app = AppOf(context))
            if (Ckor_fncFunctions* functions = app->GetFncFunctions())
                functions->SendMessageA(FNMSG_DOCUMENT_NEW, 0, 0, document);
        lock.Release();
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace tones
