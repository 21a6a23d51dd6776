// The line style: its item stack, record, preview and drawing.

#include "styles/StyleLine.h"

#include <QImage>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/GeometryRecords.h"
#include "display/MemoryDC.h"
#include "styles/StyleMarkerItem.h"

// --- Stand-in bodies of the line interface -----------------------------------------------------------

double COV_StyleLine::GetExtent(double) { return 0.0; }
bool COV_StyleLine::IsValidExtent(double value) { return value > 1e-9 && value < 16777215.0; }
ov::RECT COV_StyleLine::InflateRect(void*, ov::RECT rect, double) { return rect; }
int COV_StyleLine::GetItemCount() { return 0; }
COV_StyleLineItem* COV_StyleLine::GetItem(int) { return nullptr; }
COV_StyleLineItem** COV_StyleLine::GetItems() { return nullptr; }
COV_StyleLineItem* COV_StyleLine::AddItem(COV_StyleLineItem*) { return nullptr; }
COV_StyleLineItem* COV_StyleLine::CreateItem(int) { return nullptr; }
COV_StyleLineItemHash* COV_StyleLine::AddHash(uint32_t, double, uint32_t, COV_StyleLine*, double, double, double)
{
    return nullptr;
}
COV_StyleLineItemMarker* COV_StyleLine::AddMarker(uint32_t, double, uint32_t, COV_StyleMarker*, double, double)
{
    return nullptr;
}
COV_StyleLineItemNormal* COV_StyleLine::AddNormal(uint32_t, double, uint32_t, int, int, double) { return nullptr; }
COV_StyleLineItemSimple* COV_StyleLine::AddSimple(uint32_t, double, uint32_t, int) { return nullptr; }
void COV_StyleLine::RemoveAll(bool) {}
COV_StyleLineItem* COV_StyleLine::ReplaceItem(int, COV_StyleLineItem*) { return nullptr; }
void COV_StyleLine::DrawSegmentScaled(Ckor_MemoryDC*, int, int, int, int, uint32_t, double) {}
void COV_StyleLine::DrawSegment(Ckor_MemoryDC*, int, int, int, int) {}
void COV_StyleLine::DrawPolylineD(Ckor_MemoryDC*, const tagOV_POINT3DD*, int, uint32_t, double) {}
void COV_StyleLine::DrawPolylineChunked(Ckor_MemoryDC*, const ov::POINT*, ov::POINT*, int, uint32_t, double) {}
void COV_StyleLine::DrawPolylineScaled(Ckor_MemoryDC*, const ov::POINT*, int, uint32_t, double) {}
void COV_StyleLine::DrawPolyline(Ckor_MemoryDC*, const ov::POINT*, int) {}

// --- Construction ------------------------------------------------------------------------------------

CStyleLine::CStyleLine(COV_StyleSet* set)
    : CStyleObject(set, OV_STYLE_LINE)
{
}

CStyleLine::CStyleLine(COV_StyleSet* set, const char* name)
    : CStyleObject(set, OV_STYLE_LINE, name)
{
}

CStyleLine::CStyleLine(COV_StyleSet* set, const ov::GUID& guid)
    : CStyleObject(set, OV_STYLE_LINE, guid)
{
}

CStyleLine::CStyleLine(COV_StyleSet* set, const CStyleLine& source)
    : COV_StyleObject()
    , CStyleObject(set, source)
    , COV_StyleLine()
{
    for (int i = 0; i < source.m_count; ++i) {
        COV_StyleLineItem* item = source.m_items[i]->Clone(this);
        if (!item || !Append(item))
            break;
    }
}

CStyleLine::~CStyleLine()
{
    // In a set's teardown the items leave the styles they refer to alone.
    RemoveAll(IsSetTeardown());
}

bool CStyleLine::Append(COV_StyleLineItem* item)
{
    auto* grown = static_cast<COV_StyleLineItem**>(std::realloc(m_items, sizeof(*m_items) * (m_count + 1)));
    if (!grown) {
        item->Destroy(false);
        return false;
    }
    m_items = grown;
    m_items[m_count++] = item;
    return true;
}

