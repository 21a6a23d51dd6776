// Simple marker shapes: circles, squares, diamonds, triangles, crosses and the line figures.

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "styles/StyleMarkerItem.h"
#include "styles/StyleObject.h"
#include "display/ColorRef.h"

namespace {

constexpr double kPhi = 1.61803399;
constexpr double kDegree = 0.017453292519943295;

// Folds an out-of-range shape to 1 only at the moment of use. m_shape keeps the raw number, so
// GetShape and WriteTail still give back 17 although it draws as 1.
int Kind(int shape)
{
    return shape < 0 || shape > 16 ? 1 : shape;
}

// Takes the sine and cosine once, so one figure's points share them. At 90 degrees the point (5,
// 0) becomes (0, -5), which is straight up on the screen.
struct Turn {
    double c, s;
    explicit Turn(double angle) : c(std::cos(angle * kDegree)), s(std::sin(angle * kDegree)) {}
    // Counter-clockwise on a y-down screen.
    void Apply(double x, double y, double* ox, double* oy) const
    {
        *ox = x * c + y * s;
        *oy = y * c - x * s;
    }
};

// The centre is added before rounding, so the result depends on where the figure sits. Rounding
// truncates toward zero: around centre 0, -5 gives -4 and 5 gives 5, while around centre 100 the
// same two points give 95 and 105.
ov::POINT RoundAt(const Turn& turn, double x, double y, double cx, double cy)
{
    double rx, ry;
    turn.Apply(x, y, &rx, &ry);
    return {ov::RoundMarker(cx + rx), ov::RoundMarker(cy + ry)};
}

void Extent(const std::vector<ov::POINT>& points, int* w, int* h)
{
    if (points.empty()) {
        *w = *h = 0;
        return;
    }
    // Works in 64 bits because saturated coordinates can lie a full int range apart. The + 1
    // counts both end pixels: -4 to 5 is 10 wide.
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (const ov::POINT& p : points) {
        minX = std::min<int64_t>(minX, p.x);
        maxX = std::max<int64_t>(maxX, p.x);
        minY = std::min<int64_t>(minY, p.y);
        maxY = std::max<int64_t>(maxY, p.y);
    }
    *w = ov::ClampToInt32(maxX - minX + 1);
    *h = ov::ClampToInt32(maxY - minY + 1);
}

}  // namespace

