// The selection layer's description and one selection item: its region, its paged block, its
// handle hit test and its drawing.

#include <algorithm>
#include <cstring>
#include <vector>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <set>
#include <utility>

#include <QImage>
#include <QPainter>
#include <QPen>

#include "core/Attributes.h"
#include "core/VirtualMem.h"
#include "document/LayerRecord.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "platform/ByteIO.h"

namespace {

// Atomic because the views install the links at run time while a paint worker may be looking them
// up; null until then.
std::atomic<ov::SelectionViewOf> g_viewOf{nullptr};
std::atomic<ov::SelectionSurfaceOf> g_surfaceOf{nullptr};

}  // namespace

namespace ov {

// Passing null for a link takes it away again: the lookups below then answer null or false, as
// before the first call.
void SetSelectionDrawLinks(SelectionViewOf view, SelectionSurfaceOf surface)
{
    g_viewOf.store(view);
    g_surfaceOf.store(surface);
}

// The link is loaded once into a local, so the pointer tested for null is also the one called,
// even if another thread replaces it in between.
SelectionView* SelectionViewFor(Ckor_View* view)
{
    const SelectionViewOf of = g_viewOf.load();
    return of && view ? of(view) : nullptr;
}

bool SelectionSurfaceFor(Ckor_MemoryDC* dc, SelectionSurface* out)
{
    const SelectionSurfaceOf of = g_surfaceOf.load();
    return of && dc && out ? of(dc, out) : false;
}

}  // namespace ov

// ---------------------------------------------------------------- COV_SelectionInfo

COV_SelectionInfo::COV_SelectionInfo(Ckor_MainApp* app)
    : COV_ObjectInfo(app, "SELECT", OV_CLASS_SELECTION)
{
}

// The description owns its georeference, so a pointer handed out by InitGeoInfo or GetGeoInfoA
// dies with it.
COV_SelectionInfo::~COV_SelectionInfo()
{
    delete m_geoInfo;
}

int COV_SelectionInfo::operator==(const COV_SelectionInfo& other) const
{
    return Equals(other);
}

// A missing georeference on either side makes the two unequal: two descriptions with count 3 and
// no georeference give 0, and so does such a description compared with itself.
int COV_SelectionInfo::Equals(const COV_SelectionInfo& other) const
{
    return m_count == other.m_count && m_geoInfo && other.m_geoInfo && *m_geoInfo == *other.m_geoInfo ? 1 : 0;
}

int COV_SelectionInfo::operator==(const COV_ObjectInfo& other)
{
    const auto* selection = dynamic_cast<const COV_SelectionInfo*>(&other);
    return selection ? Equals(*selection) : 0;
}

// The part both assignment operators add after AssignBase. The georeference is copied rather than
// shared, since each description deletes its own.
void COV_SelectionInfo::AssignSelectionPart(const COV_SelectionInfo& other)
{
    m_count = other.m_count;
    ov::AssignGeoInfo(m_geoInfo, other.m_geoInfo, m_app);
}

COV_SelectionInfo& COV_SelectionInfo::operator=(const COV_SelectionInfo& other)
{
    if (this != &other) {
        AssignBase(other);
        AssignSelectionPart(other);
    }
    return *this;
}

// Assigning from a description of another class takes over only the common part; the count and the
// georeference keep their values.
COV_ObjectInfo& COV_SelectionInfo::operator=(const COV_ObjectInfo& other)
{
    if (this == &other)
        return *this;
    AssignBase(other);
    if (const auto* selection = dynamic_cast<const COV_SelectionInfo*>(&other))
        AssignSelectionPart(*selection);
    return *this;
}

// Gives null when the memory for the copy runs out; otherwise the caller owns the copy.
COV_ObjectInfo* COV_SelectionInfo::Dublicate()
{
    auto* copy = new (std::nothrow) COV_SelectionInfo(m_app);
    if (copy)
        *copy = *this;
    return copy;
}

