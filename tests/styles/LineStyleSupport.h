#pragma once
// Helpers of the line-style tests: surfaces, recording styles and items, and a style manager
// whose default styles are real kernel styles.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QImage>

#include "TestStyleKinds.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "display/MemoryDC.h"
#include "styles/StyleLine.h"
#include "styles/StyleMarker.h"
#include "styles/StyleSet.h"

namespace linetest {

// A 32-bit memory surface, white with alpha 0 unless told otherwise.
struct Surface {
    Surface(int w, int h, CKOR* kor = nullptr)
        : width(w)
        , height(h)
    {
        dc = static_cast<CMemoryDC*>(Ckor_MemoryDC::CreateMemoryDC(kor));
        dc->CreateObjectMemDC(nullptr, w, h, 32);
        Clear();
    }
    ~Surface() { Ckor_MemoryDC::DeleteObject(dc); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    void Clear(uint8_t fill = 255) { std::memset(dc->GetBits(), fill, static_cast<size_t>(width) * height * 4); }
    const uint8_t* Px(int x, int yTop) const
    {
        return ov::DibRowFromTop(dc->GetBits(), dc->GetBitmapInfo()->bmiHeader, yTop) + x * 4;
    }
    // Inked: any colour byte below 128 (drawing is dark on white).
    bool Ink(int x, int y) const
    {
        const uint8_t* p = Px(x, y);
        return p[0] < 128 || p[1] < 128 || p[2] < 128;
    }
    int InkCount() const
    {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                n += Ink(x, y);
        return n;
    }
    // An upright copy for PNGs.
    QImage Upright() const
    {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), Px(0, y), static_cast<size_t>(width) * 4);
        return image;
    }
    CMemoryDC* dc;
    int width, height;
};

// Built-in styles of the fake catalogue: no counting, never removed.
class DefaultLine : public CStyleLine {
public:
    DefaultLine()
        : CStyleLine(nullptr, "Линия")
    {
        AddSimple(0x0000FF, 1.0, 0, 0);
    }
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    bool IsDefault() override { return true; }
    void SetRemoved(bool) override {}
};

class DefaultMarker : public CStyleMarker {
public:
    DefaultMarker()
        : CStyleMarker(nullptr, "Маркер")
    {
        AddSimple(0xFF0000, 6.0, 0.0, 0, 1, 0.0, 0.0);
    }
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    bool IsDefault() override { return true; }
    void SetRemoved(bool) override {}
};

class LineStyleManager : public FakeStyleManager {
public:
    LineStyleManager()
        : FakeStyleManager("/nowhere/")
    {
    }
    COV_StyleLine* GetDefaultStyleLine() override { return &realLine; }
    COV_StyleMarker* GetDefaultStyleMarker() override { return &realMarker; }
    DefaultLine realLine;
    DefaultMarker realMarker;
};

}  // namespace linetest
