/*
 * Keeps a drawing surface: a DIB section, the device context it is selected into and the painter
 * that draws on its bytes, with an optional mask. The exported calls forward to CMemoryDC, which
 * holds the state. AttachDC comes first, SetSize then makes the bitmap and painter, and BindLayer
 * takes blend mode, opacity and key colour from a layer. Rectangles are top-down with inclusive
 * edges and go through ClampToSurface before pixels are touched directly. A mask is a byte plane
 * plus a second surface of the same size, into which ApplyMask puts a masked copy.
 */
#include "display/MemoryDC.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "context/Layer.h"
#include "context/LayerObject.h"
#include "core/Attributes.h"
#include "display/ViewCompositor.h"

// --- Exported interface --------------------------------------------------------------------

CMemoryDC* Ckor_MemoryDC::Impl() { return static_cast<CMemoryDC*>(this); }

// Null when memory is short. The caller owns the surface and ends it with DeleteObject.
Ckor_MemoryDC* Ckor_MemoryDC::CreateMemoryDC(CKOR* kor)
{
    return new (std::nothrow) CMemoryDC(kor);
}

// Attaches without an owner, so the key colour stays as it was. The result is SetSize's: 1 for a
// new bitmap, 0 for an unchanged size, -1 on failure.
int Ckor_MemoryDC::CreateObjectMemDC(CDC* dc, int width, int height, int bitCount)
{
    Impl()->AttachDC(dc, nullptr);
    return Impl()->SetSize(width, height, bitCount);
}

void Ckor_MemoryDC::DeleteObject() { delete Impl(); }

void Ckor_MemoryDC::DeleteObject(Ckor_MemoryDC* surface)
{
    if (surface)
        surface->DeleteObject();
}

CDC* Ckor_MemoryDC::GetPtrDC() { return &Impl()->m_dc; }
HBITMAP Ckor_MemoryDC::GetHBmp() { return Impl()->m_bitmap; }
// From here on the surface no longer frees the bitmap, but its bits pointer, device context and
// painter still refer to it. Whoever took the bitmap must keep it until the surface is destroyed
// or resized.
void Ckor_MemoryDC::DetachHBmp() { Impl()->m_bitmap = nullptr; }
unsigned char* Ckor_MemoryDC::GetBits() { return Impl()->m_bits; }
ov::BITMAPINFO* Ckor_MemoryDC::GetBitmapInfo() { return &Impl()->m_info; }
COV_Graphics* Ckor_MemoryDC::GetGraphics() { return Impl()->m_graphics.get(); }
CKOR* Ckor_MemoryDC::GetKor() { return Impl()->m_kor; }
uint32_t Ckor_MemoryDC::GetRGBOpacity() { return Impl()->m_keyColour; }
int Ckor_MemoryDC::GetNumBlocksWidth() { return Impl()->m_columns.load(); }
int Ckor_MemoryDC::GetNumBlocksHeight() { return Impl()->m_rows.load(); }
int Ckor_MemoryDC::IsAlphaEnable() { return Impl()->m_alpha; }
void Ckor_MemoryDC::SetAlphaEnable(int on) { Impl()->m_alpha = on; }
// A mask counts only when both halves exist, the byte plane and the second surface.
int Ckor_MemoryDC::IsMaskEnable() { return Impl()->m_maskBits && Impl()->m_maskDC ? 1 : 0; }
unsigned char* Ckor_MemoryDC::GetMaskBits() { return Impl()->m_maskBits; }
int Ckor_MemoryDC::GetMaskWidth() { return Impl()->GetWidth(); }
int Ckor_MemoryDC::GetMaskHeight() { return Impl()->GetHeight(); }
Ckor_MemoryDC* Ckor_MemoryDC::GetMaskDC() { return Impl()->m_maskDC; }

