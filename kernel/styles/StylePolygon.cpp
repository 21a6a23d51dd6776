// The polygon style: its item stack, record, preview and drawing.

#include "styles/StylePolygon.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/MemoryDC.h"
#include "styles/StyleMarkerItem.h"

// --- Stand-in bodies of the polygon interface ----------------------------------------------------

COV_StyleLine* COV_StylePolygon::GetOutlineStyle() { return nullptr; }
int COV_StylePolygon::GetItemCount() { return 0; }
COV_StylePolygonItem* COV_StylePolygon::GetItem(int) { return nullptr; }
COV_StylePolygonItem** COV_StylePolygon::GetItems() { return nullptr; }
COV_StylePolygonItem* COV_StylePolygon::AddItem(COV_StylePolygonItem*) { return nullptr; }
COV_StylePolygonItem* COV_StylePolygon::CreateItem(CKOR*, int) { return nullptr; }
COV_StylePolygonItemGradient* COV_StylePolygon::AddGradient(uint32_t, uint32_t, double, int, uint32_t, double,
                                                            COV_StyleLine*, uint32_t)
{
    return nullptr;
}
COV_StylePolygonItemLine* COV_StylePolygon::AddLine(uint32_t, double, double, double, double, COV_StyleLine*,
                                                    uint32_t, double, COV_StyleLine*, uint32_t)
{
    return nullptr;
}
COV_StylePolygonItemMarker* COV_StylePolygon::AddMarker(uint32_t, double, double, double, double, int, int,
                                                        COV_StyleMarker*, uint32_t, double, COV_StyleLine*, uint32_t)
{
    return nullptr;
}
COV_StylePolygonItemPicture* COV_StylePolygon::AddPicture(CKOR*, const QImage*, double, double, double, uint32_t,
                                                          double, COV_StyleLine*, uint32_t)
{
    return nullptr;
}
COV_StylePolygonItemSimple* COV_StylePolygon::AddSimple(uint32_t, uint32_t, int, uint32_t, double, COV_StyleLine*,
                                                        uint32_t)
{
    return nullptr;
}
void COV_StylePolygon::RemoveAll(bool) {}
COV_StylePolygonItem* COV_StylePolygon::ReplaceItem(int, COV_StylePolygonItem*) { return nullptr; }
void COV_StylePolygon::DrawPolygonEx(Ckor_MemoryDC*, const ov::POINT*, int, const ov::POINT*, int, uint32_t, double,
                                     const VECTOR_DRAW_FRAME*)
{
}
void COV_StylePolygon::DrawPolygon(Ckor_MemoryDC*, const ov::POINT*, int, const ov::POINT*, int,
                                   const VECTOR_DRAW_FRAME*)
{
}
void COV_StylePolygon::DrawPathEx(Ckor_MemoryDC*, const ov::POINT*, const int*, int, const ov::POINT*, const int*,
                                  uint32_t, double, const VECTOR_DRAW_FRAME*)
{
}
void COV_StylePolygon::DrawPath(Ckor_MemoryDC*, const ov::POINT*, const int*, int, const ov::POINT*, const int*,
                                const VECTOR_DRAW_FRAME*)
{
}
void COV_StylePolygon::DrawEllipseEx(Ckor_MemoryDC*, ov::RECT, uint32_t, double, const VECTOR_DRAW_FRAME*) {}
void COV_StylePolygon::DrawEllipse(Ckor_MemoryDC*, ov::RECT, const VECTOR_DRAW_FRAME*) {}

// --- Construction --------------------------------------------------------------------------------

CStylePolygon::CStylePolygon(COV_StyleSet* set)
    : CStyleObject(set, OV_STYLE_POLYGON)
{
}

CStylePolygon::CStylePolygon(COV_StyleSet* set, const ov::GUID& guid)
    : CStyleObject(set, OV_STYLE_POLYGON, guid)
{
}

CStylePolygon::CStylePolygon(COV_StyleSet* set, const char* name)
    : CStyleObject(set, OV_STYLE_POLYGON, name)
{
}

