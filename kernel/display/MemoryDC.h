#pragma once
// Off-screen drawing surfaces: a bottom-up DIB section in a memory device context, a painter
// on the same bytes, a grid of 256 by 256 pixel tiles that remembers which tiles hold
// up-to-date content, and, for a surface that holds one layer of a view, the layer's blend
// mode, opacity, transparency colour and alpha flag, and an optional mask.
//
// Ckor_MemoryDC is what the program and the plug-ins see; every Ckor_MemoryDC is a CMemoryDC.
// Surfaces are made by CreateMemoryDC (or by the compositor) and freed by DeleteObject.
//
// Rectangles are top-down surface coordinates with inclusive right and bottom; rectangle row
// y lies in memory row (height - 1 - y).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "display/DeviceContext.h"
#include "platform/Dib.h"
#include "raster/ColorProfile.h"

class CKOR;
class CMemoryDC;
class CViewCompositor;
class Ckor_Layer;

// What a scroll of the view changes (client coordinates, inclusive edges).
struct VIEW_SCROLL_INFO {
    int count;          // exposed rectangles: 0 nothing moved, 1 or 2
    int64_t dx;         // remembered origin x - current origin x: how far the old image moves right
    int64_t dy;         // the same for y: how far it moves down
    ov::RECT exposed[2];
    ov::RECT shifted;   // the client rectangle moved by the delta; all zero when nothing stays
    ov::RECT kept;      // the part of the client rectangle that still shows old content
};

class Ckor_MemoryDC {
public:
    Ckor_MemoryDC(const Ckor_MemoryDC&) = delete;
    Ckor_MemoryDC& operator=(const Ckor_MemoryDC&) = delete;

    // A new surface for the context; null when memory is short.
    static Ckor_MemoryDC* CreateMemoryDC(CKOR* kor);
    // Attaches a device context compatible with dc (no owner) and sizes the surface: 1 made,
    // 0 already of that size and depth, -1 failure.
    int CreateObjectMemDC(CDC* dc, int width, int height, int bitCount);
    // Destroys and frees the surface. The static form does nothing for null.
    void DeleteObject();
    static void DeleteObject(Ckor_MemoryDC* surface);

    CDC* GetPtrDC();
    // The DIB section; null when detached, not yet sized or sizing failed.
    HBITMAP GetHBmp();
    // The caller takes the DIB section (and frees it with ov::DeleteBitmap); the surface keeps
    // drawing into it until it is released.
    void DetachHBmp();
    unsigned char* GetBits();
    ov::BITMAPINFO* GetBitmapInfo();
    // Made anew whenever the section is; null before the first sizing, after a failed one and
    // for depths other than 8, 24 and 32 bits.
    COV_Graphics* GetGraphics();
    CKOR* GetKor();
    // The transparency colour, 0x00BBGGRR.
    uint32_t GetRGBOpacity();
    // A surface has no background surface: always null.
    Ckor_MemoryDC* GetBkMemoryDC() { return nullptr; }

    // Fills a rectangle (null: all) with a colour (null: the transparency colour); a 32-bit
    // pixel gets alpha 0. The rectangle is clamped to the surface.
    void FillColor(const ov::RECT* rect, const uint32_t* colour);
    // Copies a block of this surface to another device context (clipped to both).
    int FlushDC(CDC* dst, int x, int y, int cx, int cy, int xSrc, int ySrc, uint32_t rop);
    int FlushDC(CDC* dst, const ov::RECT* rect, uint32_t rop);
    // Translates the pixels of a rectangle (null: all; clamped to the surface) in place through
    // a colour transform. 24- and 32-bit surfaces only; alpha is kept.
    void TransformToProfile(HTRANSFORM transform, const ov::RECT* rect);

    // The tile range a rectangle touches, clamped to the grid.
    void GetRectBlocks(const ov::RECT& rect, ov::RECT* blocks);
    int GetNumBlocksWidth();
    int GetNumBlocksHeight();

    int IsAlphaEnable();
    void SetAlphaEnable(int on);

    // A new mask hides everything (all bytes 0); 0 when it cannot be made.
    int CreateMask();
    void RemoveMask();
    int IsMaskEnable();
    // One byte per pixel, rows top-down (y * width + x).
    unsigned char* GetMaskBits();
    int GetMaskWidth();
    int GetMaskHeight();
    Ckor_MemoryDC* GetMaskDC();

protected:
    Ckor_MemoryDC() = default;
    ~Ckor_MemoryDC() = default;

private:
    CMemoryDC* Impl();
};

class CMemoryDC : public Ckor_MemoryDC {
public:
    explicit CMemoryDC(CKOR* kor);
    ~CMemoryDC();

