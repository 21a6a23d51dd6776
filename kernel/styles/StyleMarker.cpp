// The marker style: its item stack, record, bounds, stamping and drawing.

#include "styles/StyleMarker.h"

#include <QImage>

#include <cmath>
#include <cstring>
#include <new>

#include "display/Blitters.h"
#include "display/MemoryDC.h"

// --- Stand-in bodies of the marker interface -------------------------------------------------------

double COV_StyleMarker::GetAngle() { return 0.0; }
// The base bodies ignore their arguments and hand back a neutral value: zero, null or an empty
// rectangle. A caller working through the interface therefore has to test returned item pointers
// before using them.
void COV_StyleMarker::SetAngle(double) {}
ov::RECT* COV_StyleMarker::GetBoundRect(ov::RECT* out, Ckor_MemoryDC*, const ov::POINT*, uint32_t, double, bool, bool)
{
    // A null out is tolerated and handed straight back, as CStyleMarker::GetBoundRect also does.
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
    : CStyleItemOwner(set, OV_STYLE_MARKER)
{
}

CStyleMarker::CStyleMarker(COV_StyleSet* set, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
    : CStyleItemOwner(set, OV_STYLE_MARKER, w0, w1, w2, w3)
{
}

CStyleMarker::CStyleMarker(COV_StyleSet* set, const ov::GUID& guid)
    : CStyleItemOwner(set, OV_STYLE_MARKER, guid)
{
}

CStyleMarker::CStyleMarker(COV_StyleSet* set, const char* name)
    : CStyleItemOwner(set, OV_STYLE_MARKER, name)
{
}

// The virtual base is built afresh and not copied. The angle is copied straight into the field
// because the cloned items already carry it; going through SetAngle would turn them a second time.
CStyleMarker::CStyleMarker(COV_StyleSet* set, const CStyleMarker& source)
    : COV_StyleObject()
    , CStyleItemOwner(set, source)
    , m_angle(source.m_angle)
{
    CopyItemsFrom(source);
}

CStyleMarker::~CStyleMarker()
{
    // The stack gives its items up through MarkerItemKind::Free, which calls Release and ignores
    // its flag. Item pointers obtained from this style are dead afterwards.
    m_items.Clear(false);
}

// --- Style operations ----------------------------------------------------------------------------

COV_StyleObject* CStyleMarker::Clone(COV_StyleSet* set)
{
    // The copy may belong to a different set than this style. A failed allocation gives null
    // instead of an exception, so callers have to check the result.
    auto* copy = new (std::nothrow) CStyleMarker(set, *this);
    return copy ? static_cast<CStyleObject*>(copy) : nullptr;
}

QImage* CStyleMarker::CreatePreview(CKOR* kor)
{
    return ov::MakeStylePreview(kor, 32, 32, [this](Ckor_MemoryDC* dc) {
        // Item 0 is the one drawn on top, so its type picks the preview size: 16 for a character,
        // 10 for anything else, an empty stack included.
        const double size = (!m_items.Empty() && m_items[0]->GetType() == OV_MARKER_ITEM_CHARACTER) ? 16.0 : 10.0;
        // Passing the style's own angle makes the angle difference 0, so the items appear just as
        // they are turned now. The anchor 16, 16 is the middle of the 32 by 32 picture.
        DrawScaled(dc, 16, 16, GetColor(), size, m_angle);
    });
}

void CStyleMarker::Recalc()
{
    // The width ends as the largest item extent cut to a whole number: extents 12.7 and 9.0 give
    // 12. With no items, or no positive extent, it ends as 0, which Factor treats as "do not
    // scale".
    int width = 0;
    for (COV_StyleMarkerItem* item : m_items) {
        const double extent = item->GetExtent();
        if (extent > width)
            width = ov::SatInt(extent);
    }
    // The qualified call bypasses any override of SetWidth, so only the stored width changes and
    // the items keep the sizes it was just derived from.
    CStyleObject::SetWidth(width);
    uint32_t colour;
    // The style's colour stays as it was when the stack has no lead colour to offer.
    if (m_items.LeadColour(&colour))
        CStyleObject::SetColor(colour);
}

int CStyleMarker::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
{
    // The angle (f64) goes before the items; the smallest item takes its type word, the common
    // record and an empty effects map.
    return SerializeWithItems(
        kor, buffer, read, param, length, 8, 4 + kMarkerItemCommonSize + 8,
        [this](uint8_t* at) { std::memcpy(at, &m_angle, 8); },
        [this](const uint8_t* at) {
            double angle;
            std::memcpy(&angle, at, 8);
            // An infinite or NaN angle would spread into each later angle difference, so it makes
            // the record invalid, and m_angle is assigned only after the test.
            if (!std::isfinite(angle))
                return false;
            m_angle = angle;
            return true;
        },
        [this](int32_t type) { return type >= 0 && type <= 3 ? CreateItem(static_cast<uint32_t>(type)) : nullptr; },
        [](COV_StyleMarkerItem* item) { item->Update(); }, [this] { RemoveAll(); });
}

// --- Marker operations ---------------------------------------------------------------------------

void CStyleMarker::SetAngle(double angle)
{
    // The items carry the style's angle inside their own, so they are turned by the difference
    // only. From 30, SetAngle(390) folds to 30 and turns nothing; SetAngle(75) turns each item by
    // 45. The fold keeps the sign, so -400 becomes -40.
    const double old = m_angle;
    m_angle = std::fabs(angle) >= 360.0 ? std::fmod(angle, 360.0) : angle;
    for (COV_StyleMarkerItem* item : m_items)
        item->Rotate(m_angle - old);
}

double CStyleMarker::Factor(double size)
{
    // A style of width 10 asked for size 15 gives 1.5. The width test prevents a division by zero,
    // and a requested size of 0 means the items' own size, since its quotient 0 is replaced by
    // 1.0.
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
    if (m_items.Empty())
        return out;
    // The items report their rectangles unscaled, so the factor is applied to their union further
    // down.
    const double factor = size == GetWidth() ? 1.0 : Factor(size);
    // The union starts from an empty rectangle at 0, 0, so the result takes in the anchor even
    // when all items lie to one side of it.
    ov::RECT r{0, 0, 0, 0};
    for (COV_StyleMarkerItem* each : m_items) {
        if (update)
            each->Update();
        ov::RECT item{};
        each->GetBoundRect(&item, dc, withEffects);
        r.left = std::min(r.left, item.left);
        r.top = std::min(r.top, item.top);
        r.right = std::max(r.right, item.right);
        r.bottom = std::max(r.bottom, item.bottom);
    }
    // The sums are made in 64 bits because an anchor near the end of the 32-bit range would
    // overflow; clamp brings the final edges back into range.
    const int64_t ax = anchor ? anchor->x : 0, ay = anchor ? anchor->y : 0;
    const int64_t left = r.left + ax, right = r.right + ax, top = r.top + ay, bottom = r.bottom + ay;
    // Only the half extents are scaled; the centre of the union stays where it is. Item bounds
    // -5..5 at anchor 100 with factor 2 give centre 100, half width 5 * 2 + 1 = 11, so 89..111.
    const int64_t cx = (left + right) / 2, cy = (top + bottom) / 2;
    const int64_t hw = (right - left) / 2, hh = (bottom - top) / 2;
    // The extra pixel makes up for what the halving cuts off: -5..6 has centre 0 and half width 5,
    // and becomes -6..6, which still covers it.
    const int64_t hw2 = int64_t{ov::SatInt(hw * factor)} + 1, hh2 = int64_t{ov::SatInt(hh * factor)} + 1;
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    *out = {clamp(cx - hw2), clamp(cy - hh2), clamp(cx + hw2), clamp(cy + hh2)};
    return out;
}

COV_StyleMarkerItem* CStyleMarker::CreateItem(uint32_t type)
{
    // Each kind starts with neutral values that the caller, or a record being read, then replaces.
    // The character gets the constructor without a code, so it draws nothing until it has one. An
    // unknown type returns null and leaves the stack alone.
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
    // The stack takes the item over here without the recalculation that the Add methods ask for,
    // so a caller that sets the item's size or colour afterwards has to bring the style's width
    // and colour up to date.
    return m_items.Adopt(item);
}

COV_StyleMarkerItemArrow* CStyleMarker::AddArrow(uint32_t colour, double size, double angle, uint32_t flags,
                                                 double ratio, double offsetX, double offsetY)
{
    // The stack owns the new item, and the pointer returned is only borrowed. Recalculating at
    // once matters because a larger item changes the width, and so the factor of later scaled
    // drawing.
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStyleMarkerItemArrow(this, colour, size, angle, flags, ratio, offsetX, offsetY), this);
}

COV_StyleMarkerItemCharacter* CStyleMarker::AddCharacter(int code, const char* face, uint32_t colour, double size,
                                                         double angle, uint32_t flags, double offsetX, double offsetY)
{
    // The face name goes to the constructor that takes a code, which copies it into the item's
    // font field, so the caller's string need not outlive the call.
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStyleMarkerItemCharacter(this, code, face, colour, size, angle, flags, offsetX, offsetY),
        this);
}