// A null rectangle fills the whole surface and a null colour means the key colour. The fourth byte
// is written as 0, so at 32 bits the filled area has zero alpha.
void Ckor_MemoryDC::FillColor(const ov::RECT* rect, const uint32_t* colour)
{
    CMemoryDC* self = Impl();
    if (!self->m_bits)
        return;
    const uint32_t c = colour ? *colour : self->m_keyColour;
    ov::RECT r;
    bool empty;
    self->ClampToSurface(rect, &r, &empty);
    if (empty)
        return;
    const int b = self->GetBitCount() / 8;
    const uint8_t pattern[4] = {ov::GetBValue(c), ov::GetGValue(c), ov::GetRValue(c), 0};
    const ov::BITMAPINFOHEADER& h = self->m_info.bmiHeader;
    const int64_t width = int64_t{r.right} - r.left + 1;
    uint8_t* first = ov::DibRowFromTop(self->m_bits, h, r.top) + int64_t{r.left} * b;
    // One row pixel by pixel, the others copied from it.
    for (int64_t x = 0; x < width; ++x)
        std::memcpy(first + x * b, pattern, static_cast<size_t>(b));
    for (int y = r.top + 1; y <= r.bottom; ++y)
        std::memcpy(ov::DibRowFromTop(self->m_bits, h, y) + int64_t{r.left} * b, first,
                    static_cast<size_t>(width * b));
}

int Ckor_MemoryDC::FlushDC(CDC* dst, int x, int y, int cx, int cy, int xSrc, int ySrc, uint32_t rop)
{
    return BitBlt(dst, x, y, cx, cy, &Impl()->m_dc, xSrc, ySrc, rop);
}

int Ckor_MemoryDC::FlushDC(CDC* dst, const ov::RECT* rect, uint32_t rop)
{
    if (!rect)
        return 0;
    // Edges are inclusive, so 10 to 19 is 10 pixels. The sum is done in 64 bits because extreme
    // edges would overflow an int, then capped for BitBlt, which clips to the bitmaps.
    const int64_t w = std::abs(int64_t{rect->right} - rect->left) + 1;
    const int64_t h = std::abs(int64_t{rect->bottom} - rect->top) + 1;
    return BitBlt(dst, rect->left, rect->top, static_cast<int>(std::min<int64_t>(w, INT32_MAX)),
                  static_cast<int>(std::min<int64_t>(h, INT32_MAX)), &Impl()->m_dc, rect->left, rect->top, rop);
}

// Converts the pixels in place, with the same format in and out; depths other than 24 and 32 bits
// are left alone.
void Ckor_MemoryDC::TransformToProfile(HTRANSFORM transform, const ov::RECT* rect)
{
    CMemoryDC* self = Impl();
    const int bits = self->GetBitCount();
    if (!transform || !self->m_bits || (bits != 24 && bits != 32))
        return;
    ov::RECT r;
    bool empty;
    self->ClampToSurface(rect, &r, &empty);
    if (empty)
        return;
    const int format = bits == 24 ? BM_RGBTRIPLETS : BM_xRGBQUADS;
    // Rows of the rectangle lie at rising addresses from its bottom row on.
    uint8_t* start = ov::DibRowFromTop(self->m_bits, self->m_info.bmiHeader, r.bottom) + int64_t{r.left} * (bits / 8);
    ov::TranslateBitmapBits(transform, start, format, r.right - r.left + 1, r.bottom - r.top + 1, self->m_stride,
                            format);
}

// Starts with every byte 0, which hides everything until the caller writes the plane. An existing
// mask is dropped first, so its contents are lost.
int Ckor_MemoryDC::CreateMask()
{
    CMemoryDC* self = Impl();
    RemoveMask();
    const size_t size = static_cast<size_t>(self->GetWidth()) * static_cast<size_t>(self->GetHeight());
    // At least one byte is requested, because calloc may return null for a size of 0 and that
    // would read as a failure.
    self->m_maskBits = static_cast<unsigned char*>(std::calloc(std::max<size_t>(size, 1), 1));
    if (!self->m_maskBits)
        return 0;
    auto* mask = new (std::nothrow) CMemoryDC(self->m_kor);
    if (!mask)
        return 0;
    mask->AttachDC(&self->m_dc, self->m_owner);
    mask->BindLayer(self->m_layer);
    if (mask->SetSize(self->GetWidth(), self->GetHeight(), self->GetBitCount()) < 0) {
        delete mask;
        return 0;
    }
    self->m_maskDC = mask;
    return 1;
}

