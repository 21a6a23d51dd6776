// Line items: the common part, the simple item and the normal item.

#include "styles/StyleLineItem.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "display/MemoryDC.h"
#include "platform/ByteIO.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleObject.h"

namespace {

// A pen wider than this covers any surface already; Qt's stroker need not build more.
constexpr double kWidestPen = 1e5;
// GDI+'s miter limit (Qt's default is 2).
constexpr double kMiterLimit = 10.0;

QColor Colour(uint32_t colorref)
{
    return QColor(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF, 255);
}

QPen BasicPen(uint32_t colour, double width)
{
    QPen pen(Colour(colour));
    pen.setWidthF(std::clamp(width, 0.0, kWidestPen));
    pen.setMiterLimit(kMiterLimit);
    return pen;
}

// A template as a Qt dash pattern, or empty when it strokes solid. A pattern holding a length
// that is not above 0 strokes solid, as the original pen refused such a pattern and stayed
// solid (Qt would ink every other pixel of the template (1e-9, 0) instead). Huge lengths are
// clamped, and a pattern that Qt's thin-line stroker would see as empty (its lengths count in
// 32nds) strokes solid instead of dividing by its zero length.
QList<qreal> DashPattern(const CStyleLineTemplate& tmpl)
{
    QList<qreal> pattern;
    if (!tmpl.Patterned())
        return pattern;
    const float* values = const_cast<CStyleLineTemplate&>(tmpl).GetValues();
    for (int i = 0; i < 2 * tmpl.Count(); ++i)
        if (!(values[i] > 0.0f))
            return pattern;
    long long total = 0;
    for (int i = 0; i < 2 * tmpl.Count(); ++i) {
        const double v = std::clamp(static_cast<double>(values[i]), 0.0, 1e6);
        total += std::lround(v * 32);
        pattern.push_back(v);
    }
    if (total <= 0)
        pattern.clear();
    return pattern;
}

// The painter of a surface, or null.
COV_Graphics* Painter(Ckor_MemoryDC* dc)
{
    COV_Graphics* g = dc ? dc->GetGraphics() : nullptr;
    return g && g->isActive() ? g : nullptr;
}

// Strokes on the surface's painter so that the pixels are those of a plain top-down painter.
// The surface's painter maps y to H - y; pixel centres map exactly, but every edge that falls
// on a centre (a tie) rounds the other way under the flip, and Qt's thin-line path steps and
// phases its dashes differently too. So the stroke is drawn upright into a scratch image of
// its box, which is then put through the flip, where it lands pixel for pixel.
// (Measured with Qt 6.4: a nudge of the flip cannot do it, since Qt rasterises in 64ths.)
void StrokePolyline(COV_Graphics* g, const QPen& pen, const QPolygonF& poly)
{
    g->setPen(pen);
    const QRect surface(0, 0, g->Image().width(), g->Image().height());
    if (g->worldTransform() != g->FlipTransform()) {
        g->drawPolyline(poly);
        return;
    }
    // How far the stroke reaches beyond its points: half a width, a mitre up to the limit.
    const bool mitre = pen.joinStyle() == Qt::MiterJoin || pen.joinStyle() == Qt::SvgMiterJoin;
    const double margin = std::ceil(pen.widthF() * (mitre ? kMiterLimit : 1.5) / 2) + 2;
    // In doubles, clamped to the surface: points may lie anywhere in the int range.
    const QRectF bounds = poly.boundingRect();
    const double left = std::max(0.0, std::floor(bounds.left()) - margin);
    const double top = std::max(0.0, std::floor(bounds.top()) - margin);
    const double right = std::min<double>(surface.width(), std::ceil(bounds.right()) + margin + 1);
    const double bottom = std::min<double>(surface.height(), std::ceil(bounds.bottom()) + margin + 1);
    if (!(left < right && top < bottom))
        return;
    const QRect box(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                    static_cast<int>(bottom - top));
    // The scratch image keeps its painter from stroke to stroke: starting a painter costs more
    // than a short stroke. Every stroke sets all of the state it draws with.
    struct Scratch {
        QImage image;
        QPainter painter;
        ~Scratch()
        {
            if (painter.isActive())
                painter.end();
        }
    };
    thread_local Scratch scratch;
    if (scratch.image.width() < box.width() || scratch.image.height() < box.height()) {
        if (scratch.painter.isActive())
            scratch.painter.end();
        scratch.image = QImage(std::max(scratch.image.width(), box.width()),
                               std::max(scratch.image.height(), box.height()), QImage::Format_ARGB32_Premultiplied);
        if (scratch.image.isNull())
            return;
    }
    if (!scratch.painter.isActive() && !scratch.painter.begin(&scratch.image))
        return;
    QPainter& upright = scratch.painter;
    const QRect area(0, 0, box.width(), box.height());
    // Cleared to transparent (all bytes 0 in this format) by hand: the painter draws straight
    // into the same bits.
    uchar* bits = scratch.image.bits();
    const qsizetype stride = scratch.image.bytesPerLine();
    for (int y = 0; y < area.height(); ++y)
        std::memset(bits + y * stride, 0, size_t(area.width()) * 4);
    upright.resetTransform();
    upright.setClipRect(area);
    upright.translate(-box.left(), -box.top());
    upright.setPen(pen);
    upright.drawPolyline(poly);
    g->DrawUprightPicture(box.topLeft(), scratch.image, area);
}

QPolygonF Polygon(const ov::POINT* points, int count)
{
    QPolygonF poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i)
        poly.push_back(QPointF(points[i].x, points[i].y));
    return poly;
}

