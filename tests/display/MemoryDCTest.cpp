// Surfaces: sizing, filling, keying, masks, the bitmap handed to a caller, the block copy and
// the tile grid with its tickets.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/MemoryDC.h"

namespace {

// Owns one sized surface for the length of a scope. Sizing is checked with EXPECT, so a failure is
// reported but the test goes on with whatever the surface then holds. Do not copy it: each copy's
// destructor would delete the same surface.
struct Surface {
    explicit Surface(int w, int h, int bits)
    {
        dc = static_cast<CMemoryDC*>(Ckor_MemoryDC::CreateMemoryDC(nullptr));
        EXPECT_EQ(dc->CreateObjectMemDC(nullptr, w, h, bits), 1);
    }
    ~Surface() { Ckor_MemoryDC::DeleteObject(dc); }
    // Counts y from the top of the picture, while memory may hold the rows the other way up; the
    // header tells DibRowFromTop which. The column is scaled by whole bytes per pixel, so at 24
    // bits x = 7 starts 21 bytes into the row. Neither coordinate is checked against the size.
    const uint8_t* Pixel(int x, int y) const
    {
        return ov::DibRowFromTop(dc->GetBits(), dc->GetBitmapInfo()->bmiHeader, y) + x * (dc->GetBitCount() / 8);
    }
    uint8_t* Pixel(int x, int y)
    {
        return ov::DibRowFromTop(dc->GetBits(), dc->GetBitmapInfo()->bmiHeader, y) + x * (dc->GetBitCount() / 8);
    }
    CMemoryDC* dc;
};

}  // namespace

TEST(MemoryDC, NewSurfaceOfNoSizeMatchesItsInitialHeader)
{
    Ckor_MemoryDC* s = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    // A size of zero gives 0, neither the 1 of a new section nor the -1 of a failure, and leaves
    // no bitmap or painter. The header must still be readable, with its own size already filled
    // in.
    EXPECT_EQ(s->CreateObjectMemDC(nullptr, 0, 0, 24), 0);
    EXPECT_EQ(s->GetHBmp(), nullptr);
    EXPECT_EQ(s->GetBits(), nullptr);
    EXPECT_EQ(s->GetGraphics(), nullptr);
    EXPECT_EQ(s->GetBkMemoryDC(), nullptr);
    EXPECT_EQ(s->GetBitmapInfo()->bmiHeader.biSize, 40u);
    Ckor_MemoryDC::DeleteObject(s);
    Ckor_MemoryDC::DeleteObject(nullptr);
}

TEST(MemoryDC, SizingAgainToTheSameSizeKeepsEverything)
{
    Surface s(600, 300, 32);
    unsigned char* bits = s.dc->GetBits();
    COV_Graphics* graphics = s.dc->GetGraphics();
    ASSERT_NE(graphics, nullptr);
    // 600 pixels of 4 bytes each.
    EXPECT_EQ(s.dc->GetStride(), 2400);
    s.dc->SetTileState(1, 1, 1);
    // The same size and depth return 0, and pointers taken before the call stay usable. The tile
    // state set above proves that the grid was not rebuilt either.
    EXPECT_EQ(s.dc->SetSize(600, 300, 32), 0);
    EXPECT_EQ(s.dc->GetBits(), bits);
    EXPECT_EQ(s.dc->GetGraphics(), graphics);
    EXPECT_EQ(s.dc->GetTileState(1, 1), 1);
    // Another depth re-creates the section and invalidates every tile.
    EXPECT_EQ(s.dc->SetSize(600, 300, 24), 1);
    EXPECT_EQ(s.dc->GetStride(), 1800);
    EXPECT_EQ(s.dc->GetTileState(1, 1), 0);
    // Depths without a painter.
    EXPECT_EQ(s.dc->SetSize(600, 300, 16), 1);
    EXPECT_EQ(s.dc->GetGraphics(), nullptr);
    EXPECT_NE(s.dc->GetBits(), nullptr);
}

