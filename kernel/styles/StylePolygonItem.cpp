// Polygon fill items: the common item with its outline, the simple fill with the hatch table, and
// the linear gradient.

#include "styles/StylePolygonItem.h"

#include <QBrush>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "core/LineClip.h"
#include "display/MemoryDC.h"
#include "platform/ByteIO.h"
#include "styles/ManagerVectorStyle.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleSet.h"

namespace {

// A width as the float a pen takes, held to the float range (GDI+ pens take floats).
float PenWidth(double w)
{
    // NaN has to go first because std::clamp compares and would hand it through unchanged. Qt
    // draws a pen of width 0 as a line one pixel wide.
    if (std::isnan(w))
        return 0.0f;
    // Converting a double outside the float range is undefined, so the limit is applied before the
    // cast. A width of 1e300 becomes FLT_MAX.
    return static_cast<float>(std::clamp(w, -double(FLT_MAX), double(FLT_MAX)));
}

// Only the three colour channels are read. A QColor made from three channels has alpha 255, so
// anything in the top byte of the value has no effect.
QColor Opaque(uint32_t c)
{
    return QColor(ov::GetRValue(c), ov::GetGValue(c), ov::GetBValue(c));
}

// The hatch patterns, 8 rows each, top row first, bit 7 leftmost.
constexpr uint8_t kHatch[kHatchStyleCount][8] = {
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},   //  0 horizontal
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},   //  1 vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},   //  2 forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},   //  3 backward diagonal
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},   //  4 cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},   //  5 diagonal cross
    // 6..17, the percentages: filled in from the ordered-dither matrix below.
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},   // 18 light downward diagonal
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},   // 19 light upward diagonal
    {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99},   // 20 dark downward diagonal
    {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99},   // 21 dark upward diagonal
    {0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83, 0xC1},   // 22 wide downward diagonal
    {0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1, 0x83},   // 23 wide upward diagonal
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},   // 24 light vertical
    {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},   // 25 light horizontal
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},   // 26 narrow vertical
    {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00},   // 27 narrow horizontal
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},   // 28 dark vertical
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},   // 29 dark horizontal
    {0x00, 0x00, 0x88, 0x44, 0x22, 0x11, 0x00, 0x00},   // 30 dashed downward diagonal
    {0x00, 0x00, 0x11, 0x22, 0x44, 0x88, 0x00, 0x00},   // 31 dashed upward diagonal
    {0xF0, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00},   // 32 dashed horizontal
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08},   // 33 dashed vertical
    {0x80, 0x10, 0x02, 0x20, 0x01, 0x08, 0x40, 0x04},   // 34 small confetti
    {0xB1, 0x30, 0x03, 0x1B, 0xD8, 0xC0, 0x0C, 0x8D},   // 35 large confetti
    {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18},   // 36 zigzag
    {0x00, 0x18, 0xA4, 0x03, 0x00, 0x18, 0xA4, 0x03},   // 37 wave
    {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81},   // 38 diagonal brick
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},   // 39 horizontal brick
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51},   // 40 weave
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0},   // 41 plaid
    {0x00, 0x10, 0x08, 0x10, 0x00, 0x01, 0x80, 0x01},   // 42 divot
    {0xAA, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00},   // 43 dotted grid
    {0x80, 0x00, 0x22, 0x00, 0x08, 0x00, 0x22, 0x00},   // 44 dotted diamond
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01},   // 45 shingle
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99},   // 46 trellis
    {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8},   // 47 sphere
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},   // 48 small grid
    {0xCC, 0xCC, 0x33, 0x33, 0xCC, 0xCC, 0x33, 0x33},   // 49 small checker board
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},   // 50 large checker board
    {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x01},   // 51 outlined diamond
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00},   // 52 solid diamond
};