CStylePolygon::CStylePolygon(COV_StyleSet* set, const CStylePolygon& source)
    : COV_StyleObject()
    , CStyleObject(set, source)
    , COV_StylePolygon()
{
    for (int i = 0; i < source.m_count; ++i) {
        COV_StylePolygonItem* item = source.m_items[i]->Clone(this);
        if (!item || !Append(item))
            break;
    }
}

CStylePolygon::~CStylePolygon()
{
    // In a set's teardown the items leave the styles they refer to alone.
    RemoveAll(IsSetTeardown());
}

bool CStylePolygon::Append(COV_StylePolygonItem* item)
{
    auto* grown = static_cast<COV_StylePolygonItem**>(std::realloc(m_items, sizeof(*m_items) * (m_count + 1)));
    if (!grown) {
        item->Destroy(false);
        return false;
    }
    m_items = grown;
    m_items[m_count++] = item;
    return true;
}

template <class Item>
Item* CStylePolygon::AddNew(Item* item)
{
    if (!item || !Append(item))
        return nullptr;
    Recalc();
    return item;
}

// --- Style operations ----------------------------------------------------------------------------

uint32_t CStylePolygon::SetColor(uint32_t colour)
{
    CStyleObject::SetColor(colour);
    for (int i = 0; i < m_count; ++i)
        if (!m_items[i]->IsColorFixed())
            m_items[i]->SetColor(colour);
    return colour;
}

int CStylePolygon::SetWidth(int width)
{
    const int old = GetWidth();
    CStyleObject::SetWidth(width);
    for (int i = 0; i < m_count; ++i) {
        if (old != 0)
            m_items[i]->ScaleRatio(static_cast<double>(old), static_cast<double>(width));
        else
            m_items[i]->SetWidth(static_cast<double>(width));
    }
    return width;
}

void CStylePolygon::MoveItemUp(int index)
{
    if (index >= 1 && index < m_count)
        std::swap(m_items[index], m_items[index - 1]);
}

void CStylePolygon::MoveItemDown(int index)
{
    if (index >= 0 && index < m_count - 1)
        std::swap(m_items[index], m_items[index + 1]);
}

void CStylePolygon::RemoveItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    m_items[index]->Destroy(false);
    for (int i = index; i + 1 < m_count; ++i)
        m_items[i] = m_items[i + 1];
    if (--m_count == 0) {
        std::free(m_items);
        m_items = nullptr;
    }
}

COV_StyleObject* CStylePolygon::Clone(COV_StyleSet* set)
{
    auto* copy = new (std::nothrow) CStylePolygon(set, *this);
    return copy ? static_cast<CStyleObject*>(copy) : nullptr;
}

QImage* CStylePolygon::CreatePreview(CKOR* kor)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(kor);
    if (!dc)
        return nullptr;
    QImage* preview = nullptr;
    constexpr int kW = 48, kH = 36;
    if (dc->CreateObjectMemDC(nullptr, kW, kH, 32) >= 0 && dc->GetBits()) {
        const uint32_t white = 0xFFFFFF;
        dc->FillColor(nullptr, &white);
        const int a = ov::SatInt(std::ceil(GetWidth() * 0.5));
        const ov::POINT ring[4] = {{a, a}, {kW - 1 - a, a}, {kW - 1 - a, kH - 1 - a}, {a, kH - 1 - a}};
        DrawPolygon(dc, ring, 4, ring, 4, nullptr);
        preview = new (std::nothrow) QImage(kW, kH, QImage::Format_RGB32);
        if (preview) {
            const ov::BITMAPINFOHEADER& header = dc->GetBitmapInfo()->bmiHeader;
            for (int y = 0; y < kH; ++y)
                std::memcpy(preview->scanLine(y), ov::DibRowFromTop(dc->GetBits(), header, y), kW * 4);
        }
    }
    Ckor_MemoryDC::DeleteObject(dc);
    return preview;
}

void CStylePolygon::BindItemStyles(CKOR* kor)
{
    for (int i = 0; i < m_count; ++i)
        m_items[i]->BindStyle(kor);
}

