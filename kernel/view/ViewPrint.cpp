// Printing a map view: a hidden print view of the printer's page size composes the document
// at the printer's resolution, and the composed image goes to the printer in bands of 64 rows.

#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "context/Document.h"
#include "context/MainApp.h"
#include "display/ViewCompositor.h"
#include "document/OrvDoc.h"
#include "view/OrvView.h"

namespace {

// The document's print resolution in pixels per centimetre; 72 per inch without a description.
void PrintResolutionPerCm(Ckor_Document* d, double* x, double* y)
{
    *x = 72.0 / 2.54;
    *y = 72.0 / 2.54;
    // Other kinds of document, and those without a description, keep the default of about 28.35
    // pixels per centimetre.
    if (auto* doc = dynamic_cast<COrvDoc*>(d))
        if (doc->GetInfo())
            doc->GetInfo()->GetPrintResolution().Get(CPrintResolution::PerCentimetre, x, y);
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // The x value is repaired first because y falls back to it.
    if (!(*x > 0) || !std::isfinite(*x))
        *x = 72.0 / 2.54;
    if (!(*y > 0) || !std::isfinite(*y))
        *y = *x;
}

}  // namespace

// Prepares the hidden print view for PrintPage and returns 0 if there is no printer or document,
// or the lock is refused. The lock covers only the preparation; PrintPage takes its own.
int COrvView::BeginPrinting(QPrinter* printer)
{
    Ckor_Document* d = GetDocument();
    if (!printer || !d || !d->LockDocument(2, nullptr, 0, 0))
        return 0;
    const double dpi = printer->resolution();
    const double perMm = dpi / 25.4;
    const QRectF pageMm = printer->pageLayout().paintRect(QPageLayout::Millimeter);
    int64_t dw = 0;
    int64_t dh = 0;
    DocumentSize(&dw, &dh);
    double rx = 0;
    double ry = 0;
    PrintResolutionPerCm(d, &rx, &ry);
    // Document pixels divided by pixels per centimetre, times 10, give millimetres; two printer
    // pixels are added and the page's printable size is the limit. At 254 dpi (10 pixels per mm),
    // 1000 pixels at 100 per cm make 100.2 mm, about 1002 printer pixels.
    const double mmW = std::min(pageMm.width(), dw * 10.0 / rx + 2.0 / perMm);
    const double mmH = std::min(pageMm.height(), dh * 10.0 / ry + 2.0 / perMm);
    const int w = static_cast<int>(std::ceil(perMm * mmW));
    const int h = static_cast<int>(std::ceil(perMm * mmH));
    if (!m_printView) {
        m_printView = std::make_unique<COrvView>(m_app, nullptr);
        m_printView->m_isPrintView = 1;
        m_printView->setObjectName("COrvView");
        m_printView->setWindowTitle("COrvView");
        m_printView->m_titleUpdate = 0;
        m_printView->m_forward.store(0);
        m_printView->m_scroll.SetBarsOff(1);
        m_printView->setAttribute(Qt::WA_DontShowOnScreen);
        m_printView->resize(w, h);
        m_printView->m_printWidth = w;
        m_printView->m_printHeight = h;
        // Qt holds back the resize event of a hidden widget until it is shown, and this one is not
        // shown, so the sizes are stored directly.
        m_printView->m_clientWidth.store(w);
        m_printView->m_clientHeight.store(h);
        m_printView->SetDocument(d);
    }
    const QRect pagePx = printer->pageLayout().paintRectPixels(static_cast<int>(dpi));
    // Centring puts half of the unused width before the image: a 2000 pixel page and a 1002 pixel
    // image give an offset of 499.
    m_printOffsetX = m_centre ? (pagePx.width() - w) / 2 : 0;
    m_printOffsetY = m_centre ? (pagePx.height() - h) / 2 : 0;
    // Printer pixels per document pixel, the larger of the two axes. With 10 printer pixels per
    // mm, 50 document pixels per cm in x and 100 in y give 2 and 1, so the zoom is 2. The inner
    // max avoids dividing by zero for an empty document.
    const double z = std::max(dw * 10.0 / rx * perMm / std::max<double>(dw, 1),
                              dh * 10.0 / ry * perMm / std::max<double>(dh, 1));
    m_printView->SetZoom(z, 0);
    d->UnlockDocument(2, nullptr, 0);
    return 1;
}