// Both pointers are cleared after freeing, so a second call, or one without a mask, does nothing.
void Ckor_MemoryDC::RemoveMask()
{
    CMemoryDC* self = Impl();
    std::free(self->m_maskBits);
    self->m_maskBits = nullptr;
    delete self->m_maskDC;
    self->m_maskDC = nullptr;
}

// --- Surface -------------------------------------------------------------------------------

CMemoryDC::CMemoryDC(CKOR* kor)
    : m_kor(kor)
{
    m_info.bmiHeader.biSize = 40;
    m_info.bmiHeader.biPlanes = 1;
    m_info.bmiHeader.biBitCount = 24;
    ResetBinding(nullptr);
}

CMemoryDC::~CMemoryDC()
{
    Release();
    FreeTiles();
}

// The owner's background becomes the key colour; a later BindLayer replaces it when the layer has
// a key colour of its own.
void CMemoryDC::AttachDC(CDC* dc, CViewCompositor* owner)
{
    m_owner = owner;
    if (owner)
        m_keyColour = owner->GetBackgroundColor();
    m_dc.CreateCompatibleDC(dc);
}

// Returns 1 when a new bitmap was made, 0 when size and depth are unchanged (pixels and painter
// stay), and -1 when no bitmap could be made. Pointers taken earlier from GetBits, GetHBmp or
// GetGraphics are invalid after 1 or -1.
int CMemoryDC::SetSize(int width, int height, int bitCount)
{
    ov::BITMAPINFOHEADER& h = m_info.bmiHeader;
    if (width == h.biWidth && height == h.biHeight && bitCount == h.biBitCount) {
        ResizeTileGrid(width, height);
        return 0;
    }
    const int oldWidth = h.biWidth;
    const int oldHeight = h.biHeight;
    h.biBitCount = static_cast<uint16_t>(bitCount);
    h.biWidth = width;
    h.biHeight = height;
    m_stride = static_cast<int>(ov::DibRowBytes(std::max(width, 0), bitCount / 8 * 8));

    // The painter works on the old bytes: it ends before they go.
    m_graphics.reset();
    m_dc.SetGraphics(nullptr);
    m_dc.SelectBitmap(nullptr);
    if (m_bitmap)
        ov::DeleteBitmap(m_bitmap);
    m_bitmap = nullptr;
    m_section = nullptr;
    m_bits = nullptr;

    ov::BITMAPINFOHEADER header = ov::MakeDibHeader(width, height, static_cast<uint16_t>(bitCount));
    HBITMAP section = width > 0 && height > 0 ? ov::CreateDIBSection(header) : nullptr;
    if (!section) {
        // The size is recorded as 0 to match the missing bitmap; otherwise a retry with the same
        // size would pass for unchanged and return 0.
        h.biWidth = 0;
        h.biHeight = 0;
        m_stride = 0;
        return -1;
    }
    m_bitmap = section;
    m_section = section;
    m_bits = section->bits;
    m_dc.SelectBitmap(section);
    // The new bitmap is zero-filled, so nothing drawn earlier is still in it.
    InvalidateAllTiles();

    // Other depths, such as 16 bits, get a bitmap but no painter, so GetGraphics returns null for
    // them.
    QImage::Format format = QImage::Format_Invalid;
    if (bitCount == 24)
        format = QImage::Format_BGR888;
    else if (bitCount == 32)
        format = QImage::Format_ARGB32;
    else if (bitCount == 8)
        format = QImage::Format_Grayscale8;
    if (format != QImage::Format_Invalid) {
        auto graphics = std::make_unique<COV_Graphics>(m_bits, width, height, m_stride, format);
        if (graphics->isActive()) {
            m_graphics = std::move(graphics);
            m_dc.SetGraphics(m_graphics.get());
        }
    }

    // A mask follows the surface's size: the overlap keeps its bytes, new ones hide.
    if (m_maskBits) {
        // The plane has one byte per pixel and no row padding, so rows are copied one by one when
        // the width changes. From 4 by 2 to 6 by 3, two rows of 4 bytes are kept, and columns 4
        // and 5 and row 2 stay 0.
        const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
        auto* bits = static_cast<unsigned char*>(std::calloc(size, 1));
        if (bits) {
            const int w = std::min(width, oldWidth);
            const int rows = std::min(height, oldHeight);
            for (int y = 0; y < rows && w > 0; ++y)
                std::memcpy(bits + static_cast<size_t>(y) * width, m_maskBits + static_cast<size_t>(y) * oldWidth,
                            static_cast<size_t>(w));
        }
        std::free(m_maskBits);
        m_maskBits = bits;
        if (!bits || !m_maskDC || m_maskDC->SetSize(width, height, bitCount) < 0)
            RemoveMask();
    }
    ResizeTileGrid(width, height);
    return 1;
}