void CStylePolygon::Recalc()
{
    int width = 0;
    for (int i = 0; i < m_count; ++i) {
        const int w = ov::SatInt(std::ceil(m_items[i]->GetWidth()));
        if (w > width)
            width = w;
    }
    CStyleObject::SetWidth(width);
    if (m_count == 0)
        return;
    uint32_t colour = m_items[0]->GetColor();
    for (int i = 0; i < m_count; ++i)
        if (!m_items[i]->IsColorFixed()) {
            colour = m_items[i]->GetColor();
            break;
        }
    CStyleObject::SetColor(colour);
}

int CStylePolygon::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
{
    if (!buffer) {
        int64_t total = CStyleObject::Serialize(kor, nullptr, read, param, 0) + 4;
        for (int i = 0; i < m_count; ++i)
            total += 4 + m_items[i]->Serialize(kor, nullptr, read, param, 0);
        return total > INT32_MAX ? 0 : static_cast<int>(total);
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (!read) {
        const int total = Serialize(kor, nullptr, 0, param, 0);
        if (total <= 0 || length < static_cast<size_t>(total))
            return 0;
        if (CStyleObject::Serialize(kor, buffer, 0, param, length) != kStyleHeaderSize)
            return 0;
        const int32_t count = m_count;
        std::memcpy(bytes + kStyleHeaderSize, &count, 4);
        size_t at = kStyleHeaderSize + 4;
        for (int i = 0; i < m_count; ++i) {
            const int32_t type = m_items[i]->GetType();
            std::memcpy(bytes + at, &type, 4);
            at += 4;
            const int n = m_items[i]->Serialize(kor, bytes + at, 0, param, length - at);
            if (n <= 0)
                return 0;
            at += static_cast<size_t>(n);
        }
        return static_cast<int>(at);
    }
    if (length < kStyleHeaderSize + 4)
        return 0;
    if (CStyleObject::Serialize(kor, buffer, read, param, length) != kStyleHeaderSize)
        return 0;
    RemoveAll(false);
    int32_t count;
    std::memcpy(&count, bytes + kStyleHeaderSize, 4);
    // The smallest entry is a plain item: its type word and 32 bytes.
    constexpr size_t kSmallestItem = 4 + kPolygonItemBaseSize;
    if (count < 0 || static_cast<size_t>(count) > (length - kStyleHeaderSize - 4) / kSmallestItem)
        return 0;
    size_t at = kStyleHeaderSize + 4;
    for (int32_t i = 0; i < count; ++i) {
        int32_t type = -1;
        if (length - at >= 4)
            std::memcpy(&type, bytes + at, 4);
        at += 4;
        // The record holds no item lengths: an unknown type ends the reading, refused.
        COV_StylePolygonItem* item = type >= OV_POLYGON_ITEM_PLAIN && type <= OV_POLYGON_ITEM_PICTURE && at <= length
                                         ? CreateItem(kor, type)
                                         : nullptr;
        const int n = item ? item->Serialize(kor, bytes + at, read, param, length - at) : 0;
        if (n <= 0) {
            RemoveAll(false);
            return 0;
        }
        item->CreatePen();
        at += static_cast<size_t>(n);
    }
    return static_cast<int>(at);
}

// --- Items ---------------------------------------------------------------------------------------

COV_StyleLine* CStylePolygon::GetOutlineStyle()
{
    for (int i = 0; i < m_count; ++i)
        if (COV_StyleLine* style = m_items[i]->GetOutlineStyle())
            return style;
    return nullptr;
}

COV_StylePolygonItem* CStylePolygon::GetItem(int index)
{
    return index >= 0 && index < m_count ? m_items[index] : nullptr;
}

COV_StylePolygonItem* CStylePolygon::AddItem(COV_StylePolygonItem* source)
{
    if (!source)
        return nullptr;
    COV_StylePolygonItem* item = source->Clone(this);
    return item && Append(item) ? item : nullptr;
}

COV_StylePolygonItem* CStylePolygon::CreateItem(CKOR* kor, int type)
{
    CStylePolygonItem* item = nullptr;
    switch (type) {
    case OV_POLYGON_ITEM_PLAIN:
        item = new (std::nothrow) CStylePolygonItem(this, OV_POLYGON_ITEM_PLAIN, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_SIMPLE:
        item = new (std::nothrow) CStylePolygonItemSimple(this, 0xFFFFFF, 0, -1, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_LINE:
        item = new (std::nothrow) CStylePolygonItemLine(this, 0, 0.0, 0.0, 0.0, 0.0, nullptr, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_MARKER:
        item = new (std::nothrow)
            CStylePolygonItemMarker(this, 0, 0.0, 0.0, 0.0, 0.0, 0, 0, nullptr, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_GRADIENT:
        item = new (std::nothrow) CStylePolygonItemGradient(this, 0xFFFFFF, 0, 0.0, -1, 0, 0.0, nullptr, 0);
        break;
    case OV_POLYGON_ITEM_PICTURE:
        item = new (std::nothrow) CStylePolygonItemPicture(this, kor, nullptr, 0.0, 1.0, 1.0, 0, 0.0, nullptr, 0);
        break;
    default:
        return nullptr;
    }
    return item && Append(item) ? item : nullptr;
}

COV_StylePolygonItemGradient* CStylePolygon::AddGradient(uint32_t colour1, uint32_t colour2, double angle, int mode,
                                                         uint32_t outlineColour, double outlineWidth,
                                                         COV_StyleLine* outlineStyle, uint32_t reserved)
{
    return AddNew(new (std::nothrow) CStylePolygonItemGradient(this, colour1, colour2, angle, mode, outlineColour,
                                                               outlineWidth, outlineStyle, reserved));
}

COV_StylePolygonItemLine* CStylePolygon::AddLine(uint32_t lineColour, double lineWidth, double angle, double offset,
                                                 double spacing, COV_StyleLine* lineStyle, uint32_t outlineColour,
                                                 double outlineWidth, COV_StyleLine* outlineStyle, uint32_t reserved)
{
    return AddNew(new (std::nothrow) CStylePolygonItemLine(this, lineColour, lineWidth, angle, offset, spacing,
                                                           lineStyle, outlineColour, outlineWidth, outlineStyle,
                                                           reserved));
}

COV_StylePolygonItemMarker* CStylePolygon::AddMarker(uint32_t markerColour, double markerSize, double angle,
                                                     double offsetX, double offsetY, int gapX, int gapY,
                                                     COV_StyleMarker* markerStyle, uint32_t outlineColour,
                                                     double outlineWidth, COV_StyleLine* outlineStyle,
                                                     uint32_t reserved)
{
    return AddNew(new (std::nothrow) CStylePolygonItemMarker(this, markerColour, markerSize, angle, offsetX, offsetY,
                                                             gapX, gapY, markerStyle, outlineColour, outlineWidth,
                                                             outlineStyle, reserved));
}

COV_StylePolygonItemPicture* CStylePolygon::AddPicture(CKOR* kor, const QImage* picture, double angle, double scaleX,
                                                       double scaleY, uint32_t outlineColour, double outlineWidth,
                                                       COV_StyleLine* outlineStyle, uint32_t reserved)
{
    return AddNew(new (std::nothrow) CStylePolygonItemPicture(this, kor, picture, angle, scaleX, scaleY,
                                                              outlineColour, outlineWidth, outlineStyle, reserved));
}

COV_StylePolygonItemSimple* CStylePolygon::AddSimple(uint32_t fillColour, uint32_t hatchColour, int hatchStyle,
                                                     uint32_t outlineColour, double outlineWidth,
                                                     COV_StyleLine* outlineStyle, uint32_t reserved)
{
    return AddNew(new (std::nothrow) CStylePolygonItemSimple(this, fillColour, hatchColour, hatchStyle, outlineColour,
                                                             outlineWidth, outlineStyle, reserved));
}

void CStylePolygon::RemoveAll(bool teardown)
{
    for (int i = 0; i < m_count; ++i)
        m_items[i]->Destroy(teardown);
    std::free(m_items);
    m_items = nullptr;
    m_count = 0;
}

COV_StylePolygonItem* CStylePolygon::ReplaceItem(int index, COV_StylePolygonItem* source)
{
    if (index < 0 || index >= m_count || !source)
        return nullptr;
    COV_StylePolygonItem* item = source->Clone(this);
    if (!item)
        return nullptr;
    m_items[index]->Destroy(false);
    m_items[index] = item;
    return item;
}

// --- Drawing -------------------------------------------------------------------------------------

void CStylePolygon::DrawPolygonEx(Ckor_MemoryDC* dc, const ov::POINT* fill, int fillCount, const ov::POINT* outline,
                                  int outlineCount, uint32_t colour, double width, const VECTOR_DRAW_FRAME* frame)
{
    for (int i = m_count - 1; i >= 0; --i) {
        m_items[i]->FillPolygon(dc, fill, fillCount, frame);
        m_items[i]->DrawOutlineEx(dc, outline, outlineCount, colour, width, frame);
    }
}

void CStylePolygon::DrawPolygon(Ckor_MemoryDC* dc, const ov::POINT* fill, int fillCount, const ov::POINT* outline,
                                int outlineCount, const VECTOR_DRAW_FRAME* frame)
{
    for (int i = m_count - 1; i >= 0; --i) {
        m_items[i]->FillPolygon(dc, fill, fillCount, frame);
        m_items[i]->DrawOutline(dc, outline, outlineCount, frame);
    }
}

QPainterPath CStylePolygon::RingsPath(const ov::POINT* points, const int* sizes, int rings)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    if (!points || !sizes)
        return path;
    const ov::POINT* p = points;
    for (int r = 0; r < rings; ++r) {
        if (sizes[r] <= 0)
            continue;
        QPolygonF ring;
        ring.reserve(sizes[r]);
        for (int i = 0; i < sizes[r]; ++i)
            ring.append(QPointF(p[i].x, p[i].y));
        path.addPolygon(ring);
        path.closeSubpath();
        p += sizes[r];
    }
    return path;
}

void CStylePolygon::DrawPathEx(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                               const ov::POINT* outline, const int* outlineSizes, uint32_t colour, double width,
                               const VECTOR_DRAW_FRAME* frame)
{
    if (m_count == 0)
        return;
    const QPainterPath path = RingsPath(points, sizes, rings);
    for (int i = m_count - 1; i >= 0; --i) {
        m_items[i]->FillPath(dc, &path, frame);
        m_items[i]->DrawRingsScaled(dc, outline, outlineSizes, rings, colour, width, frame);
    }
}

void CStylePolygon::DrawPath(Ckor_MemoryDC* dc, const ov::POINT* points, const int* sizes, int rings,
                             const ov::POINT* outline, const int* outlineSizes, const VECTOR_DRAW_FRAME* frame)
{
    if (m_count == 0)
        return;
    const QPainterPath path = RingsPath(points, sizes, rings);
    for (int i = m_count - 1; i >= 0; --i) {
        m_items[i]->FillPath(dc, &path, frame);
        m_items[i]->DrawRings(dc, outline, outlineSizes, rings, frame);
    }
}

void CStylePolygon::DrawEllipseEx(Ckor_MemoryDC* dc, ov::RECT box, uint32_t colour, double width,
                                  const VECTOR_DRAW_FRAME* frame)
{
    for (int i = m_count - 1; i >= 0; --i) {
        m_items[i]->FillEllipse(dc, box, frame);
        m_items[i]->DrawEllipseOutlineScaled(dc, box, colour, width, frame);
    }
}

void CStylePolygon::DrawEllipse(Ckor_MemoryDC* dc, ov::RECT box, const VECTOR_DRAW_FRAME* frame)
{
    for (int i = m_count - 1; i >= 0; --i) {
        m_items[i]->FillEllipse(dc, box, frame);
        m_items[i]->DrawEllipseOutline(dc, box, frame);
    }
}

// --- Maker ---------------------------------------------------------------------------------------

namespace ov {

CStyleObject* MakePolygonStyle(COV_StyleSet* set, int kind, const GUID* guid)
{
    if (kind != OV_STYLE_POLYGON)
        return nullptr;
    if (guid)
        return new (std::nothrow) CStylePolygon(set, *guid);
    return new (std::nothrow) CStylePolygon(set);
}

namespace {
const bool g_polygonMakerInstalled = [] {
    SetStyleMaker(OV_STYLE_POLYGON, &MakePolygonStyle);
    return true;
}();
}  // namespace

}  // namespace ov
