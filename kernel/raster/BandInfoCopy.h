#pragma once
// One band to paste into a raster with Ckor_Raster::CopyBands: the document and layer that hold
// the source raster and the index of the band in it. An in-memory record between the layers
// panel and the kernel: its fields keep their order and the pointers their platform size.

#include <cstddef>
#include <cstdint>

class Ckor_Document;
class Ckor_Layer;

struct RE_BAND_INFO_COPY {
    Ckor_Document* document;
    Ckor_Layer* layer;
    int32_t band;
};
static_assert(offsetof(RE_BAND_INFO_COPY, document) == 0);
static_assert(offsetof(RE_BAND_INFO_COPY, layer) == sizeof(void*));
static_assert(offsetof(RE_BAND_INFO_COPY, band) == 2 * sizeof(void*));
static_assert(sizeof(RE_BAND_INFO_COPY) == 3 * sizeof(void*));