COV_StyleMarkerItemSimple* CStyleMarker::AddSimple(uint32_t colour, double size, double angle, uint32_t flags,
                                                   int shape, double offsetX, double offsetY)
{
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStyleMarkerItemSimple(this, colour, size, angle, flags, shape, offsetX, offsetY), this);
}

void CStyleMarker::RemoveAll()
{
    // No Recalc is called at this level, so a caller that needs the style's width to follow has to
    // ask for it.
    m_items.Clear(false);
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
    // Source and destination have the same extent, so the picture is copied unscaled and centred
    // on each point. An odd size leans right and down: width 9 starts 4 pixels left of the point.
    // A count of 0 or less draws nothing.
    for (int i = 0; i < count; ++i)
        OVStretchDIB4(dstInfo, dstBits, points[i].x - (width >> 1), points[i].y - (height >> 1), width, height, 0, 0,
                      width, height, srcInfo, srcBits, 255);
}

void CStyleMarker::DrawPointsScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                    double size, double angle)
{
    // The factor is worked out once, so every item is scaled by the same ratio and the marker
    // keeps its proportions.
    const double factor = Factor(size);
    m_items.FromLast([&](COV_StyleMarkerItem* item) {
        // Item angles already include the style's angle, so only the difference is passed. With
        // the style at 30 and an item at 45, a request for 90 passes 60 and the item is drawn at
        // 105, still 15 ahead of the style.
        item->DrawPointsScaled(dc, points, count, colour, factor, angle - m_angle);
    });
}