// The percent patterns: the set bits of an 8 × 8 ordered-dither matrix below a count, so that
// every share spreads evenly and holds the bits of every smaller one.
struct HatchTable {
    uint8_t rows[kHatchStyleCount][8];
    HatchTable()
    {
        // Copies the fixed patterns, and with them the zero rows of styles 6 to 17, which the loop
        // below then replaces.
        std::memcpy(rows, kHatch, sizeof(rows));
        // Each entry counts the lit pixels among the 64 of a tile. For example, 3 of 64 is 4.7%
        // and stands for 5%, and 32 of 64 is exactly 50%.
        static const int kShareBits[12] = {3, 6, 13, 16, 19, 26, 32, 38, 45, 48, 51, 58};   // 5% .. 90% of 64
        for (int k = 0; k < 12; ++k)
            for (int y = 0; y < 8; ++y) {
                uint8_t row = 0;
                for (int x = 0; x < 8; ++x) {
                    // The Bayer matrix by bit interleaving.
                    const int a = x ^ y, b = y;
                    // The bits of x ^ y and y are interleaved with the lowest bits placed highest,
                    // so each of the 64 cells gets a different rank from 0 to 63 and low ranks lie
                    // far apart. Cell (0,0) has rank 0, (4,4) rank 1, (4,0) rank 2 and (1,0) rank
                    // 32.
                    const int order = ((a & 1) << 5) | ((b & 1) << 4) | ((a & 2) << 2) | ((b & 2) << 1) |
                                      ((a & 4) >> 1) | ((b & 4) >> 2);
                    // As every rank occurs once, exactly kShareBits[k] pixels are set. With 3, the
                    // cells of ranks 0, 1 and 2 give 0x88 in row 0, 0x08 in row 4 and empty rows
                    // elsewhere. With 32, the result is a chessboard of 0xAA and 0x55 rows.
                    if (order < kShareBits[k])
                        row |= static_cast<uint8_t>(0x80 >> x);
                }
                rows[6 + k][y] = row;
            }
    }
};

// The table is built on the first call, so it is ready even when that call comes from another
// global's initialiser, and it stays valid until the program ends.
const HatchTable& Hatches()
{
    static const HatchTable table;
    return table;
}

}  // namespace

namespace ov {

// The result points at 8 row bytes inside the shared table and must not be freed. A style outside
// the range gives null, which HatchTile turns into a null image and MakeBrush into no brush.
const uint8_t* HatchPattern(int style)
{
    return style >= 0 && style < kHatchStyleCount ? Hatches().rows[style] : nullptr;
}

QImage HatchTile(int style, uint32_t fore, uint32_t back)
{
    const uint8_t* rows = HatchPattern(style);
    if (!rows)
        return QImage();
    // A pixel in this format is one 32-bit QRgb, which is what makes the cast of the scan line
    // below valid. The new image starts with undefined contents, but the loops write all 64
    // pixels.
    QImage tile(8, 8, QImage::Format_ARGB32);
    const QRgb f = Opaque(fore).rgba(), b = Opaque(back).rgba();
    for (int y = 0; y < 8; ++y) {
        auto* line = reinterpret_cast<QRgb*>(tile.scanLine(y));
        // The mask moves right with x, so bit 7 is the leftmost pixel. The row 0x81 lights x = 0
        // and x = 7, and the others take the background colour.
        for (int x = 0; x < 8; ++x)
            line[x] = (rows[y] & (0x80 >> x)) ? f : b;
    }
    return tile;
}

}  // namespace ov

// --- Common item -----------------------------------------------------------------------------------

CStylePolygonItem::CStylePolygonItem(COV_StylePolygon* owner, int t)
    : m_owner(owner)
{
    type = t;
    // Inside a constructor the virtual call reaches only this class's CreatePen. Derived classes
    // that build more than the pen must therefore call CreatePen again in their own constructors,
    // once their fields are set.
    CreatePen();
}

CStylePolygonItem::CStylePolygonItem(COV_StylePolygon* owner, int t, uint32_t colour, double width,
                                     COV_StyleLine* style, uint32_t)
    : m_owner(owner)
{
    type = t;
    outlineColour = colour;
    outlineWidth = width;
    // The item keeps a hold on the style from here on, and the destructor releases it. This has to
    // come before CreatePen, which makes no pen while there is no outline style.
    Hold(outlineStyle, style);
    CreatePen();
}

// The clone belongs to the owner passed in, not to the source's owner. It refers to the same
// outline style but gets a pen of its own, so either item can be destroyed first.
CStylePolygonItem::CStylePolygonItem(COV_StylePolygon* owner, const CStylePolygonItem& source)
    : COV_StylePolygonItem()
    , m_owner(owner)
{
    type = source.type;
    outlineColour = source.outlineColour;
    outlineWidth = source.outlineWidth;
    flags = source.flags;
    Hold(outlineStyle, source.outlineStyle);
    CreatePen();
}

CStylePolygonItem::~CStylePolygonItem()
{
    m_pen.reset();
    // m_teardown is set by Destroy. In a set's teardown the style pointer may no longer be valid,
    // so it is not touched; otherwise the item gives back its hold.
    if (outlineStyle && !m_teardown)
        outlineStyle->Release();
}

// Derived items override this so that the copy keeps their own fields as well. Null comes back
// when memory for the item is short.
COV_StylePolygonItem* CStylePolygonItem::Clone(COV_StylePolygon* owner)
{
    return new (std::nothrow) CStylePolygonItem(owner, *this);
}

// The way to end an item: it must have been made with new, and no pointer to it may be used after
// this call.
void CStylePolygonItem::Destroy(bool teardown)
{
    // Has to be stored before the delete, because the destructor reads it to decide whether to
    // release the outline style.
    m_teardown = teardown;
    // Called while the object is still whole, so the virtual call also reaches a derived class's
    // brush. From the base destructor it would reach only the pen.
    ReleasePen();
    delete this;
}