TEST(MemoryDC, FailedSizingLeavesNoPainterOverFreedBytes)
{
    Surface s(64, 64, 32);
    ASSERT_NE(s.dc->GetGraphics(), nullptr);
    // 100000 x 100000 pixels of 4 bytes would take 40,000,000,000 bytes. The call reports -1, and
    // the old 64 x 64 section is not kept: painter, bits, bitmap and size all go together, so
    // nothing can draw into released memory.
    EXPECT_EQ(s.dc->SetSize(100000, 100000, 32), -1);
    EXPECT_EQ(s.dc->GetGraphics(), nullptr);
    EXPECT_EQ(s.dc->GetBits(), nullptr);
    EXPECT_EQ(s.dc->GetHBmp(), nullptr);
    EXPECT_EQ(s.dc->GetWidth(), 0);
    EXPECT_EQ(s.dc->GetHeight(), 0);
    s.dc->FillColor(nullptr, nullptr);  // nothing to fill, nothing touched
}

TEST(MemoryDC, FillColorClampsAndLeavesAlphaZero)
{
    // Rectangles include their right and bottom edges. The first case therefore fills columns 0 to
    // 3 and rows 0 to 2, which is 4 * 3 = 12 pixels, and {0, 0, 9, 9} is the whole 10 x 10
    // surface.
    struct Case {
        ov::RECT rect;
        int filled;  // pixels expected filled
    };
    const Case cases[] = {
        {{-5, -5, 3, 2}, 4 * 3},        // partly outside: the inside part
        {{8, 8, 20, 20}, 2 * 2},        // past the right and bottom
        {{11, 0, 20, 5}, 0},            // wholly outside
        {{3, 4, 2, 6}, 0},              // empty
        {{0, 0, 9, 9}, 100},
    };
    for (int bits : {24, 32}) {
        for (const Case& c : cases) {
            Surface s(10, 10, bits);
            // 0x55 matches no channel of the fill colour, so untouched pixels can be told from
            // filled ones, and a filled alpha of 0 must have been written.
            std::memset(s.dc->GetBits(), 0x55, static_cast<size_t>(s.dc->GetStride()) * 10);
            const uint32_t colour = ov::RGB(10, 20, 30);
            s.dc->FillColor(&c.rect, &colour);
            int filled = 0;
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x) {
                    const uint8_t* p = s.Pixel(x, y);
                    // Pixels lie in memory as blue, green, red, so RGB(10, 20, 30) reads back as
                    // 30, 20, 10.
                    if (p[0] == 30 && p[1] == 20 && p[2] == 10) {
                        ++filled;
                        if (bits == 32) {
                            EXPECT_EQ(p[3], 0);
                        }
                    } else {
                        EXPECT_EQ(p[0], 0x55);
                    }
                }
            EXPECT_EQ(filled, c.filled) << bits << " bits, rect " << c.rect.left << "," << c.rect.top;
        }
    }
    // Without a colour: the transparency colour (0 on a free-standing surface); row 0 lies in
    // the last memory row.
    Surface s(4, 3, 24);
    std::memset(s.dc->GetBits(), 0xFF, static_cast<size_t>(s.dc->GetStride()) * 3);
    const ov::RECT top{0, 0, 3, 0};
    s.dc->FillColor(&top, nullptr);
    // The stride is 4 * 3 = 12 bytes, so the top row starts at byte 24, while byte 0 belongs to
    // the bottom row and keeps its 0xFF.
    EXPECT_EQ(s.dc->GetBits()[2 * s.dc->GetStride()], 0);
    EXPECT_EQ(s.dc->GetBits()[0], 0xFF);
}

TEST(MemoryDC, KeyColourTouchesOnlyAlphaOf32BitPixels)
{
    const uint32_t key = ov::RGB(1, 2, 3);
    for (int bits : {24, 32}) {
        Surface s(4, 4, bits);
        std::memset(s.dc->GetBits(), 0x80, static_cast<size_t>(s.dc->GetStride()) * 4);
        const ov::RECT one{1, 1, 1, 1};
        s.dc->FillColor(&one, &key);
        // The fill left this alpha at 0, so it is raised first; otherwise the clearing below could
        // not be seen.
        if (bits == 32)
            s.Pixel(1, 1)[3] = 200;
        // At 32 bits the pixel that matches the key loses its alpha and the others keep 0x80. At
        // 24 bits there is no alpha to clear, so even the matching pixel keeps its colour.
        s.dc->ApplyKeyColour(nullptr, &key);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool keyed = x == 1 && y == 1;
                if (bits == 32)
                    EXPECT_EQ(s.Pixel(x, y)[3], keyed ? 0 : 0x80);
                else
                    EXPECT_EQ(s.Pixel(x, y)[0], keyed ? 3 : 0x80);
            }
    }
}