// The painter goes first because it draws on the bitmap's bytes.
void CMemoryDC::Release()
{
    m_graphics.reset();
    m_dc.DeleteDC();
    if (m_bitmap)
        ov::DeleteBitmap(m_bitmap);
    m_bitmap = nullptr;
    m_section = nullptr;
    m_bits = nullptr;
    RemoveMask();
    m_info = ov::BITMAPINFO{};
    m_stride = 0;
}

// A null rectangle means the whole surface. On a surface of size 0 the right edge becomes -1, left
// of 0, so the result is empty. Callers must check `empty` before using `out`.
void CMemoryDC::ClampToSurface(const ov::RECT* rect, ov::RECT* out, bool* empty) const
{
    const int w = GetWidth();
    const int h = GetHeight();
    ov::RECT r = rect ? *rect : ov::RECT{0, 0, w - 1, h - 1};
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, w - 1);
    r.bottom = std::min(r.bottom, h - 1);
    *out = r;
    *empty = r.left > r.right || r.top > r.bottom;
}

// --- Layer binding -------------------------------------------------------------------------

void CMemoryDC::ResetBinding(Ckor_Layer* layer)
{
    // These are the values of a surface without a layer. A different layer is only forgotten here,
    // not bound, so the BindLayer that follows sees a change and invalidates the tiles.
    m_blendMode = 0;
    m_opacity = 255;
    m_keySwitch = 0;
    m_previousKeySwitch = 0;
    m_redrawAlways.store(0);
    m_alpha = 1;
    if (layer != m_layer)
        m_layer = nullptr;
}

// Reads the layer's attributes again on each call, so it also picks up changes in a layer already
// bound. Without a key colour attribute the earlier key colour stays.
void CMemoryDC::BindLayer(Ckor_Layer* layer)
{
    if (layer != m_layer)
        InvalidateAllTiles();
    m_layer = layer;
    Ckor_Attributes* attributes = layer ? layer->GetAttributes() : nullptr;
    const Ckor_AttributeValue* key = attributes ? attributes->Item("Цвет прозрачности") : nullptr;
    if (key)
        m_keyColour = static_cast<uint32_t>(key->GetInt());

    // The old switch value is kept to compare: turning the key colour on or off changes how
    // existing tiles look, even when the layer is the same.
    m_previousKeySwitch = m_keySwitch;
    if (layer) {
        const Ckor_AttributeValue* on = attributes ? attributes->Item("Включить цвет прозрачности") : nullptr;
        m_keySwitch = on ? on->GetInt() : 0;
    }
    if (m_previousKeySwitch != m_keySwitch)
        InvalidateAllTiles();

    m_blendMode = 0;
    m_opacity = 255;
    if (attributes) {
        if (const Ckor_AttributeValue* mode = attributes->Item("Режим наложения"))
            m_blendMode = mode->GetInt();
        // Percent becomes 0..255, rounded down: 100 gives 255 and 50 gives 127.
        if (const Ckor_AttributeValue* opacity = attributes->Item("Непрозрачность"))
            m_opacity = opacity->GetInt() * 255 / 100;
    }
    if (layer) {
        if (Ckor_LayerObject* object = layer->GetObjectA())
            m_alpha = object->IsAlphaEnable();
        SetRedrawAlways(layer->GetRedrawAlways());
    }
}