    // --- Device context and sizing ---
    // Sets the owner (whose background colour becomes the transparency colour) and attaches a
    // device context compatible with dc. Called once per surface.
    void AttachDC(CDC* dc, CViewCompositor* owner);
    // 1 re-created, 0 unchanged, -1 failure (then width and height are 0 and there is no
    // bitmap, no bits and no painter).
    int SetSize(int width, int height, int bitCount);
    // Frees the painter, the device context's bitmap (unless detached) and the mask.
    void Release();
    int GetWidth() const { return m_info.bmiHeader.biWidth; }
    int GetHeight() const { return m_info.bmiHeader.biHeight; }
    int GetBitCount() const { return m_info.bmiHeader.biBitCount; }
    int GetStride() const { return m_stride; }
    bool HasBitmap() const { return m_bits != nullptr; }
    CViewCompositor* GetOwner() const { return m_owner; }

    // --- Layer binding ---
    void ResetBinding(Ckor_Layer* layer);
    void BindLayer(Ckor_Layer* layer);
    void SetKeyColour(uint32_t colour) { m_keyColour = colour; }
    void SetRedrawAlways(int flag);
    int GetRedrawAlways() const { return m_redrawAlways.load(); }
    int IsKeyColourOn() const { return m_keySwitch; }
    int GetBlendMode() const { return m_blendMode; }
    int GetOpacity() const { return m_opacity; }
    Ckor_Layer* GetBoundLayer() const { return m_layer; }
    // Keys the colour (null: the transparency colour) out of the alpha of a 32-bit surface.
    void ApplyKeyColour(const ov::RECT* rect, const uint32_t* colour);
    // The surface to blend from: this one without a mask, else the mask surface holding the
    // masked copy of the rectangle.
    CMemoryDC* ApplyMask(int left, int top, int right, int bottom);

    // --- Tile grid ---
    static constexpr int kTileSize = 256;
    static int CountTiles(int width, int height, int* columns, int* rows);
    void ResizeTileGrid(int width, int height);
    int GetTileState(int column, int row);
    // 0 while the redraw-always flag is set.
    int IsTileValid(int column, int row);
    void SetTileState(int column, int row, int state);
    void InvalidateAllTiles();
    ov::RECT GetTileRect(int column, int row, const ov::RECT& base) const;
    void SetTilesInRect(const ov::RECT& ignored, const ov::RECT& rect, int state);
    int IsTileInside(int column, int row, const ov::RECT& base, const ov::RECT& r) const;
    int GetTileCount() const { return m_count.load(); }
    // Drawing a tile while other threads invalidate: the ticket taken before the drawing lets
    // FinishTile mark the tile valid only when no invalidation reached it in between.
    uint64_t BeginTile(int column, int row);
    int FinishTile(int column, int row, uint64_t ticket);

    // --- Scroll reuse ---
    int ApplyScroll(const VIEW_SCROLL_INFO* info, int fill);
    // dy counts memory rows (bottom-up). `within` (columns and memory rows, inclusive), when
    // given, limits the pixels moved into.
    void ScrollBits(int64_t dx, int64_t dy, const ov::RECT* within = nullptr);
    // The rectangle about the valid tiles (in `base`'s coordinates); false when none is valid.
    bool ValidTilesBounds(const ov::RECT& base, ov::RECT* bounds);
    void ScrollTiles(const ov::RECT& base, const ov::RECT& kept, int64_t dx, int64_t dy);

private:
    friend class Ckor_MemoryDC;

    void ClampToSurface(const ov::RECT* rect, ov::RECT* out, bool* empty) const;
    void FreeTiles();
    // Under the lock: a state changes to 0 and its ticket moves on.
    void InvalidateLocked(int index);

    // Tile grid.
    int m_capacity = 0;
    int m_tileWidth = kTileSize;
    int m_tileHeight = kTileSize;
    std::atomic<int> m_columns{0};
    std::atomic<int> m_rows{0};
    std::atomic<int> m_count{0};
    std::unique_ptr<std::atomic<int>[]> m_states;
    std::unique_ptr<int[]> m_scratch;
    std::unique_ptr<uint64_t[]> m_tickets;
    std::mutex m_tileLock;

    CKOR* m_kor;
    CViewCompositor* m_owner = nullptr;
    Ckor_Layer* m_layer = nullptr;
    std::unique_ptr<COV_Graphics> m_graphics;
    CDC m_dc;
    HBITMAP m_bitmap = nullptr;     // owned unless detached
    HBITMAP m_section = nullptr;    // the section the device context draws into
    ov::BITMAPINFO m_info{};
    unsigned char* m_bits = nullptr;
    int m_stride = 0;
    uint32_t m_keyColour = 0;
    int m_blendMode = 0;
    int m_opacity = 255;
    int m_previousKeySwitch = 0;
    int m_keySwitch = 0;
    int m_alpha = 1;
    std::atomic<int> m_redrawAlways{0};
    unsigned char* m_maskBits = nullptr;
    CMemoryDC* m_maskDC = nullptr;
};
