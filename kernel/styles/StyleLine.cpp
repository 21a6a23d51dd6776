// The line style: its item stack, record, preview and drawing.

#include "styles/StyleLine.h"

#include <QImage>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/GeometryRecords.h"
#include "display/MemoryDC.h"
#include "styles/StyleMarkerItem.h"

// --- Stand-in bodies of the line interface -----------------------------------------------------------

double COV_StyleLine::GetExtent(double) { return 0.0; }
// Both bounds are exclusive, so zero, negative values and 16777215.0 itself are refused. A NaN
// fails the comparisons too, and infinity fails the second one.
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
    : CStyleItemOwner(set, OV_STYLE_LINE)
{
}

CStyleLine::CStyleLine(COV_StyleSet* set, const char* name)
    : CStyleItemOwner(set, OV_STYLE_LINE, name)
{
}

CStyleLine::CStyleLine(COV_StyleSet* set, const ov::GUID& guid)
    : CStyleItemOwner(set, OV_STYLE_LINE, guid)
{
}

// The items are copied in the body, once the base part built from `source` is complete.
CStyleLine::CStyleLine(COV_StyleSet* set, const CStyleLine& source)
    : COV_StyleObject()
    , CStyleItemOwner(set, source)
{
    CopyItemsFrom(source);
}

// A virtual call made from a destructor does not reach a class derived further, so it is this
// class's RemoveAll that runs.
CStyleLine::~CStyleLine()
{
    // In a set's teardown the items leave the styles they refer to alone.
    RemoveAll(IsSetTeardown());
}

// Only hands the item to the stack and returns its answer. Unlike the Add methods, it does not go
// through AdoptAndRecalc.
bool CStyleLine::Append(COV_StyleLineItem* item)
{
    return m_items.Append(item);
}

// --- Style operations --------------------------------------------------------------------------------

COV_StyleObject* CStyleLine::Clone(COV_StyleSet* set)
{
    // The nothrow form makes a failed allocation of the style itself come back as null, which the
    // caller has to check.
    auto* copy = new (std::nothrow) CStyleLine(set, *this);
    return copy ? static_cast<CStyleObject*>(copy) : nullptr;
}

QImage* CStyleLine::CreatePreview(CKOR* kor)
{
    // The segment runs across the full width of 42 at y = 16, half of the height of 32.
    // DrawSegment passes no colour or width override, so the preview shows the items' own values.
    return ov::MakeStylePreview(kor, 42, 32, [this](Ckor_MemoryDC* dc) { DrawSegment(dc, 0, 16, 42, 16); });
}

void CStyleLine::BindItemStyles(CKOR* kor)
{
    for (COV_StyleLineItem* item : m_items)
        item->BindStyle(kor);
}

// Derives the style's width and colour from its items. The width is the largest item width rounded
// to a whole number, so items of 1.0 and 2.6 give 3. An empty stack gives 0, a value that Factor
// treats specially.
void CStyleLine::Recalc()
{
    int width = 0;
    for (COV_StyleLineItem* item : m_items) {
        const double w = item->GetWidth();
        // A negative or NaN width fails this test and leaves the result as it was.
        if (w > width)
            width = ov::SatInt(w + 0.5);
    }
    // The qualified call goes straight to the base setter without virtual dispatch, so an override
    // of SetWidth is not run from here.
    CStyleObject::SetWidth(width);
    uint32_t colour;
    // When there is no lead colour the call gives false, `colour` stays unset and unread, and the
    // style keeps the colour it had.
    if (m_items.LeadColour(&colour))
        CStyleObject::SetColor(colour);
}

// The line style adds no fields of its own to the record, so the callback for writing them is
// empty and the one for reading them accepts everything. Items that are read back are made by
// CreateItem from their type number and then updated.
int CStyleLine::Serialize(CKOR* kor, void* buffer, int read, int param, size_t length)
{
    // The smallest item is a base item: its type word and 16 bytes.
    return SerializeWithItems(
        kor, buffer, read, param, length, 0, 4 + kLineItemBaseSize, [](uint8_t*) {},
        [](const uint8_t*) { return true; }, [this](int32_t type) { return CreateItem(type); },
        [](COV_StyleLineItem* item) { item->Update(); }, [this] { RemoveAll(false); });
}

// --- Items -------------------------------------------------------------------------------------------

double CStyleLine::GetExtent(double scale)
{
    // The result is the largest item extent that passes IsValidExtent. Extents outside that range
    // are skipped, and 0 means that no item had a usable one.
    double extent = 0.0;
    for (COV_StyleLineItem* item : m_items) {
        const double e = item->GetExtent(scale);
        if (IsValidExtent(e) && e > extent)
            extent = e;
    }
    return extent;
}

bool CStyleLine::IsValidExtent(double value)
{
    return value > 1e-9 && value < 16777215.0;
}

