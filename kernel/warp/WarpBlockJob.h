#pragma once
// One job of a warp worker: fills one row of output blocks of one band run. For each block of
// its row it puts the map position of every output pixel centre into its slot's scratch, sends
// them through the inverse transform in one call, turns them into source pixel positions,
// samples every band of the run and writes the values straight into the output's blocks; then
// it adds its progress share and stops early once the operation is cancelled or has failed.
//
// Nothing thrown leaves the job: a failure (an output block that cannot be had, an allocation
// or a band index refused) marks the operation failed, which stops every job as a cancel does.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "raster/RasterStream.h"
#include "warp/WarpSampler.h"
#include "warp/WarpSource.h"
#include "warp/WarpTypes.h"

namespace ov::warp {

// The cancel flag's bits: the user's cancel is 1, a failed job 2; memory that could not be had
// adds 4 to the failure.
constexpr int kWarpCancelled = 1;
constexpr int kWarpFailed = 2;
constexpr int kWarpOutOfMemory = 4;

// The output block row whose blocks are answered null, for tests (-1: none).
std::atomic<int>& NullBlockRowHook();

template <class T, class S, int I>
struct WarpBlockJob {
    Ckor_RasterStream& stream;
    std::atomic<int>& cancel;
    std::mutex& progressLock;
    double& progressSum;
    int blocksPerRow;
    int bandCount;
    int slot;
    char** blockTable;
    int firstBand;
    int blockRow;
    int pixelsPerBlock;
    int blockWidth;      // the output's blocks
    int blockHeight;
    double* xScratch;
    double outPixelWidth;
    double outUpperLeftX;
    double* yScratch;
    double outPixelHeight;
    double outUpperLeftY;
    WarpTransform transform;
    double srcUpperLeftX;
    double srcPixelWidth;
    double srcUpperLeftY;
    double srcPixelHeight;
    S* access;
    double progressStep;

    void operator()()
    {
        try {
            RunRow();
        } catch (const std::bad_alloc&) {
            cancel.fetch_or(kWarpFailed | kWarpOutOfMemory);
        } catch (...) {
            cancel.fetch_or(kWarpFailed);
        }
    }

private:
    void RunRow()
    {
        const size_t first = static_cast<size_t>(slot) * static_cast<size_t>(pixelsPerBlock);
        double* xs = xScratch + first;
        double* ys = yScratch + first;
        char** blocks = blockTable + static_cast<size_t>(slot) * static_cast<size_t>(bandCount);
        for (int c = 0; c < blocksPerRow; ++c) {
            for (int k = 0; k < bandCount; ++k) {
                char* block = stream.Get_lpBlock(slot * bandCount + k, firstBand + k, 0, c, blockRow);
                if (!block || NullBlockRowHook().load(std::memory_order_relaxed) == blockRow) {
                    cancel.fetch_or(kWarpFailed);
                    return;
                }
                blocks[k] = block;
            }
            for (int j = 0; j < blockHeight; ++j) {
                const double y = outUpperLeftY
                    - static_cast<double>(static_cast<int64_t>(blockRow) * blockHeight + j) * outPixelHeight;
                for (int i = 0; i < blockWidth; ++i) {
                    const size_t at = static_cast<size_t>(j) * static_cast<size_t>(blockWidth) + static_cast<size_t>(i);
                    xs[at] = static_cast<double>(static_cast<int64_t>(c) * blockWidth + i) * outPixelWidth + outUpperLeftX;
                    ys[at] = y;
                }
            }
            // Failed points keep what the transform left in them and read as outside.
            transform(pixelsPerBlock, xs, ys);
            for (int p = 0; p < pixelsPerBlock; ++p) {
                xs[p] = (xs[p] - srcUpperLeftX) / srcPixelWidth;
                ys[p] = (srcUpperLeftY - ys[p]) / srcPixelHeight;
            }
            for (int k = 0; k < bandCount; ++k)
                FillBand(blocks[k], firstBand + k, xs, ys);
            {
                std::lock_guard<std::mutex> lock(progressLock);
                progressSum += progressStep;
            }
            if (cancel.load() != 0)
                return;
        }
    }

    void FillBand(char* out, int band, const double* xs, const double* ys)
    {
        if constexpr (I == OV_INTERPOLATION_NEAREST) {
            using Index = typename S::IndexType;
            const double w = static_cast<double>(access->width), h = static_cast<double>(access->height);
            const T outside = OutsideValue<T>(access->low[static_cast<size_t>(band - access->firstBand)]);
            for (int p = 0; p < pixelsPerBlock; ++p) {
                // Decided in double: NaN and positions beyond the source never become integers.
                const double fx = std::floor(xs[p] + 0.5), fy = std::floor(ys[p] + 0.5);
                const T v = (fx >= 0.0 && fx < w && fy >= 0.0 && fy < h)
                    ? access->template GetPixel<T>(static_cast<Index>(fx), static_cast<Index>(fy), band, slot)
                    : outside;
                std::memcpy(out + static_cast<size_t>(p) * sizeof(T), &v, sizeof(T));
            }
        } else {
            for (int p = 0; p < pixelsPerBlock; ++p) {
                const T v = WarpSampler<T, S, I>(*access, xs[p], ys[p], band, slot);
                std::memcpy(out + static_cast<size_t>(p) * sizeof(T), &v, sizeof(T));
            }
        }
    }
};

}  // namespace ov::warp
