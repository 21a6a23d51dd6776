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

class ITransformerManager;
class OGRCoordinateTransformation;

namespace ov::warp {
struct OgrTransformPool;
struct HeightPool;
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