// The owner is told on each call, even when the flag has not changed.
void CMemoryDC::SetRedrawAlways(int flag)
{
    m_redrawAlways.store(flag);
    if (m_owner)
        m_owner->CountRedrawAlways(flag);
}

// Clears only the alpha of pixels whose three colour bytes match exactly; their colour stays.
// Alpha is never raised, so a pixel cleared for an earlier colour remains clear.
void CMemoryDC::ApplyKeyColour(const ov::RECT* rect, const uint32_t* colour)
{
    if (GetBitCount() != 32 || !m_bits)
        return;
    const uint32_t c = colour ? *colour : m_keyColour;
    ov::RECT r;
    bool empty;
    ClampToSurface(rect, &r, &empty);
    if (empty)
        return;
    const uint8_t b = ov::GetBValue(c), g = ov::GetGValue(c), red = ov::GetRValue(c);
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = ov::DibRowFromTop(m_bits, m_info.bmiHeader, y) + int64_t{r.left} * 4;
        for (int x = r.left; x <= r.right; ++x, p += 4)
            if (p[0] == b && p[1] == g && p[2] == red)
                p[3] = 0;
    }
}

// Returns the surface to read from: this one without a mask, otherwise the mask's surface holding
// the masked copy. The pixels of this surface are not changed.
CMemoryDC* CMemoryDC::ApplyMask(int left, int top, int right, int bottom)
{
    if (!m_maskDC)
        return this;
    // The copy is renewed on each call, since the step below multiplies alpha in place and would
    // otherwise fade it further each time.
    BitBlt(&m_maskDC->m_dc, left, top, right - left + 1, bottom - top + 1, &m_dc, left, top, ov::SRCCOPY);
    if (!m_maskBits || !m_maskDC->m_bits)
        return m_maskDC;
    const ov::RECT want{left, top, right, bottom};
    ov::RECT r;
    bool empty;
    ClampToSurface(&want, &r, &empty);
    if (empty)
        return m_maskDC;
    const int b = GetBitCount() / 8;
    const uint8_t key[4] = {ov::GetBValue(m_keyColour), ov::GetGValue(m_keyColour), ov::GetRValue(m_keyColour), 0};
    const int width = GetWidth();
    for (int y = r.top; y <= r.bottom; ++y) {
        uint8_t* p = ov::DibRowFromTop(m_maskDC->m_bits, m_maskDC->m_info.bmiHeader, y) + int64_t{r.left} * b;
        // Mask rows run top-down and `width` bytes apart, unlike the bottom-up pixel rows: at
        // width 100, row 2 and column 5 are byte 205.
        const unsigned char* m = m_maskBits + static_cast<size_t>(y) * width + r.left;
        for (int x = r.left; x <= r.right; ++x, p += b, ++m) {
            if (m_alpha) {
                // Scales the pixel's alpha by the mask: mask 128 on alpha 255 gives 32642 >> 8 =
                // 127, and mask 0 gives 0.
                if (b == 4)
                    p[3] = static_cast<uint8_t>((*m * p[3] + 2) >> 8);
            } else if (*m == 0) {
                // Without alpha the mask is all or nothing: 0 puts the key colour in place of the
                // pixel, and other values leave it whole.
                std::memcpy(p, key, static_cast<size_t>(b));
            }
        }
    }
    return m_maskDC;
}