CGeoInfo* COV_SelectionInfo::InitGeoInfo()
{
    if (!ov::ResetGeoInfo(m_geoInfo, m_app))
        return nullptr;
    m_geoInfo->upperLeftX = m_geoInfo->upperLeftY = 0.0;
    m_geoInfo->lowerRightX = m_geoInfo->lowerRightY = 0.0;
    m_geoInfo->pixelWidth = m_geoInfo->pixelHeight = 0.0;
    return m_geoInfo;
}

bool COV_SelectionInfo::WriteRecord(ov::ByteWriter& writer)
{
    return ov::WriteDescriptionRecord(writer, GetAttributes(), m_geoInfo, m_count);
}

// The size is found by writing the whole record into a scratch buffer, so it cannot drift from
// WriteRecord, at the price of a full write. 0 means the record could not be written.
size_t COV_SelectionInfo::RecordSize()
{
    std::vector<uint8_t> bytes;
    ov::ByteWriter writer(bytes);
    return WriteRecord(writer) ? bytes.size() : 0;
}

bool COV_SelectionInfo::ReadRecord(ov::ByteReader& reader)
{
    // Everything goes into a temporary first: a refused record changes nothing.
    COV_SelectionInfo read(m_app);
    ov::DescriptionRecord record;
    if (!ov::ReadDescriptionRecord(reader, read.GetAttributes(), m_app, record))
        return false;
    AssignBase(read);
    m_count = record.count;
    // Nothing can refuse any more at this point, so the old georeference may go. release() hands
    // the new one over to this description; if the record brought none, the pointer ends up null.
    delete m_geoInfo;
    m_geoInfo = record.geo.release();
    return true;
}

// When reading, the size comes from the record's leading field in the paged memory; in the other
// cases it is computed from the present contents.
int64_t COV_SelectionInfo::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void*)
{
    if (memory && read)
        return ov::PagedSizeField32(memory, offset, 1);
    return static_cast<int64_t>(RecordSize());
}

int64_t COV_SelectionInfo::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int)
{
    // The size callback passes read as 1 whatever the direction, so it asks for the stored size
    // field and not for the size of the present contents.
    return ov::SerializeRecord(
        memory, offset, read, [&] { return GetSerializeSize(memory, offset, 1, context); },
        [this](ov::ByteReader& reader) { return ReadRecord(reader); },
        [this](ov::ByteWriter& writer) { return WriteRecord(writer); });
}

// ---------------------------------------------------------------- CSelectionItem

CSelectionItem::CSelectionItem()
    : COV_Object(OV_CLASS_SELECTION_ITEM)
{
}

// Only the region is copied. Handle size, point count, active mode and owner start at their
// defaults, which also holds for the items CreateObject makes.
CSelectionItem::CSelectionItem(const COV_RegionCmx& region)
    : COV_Object(OV_CLASS_SELECTION_ITEM)
    , m_region(region)
{
}

CSelectionItem::~CSelectionItem() = default;

int CSelectionItem::PointInSel(double x, double y)
{
    return m_region.PointBelongRegion(x, y);
}

// `polygon` goes both ways: its value on entry is handed to the region's test, 0 standing in for a
// null pointer. `polygon` and `vertex` are written only on a hit, so a miss leaves the caller's
// values alone.
int CSelectionItem::HitTestPoint(const tagOV_POINT3DD* point, double tolerance, int* polygon, int* vertex,
                                 COV_Point3DD* found)
{
    if (!point)
        return 0;
    COV_Point3DD p(point->x, point->y, point->z);
    int contour = polygon ? *polygon : 0;
    int at = 0;
    const int hit = m_region.HitTestPoint(&p, tolerance, &contour, &at, found);
    if (hit) {
        if (polygon)
            *polygon = contour;
        if (vertex)
            *vertex = at;
    }
    return hit;
}