COV_StyleSet* CStylePolygonItem::OwnerSet() const
{
    return m_owner ? m_owner->GetStyleSet() : nullptr;
}

// An owner that is null or no CStyleObject counts as not having left its set, since the cast then
// gives null.
bool CStylePolygonItem::OwnerLeftSet() const
{
    const auto* owner = dynamic_cast<const CStyleObject*>(m_owner);
    return owner && owner->HasLeftSet();
}

// Null comes back when the item has no owner, the owner is in no set or no style is given. The set
// is not changed in those cases.
COV_StyleObject* CStylePolygonItem::AddToOwnerSet(COV_StyleObject* style) const
{
    COV_StyleSet* set = OwnerSet();
    return set && style ? set->AddStyle(style) : nullptr;
}

// Tries to turn the GUID kept by SerializeBase or SetOutlineStyleGuid into a style. Only when
// BindPending reports true is the pen rebuilt, as none could be made while the style was absent.
void CStylePolygonItem::BindStyle(CKOR* kor)
{
    if (BindPending(kor, outlineStyle, m_pending))
        CreatePen();
}

COV_StyleLine* CStylePolygonItem::GetOutlineStyle()
{
    return Peek(outlineStyle);
}

// The owner gets an extra reference here, so the caller must release what it receives. The item
// itself uses m_owner without counting it.
COV_StylePolygon* CStylePolygonItem::GetOwner()
{
    if (m_owner)
        m_owner->AddRef();
    return m_owner;
}

void CStylePolygonItem::SetOutlineStyle(COV_StyleLine* style)
{
    // The pen is rebuilt only if Hold reports true. After setting null, CreatePen drops the old
    // pen and makes no new one, so ellipse outlines stop too.
    if (Hold(outlineStyle, style))
        CreatePen();
}

void CStylePolygonItem::SetOutlineStyleGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    // Only notes the GUID: the present style and pen stay in use until BindStyle. Until then
    // SerializeBase writes the GUID of the present style, if there is one, and not this one.
    m_pending = CStyleObject::GuidFromWords(w0, w1, w2, w3);
}

// The type word and the real class must both match, so a mismatch gives null and never a wrongly
// typed pointer. The result is this same item with no reference added, and it lasts no longer than
// the item. The four methods below work the same way.
COV_StylePolygonItemGradient* CStylePolygonItem::GetGradientItem()
{
    return type == OV_POLYGON_ITEM_GRADIENT ? dynamic_cast<CStylePolygonItemGradient*>(this) : nullptr;
}

COV_StylePolygonItemLine* CStylePolygonItem::GetLineItem()
{
    return type == OV_POLYGON_ITEM_LINE ? dynamic_cast<CStylePolygonItemLine*>(this) : nullptr;
}

COV_StylePolygonItemMarker* CStylePolygonItem::GetMarkerItem()
{
    return type == OV_POLYGON_ITEM_MARKER ? dynamic_cast<CStylePolygonItemMarker*>(this) : nullptr;
}

COV_StylePolygonItemPicture* CStylePolygonItem::GetPictureItem()
{
    return type == OV_POLYGON_ITEM_PICTURE ? dynamic_cast<CStylePolygonItemPicture*>(this) : nullptr;
}

COV_StylePolygonItemSimple* CStylePolygonItem::GetSimpleItem()
{
    return type == OV_POLYGON_ITEM_SIMPLE ? dynamic_cast<CStylePolygonItemSimple*>(this) : nullptr;
}

void CStylePolygonItem::ReleasePen()
{
    m_pen.reset();
}

void CStylePolygonItem::CreatePen()
{
    // Called by class name so that only the pen goes. The virtual call would also drop a simple
    // item's brush, which this method does not rebuild.
    CStylePolygonItem::ReleasePen();
    // Without an outline style there is no pen, and DrawEllipseOutline takes a null pen to mean
    // that nothing is to be drawn.
    if (!outlineStyle)
        return;
    m_pen.reset(new (std::nothrow) QPen(Opaque(outlineColour), PenWidth(outlineWidth)));
    if (m_pen) {
        // Qt's default is square caps and bevelled joins. Flat caps end exactly at the end point,
        // and mitred joins keep the corners sharp.
        m_pen->setCapStyle(Qt::FlatCap);
        m_pen->setJoinStyle(Qt::MiterJoin);
    }
}

// --- Outlines ------------------------------------------------------------------------------------

COV_StyleLine* CStylePolygonItem::TakeOutline(Ckor_MemoryDC* dc)
{
    // The pen depends on colour and width alone: a replaced outline style leaves it as it is.
    return Take(outlineStyle, dc ? dc->GetKor() : nullptr);
}