std::vector<ov::POINT> CStyleMarkerItemSimple::Figure(int shape, double s, double angle, double cx, double cy)
{
    const int kind = Kind(shape);
    const double r = s / 2;
    const Turn turn(angle);
    auto at = [&](double x, double y) { return RoundAt(turn, x, y, cx, cy); };
    // Half the base of an equilateral triangle inscribed in a circle of radius r. For s = 10 the
    // corners are (0, -5) and (±4.33, 2.5) before turning.
    const double h3 = r * std::sqrt(3.0) / 2;
    switch (kind) {
    case 2:
    case 6:
        return {at(-r, r), at(r, r), at(r, -r), at(-r, -r)};
    case 3:
    case 7:
        return {at(-r, 0), at(0, -r), at(r, 0), at(0, r)};
    case 4:
    case 8:
        return {at(0, -r), at(h3, r / 2), at(-h3, r / 2)};
    case 9:
        return {at(-r, 0), at(r, 0), at(0, -r), at(0, r)};
    case 10:
        return {at(-r, r), at(r, -r), at(r, r), at(-r, -r)};
    case 11:
        return {at(-r, -r), at(-r, r), at(r, r)};
    // An open peak: bottom left, middle of the top edge, bottom right. The apex is halved from the
    // already rounded top corners, with a 64-bit sum so that large coordinates do not overflow.
    case 13: {
        const ov::POINT a = at(r, -r), b = at(-r, -r);
        return {at(-r, r), {static_cast<int32_t>((int64_t{a.x} + b.x) / 2), static_cast<int32_t>((int64_t{a.y} + b.y) / 2)},
                at(r, r)};
    }
    case 14:
        return {at(-r, r), at(-r, -r), at(r, -r), at(r, r)};
    // A flat-topped hill inside a box s high and kPhi * s wide. Taken as fractions of width and
    // height from the bottom left, its points are (0, 0), (1/6, 3/4), (1/3, 1), (2/3, 1), (5/6,
    // 3/4) and (1, 0).
    case 12: {
        const double a = kPhi * s / 2, b = s / 2;
        double c[4][2];
        const double corners[4][2] = {{-a, b}, {-a, -b}, {a, -b}, {a, b}};
        for (int i = 0; i < 4; ++i) {
            turn.Apply(corners[i][0], corners[i][1], &c[i][0], &c[i][1]);
            c[i][0] += cx;
            c[i][1] += cy;
        }
        std::vector<ov::POINT> p(6);
        auto round = [](double x, double y) { return ov::POINT{ov::RoundMarker(x), ov::RoundMarker(y)}; };
        p[0] = round(c[0][0], c[0][1]);
        p[1] = round(p[0].x + 0.75 * (c[1][0] - c[0][0]) + (c[2][0] - c[1][0]) * 0.166666666,
                     p[0].y + 0.75 * (c[1][1] - c[0][1]) + (c[2][1] - c[1][1]) * 0.166666666);
        // The three weights add up to zero, so the centre held in the corners cancels and only a
        // step remains: a sixth of the width across and a quarter of the height up. Each step
        // starts from the previous rounded point, so the points must be computed in this order.
        p[2] = round(p[1].x + c[2][0] * 0.166666666 + c[1][0] * 0.083333334 - c[0][0] * 0.25,
                     p[1].y + c[2][1] * 0.166666666 + c[1][1] * 0.083333334 - c[0][1] * 0.25);
        p[3] = round(p[2].x + (c[2][0] - c[1][0]) * 0.333333332, p[2].y + (c[2][1] - c[1][1]) * 0.333333332);
        p[4] = round(p[3].x + c[3][0] * 0.25 - (c[2][0] * 0.083333334 + c[1][0] * 0.166666666),
                     p[3].y + c[3][1] * 0.25 - (c[2][1] * 0.083333334 + c[1][1] * 0.166666666));
        p[5] = round(c[3][0], c[3][1]);
        return p;
    }
    // A raised step in a box 2s wide and s high, rising at a quarter of the width and falling at
    // three quarters. For s = 10, angle 0 and centre 0, x runs -9, -5, -5, 5, 5, 10 and y runs 5,
    // 5, -4, -4, 5, 5.
    case 15: {
        const int64_t f = ov::SatInt(2 * s + 0.5) / 2, g = ov::SatInt(s + 0.5) / 2;
        const double fx = static_cast<double>(f), gy = static_cast<double>(g);
        const ov::POINT r0 = at(-fx, gy), r1 = at(-fx, -gy), r2 = at(fx, -gy), r3 = at(fx, gy);
        auto part = [](const ov::POINT& a, const ov::POINT& b, int num) {
            return ov::POINT{ov::ClampToInt32(a.x + (int64_t{b.x} - a.x) * num / 4), ov::ClampToInt32(a.y + (int64_t{b.y} - a.y) * num / 4)};
        };
        return {r0, part(r0, r3, 1), part(r1, r2, 1), part(r1, r2, 3), part(r0, r3, 3), r3};
    }
    // Kinds 0, 1, 5 and 16 have no points; callers deal with them before they use a figure.
    default:
        return {};
    }
}

CStyleMarkerItemSimple::CStyleMarkerItemSimple(COV_StyleMarker* owner, uint32_t c, double s, double a, uint32_t f,
                                               int shape, double ox, double oy)
    : CStyleMarkerItemKind(owner, OV_MARKER_ITEM_SIMPLE, c, s, a, f, ox, oy)
    , m_shape(shape)
{
    Update();
}

// The virtual base is built by the most derived class, so it is named here and
// default-constructed. The copy starts with its extents not computed, whatever the source had
// cached.
CStyleMarkerItemSimple::CStyleMarkerItemSimple(COV_StyleMarker* owner, const CStyleMarkerItemSimple& source)
    : COV_StyleMarkerItem()
    , CStyleMarkerItemKind(owner, source)
    , m_shape(source.m_shape)
{
    Update();
}

// Adds the full size to the larger offset magnitude: offsets -8 and 3 with size 10 give 18. Angle,
// shape and effects play no part.
double CStyleMarkerItemSimple::GetExtent()
{
    return std::max(std::fabs(offsetX), std::fabs(offsetY)) + size;
}