TEST(MemoryDC, DetachedBitmapOutlivesTheSurface)
{
    Ckor_MemoryDC* s = Ckor_MemoryDC::CreateMemoryDC(nullptr);
    ASSERT_EQ(s->CreateObjectMemDC(nullptr, 42, 32, 32), 1);
    const uint32_t colour = ov::RGB(200, 100, 50);
    s->FillColor(nullptr, &colour);
    HBITMAP bitmap = s->GetHBmp();
    ASSERT_NE(bitmap, nullptr);
    // From here on the caller owns the bitmap: deleting the surface leaves its header and pixels
    // intact, and the caller must release it with DeleteBitmap.
    s->DetachHBmp();
    EXPECT_EQ(s->GetHBmp(), nullptr);
    s->DeleteObject();
    EXPECT_EQ(bitmap->info.bmiHeader.biWidth, 42);
    EXPECT_EQ(bitmap->bits[0], 50);
    EXPECT_EQ(bitmap->bits[2], 200);
    ov::DeleteBitmap(bitmap);
}

TEST(MemoryDC, NewMaskHidesEverythingAndFollowsTheSize)
{
    // The two modes hide pixels differently. With alpha enabled the mask scales the alpha and
    // leaves the colour; without it, hidden pixels are painted in the key colour.
    for (int alpha : {1, 0}) {
        Surface s(300, 20, 32);
        EXPECT_EQ(s.dc->GetMaskWidth(), 300);
        EXPECT_EQ(s.dc->GetMaskHeight(), 20);
        EXPECT_EQ(s.dc->IsMaskEnable(), 0);
        // Without a mask there is nothing to combine, so the surface itself comes back. With one,
        // the result is a different surface, as checked further down.
        EXPECT_EQ(s.dc->ApplyMask(0, 0, 299, 19), s.dc);
        s.dc->SetAlphaEnable(alpha);
        s.dc->SetKeyColour(ov::RGB(9, 8, 7));
        const uint32_t white = 0xFFFFFF;
        s.dc->FillColor(nullptr, &white);
        s.dc->ApplyKeyColour(nullptr, &white);  // alpha 0 on white ...
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 300; ++x)
                s.Pixel(x, y)[3] = 255;  // ... then opaque
        ASSERT_EQ(s.dc->CreateMask(), 1);
        EXPECT_EQ(s.dc->IsMaskEnable(), 1);
        // A new mask is all zero. It holds one byte per pixel in rows counted from the top, so
        // this opens only the pixel at x = 7, y = 5; the one below it stays hidden.
        s.dc->GetMaskBits()[5 * 300 + 7] = 255;
        auto* masked = static_cast<CMemoryDC*>(s.dc->ApplyMask(-10, -10, 400, 400));
        ASSERT_NE(masked, s.dc);
        const uint8_t* open = ov::DibRowFromTop(masked->GetBits(), masked->GetBitmapInfo()->bmiHeader, 5) + 7 * 4;
        const uint8_t* hidden = ov::DibRowFromTop(masked->GetBits(), masked->GetBitmapInfo()->bmiHeader, 6) + 7 * 4;
        if (alpha) {
            EXPECT_EQ(open[3], 254);  // (255 * 255 + 2) >> 8
            EXPECT_EQ(hidden[3], 0);
            EXPECT_EQ(hidden[0], 255);
        } else {
            EXPECT_EQ(open[0], 255);
            EXPECT_EQ(hidden[0], 7);
            EXPECT_EQ(hidden[2], 9);
        }
        // A resize keeps the overlap of the mask and hides the new part.
        ASSERT_EQ(s.dc->SetSize(400, 10, 32), 1);
        ASSERT_EQ(s.dc->IsMaskEnable(), 1);
        EXPECT_EQ(s.dc->GetMaskBits()[5 * 400 + 7], 255);
        EXPECT_EQ(s.dc->GetMaskBits()[5 * 400 + 350], 0);
        auto* resized = static_cast<CMemoryDC*>(s.dc->GetMaskDC());
        EXPECT_EQ(resized->GetWidth(), 400);
        EXPECT_EQ(resized->GetHeight(), 10);
        s.dc->ApplyMask(0, 0, 399, 9);  // within both after the resize (ASan)
        s.dc->RemoveMask();
        EXPECT_EQ(s.dc->IsMaskEnable(), 0);
    }
}

