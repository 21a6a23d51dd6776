// The worker's threads: the retirement of whichever job ends first, so that a slow row holds
// back no other slot, results that do not depend on the slot count, the one-at-a-time run of
// a single slot, cancel from the main frame (after k polls, and by Esc on the user-interface
// thread), whole-percent progress, and the two failures a job meets: a thread the system
// refuses and an output block that cannot be had.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "WarpTestSupport.h"
#include "warp/ActiveObject.h"
#include "warp/WarpBlockJob.h"

namespace {

constexpr int kWidth = 192, kHeight = 128;

// A two-band UCHAR source with a pattern, in 32 x 32 blocks.
RasterHolder Source(WarpApp& app)
{
    RasterHolder r(MakeMemoryRaster(&app, kWidth, kHeight, {OV_PIXEL_UCHAR, OV_PIXEL_UCHAR}, 32));
    std::vector<uint8_t> pixels(kWidth * kHeight);
    for (int b = 0; r.get() && b < 2; ++b) {
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>((i % kWidth) * 3 + (i / kWidth) * 5 + b * 40);
        WriteBand(r.get(), b, pixels.data());
    }
    return r;
}

int Rotation(int n, double* x, double* y)
{
    const double c = std::cos(0.3), s = std::sin(0.3);
    for (int i = 0; i < n; ++i) {
        const double dx = x[i] - kWidth / 2, dy = y[i] + kHeight / 2;
        x[i] = kWidth / 2 + dx * c - dy * s;
        y[i] = -kHeight / 2 + dx * s + dy * c;
    }
    return 1;
}

struct Result {
    bool ok = false;
    std::vector<uint8_t> band0, band1;
};

Result Warp(WarpApp& app, Ckor_Raster* source, int kind, int slotCount, const WarpTransform& transform = Rotation)
{
    tagOV_MAPINFO p = Placement(0.5, -0.5, 1, kWidth, kHeight);
    RasterHolder out(MakeWarpOutput(source, p, 32));
    Result r;
    if (!out.get())
        return r;
    r.ok = RunWarp(kind, &app.kor, source, out.get(), transform, &p, 0, 2, slotCount);
    r.band0 = ReadBand(out.get(), 0);
    r.band1 = ReadBand(out.get(), 1);
    return r;
}

TEST(WarpThreads, WaitForOldestJobPassesWholePercentsWhileTheJobRuns)
{
    struct Case {
        double sum;
        int jobMilliseconds;
        double passed;     // what reaches IncreaseProgress
        double remainder;  // what stays in the sum
    };
    const Case cases[] = {
        {2.7, 250, 2.0, 0.7},
        {1.0, 250, 0.0, 1.0},  // exactly one percent stays
        {5.5, 0, 0.0, 5.5},    // a job that ends at once: no poll, nothing passed
    };
    for (const Case& c : cases) {
        WarpApp app;
        ActiveObjectQueue queue;
        std::atomic<int> cancel{0};
        std::mutex lock;
        double sum = c.sum;
        JobWaitContext context{queue, cancel, &app.kor, sum, lock};
        const int ms = c.jobMilliseconds;
        auto job = [ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
        queue.push_back(new AutoActiveObject<decltype(job)>(job));
        if (ms == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        WaitForOldestJob(context);
        EXPECT_TRUE(queue.empty());
        EXPECT_DOUBLE_EQ(app.warpFrame.Percent(), c.passed) << c.sum;
        EXPECT_NEAR(sum, c.remainder, 1e-12) << c.sum;
        EXPECT_EQ(app.warpFrame.polls > 0, ms > 0) << c.sum;
        EXPECT_EQ(cancel.load(), 0);
    }
}

TEST(WarpThreads, WaitForFinishedJobRetiresWhicheverJobEndedFirst)
{
    WarpApp app;
    ActiveObjectQueue queue;
    std::atomic<int> cancel{0};
    std::mutex lock;
    double sum = 2.5;
    JobWaitContext context{queue, cancel, &app.kor, sum, lock};
    ov::Event finished(ov::Event::Mode::AutoReset);
    ov::Event gate(ov::Event::Mode::ManualReset);
    auto slow = [&gate] { gate.WaitFor(std::chrono::seconds(20)); };
    auto quick = [] {};
    queue.push_back(new AutoActiveObject<decltype(slow)>(slow, &finished));
    queue.push_back(new AutoActiveObject<decltype(quick)>(quick, &finished));
    std::chrono::steady_clock::time_point nextPoll{};
    EXPECT_EQ(WaitForFinishedJob(context, finished, nextPoll), 1);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_FALSE(queue.front()->IsDone());
    // The slow job's wait polls and passes the whole percents on, as the oldest job's does.
    std::thread release([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        gate.Set();
    });
    EXPECT_EQ(WaitForFinishedJob(context, finished, nextPoll), 0);
    release.join();
    EXPECT_TRUE(queue.empty());
    EXPECT_GT(app.warpFrame.polls, 0);
    EXPECT_DOUBLE_EQ(app.warpFrame.Percent(), 2.0);
    EXPECT_EQ(WaitForFinishedJob(context, finished, nextPoll), -1);
}

TEST(WarpThreads, SlotCountDoesNotChangeTheResult)
{
    WarpApp app;
    RasterHolder source = Source(app);
    ASSERT_TRUE(source.get());
    for (int kind : {OV_INTERPOLATION_NEAREST, OV_INTERPOLATION_BICUBIC}) {
        const Result one = Warp(app, source.get(), kind, 1);
        ASSERT_TRUE(one.ok);
        for (int slotCount : {2, 64}) {
            const Result many = Warp(app, source.get(), kind, slotCount);
            EXPECT_TRUE(many.ok);
            EXPECT_TRUE(many.band0 == one.band0 && many.band1 == one.band1) << kind << " with " << slotCount << " slotCount";
        }
    }
}

// Records which output blocks the jobs transformed and how many jobs ran at once; each call
// sleeps a little, and block `gatedColumn` of the first block row waits for the gate, so that
// the oldest job is surely still running when the caller's 100 ms waits time out, however long
// the other jobs take to start on a busy machine.
struct SlowIdentity {
    std::mutex mutex;
    std::set<std::pair<int, int>> blocks;  // (block row, block column) of 32 x 32 blocks
    int live = 0;
    int mostLive = 0;
    std::chrono::milliseconds pause{20};
    int gatedColumn = -1;
    ov::Event gate{ov::Event::Mode::ManualReset};

    WarpTransform Transform()
    {
        return [this](int, double* x, double* y) {
            const int row = static_cast<int>(std::floor(-y[0] - 0.5)) / 32;
            const int column = static_cast<int>(std::floor(x[0] - 0.5)) / 32;
            {
                std::lock_guard lock(mutex);
                blocks.insert({row, column});
                mostLive = std::max(mostLive, ++live);
            }
            if (row == 0 && column == gatedColumn)
                gate.WaitFor(std::chrono::seconds(20));
            else
                std::this_thread::sleep_for(pause);
            std::lock_guard lock(mutex);
            --live;
            return 1;
        };
    }
    std::set<std::pair<int, int>> Blocks()
    {
        std::lock_guard lock(mutex);
        return blocks;
    }
};

// A constant 200 source of 128 x 256 pixels and an output over it filled with 77 beforehand.
struct CancelRun {
    WarpApp app;
    RasterHolder source{MakeMemoryRaster(&app, 128, 256, {OV_PIXEL_UCHAR}, 32)};
    tagOV_MAPINFO placement = Placement(0.5, -0.5, 1, 128, 256);
    RasterHolder out{MakeWarpOutput(source.get(), placement, 32)};

    CancelRun()
    {
        FillBandBytes(source.get(), 0, 200);
        FillBandBytes(out.get(), 0, 77);
    }
    bool Run(const WarpTransform& transform, int slotCount)
    {
        return RunWarp(OV_INTERPOLATION_NEAREST, &app.kor, source.get(), out.get(), transform, &placement, 0, 1, slotCount);
    }
    // Whether every pixel of the output block holds the value.
    bool BlockIs(int row, int column, uint8_t value)
    {
        const char* block = out->Get_lpBlock(0, 0, column, row);
        const bool all = block && std::all_of(block, block + 32 * 32, [&](char v) { return static_cast<uint8_t>(v) == value; });
        out->ReleaseLPBlock(0, 0, column, row);
        return all;
    }
};

TEST(WarpThreads, CancelAfterPollsStopsNewJobsAndKeepsFinishedBlocks)
{
    for (int slotCount : {1, 2, 64}) {
        CancelRun run;
        ASSERT_TRUE(run.source.get() && run.out.get());
        SlowIdentity transform;
        std::set<std::pair<int, int>> atCancel;
        // The oldest job waits in its second block until the first poll, which cancels.
        transform.gatedColumn = 1;
        run.app.warpFrame.cancelAt = 1;
        run.app.warpFrame.onPoll = [&](int poll) {
            if (poll == 1) {
                atCancel = transform.Blocks();
                transform.gate.Set();
            }
        };
        EXPECT_FALSE(run.Run(transform.Transform(), slotCount)) << slotCount;
        const std::set<std::pair<int, int>> done = transform.Blocks();
        ASSERT_FALSE(atCancel.empty());
        // No job started after the cancel; a running one finished at most the block it was on.
        // A job may have started before the cancel without having reached its first block when
        // the blocks were counted, so the rows done may exceed those seen by the jobs that ran
        // beside the oldest one (which was seen: it waits in its second block).
        std::set<int> rowsAtCancel, rowsDone;
        for (const auto& b : atCancel)
            rowsAtCancel.insert(b.first);
        for (const auto& b : done)
            rowsDone.insert(b.first);
        EXPECT_TRUE(std::includes(rowsDone.begin(), rowsDone.end(), rowsAtCancel.begin(), rowsAtCancel.end()))
            << slotCount;
        EXPECT_LE(rowsDone.size(), rowsAtCancel.size() + static_cast<size_t>(slotCount) - 1) << slotCount;
        EXPECT_LE(done.size(), atCancel.size() + rowsDone.size()) << slotCount;
        EXPECT_LT(done.size(), 32u) << slotCount;
        // A block holds the source exactly when its job got to it; the rest keep the sentinel.
        for (int row = 0; row < 8; ++row)
            for (int column = 0; column < 4; ++column)
                EXPECT_TRUE(run.BlockIs(row, column, done.count({row, column}) ? 200 : 77))
                    << slotCount << " slotCount, block " << row << "," << column;
        // Only whole percents reach the frame, never more than the whole.
        for (double v : run.app.warpFrame.increases)
            EXPECT_EQ(v, std::floor(v));
        EXPECT_LE(run.app.warpFrame.Percent(), 100.0);
        EXPECT_EQ(run.app.warpFrame.ends, 1);
    }
}

TEST(WarpThreads, ASlowRowDoesNotHoldBackTheOtherSlots)
{
    CancelRun run;
    ASSERT_TRUE(run.source.get() && run.out.get());
    SlowIdentity transform;
    transform.pause = std::chrono::milliseconds(0);
    // The first row waits in its first block until every other row has been through the
    // other slot (or five seconds have passed, which fails).
    transform.gatedColumn = 0;
    bool othersFirst = false;
    run.app.warpFrame.onPoll = [&](int poll) {
        const std::set<std::pair<int, int>> blocks = transform.Blocks();
        const bool others = std::count_if(blocks.begin(), blocks.end(), [](const auto& b) { return b.first > 0; }) == 28;
        if (others)
            othersFirst = true;
        if (others || poll >= 50)
            transform.gate.Set();
    };
    EXPECT_TRUE(run.Run(transform.Transform(), 2));
    EXPECT_TRUE(othersFirst);
    EXPECT_EQ(transform.Blocks().size(), 32u);
}

TEST(WarpThreads, OneSlotRunsJobsOneAfterAnotherAndManySlotsAtOnce)
{
    for (int slotCount : {1, 64}) {
        CancelRun run;
        SlowIdentity transform;
        // The oldest job's last block waits until some progress has reached the frame.
        transform.gatedColumn = 3;
        run.app.warpFrame.onPoll = [&](int) {
            if (!run.app.warpFrame.increases.empty())
                transform.gate.Set();
        };
        EXPECT_TRUE(run.Run(transform.Transform(), slotCount));
        if (slotCount == 1)
            EXPECT_EQ(transform.mostLive, 1);
        else
            EXPECT_GT(transform.mostLive, 1);
        EXPECT_EQ(transform.Blocks().size(), 32u);
        for (double v : run.app.warpFrame.increases)
            EXPECT_EQ(v, std::floor(v));
        EXPECT_LE(run.app.warpFrame.Percent(), 100.0);
        EXPECT_FALSE(run.app.warpFrame.increases.empty());
    }
}

// A main frame that takes the user-interface thread's pending events when polled and answers 1
// once Escape was pressed, as the program's frame does.
class EscFrame : public WarpFrame, public QObject {
public:
    int PollCanceledSignal() override
    {
        QCoreApplication::processEvents();
        return escape ? 1 : 0;
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            escape = true;
        return false;
    }
    bool escape = false;
};

TEST(WarpThreads, EscapeOnTheUserInterfaceThreadCancels)
{
    int argc = 1;
    char name[] = "test_warp_threads";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    WarpApp app;
    EscFrame frame;
    frame.app = &app;
    application.installEventFilter(&frame);
    CKOR kor(&app, &frame);
    RasterHolder source(MakeMemoryRaster(&app, 128, 256, {OV_PIXEL_UCHAR}, 32));
    tagOV_MAPINFO p = Placement(0.5, -0.5, 1, 128, 256);
    RasterHolder out(MakeWarpOutput(source.get(), p, 32));
    ASSERT_TRUE(source.get() && out.get());
    QWidget widget;
    SlowIdentity transform;
    transform.gatedColumn = 1;
    QTimer::singleShot(150, &widget, [&] {
        QTest::keyClick(&widget, Qt::Key_Escape);
        transform.gate.Set();
    });
    EXPECT_FALSE(RunWarp(OV_INTERPOLATION_NEAREST, &kor, source.get(), out.get(), transform.Transform(), &p, 0, 1, 2));
    EXPECT_TRUE(frame.escape);
    EXPECT_LT(transform.Blocks().size(), 32u);
    application.removeEventFilter(&frame);
}

TEST(WarpThreads, RefusedThreadsRunTheirJobsOnTheCaller)
{
    WarpApp app;
    RasterHolder source = Source(app);
    ASSERT_TRUE(source.get());
    const Result reference = Warp(app, source.get(), OV_INTERPOLATION_BILINEAR, 4);
    ASSERT_TRUE(reference.ok);
    for (int refused : {3, 1000}) {
        ov::warp_test::FailThreadStarts(refused);
        const Result r = Warp(app, source.get(), OV_INTERPOLATION_BILINEAR, 4);
        ov::warp_test::FailThreadStarts(0);
        EXPECT_TRUE(r.ok) << refused;
        EXPECT_TRUE(r.band0 == reference.band0 && r.band1 == reference.band1) << refused;
    }
}

TEST(WarpThreads, AnOutputBlockThatCannotBeHadFailsTheWarp)
{
    WarpApp app;
    RasterHolder source = Source(app);
    ASSERT_TRUE(source.get());
    for (int slotCount : {1, 3}) {
        ov::warp::NullBlockRowHook().store(2);
        const Result r = Warp(app, source.get(), OV_INTERPOLATION_BICUBIC, slotCount);
        ov::warp::NullBlockRowHook().store(-1);
        EXPECT_FALSE(r.ok) << slotCount;
    }
    // A transform that throws is a failed job too, not a lost thread.
    const Result thrown = Warp(app, source.get(), OV_INTERPOLATION_NEAREST, 2,
                               [](int, double*, double*) -> int { throw std::runtime_error("engine"); });
    EXPECT_FALSE(thrown.ok);
}

}  // namespace