// Splits a polyline of n points into the stretches worth drawing, each as a first index and a
// point count. With the clip (0,0,10,10) and the closed ring (5,5), (20,5), (20,30), (5,5), the
// first edge leaves the clip and gives (0,2). The second edge lies wholly outside and is skipped,
// and the third comes back in and gives (2,2).
std::vector<std::pair<int, int>> CStylePolygonItem::VisibleRuns(const ov::POINT* ring, int n, const ov::RECT& clip)
{
    std::vector<std::pair<int, int>> runs;
    fncMath::CV_FCclip clipper;
    // The clipper's window is y-up: its top is the rectangle's largest y.
    clipper.SetClipRect(clip.left, clip.bottom, clip.right, clip.top);
    auto visible = [&clipper](const ov::POINT& a, const ov::POINT& b) {
        // The clipper gets pointers to these values and may move them, so it works on copies. The
        // runs refer to the ring's original points, and the drawn edges keep their full length and
        // slope.
        double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
        return clipper.V_FCclip(&x0, &y0, &x1, &y1) != 0;
    };
    auto inside = [&clip](const ov::POINT& p) {
        // The right and bottom edges count as outside. A point there can end a run early, but the
        // next search starts from that same point, so no visible edge is lost.
        return clip.left <= p.x && p.x < clip.right && clip.top <= p.y && p.y < clip.bottom;
    };
    int s = 0;
    while (true) {
        // Looks for the next edge that touches the clip, starting with the one that leaves point
        // s. Both ends of such an edge may lie outside, when it merely crosses the rectangle.
        int i = s + 1;
        while (i < n && !visible(ring[i - 1], ring[i]))
            ++i;
        if (i >= n)
            break;
        // The run goes on for as long as its points lie inside, because an edge that starts inside
        // is visible without a test.
        int j = i;
        while (j < n && inside(ring[j]))
            ++j;
        if (j >= n) {
            // The points stayed inside to the end, so the run takes in everything from i - 1 to
            // the last point.
            runs.emplace_back(i - 1, n - (i - 1));
            break;
        }
        // Point j lies outside but belongs to the run as the end of the edge leading to it. With i
        // = 1 and j = 1 the run is points 0 and 1, a count of 2.
        runs.emplace_back(i - 1, j - (i - 1) + 1);
        // The edge that leaves point j has not been tested yet, so the search goes on from there.
        // As j is at least s + 1, every pass moves forward and the loop ends.
        s = j;
    }
    return runs;
}

void CStylePolygonItem::OutlineRing(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                    double width, const VECTOR_DRAW_FRAME* frame)
{
    if (!points || count < 1)
        return;
    // The style obtained here has to be released on every way out below, including the one taken
    // when memory is short.
    COV_StyleLine* style = TakeOutline(dc);
    if (!style)
        return;
    std::vector<ov::POINT> closed;
    try {
        closed.assign(points, points + count);
        // The first point is repeated at the end because the line style draws open polylines. A
        // ring of 4 corners becomes 5 points with 4 edges.
        closed.push_back(points[0]);
    } catch (const std::bad_alloc&) {
        style->Release();
        return;
    }
    const int n = count + 1;
    if (!frame) {
        style->DrawPolylineScaled(dc, closed.data(), n, colour, width);
    } else {
        const ov::RECT& c = frame->clip;
        // Without a frame the whole ring is drawn, and with one only the runs that touch its clip.
        // A clip of four zeros draws no outline at all.
        if (c.left != 0 || c.top != 0 || c.right != 0 || c.bottom != 0)
            for (const auto& [first, size] : VisibleRuns(closed.data(), n, c))
                style->DrawPolylineScaled(dc, closed.data() + first, size, colour, width);
    }
    style->Release();
}

void CStylePolygonItem::DrawOutlineEx(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                      double width, const VECTOR_DRAW_FRAME* frame)
{
    // Colour and width are decided separately, so an item can fix its colour and still follow the
    // caller's width, or the other way round.
    OutlineRing(dc, points, count, IsColorFixed() ? outlineColour : colour, IsWidthFixed() ? outlineWidth : width,
                frame);
}

void CStylePolygonItem::DrawOutline(Ckor_MemoryDC* dc, const ov::POINT* points, int count,
                                    const VECTOR_DRAW_FRAME* frame)
{
    OutlineRing(dc, points, count, outlineColour, outlineWidth, frame);
}