void CStyleMarker::DrawPoints(Ckor_MemoryDC* dc, const ov::POINT* points, int count)
{
    m_items.FromLast([&](COV_StyleMarkerItem* item) { item->DrawPoints(dc, points, count); });
}

void CStyleMarker::DrawScaled(Ckor_MemoryDC* dc, int x, int y, uint32_t colour, double size, double angle)
{
    const double factor = Factor(size);
    m_items.FromLast([&](COV_StyleMarkerItem* item) { item->DrawScaled(dc, x, y, colour, factor, angle - m_angle); });
}

void CStyleMarker::Draw(Ckor_MemoryDC* dc, int x, int y)
{
    // The unscaled path passes neither colour, factor nor angle, so each item draws with its own
    // stored values.
    m_items.FromLast([&](COV_StyleMarkerItem* item) { item->Draw(dc, x, y); });
}

void CStyleMarker::DrawDCScaled(QPainter* cdc, int x, int y, uint32_t colour, double size, double angle)
{
    const double factor = Factor(size);
    m_items.FromLast([&](COV_StyleMarkerItem* item) {
        item->DrawDCScaled(cdc, x, y, colour, factor, angle - m_angle);
    });
}

void CStyleMarker::DrawDC(QPainter* cdc, int x, int y)
{
    m_items.FromLast([&](COV_StyleMarkerItem* item) { item->DrawDC(cdc, x, y); });
}

// --- Maker ---------------------------------------------------------------------------------------

namespace ov {

CStyleObject* MakeMarkerStyle(COV_StyleSet* set, int kind, const GUID* guid)
{
    return NewStyleOfKind<CStyleMarker, OV_STYLE_MARKER>(set, kind, guid);
}

namespace {
// The constant exists for its initializer, which registers the maker during static initialization.
const bool g_markerMakerInstalled = InstallStyleMaker(OV_STYLE_MARKER, &MakeMarkerStyle);
}  // namespace

}  // namespace ov