TEST(MemoryDC, BlockCopyClipsToBothSurfaces)
{
    Surface big(50, 40, 24);
    Surface small(20, 10, 32);
    const uint32_t red = ov::RGB(255, 0, 0);
    big.dc->FillColor(nullptr, &red);
    const uint32_t blue = ov::RGB(0, 0, 255);
    small.dc->FillColor(nullptr, &blue);
    // A copy of the whole large surface into the small one writes only what fits, at offset.
    EXPECT_EQ(big.dc->FlushDC(small.dc->GetPtrDC(), 5, 3, 50, 40, 0, 0, ov::SRCCOPY), 1);
    EXPECT_EQ(small.Pixel(4, 3)[0], 255);
    EXPECT_EQ(small.Pixel(5, 3)[2], 255);
    // The 24-bit source has no alpha to give, so the 32-bit target gets 0.
    EXPECT_EQ(small.Pixel(5, 3)[3], 0);
    EXPECT_EQ(small.Pixel(19, 9)[2], 255);
    EXPECT_EQ(small.Pixel(19, 2)[0], 255);
    // Source positions outside the source: nothing.
    EXPECT_EQ(big.dc->FlushDC(small.dc->GetPtrDC(), 0, 0, 5, 5, 60, 0, ov::SRCCOPY), 0);
    // A raster operation other than SRCCOPY copies nothing and returns 0.
    EXPECT_EQ(big.dc->FlushDC(small.dc->GetPtrDC(), 0, 0, 5, 5, 0, 0, 0x00EE0086), 0);
    // A window presents the clipped rectangle.
    struct Window : CDC {
        ov::RECT seen{-1, -1, -1, -1};
        void Present(const ov::RECT& r) override { seen = r; }
    } window;
    const ov::RECT r{45, 35, 100, 100};
    // The 50 x 40 surface ends at column 49 and row 39, both inclusive, so the window is told of
    // 45 to 49 across and down to row 39, not of the requested 100.
    EXPECT_EQ(big.dc->FlushDC(&window, &r, ov::SRCCOPY), 1);
    EXPECT_EQ(window.seen.left, 45);
    EXPECT_EQ(window.seen.right, 49);
    EXPECT_EQ(window.seen.bottom, 39);
}

TEST(MemoryDC, ProfileTransformOnOtherDepthsOrEmptyRectanglesDoesNothing)
{
    Surface s(8, 8, 8);
    std::memset(s.dc->GetBits(), 0x33, static_cast<size_t>(s.dc->GetStride()) * 8);
    s.dc->TransformToProfile(nullptr, nullptr);
    EXPECT_EQ(s.dc->GetBits()[0], 0x33);
}

