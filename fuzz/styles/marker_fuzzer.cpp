// A marker-style record: read, written back when read whole, measured and drawn into a small
// 32-bit surface, so that every value a record can hold reaches the items' drawing.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/MemoryDC.h"
#include "styles/StyleEffects.h"
#include "styles/StyleMarker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_marker";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    std::vector<uint8_t> bytes(data, data + size);
    CStyleMarker* style = new CStyleMarker(nullptr);
    if (style->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()) > 0) {
        std::vector<uint8_t> out(static_cast<size_t>(style->Serialize(nullptr, nullptr, 0, 0, 0)));
        style->Serialize(nullptr, out.data(), 0, 0, out.size());
        Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
        if (dc && dc->CreateObjectMemDC(nullptr, 64, 64, 32) == 1) {
            ov::RECT bound;
            const ov::POINT anchor{32, 32};
            style->GetBoundRect(&bound, dc, &anchor, 0, 12.0, true, true);
            // Effects blur with exact weights on a canvas that grows by four times the effect's
            // size, in time that grows with the canvas area times the blur's reach: a legal
            // marker of a few pixels with a shadow of size 255 blurs a 550-pixel canvas, over
            // ten seconds under the sanitizers and the fuzzer's counters. Only moderate bounds
            // and effect canvases are drawn, so the fuzzer keeps its pace.
            bool smallEffects = true;
            for (int i = 0; i < style->GetItemCount(); ++i) {
                COV_StyleMarkerItem* item = style->GetItem(i);
                int cw = 0;
                int ch = 0;
                if (item)
                    CStyleEffects(item->GetEffects()).GetCanvasSize(&cw, &ch);
                smallEffects = smallEffects && cw <= 160 && ch <= 160;
            }
            const auto moderate = [smallEffects](const ov::RECT& r) {
                const int64_t bw = int64_t{r.right} - r.left;
                const int64_t bh = int64_t{r.bottom} - r.top;
                return smallEffects && bw >= 0 && bh >= 0 && bw <= 512 && bh <= 512;
            };
            // Size 0 measures the marker at its own size, as Draw draws it.
            ov::RECT own;
            style->GetBoundRect(&own, dc, &anchor, 0, 0.0, true, true);
            if (moderate(own))
                style->Draw(dc, 32, 32);
            if (moderate(bound))
                style->DrawScaled(dc, 32, 32, 0xFF, 12.0, 30.0);
        }
        Ckor_MemoryDC::DeleteObject(dc);
    }
    style->Release();
    return 0;
}
