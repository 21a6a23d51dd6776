#pragma once
// Independent block cursors over one raster layer, one per worker thread, that read blocks of
// the same raster at once without the edit store's per-level block locks. Over an edit-mode
// raster each cursor maps the raster's paged memory through a window of its own and returns
// pointers straight into it; over a read-through raster each cursor is a private block buffer
// that the raster fills on request.
//
// While a stream object exists over an edit-mode raster it holds the raster's paged memory for
// reading (taken once, when the cursors are made, and given back by Clear), so a writer on that
// memory waits for Clear. A raster read through a stream must not be written through the block
// interface at the same time. Plug-ins construct and destroy stream objects themselves, so the
// fields and their order are part of the interface.

#include <cstdint>

class Ckor_Raster;
class Ckor_VMStream;

class Ckor_RasterStream {
public:
    // At least one cursor.
    Ckor_RasterStream(Ckor_Raster* raster, int cursors);
    ~Ckor_RasterStream();
    Ckor_RasterStream(const Ckor_RasterStream&) = delete;
    Ckor_RasterStream& operator=(const Ckor_RasterStream&) = delete;

    // Edit mode: the block inside the cursor's window, valid until the same cursor is asked
    // again; a band or level outside the raster throws std::out_of_range, a block outside the
    // level or one that cannot be mapped gives null. Read-through: the block copied into the
    // cursor's buffer. Null for a cursor outside 0..count - 1.
    char* Get_lpBlock(int cursor, int band, int level, int64_t column, int64_t row);
    // The block through the band's display gradient, in the cursor's own buffer (made on the
    // cursor's first call).
    char* Get_lpBlockGrad(int cursor, int band, int level, int64_t column, int64_t row);
    // Releases every window and buffer and the memory's read hold.
    void Clear();

    int GetCount() const { return m_nCount; }

protected:
    // 0 when the raster has no edit store, else 1.
    int Init(int cursors);
    // A buffer of the raster's largest block for every cursor; 0 without a raster.
    int InitBuf();

    int32_t m_nCount = 0;
    Ckor_Raster* m_pRaster = nullptr;
    Ckor_VMStream** m_pStreams = nullptr;
    char** m_pBuffers = nullptr;

private:
    // The cursor's own buffer, made when it has none; null when it cannot be had.
    char* Buffer(int cursor);
    int64_t LargestBlock() const;
    static void CheckLayout();
};