void CStylePolygonItem::DrawRingsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                                        uint32_t colour, double width, const VECTOR_DRAW_FRAME* frame)
{
    // Checking for an outline style here avoids walking through the rings only for OutlineRing to
    // turn each of them away.
    if (!points || !sizes || rings < 1 || !HasOutlineStyle())
        return;
    const ov::POINT* p = points;
    for (int i = 0; i < rings; ++i) {
        // Follows the same rule as CStylePolygon::RingsPath: an empty ring takes no points, so p
        // moves on only past rings that have some.
        if (sizes[i] <= 0)
            continue;
        DrawOutlineEx(dc, p, sizes[i], colour, width, frame);
        p += sizes[i];
    }
}

void CStylePolygonItem::DrawRings(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                                  const VECTOR_DRAW_FRAME* frame)
{
    // Passing the item's own colour and width makes the fixed flags irrelevant, since either
    // choice in DrawOutlineEx then gives the same values.
    DrawRingsScaled(dc, points, sizes, rings, outlineColour, outlineWidth, frame);
}

namespace {

void StrokeEllipse(Ckor_MemoryDC* dc, const ov::RECT& box, const QPen& pen)
{
    COV_Graphics* g = dc ? dc->GetGraphics() : nullptr;
    if (!g || !g->isActive())
        return;
    // The pen and brush belong to whoever uses the painter next, so they are saved here and put
    // back after the ellipse.
    const QPen oldPen = g->pen();
    const QBrush oldBrush = g->brush();
    g->setPen(pen);
    // Without this the painter's current brush would fill the ellipse and cover what the item has
    // just painted.
    g->setBrush(Qt::NoBrush);
    // The right and bottom pixels belong to the box, hence the 1: left 10 and right 19 give a
    // width of 10. Converting to double first keeps the subtraction from overflowing for extreme
    // boxes.
    g->drawEllipse(QRectF(box.left, box.top, double(box.right) - box.left + 1, double(box.bottom) - box.top + 1));
    g->setPen(oldPen);
    g->setBrush(oldBrush);
}

}  // namespace

void CStylePolygonItem::DrawEllipseOutlineScaled(Ckor_MemoryDC* dc, ov::RECT box, uint32_t colour, double width,
                                                 const VECTOR_DRAW_FRAME*)
{
    if (!HasOutlineStyle())
        return;
    // m_pen holds the item's own colour and width, while this call may bring others, so a pen is
    // made for this one drawing with the same caps and joins. The outline style decides only
    // whether there is an outline; its own drawing is not used for ellipses.
    QPen pen(Opaque(IsColorFixed() ? outlineColour : colour),
             PenWidth(IsWidthFixed() ? outlineWidth : width));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    StrokeEllipse(dc, box, pen);
}

void CStylePolygonItem::DrawEllipseOutline(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME*)
{
    // The pen can be null even with an outline style, for example when its allocation failed. The
    // outline is then left out.
    if (!HasOutlineStyle() || !m_pen)
        return;
    StrokeEllipse(dc, box, *m_pen);
}

// --- Fill helpers --------------------------------------------------------------------------------

void CStylePolygonItem::FillWith(Ckor_MemoryDC* dc, const QPainterPath& path, const QBrush& brush)
{
    COV_Graphics* g = dc ? dc->GetGraphics() : nullptr;
    if (!g || !g->isActive() || path.isEmpty())
        return;
    const bool smooth = g->testRenderHint(QPainter::Antialiasing);
    // Smoothing would blend the edge pixels with the background, and areas that share a border
    // would show a faint seam. It is switched off for the fill alone and put back afterwards if it
    // was on.
    if (smooth)
        g->setRenderHint(QPainter::Antialiasing, false);
    g->fillPath(path, brush);
    if (smooth)
        g->setRenderHint(QPainter::Antialiasing, true);
}

// The one-ring counterpart of CStylePolygon::RingsPath. Null points or a count below 1 give an
// empty path, which FillWith ignores. Where a ring crosses itself, the parts covered twice stay
// unfilled.
QPainterPath CStylePolygonItem::RingPath(const ov::POINT* points, int count)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (!points || count < 1)
        return path;
    QPolygonF ring;
    ring.reserve(count);
    for (int i = 0; i < count; ++i)
        ring.append(QPointF(points[i].x, points[i].y));
    path.addPolygon(ring);
    path.closeSubpath();
    return path;
}

QPainterPath CStylePolygonItem::EllipsePath(const ov::RECT& box)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // This is the same rectangle that StrokeEllipse uses, so the fill and the outline of one box
    // meet exactly.
    path.addEllipse(QRectF(box.left, box.top, double(box.right) - box.left + 1, double(box.bottom) - box.top + 1));
    return path;
}

// --- Record --------------------------------------------------------------------------------------