void CSelectionItem::Update()
{
    // The polygons are brought up to date before the region's bound rectangle, which covers them.
    for (int i = 0; i < m_region.GetPolygonSize(); ++i)
        if (COV_PolygonD* polygon = m_region.GetPolygon(i))
            polygon->UpdateData();
    m_region.UpdateBoundRect();
    m_region.RemoveRegions();
}

void CSelectionItem::GetBoundRect(COV_RectD* rect)
{
    if (!rect)
        return;
    const COV_Rect3DD b = m_region.GetGeoBoundRect();
    rect->left = b.left;
    rect->top = b.top;
    rect->right = b.right;
    rect->bottom = b.bottom;
}

// A null polygon adds nothing and simply asks for the present polygon count.
int CSelectionItem::AddPolygon(COV_PolygonD* polygon, int mode)
{
    if (polygon)
        m_region.Add(polygon, mode);
    return m_region.GetPolygonSize();
}

// The result is 0 whether or not something was added, so it says nothing about success.
int CSelectionItem::Add(Ckor_SelectionItem* other, int mode)
{
    if (other && other->GetRegionCmx())
        m_region.Add(other->GetRegionCmx(), mode);
    return 0;
}

Ckor_SelectionItem* CSelectionItem::CreateObject()
{
    return new (std::nothrow) CSelectionItem(m_region);
}

// The 16 bytes around the region are the i64 size, the i32 point count and the i32 handle size: a
// region of 100 bytes gives a block of 116. 0 means the region has no size to write.
size_t CSelectionItem::RecordSize() const
{
    const int64_t region = m_region.GetSerializeSize();
    return region > 0 ? static_cast<size_t>(region) + 16 : 0;
}

bool CSelectionItem::WriteRecord(ov::ByteWriter& writer) const
{
    const size_t size = RecordSize();
    if (size == 0)
        return false;
    // The region goes into a buffer of its own first, so that a failure leaves the writer without
    // half a block.
    std::vector<uint8_t> region(size - 16);
    if (const_cast<COV_RegionCmx&>(m_region).Serialize(region.data(), 0, region.size()) <= 0)
        return false;
    writer.I64(static_cast<int64_t>(size));
    writer.WriteBytes(region.data(), region.size());
    writer.I32(m_pointCount);
    writer.I32(m_handleSize);
    return writer.Ok();
}

bool CSelectionItem::ReadRecord(ov::ByteReader& reader)
{
    const int64_t size = reader.I64();
    // The size counts its own 8 bytes, already read here, so 8 less must remain. The minimum of 16
    // also keeps the subtraction for regionBytes from wrapping below zero. A size of 116 leaves a
    // sub-reader of 108 bytes, of which 100 are the region and 8 the two trailing numbers.
    if (!reader.Ok() || size < 16 || static_cast<uint64_t>(size) - 8 > reader.Remaining())
        return false;
    ov::ByteReader r = reader.Sub(static_cast<size_t>(size) - 8);
    const size_t regionBytes = r.Remaining() - 8;
    const uint8_t* bytes = r.Take(regionBytes);
    COV_RegionCmx region;
    if (!bytes || region.Serialize(const_cast<uint8_t*>(bytes), 1, regionBytes) <= 0)
        return false;
    const int32_t points = r.I32();
    const int32_t handle = r.I32();
    if (!r.Ok())
        return false;
    // The item changes only from here on, once the region and both numbers have been read.
    m_region = region;
    m_region.UpdateBoundRect();
    // The stored point count is a number only: the buffer is sized when a polygon is drawn.
    m_pointCount = points;
    m_handleSize = handle;
    return true;
}

int64_t CSelectionItem::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read)
{
    if (!memory)
        return static_cast<int64_t>(RecordSize());
    if (read) {
        const ov::PagedRecordView view(memory, offset);
        int64_t size = 0;
        view.Read(0, &size, 8);
        // The size field is checked against the room in the paged memory before that many bytes
        // are asked for. It starts at 0, so a read that leaves it untouched is refused too.
        if (size < 16 || size > view.Room())
            return 0;
        return ov::ReadPagedRecord(memory, offset, size, [this](const uint8_t* bytes, size_t length) {
            ov::ByteReader reader(bytes, length);
            return ReadRecord(reader);
        });
    }
    return ov::WritePagedRecord(memory, offset,
                                ov::RecordBytes([this](ov::ByteWriter& writer) { return WriteRecord(writer); }));
}

