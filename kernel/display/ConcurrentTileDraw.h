#pragma once

class Ckor_View;

// A layer object whose drawing of a tile reaches past the tile, and whose tiles of one paint may
// be drawn on several threads at once, each thread drawing other tiles into a surface of its own.
// Asked on the painting thread before a paint; the answers hold for that paint. The view must be
// one whose update rectangle follows the drawing thread's tile (CViewCompositor::ThreadUpdateRect).
class COV_ConcurrentTileDraw {
public:
    virtual bool DrawsTilesConcurrently(Ckor_View* view) = 0;
    // Whether each tile, also on the painting thread alone, is drawn into a surface apart and
    // only its own pixels are kept in the layer's surface: drawn there straight, what it draws
    // past its edges would overwrite neighbouring tiles already drawn and blended, and a later
    // composition from the layers' surfaces would show them otherwise than the first.
    virtual bool DrawsTilesApart(Ckor_View* view) { return DrawsTilesConcurrently(view); }

protected:
    ~COV_ConcurrentTileDraw() = default;
};
