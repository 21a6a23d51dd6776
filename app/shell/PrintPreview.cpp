/*
 * Shows the active document on a scaled picture of the printer's page and prints it with the same
 * placement. The edit handlers keep width, height and scale in step, then call Layout, which
 * refreshes the printer metrics and computes the placement in printer pixels, and Rebuild, which
 * recreates the preview from it at screen size. InitDialog has to succeed before the dialog is
 * shown, because it sets the document and the centimetre sizes that the handlers divide by. The
 * m_updating flag, shared by the handlers, stops text written by code from being taken for the
 * user's typing.
 */
#include "shell/PrintPreview.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QDir>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <cmath>

#include "context/Document.h"
#include "context/KernelMessage.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "document/DocumentInfo.h"
#include "document/OrvDoc.h"
#include "platform/Numbers.h"
#include "services/PrintResolution.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "view/OrvView.h"
#include "view/Preview.h"

namespace {

// While a hook is set, OnPrint and OnPageSetup call it in place of the Qt dialogs and take its
// result as accepted or not.
std::atomic<CPrintPreview::DialogHook> g_printDialogHook{nullptr};

// The view's largest zoom.
constexpr double kPreviewMaxZoom = 21474836.47;

// Drops the fraction and saturates at the limits of int, because casting a double outside that
// range is undefined; NaN has to be caught first, as clamp would let it through.
int ToIntRange(double value)
{
    if (!(value == value))   // NaN
        return 0;
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// NaN also gives 0, since it fails the comparison.
double NotNegative(double value) { return value > 0 ? value : 0; }

// Text that does not begin with a number reads as 0.
double ReadNumber(const QString& text) { return ov::ParseLeadingDouble(text.toStdString()); }

// "%g" keeps six significant digits, so 21.0 shows as "21" and 12.3456789 as "12.3457"; a value
// read back from a field can differ slightly from the one written.
QString FormatG(double value) { return QString::fromStdString(ov::FormatC("%g", value)); }

// Joins the printer settings that the metrics are taken from into one string. UpdateMetrics
// compares it with the last one to see whether the printer must be measured again, so a setting
// that begins to affect the metrics has to be added here.
QString MetricsKey(const QPrinter& printer)
{
    const QPageLayout page = printer.pageLayout();
    return printer.printerName() + QLatin1Char('|') + QString::number(printer.outputFormat()) + QLatin1Char('|')
           + printer.outputFileName() + QLatin1Char('|') + page.pageSize().key() + QLatin1Char('|')
           + QString::number(page.orientation()) + QLatin1Char('|')
           + QString::number(page.margins(QPageLayout::Millimeter).left()) + QLatin1Char(',')
           + QString::number(page.margins(QPageLayout::Millimeter).top()) + QLatin1Char(',')
           + QString::number(page.margins(QPageLayout::Millimeter).right()) + QLatin1Char(',')
           + QString::number(page.margins(QPageLayout::Millimeter).bottom()) + QLatin1Char('|')
           + QString::number(printer.resolution()) + QLatin1Char('|') + QString::number(printer.fullPage());
}

}  // namespace

namespace ov {

// Takes the paintable area in pixels and its size in millimetres. When a measure is below 1 it
// returns false and leaves the output untouched, so the divisions below cannot meet a zero.
bool ReadPrintMetrics(const QPrinter& printer, PrintMetrics* metrics)
{
    const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
    const int widthMm = printer.widthMM();
    const int heightMm = printer.heightMM();
    if (area.width() < 1 || area.height() < 1 || widthMm < 1 || heightMm < 1)
        return false;
    metrics->horzRes = area.width();
    metrics->vertRes = area.height();
    metrics->horzSize = widthMm;
    metrics->vertSize = heightMm;
    // For example, 2400 pixels across 200 mm give 12 pixels per millimetre; 3360 pixels down the
    // same page give an aspect of 1.4.
    metrics->pxPerMmX = static_cast<double>(area.width()) / widthMm;
    metrics->pxPerMmY = static_cast<double>(area.height()) / heightMm;
    metrics->aspect = static_cast<double>(area.height()) / area.width();
    return true;
}

// Turns sizes in centimetres into an image rectangle in printer pixels and a zoom in printer
// pixels per document pixel. The steps depend on their order: size in millimetres, clipped pixel
// size, offset, zoom, and last the enlargement by a partly covered pixel.
PrintLayout ComputePrintLayout(const PrintMetrics& m, const PrintLayoutInput& in)
{
    PrintLayout out;
    double wMm = 0;
    double hMm = 0;
    if (in.fit) {
        // The smaller ratio makes both sides fit and keeps the proportions. A 10 x 20 cm document
        // on a 200 x 280 mm page gives min(2, 1.4) = 1.4, so it becomes 140 x 280 mm.
        const double r = std::min(m.horzSize / (in.docWidthCm * 10), m.vertSize / (in.docHeightCm * 10));
        const double scale = r * 100;
        wMm = in.docWidthCm * scale / 100 * 10;
        hMm = 10 * (scale * in.docHeightCm / 100);
    } else {
        // A negative size counts as 0 here as it does once its field loses the focus.
        wMm = NotNegative(in.width) * 10;
        hMm = NotNegative(in.height) * 10;
    }
    // Only the rectangle is limited to the page; the zoom below uses the unclipped size. An image
    // wider than the page is therefore cropped and not shrunk: 300 mm on a 200 mm page at 12
    // pixels per millimetre gives a rectangle of 2400 pixels but a zoom based on 3600.
    out.imageWidth = ToIntRange(std::ceil(std::min(wMm, static_cast<double>(m.horzSize)) * m.pxPerMmX));
    out.imageHeight = ToIntRange(std::ceil(std::min(hMm, static_cast<double>(m.vertSize)) * m.pxPerMmY));
    if (in.centre || in.fit) {
        // Halves the free space: 2400 - 1680 leaves an offset of 360. The subtraction is done in
        // 64 bits so that it cannot overflow, and before the enlargement below, which therefore
        // does not move the image.
        out.offsetX = static_cast<int>((static_cast<int64_t>(m.horzRes) - out.imageWidth) / 2);
        out.offsetY = static_cast<int>((static_cast<int64_t>(m.vertRes) - out.imageHeight) / 2);
    } else {
        // Centimetres to millimetres to pixels: a margin of 2 at 12 pixels per millimetre becomes
        // 240. A negative margin is kept and starts the image before the page edge.
        out.offsetX = ToIntRange(in.marginLeft * 10 * m.pxPerMmX);
        out.offsetY = ToIntRange(in.marginTop * 10 * m.pxPerMmY);
    }
    // The larger of the two zooms is taken, so the scaled document covers the rectangle in both
    // directions when the ratios differ. With 1680 pixels for 1000 document pixels the zoom is
    // 1.68. A document side of 0 counts as 1 to avoid dividing by zero.
    double zoom = std::max(wMm * m.pxPerMmX / static_cast<double>(std::max<int64_t>(in.docWidthPx, 1)),
                           hMm * m.pxPerMmY / static_cast<double>(std::max<int64_t>(in.docHeightPx, 1)));
    // Written as a negation so that NaN becomes 0 too.
    if (!(zoom >= 0))
        zoom = 0;
    out.zoom = std::min(zoom, kPreviewMaxZoom);
    // The last partly covered document pixel is printed whole.
    const int grow = ToIntRange(std::ceil(out.zoom));
    out.imageWidth = ToIntRange(static_cast<double>(out.imageWidth) + grow);
    out.imageHeight = ToIntRange(static_cast<double>(out.imageHeight) + grow);
    return out;
}

// Fits the page's shape into the given box and centres it there. A landscape page takes the full
// width, a portrait or square one the full height, and the aspect gives the other side. In a 330 x
// 400 box an aspect of 1.4 gives a height of 400, a width of ceil(285.7) = 286 and a left edge of
// 165 - 143 = 22.
PrintPage ComputePrintPage(int left, int top, int width, int height, const PrintMetrics& m)
{
    PrintPage page{};
    if (m.horzRes > m.vertRes) {
        page.width = width;
        page.height = ToIntRange(std::ceil(width * m.aspect));
    } else {
        page.height = height;
        page.width = ToIntRange(std::ceil(height / m.aspect));
    }
    page.left = left + width / 2 - page.width / 2;
    page.top = top + height / 2 - page.height / 2;
    return page;
}

}  // namespace ov

// Created at the first call and owned by the application, so callers must not delete it. Later
// calls return the same object, and settings chosen in the print or page dialog stay in force for
// the next preview.
QPrinter* COrvApp::GetPrinter()
{
    if (!m_printer) {
        const QPrinterInfo system = QPrinterInfo::defaultPrinter();
        if (!system.isNull() && !system.printerName().isEmpty()) {
            m_printer = std::make_unique<QPrinter>(system, QPrinter::HighResolution);
        } else {
            // No printer on this machine: pages go to a PDF file.
            m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            m_printer->setOutputFormat(QPrinter::PdfFormat);
            m_printer->setResolution(300);
            m_printer->setPageSize(QPageSize(QPageSize::A4));
            m_printer->setOutputFileName(QDir::home().filePath(QStringLiteral("orvanta.pdf")));
        }
    }
    return m_printer.get();
}

// Returns the previous hook so that the caller can put it back; a null hook brings the Qt dialogs
// back.
CPrintPreview::DialogHook CPrintPreview::SetDialogHook(DialogHook hook) { return g_printDialogHook.exchange(hook); }

// Builds and connects the controls only; their values come from InitDialog. The printer is
// borrowed and must outlive the dialog.
CPrintPreview::CPrintPreview(Ckor_MainFrame* frame, QPrinter* printer, QWidget* parent)
    : QDialog(parent), m_frame(frame), m_printer(printer)
{
    setObjectName("156");
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    // 420 x 270 dialog units of "MS Shell Dlg" 8.
    resize(630, 440);
    const auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        // Lets eventFilter see the field lose the focus, which is when its text is normalised.
        e->installEventFilter(this);
        return e;
    };
    m_left = edit(1020);
    m_top = edit(1021);
    m_width = edit(1023);
    m_height = edit(1024);
    m_scale = edit(1025);
    m_centre = new QCheckBox(QStringLiteral("Центрировать на странице"), this);
    m_centre->setObjectName("1019");
    m_fit = new QCheckBox(QStringLiteral("Растянуть на страницу"), this);
    m_fit->setObjectName("1022");
    m_spin = new QSpinBox(this);
    m_spin->setObjectName("1003");
    m_spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    // This leaves little more than the arrows; OnSpinChanged writes the number into the scale
    // field beside them.
    m_spin->setMaximumWidth(24);
    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName("1009");
    m_placeholder->setMinimumSize(330, 400);

