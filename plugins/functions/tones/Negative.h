#pragma once
// The negative: each value v of an edit band becomes minimum + maximum - v within the band's
// display range, moved by the share of the pixel inside the active selection.

#include <cstddef>
#include <cstdint>

class CKOR;
class Ckor_Document;
struct OV_PARAM;

// What "NegativeСom" may be handed in the first message word: the document, the layer and one
// band (-1 for every edit band).
struct NEGATIVE_TARGET {
    Ckor_Document* document;
    int32_t layer;
    int32_t band;
};
static_assert(offsetof(NEGATIVE_TARGET, document) == 0);
static_assert(offsetof(NEGATIVE_TARGET, layer) == 8);
static_assert(offsetof(NEGATIVE_TARGET, band) == 12);
static_assert(sizeof(NEGATIVE_TARGET) == 16);

namespace tones {

// The execute callback of "Negative" and "NegativeСom".
bool Negative(CKOR* context, OV_PARAM* param);

}  // namespace tones
