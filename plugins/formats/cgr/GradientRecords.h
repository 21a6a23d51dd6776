#pragma once
// The records through which the tone functions hand their gradients to the gradient format and
// get them back: one gradient, and the data block of a gradient file's "GRADIENT" object. They
// pass in memory between the two plug-ins, which do not link to each other; the pointers are
// 8 bytes here, so the sizes follow them. Names are Windows-1251, zero-terminated.

#include <cstddef>
#include <cstdint>

// One gradient: `count` colour words 0x00RRGGBB at `colors`, owned by whoever holds the record.
struct GRADIENT_FILE_ITEM {
    int32_t index;
    char name[128];
    int32_t reserved;
    int32_t count;
    uint32_t* colors;
};
static_assert(offsetof(GRADIENT_FILE_ITEM, index) == 0);
static_assert(offsetof(GRADIENT_FILE_ITEM, name) == 4);
static_assert(offsetof(GRADIENT_FILE_ITEM, reserved) == 132);
static_assert(offsetof(GRADIENT_FILE_ITEM, count) == 136);
static_assert(offsetof(GRADIENT_FILE_ITEM, colors) == 144);
static_assert(sizeof(GRADIENT_FILE_ITEM) == 152);

// The file: its name without folder and extension, the number of gradients (while writing: 0
// for the header call, 1 for each item call) and the colours per gradient; `item` is the
// gradient that an item call appends, null for the header call.
struct GRADIENT_FILE_HEADER {
    char name[128];
    int32_t reserved1;
    int32_t reserved2;
    int32_t count;
    int32_t reserved3;
    int32_t rampSize;
    GRADIENT_FILE_ITEM* item;
};
static_assert(offsetof(GRADIENT_FILE_HEADER, name) == 0);
static_assert(offsetof(GRADIENT_FILE_HEADER, reserved1) == 128);
static_assert(offsetof(GRADIENT_FILE_HEADER, reserved2) == 132);
static_assert(offsetof(GRADIENT_FILE_HEADER, count) == 136);
static_assert(offsetof(GRADIENT_FILE_HEADER, reserved3) == 140);
static_assert(offsetof(GRADIENT_FILE_HEADER, rampSize) == 144);
static_assert(offsetof(GRADIENT_FILE_HEADER, item) == 152);
static_assert(sizeof(GRADIENT_FILE_HEADER) == 160);

namespace ov {
// The object class of a gradient file and its extension.
constexpr const char* kGradientClass = "GRADIENT";
constexpr const char* kGradientExtension = "cgr";
// Colours a stored gradient may have.
constexpr int32_t kGradientMinColors = 2;
constexpr int32_t kGradientMaxColors = 65536;
}  // namespace ov