// Lengthens the first and last segments by d (square ends drawn with flat dash caps).
void Lengthen(QPolygonF& poly, double d)
{
    const int n = static_cast<int>(poly.size());
    for (int i = 1; i < n; ++i)
        if (poly[i] != poly[0]) {
            const QPointF u = poly[0] - poly[i];
            poly[0] += u / std::hypot(u.x(), u.y()) * d;
            break;
        }
    for (int i = n - 2; i >= 0; --i)
        if (poly[i] != poly[n - 1]) {
            const QPointF u = poly[n - 1] - poly[i];
            poly[n - 1] += u / std::hypot(u.x(), u.y()) * d;
            break;
        }
}

// The simple item's dash styles in pen widths, as GDI+ draws them.
QList<qreal> SimplePattern(int dashStyle)
{
    switch (dashStyle) {
    case OV_DASH_DASH: return {3, 1};
    case OV_DASH_DOT: return {1, 1};
    case OV_DASH_DASHDOT: return {3, 1, 1, 1};
    case OV_DASH_DASHDOTDOT: return {3, 1, 1, 1, 1, 1};
    default: return {};
    }
}

}  // namespace

// --- Common part ------------------------------------------------------------------------------------

CStyleLineItem::CStyleLineItem(COV_StyleLine* owner, int itemType)
    : m_owner(owner)
{
    type = itemType;
}

CStyleLineItem::CStyleLineItem(COV_StyleLine* owner, int itemType, uint32_t c, double w, uint32_t f)
    : m_owner(owner)
{
    type = itemType;
    colour = c;
    width = w;
    flags = f;
}

CStyleLineItem::CStyleLineItem(COV_StyleLine* owner, const CStyleLineItem& source)
    : COV_StyleLineItem()
    , STYLE_LINE_ITEM(source)
    , m_owner(owner)
{
}

CStyleLineItem::~CStyleLineItem() = default;

COV_StyleLineItem* CStyleLineItem::Clone(COV_StyleLine* owner)
{
    return new (std::nothrow) CStyleLineItem(owner, *this);
}

void CStyleLineItem::Destroy(bool teardown)
{
    m_teardown = teardown;
    ReleaseCache();
    // An item made in its style's item room is only ended: the room goes with the stack.
    if (m_inPlace) {
        this->~CStyleLineItem();
        return;
    }
    delete this;
}

COV_StyleLine* CStyleLineItem::GetStyle()
{
    if (m_owner)
        m_owner->AddRef();
    return m_owner;
}

COV_StyleLineItemHash* CStyleLineItem::GetItemHash()
{
    return type == OV_LINE_ITEM_HASH ? dynamic_cast<COV_StyleLineItemHash*>(this) : nullptr;
}

COV_StyleLineItemMarker* CStyleLineItem::GetItemMarker()
{
    return type == OV_LINE_ITEM_MARKER ? dynamic_cast<COV_StyleLineItemMarker*>(this) : nullptr;
}

COV_StyleLineItemNormal* CStyleLineItem::GetItemNormal()
{
    return type == OV_LINE_ITEM_NORMAL ? dynamic_cast<COV_StyleLineItemNormal*>(this) : nullptr;
}

COV_StyleLineItemSimple* CStyleLineItem::GetItemSimple()
{
    return type == OV_LINE_ITEM_SIMPLE ? dynamic_cast<COV_StyleLineItemSimple*>(this) : nullptr;
}

void CStyleLineItem::ScaleWithPattern(double factor, CStyleLineProperty* property, CStyleLineTemplate& tmpl)
{
    if (IsWidthFixed())
        return;
    width *= factor;
    Update();
    property->Scale(factor);
    tmpl.ScaleValues(factor);
    Update();
}

