/*
 * Converts between zoom factors, slider positions and the percent text, and computes the frame
 * that marks the visible area. A zoom of 0 serves as a request for one step up: TextZoom returns
 * it for unusable text and RequestedZoom resolves it against the current zoom.
 */
#include "ZoomSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/Numbers.h"

namespace navigator {

int SliderPosition(double zoom)
{
    // Zoom 1 gives 50, 2 gives 55 and 1024 gives 100. The fraction is lost: 1.1 gives 50.69, so
    // 50, which SliderZoom turns back into 1.
    const double p = std::trunc(5 * std::log2(zoom) + 50);
    // A zoom the navigator never sets (0, NaN from a broken view) still gives a position.
    if (!std::isfinite(p))
        return p > 0 ? 100 : 0;
    return static_cast<int>(std::clamp(p, -1e6, 1e6));
}

double SliderZoom(int position)
{
    return std::exp2((position - 50) / 5.0);
}

double TextZoom(std::string_view text)
{
    const double z = ov::ParseLeadingDouble(text) / 100;
    if (!std::isfinite(z) || z < 0)
        return 0;
    return z;
}

double StepUpZoom(double zoom)
{
    // From 1 the step goes to 2; from 1.5 it is floor(log2(3)) = 1, so also 2.
    return std::exp2(std::floor(std::log2(2 * zoom)));
}

bool RequestedZoom(double request, double current, double* zoom)
{
    if (!std::isfinite(request))
        request = 0;
    // The comparison comes before the clamp, so a request of 2000 at zoom 1024 still returns true,
    // with 1024. On false the output is not written.
    double z = request;
    if (z == 0)
        z = StepUpZoom(current);
    else if (z == current)
        return false;
    if (!std::isfinite(z))
        z = kMaxZoom;
    *zoom = std::clamp(z, kMinZoom, kMaxZoom);
    return true;
}

ov::RECT FrameRectangle(ov::RECT area, ov::RECT client)
{
    // In 64 bits: the view's area may reach the ends of the 32-bit range.
    int64_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;
    // Widening comes before clipping: in a client 100 wide, 10 to 11 becomes 10 to 13, but 0 to 1
    // becomes 0 to 3, is clipped to 3 to 3 and yields the empty frame.
    if (right - left < 3)
        right = left + 3;
    if (bottom - top < 3)
        bottom = top + 3;
    left = std::max<int64_t>(left, int64_t{client.left} + 3);
    top = std::max<int64_t>(top, int64_t{client.top} + 3);
    right = std::min<int64_t>(right, int64_t{client.right} - 3);
    bottom = std::min<int64_t>(bottom, int64_t{client.bottom} - 3);
    if (left >= right || top >= bottom)
        return ov::RECT{0, 0, 0, 0};
    return ov::RECT{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                    static_cast<int32_t>(bottom)};
}

}  // namespace navigator
