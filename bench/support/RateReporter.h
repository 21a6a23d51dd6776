#pragma once
// The console reporter of the benchmark programs that compare our code with an anchor: it
// prints every run as usual and keeps each run's rate counter and time by benchmark name, so
// that the program can print ratios after all runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ov::bench {

// Declares that benchmark `anchor` measures what benchmark `ours` does, with another library or
// tool: one line "OV_PAIR<TAB>ours<TAB>anchor" on standard output, the full run names as the
// JSON output gives them, which scripts/bench.sh reads to put the two in one row.
inline void PrintPair(const std::string& ours, const std::string& anchor)
{
    std::printf("OV_PAIR\t%s\t%s\n", ours.c_str(), anchor.c_str());
}

class RateReporter : public benchmark::ConsoleReporter {
public:
    // `counter` is the rate kept per run: "items_per_second" or "bytes_per_second".
    explicit RateReporter(std::string counter = "items_per_second")
        : m_counter(std::move(counter))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            auto it = run.counters.find(m_counter);
            if (it != run.counters.end())
                m_rates[run.benchmark_name()] = it->second.value;
        }
    }

    // The run's rate; 0 when the run did not take place or has no such counter.
    double Rate(const std::string& name) const
    {
        auto it = m_rates.find(name);
        return it == m_rates.end() ? 0.0 : it->second;
    }
    bool HasRate(const std::string& name) const { return m_rates.count(name) != 0; }
    // The run's adjusted real time in the run's own time unit; 0 when it did not take place.
    double Time(const std::string& name) const
    {
        auto it = m_seconds.find(name);
        return it == m_seconds.end() ? 0.0 : it->second;
    }
    bool HasTime(const std::string& name) const { return m_seconds.count(name) != 0; }
    // Declares the pair (see PrintPair).
    void Pair(const std::string& ours, const std::string& anchor) const { PrintPair(ours, anchor); }
    // Prints "ours / anchor time: r" when both ran (below 1.0: ours is faster), and declares the pair.
    void PrintTimeRatio(const std::string& ours, const std::string& anchor) const
    {
        Pair(ours, anchor);
        if (HasTime(ours) && HasTime(anchor) && Time(anchor) > 0)
            std::printf("%s / %s time: %.3f\n", ours.c_str(), anchor.c_str(), Time(ours) / Time(anchor));
    }

private:
    std::string m_counter;
    std::map<std::string, double> m_rates;
    std::map<std::string, double> m_seconds;
};

}  // namespace ov::bench
