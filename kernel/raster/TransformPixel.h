#pragma once
// Per-band tables of evenly spaced band values across each band's display range, with an on/off
// flag per band: the value axis of the tone functions' per-band transfers (entry i of a band's
// table is the band value that level i stands for).

#include <cstddef>
#include <cstdint>

class Ckor_Raster;

class COV_TransformPixel {
public:
    // One band. The values pointer is 8 bytes here, so the entry is 40 bytes with its fields
    // in their fixed order.
    struct Entry {
        int32_t active;
        double minimum;
        double maximum;
        int32_t count;
        double* values;
    };

    COV_TransformPixel() = default;
    ~COV_TransformPixel() { Clear(); }
    COV_TransformPixel(const COV_TransformPixel&) = delete;
    COV_TransformPixel& operator=(const COV_TransformPixel&) = delete;

    // Tables of `count` values for every band of the raster; a count below 1 means the largest
    // level count of the view band's display tables.
    void Init(Ckor_Raster* raster, int count);
    void Clear();
    int GetCount() const { return m_count; }
    // 0 and null for a band outside the bands.
    int GetVectorSize(int band) const;
    double* GetVector(int band) const;
    int GetActive(int band) const;
    // One band's flag, or every band's for a negative index; nothing at or beyond the count.
    void SetActive(int band, int value);

private:
    int32_t m_count = 0;
    Entry* m_entries = nullptr;
};
static_assert(offsetof(COV_TransformPixel::Entry, minimum) == 8);
static_assert(offsetof(COV_TransformPixel::Entry, count) == 24);
static_assert(offsetof(COV_TransformPixel::Entry, values) == 32);
static_assert(sizeof(COV_TransformPixel::Entry) == 40);
