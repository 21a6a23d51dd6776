// The marker style: its item stack, record, bounds, stamping and drawing.

#include "styles/StyleMarker.h"

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/Blitters.h"
#include "display/MemoryDC.h"

// --- Stand-in bodies of the marker interface -------------------------------------------------------

double COV_StyleMarker::GetAngle() { return 0.0; }
void COV_StyleMarker::SetAngle(double) {}
ov::RECT* COV_StyleMarker::GetBoundRect(ov::RECT* out, Ckor_MemoryDC*, const ov::POINT*, uint32_t, double, bool, bool)
{
    if (out)
        *out = {0, 0, 0, 0};
    return out;
}
int COV_StyleMarker::GetItemCount() { return 0; }
COV_StyleMarkerItem* COV_StyleMarker::GetItem(int) { return nullptr; }
COV_StyleMarkerItem** COV_StyleMarker::GetItems() { return nullptr; }
COV_StyleMarkerItem* COV_StyleMarker::AddItem(COV_StyleMarkerItem*) { return nullptr; }
COV_StyleMarkerItem* COV_StyleMarker::CreateItem(uint32_t) { return nullptr; }
COV_StyleMarkerItemArrow* COV_StyleMarker::AddArrow(uint32_t, double, double, uint32_t, double, double, double)
{
    return nullptr;
}
COV_StyleMarkerItemCharacter* COV_StyleMarker::AddCharacter(int, const char*, uint32_t, double, double, uint32_t,
                                                            double, double)
{
    return nullptr;
}
COV_StyleMarkerItemSimple* COV_StyleMarker::AddSimple(uint32_t, double, double, uint32_t, int, double, double)
{
    return nullptr;
}
void COV_StyleMarker::RemoveAll() {}
COV_StyleMarkerItem* COV_StyleMarker::ReplaceItem(int, COV_StyleMarkerItem*) { return nullptr; }
void COV_StyleMarker::StampImage(Ckor_MemoryDC*, const ov::POINT*, int, Ckor_MemoryDC*, int, int) {}
void COV_StyleMarker::DrawPointsScaled(Ckor_MemoryDC*, const ov::POINT*, int, uint32_t, double, double) {}
void COV_StyleMarker::DrawPoints(Ckor_MemoryDC*, const ov::POINT*, int) {}
void COV_StyleMarker::DrawScaled(Ckor_MemoryDC*, int, int, uint32_t, double, double) {}
void COV_StyleMarker::Draw(Ckor_MemoryDC*, int, int) {}
void COV_StyleMarker::DrawDCScaled(QPainter*, int, int, uint32_t, double, double) {}
void COV_StyleMarker::DrawDC(QPainter*, int, int) {}

// --- Construction ------------------------------------------------------------------------------------

CStyleMarker::CStyleMarker(COV_StyleSet* set)
    : CStyleObject(set, OV_STYLE_MARKER)
{
}

