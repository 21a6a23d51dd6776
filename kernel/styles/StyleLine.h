#pragma once
// The line style (kind 1): a stack of line items that all paint the same polyline, the last
// item first so that item 0 ends on top. Line objects, polygon outlines, polygon line fills and
// the marks of hash items draw through it.
//
// The style's width is an integer; scaled drawing divides the requested width by it, and
// Recalc sets it to the widest item (+ 0.5, truncated) and the colour to the first free one.
//
// Every item draws its own copy of the points (items with an offset shift them in place): the
// caller's points never change, and one item's offset never reaches the next.
//
// Record: the 100-byte header, the item count (i32), then per item its type (i32) and its
// record. Reading refuses a record whose count cannot fit, whose types lie outside 0..4 or
// whose items cannot be right; the style then keeps no items.

#include <algorithm>
#include <cmath>

#include "styles/StyleItemStack.h"
#include "styles/StyleLineItem.h"
#include "styles/StyleMarkerItem.h"
#include "styles/StyleObject.h"

namespace ov {
struct LineItemKind {
    // The room a record's item may need when the items are made in place: the largest item.
    static constexpr size_t kItemRoom =
        std::max({sizeof(CStyleLineItem), sizeof(CStyleLineItemSimple), sizeof(CStyleLineItemNormal),
                  sizeof(CStyleLineItemHash), sizeof(CStyleLineItemMarker)});
    static void Free(COV_StyleLineItem* item, bool teardown) { item->Destroy(teardown); }
    static void Resize(COV_StyleLineItem* item, double width) { item->SetWidth(width); }
};
}  // namespace ov

class CStyleLine : public CStyleItemOwner<COV_StyleLine, COV_StyleLineItem, ov::LineItemKind> {
public:
    explicit CStyleLine(COV_StyleSet* set);
    CStyleLine(COV_StyleSet* set, const char* name);
    CStyleLine(COV_StyleSet* set, const ov::GUID& guid);
    // Common fields of the source, its items cloned in order.
    CStyleLine(COV_StyleSet* set, const CStyleLine& source);
    ~CStyleLine() override;

    // --- COV_StyleObject ---
    COV_StyleObject* Clone(COV_StyleSet* set) override;
    QImage* CreatePreview(CKOR* kor) override;
    void BindItemStyles(CKOR* kor) override;
    void Recalc() override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;

    // --- COV_StyleLine ---
    double GetExtent(double scale) override;
    bool IsValidExtent(double value) override;
    ov::RECT InflateRect(void* unused, ov::RECT rect, double width) override;
    COV_StyleLineItem* CreateItem(int type) override;
    COV_StyleLineItemHash* AddHash(uint32_t colour, double width, uint32_t flags, COV_StyleLine* hashStyle,
                                   double angle, double hashWidth, double offset) override;
    COV_StyleLineItemMarker* AddMarker(uint32_t colour, double width, uint32_t flags, COV_StyleMarker* markerStyle,
                                       double angle, double offset) override;
    COV_StyleLineItemNormal* AddNormal(uint32_t colour, double width, uint32_t flags, int cap, int join,
                                       double offset) override;
    COV_StyleLineItemSimple* AddSimple(uint32_t colour, double width, uint32_t flags, int dashStyle) override;
    void RemoveAll(bool teardown) override;
    void DrawSegmentScaled(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2, uint32_t colour,
                           double width) override;
    void DrawSegment(Ckor_MemoryDC* dc, int x1, int y1, int x2, int y2) override;
    void DrawPolylineD(Ckor_MemoryDC* dc, const tagOV_POINT3DD* points, int count, uint32_t colour,
                       double width) override;
    void DrawPolylineChunked(Ckor_MemoryDC* dc, const ov::POINT* points, ov::POINT* work, int count,
                             uint32_t colour, double width) override;
    void DrawPolylineScaled(Ckor_MemoryDC* dc, const ov::POINT* points, int count, uint32_t colour,
                            double width) override;
    void DrawPolyline(Ckor_MemoryDC* dc, const ov::POINT* points, int count) override;

    // width ÷ style width, or 1.0 when the style width is 0.
    double Factor(double width);

    // One chunk of the chunked drawing: the vertices [first, first + count) of the points, with
    // the first replaced by `start` and, when `hasEnd`, the point `end` appended.
    struct Chunk {
        int first;
        int count;
        ov::POINT start;
        bool hasEnd;
        ov::POINT end;
    };
    // Cuts the polyline into the chunks of the chunked drawing at period g (finite, above 0)
    // and calls visit(chunk) for each.
    template <class Visit>
    static void ForEachChunk(const ov::POINT* p, int n, double g, Visit&& visit);

protected:
    // Appends an item the style now owns; false (item destroyed) when memory is short.
    bool Append(COV_StyleLineItem* item);

private:
    // Every item, last first, draws its own copy of the points at the factor.
    void DrawCopies(Ckor_MemoryDC* dc, const ov::POINT* points, int count, ov::POINT* scratch, uint32_t colour,
                    double factor);
};

template <class Visit>
void CStyleLine::ForEachChunk(const ov::POINT* p, int n, double g, Visit&& visit)
{
    auto length = [](double ax, double ay, const ov::POINT& b) { return std::hypot(b.x - ax, b.y - ay); };
    int l = 0;
    ov::POINT start = p[0];
    while (l < n - 1) {
        // Advance g from `start` (on segment l → l + 1), skipping whole periods on long runs.
        double r = g;
        int j = l;
        bool inside = false;
        double ex = 0, ey = 0;
        for (; j < n - 1; ++j) {
            const double ax = j == l ? start.x : p[j].x, ay = j == l ? start.y : p[j].y;
            const double len = length(ax, ay, p[j + 1]);
            if (r >= len) {
                r = std::max(0.0, r - len);
            } else if (r == g) {
                r = g - (len - std::floor(len / g) * g);
            } else {
                // Never on the chunk's first segment (r is still g there): j > l, and the end lies
                // r along this segment from its first vertex.
                const double dx = double(p[j + 1].x) - p[j].x, dy = double(p[j + 1].y) - p[j].y;
                ex = p[j].x + dx * (r / len);
                ey = p[j].y + dy * (r / len);
                inside = true;
                break;
            }
        }
        Chunk chunk;
        chunk.first = l;
        chunk.start = start;
        if (inside) {
            chunk.count = j - l + 1;
            chunk.hasEnd = true;
            chunk.end = {ov::RoundMarker(ex), ov::RoundMarker(ey)};
            visit(chunk);
            l = j;
            start = chunk.end;
        } else {
            chunk.count = n - l;
            chunk.hasEnd = false;
            chunk.end = p[n - 1];
            visit(chunk);
            l = n - 1;
        }
    }
}

namespace ov {
// The kernel's maker of line styles, installed for kind 1 when the kernel loads.
CStyleObject* MakeLineStyle(COV_StyleSet* set, int kind, const GUID* guid);
}  // namespace ov