    auto* position = new QGroupBox(QStringLiteral("Позиция"), this);
    auto* positionGrid = new QGridLayout(position);
    positionGrid->addWidget(new QLabel(QStringLiteral("Лев. граница:"), position), 0, 0);
    positionGrid->addWidget(m_left, 0, 1);
    positionGrid->addWidget(new QLabel(QStringLiteral("см"), position), 0, 2);
    positionGrid->addWidget(new QLabel(QStringLiteral("Верх. граница:"), position), 1, 0);
    positionGrid->addWidget(m_top, 1, 1);
    positionGrid->addWidget(new QLabel(QStringLiteral("см"), position), 1, 2);
    positionGrid->addWidget(m_centre, 2, 0, 1, 3);
    auto* size = new QGroupBox(QStringLiteral("Размер"), this);
    auto* sizeGrid = new QGridLayout(size);
    sizeGrid->addWidget(new QLabel(QStringLiteral("Ширина:"), size), 0, 0);
    sizeGrid->addWidget(m_width, 0, 1);
    sizeGrid->addWidget(new QLabel(QStringLiteral("см"), size), 0, 2);
    sizeGrid->addWidget(new QLabel(QStringLiteral("Высота:"), size), 1, 0);
    sizeGrid->addWidget(m_height, 1, 1);
    sizeGrid->addWidget(new QLabel(QStringLiteral("см"), size), 1, 2);
    sizeGrid->addWidget(new QLabel(QStringLiteral("Масштаб:"), size), 2, 0);
    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(m_scale);
    scaleRow->addWidget(m_spin);
    sizeGrid->addLayout(scaleRow, 2, 1);
    sizeGrid->addWidget(new QLabel(QStringLiteral("%"), size), 2, 2);
    sizeGrid->addWidget(m_fit, 3, 0, 1, 3);

