#pragma once
// What the region copies of a raster layer share: the region of a copy clipped to both images,
// and the progress and Esc polling they report to. Internal to the raster folder.

#include <algorithm>
#include <cstdint>

#include "core/Point.h"

class Ckor_MainFrame;

namespace ov {

// A rectangle with inclusive edges; empty when right < left or bottom < top.
struct PixelRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = -1;
    int64_t bottom = -1;

    bool Empty() const { return right < left || bottom < top; }
    int64_t Width() const { return right - left + 1; }
    int64_t Height() const { return bottom - top + 1; }
    PixelRect Intersect(const PixelRect& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    PixelRect Moved(int64_t dx, int64_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
};

// The region of a copy: the destination pixels, inside the destination and inside the given
// size, whose source pixel lies inside the source, and the same pixels in source coordinates.
struct CopyRegion {
    PixelRect destination;
    PixelRect source;
    int64_t offsetX = 0;  // source x - destination x
    int64_t offsetY = 0;
    bool Empty() const { return destination.Empty(); }
};
CopyRegion ClipRegion(int64_t destinationWidth, int64_t destinationHeight, int64_t sourceWidth, int64_t sourceHeight,
                      COV_Point64 destinationOrigin, COV_Point64 size, COV_Point64 sourceOrigin);

// The blocks that cover a pixel rectangle.
inline PixelRect BlocksOf(const PixelRect& pixels, int64_t blockWidth, int64_t blockHeight)
{
    return {pixels.left / blockWidth, pixels.top / blockHeight, pixels.right / blockWidth, pixels.bottom / blockHeight};
}

// The main frame's progress for one copy: started only when asked for, ended on every exit;
// Esc is polled after every block whether progress shows or not.
class RegionProgress {
public:
    RegionProgress(Ckor_MainFrame* frame, bool show)
        : m_frame(frame)
        , m_show(show && frame)
    {
    }
    ~RegionProgress() { End(); }
    RegionProgress(const RegionProgress&) = delete;
    RegionProgress& operator=(const RegionProgress&) = delete;

    void Start(double units);
    void End();
    // After one block: true when Esc cancelled, else the progress advances.
    bool BlockDone();

private:
    Ckor_MainFrame* m_frame;
    bool m_show;
    bool m_started = false;
    double m_step = 0.0;
};

// A normalised display value as a byte: trunc(255 n) held to 0..255; n not finite counts 0.
inline uint8_t ComponentByte(double n)
{
    if (!(n > 0.0))
        return 0;
    if (n >= 1.0)
        return 255;
    return static_cast<uint8_t>(255.0 * n);
}

}  // namespace ov
