// The event log's cost per start-up line: 1,000 AddLine calls and the flush that puts them in
// the file (a write checks that the held file is still the one its path names and rewrites its
// end, so the file is a whole HTML document after every write) beside the same
// 1,000 lines, time of day included, written with fprintf to a stream kept open. Prints the
// ratio of our time to fprintf's. A third run writes the same bytes per line, the footer behind it,
// with one bare pwrite in front of the footer and nothing else (no time of day, no check of the
// file): the least a line can cost while the file stays a whole document after every line.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "shell/EventLog.h"
#include "support/RateReporter.h"

namespace {

constexpr int kLines = 1000;

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

const std::string& Text()
{
    static const std::string text = "Load     - /opt/orvanta/LIB/px_tones.so    - Ok.";
    return text;
}

void BM_EventLogAddLine(benchmark::State& state)
{
    CEventLog log;
    for (auto _ : state) {
        state.PauseTiming();
        log.Start(Folder().path().toStdString());
        state.ResumeTiming();
        for (int i = 0; i < kLines; ++i)
            log.AddLine(Text());
        log.Flush();   // in the file, as fprintf's lines are once flushed
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_EventLogAddLine)->Unit(benchmark::kMillisecond);

void BM_FprintfOpenStream(benchmark::State& state)
{
    const std::string path = Folder().path().toStdString() + "/fprintf.htm";
    FILE* stream = std::fopen(path.c_str(), "wb");
    for (auto _ : state) {
        state.PauseTiming();
        std::rewind(stream);
        state.ResumeTiming();
        for (int i = 0; i < kLines; ++i) {
            char time[16];
            const std::time_t now = std::time(nullptr);
            std::tm local {};
            localtime_r(&now, &local);
            std::strftime(time, sizeof(time), "%H:%M:%S", &local);
            std::fprintf(stream, "%s              %s\r\n<br>", Text().c_str(), time);
        }
        std::fflush(stream);
    }
    std::fclose(stream);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_FprintfOpenStream)->Unit(benchmark::kMillisecond);

void BM_PwriteLineFloor(benchmark::State& state)
{
    const std::string path = Folder().path().toStdString() + "/pwrite.htm";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The bytes of one line as AddLine writes them, made once: only the write is timed.
    const std::string line = Text() + "              00:00:00\r\n<br>" + CEventLog::kFooter;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string header = std::string(600, ' ') + CEventLog::kFooter;
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()))
            state.SkipWithError("cannot write the header");
        off_t end = static_cast<off_t>(header.size());
        state.ResumeTiming();
        for (int i = 0; i < kLines; ++i) {
            const off_t at = end - CEventLog::kFooterSize;
            if (::pwrite(fd, line.data(), line.size(), at) == static_cast<ssize_t>(line.size()))
                end = at + static_cast<off_t>(line.size());
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PwriteLineFloor)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Pair("BM_EventLogAddLine", "BM_FprintfOpenStream");
    const double ours = reporter.Rate("BM_EventLogAddLine");
    const double anchor = reporter.Rate("BM_FprintfOpenStream");
    if (ours > 0.0 && anchor > 0.0)
        std::printf("1,000 AddLine, time over fprintf to an open stream: %.1f\n", anchor / ours);
    reporter.Pair("BM_PwriteLineFloor", "BM_FprintfOpenStream");
    const double floor = reporter.Rate("BM_PwriteLineFloor");
    if (floor > 0.0 && anchor > 0.0)
        std::printf("1,000 bare pwrite lines, time over fprintf to an open stream: %.1f\n", anchor / floor);
    benchmark::Shutdown();
    return 0;
}