// Moves each edge outwards by half the width: with a width of 6, left 10 and right 20 become 7 and
// 23. The first parameter is not used.
ov::RECT CStyleLine::InflateRect(void*, ov::RECT rect, double width)
{
    const int d = ov::SatInt(width * 0.5);
    // The sums are made in 64 bits and then clamped, so an edge near the limits of a 32-bit
    // integer stops there instead of overflowing.
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {clamp(int64_t{rect.left} - d), clamp(int64_t{rect.top} - d), clamp(int64_t{rect.right} + d),
            clamp(int64_t{rect.bottom} + d)};
}

namespace {

// A new item in the stack's item room when there is room left, else on the heap; null when
// memory ran out.
template <class Item, class Stack, class... Args>
Item* MakeLineItem(Stack& stack, Args... args)
{
    // An item placed in the stack's room does not own a heap block, so it must never be ended with
    // a plain delete. MarkMadeInPlace records this in the item right after construction.
    if (void* at = stack.ItemRoom(sizeof(Item), alignof(Item))) {
        auto* item = new (at) Item(args...);
        item->MarkMadeInPlace();
        return item;
    }
    return new (std::nothrow) Item(args...);
}

}  // namespace

// Makes an item with default values: colour 0, width 1.0 and no flags for the kinds that are given
// them here. Serialize uses it for items it reads, so an unknown type number gives null instead of
// an item.
COV_StyleLineItem* CStyleLine::CreateItem(int type)
{
    CStyleLineItem* item = nullptr;
    switch (type) {
    case OV_LINE_ITEM_BASE: item = MakeLineItem<CStyleLineItem>(m_items, this, OV_LINE_ITEM_BASE, 0u, 1.0, 0u); break;
    case OV_LINE_ITEM_SIMPLE:
        item = MakeLineItem<CStyleLineItemSimple>(m_items, this, 0u, 1.0, 0u, int{OV_DASH_SOLID});
        break;
    case OV_LINE_ITEM_NORMAL:
        item = MakeLineItem<CStyleLineItemNormal>(m_items, this, 0u, 1.0, 0u, int{OV_CAP_ROUND}, int{OV_JOIN_ROUND},
                                                  0.0);
        break;
    case OV_LINE_ITEM_HASH:
        item = MakeLineItem<CStyleLineItemHash>(m_items, this, 0u, 1.0, 0u, static_cast<COV_StyleLine*>(nullptr), 0.0,
                                                1.0, 0.0);
        break;
    case OV_LINE_ITEM_MARKER: item = MakeLineItem<CStyleLineItemMarker>(m_items, this); break;
    default: return nullptr;
    }
    // `item` is null here when memory ran out, so Adopt has to accept null.
    return m_items.Adopt(item);
}

COV_StyleLineItemHash* CStyleLine::AddHash(uint32_t colour, double width, uint32_t flags, COV_StyleLine* hashStyle,
                                           double angle, double hashWidth, double offset)
{
    // The Add methods allocate on the heap directly and do not use the stack's item room. A failed
    // allocation reaches AdoptAndRecalc as null.
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStyleLineItemHash(this, colour, width, flags, hashStyle, angle, hashWidth, offset), this);
}

COV_StyleLineItemMarker* CStyleLine::AddMarker(uint32_t colour, double width, uint32_t flags,
                                               COV_StyleMarker* markerStyle, double angle, double offset)
{
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStyleLineItemMarker(this, colour, width, flags, markerStyle, angle, offset), this);
}

COV_StyleLineItemNormal* CStyleLine::AddNormal(uint32_t colour, double width, uint32_t flags, int cap, int join,
                                               double offset)
{
    return m_items.AdoptAndRecalc(
        new (std::nothrow) CStyleLineItemNormal(this, colour, width, flags, cap, join, offset), this);
}

COV_StyleLineItemSimple* CStyleLine::AddSimple(uint32_t colour, double width, uint32_t flags, int dashStyle)
{
    return m_items.AdoptAndRecalc(new (std::nothrow) CStyleLineItemSimple(this, colour, width, flags, dashStyle), this);
}

void CStyleLine::RemoveAll(bool teardown)
{
    m_items.Clear(teardown);
}

// --- Drawing -----------------------------------------------------------------------------------------

double CStyleLine::Factor(double width)
{
    // The ratio of the requested width to the style's own: a style of width 4 drawn at 10 gives
    // 2.5. A style of width 0 has no ratio, so its items are drawn at their own size.
    const int own = GetWidth();
    return own == 0 ? 1.0 : width / own;
}

// Draws the items from the last to the first. `scratch` needs room for `count` points and must not
// overlap `points`: it is filled again before each item, so a shift made by one item does not
// reach the next.
void CStyleLine::DrawCopies(Ckor_MemoryDC* dc, const ov::POINT* points, int count, ov::POINT* scratch,
                            uint32_t colour, double factor)
{
    m_items.FromLast([&](COV_StyleLineItem* item) {
        std::copy(points, points + count, scratch);
        item->DrawScaledEx(dc, scratch, count, colour, factor);
    });
}

