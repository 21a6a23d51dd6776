#pragma once
// The navigator's arithmetic: the slider's position for a zoom and back, the zoom the box's
// text asks for, one step up, and the frame rectangle in the preview.

#include <string_view>

#include "platform/Dib.h"

namespace navigator {

constexpr double kMinZoom = 0.0001;
constexpr double kMaxZoom = 1024;

// 5 x log2(z) + 50, truncated toward zero (the slider holds it within 0 to 100).
int SliderPosition(double zoom);
// 2^((position - 50) / 5).
double SliderZoom(int position);
// The box's text read like atof and divided by 100; 0 (one step up) for a negative value or
// one that is not finite.
double TextZoom(std::string_view text);
// The next power of two above the zoom: 2^floor(log2(2 z)).
double StepUpZoom(double zoom);
// The zoom about the centre asks for: 0 means one step up from `current`, then held within
// kMinZoom and kMaxZoom; false when a non-zero request equals the current zoom (no change).
bool RequestedZoom(double request, double current, double* zoom);
// The view's area in preview pixels made at least 3 pixels wide and high from its left and
// top edges, then clipped to the preview's client area less 3 pixels on every side (empty:
// all zero).
ov::RECT FrameRectangle(ov::RECT area, ov::RECT client);

}  // namespace navigator
