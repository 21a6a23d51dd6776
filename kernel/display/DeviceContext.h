#pragma once
// Device contexts, DIB sections and the block copy between them, as the display code uses
// them: a memory device context draws into the DIB section selected into it (through one
// painter that flips y, because surfaces are bottom-up); a window's device context copies
// nothing itself but queues a repaint of the rectangle, and the window's paint handler copies
// the pixels from the composed surface; a printer's reports the file of its colour profile.

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/Dib.h"

namespace ov {
constexpr uint32_t SRCCOPY = 0x00CC0020;
}

// A DIB section: a bottom-up bitmap whose bits stay at one address while it lives.
struct COV_DibSection {
    ov::BITMAPINFO info{};
    uint8_t* bits = nullptr;
};
using HBITMAP = COV_DibSection*;

namespace ov {
// A zero-filled bitmap of the header's width, height (positive) and depth (8, 16, 24 or 32);
// null when a size is not positive, the depth is another one or memory is short.
HBITMAP CreateDIBSection(const BITMAPINFOHEADER& header);
// Frees a bitmap made by CreateDIBSection; nothing for null.
void DeleteBitmap(HBITMAP bitmap);
}  // namespace ov

// The painter of a surface. Drawing lands upright in the bottom-up rows: the world transform
// maps y to H - y. Aliased strokes, which the system draws by default, would land one row too
// low under that flip (a one-pixel line at y = 0 would fall outside), so the outline of every
// shape drawn with an aliased pen is moved up by half a pixel while its fill is not. Callers
// that hold this type get that correction; the bare QPainter members draw with the plain flip.
class COV_Graphics : public QPainter {
public:
    // Begins painting on the bytes (rows bottom-up, `stride` bytes apart); isActive() is false
    // when Qt cannot paint on the format.
    COV_Graphics(uint8_t* bits, int width, int height, int stride, QImage::Format format);
    ~COV_Graphics();
    COV_Graphics(const COV_Graphics&) = delete;
    COV_Graphics& operator=(const COV_Graphics&) = delete;

    // The transform that maps top-down surface coordinates onto the rows in memory.
    QTransform FlipTransform() const { return QTransform(1, 0, 0, -1, 0, m_height); }
    const QImage& Image() const { return m_image; }
    // Draws `area` of an upright picture with its top left corner at `at`, as drawImage does,
    // and for an aliased picture (of clear and opaque pixels) without the cost of Qt's path for
    // a transformed image.
    void DrawUprightPicture(const QPoint& at, const QImage& picture, const QRect& area);

    template <typename... A>
    void drawLine(A&&... a) { Stroke([&] { QPainter::drawLine(std::forward<A>(a)...); }); }
    template <typename... A>
    void drawLines(A&&... a) { Stroke([&] { QPainter::drawLines(std::forward<A>(a)...); }); }
    template <typename... A>
    void drawPolyline(A&&... a) { Stroke([&] { QPainter::drawPolyline(std::forward<A>(a)...); }); }
    template <typename... A>
    void drawPoint(A&&... a) { Stroke([&] { QPainter::drawPoint(std::forward<A>(a)...); }); }
    template <typename... A>
    void drawPoints(A&&... a) { Stroke([&] { QPainter::drawPoints(std::forward<A>(a)...); }); }
    template <typename... A>
    void drawArc(A&&... a) { Stroke([&] { QPainter::drawArc(std::forward<A>(a)...); }); }
    template <typename... A>
    void drawRect(A&&... a) { Shape([&] { QPainter::drawRect(a...); }); }
    template <typename... A>
    void drawRects(A&&... a) { Shape([&] { QPainter::drawRects(a...); }); }
    template <typename... A>
    void drawEllipse(A&&... a) { Shape([&] { QPainter::drawEllipse(a...); }); }
    template <typename... A>
    void drawPolygon(A&&... a) { Shape([&] { QPainter::drawPolygon(a...); }); }
    template <typename... A>
    void drawConvexPolygon(A&&... a) { Shape([&] { QPainter::drawConvexPolygon(a...); }); }
    template <typename... A>
    void drawRoundedRect(A&&... a) { Shape([&] { QPainter::drawRoundedRect(a...); }); }
    template <typename... A>
    void drawPie(A&&... a) { Shape([&] { QPainter::drawPie(a...); }); }
    template <typename... A>
    void drawChord(A&&... a) { Shape([&] { QPainter::drawChord(a...); }); }
    template <typename... A>
    void drawPath(A&&... a) { Shape([&] { QPainter::drawPath(a...); }); }

private:
    bool AliasedPen() const;
    // Runs a stroke-only call, moved up by half a pixel for an aliased pen.
    template <typename F>
    void Stroke(F&& call)
    {
        if (!AliasedPen()) {
            call();
            return;
        }
        const QTransform saved = worldTransform();
        setWorldTransform(saved * QTransform::fromTranslate(0, -0.5));
        call();
        setWorldTransform(saved);
    }
    // Runs a call that fills and strokes: the fill with the plain flip, the aliased outline
    // half a pixel up.
    template <typename F>
    void Shape(F&& call)
    {
        if (!AliasedPen()) {
            call();
            return;
        }
        const QPen pen = this->pen();
        const QBrush brush = this->brush();
        if (brush.style() != Qt::NoBrush) {
            setPen(Qt::NoPen);
            call();
            setPen(pen);
        }
        setBrush(Qt::NoBrush);
        Stroke(call);
        setBrush(brush);
    }

    // The pixels of DrawUprightPicture put by hand; false when Qt's blend must put them.
    bool PutUprightPicture(const QPoint& at, const QImage& picture, const QRect& area);

    QImage m_image;
    uint8_t* m_bits;
    int m_height;
};

class CDC {
public:
    CDC() = default;
    virtual ~CDC() = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    // Gives this object a device context compatible with another (or with the screen for
    // null). 1.
    int CreateCompatibleDC(const CDC* other);
    // Forgets the handle, the selected bitmap and the painter (the owners free them).
    void DeleteDC();
    bool GetSafeHdc() const { return m_handle; }

    // Selects a bitmap; the previous one comes back.
    HBITMAP SelectBitmap(HBITMAP bitmap)
    {
        HBITMAP previous = m_bitmap;
        m_bitmap = bitmap;
        return previous;
    }
    HBITMAP GetBitmap() const { return m_bitmap; }
    // The painter of the selected bitmap, which draws through this device context too.
    void SetGraphics(COV_Graphics* graphics) { m_graphics = graphics; }
    COV_Graphics* GetGraphics() const { return m_graphics; }

    // A window's device context queues a repaint of the rectangle (top-down, inclusive edges);
    // the window then copies it from the surface that was blitted. Others do nothing.
    virtual void Present(const ov::RECT& rect) { (void)rect; }
    // The file of the device's colour profile; empty when it has none.
    virtual std::string GetICMProfile() const { return {}; }

private:
    bool m_handle = false;
    HBITMAP m_bitmap = nullptr;
    COV_Graphics* m_graphics = nullptr;
};

// Copies cx by cy pixels from (xSrc, ySrc) of the source's bitmap to (x, y) of the
// destination's, top-down coordinates, clipped to both bitmaps. Equal depths copy bytes; 24
// and 32 bits convert (the fourth byte becomes 0). A destination without a bitmap (a window)
// is asked to present the clipped rectangle. Only SRCCOPY is drawn. 1 when something was
// copied or presented.
int BitBlt(CDC* dst, int x, int y, int cx, int cy, const CDC* src, int xSrc, int ySrc, uint32_t rop);
