// The first byte chooses the reader: 0 one line-style record, 1 a style-set record whose line
// and marker styles are the kernel's own (so hash and marker items bind by GUID inside the
// set). The rest is the record. What was read whole is written back and drawn along a small
// polyline into a 32-bit surface, chunked and at a factor.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "StyleFuzzHarness.h"
#include "display/MemoryDC.h"
#include "styles/StyleLine.h"
#include "styles/StyleMarker.h"
#include "styles/StyleSet.h"

namespace {

const ov::POINT kPath[] = {{2, 30}, {20, 4}, {40, 40}, {40, 40}, {60, 10}};
constexpr int kPathCount = 5;

// Marks drawn through marks multiply with every level; the nesting limit has its own tests.
// Drawn here: styles whose hash items draw with styles that hold no hash items themselves, at
// moderate widths, stamps and end-marker sizes.
bool Moderate(CStyleLine* line)
{
    for (int i = 0; i < line->GetItemCount(); ++i) {
        COV_StyleLineItem* item = line->GetItem(i);
        if (!(std::fabs(item->GetBaseWidth()) <= 64))
            return false;
        COV_StyleLineProperty* property = nullptr;
        if (COV_StyleLineItemNormal* normal = item->GetItemNormal())
            property = normal->GetLineProperty();
        else if (COV_StyleLineItemHash* hash = item->GetItemHash())
            property = hash->GetLineProperty();
        else if (COV_StyleLineItemMarker* marker = item->GetItemMarker())
            property = marker->GetLineProperty();
        if (property && !(std::fabs(property->GetStartSize()) <= 256 && std::fabs(property->GetEndSize()) <= 256))
            return false;
        // Stamps up to 4096 pixels a side are drawn at every position: keep them small here.
        if (COV_StyleLineItemMarker* placed = item->GetItemMarker())
            if (COV_StyleMarker* marker = placed->GetMarkerStyle()) {
                ov::RECT r{};
                const ov::POINT origin{0, 0};
                marker->GetBoundRect(&r, nullptr, &origin, 0, item->GetBaseWidth(), true, false);
                marker->Release();
                if (int64_t{r.right} - r.left > 128 || int64_t{r.bottom} - r.top > 128)
                    return false;
            }
        if (COV_StyleLineItemHash* hash = item->GetItemHash()) {
            if (!(std::fabs(hash->GetHashWidth()) <= 64))
                return false;
            if (COV_StyleLine* marks = hash->GetLineStyle()) {
                bool nested = false;
                for (int j = 0; j < marks->GetItemCount(); ++j)
                    nested |= marks->GetItem(j)->GetType() == OV_LINE_ITEM_HASH;
                marks->Release();
                if (nested)
                    return false;
            }
        }
    }
    return true;
}

void Draw(CStyleLine* line, Ckor_MemoryDC* dc)
{
    if (!Moderate(line))
        return;
    std::vector<ov::POINT> work(kPathCount);
    line->DrawPolylineChunked(dc, kPath, work.data(), kPathCount, 0x00FF00, line->GetWidth());
    line->DrawPolylineScaled(dc, kPath, kPathCount, 0x0000FF, 2.0 * line->GetWidth() + 1);
    line->DrawSegment(dc, 0, 0, 63, 47);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = [] {
        ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
        ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
        return true;
    }();
    (void)installed;
    fuzz::StyleOrSet<CStyleLine>(data, size, OV_STYLE_LINE, &CStyleSet::GetLineCount, &CStyleSet::GetLine, &Draw);
    return 0;
}
