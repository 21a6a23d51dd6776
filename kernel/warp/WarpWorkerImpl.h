/*
 * Runs a warp as a sliding window of jobs, one block row of the output per job. The calling thread
 * creates the jobs, hands each a slot that no live job holds, and waits for one to finish when the
 * slots are taken. Jobs share the output stream, the coordinate and pointer buffers, the progress
 * sum and one atomic set of cancel flags. A nonzero flag stops new rows from starting. The jobs
 * are drained before the shared buffers go, and the flags become the result.
 */
#pragma once
// The body of the warp workers, included by the files that make the eighty members.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/ContextLink.h"
#include "context/Kor.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "raster/RasterChif.h"
#include "raster/RasterStream.h"
#include "warp/ActiveObject.h"
#include "warp/WarpBlockJob.h"
#include "warp/WarpWorker.h"

namespace ov::warp {

constexpr int kWarpTextId = 62000;

inline std::string WarpMessageText(CKOR* kor)
{
    // An empty program text falls back to a built-in caption, so the message bar is never set to a
    // blank string.
    std::string text = ov::ContextProgramText(kor, kWarpTextId);
    return text.empty() ? std::string("Трансформация изображения") : text;
}

// Retires every started job, whatever happens meanwhile: the jobs use the worker's state.
inline void DrainJobs(JobWaitContext& context)
{
    // An exception from one wait becomes a flag and the loop goes on, so that a failure does not
    // leave the remaining jobs unwaited.
    while (!context.queue.empty()) {
        try {
            WaitForOldestJob(context);
        } catch (const std::bad_alloc&) {
            // OR-ing keeps flags set earlier, such as the user's cancel.
            context.cancel.fetch_or(kWarpFailed | kWarpOutOfMemory);
        } catch (...) {
            context.cancel.fetch_or(kWarpFailed);
        }
    }
}

}  // namespace ov::warp

template <class T, class S, int I>
int WarpWorker(CKOR* kor, Ckor_Raster* source, Ckor_Raster* output, S* access, WarpTransform transform,
                tagOV_MAPINFO* description, int firstBand, int endBand)
{
    using Job = ov::warp::WarpBlockJob<T, S, I>;
    // The argument checks return before the progress display starts, so these exits have nothing
    // to close.
    if (!description)
        return ov::warp::kWarpFailed;
    const CGeoInfo* from = source ? source->GetGeoInfoA() : nullptr;
    const CGeoInfo* to = output ? output->GetGeoInfoA() : nullptr;
    const int n = endBand - firstBand;
    if (!from || !to || !access || n <= 0 || !transform)
        return ov::warp::kWarpFailed;

    // The output's block size cuts the work; the source's is the access's business.
    const int bw = static_cast<int>(output->GetBlockWidth());
    const int bh = static_cast<int>(output->GetBlockHeight());
    const int slotCount = access->GetSlotCount();
    // Rounds up so that a partial last block counts: a width of 1000 with blocks of 256 gives 1255
    // / 256 = 4.
    const int64_t across = bw > 0 ? (output->GetWidth() + bw - 1) / bw : 0;
    const int64_t down = bh > 0 ? (output->GetHeight() + bh - 1) / bh : 0;
    if (bw <= 0 || bh <= 0 || across > INT_MAX || down > INT_MAX || across * down < 0)
        return ov::warp::kWarpFailed;
    const int blocksPerRow = static_cast<int>(across);
    const int blockRows = static_cast<int>(down);
    const int pixelsPerBlock = bw * bh;

    Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr;
    if (frame) {
        frame->SetMessageBarText(ov::warp::WarpMessageText(kor), 3);
        frame->StartProgress(1);
    }
    // One block's share of 100 percent: 4 blocks across and 3 block rows give 100 / 12, about
    // 8.33.
    const double step = 100.0 / (static_cast<double>(blocksPerRow) * static_cast<double>(blockRows));

    // Declared outside the try blocks, because the handlers and the final return use it after the
    // buffers are gone.
    std::atomic<int> cancel{0};
    std::mutex progressLock;
    double progressSum = 0.0;
    ActiveObjectQueue queue;
    JobWaitContext wait{queue, cancel, kor, progressSum, progressLock};
    // Set by every job as it ends; the slots of the live jobs, in the queue's order.
    ov::Event finished(ov::Event::Mode::AutoReset);
    std::deque<int> slots;
    std::chrono::steady_clock::time_point nextPoll{};
    try {
        Ckor_RasterStream stream(output, slotCount * n);
        // One block of coordinates per slot: 4 slots of 256 x 256 pixels take 262144 doubles here
        // and as many in ys.
        std::vector<double> xs(static_cast<size_t>(slotCount) * static_cast<size_t>(pixelsPerBlock));
        std::vector<double> ys(xs.size());
        std::vector<char*> table(static_cast<size_t>(slotCount) * static_cast<size_t>(n));
        try {
            int slot = 0;
            for (int row = 0; row < blockRows && cancel.load() == 0; ++row) {
                if (static_cast<int>(queue.size()) >= slotCount) {
                    // The next row takes the slot of whichever job ended first.
                    const int position = WaitForFinishedJob(wait, finished, nextPoll);
                    if (position >= 0) {
                        slot = slots[static_cast<size_t>(position)];
                        // Erasing at the same position keeps this list parallel to the queue.
                        slots.erase(slots.begin() + position);
                    }
                    // The flags may have changed during the wait, so they are tested again before
                    // another job starts.
                    if (cancel.load() != 0)
                        break;
                } else {
                    // Reached only while the window first fills: with 3 slots, rows 0, 1 and 2
                    // take slots 0, 1 and 2, and row 3 has to wait.
                    slot = static_cast<int>(queue.size());
                }
                const Job job{stream, cancel, progressLock, progressSum, blocksPerRow, n, slot, table.data(),
                              firstBand, row, pixelsPerBlock, bw, bh, xs.data(), to->pixelWidth, to->upperLeftX,
                              ys.data(), to->pixelHeight, to->upperLeftY, transform, from->upperLeftX,
                              from->pixelWidth, from->upperLeftY, from->pixelHeight, access, step};
                // A job the system gives no thread has run here already, into its free slot.
                slots.push_back(slot);
                auto object = std::make_unique<AutoActiveObject<Job>>(job, &finished);
                queue.push_back(object.get());
                // Ownership is given up only after the push succeeded; if it throws, the
                // unique_ptr still destroys the object.
                object.release();
            }
        } catch (const std::bad_alloc&) {
            cancel.fetch_or(ov::warp::kWarpFailed | ov::warp::kWarpOutOfMemory);
        } catch (...) {
            cancel.fetch_or(ov::warp::kWarpFailed);
        }
        // Must stay inside the outer try, where the stream and the buffers that the jobs use are
        // still alive.
        ov::warp::DrainJobs(wait);
    } catch (const std::bad_alloc&) {
        cancel.fetch_or(ov::warp::kWarpFailed | ov::warp::kWarpOutOfMemory);
    } catch (...) {
        cancel.fetch_or(ov::warp::kWarpFailed);
    }
    // Exceptions were turned into flags above, so a progress display that was started is also
    // ended after a failure.
    if (frame)
        frame->EndProgress(1);
    return cancel.load();
}