int CStyleLineItem::SerializeBase(uint8_t* buffer, int read, size_t length)
{
    if (!buffer)
        return kLineItemBaseSize;
    if (length < static_cast<size_t>(kLineItemBaseSize))
        return 0;
    if (read) {
        ov::ByteReader in(buffer, length);
        const uint32_t c = in.U32();
        const double w = in.F64();
        const uint32_t f = in.U32();
        if (!in.Ok() || !std::isfinite(w))
            return 0;
        colour = c;
        width = w;
        flags = f;
        return kLineItemBaseSize;
    }
    ov::ByteWriter out(buffer, length);
    out.U32(colour);
    out.F64(width);
    out.U32(flags);
    return out.Ok() ? kLineItemBaseSize : 0;
}

int CStyleLineItem::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    return SerializeBase(static_cast<uint8_t*>(buffer), read, length);
}

// --- Simple item ------------------------------------------------------------------------------------

CStyleLineItemSimple::CStyleLineItemSimple(COV_StyleLine* owner, uint32_t c, double w, uint32_t f, int dashStyle)
    : CStyleLineItem(owner, OV_LINE_ITEM_SIMPLE, c, w, f)
    , m_dashStyle(dashStyle)
{
    Update();
}

CStyleLineItemSimple::CStyleLineItemSimple(COV_StyleLine* owner, const CStyleLineItemSimple& source)
    : COV_StyleLineItem()
    , CStyleLineItem(owner, source)
    , m_dashStyle(source.m_dashStyle)
{
    Update();
}

CStyleLineItemSimple::~CStyleLineItemSimple() = default;

COV_StyleLineItem* CStyleLineItemSimple::Clone(COV_StyleLine* owner)
{
    return new (std::nothrow) CStyleLineItemSimple(owner, *this);
}

std::unique_ptr<QPen> CStyleLineItemSimple::MakePen(uint32_t colour, double width, int dashStyle)
{
    if (dashStyle == OV_DASH_NONE)
        return nullptr;
    auto pen = std::make_unique<QPen>(BasicPen(colour, width));
    pen->setCapStyle(Qt::FlatCap);
    pen->setJoinStyle(Qt::MiterJoin);
    const QList<qreal> pattern = SimplePattern(dashStyle);
    if (!pattern.isEmpty())
        pen->setDashPattern(pattern);
    return pen;
}

int CStyleLineItemSimple::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kLineItemSimpleSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (length < static_cast<size_t>(kLineItemSimpleSize) || !SerializeBase(bytes, read, length))
        return 0;
    if (read)
        std::memcpy(&m_dashStyle, bytes + 16, 4);
    else
        std::memcpy(bytes + 16, &m_dashStyle, 4);
    return kLineItemSimpleSize;
}

void CStyleLineItemSimple::Reset()
{
    m_dashStyle = OV_DASH_SOLID;
}

void CStyleLineItemSimple::ReleaseCache()
{
    m_pen.reset();
}

void CStyleLineItemSimple::Update()
{
    m_pen = MakePen(colour, width, m_dashStyle);
}

void CStyleLineItemSimple::Draw(Ckor_MemoryDC* dc, ov::POINT* points, int count)
{
    COV_Graphics* g = Painter(dc);
    if (!g || !m_pen || !points || count < 2)
        return;
    StrokePolyline(g, *m_pen, Polygon(points, count));
}

void CStyleLineItemSimple::DrawWith(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t c,
                                    double factor)
{
    COV_Graphics* g = Painter(dc);
    if (!g || !points || count < 2)
        return;
    const double w = IsWidthFixed() ? width : width * factor;
    const std::unique_ptr<QPen> pen = MakePen(c, ov::RoundMarker(w), m_dashStyle);
    if (!pen)
        return;
    StrokePolyline(g, *pen, Polygon(points, count));
}

void CStyleLineItemSimple::DrawScaled(Ckor_MemoryDC* dc, ov::POINT* points, int count, double factor)
{
    if (factor == 1.0)
        Draw(dc, points, count);
    else
        DrawWith(dc, points, count, colour, factor);
}

void CStyleLineItemSimple::DrawScaledEx(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t c, double factor)
{
    if (PlainDraw(c, factor))
        Draw(dc, points, count);
    else
        DrawWith(dc, points, count, DrawColour(c), factor);
}

// --- Normal item ------------------------------------------------------------------------------------

CStyleLineItemNormal::CStyleLineItemNormal(COV_StyleLine* owner, uint32_t c, double w, uint32_t f, int cap,
                                           int join, double offset)
    : CStyleLinePatternItem(owner, OV_LINE_ITEM_NORMAL, c, w, f, offset)
    , m_cap(cap)
    , m_join(join)
{
    Update();
}