namespace ov {
SelectionView* SelectionViewFor(Ckor_View* view);
}

namespace {

// Kept as doubles so that the meeting test works on unrounded edges; whoever needs pixels rounds
// through ClientInt.
struct ClientRect {
    double left, top, right, bottom;
};

// A map rectangle (y upward) as a normalised client rectangle.
ClientRect ToClient(ov::SelectionView* view, const COV_Rect3DD& b)
{
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    view->GeoToClient(b.left, b.top, &x0, &y0);
    view->GeoToClient(b.right, b.bottom, &x1, &y1);
    // Ordering the corners gives left <= right and top <= bottom whichever way the view's axes
    // run; the inside test and the frame's loops rely on it.
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Edges that just touch count as meeting. `widen` is in client pixels and is added on all four
// sides.
bool Meets(const ClientRect& r, double widen, const ov::RECT& update)
{
    return r.left - widen <= update.right && r.right + widen >= update.left && r.top - widen <= update.bottom &&
           r.bottom + widen >= update.top;
}

// The tests are negated so that NaN fails the first one and lands on the lower limit instead of
// reaching lround. The limits also leave room for later sums: two edges at 1000000000 add up to
// 2000000000, which still fits an int32_t when the midpoint is taken.
int32_t ClientInt(double v)
{
    if (!(v > -1.0e9))
        return -1000000000;
    if (!(v < 1.0e9))
        return 1000000000;
    return static_cast<int32_t>(std::lround(v));
}

// The outline pixels of a circle of half-size h about (cx, cy), each once.
void CirclePixels(int cx, int cy, int h, std::set<std::pair<int, int>>& out)
{
    if (h <= 0) {
        out.insert({cx, cy});
        return;
    }
    // Integer midpoint circle: one octant is walked and mirrored eight ways, err deciding when x
    // steps inward. For h = 4 the octant is (4,0), (4,1), (3,2), (3,3). Mirrored points coincide
    // on the axes and diagonals, and the set keeps one of each.
    int x = h, y = 0, err = 1 - h;
    while (x >= y) {
        const std::pair<int, int> p[8] = {{cx + x, cy + y}, {cx + y, cy + x}, {cx - y, cy + x}, {cx - x, cy + y},
                                          {cx - x, cy - y}, {cx - y, cy - x}, {cx + y, cy - x}, {cx + x, cy - y}};
        out.insert(std::begin(p), std::end(p));
        ++y;
        if (err < 0) {
            err += 2 * y + 1;
        } else {
            --x;
            err += 2 * (y - x) + 1;
        }
    }
}

}  // namespace

int CSelectionItem::HitTestBoundRect(Ckor_View* view, double x, double y)
{
    ov::SelectionView* mapping = ov::SelectionViewFor(view);
    if (!mapping)
        return -1;
    double cx = 0, cy = 0;
    mapping->GeoToClient(x, y, &cx, &cy);
    const ClientRect r = ToClient(mapping, m_region.GetGeoBoundRect());
    const int px = ClientInt(cx), py = ClientInt(cy);
    const int l = ClientInt(r.left), t = ClientInt(r.top), rr = ClientInt(r.right), b = ClientInt(r.bottom);
    const int mx = (l + rr) / 2, my = (t + b) / 2;
    const int h = m_handleSize;
    // The square reaches h pixels to each side of the handle's centre, so h = 4 gives 9 by 9
    // pixels.
    auto on = [&](int hx, int hy) { return px >= hx - h && px < hx + h + 1 && py >= hy - h && py < hy + h + 1; };
    // Corners are 0 to 3 clockwise from the top left, edge middles 4 to 7 clockwise from the top.
    const struct {
        int x, y, code;
    } handles[8] = {{l, t, 0}, {mx, t, 4}, {rr, t, 1}, {rr, my, 5}, {rr, b, 2}, {mx, b, 6}, {l, b, 3}, {l, my, 7}};
    // Handles come before the interior, and the first match wins where they overlap on a small
    // rectangle. With l = 10, rr = 50, t = 20, b = 40 and h = 4, the point (32, 18) lies on the
    // top middle handle at (30, 20) and gives 4, while (20, 30) misses them all and gives 8.
    for (const auto& handle : handles)
        if (on(handle.x, handle.y))
            return handle.code;
    if (px >= l && px <= rr && py >= t && py <= b)
        return 8;
    return -1;
}

// Outlines go through the painter, the transform frame of mode 4 straight into the surface's
// bytes. In mode 4 the painter is ended on return, so the caller must not go on drawing with it.
// The result counts the polygon points converted, dropped duplicates included; polygons outside
// the update rectangle cost nothing.
int64_t CSelectionItem::Draw(ov::SelectionView* view, void* painterPointer, const ov::RECT& update,
                             const ov::SelectionSurface& surface)
{
    auto& painter = *static_cast<QPainter*>(painterPointer);
    const int h = m_handleSize;
    // The surface is stored bottom row first, so client y becomes row bottomRow - y: at height
    // 100, client row 0 is surface row 99.
    const int bottomRow = surface.height - 1;
    int64_t converted = 0;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Opaque mode fills the gaps of the dotted or dashed white pen with black, which keeps the
    // outline visible over light and dark image parts alike.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(QBrush(Qt::black));
    QPen outline(QColor(255, 255, 255), 1, m_activeMode != 0 ? Qt::DashLine : Qt::DotLine);
    outline.setCosmetic(true);
    QPen solid(QColor(255, 255, 255), 1, Qt::SolidLine);
    solid.setCosmetic(true);

    for (int p = 0; p < m_region.GetPolygonSize(); ++p) {
        const COV_PolygonD* polygon = m_region.GetPolygon(p);
        if (!polygon || polygon->GetSize() == 0)
            continue;
        COV_Rect3DD bound = polygon->GetBoundRect();
        const COV_Rect3DD normal{std::min(bound.left, bound.right),   std::max(bound.top, bound.bottom),
                                 std::max(bound.left, bound.right),   std::min(bound.top, bound.bottom),
                                 0.0, 0.0};
        // The 10 pixels of margin let a polygon just outside the update rectangle through, since
        // its vertex circles reach beyond its bound.
        if (!Meets(ToClient(view, normal), 10, update))
            continue;
        // The buffer follows the polygon being drawn, never a stored count.
        const uint32_t n = polygon->GetSize();
        if (m_points.size() != n)
            m_points.resize(n);
        const tagOV_POINT3DD* points = polygon->GetData();
        size_t kept = 0;
        for (uint32_t i = 0; i < n; ++i) {
            double cx = 0, cy = 0;
            view->GeoToClient(points[i].x, points[i].y, &cx, &cy);
            ++converted;
            const ov::POINT q{ClientInt(cx), ClientInt(cy)};
            // Neighbouring points that fall on the same pixel are kept once. `kept` never passes
            // i, so the writes stay inside the n entries of the buffer.
            if (kept > 0 && m_points[kept - 1].x == q.x && m_points[kept - 1].y == q.y)
                continue;
            m_points[kept++] = q;
        }
        // An explicitly closed polygon repeats its first point at the end; the repeat is dropped
        // because the line is closed below. Pixels A, A, B, C, A become A, B, C.
        if (kept > 1 && m_points[kept - 1].x == m_points[0].x && m_points[kept - 1].y == m_points[0].y)
            --kept;
        // The count before duplicates are dropped, taken from the last polygon that met the update
        // rectangle; WriteRecord stores it.
        m_pointCount = static_cast<int32_t>(n);
        // With two pixels or fewer left the polygon has no area at this zoom and is not drawn.
        if (kept <= 2)
            continue;
        QPolygon line;
        line.reserve(static_cast<int>(kept) + 1);
        for (size_t i = 0; i < kept; ++i)
            line << QPoint(m_points[i].x, bottomRow - m_points[i].y);
        line << QPoint(m_points[0].x, bottomRow - m_points[0].y);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(line);
        if (m_activeMode == 2) {
            painter.setPen(solid);
            painter.setBrush(QBrush(Qt::black));
            // Qt adds the pen's width to the rectangle, so for h = 4 the 8 pixel box shows as a
            // circle 9 pixels across, the extent the hit test uses.
            for (size_t i = 0; i < kept; ++i)
                painter.drawEllipse(QRect(m_points[i].x - h, bottomRow - m_points[i].y - h, 2 * h, 2 * h));
        }
    }

    if (m_activeMode == 4) {
        // The transform frame, XOR with white: drawn again, it takes itself away.
        const ClientRect r = ToClient(view, m_region.GetGeoBoundRect());
        const int l = ClientInt(r.left), t = ClientInt(r.top), rr = ClientInt(r.right), b = ClientInt(r.bottom);
        const int mx = (l + rr) / 2, my = (t + b) / 2;
        // A set, because lines and circles may share pixels, as when the rectangle is one pixel
        // wide; a pixel inverted twice would vanish from the frame.
        std::set<std::pair<int, int>> pixels;
        const int hx[3] = {l, mx, rr};
        const int hy[3] = {t, my, b};
        // Leaves the edge lines open where a handle circle sits, over the same span of 2h + 1
        // pixels that the hit test accepts.
        auto inGap = [h](int v, const int* handles) {
            for (int i = 0; i < 3; ++i)
                if (v >= handles[i] - h && v < handles[i] + h + 1)
                    return true;
            return false;
        };
        for (int x = l; x <= rr; ++x)
            if (!inGap(x, hx)) {
                pixels.insert({x, t});
                pixels.insert({x, b});
            }
        for (int y = t; y <= b; ++y)
            if (!inGap(y, hy)) {
                pixels.insert({l, y});
                pixels.insert({rr, y});
            }
        // The arms of the centre cross start just outside the centre circle and end 7 pixels out:
        // 5, 6 and 7 for h = 4, none from h = 7 on.
        for (int d = h + 1; d <= 7; ++d) {
            pixels.insert({mx - d, my});
            pixels.insert({mx, my - d});
        }
        for (int d = h + 1; d < 8; ++d) {
            pixels.insert({mx + d, my});
            pixels.insert({mx, my + d});
        }
        CirclePixels(mx, my, h, pixels);
        pixels.insert({mx, my});
        // Eight handles around the edge; the centre, i and j both 1, has its circle already.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != 1 || j != 1)
                    CirclePixels(hx[i], hy[j], h, pixels);
        // XOR with white on the colour bytes themselves: a painter's raster operation would also
        // rewrite the fourth byte of a 32-bit surface, and drawing twice must give every byte back.
        painter.end();
        const int bytes = surface.bitCount / 8;
        // Rows are padded to whole 4 byte units: 5 pixels of 24 bits take 15 bytes and occupy 16.
        const size_t stride = ((static_cast<size_t>(surface.width) * surface.bitCount + 31) / 32) * 4;
        for (const auto& [x, y] : pixels) {
            // The frame may reach beyond the surface, and these writes bypass the painter's
            // clipping, so each pixel is checked here.
            if (x < 0 || x >= surface.width || y < 0 || y >= surface.height)
                continue;
            unsigned char* p = surface.bits + static_cast<size_t>(bottomRow - y) * stride + static_cast<size_t>(x) * bytes;
            p[0] ^= 0xFF;
            p[1] ^= 0xFF;
            p[2] ^= 0xFF;
        }
    }
    return converted;
}