    auto* print = new QPushButton(QStringLiteral("Печать"), this);
    print->setObjectName("1");
    print->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName("2");
    auto* setup = new QPushButton(QStringLiteral("Параметры..."), this);
    setup->setObjectName("57606");
    auto* side = new QVBoxLayout;
    side->addWidget(print);
    side->addWidget(cancel);
    side->addWidget(setup);
    side->addWidget(position);
    side->addWidget(size);
    side->addStretch(1);
    auto* top = new QHBoxLayout(this);
    top->addLayout(side);
    top->addWidget(m_placeholder, 1);

    // The clicked signal comes from the user and not from setChecked, so InitDialog can set both
    // boxes without starting a layout.
    connect(m_centre, &QCheckBox::clicked, this, [this] { OnCentreOrFit(); });
    connect(m_fit, &QCheckBox::clicked, this, [this] { OnCentreOrFit(); });
    connect(m_left, &QLineEdit::textChanged, this, [this] { OnMarginChanged(); });
    connect(m_top, &QLineEdit::textChanged, this, [this] { OnMarginChanged(); });
    // textChanged is also sent for setText. Without the guard, writing the height from
    // OnWidthChanged would start OnHeightChanged, which writes the width again.
    connect(m_width, &QLineEdit::textChanged, this, [this] { if (!m_updating) OnWidthChanged(); });
    connect(m_height, &QLineEdit::textChanged, this, [this] { if (!m_updating) OnHeightChanged(); });
    connect(m_scale, &QLineEdit::textChanged, this, [this] { if (!m_updating) OnScaleChanged(); });
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int value) { OnSpinChanged(value); });
    connect(print, &QPushButton::clicked, this, [this] { OnPrint(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(setup, &QPushButton::clicked, this, [this] { OnPageSetup(); });
}

// The preview was created on the page widget, so it is deleted before the page.
CPrintPreview::~CPrintPreview()
{
    delete m_preview;
    m_preview = nullptr;
    delete m_page;
    m_page = nullptr;
}

// Returns 0, the same value as a cancelled dialog, without showing a window when there is no
// active document or the printer cannot be measured.
int CPrintPreview::exec()
{
    if (!InitDialog())
        return 0;
    return QDialog::exec();
}

bool CPrintPreview::InitDialog()
{
    m_document = m_frame ? m_frame->GetActiveDocument() : nullptr;
    if (!m_document)
        return false;
    // The margins are written under the guard because the document sizes that Layout needs are not
    // set yet.
    m_updating = 1;
    m_left->setText(FormatG(0));
    m_top->setText(FormatG(0));
    m_updating = 0;
    // 72 pixels per inch is the fallback when the document has no information record: 720 pixels
    // then count as 25.4 cm.
    double perCmX = 72.0 / 2.54;
    double perCmY = 72.0 / 2.54;
    if (auto* doc = dynamic_cast<COrvDoc*>(m_document); doc && doc->GetInfo()) {
        m_docWidth = doc->GetInfo()->GetWidth();
        m_docHeight = doc->GetInfo()->GetHeight();
        doc->GetInfo()->GetPrintResolution().Get(CPrintResolution::PerCentimetre, &perCmX, &perCmY);
    }
    // The negated test catches zero, negatives and NaN, and isfinite catches infinity. A bad
    // vertical value takes the horizontal one, which makes the pixels square.
    if (!(perCmX > 0) || !std::isfinite(perCmX))
        perCmX = 72.0 / 2.54;
    if (!(perCmY > 0) || !std::isfinite(perCmY))
        perCmY = perCmX;
    // A document is at least one pixel in each direction, so the centimetre sizes that the
    // handlers divide by are above zero.
    m_docWidth = std::max<int64_t>(m_docWidth, 1);
    m_docHeight = std::max<int64_t>(m_docHeight, 1);
    m_docWidthCm = static_cast<double>(m_docWidth) / perCmX;
    m_docHeightCm = static_cast<double>(m_docHeight) / perCmY;
    m_updating = 1;
    m_width->setText(FormatG(m_docWidthCm));
    m_height->setText(FormatG(m_docHeightCm));
    // The range has to come before the value: a spin box stops at 99 by default and would cut 100
    // down to that.
    m_spin->setRange(0, 10000);
    {
        // The spin's signal must be blocked, since OnSpinChanged does not look at m_updating.
        const QSignalBlocker quiet(m_spin);
        m_spin->setValue(100);
    }
    m_scale->setText(QStringLiteral("100"));
    m_fit->setChecked(false);
    m_centre->setChecked(true);
    m_updating = 0;
    EnableStates();
    // The first layout also measures the printer; without metrics there is no page to draw, so the
    // dialog is not opened.
    if (!Layout()) {
        ov::ShowKernelMessage(ov::ProgramString(20));
        return false;
    }
    // The page goes where the laid-out placeholder is: lay the dialog out before it is shown.
    adjustSize();
    if (QLayout* grid = layout())
        grid->activate();
    Rebuild();
    return true;
}

// Fit to page overrides everything else, so it disables all the other fields and the centring box;
// centring alone disables just the margins.
void CPrintPreview::EnableStates()
{
    const bool fit = m_fit->isChecked();
    const bool centre = m_centre->isChecked();
    m_left->setEnabled(!centre && !fit);
    m_top->setEnabled(!centre && !fit);
    m_centre->setEnabled(!fit);
    m_width->setEnabled(!fit);
    m_height->setEnabled(!fit);
    m_scale->setEnabled(!fit);
    m_spin->setEnabled(!fit);
}

// Measures the printer again only when its settings key has changed, because Layout runs at each
// keystroke. Returns false without a printer or when the measuring fails.
bool CPrintPreview::UpdateMetrics()
{
    if (!m_printer)
        return false;
    const QString key = MetricsKey(*m_printer);
    if (m_haveMetrics && key == m_metricsKey)
        return true;
    // Read into a local first, so a failed reading leaves the last good metrics and their key in
    // place.
    ov::PrintMetrics metrics;
    if (!ov::ReadPrintMetrics(*m_printer, &metrics))
        return false;
    m_metrics = metrics;
    m_metricsKey = key;
    m_haveMetrics = true;
    return true;
}

double CPrintPreview::Field(QLineEdit* edit) const { return ReadNumber(edit->text()); }

// Sends textChanged when the text differs, so a caller that does not want the handlers to run sets
// m_updating first.
void CPrintPreview::SetField(QLineEdit* edit, double value) { edit->setText(FormatG(value)); }

// Gathers the field values and stores the placement in m_layout for Rebuild and OnPrint. When the
// metrics cannot be read it returns false and m_layout keeps its former value.
bool CPrintPreview::Layout()
{
    Ckor_MainApp* app = m_frame ? m_frame->GetApp() : nullptr;
    if (app)
        app->WaitCursor(1);
    const bool ok = UpdateMetrics();
    // The wait cursor is taken back before the failure return, so the two calls stay paired.
    if (app)
        app->WaitCursor(0);
    if (!ok)
        return false;
    ov::PrintLayoutInput in;
    in.docWidthPx = m_docWidth;
    in.docHeightPx = m_docHeight;
    in.docWidthCm = m_docWidthCm;
    in.docHeightCm = m_docHeightCm;
    in.fit = m_fit->isChecked();
    in.centre = m_centre->isChecked();
    in.width = Field(m_width);
    in.height = Field(m_height);
    in.marginLeft = Field(m_left);
    in.marginTop = Field(m_top);
    m_layout = ov::ComputePrintLayout(m_metrics, in);
    return true;
}

// Replaces the page and preview widgets with new ones made from m_metrics and m_layout, so Layout
// has to run first. Without metrics the placeholder is left empty.
void CPrintPreview::Rebuild()
{
    delete m_preview;
    m_preview = nullptr;
    delete m_page;
    m_page = nullptr;
    if (!m_haveMetrics)
        return;
    // A child of the placeholder, so that the page moves with it.
    const QRect holder = m_placeholder->rect();
    const ov::PrintPage page = ov::ComputePrintPage(holder.left(), holder.top(), holder.width(), holder.height(), m_metrics);
    m_page = new QWidget(m_placeholder);
    m_page->setObjectName("1018");
    m_page->setAutoFillBackground(true);
    QPalette palette = m_page->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_page->setPalette(palette);
    m_page->setGeometry(page.left, page.top, page.width, page.height);
    m_page->show();
    // Printer pixels per screen pixel. A page of 2400 x 3360 shown at 286 x 400 gives min(8.39,
    // 8.4) = 8.39, so an offset of 360 lands at 42 on the screen. The divisors are kept at 1 or
    // more in case the placeholder has no area.
    const double s = std::min(static_cast<double>(m_metrics.horzRes) / std::max(page.width, 1),
                              static_cast<double>(m_metrics.vertRes) / std::max(page.height, 1));
    const int left = ToIntRange(m_layout.offsetX / s);
    const int top = ToIntRange(m_layout.offsetY / s);
    const int width = ToIntRange(m_layout.imageWidth / s);
    const int height = ToIntRange(m_layout.imageHeight / s);
    m_preview = new CPreview(m_frame ? m_frame->GetApp() : nullptr);
    m_preview->Create(m_page, ov::RECT{left, top, left + width, top + height});
    static_cast<Ckor_Preview*>(m_preview)->ShowScrollBar(0);
    m_preview->PreviewDoc(m_document);
    // The zoom is divided by the same factor as the rectangle, so the preview shows the same part
    // of the document as the print: 1.68 becomes about 0.2.
    if (COrvView* view = m_preview->GetView())
        view->SetZoom(m_layout.zoom / s, 0);
}

// The texts of the fields are not touched, so typed sizes and margins apply again once the box is
// cleared.
void CPrintPreview::OnCentreOrFit()
{
    EnableStates();
    Layout();
    Rebuild();
}

void CPrintPreview::OnMarginChanged()
{
    if (m_updating)
        return;
    Layout();
    Rebuild();
}

// Sets both sides to a percentage of the document's own size: 150 turns 20 x 30 cm into 30 x 45.
// The caller holds m_updating, otherwise each write would start the handler of that side.
void CPrintPreview::SetSides(double scale)
{
    SetField(m_width, scale * m_docWidthCm / 100);
    SetField(m_height, scale * m_docHeightCm / 100);
}

// Derives the scale from the typed width and the height from the scale: for a 20 x 30 cm document
// a width of 10 gives 50 % and a height of 15. The width field itself is not rewritten, so the
// user's typing is not disturbed.
void CPrintPreview::OnWidthChanged()
{
    m_updating = 1;
    const double scale = Field(m_width) / m_docWidthCm * 100;
    SetField(m_height, scale * m_docHeightCm / 100);
    {
        const QSignalBlocker quiet(m_spin);
        // The spin holds whole numbers from 0 to 10000, so 33.7 becomes 33 there while the scale
        // field keeps the fraction.
        m_spin->setValue(ToIntRange(std::clamp(scale, 0.0, 10000.0)));
    }
    SetField(m_scale, scale);
    m_updating = 0;
    Layout();
    Rebuild();
}

// The mirror of OnWidthChanged: the height gives the scale, and the scale gives the width.
void CPrintPreview::OnHeightChanged()
{
    m_updating = 1;
    const double scale = Field(m_height) / m_docHeightCm * 100;
    SetField(m_width, scale * m_docWidthCm / 100);
    {
        const QSignalBlocker quiet(m_spin);
        m_spin->setValue(ToIntRange(std::clamp(scale, 0.0, 10000.0)));
    }
    SetField(m_scale, scale);
    m_updating = 0;
    Layout();
    Rebuild();
}

// The typed scale stays as it is and both sides follow from it; text that is not a number counts
// as 0 and makes the sides 0.
void CPrintPreview::OnScaleChanged()
{
    m_updating = 1;
    SetSides(Field(m_scale));
    m_updating = 0;
    Layout();
    Rebuild();
}

void CPrintPreview::OnSpinChanged(int position)
{
    // Not guarded: the spin's own change always applies.
    m_updating = 1;
    SetSides(position);
    m_updating = 0;
    Layout();
    Rebuild();
    // The spin writes its position into its buddy.
    m_scale->setText(QString::number(position));
}

// Rewrites the text as the number it was read as, so "abc" becomes "0" and "5 cm" becomes "5".
// Sizes and scale are raised to 0, while margins may stay negative. The write is not guarded, so a
// changed text goes through the field's usual handler.
void CPrintPreview::OnFocusLost(QLineEdit* edit)
{
    double value = Field(edit);
    if ((edit == m_width || edit == m_height || edit == m_scale) && value < 0)
        value = 0;
    SetField(edit, value);
}

bool CPrintPreview::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        for (QLineEdit* edit : {m_left, m_top, m_width, m_height, m_scale})
            if (watched == edit)
                OnFocusLost(edit);
    // The event is passed on, so the field still does its own focus handling.
    return QDialog::eventFilter(watched, event);
}

// Returns 0 and leaves the dialog open when there is no printer or the user cancels. After an
// accepted print dialog it closes the preview and returns 1, even if an error message was shown.
int CPrintPreview::OnPrint()
{
    if (!m_printer)
        return 0;
    int accepted = 0;
    if (DialogHook hook = g_printDialogHook.load()) {
        accepted = hook(PrinterDialog::Print, m_printer);
    } else {
        QPrintDialog dialog(m_printer, this);
        dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
        dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return 0;
    if (!m_printer->isValid()) {
        ov::ShowKernelMessage(ov::ProgramString(57000));
    } else {
        // The print dialog may have changed the printer or the paper, so the placement is computed
        // again before it is used.
        Layout();
        Ckor_MainApp* app = m_frame ? m_frame->GetApp() : nullptr;
        // A temporary hidden view draws the page, so the view in the preview is not touched.
        // BeginPrintingAt gives it the placement in printer pixels, without the screen factor that
        // Rebuild applies.
        COrvView host(app, nullptr);
        host.hide();
        host.setObjectName("COrvView");
        host.setWindowTitle("COrvView");
        host.setProperty("controlId", COrvView::kPrintControlId);
        host.BeginPrintingAt(m_document, m_layout.offsetX, m_layout.offsetY, m_layout.imageWidth, m_layout.imageHeight,
                             m_layout.zoom);
        // The name has to be set before the painter begins, as that starts the print job.
        m_printer->setDocName(QString::fromStdString(m_document->GetTitle()));
        QPainter painter;
        if (!painter.begin(m_printer)) {
            ov::ShowKernelMessage(ov::ProgramString(57001));
        } else {
            host.PrintPage(&painter, m_printer);
            // Ends the job while the view still exists; EndPrinting then runs whether or not the
            // painter could begin.
            painter.end();
        }
        host.EndPrinting();
    }
    accept();
    return 1;
}

void CPrintPreview::OnPageSetup()
{
    if (!m_printer)
        return;
    int accepted = 0;
    if (DialogHook hook = g_printDialogHook.load()) {
        accepted = hook(PrinterDialog::PageSetup, m_printer);
    } else {
        QPageSetupDialog dialog(m_printer, this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted)
        return;
    // Changed settings alter the key, so Layout measures the printer again; Rebuild is needed as
    // well because the page itself may have a new shape.
    Layout();
    Rebuild();
}
