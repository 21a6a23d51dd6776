// Polygon, rectangle-region and complex-region records: the readers and the read-only views.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/PolygonRecord.h"
#include "core/RegionCmx.h"
#include "core/RegionRecord.h"
#include "core/RgnD.h"

namespace {

// Feeds the same bytes to three record readers in turn, each object first seeded with a known
// shape so that a refusal, a return of 0, can be checked by the seed's count. Where a read-only
// view exists, it must return the same value as the reader and agree on what was read. A broken
// expectation traps, which the fuzzer reports as a crash.
bool Same(double a, double b)
{
    // NaN is unequal to itself, so without the second test a stored NaN coordinate would trap
    // although reader and view agree.
    return a == b || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    // Acts only on empty input, giving data() a real pointer; otherwise the capacity already
    // suffices.
    input.reserve(1);

    // A complex region: a refused record changes nothing; an accepted one writes back to the
    // same size and its view answers like the region read from it.
    COV_RegionCmx region;
    COV_PolygonD marker;
    marker.CreateRectPolygon(0, 0, 1, 1);
    region.AddPolygon(&marker, 0);
    const int64_t read = region.Serialize(input.data(), 1, size);
    ov::RegionRecordView view;
    const int64_t viewed = view.Open(input.data(), size);
    if (read != viewed)
        __builtin_trap();
    if (read == 0 && region.GetPolygonSize() != 1)
        __builtin_trap();
    if (read > 0) {
        if (view.GetPolygonSize() != region.GetPolygonSize())
            __builtin_trap();
        for (double x : {0.0, 0.5, 3.0}) {
            if (view.PointBelongRegion(x, x) != region.PointBelongRegion(x, x))
                __builtin_trap();
        }
        const int64_t need = region.GetSerializeSize();
        // Larger records skip the round trip, which bounds the allocation.
        if (need <= INT32_MAX) {
            std::vector<uint8_t> again(static_cast<size_t>(need));
            if (region.Serialize(again.data(), 0, again.size()) != need)
                __builtin_trap();
            COV_RegionCmx twice;
            if (twice.Serialize(again.data(), 1, again.size()) != need)
                __builtin_trap();
        }
    }

    // A polygon record on its own.
    COV_PolygonD polygon;
    polygon.CreateRectPolygon(0, 0, 2, 2);
    const int64_t got = polygon.Serialize(input.data(), 1, size);
    ov::PolygonRecordView pview;
    if (pview.Open(input.data(), size) != got)
        __builtin_trap();
    // The seed rectangle has 4 points, so 4 means it survived the refusal.
    if (got == 0 && polygon.GetSize() != 4)
        __builtin_trap();
    if (got > 0) {
        for (uint32_t i = 0; i < polygon.GetSize(); ++i) {
            if (!Same(pview.GetPoint(i).x, polygon.GetData()[i].x))
                __builtin_trap();
        }
        // Results are dropped; these calls only have to survive the coordinates read.
        polygon.DirectionPolygon();
        polygon.GetRandomPoint();
        polygon.DecreasePoints();
    }

    // A rectangle region.
    COV_RgnD rgn;
    rgn.CreateRectRgn(0, 0, 1, 1);
    const int64_t rects = rgn.Serialize(input.data(), 1, size);
    if (rects == 0 && rgn.GetSize() != 1)
        __builtin_trap();
    if (rects > 0 && rects > static_cast<int64_t>(size))
        __builtin_trap();
    return 0;
}