TEST(TileGrid, CountsAndRectangles)
{
    struct Case {
        int w, h, columns, rows;
    };
    // Tiles are 256 pixels on a side and the counts round up: 256 needs one column, 257 needs two,
    // and 513 rows need three.
    for (const Case& c : {Case{600, 300, 3, 2}, Case{256, 256, 1, 1}, Case{257, 256, 2, 1}, Case{1, 513, 1, 3}}) {
        Surface s(c.w, c.h, 24);
        EXPECT_EQ(s.dc->GetNumBlocksWidth(), c.columns) << c.w;
        EXPECT_EQ(s.dc->GetNumBlocksHeight(), c.rows) << c.h;
    }
    Surface s(600, 300, 24);
    const ov::RECT base{0, 0, 599, 299};
    // Tile (2, 1) starts at 2 * 256 = 512 and 256; its far edges are cut to those of the base
    // rectangle.
    const ov::RECT t = s.dc->GetTileRect(2, 1, base);
    EXPECT_EQ(t.left, 512);
    EXPECT_EQ(t.top, 256);
    EXPECT_EQ(t.right, 599);
    EXPECT_EQ(t.bottom, 299);
    ov::RECT blocks;
    // The result is in tile indexes, with the last ones included, and is clamped to the 3 x 2
    // grid.
    s.dc->GetRectBlocks(ov::RECT{-10, -10, 5000, 5000}, &blocks);
    EXPECT_EQ(blocks.left, 0);
    EXPECT_EQ(blocks.top, 0);
    EXPECT_EQ(blocks.right, 2);
    EXPECT_EQ(blocks.bottom, 1);
    // Indexes at or past the count are ignored.
    s.dc->SetTileState(3, 1, 1);
    EXPECT_EQ(s.dc->GetTileState(3, 1), 0);
    // Columns 300 to 520 touch tile 1 (256 to 511) and tile 2 (from 512), and rows 0 to 10 stay in
    // the first tile row. Touching a tile is enough to mark it.
    s.dc->SetTilesInRect(base, ov::RECT{300, 0, 520, 10}, 1);
    EXPECT_EQ(s.dc->GetTileState(1, 0), 1);
    EXPECT_EQ(s.dc->GetTileState(2, 0), 1);
    EXPECT_EQ(s.dc->GetTileState(0, 0), 0);
    EXPECT_EQ(s.dc->GetTileState(1, 1), 0);
    // The tile must lie wholly within the rectangle: it begins at column 512, so a left edge of
    // 500 holds it and 513 cuts off one column.
    EXPECT_EQ(s.dc->IsTileInside(2, 1, base, ov::RECT{500, 200, 599, 299}), 1);
    EXPECT_EQ(s.dc->IsTileInside(2, 1, base, ov::RECT{513, 200, 599, 299}), 0);
}

TEST(TileGrid, ResizeKeepsStatesOnlyWhenTheCountStays)
{
    Surface s(512, 256, 24);
    s.dc->SetTileState(0, 0, 1);
    s.dc->SetTileState(1, 0, 1);
    // The grid turns from 2 x 1 into 1 x 2. There are still two tiles, so both states carry over;
    // a height of 513 then makes three and clears them.
    s.dc->ResizeTileGrid(256, 512);
    EXPECT_EQ(s.dc->GetTileState(0, 0), 1);
    EXPECT_EQ(s.dc->GetTileState(0, 1), 1);
    s.dc->ResizeTileGrid(256, 513);
    EXPECT_EQ(s.dc->GetTileState(0, 0), 0);
    s.dc->SetTileState(0, 0, 1);
    s.dc->SetRedrawAlways(1);
    // Redrawing always only overrides the answer. The stored state is kept, so the tile is valid
    // again once the flag is off.
    EXPECT_EQ(s.dc->IsTileValid(0, 0), 0);
    s.dc->SetRedrawAlways(0);
    EXPECT_EQ(s.dc->IsTileValid(0, 0), 1);
}

TEST(TileGrid, InvalidationDuringADrawSurvivesIt)
{
    Surface s(600, 300, 32);
    // The ticket ties a finished drawing to the tile as it was when drawing began. FinishTile
    // marks the tile valid only if no invalidation of it came in between; otherwise it returns 0
    // and the tile stays due for drawing.
    const uint64_t ticket = s.dc->BeginTile(1, 0);
    s.dc->SetTileState(1, 0, 0);  // arrives while the tile is drawn
    EXPECT_EQ(s.dc->FinishTile(1, 0, ticket), 0);
    EXPECT_EQ(s.dc->GetTileState(1, 0), 0);
    const uint64_t again = s.dc->BeginTile(1, 0);
    s.dc->SetTileState(0, 0, 0);  // another tile
    EXPECT_EQ(s.dc->FinishTile(1, 0, again), 1);
    EXPECT_EQ(s.dc->GetTileState(1, 0), 1);
    const uint64_t third = s.dc->BeginTile(1, 0);
    // Invalidating everything must also spoil tickets already handed out.
    s.dc->InvalidateAllTiles();
    EXPECT_EQ(s.dc->FinishTile(1, 0, third), 0);
}