// --- Style operations --------------------------------------------------------------------------------

uint32_t CStyleLine::SetColor(uint32_t colour)
{
    CStyleObject::SetColor(colour);
    for (int i = 0; i < m_count; ++i)
        if (!m_items[i]->IsColorFixed())
            m_items[i]->SetColor(colour);
    return colour;
}

int CStyleLine::SetWidth(int width)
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

void CStyleLine::MoveItemUp(int index)
{
    if (index >= 1 && index < m_count)
        std::swap(m_items[index], m_items[index - 1]);
}

void CStyleLine::MoveItemDown(int index)
{
    if (index >= 0 && index < m_count - 1)
        std::swap(m_items[index], m_items[index + 1]);
}

void CStyleLine::RemoveItem(int index)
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

COV_StyleObject* CStyleLine::Clone(COV_StyleSet* set)
{
    auto* copy = new (std::nothrow) CStyleLine(set, *this);
    return copy ? static_cast<CStyleObject*>(copy) : nullptr;
}

QImage* CStyleLine::CreatePreview(CKOR* kor)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(kor);
    if (!dc)
        return nullptr;
    QImage* preview = nullptr;
    if (dc->CreateObjectMemDC(nullptr, 42, 32, 32) >= 0 && dc->GetBits()) {
        const uint32_t white = 0xFFFFFF;
        dc->FillColor(nullptr, &white);
        DrawSegment(dc, 0, 16, 42, 16);
        preview = new (std::nothrow) QImage(42, 32, QImage::Format_RGB32);
        if (preview) {
            const ov::BITMAPINFOHEADER& header = dc->GetBitmapInfo()->bmiHeader;
            for (int y = 0; y < 32; ++y)
                std::memcpy(preview->scanLine(y), ov::DibRowFromTop(dc->GetBits(), header, y), 42 * 4);
        }
    }
    Ckor_MemoryDC::DeleteObject(dc);
    return preview;
}

void CStyleLine::BindItemStyles(CKOR* kor)
{
    for (int i = 0; i < m_count; ++i)
        m_items[i]->BindStyle(kor);
}