int COrvView::BeginPrintingAt(Ckor_Document* d, int offsetX, int offsetY, int width, int height, double zoom)
{
    if (!d || width < 1 || height < 1 || !d->LockDocument(2, nullptr, 0, 0))
        return 0;
    // An earlier print view is dropped so that the new size and document apply. This happens only
    // after the checks and the lock, so a refused call leaves the earlier one alone.
    EndPrinting();
    m_printView = std::make_unique<COrvView>(m_app, nullptr);
    m_printView->m_isPrintView = 1;
    m_printView->setObjectName("COrvView");
    m_printView->setWindowTitle("COrvView");
    m_printView->m_titleUpdate = 0;
    m_printView->m_forward.store(0);
    m_printView->m_scroll.SetBarsOff(1);
    m_printView->setAttribute(Qt::WA_DontShowOnScreen);
    m_printView->resize(width, height);
    m_printView->m_printWidth = width;
    m_printView->m_printHeight = height;
    m_printView->m_clientWidth.store(width);
    m_printView->m_clientHeight.store(height);
    m_printView->SetDocument(d);
    m_printOffsetX = offsetX;
    m_printOffsetY = offsetY;
    m_printView->SetZoom(zoom, 0);
    d->UnlockDocument(2, nullptr, 0);
    return 1;
}

int COrvView::PrintPage(QPainter* painter, QPrinter* printer)
{
    if (!m_printView || !painter)
        return 0;
    COrvView* v = m_printView.get();
    Ckor_Document* d = v->GetDocument();
    if (!d || !d->LockDocument(2, nullptr, 0, 0))
        return 0;
    if (m_app)
        m_app->WaitCursor(1);
    v->m_update = ov::RECT{};
    v->m_printing.store(1);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double screenDpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    const double printerDpi = printer ? printer->logicalDpiY() : 300.0;
    // Ratio of printer to screen density, at least 0.1: 300 dpi against 96 gives 3.125. Those two
    // numbers also stand in when there is no printer or no screen.
    v->m_printScale.store(std::max(0.1, printerDpi / screenDpi));
    // Paper gets a white background whatever the view uses; the view's own colour is put back
    // after the bands are copied.
    v->m_compositor->SetBackgroundColor(0xFFFFFF);
    v->m_update = ov::RECT{0, 0, v->m_printWidth, v->m_printHeight};
    // The whole picture is invalidated and composed before the first band is copied, since the
    // bands only copy from the compositor.
    v->m_compositor->InvalidateAll();
    v->m_compositor->Paint(&v->m_windowDC, v, nullptr);
    // The composed image in bands of 64 rows, each placed by the page offsets; exact pixels
    // (a PDF would otherwise get a lossy copy whose ringing shows around every edge).
    painter->setRenderHint(QPainter::LosslessImageRendering);
    // The last band is cut to what remains: 150 rows go out as 64, 64 and 22. Save and restore
    // keep the page offset from adding up from band to band.
    for (int y = 0; y < v->m_printHeight; y += 64) {
        painter->save();
        painter->translate(m_printOffsetX, m_printOffsetY);
        v->m_compositor->CopyToWindow(painter, QRect(0, y, v->m_printWidth, std::min(64, v->m_printHeight - y)));
        painter->restore();
    }
    v->m_compositor->SetBackgroundColor(v->m_background.load());
    d->UnlockDocument(2, nullptr, 0);
    if (m_app)
        m_app->WaitCursor(0);
    return 1;
}

void COrvView::EndPrinting()
{
    if (!m_printView)
        return;
    // The document's own list too: the main frame walks it after the print view is gone.
    if (Ckor_Document* d = m_printView->GetDocument()) {
        ov::RemoveDocumentView(d, m_printView.get());
        d->RemoveViewFromList(m_printView.get());
    }
    // Cleared after both lists have dropped the view, so its destructor finds no document
    // attached.
    m_printView->m_document.store(nullptr);
    m_printView.reset();
}

int COrvView::Print(QPrinter* printer)
{
    if (!BeginPrinting(printer))
        return 0;
    QPainter painter;
    int ok = 0;
    if (painter.begin(printer)) {
        ok = PrintPage(&painter, printer);
        painter.end();
    }
    // Runs even when the painter could not begin, so the print view does not outlive the job; the
    // result is then 0.
    EndPrinting();
    return ok;
}
