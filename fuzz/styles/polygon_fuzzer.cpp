// The first byte chooses the reader: 0 one polygon-style record, 1 a style-set record whose line,
// marker and polygon styles are the kernel's own (so fills and outlines bind by GUID inside the
// set). What was read whole is written back and drawn into a 32-bit surface as one ring, as a
// path with a hole and as an ellipse, with and without a drawing frame.
#include <QGuiApplication>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "StyleFuzzHarness.h"
#include "display/MemoryDC.h"
#include "styles/StyleEffects.h"
#include "styles/StyleLine.h"
#include "styles/StyleMarker.h"
#include "styles/StylePolygon.h"
#include "styles/StyleSet.h"

namespace {

const ov::POINT kPoints[8] = {{2, 2}, {60, 4}, {58, 44}, {4, 40}, {20, 14}, {40, 14}, {40, 30}, {20, 30}};
const int kSizes[2] = {4, 4};

// Line styles draw outlines and line-fill tiles: their own limits are the line fuzzer's. Drawn
// here: styles without hash and marker items, at moderate widths.
bool ModerateLine(COV_StyleLine* line, double width)
{
    if (!line)
        return true;
    if (!(std::fabs(width) <= 64))
        return false;
    for (int i = 0; i < line->GetItemCount(); ++i) {
        COV_StyleLineItem* item = line->GetItem(i);
        if (item->GetType() == OV_LINE_ITEM_HASH || item->GetType() == OV_LINE_ITEM_MARKER ||
            !(std::fabs(item->GetBaseWidth()) <= 64))
            return false;
    }
    return true;
}

// Marker tiles are up to 1024 pixels a side; effects blur in time that grows with their canvas
// (see the marker fuzzer). Drawn here: small markers without large effect canvases.
bool ModerateMarker(COV_StyleMarker* marker, double size)
{
    if (!marker)
        return true;
    if (!(std::fabs(size) <= 64))
        return false;
    for (int i = 0; i < marker->GetItemCount(); ++i) {
        int cw = 0, ch = 0;
        CStyleEffects(marker->GetItem(i)->GetEffects()).GetCanvasSize(&cw, &ch);
        if (cw > 160 || ch > 160)
            return false;
    }
    ov::RECT r{};
    const ov::POINT origin{0, 0};
    marker->GetBoundRect(&r, nullptr, &origin, 1, size, true, false);
    return int64_t{r.right} - r.left <= 128 && int64_t{r.bottom} - r.top <= 128;
}

bool Moderate(CStylePolygon* style)
{
    bool ok = true;
    for (int i = 0; ok && i < style->GetItemCount(); ++i) {
        COV_StylePolygonItem* item = style->GetItem(i);
        COV_StyleLine* outline = item->GetOutlineStyle();
        ok = ModerateLine(outline, item->GetWidth());
        if (outline)
            outline->Release();
        if (COV_StylePolygonItemLine* fill = item->GetLineItem()) {
            COV_StyleLine* line = fill->GetLineStyle();
            ok = ok && ModerateLine(line, fill->GetLineWidth());
            if (line)
                line->Release();
        }
        if (COV_StylePolygonItemMarker* fill = item->GetMarkerItem()) {
            COV_StyleMarker* marker = fill->GetMarkerStyle();
            ok = ok && ModerateMarker(marker, fill->GetMarkerSize());
            if (marker)
                marker->Release();
        }
    }
    return ok;
}

void Draw(CStylePolygon* style, Ckor_MemoryDC* dc)
{
    if (!Moderate(style))
        return;
    const VECTOR_DRAW_FRAME frame{{0, 0, 40, 30}, {2, 2, 60, 44}, 1};
    style->DrawPolygon(dc, kPoints, 4, kPoints, 4, nullptr);
    style->DrawPolygonEx(dc, kPoints, 4, kPoints, 4, 0xFF, 3.0, &frame);
    style->DrawPath(dc, kPoints, kSizes, 2, kPoints, kSizes, &frame);
    style->DrawEllipseEx(dc, {5, 6, 50, 40}, 0xFF00, 2.0, &frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_polygon";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    static const bool installed = [] {
        ov::SetStyleMaker(OV_STYLE_LINE, &ov::MakeLineStyle);
        ov::SetStyleMaker(OV_STYLE_MARKER, &ov::MakeMarkerStyle);
        ov::SetStyleMaker(OV_STYLE_POLYGON, &ov::MakePolygonStyle);
        return true;
    }();
    (void)installed;
    fuzz::StyleOrSet<CStylePolygon>(data, size, OV_STYLE_POLYGON, &CStyleSet::GetPolygonCount,
                                    &CStyleSet::GetPolygon, &Draw);
    return 0;
}
