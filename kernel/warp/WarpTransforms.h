#pragma once
// The two coordinate transforms the reprojection builds, one per engine. Both are copyable
// callables (count, x[], y[]) -> int whose copies share one pool of per-call resources: a call
// borrows a free resource under the pool's lock, works on it alone and gives it back, so that
// the warp's jobs may call their copies at the same time without sharing state and without
// allocating per call.
//
// OgrWarpTransform: GDAL's transformation objects are re-entrant but not safe for concurrent
// calls on one object, so the pool holds clones of the transformation, one per concurrent user.
// ManagerWarpTransform: the kernel's manager may be called from several threads at once, but
// each call needs heights of its own; the pool holds the height arrays. A call longer than its
// array runs in chunks.

#include <memory>

#include "warp/WarpTypes.h"

class ITransformerManager;
class OGRCoordinateTransformation;

namespace ov::warp {
struct OgrTransformPool;
struct HeightPool;
struct ApproxState;

// The largest error, in source pixels, that the reprojection accepts from its approximation of
// the inverse transform (the sum of the errors along X and Y).
constexpr double kReprojectMaxError = 0.125;
}  // namespace ov::warp

class OgrWarpTransform {
public:
    // With `clones` > 0, makes that many clones of the transformation now (on the calling thread,
    // per-point error messages quieted) and never calls the original; with 0, calls the original
    // itself, one call at a time. The original stays the caller's.
    OgrWarpTransform(OGRCoordinateTransformation* transformation, int clones);

    // Transforms the points in place with no heights; nonzero when every point was transformed
    // (the failed ones hold HUGE_VAL). 0 once released.
    int operator()(int count, double* x, double* y) const;

    // Destroys the clones (DestroyCT) once no call holds one; later calls answer 0.
    void Release() const;
    // The number of clones made (0 when the original serves).
    int GetCloneCount() const;

private:
    std::shared_ptr<ov::warp::OgrTransformPool> m_pool;
};

class ManagerWarpTransform {
public:
    // `arrays` height arrays (at least 1) of `length` values (at least 1) each.
    ManagerWarpTransform(ITransformerManager* manager, int arrays, int length);

    // Transforms the points in place at height 0 through the manager; nonzero when every point
    // was transformed. The manager stays the caller's.
    int operator()(int count, double* x, double* y) const;

    int GetArrayCount() const;
    int GetArrayLength() const;

private:
    std::shared_ptr<ov::warp::HeightPool> m_pool;
};

// A transform that approximates an exact one along rows: a run of consecutive points with one Y
// and increasing X (an output pixel row of a warp block) is transformed exactly at its ends, its
// thirds, and the middles of its thirds; when the cubic through the ends and thirds meets those
// three exact points within `maxError`, the other points of the run are taken from that cubic
// (within the threshold by far where the projection is smooth); otherwise each half is
// treated the same way, down to runs short enough to transform exactly. The error is measured in
// the result's pixels: |dX| / `pixelWidth` + |dY| / `pixelHeight`. A run whose exact points fail
// (a failed call whose results are not all finite, or any result that is not finite) is
// transformed exactly point by point, so that failures and jumps are not smoothed over. Points
// that belong to no run are transformed exactly. When the runs are laid out as a warp block
// lays them (rows of one length sharing their X, their Y monotone from row to row), the points
// that test the rows are first taken down the block's columns the same way, within an eighth of
// `maxError`. Each call batches its exact points: a few calls of the exact transform per call,
// whatever the number of rows.
//
// Copies share the exact transform and may be called from several threads at once, as the exact
// one may; the scratch space is per thread and grows to the largest call, so calls allocate only
// while it grows. A `maxError` that is not positive makes every call exact.
class ApproxWarpTransform {
public:
    ApproxWarpTransform(WarpTransform exact, double pixelWidth, double pixelHeight,
                        double maxError = ov::warp::kReprojectMaxError);

    // Nonzero when every exact call made succeeded.
    int operator()(int count, double* x, double* y) const;

private:
    std::shared_ptr<const ov::warp::ApproxState> m_state;
};