void CStyleLine::Recalc()
{
    int width = 0;
    for (int i = 0; i < m_count; ++i) {
        const double w = m_items[i]->GetWidth();
        if (w > width)
            width = ov::SatInt(w + 0.5);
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

int CStyleLine::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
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
        std::memcpy(bytes + 100, &count, 4);
        size_t at = 104;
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
    if (length < 104)
        return 0;
    if (CStyleObject::Serialize(kor, buffer, read, param, length) != kStyleHeaderSize)
        return 0;
    RemoveAll(false);
    int32_t count;
    std::memcpy(&count, bytes + 100, 4);
    // The smallest item is a base item: its type word and 16 bytes.
    constexpr size_t kSmallestItem = 4 + kLineItemBaseSize;
    if (count < 0 || static_cast<size_t>(count) > (length - 104) / kSmallestItem)
        return 0;
    size_t at = 104;
    for (int32_t i = 0; i < count; ++i) {
        if (length - at < 4) {
            RemoveAll(false);
            return 0;
        }
        int32_t type;
        std::memcpy(&type, bytes + at, 4);
        at += 4;
        COV_StyleLineItem* item = CreateItem(type);
        const int n = item ? item->Serialize(kor, bytes + at, read, param, length - at) : 0;
        if (n <= 0) {
            RemoveAll(false);
            return 0;
        }
        item->Update();
        at += static_cast<size_t>(n);
    }
    return static_cast<int>(at);
}

// --- Items -------------------------------------------------------------------------------------------

double CStyleLine::GetExtent(double scale)
{
    double extent = 0.0;
    for (int i = 0; i < m_count; ++i) {
        const double e = m_items[i]->GetExtent(scale);
        if (IsValidExtent(e) && e > extent)
            extent = e;
    }
    return extent;
}

bool CStyleLine::IsValidExtent(double value)
{
    return value > 1e-9 && value < 16777215.0;
}

ov::RECT CStyleLine::InflateRect(void*, ov::RECT rect, double width)
{
    const int d = ov::SatInt(width * 0.5);
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {clamp(int64_t{rect.left} - d), clamp(int64_t{rect.top} - d), clamp(int64_t{rect.right} + d),
            clamp(int64_t{rect.bottom} + d)};
}

COV_StyleLineItem* CStyleLine::GetItem(int index)
{
    return index >= 0 && index < m_count ? m_items[index] : nullptr;
}

COV_StyleLineItem* CStyleLine::AddItem(COV_StyleLineItem* source)
{
    if (!source)
        return nullptr;
    COV_StyleLineItem* item = source->Clone(this);
    return item && Append(item) ? item : nullptr;
}

COV_StyleLineItem* CStyleLine::CreateItem(int type)
{
    CStyleLineItem* item = nullptr;
    switch (type) {
    case OV_LINE_ITEM_BASE: item = new (std::nothrow) CStyleLineItem(this, OV_LINE_ITEM_BASE, 0, 1.0, 0); break;
    case OV_LINE_ITEM_SIMPLE: item = new (std::nothrow) CStyleLineItemSimple(this, 0, 1.0, 0, OV_DASH_SOLID); break;
    case OV_LINE_ITEM_NORMAL:
        item = new (std::nothrow) CStyleLineItemNormal(this, 0, 1.0, 0, OV_CAP_ROUND, OV_JOIN_ROUND, 0.0);
        break;
    case OV_LINE_ITEM_HASH:
        item = new (std::nothrow) CStyleLineItemHash(this, 0, 1.0, 0, nullptr, 0.0, 1.0, 0.0);
        break;
    case OV_LINE_ITEM_MARKER: item = new (std::nothrow) CStyleLineItemMarker(this); break;
    default: return nullptr;
    }
    return item && Append(item) ? item : nullptr;
}

COV_StyleLineItemHash* CStyleLine::AddHash(uint32_t colour, double width, uint32_t flags, COV_StyleLine* hashStyle,
                                           double angle, double hashWidth, double offset)
{
    auto* item = new (std::nothrow) CStyleLineItemHash(this, colour, width, flags, hashStyle, angle, hashWidth, offset);
    if (!item || !Append(item))
        return nullptr;
    Recalc();
    return item;
}

COV_StyleLineItemMarker* CStyleLine::AddMarker(uint32_t colour, double width, uint32_t flags,
                                               COV_StyleMarker* markerStyle, double angle, double offset)
{
    auto* item = new (std::nothrow) CStyleLineItemMarker(this, colour, width, flags, markerStyle, angle, offset);
    if (!item || !Append(item))
        return nullptr;
    Recalc();
    return item;
}

COV_StyleLineItemNormal* CStyleLine::AddNormal(uint32_t colour, double width, uint32_t flags, int cap, int join,
                                               double offset)
{
    auto* item = new (std::nothrow) CStyleLineItemNormal(this, colour, width, flags, cap, join, offset);
    if (!item || !Append(item))
        return nullptr;
    Recalc();
    return item;
}

COV_StyleLineItemSimple* CStyleLine::AddSimple(uint32_t colour, double width, uint32_t flags, int dashStyle)
{
    auto* item = new (std::nothrow) CStyleLineItemSimple(this, colour, width, flags, dashStyle);
    if (!item || !Append(item))
        return nullptr;
    Recalc();
    return item;
}

void CStyleLine::RemoveAll(bool teardown)
{
    for (int i = 0; i < m_count; ++i)
        m_items[i]->Destroy(teardown);
    std::free(m_items);
    m_items = nullptr;
    m_count = 0;
}

COV_StyleLineItem* CStyleLine::ReplaceItem(int index, COV_StyleLineItem* source)
{
    if (index < 0 || index >= m_count || !source)
        return nullptr;
    COV_StyleLineItem* item = source->Clone(this);
    if (!item)
        return nullptr;
    m_items[index]->Destroy(false);
    m_items[index] = item;
    return item;
}

// --- Drawing -----------------------------------------------------------------------------------------

double CStyleLine::Factor(double width)
{
    const int own = GetWidth();
    return own == 0 ? 1.0 : width / own;
}

void CStyleLine::DrawCopies(Ckor_MemoryDC* dc, const ov::POINT* points, int count, ov::POINT* scratch,
                            uint32_t colour, double factor)
{
    for (int i = m_count - 1; i >= 0; --i) {
        std::copy(points, points + count, scratch);
        m_items[i]->DrawScaledEx(dc, scratch, count, colour, factor);
    }
}

void CStyleLine::DrawSegmentScaled(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2, uint32_t colour, double width)
{
    const double factor = Factor(width);
    const ov::POINT points[2] = {{x1, y1}, {x2, y2}};
    ov::POINT scratch[2];
    DrawCopies(dc, points, 2, scratch, colour, factor);
}

void CStyleLine::DrawSegment(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2)
{
    for (int i = m_count - 1; i >= 0; --i) {
        ov::POINT points[2] = {{x1, y1}, {x2, y2}};
        m_items[i]->Draw(dc, points, 2);
    }
}

void CStyleLine::DrawPolylineD(Ckor_MemoryDC* dc, const tagOV_POINT3DD* points, int count, uint32_t colour,
                               double width)
{
    if (!points || count < 1)
        return;
    std::vector<ov::POINT> ints(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ints[static_cast<size_t>(i)] = {ov::RoundMarker(points[i].x), ov::RoundMarker(points[i].y)};
    DrawPolylineScaled(dc, ints.data(), count, colour, width);
}

void CStyleLine::DrawPolylineScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                    double width)
{
    if (!points || count < 1 || m_count == 0)
        return;
    // Each item draws its own copy: an offset item shifts the points it is given.
    std::vector<ov::POINT> scratch(static_cast<size_t>(count));
    DrawCopies(dc, points, count, scratch.data(), colour, Factor(width));
}

void CStyleLine::DrawPolyline(Ckor_MemoryDC* dc, const ov::POINT* points, int count)
{
    if (!points || count < 1 || m_count == 0)
        return;
    std::vector<ov::POINT> scratch(static_cast<size_t>(count));
    for (int i = m_count - 1; i >= 0; --i) {
        std::copy(points, points + count, scratch.begin());
        m_items[i]->Draw(dc, scratch.data(), count);
    }
}

void CStyleLine::DrawPolylineChunked(Ckor_MemoryDC* dc, const ov::POINT* points, ov::POINT* work, int count,
                                     uint32_t colour, double width)
{
    if (!points || !work || count < 1 || m_count == 0)
        return;
    const double factor = Factor(width);
    double g = 0.0;
    if (m_count >= 2)
        for (int i = 0; i < m_count; ++i)
            g = std::max(g, m_items[i]->GetExtent(factor));
    // A period that is not a positive finite length cannot cut the line: draw it whole.
    if (m_count < 2 || !(g > 0.0) || !std::isfinite(g)) {
        DrawCopies(dc, points, count, work, colour, factor);
        return;
    }
    ForEachChunk(points, count, g, [&](const Chunk& chunk) {
        const int n = chunk.count + (chunk.hasEnd ? 1 : 0);
        ov::POINT* w = work + chunk.first;
        for (int i = m_count - 1; i >= 0; --i) {
            w[0] = chunk.start;
            std::copy(points + chunk.first + 1, points + chunk.first + chunk.count, w + 1);
            if (chunk.hasEnd)
                w[chunk.count] = chunk.end;
            m_items[i]->DrawScaledEx(dc, w, n, colour, factor);
        }
    });
}

// --- Maker -------------------------------------------------------------------------------------------

namespace ov {

CStyleObject* MakeLineStyle(COV_StyleSet* set, int kind, const GUID* guid)
{
    if (kind != OV_STYLE_LINE)
        return nullptr;
    if (guid)
        return new (std::nothrow) CStyleLine(set, *guid);
    return new (std::nothrow) CStyleLine(set);
}

namespace {
const bool g_lineMakerInstalled = [] {
    SetStyleMaker(OV_STYLE_LINE, &MakeLineStyle);
    return true;
}();
}  // namespace

}  // namespace ov
