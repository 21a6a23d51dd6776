#pragma once
// What the line and polygon fuzz targets share: the first byte of the input chooses between one
// style record read into a style of a fresh set and a whole style-set record; what was read
// whole is written back and handed to the target's own draw on a small 32-bit surface.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/MemoryDC.h"
#include "styles/StyleSet.h"

namespace fuzz {

inline void WriteBack(COV_StyleObject* style)
{
    const int size = style->Serialize(nullptr, nullptr, 0, 0, 0);
    if (size <= 0)
        return;
    std::vector<uint8_t> out(static_cast<size_t>(size));
    style->Serialize(nullptr, out.data(), 0, 0, out.size());
}

// One record of kind `kind` read into a style the set creates; its items may name the style
// itself, so they are bound before it is written back and drawn.
template <class Kernel, class Draw>
void OneStyle(const uint8_t* data, size_t size, int kind, Draw draw)
{
    std::vector<uint8_t> bytes(data, data + size);
    auto* set = new CStyleSet;
    auto* style = dynamic_cast<Kernel*>(set->CreateStyle(kind));
    if (style && style->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()) > 0) {
        style->BindItemStyles(nullptr);
        WriteBack(style);
        draw(style);
    }
    set->RemoveAll();
    delete set;
}

// A whole set record, written back; then each style of the set that `count` and `get` reach and
// that is the kernel's own is drawn.
template <class Kernel, class Style, class Draw>
void WholeSet(const uint8_t* data, size_t size, int (CStyleSet::*count)(), Style* (CStyleSet::*get)(int),
              Draw draw)
{
    std::vector<uint8_t> bytes(data, data + size);
    auto* set = new CStyleSet;
    if (set->Serialize(nullptr, bytes.data(), 1, 0, bytes.size()) > 0) {
        std::vector<uint8_t> out(static_cast<size_t>(set->Serialize(nullptr, nullptr, 0, 0, 0)));
        set->Serialize(nullptr, out.data(), 0, 0, out.size());
        for (int i = 0; i < (set->*count)(); ++i)
            if (Style* style = (set->*get)(i)) {
                if (auto* kernel = dynamic_cast<Kernel*>(style))
                    draw(kernel);
                style->Release();
            }
    }
    // Styles may name each other: the outright teardown frees such cycles.
    set->RemoveAll();
    delete set;
}

// The body of a target: inputs of 1 byte to 64 KiB; an even first byte reads one style, an odd
// one a whole set, both drawing into a 64 x 48 surface.
template <class Kernel, class Style, class Draw>
void StyleOrSet(const uint8_t* data, size_t size, int kind, int (CStyleSet::*count)(),
                Style* (CStyleSet::*get)(int), Draw draw)
{
    if (size < 1 || size > (1u << 16))
        return;
    Ckor_MemoryDC* dc = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    if (dc->CreateObjectMemDC(nullptr, 64, 48, 32) == 1) {
        const auto drawn = [&](Kernel* style) { draw(style, dc); };
        if (data[0] % 2 == 0)
            OneStyle<Kernel>(data + 1, size - 1, kind, drawn);
        else
            WholeSet<Kernel>(data + 1, size - 1, count, get, drawn);
    }
    Ckor_MemoryDC::DeleteObject(dc);
}

}  // namespace fuzz