int CStylePolygonItem::SerializeBase(uint8_t* buffer, int read, size_t length)
{
    if (length < static_cast<size_t>(kPolygonItemBaseSize))
        return 0;
    // The fields go into locals first and reach the item only after all checks. A refused record
    // therefore leaves the item as it was.
    if (read) {
        ov::ByteReader in(buffer, kPolygonItemBaseSize);
        const uint32_t colour = in.U32();
        const double width = in.F64();
        const uint32_t f = in.U32();
        ov::GUID guid;
        in.Read(guid);
        // An infinite or NaN width would spread into the pen and the style's rounded width, so
        // such a record is refused with 0.
        if (!in.Ok() || !std::isfinite(width))
            return 0;
        outlineColour = colour;
        outlineWidth = width;
        flags = f;
        // The old style must go, because the record names another one through its GUID. The item
        // then has no outline style until BindStyle, and the pen is still the old one until
        // CreatePen is called.
        Replace<COV_StyleLine>(outlineStyle, nullptr);
        m_pending = guid;
        return kPolygonItemBaseSize;
    }
    // The pending GUID is the fallback, so an item that was read but never bound writes back the
    // reference it came with. A style actually held takes precedence.
    ov::GUID guid = m_pending;
    if (outlineStyle)
        outlineStyle->GetGuid(&guid);
    ov::ByteWriter out(buffer, kPolygonItemBaseSize);
    out.U32(outlineColour);
    out.F64(outlineWidth);
    out.U32(flags);
    out.Write(guid);
    return out.Ok() ? kPolygonItemBaseSize : 0;
}

int CStylePolygonItem::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    // A null buffer asks for the record's size, and the length is then not looked at. Otherwise
    // the result is the bytes used, or 0 for failure.
    if (!buffer)
        return kPolygonItemBaseSize;
    return SerializeBase(static_cast<uint8_t*>(buffer), read, length);
}

// --- Simple fill ---------------------------------------------------------------------------------

CStylePolygonItemSimple::CStylePolygonItemSimple(COV_StylePolygon* owner, uint32_t fillColour, uint32_t hatchColour,
                                                 int hatchStyle, uint32_t outlineColour, double outlineWidth,
                                                 COV_StyleLine* outlineStyle, uint32_t reserved)
    : CStylePolygonItem(owner, OV_POLYGON_ITEM_SIMPLE, outlineColour, outlineWidth, outlineStyle, reserved)
    , m_fillColour(fillColour)
    , m_hatchColour(hatchColour)
    , m_hatchStyle(hatchStyle)
{
    // The base constructor ran its own CreatePen before the colours and hatch style above were
    // set. This second call builds the brush from them.
    CreatePen();
}

CStylePolygonItemSimple::CStylePolygonItemSimple(COV_StylePolygon* owner, const CStylePolygonItemSimple& source)
    : COV_StylePolygonItem()
    , CStylePolygonItem(owner, source)
    , m_fillColour(source.m_fillColour)
    , m_hatchColour(source.m_hatchColour)
    , m_hatchStyle(source.m_hatchStyle)
{
    CreatePen();
}

CStylePolygonItemSimple::~CStylePolygonItemSimple() = default;

COV_StylePolygonItem* CStylePolygonItemSimple::Clone(COV_StylePolygon* owner)
{
    return new (std::nothrow) CStylePolygonItemSimple(owner, *this);
}

// Gives a solid brush for a negative hatch style and a repeated 8 by 8 tile for a known one. Null,
// for an unknown style or when memory is short, makes the fill methods paint nothing.
std::unique_ptr<QBrush> CStylePolygonItemSimple::MakeBrush(uint32_t fillColour, uint32_t hatchColour, int hatchStyle)
{
    if (hatchStyle < 0)
        return std::unique_ptr<QBrush>(new (std::nothrow) QBrush(Opaque(fillColour)));
    // The hatch colour is the foreground and the fill colour the background, so the gaps between
    // the lines are painted too and cover what lies beneath.
    const QImage tile = ov::HatchTile(hatchStyle, hatchColour, fillColour);
    if (tile.isNull())
        return nullptr;
    return std::unique_ptr<QBrush>(new (std::nothrow) QBrush(tile));
}

void CStylePolygonItemSimple::ReleasePen()
{
    CStylePolygonItem::ReleasePen();
    m_brush.reset();
}

void CStylePolygonItemSimple::CreatePen()
{
    // The brush depends on the item's fields alone, so it is made here once and used for every
    // shape. After the fields change, it stays outdated until this method runs again.
    CStylePolygonItem::CreatePen();
    m_brush = MakeBrush(m_fillColour, m_hatchColour, m_hatchStyle);
}

void CStylePolygonItemSimple::FillPolygon(Ckor_MemoryDC* dc, const ov::POINT* points, int count,
                                          const VECTOR_DRAW_FRAME*)
{
    if (m_brush)
        FillWith(dc, RingPath(points, count), *m_brush);
}