void CStyleMarkerItemSimple::FreeCache()
{
    ResetExtents();
}

void CStyleMarkerItemSimple::ComputeExtents(int dpi, int* width, int* height)
{
    const double s = dpi * size / 72.0;
    const int kind = Kind(m_shape);
    switch (kind) {
    case 0:
        *width = *height = 0;
        return;
    // A 12-point item at 96 dpi has s = 16, so kind 1 measures 17 here and kinds 5 and 16 measure
    // 16.
    case 1:
        *width = *height = ov::SatInt(s + 1);
        return;
    case 5:
    case 16:
        *width = *height = ov::SatInt(s + 0.5);
        return;
    default:
        break;
    }
    // The line kinds over the square measure as the square.
    const int figure = (kind == 10 || kind == 11 || kind == 13 || kind == 14) ? 2 : kind == 9 ? 3 : kind;
    // Kinds 12 and 15 are measured by their own points and come out wider than s. Kind 15 with s =
    // 16 and angle 0 spans x -15 to 16 and y -7 to 8, giving 32 by 16.
    Extent(Figure(figure, s, angle, 0, 0), width, height);
}

ov::RECT* CStyleMarkerItemSimple::GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, bool withEffects)
{
    if (!out)
        return out;
    if (m_shape == 0 && !withEffects) {
        *out = {0, 0, 0, 0};
        return out;
    }
    (void)dc;
    // The measure is taken at 96 dpi whatever dc is. It must come before the cached getters, which
    // give -1 until the extents are filled.
    EnsureExtents(96);
    *out = EffectRect(CachedWidth(), CachedHeight(), withEffects, effects, offsetX, offsetY);
    return out;
}

QImage CStyleMarkerItemSimple::RenderImage(const Look& look, int dpi)
{
    const int kind = Kind(m_shape);
    if (kind == 0)
        return QImage();
    const double s = dpi * look.size / 72.0;
    const QColor colour = ov::ToQColor(look.colour);
    // Checks the sides while they are still 64-bit, before narrowing to int. The fill is needed
    // because a new QImage holds uninitialised pixels, and the undrawn area has to be transparent.
    auto blank = [](int64_t w, int64_t h) {
        if (w <= 0 || h <= 0 || w > kMarkerImageMaxSide || h > kMarkerImageMaxSide)
            return QImage();
        QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
        if (!image.isNull())
            image.fill(0);
        return image;
    };
    if (kind == 1 || kind == 5) {
        const int64_t b = ov::SatInt(s + 0.5);
        // Without antialiasing, a one-pixel outline around a rectangle of side b covers b + 1
        // pixels, hence the extra row and column.
        QImage image = blank(b + 1, b + 1);
        if (image.isNull())
            return image;
        QPainter painter(&image);
        painter.setPen(QPen(colour, 1.0));
        painter.setBrush(kind == 1 ? QBrush(colour) : QBrush(Qt::NoBrush));
        painter.drawEllipse(QRect(0, 0, static_cast<int>(b), static_cast<int>(b)));
        return image;
    }
    if (kind == 16) {
        const int64_t n = ov::SatInt(s + 0.5);
        QImage image = blank(n, n);
        if (image.isNull())
            return image;
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // Qt counts pie angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The span is a half turn, so angle 0 fills the upper half.
        painter.drawPie(QRectF(0, 0, s, s), ov::SatInt(look.angle * 16), 180 * 16);
        return image;
    }
    // The figure is built around 0 as in ComputeExtents, so both round alike. The pointless kinds
    // have returned by now, so the list is not empty and the bounds below are real.
    std::vector<ov::POINT> points = Figure(kind, s, look.angle, 0, 0);
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (const ov::POINT& p : points) {
        minX = std::min<int64_t>(minX, p.x);
        maxX = std::max<int64_t>(maxX, p.x);
        minY = std::min<int64_t>(minY, p.y);
        maxY = std::max<int64_t>(maxY, p.y);
    }
    QImage image = blank(maxX - minX + 1, maxY - minY + 1);
    if (image.isNull())
        return image;
    // Moves the smallest coordinates to pixel 0, since rotated figures reach into negative values.
    std::vector<QPoint> q;
    for (const ov::POINT& p : points)
        q.emplace_back(static_cast<int>(p.x - minX), static_cast<int>(p.y - minY));
    QPainter painter(&image);
    painter.setPen(QPen(colour, 1.0));
    switch (kind) {
    case 2:
    case 3:
    case 4:
        painter.setBrush(colour);
        painter.drawPolygon(q.data(), static_cast<int>(q.size()), Qt::OddEvenFill);
        break;
    // No brush has been set, and a new painter has none, so these polygons are outlines only.
    case 6:
    case 7:
    case 8:
        painter.drawPolygon(q.data(), static_cast<int>(q.size()), Qt::OddEvenFill);
        break;
    case 9:
    case 10:
        painter.drawLine(q[0], q[1]);
        painter.drawLine(q[2], q[3]);
        break;
    default:
        painter.drawPolyline(q.data(), static_cast<int>(q.size()));
        break;
    }
    return image;
}

