#pragma once
// Clipping of closed polygons in integer device coordinates to an axis-parallel window (y
// growing downward, both edges inside) before they reach the graphics device: a four-pass
// half-plane clipper and the Liang-Barsky polygon clipper with turning vertices, each with a
// multi-part form. Computed coordinates are truncated toward zero.
//
// Output goes into growable arrays: a clipped polygon can have more points than any fixed
// multiple of its input (each pass adds a point wherever an edge crosses the window's side).

#include <vector>

#include "core/Point.h"
#include "platform/Dib.h"

class COV_Clipper {
public:
    COV_Clipper() = default;
    ~COV_Clipper() = default;
    COV_Clipper& operator=(const COV_Clipper&) { return *this; }

    // Clips one polygon; `output` receives the clipped points. Returns their number; 0 for a
    // null input or fewer than 3 points.
    unsigned SimpleClip(const ov::POINT* input, int count, std::vector<ov::POINT>& output, const ov::RECT& window);
    // SimpleClip on each of `parts` parts standing back to back in `input`; the clipped parts
    // stand back to back in `output` and outputCounts[i] is part i's count (0 for a part clipped
    // away). Returns `parts`; 0 for a null input or counts or parts <= 0.
    unsigned MultiSimpleClip(const ov::POINT* input, const int* counts, int parts, std::vector<ov::POINT>& output,
                             std::vector<int>& outputCounts, const ov::RECT& window);
    // Liang-Barsky: each edge writes up to three points. 0 for a null input or no points.
    unsigned LiangBarskyClip(const ov::POINT* input, int count, std::vector<ov::POINT>& output, const ov::RECT& window);
    unsigned MultiLiangBarskyClip(const ov::POINT* input, const int* counts, int parts, std::vector<ov::POINT>& output,
                                  std::vector<int>& outputCounts, const ov::RECT& window);

protected:
    // One half-plane pass: keeps what lies on the side of the line through `linePoint` that the
    // normal points to (the line itself included), appending to `output`. Returns the number of
    // points appended; 0 for a null input or fewer than 3 points.
    unsigned SimpleHandleClipEdge(const ov::POINT* input, int count, std::vector<ov::POINT>& output,
                                  const ov::POINT& linePoint, const COV_Point3DD& normal);
    // One edge of the Liang-Barsky clipper, appending 0 to 3 points to `output`; returns their
    // number.
    unsigned LiangBarskyHandlePoint(std::vector<ov::POINT>& output, const ov::POINT& p1, const ov::POINT& p2,
                                    const ov::RECT& window);
};