void CStylePolygonItemSimple::FillPath(Ckor_MemoryDC* dc, const QPainterPath* path, const VECTOR_DRAW_FRAME*)
{
    if (m_brush && path)
        FillWith(dc, *path, *m_brush);
}

void CStylePolygonItemSimple::FillEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME*)
{
    if (m_brush)
        FillWith(dc, EllipsePath(box), *m_brush);
}

int CStylePolygonItemSimple::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kPolygonItemSimpleSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The length of the whole record is checked before the base part is read, so a buffer that is
    // too short changes nothing in the item.
    if (length < static_cast<size_t>(kPolygonItemSimpleSize) || !SerializeBase(bytes, read, length))
        return 0;
    if (read) {
        // The three fields of 4 bytes each follow directly after the common part.
        ov::ByteReader in(bytes + kPolygonItemBaseSize, 12);
        m_fillColour = in.U32();
        m_hatchColour = in.U32();
        // Any value is accepted here. A style number beyond the table shows up later, when
        // MakeBrush returns no brush.
        m_hatchStyle = in.I32();
        return in.Ok() ? kPolygonItemSimpleSize : 0;
    }
    ov::ByteWriter out(bytes + kPolygonItemBaseSize, 12);
    out.U32(m_fillColour);
    out.U32(m_hatchColour);
    out.I32(m_hatchStyle);
    return out.Ok() ? kPolygonItemSimpleSize : 0;
}

// --- Linear gradient -----------------------------------------------------------------------------

CStylePolygonItemGradient::CStylePolygonItemGradient(COV_StylePolygon* owner, uint32_t colour1, uint32_t colour2,
                                                     double angle, int mode, uint32_t outlineColour,
                                                     double outlineWidth, COV_StyleLine* outlineStyle,
                                                     uint32_t reserved)
    : CStylePolygonItem(owner, OV_POLYGON_ITEM_GRADIENT, outlineColour, outlineWidth, outlineStyle, reserved)
    , m_colour1(colour1)
    , m_colour2(colour2)
    , m_angle(angle)
    , m_mode(mode)
{
    CreatePen();
}

CStylePolygonItemGradient::CStylePolygonItemGradient(COV_StylePolygon* owner,
                                                     const CStylePolygonItemGradient& source)
    : COV_StylePolygonItem()
    , CStylePolygonItem(owner, source)
    , m_colour1(source.m_colour1)
    , m_colour2(source.m_colour2)
    , m_angle(source.m_angle)
    , m_mode(source.m_mode)
{
    CreatePen();
}

COV_StylePolygonItem* CStylePolygonItemGradient::Clone(COV_StylePolygon* owner)
{
    return new (std::nothrow) CStylePolygonItemGradient(owner, *this);
}

// Unlike the simple item's brush, this one depends on the shape's bounding box, so it is made anew
// for each fill. A negative mode follows the angle, 0 runs left to right, 1 top to bottom, and 2
// and 3 run diagonally from the top left and the top right corner.
std::unique_ptr<QBrush> CStylePolygonItemGradient::MakeBrush(double x, double y, double w, double h,
                                                             uint32_t colour1, uint32_t colour2, double angle,
                                                             int mode)
{
    // A mode of 4 or more, or any value that is not finite, gives no brush, and FillBox then
    // paints nothing.
    if (mode >= 4 || !std::isfinite(angle) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) ||
        !std::isfinite(h))
        return nullptr;
    QPointF start, end;
    if (mode < 0) {
        // The brush angle is -angle, clockwise on the y-down surface; colour 1 lies on the line
        // through the corner that projects least onto that direction, colour 2 the most.
        const double b = -static_cast<double>(static_cast<float>(std::fmod(angle, 360.0))) * M_PI / 180.0;
        const double dx = std::cos(b), dy = std::sin(b);
        const QPointF corners[4] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
        int low = 0;
        double lo = 0, hi = 0;
        for (int i = 0; i < 4; ++i) {
            const double p = corners[i].x() * dx + corners[i].y() * dy;
            // On a tie the first corner stays. Tied corners lie on the same line of equal colour,
            // so either would give the same picture.
            if (i == 0 || p < lo) {
                lo = p;
                low = i;
            }
            if (i == 0 || p > hi)
                hi = p;
        }
        start = corners[low];
        // The direction has length 1, so hi - lo is the distance the gradient must run to reach
        // the farthest corner.
        end = start + QPointF(dx, dy) * (hi - lo);
    } else if (mode == 0) {
        start = {x, y};
        end = {x + w, y};
    } else if (mode == 1) {
        start = {x, y};
        end = {x, y + h};
    } else {
        // The colour is constant along lines parallel to the other diagonal: the gradient runs
        // across them, from one corner to the line through the opposite one.
        const double k = 2 * w * h / (w * w + h * h);
        if (mode == 2) {
            start = {x, y};
            end = start + QPointF(h, w) * k;
        } else {
            start = {x + w, y};
            end = start + QPointF(-h, w) * k;
        }
    }
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0.0, Opaque(colour1));
    gradient.setColorAt(1.0, Opaque(colour2));
    // Beyond the two end points the ramp starts over instead of holding its last colour. The ends
    // are chosen to span the box, so this shows only where a shape reaches past it.
    gradient.setSpread(QGradient::RepeatSpread);
    return std::unique_ptr<QBrush>(new (std::nothrow) QBrush(gradient));
}