CStyleMarker::CStyleMarker(COV_StyleSet* set, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    : CStyleObject(set, OV_STYLE_MARKER, w0, w1, w2, w3)
{
}

CStyleMarker::CStyleMarker(COV_StyleSet* set, const ov::GUID& guid)
    : CStyleObject(set, OV_STYLE_MARKER, guid)
{
}

CStyleMarker::CStyleMarker(COV_StyleSet* set, const char* name)
    : CStyleObject(set, OV_STYLE_MARKER, name)
{
}

CStyleMarker::CStyleMarker(COV_StyleSet* set, const CStyleMarker& source)
    : COV_StyleObject()
    , CStyleObject(set, source)
    , COV_StyleMarker()
    , m_angle(source.m_angle)
{
    for (int i = 0; i < source.m_count; ++i) {
        COV_StyleMarkerItem* item = source.m_items[i]->Clone(this);
        if (!item || !Append(item))
            break;
    }
}

CStyleMarker::~CStyleMarker()
{
    FreeItems();
}

void CStyleMarker::FreeItems()
{
    for (int i = 0; i < m_count; ++i)
        m_items[i]->Release();
    std::free(m_items);
    m_items = nullptr;
    m_count = 0;
}

bool CStyleMarker::Append(COV_StyleMarkerItem* item)
{
    // The array grows by one on every append.
    auto* grown = static_cast<COV_StyleMarkerItem**>(std::realloc(m_items, sizeof(*m_items) * (m_count + 1)));
    if (!grown) {
        item->Release();
        return false;
    }
    m_items = grown;
    m_items[m_count++] = item;
    return true;
}

// --- Style operations ----------------------------------------------------------------------------

uint32_t CStyleMarker::SetColor(uint32_t colour)
{
    CStyleObject::SetColor(colour);
    for (int i = 0; i < m_count; ++i)
        if (!m_items[i]->IsColorFixed())
            m_items[i]->SetColor(colour);
    return colour;
}

int CStyleMarker::SetWidth(int width)
{
    const int old = GetWidth();
    CStyleObject::SetWidth(width);
    for (int i = 0; i < m_count; ++i) {
        if (old != 0)
            m_items[i]->ScaleRatio(static_cast<double>(old), static_cast<double>(width));
        else
            m_items[i]->SetSize(static_cast<double>(width));
    }
    return width;
}

void CStyleMarker::MoveItemUp(int index)
{
    if (index >= 1 && index < m_count)
        std::swap(m_items[index], m_items[index - 1]);
}

void CStyleMarker::MoveItemDown(int index)
{
    if (index >= 0 && index < m_count - 1)
        std::swap(m_items[index], m_items[index + 1]);
}

void CStyleMarker::RemoveItem(int index)
{
    if (index < 0 || index >= m_count)
        return;
    m_items[index]->Release();
    for (int i = index; i + 1 < m_count; ++i)
        m_items[i] = m_items[i + 1];
    --m_count;
}

COV_StyleObject* CStyleMarker::Clone(COV_StyleSet* set)
{
    auto* copy = new (std::nothrow) CStyleMarker(set, *this);
    return copy ? static_cast<CStyleObject*>(copy) : nullptr;
}

QImage* CStyleMarker::CreatePreview(CKOR* kor)
{
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(kor);
    if (!dc)
        return nullptr;
    QImage* preview = nullptr;
    if (dc->CreateObjectMemDC(nullptr, 32, 32, 32) >= 0 && dc->GetBits()) {
        const uint32_t white = 0xFFFFFF;
        dc->FillColor(nullptr, &white);
        const double size = (m_count > 0 && m_items[0]->GetType() == OV_MARKER_ITEM_CHARACTER) ? 16.0 : 10.0;
        DrawScaled(dc, 16, 16, GetColor(), size, m_angle);
        preview = new (std::nothrow) QImage(32, 32, QImage::Format_RGB32);
        if (preview) {
            const ov::BITMAPINFOHEADER& header = dc->GetBitmapInfo()->bmiHeader;
            for (int y = 0; y < 32; ++y)
                std::memcpy(preview->scanLine(y), ov::DibRowFromTop(dc->GetBits(), header, y), 32 * 4);
        }
    }
    Ckor_MemoryDC::DeleteObject(dc);
    return preview;
}

void CStyleMarker::Recalc()
{
    int width = 0;
    for (int i = 0; i < m_count; ++i) {
        const double extent = m_items[i]->GetExtent();
        if (extent > width)
            width = ov::SatInt(extent);
    }
    CStyleObject::SetWidth(width);
    if (!m_items || m_count == 0)
        return;
    uint32_t colour = m_items[0]->GetColor();
    for (int i = 0; i < m_count; ++i) {
        if (!m_items[i]->IsColorFixed()) {
            colour = m_items[i]->GetColor();
            break;
        }
    }
    CStyleObject::SetColor(colour);
}

int CStyleMarker::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
{
    if (!buffer) {
        int64_t total = CStyleObject::Serialize(kor, nullptr, read, param, 0) + 12;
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
        std::memcpy(bytes + 100, &m_angle, 8);
        const int32_t count = m_count;
        std::memcpy(bytes + 108, &count, 4);
        size_t at = 112;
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
    if (length < 112)
        return 0;
    if (CStyleObject::Serialize(kor, buffer, read, param, length) != kStyleHeaderSize)
        return 0;
    RemoveAll();
    double angle;
    std::memcpy(&angle, bytes + 100, 8);
    int32_t count;
    std::memcpy(&count, bytes + 108, 4);
    // The smallest item takes its type word, the common record and an empty effects map.
    constexpr size_t kSmallestItem = 4 + kMarkerItemCommonSize + 8;
    if (!std::isfinite(angle) || count < 0 || static_cast<size_t>(count) > (length - 112) / kSmallestItem)
        return 0;
    m_angle = angle;
    size_t at = 112;
    for (int32_t i = 0; i < count; ++i) {
        if (length - at < 4) {
            RemoveAll();
            return 0;
        }
        int32_t type;
        std::memcpy(&type, bytes + at, 4);
        at += 4;
        COV_StyleMarkerItem* item = (type >= 0 && type <= 3) ? CreateItem(static_cast<uint32_t>(type)) : nullptr;
        const int n = item ? item->Serialize(kor, bytes + at, read, param, length - at) : 0;
        if (n <= 0) {
            RemoveAll();
            return 0;
        }
        item->Update();
        at += static_cast<size_t>(n);
    }
    return static_cast<int>(at);
}

// --- Marker operations ---------------------------------------------------------------------------

void CStyleMarker::SetAngle(double angle)
{
    const double old = m_angle;
    m_angle = std::fabs(angle) >= 360.0 ? std::fmod(angle, 360.0) : angle;
    for (int i = 0; i < m_count; ++i)
        m_items[i]->Rotate(m_angle - old);
}

double CStyleMarker::Factor(double size)
{
    const int width = GetWidth();
    if (width == 0)
        return 1.0;
    const double factor = size / width;
    return factor == 0.0 ? 1.0 : factor;
}

ov::RECT* CStyleMarker::GetBoundRect(ov::RECT* out, Ckor_MemoryDC* dc, const ov::POINT* anchor, uint32_t, double size,
                                     bool withEffects, bool update)
{
    if (!out)
        return out;
    *out = {0, 0, 0, 0};
    if (m_count == 0)
        return out;
    const double factor = size == GetWidth() ? 1.0 : Factor(size);
    ov::RECT r{0, 0, 0, 0};
    for (int i = 0; i < m_count; ++i) {
        if (update)
            m_items[i]->Update();
        ov::RECT item{};
        m_items[i]->GetBoundRect(&item, dc, withEffects);
        r.left = std::min(r.left, item.left);
        r.top = std::min(r.top, item.top);
        r.right = std::max(r.right, item.right);
        r.bottom = std::max(r.bottom, item.bottom);
    }
    const int64_t ax = anchor ? anchor->x : 0, ay = anchor ? anchor->y : 0;
    const int64_t left = r.left + ax, right = r.right + ax, top = r.top + ay, bottom = r.bottom + ay;
    const int64_t cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int64_t hw = (right - left) / 2, hh = (bottom - top) / 2;
    const int64_t hw2 = int64_t{ov::SatInt(hw * factor)} + 1, hh2 = int64_t{ov::SatInt(hh * factor)} + 1;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    *out = {clamp(cx - hw2), clamp(cy - hh2), clamp(cx + hw2), clamp(cy + hh2)};
    return out;
}

COV_StyleMarkerItem* CStyleMarker::GetItem(int index)
{
    return index >= 0 && index < m_count ? m_items[index] : nullptr;
}

COV_StyleMarkerItem* CStyleMarker::AddItem(COV_StyleMarkerItem* source)
{
    if (!source)
        return nullptr;
    COV_StyleMarkerItem* item = source->Clone(this);
    return item && Append(item) ? item : nullptr;
}

COV_StyleMarkerItem* CStyleMarker::CreateItem(uint32_t type)
{
    CStyleMarkerItem* item = nullptr;
    switch (type) {
    case OV_MARKER_ITEM_PLAIN:
        item = new (std::nothrow) CStyleMarkerItem(this, OV_MARKER_ITEM_PLAIN);
        break;
    case OV_MARKER_ITEM_SIMPLE:
        item = new (std::nothrow) CStyleMarkerItemSimple(this, 0, 10.0, 0.0, 0, 1, 0.0, 0.0);
        break;
    case OV_MARKER_ITEM_CHARACTER:
        item = new (std::nothrow) CStyleMarkerItemCharacter(this, 0, 20.0, 0.0, 0, 0.0, 0.0);
        break;
    case OV_MARKER_ITEM_ARROW:
        item = new (std::nothrow) CStyleMarkerItemArrow(this, 0, 10.0, 0.0, 0, 1.0, 0.0, 0.0);
        break;
    default:
        return nullptr;
    }
    return item && Append(item) ? item : nullptr;
}

COV_StyleMarkerItemArrow* CStyleMarker::AddArrow(uint32_t colour, double size, double angle, uint32_t flags,
                                                 double ratio, double offsetX, double offsetY)
{
    auto* item = new (std::nothrow) CStyleMarkerItemArrow(this, colour, size, angle, flags, ratio, offsetX, offsetY);
    if (!item || !Append(item))
        return nullptr;
    Recalc();
    return item;
}

COV_StyleMarkerItemCharacter* CStyleMarker::AddCharacter(int code, const char* face, uint32_t colour, double size,
                                                         double angle, uint32_t flags, double offsetX, double offsetY)
{
    auto* item = new (std::nothrow)
        CStyleMarkerItemCharacter(this, code, face, colour, size, angle, flags, offsetX, offsetY);
    if (!item || !Append(item))
        return nullptr;
    Recalc();
    return item;
}

COV_StyleMarkerItemSimple* CStyleMarker::AddSimple(uint32_t colour, double size, double angle, uint32_t flags,
                                                   int shape, double offsetX, double offsetY)
{
    auto* item = new (std::nothrow) CStyleMarkerItemSimple(this, colour, size, angle, flags, shape, offsetX, offsetY);
    if (!item || !Append(item))
        return nullptr;
    Recalc();
    return item;
}

void CStyleMarker::RemoveAll()
{
    FreeItems();
}

COV_StyleMarkerItem* CStyleMarker::ReplaceItem(int index, COV_StyleMarkerItem* source)
{
    if (index < 0 || index >= m_count || !source)
        return nullptr;
    COV_StyleMarkerItem* item = source->Clone(this);
    if (!item)
        return nullptr;
    m_items[index]->Release();
    m_items[index] = item;
    return item;
}

void CStyleMarker::StampImage(Ckor_MemoryDC* dst, const ov::POINT* points, int count, Ckor_MemoryDC* src, int width,
                              int height)
{
    if (!dst || !points || !src)
        return;
    const ov::BITMAPINFO* dstInfo = dst->GetBitmapInfo();
    const ov::BITMAPINFO* srcInfo = src->GetBitmapInfo();
    unsigned char* dstBits = dst->GetBits();
    const unsigned char* srcBits = src->GetBits();
    if (!dstInfo || !srcInfo || !dstBits || !srcBits)
        return;
    for (int i = 0; i < count; ++i)
        OVStretchDIB4(dstInfo, dstBits, points[i].x - (width >> 1), points[i].y - (height >> 1), width, height, 0, 0,
                      width, height, srcInfo, srcBits, 255);
}

void CStyleMarker::DrawPointsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                    double size, double angle)
{
    const double factor = Factor(size);
    for (int i = m_count - 1; i >= 0; --i)
        m_items[i]->DrawPointsScaled(dc, points, count, colour, factor, angle - m_angle);
}

void CStyleMarker::DrawPoints(Ckor_MemoryDC* dc, const ov::POINT* points, int count)
{
    for (int i = m_count - 1; i >= 0; --i)
        m_items[i]->DrawPoints(dc, points, count);
}

void CStyleMarker::DrawScaled(Ckor_MemoryDC* dc, int x, int y, uint32_t colour, double size, double angle)
{
    const double factor = Factor(size);
    for (int i = m_count - 1; i >= 0; --i)
        m_items[i]->DrawScaled(dc, x, y, colour, factor, angle - m_angle);
}

void CStyleMarker::Draw(Ckor_MemoryDC* dc, int x, int y)
{
    for (int i = m_count - 1; i >= 0; --i)
        m_items[i]->Draw(dc, x, y);
}

void CStyleMarker::DrawDCScaled(QPainter* cdc, int x, int y, uint32_t colour, double size, double angle)
{
    const double factor = Factor(size);
    for (int i = m_count - 1; i >= 0; --i)
        m_items[i]->DrawDCScaled(cdc, x, y, colour, factor, angle - m_angle);
}

void CStyleMarker::DrawDC(QPainter* cdc, int x, int y)
{
    for (int i = m_count - 1; i >= 0; --i)
        m_items[i]->DrawDC(cdc, x, y);
}

// --- Maker ---------------------------------------------------------------------------------------

namespace ov {

CStyleObject* MakeMarkerStyle(COV_StyleSet* set, int kind, const GUID* guid)
{
    if (kind != OV_STYLE_MARKER)
        return nullptr;
    if (guid)
        return new (std::nothrow) CStyleMarker(set, *guid);
    return new (std::nothrow) CStyleMarker(set);
}

namespace {
const bool g_markerMakerInstalled = [] {
    SetStyleMaker(OV_STYLE_MARKER, &MakeMarkerStyle);
    return true;
}();
}  // namespace

}  // namespace ov