void CStyleLine::DrawSegmentScaled(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2, uint32_t colour, double width)
{
    const double factor = Factor(width);
    // Two points are all a segment needs, so both arrays live on the stack and no heap memory is
    // taken.
    const ov::POINT points[2] = {{x1, y1}, {x2, y2}};
    ov::POINT scratch[2];
    DrawCopies(dc, points, 2, scratch, colour, factor);
}

void CStyleLine::DrawSegment(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2)
{
    m_items.FromLast([&](COV_StyleLineItem* item) {
        // The array is built inside the callback so that every item starts from the unshifted end
        // points.
        ov::POINT points[2] = {{x1, y1}, {x2, y2}};
        item->Draw(dc, points, 2);
    });
}

void CStyleLine::DrawPolylineD(Ckor_MemoryDC* dc, const tagOV_POINT3DD* points, int count, uint32_t colour,
                               double width)
{
    if (!points || count < 1)
        return;
    std::vector<ov::POINT> ints(static_cast<size_t>(count));
    // Only x and y are used, each rounded to an integer before the scaled drawing takes over.
    for (int i = 0; i < count; ++i)
        ints[static_cast<size_t>(i)] = {ov::RoundMarker(points[i].x), ov::RoundMarker(points[i].y)};
    DrawPolylineScaled(dc, ints.data(), count, colour, width);
}

void CStyleLine::DrawPolylineScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                                    double width)
{
    // An empty stack returns before the scratch vector is allocated.
    if (!points || count < 1 || m_items.Empty())
        return;
    // Each item draws its own copy: an offset item shifts the points it is given.
    std::vector<ov::POINT> scratch(static_cast<size_t>(count));
    DrawCopies(dc, points, count, scratch.data(), colour, Factor(width));
}

// Draws with the items' own colours and widths: it calls Draw, where DrawPolylineScaled passes a
// colour and a factor.
void CStyleLine::DrawPolyline(Ckor_MemoryDC* dc, const ov::POINT* points, int count)
{
    if (!points || count < 1 || m_items.Empty())
        return;
    std::vector<ov::POINT> scratch(static_cast<size_t>(count));
    m_items.FromLast([&](COV_StyleLineItem* item) {
        std::copy(points, points + count, scratch.begin());
        item->Draw(dc, scratch.data(), count);
    });
}

// Cuts the line into chunks and draws all items on one chunk before going to the next, so the
// stacking order holds chunk by chunk. `work` is the caller's buffer. It needs room for at least
// `count` points, as the whole line may be drawn through it.
void CStyleLine::DrawPolylineChunked(Ckor_MemoryDC* dc, const ov::POINT* points, ov::POINT* work, int count,
                                     uint32_t colour, double width)
{
    if (!points || !work || count < 1 || m_items.Empty())
        return;
    const double factor = Factor(width);
    double g = 0.0;
    if (m_items.Count() >= 2)
        for (COV_StyleLineItem* item : m_items)
            g = std::max(g, item->GetExtent(factor));
    // A period that is not a positive finite length cannot cut the line: draw it whole.
    if (m_items.Count() < 2 || !(g > 0.0) || !std::isfinite(g)) {
        DrawCopies(dc, points, count, work, colour, factor);
        return;
    }
    ForEachChunk(points, count, g, [&](const Chunk& chunk) {
        // The chunk's end point, when it has one, comes on top of its `count` points.
        const int n = chunk.count + (chunk.hasEnd ? 1 : 0);
        ov::POINT* w = work + chunk.first;
        m_items.FromLast([&](COV_StyleLineItem* item) {
            w[0] = chunk.start;
            // The chunk's own start replaces the vertex at `first`, so copying begins one later.
            // With first 3, count 4 and an end, w[0] is the start, w[1] to w[3] are points 4 to 6,
            // w[4] is the end and n is 5.
            std::copy(points + chunk.first + 1, points + chunk.first + chunk.count, w + 1);
            if (chunk.hasEnd)
                w[chunk.count] = chunk.end;
            item->DrawScaledEx(dc, w, n, colour, factor);
        });
    });
}

// --- Maker -------------------------------------------------------------------------------------------

namespace ov {

CStyleObject* MakeLineStyle(COV_StyleSet* set, int kind, const GUID* guid)
{
    return NewStyleOfKind<CStyleLine, OV_STYLE_LINE>(set, kind, guid);
}

namespace {
// The constant exists for the side effect of its initialiser, which registers the maker for line
// styles during static initialisation.
const bool g_lineMakerInstalled = InstallStyleMaker(OV_STYLE_LINE, &MakeLineStyle);
}  // namespace

}  // namespace ov