void CStylePolygonItemGradient::FillBox(Ckor_MemoryDC* dc, const QPainterPath& path, double x, double y, double w,
                                        double h)
{
    std::unique_ptr<QBrush> brush = MakeBrush(x, y, w, h, m_colour1, m_colour2, m_angle, m_mode);
    if (brush)
        FillWith(dc, path, *brush);
}

void CStylePolygonItemGradient::FillPolygon(Ckor_MemoryDC* dc, const ov::POINT* points, int count,
                                            const VECTOR_DRAW_FRAME*)
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // With fewer than three points there is no area, so the box stays at the origin and becomes 1
    // by 1 through the additions below.
    if (points && count >= 3) {
        x0 = x1 = points[0].x;
        y0 = y1 = points[0].y;
        for (int i = 1; i < count; ++i) {
            // The type is named because the point's coordinates are not doubles and std::min needs
            // two arguments of one type.
            x0 = std::min<double>(x0, points[i].x);
            x1 = std::max<double>(x1, points[i].x);
            y0 = std::min<double>(y0, points[i].y);
            y1 = std::max<double>(y1, points[i].y);
        }
    }
    // The extent counts the last pixel as well: x from 10 to 29 gives a width of 20. It also keeps
    // the box from having no width or height when all points lie on one line.
    FillBox(dc, RingPath(points, count), x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void CStylePolygonItemGradient::FillPath(Ckor_MemoryDC* dc, const QPainterPath* path, const VECTOR_DRAW_FRAME*)
{
    if (!path)
        return;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const int n = path->elementCount();
    // All rings of the path go into one box, so a shape of several parts gets a single gradient
    // across the whole and not one per part. For curves the control points count too, which can
    // make the box larger than the drawn shape.
    if (n >= 3) {
        x0 = x1 = path->elementAt(0).x;
        y0 = y1 = path->elementAt(0).y;
        for (int i = 1; i < n; ++i) {
            const QPainterPath::Element e = path->elementAt(i);
            x0 = std::min(x0, e.x);
            x1 = std::max(x1, e.x);
            y0 = std::min(y0, e.y);
            y1 = std::max(y1, e.y);
        }
    }
    FillBox(dc, *path, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

void CStylePolygonItemGradient::FillEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME*)
{
    // The box is used directly, with the same extra pixel as in EllipsePath, so the gradient spans
    // exactly the ellipse's rectangle.
    FillBox(dc, EllipsePath(box), box.left, box.top, double(box.right) - box.left + 1,
            double(box.bottom) - box.top + 1);
}

int CStylePolygonItemGradient::Serialize(CKOR*, void* buffer, int read, int, size_t length)
{
    if (!buffer)
        return kPolygonItemGradientSize;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (length < static_cast<size_t>(kPolygonItemGradientSize))
        return 0;
    if (read) {
        // Takes two colours of 4 bytes, the angle of 8 and the mode of 4, which makes the 20 bytes
        // after the common part.
        ov::ByteReader in(bytes + kPolygonItemBaseSize, 20);
        const uint32_t c1 = in.U32();
        const uint32_t c2 = in.U32();
        const double angle = in.F64();
        const int32_t mode = in.I32();
        // The common part is read last because SerializeBase changes the item as soon as it
        // succeeds. With the gradient's own fields checked first, a refused record leaves the item
        // wholly unchanged.
        if (!in.Ok() || !std::isfinite(angle) || !SerializeBase(bytes, 1, length))
            return 0;
        m_colour1 = c1;
        m_colour2 = c2;
        m_angle = angle;
        // No new brush is needed, as the next fill makes one from these fields. Only the pen still
        // waits for CreatePen.
        m_mode = mode;
        return kPolygonItemGradientSize;
    }
    if (!SerializeBase(bytes, 0, length))
        return 0;
    ov::ByteWriter out(bytes + kPolygonItemBaseSize, 20);
    out.U32(m_colour1);
    out.U32(m_colour2);
    out.F64(m_angle);
    out.I32(m_mode);
    return out.Ok() ? kPolygonItemGradientSize : 0;
}
