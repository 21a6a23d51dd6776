// A text-style record: read into a style of a set, written back when read whole, measured, and
// drawn with its shadow into a small 32-bit surface. Background records are read and written;
// their styles stay unbound, since no set holds them.
#include <QGuiApplication>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/PolygonD.h"
#include "display/MemoryDC.h"
#include "styles/StyleSet.h"
#include "styles/StyleText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_text";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    ov::SetStyleMaker(OV_STYLE_TEXT, &ov::MakeTextStyle);
    std::vector<uint8_t> bytes(data, data + size);
    CStyleSet set;
    auto* style = dynamic_cast<CStyleText*>(set.CreateStyle(OV_STYLE_TEXT));
    if (!style)
        return 0;
    const int used = style->Serialize(nullptr, bytes.data(), 1, 0, bytes.size());
    if (used <= 0)
        return 0;
    style->BindItemStyles(nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(style->Serialize(nullptr, nullptr, 0, 0, 0)));
    if (style->Serialize(nullptr, out.data(), 0, 0, out.size()) != static_cast<int>(out.size()))
        std::abort();
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    // Fonts are rasterised in time that grows with their size: draw moderate sizes only.
    const int width = style->GetWidth();
    if (dc && dc->CreateObjectMemDC(nullptr, 64, 64, 32) == 1 && width >= -96 && width <= 96) {
        ov::RECT bounds;
        style->GetTextBounds(&bounds, dc, 32, 32, "Text", 4, width, 30.0);
        std::unique_ptr<COV_PolygonD> outline(style->GetTextOutline(dc, 32, 32, "Text", 4, width, 30.0, 2.0));
        style->DrawText(dc, 32, 32, "Text", 4);
        style->DrawTextScaled(dc, 32, 32, "Text", 4, 0xFF, 12.0, -45.0);
    }
    Ckor_MemoryDC::DeleteObject(dc);
    return 0;
}
