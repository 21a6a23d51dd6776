/*
 * Lets the user point at a window on the screen and puts its picture into a new document.
 * PhotoSceneExecute grabs the mouse and runs a nested event loop, in which CaptureFilter outlines
 * what lies under the cursor until a button, a key or a focus change ends it. The target is then
 * looked up afresh at the cursor, and its rectangle is cut from a picture of the primary screen by
 * CaptureScreenRect. CaptureIntoDocument builds the document, georeference and layer under an
 * exclusive lock, and FillCaptureRaster copies the pixels block by block. The outline must be
 * hidden before the screen is grabbed, or it would appear in the picture.
 */
#include "WindowCapture.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <vector>

#include "DocInfoCommon.h"
#include "DocInfoStrings.h"
#include "ForeignWindow.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "raster/ColorItem.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "services/AppVariables.h"
#include "view/OrvView.h"

namespace docinfo {

std::string CaptureTitle(const std::string& text)
{
    std::string pattern = Text(IDS_DI_CAPTURE_TITLE);
    const size_t at = pattern.find("%s");
    // At most 255 bytes of the text replace the placeholder; a pattern without "%s" is used alone
    // and the text is dropped.
    std::string title = at == std::string::npos ? pattern : pattern.substr(0, at) + text.substr(0, 255) + pattern.substr(at + 2);
    // The whole title is cleaned, pattern included, so "a:b" comes out as "a_b". The test against
    // '\0' is needed because strchr also finds the terminator of its search string.
    for (char& c : title)
        if (std::strchr("<>:\"/\\|?*", c) && c != '\0')
            c = '_';
    return title;
}

void FillCaptureRaster(CRasterChif* raster, const QImage& image, const QRect& rect)
{
    const int64_t width = rect.width();
    const int64_t height = rect.height();
    const COV_Point64 blocks = raster->GetNumberBlocks(0, 0);
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    // One block-sized buffer for each of red, green, blue and alpha, reused from block to block,
    // with one byte per cell.
    std::vector<uint8_t> planes[4];
    for (auto& p : planes)
        p.assign(static_cast<size_t>(bw * bh), 0);
    // A new raster's alpha is 0: the captured picture is made opaque.
    const int alphaBand = raster->GetImageInfo()->GetBandCount() > 3 ? 3 : -1;
    if (alphaBand >= 0) {
        const double high = raster->GetImageInfo()->GetBand(alphaBand)->displayMaximum;
        // The band's display maximum counts as opaque when it lies strictly between 0 and 255: 100
        // fills with 100, while 0 or 65535 fills with 255. The plane is filled once and written
        // unchanged to each block.
        std::fill(planes[3].begin(), planes[3].end(), static_cast<uint8_t>(high > 0 && high < 255 ? high : 255));
    }
    for (int64_t row = 0; row < blocks.y; ++row) {
        for (int64_t column = 0; column < blocks.x; ++column) {
            // Reading first replaces what the previous block left in the buffers, so cells outside
            // the picture are written back with the raster's own values.
            for (int b = 0; b < 3; ++b)
                raster->ReadBlock(static_cast<uint32_t>(b), 0, column, row, planes[b].data());
            for (int64_t r = 0; r < bh; ++r) {
                const int64_t sy = rect.top() + row * bh + r;
                // Blocks at the lower and right edges may reach past the picture. With blocks 256
                // wide and a picture 600 wide, column 2 takes c from 0 to 87 and skips the rest.
                // The other tests keep the source position inside the image when rect extends
                // beyond it.
                if (row * bh + r >= height || sy < 0 || sy >= image.height())
                    continue;
                const auto* line = reinterpret_cast<const uint8_t*>(image.constScanLine(static_cast<int>(sy)));
                for (int64_t c = 0; c < bw; ++c) {
                    const int64_t sx = rect.left() + column * bw + c;
                    if (column * bw + c >= width || sx < 0 || sx >= image.width())
                        continue;
                    // The image must be RGB32: four bytes per pixel in the order B, G, R, which is
                    // why the indexes run backwards into the red, green and blue planes.
                    const uint8_t* px = line + sx * 4;
                    const size_t at = static_cast<size_t>(r * bw + c);
                    planes[0][at] = px[2];
                    planes[1][at] = px[1];
                    planes[2][at] = px[0];
                }
            }
            for (int b = 0; b < 3; ++b)
                raster->WriteBlock(static_cast<uint32_t>(b), 0, column, row, planes[b].data(), 0);
            if (alphaBand >= 0)
                raster->WriteBlock(static_cast<uint32_t>(alphaBand), 0, column, row, planes[3].data(), 0);
        }
    }
}

bool CaptureIntoDocument(CKOR* context, const ScreenShot& screen, const QRect& rect, const std::string& text)
{
    Ckor_MainApp* app = AppOf(context);
    // Everything that can be checked beforehand is checked here, before a document is created that
    // a later failure would leave open.
    if (!app || !screen.image || screen.image->isNull() || rect.isEmpty())
        return false;
    const QImage& image = *screen.image;
    Ckor_Document* document = app->CreateNewDocument(0, 0);
    if (!document)
        return false;
    DocumentLock lock(document, kExclusiveLock);
    if (!lock.Held())
        return false;
    const int64_t width = rect.width();
    const int64_t height = rect.height();
    COV_ImageInfo info(app);
    if (!info.Init(3, 1, -1, 1))
        return false;
    info.SetImageSize(width, height);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->SetUnitType(10001);
    geo->upperLeftX = 0.0;
    geo->upperLeftY = static_cast<double>(height);
    // The smaller of the two steps serves both directions, so the georeference has square pixels
    // even if the screen reports slightly different ones.
    geo->pixelWidth = geo->pixelHeight = std::min(screen.mmPerPixelX, screen.mmPerPixelY);
    geo->CheckLowerRight(width, height);
    COV_ImageInfo copy(app);
    copy = info;
    const std::string title = CaptureTitle(text);
    if (COrvDoc* doc = AsOrvDoc(document))
        doc->SetTitle(title, 0);
    if (Ckor_Attributes* attributes = copy.GetAttributes())
        if (Ckor_AttributeValue* name = attributes->Item("Название"))
            name->SetString(title.c_str(), 0);
    // The copy's own georeference, as copied: asking the description to make one would reset it.
    CGeoInfo* copyGeo = copy.GetGeoInfoA();
    if (!copyGeo)
        return false;
    // The print resolution is in pixels per centimetre: a pixel of 0.00025 m is 0.025 cm, which
    // gives 40.
    const double x = 1.0 / (CGeoInfo::UnitToMeter(copyGeo->GetGeoProjection()->GetUnit(), copyGeo->pixelWidth) * 100.0);
    const double y = 1.0 / (CGeoInfo::UnitToMeter(copyGeo->GetGeoProjection()->GetUnit(), copyGeo->pixelHeight) * 100.0);
    document->SetPrintResolution(x, y, 1);
    if (CGeoInfo* docGeo = document->GetDocGeoInfo())
        *docGeo = *copyGeo;
    Ckor_Layers* layers = document->GetLayers();
    Ckor_Layer* layer = layers ? layers->CreateLayer(&copy) : nullptr;
    if (!layer)
        return false;
    // SetLayerEdit needs the index that AddLayer returns, so the layer has to join the document
    // first.
    const int index = layers->AddLayer(layer, 1);
    layers->SetLayerEdit(index, 1, 1);
    auto* raster = dynamic_cast<CRasterChif*>(Ckor_Layer::GetRaster(layer));
    if (!raster)
        return false;
    FillCaptureRaster(raster, image, rect);
    // The blocks are written directly into the raster, so the image is updated once, after the
    // last of them.
    raster->UpdateImage(-1, false);
    // The exclusive lock ends here, so the view is looked up and fitted without it.
    lock.Release();
    if (COrvView* view = AsMapView(document->GetView(kMapViewKind, 0)))
        view->FitZoom(1, 1, 1);
    return true;
}

namespace {

// The outline of the window under the cursor: a frameless top-level window that lets input
// through and draws a three-pixel rectangle in the application's foreground colour.
class CaptureOutline : public QWidget {
public:
    explicit CaptureOutline(QColor colour)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_colour(colour)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Taking the activation would move the focus, and CaptureFilter treats a focus change as
        // the end of pointing.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowTitle(QStringLiteral("Capture outline"));
    }
    void Outline(const QRect& global)
    {
        setGeometry(global);
        // Only the frame is window: without a compositor a translucent window would paint over
        // the very window it outlines.
        const QRect all(QPoint(0, 0), global.size());
        // The mask is a ring three pixels wide: a 100 by 80 window keeps a hole of 94 by 74. A
        // window of six pixels or less in either direction has no hole and is covered whole.
        setMask(QRegion(all).subtracted(QRegion(all.adjusted(3, 3, -3, -3))));
        show();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QPen(m_colour, 3));
        painter.setBrush(Qt::NoBrush);
        // A three-pixel pen is centred on its line, so the line is inset by one pixel. For a width
        // of 100 the left edge covers columns 0 to 2 and the right edge, drawn at 98, covers 97 to
        // 99, which matches the mask.
        painter.drawRect(QRect(QPoint(1, 1), QPoint(width() - 3, height() - 3)));
    }

private:
    QColor m_colour;
};