CStyleLineItemNormal::CStyleLineItemNormal(COV_StyleLine* owner, const CStyleLineItemNormal& source)
    : COV_StyleLineItem()
    , CStyleLinePatternItem(owner, source)
    , m_cap(source.m_cap)
    , m_join(source.m_join)
{
    Update();
}

// The frame's destructor ends the property.
CStyleLineItemNormal::~CStyleLineItemNormal() = default;

COV_StyleLineItem* CStyleLineItemNormal::Clone(COV_StyleLine* owner)
{
    return new (std::nothrow) CStyleLineItemNormal(owner, *this);
}

void CStyleLineItemNormal::BindStyle(CKOR* kor)
{
    m_property->BindMarkers(kor);
}

int CStyleLineItemNormal::Serialize(CKOR*, void* buffer, int read, int param, size_t length)
{
    if (!buffer)
        return kLineItemNormalSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (length < static_cast<size_t>(kLineItemNormalSize) || !SerializeBase(bytes, read, length))
        return 0;
    if (read) {
        int32_t cap, join;
        std::memcpy(&cap, bytes + 16, 4);
        std::memcpy(&join, bytes + 20, 4);
        if (!m_template.Serialize(bytes + 24, 1, param, length - 24) ||
            !m_property->Serialize(bytes + 112, 1, param, length - 112))
            return 0;
        m_cap = cap;
        m_join = join;
        // The flag byte is informative: Update recomputes it.
        return kLineItemNormalSize;
    }
    std::memcpy(bytes + 16, &m_cap, 4);
    std::memcpy(bytes + 20, &m_join, 4);
    if (!m_template.Serialize(bytes + 24, 0, param, length - 24) ||
        !m_property->Serialize(bytes + 112, 0, param, length - 112))
        return 0;
    bytes[192] = m_offsetFlag ? 1 : 0;
    return kLineItemNormalSize;
}

double CStyleLineItemNormal::GetWidth()
{
    double w = width;
    for (CLineMarker* marker : {m_property->Start(), m_property->End()})
        if (COV_StyleMarker* style = marker->PeekMarkerStyle())
            w = std::max(w, static_cast<double>(style->GetWidth()));
    return w + 2 * std::fabs(m_property->GetOffset());
}

void CStyleLineItemNormal::Reset()
{
    m_cap = OV_CAP_ROUND;
    m_join = OV_JOIN_ROUND;
    m_template.Clear();
    m_property->Reset();
}

void CStyleLineItemNormal::Update()
{
    ReleaseCache();
    UpdateOffsetFlag();
}

void CStyleLineItemNormal::Stroke(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t c, double w,
                                  int cap, int join, const CStyleLineTemplate& tmpl)
{
    COV_Graphics* g = Painter(dc);
    if (!g || !points || count < 2)
        return;
    QPen pen = BasicPen(c, w);
    switch (join) {
    case OV_JOIN_ROUND: pen.setJoinStyle(Qt::RoundJoin); break;
    case OV_JOIN_BEVEL: pen.setJoinStyle(Qt::BevelJoin); break;
    case OV_JOIN_MITER: pen.setJoinStyle(Qt::MiterJoin); break;
    // Bevelled past the limit: what GDI+ called a clipped miter.
    default: pen.setJoinStyle(Qt::SvgMiterJoin); break;
    }
    const QList<qreal> pattern = DashPattern(tmpl);
    QPolygonF poly = Polygon(points, count);
    if (cap == OV_CAP_ROUND) {
        pen.setCapStyle(Qt::RoundCap);
    } else if (cap == OV_CAP_SQUARE && pattern.isEmpty()) {
        pen.setCapStyle(Qt::SquareCap);
    } else {
        pen.setCapStyle(Qt::FlatCap);
    }
    if (!pattern.isEmpty()) {
        pen.setDashPattern(pattern);
        // Square line ends with flat dashes, which one Qt pen cannot say: the line grows by half
        // a width at each end, and the pattern starts half a width earlier (one period less half
        // a width into it), so the dashes stay where they were.
        if (cap == OV_CAP_SQUARE && pen.widthF() > 0) {
            double period = 0.0;
            for (qreal v : pattern)
                period += v;
            Lengthen(poly, pen.widthF() / 2);
            pen.setDashOffset(period - std::fmod(0.5, period));
        }
    }
    StrokePolyline(g, pen, poly);
}

void CStyleLineItemNormal::DrawAt(Ckor_MemoryDC* dc, ov::POINT* points, int count, uint32_t c, double factor)
{
    if (!points || count < 1)
        return;
    CStyleLineTemplate tmpl(this, m_template);
    const double w = ScaleAndShift(tmpl, points, count, factor);
    Stroke(dc, points, count, c, w, m_cap, m_join, tmpl);
    m_property->DrawMarkers(dc, points, count, factor);
}