// Draws directly in the painter's coordinates, with the look's offset added to the centre in
// unscaled pixels. A painter without a device counts as 96 dpi.
void CStyleMarkerItemSimple::PaintDC(QPainter* cdc, int x, int y, const Look& look)
{
    const int kind = Kind(m_shape);
    if (kind == 0)
        return;
    QPaintDevice* device = cdc->device();
    const double s = (device ? device->logicalDpiY() : 96) * look.size / 72.0;
    const double cx = x + look.offsetX, cy = y + look.offsetY;
    const QColor colour = ov::ToQColor(look.colour);
    // The stored pen is sized from the size in points, the scaled drawing's from pixels.
    const int width = PenWidth(look.temporary ? s : look.size);
    // The caller's pen, brush and hints are changed below, so both later exits must restore them.
    cdc->save();
    cdc->setRenderHint(QPainter::Antialiasing, false);
    // For a 12-point look at 96 dpi the width is 2 from the item's own size, but 3 for a temporary
    // look, where s is 16.
    cdc->setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    cdc->setBrush(Qt::NoBrush);
    if (kind == 1 || kind == 5 || kind == 16) {
        // Each edge is rounded on its own, so the box can differ by a pixel with the position of
        // the centre.
        const int left = ov::RoundMarker(cx - s / 2), top = ov::RoundMarker(cy - s / 2);
        const int right = ov::RoundMarker(cx + s / 2), bottom = ov::RoundMarker(cy + s / 2);
        const QRect box(left, top, right - left, bottom - top);
        if (kind != 5)
            cdc->setBrush(colour);
        if (kind == 16)
            cdc->drawPie(box, ov::SatInt(look.angle * 16), 180 * 16);
        else
            cdc->drawEllipse(box);
        cdc->restore();
        return;
    }
    std::vector<ov::POINT> points = Figure(kind, s, look.angle, cx, cy);
    std::vector<QPoint> q;
    for (const ov::POINT& p : points)
        q.emplace_back(p.x, p.y);
    switch (kind) {
    case 2:
    case 3:
    case 4:
        cdc->setBrush(colour);
        cdc->drawPolygon(q.data(), static_cast<int>(q.size()), Qt::OddEvenFill);
        break;
    case 6:
    case 7:
    case 8:
        // Figure does not repeat its first point, so it is appended to close the outline.
        q.push_back(q.front());
        cdc->drawPolyline(q.data(), static_cast<int>(q.size()));
        break;
    case 9:
    case 10:
        cdc->drawLine(q[0], q[1]);
        cdc->drawLine(q[2], q[3]);
        break;
    default:
        cdc->drawPolyline(q.data(), static_cast<int>(q.size()));
        break;
    }
    cdc->restore();
}

// Writes the raw shape in native byte order; out must have room for the 4 bytes that TailSize
// reports.
void CStyleMarkerItemSimple::WriteTail(uint8_t* out)
{
    const int32_t shape = m_shape;
    std::memcpy(out, &shape, 4);
}

int CStyleMarkerItemSimple::ReadTail(const uint8_t* in, size_t length)
{
    // A short tail fails before m_shape is touched. Longer input is accepted, and the return value
    // tells how many bytes were used.
    if (length < 4)
        return -1;
    int32_t shape;
    std::memcpy(&shape, in, 4);
    // Stored without a range check, because Kind folds unknown values whenever the shape is
    // measured or drawn.
    m_shape = shape;
    return 4;
}