// The rectangle that a capture takes of a widget, in screen pixels: the client area of a
// widget without visible children, else its frame.
QRect CapturedRect(QWidget* widget)
{
    bool children = false;
    // Dialogs can be children of a widget as well, but they are windows of their own and do not
    // count here.
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && w->isVisible() && !w->isWindow())
            children = true;
    if (!children)
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // frameGeometry is in screen coordinates just for a top-level window; for a child it is
    // relative to the parent, hence the mapping below.
    if (widget->isWindow())
        return widget->frameGeometry();
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The walk starts at the widget itself, so the frame is inside itself. It follows parentWidget
// across window borders, so a dialog owned by the frame counts too.
bool InsideFrame(QWidget* widget, QWidget* frame)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w == frame)
            return true;
    return false;
}

// The pointing loop: the view holds the grab while a QEventLoop runs with this filter. Moves
// outline the window under the cursor, a button captures, a key or a focus change ends.
class CaptureFilter : public QObject {
public:
    CaptureFilter(QEventLoop* loop, QWidget* frame, QColor colour)
        : m_loop(loop)
        , m_frame(frame)
        , m_outline(colour)
    {
    }
    bool Capture() const { return m_capture; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Events that arrive between Stop and the removal of the filter pass through untouched.
        if (m_ended)
            return false;
        switch (e->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::KeyPress:
            // The event is passed on after ending, so the receiver still gets its key press or
            // focus change.
            Stop(false);
            return false;
        case QEvent::MouseMove: {
            // The grab sends moves to the viewport wherever the cursor is, so the widget beneath
            // has to be found from the global position. Windows of other programs are looked for
            // just when none of ours is there.
            QWidget* under = QApplication::widgetAt(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
            ForeignWindow other;
            const bool foreign = !under && m_foreign.UnderPointer(&other);
            // The outline is rebuilt when the target changes, not at each move, which would make
            // it flicker.
            if (under != m_last || (!under && other.rect != m_lastForeign)) {
                m_outline.hide();
                m_last = under;
                m_lastForeign = foreign ? other.rect : QRect();
                // One of our own widgets is outlined when it belongs to the main frame. One
                // outside the frame gets no outline, yet a press on it still captures it.
                if (under && m_frame && InsideFrame(under, m_frame))
                    m_outline.Outline(CapturedRect(under));
                else if (foreign)
                    m_outline.Outline(other.rect);
            }
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto button = static_cast<QMouseEvent*>(e)->button();
            if (button == Qt::LeftButton || button == Qt::RightButton)
                Stop(true);
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
                Stop(true);
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            // Swallowed, so that the wheel, a shortcut or a context menu does not act on the
            // application while the user is pointing.
            return true;
        default:
            return false;
        }
    }

private:
    void Stop(bool capture)
    {
        // Set before hide(), which sends events at once, and those come back through this filter.
        m_ended = true;
        m_capture = capture;
        m_outline.hide();
        m_loop->exit(0);
    }

    QEventLoop* m_loop;
    QWidget* m_frame;
    CaptureOutline m_outline;
    ForeignWindowFinder m_foreign;
    // A widget can be destroyed while the loop runs; the guarded pointer then turns null and
    // cannot match a new widget at the same address.
    QPointer<QWidget> m_last;
    QRect m_lastForeign;
    bool m_capture = false;
    bool m_ended = false;
};

QColor ForegroundColour(CKOR* context)
{
    Ckor_MainApp* app = AppOf(context);
    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    Ckor_ColorsManager* colours = variables ? variables->GetColorsManager() : nullptr;
    Ckor_ColorItem* item = colours ? colours->GetForegroundColor() : nullptr;
    const uint32_t rgb = item ? item->GetRGB(nullptr) : 0;
    // Red is in the lowest byte, so 0x0000FF is pure red. A missing link in the chain above leaves
    // 0, which is black.
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Captures `global` (screen pixels) of a picture of the whole screen, named by `text`.
bool CaptureScreenRect(CKOR* context, const QRect& global, const std::string& text)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return false;
    const QRect geometry = screen->geometry();
    double mx = 0.0;
    double my = 0.0;
    const QSizeF physical = screen->physicalSize();
    if (physical.width() > 0 && physical.height() > 0 && geometry.width() > 0 && geometry.height() > 0) {
        mx = physical.width() / geometry.width();
        my = physical.height() / geometry.height();
    } else {
        // Without a usable physical size the logical resolution stands in: 96 dots per inch give
        // 25.4 / 96, about 0.265 mm per pixel.
        mx = my = 25.4 / screen->logicalDotsPerInch();
    }
    // Screen coordinates become image coordinates, then are clipped: on a screen that starts at x
    // = 1920, a window at 2000 begins at column 80. A window wholly off this screen leaves an
    // empty rectangle, which CaptureIntoDocument refuses.
    const QRect rect = global.translated(-geometry.topLeft()).intersected(QRect(QPoint(0, 0), image.size()));
    ScreenShot shot{&image, mx, my};
    return CaptureIntoDocument(context, shot, rect, text);
}

bool CaptureWidget(CKOR* context, QWidget* target)
{
    if (!target)
        return false;
    QString text = target->windowTitle();
    // A control usually has no title, so the capture is named after the window that holds it.
    if (text.isEmpty())
        text = target->window()->windowTitle();
    return CaptureScreenRect(context, CapturedRect(target), text.toStdString());
}

}  // namespace

bool PhotoSceneExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    Ckor_MainFrame* frame = FrameOf(context);
    Ckor_Document* document = ActiveDocument(context);
    if (!frame || !document)
        return false;
    Ckor_View* view = frame->GetActiveView(-1);
    // The frame's active view may belong to another document; then the active document's own view
    // is used.
    if (!view || view->GetDocument() != document)
        view = DocumentActiveView(context, document);
    QWidget* viewport = view ? view->GetHWND() : nullptr;
    if (!viewport || QWidget::mouseGrabber())
        return false;
    viewport->grabMouse();
    // The grab is checked, because without it moves outside the viewport would not reach the loop.
    if (QWidget::mouseGrabber() != viewport)
        return false;
    QEventLoop loop;
    auto* frameWindow = dynamic_cast<QWidget*>(frame);
    CaptureFilter filter(&loop, frameWindow, ForegroundColour(context));
    // The nested loop runs ordinary events, which may destroy the viewport; it is released below
    // just if it still exists and still holds the grab.
    QPointer<QWidget> alive(viewport);
    qApp->installEventFilter(&filter);
    loop.exec();
    qApp->removeEventFilter(&filter);
    if (alive && QWidget::mouseGrabber() == viewport)
        viewport->releaseMouse();
    if (frameWindow)
        frameWindow->repaint();
    if (!filter.Capture())
        return true;
    // The target is the widget under the cursor, else another program's window there (on X);
    // a press over nothing ends pointing without a capture.
    bool captured = false;
    if (QWidget* target = QApplication::widgetAt(QCursor::pos())) {
        captured = CaptureWidget(context, target);
    } else {
        ForeignWindow other;
        if (!ForeignWindowFinder().UnderPointer(&other))
            return true;
        captured = CaptureScreenRect(context, other.rect, other.title);
    }
    if (!captured) {
        // The message text comes from this module's string table, so that table is made current
        // for as long as the box is shown.
        ov::ResourceModuleScope scope(&Strings());
        QMessageBox::critical(frameWindow, QString(), QString::fromStdString(Text(IDS_DI_CAPTURE_ERROR)));
    }
    return true;
}

}  // namespace docinfo
