#pragma once
// The layers panel's cache of layer miniatures, indexed by layer index (0 = bottom). An entry
// owns its picture when `owned` is set; otherwise the picture stays its layer object's.

#include <vector>

namespace ov {
class DibPicture;
}

struct LAYER_BITMAP {
    ov::DibPicture* bitmap = nullptr;
    int owned = 0;
};

class CLayerBitmaps {
public:
    CLayerBitmaps() = default;
    ~CLayerBitmaps();
    CLayerBitmaps(const CLayerBitmaps&) = delete;
    CLayerBitmaps& operator=(const CLayerBitmaps&) = delete;

    void Clear();
    // Null for an index at or past the end.
    ov::DibPicture* GetBitmap(int index) const;
    // Replaces (freeing an owned picture) or stores, growing the array; 1.
    int SetBitmap(int index, ov::DibPicture* bitmap, int owned);
    void InsertAt(int index, LAYER_BITMAP entry);
    void RemoveBitmap(int index);
    int SwapBitmaps(int i, int j);
    // Takes the entry out of `from` and puts it at `to`, as the layer list moves a layer.
    void MoveBitmap(int from, int to);
    int GetSize() const { return static_cast<int>(m_entries.size()); }

private:
    static void Free(LAYER_BITMAP& entry);
    bool InRange(int index) const { return index >= 0 && index < GetSize(); }

    std::vector<LAYER_BITMAP> m_entries;
};
