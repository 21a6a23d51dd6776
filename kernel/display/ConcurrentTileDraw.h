#pragma once

class Ckor_View;

// A layer object whose tiles of one paint may be drawn on several threads at once, each thread
// drawing other tiles into a surface of its own. Asked on the painting thread before a paint;
// the answer holds for that paint. The view must be one whose update rectangle follows the
// drawing thread's tile (CViewCompositor::ThreadUpdateRect).
class COV_ConcurrentTileDraw {
public:
    virtual bool DrawsTilesConcurrently(Ckor_View* view) = 0;

protected:
    ~COV_ConcurrentTileDraw() = default;
};
