#pragma once
// Figures measured with both sides interleaved: each round times the figure
// and its yardstick (and any other side reported beside them) one right
// after the other, and the figure is the median of the rounds' ratios. A
// shared machine changes speed from one second to the next (other programs,
// a virtual machine's processors); two sides timed seconds apart, or a mean
// over rounds, let one slow stretch decide the verdict, the median of
// back-to-back pairs does not.
//
//   ZRounds rounds;
//   for (auto _ : state) {
//       const double ours = zbench::Seconds([&] { ... });
//       const double theirs = zbench::Seconds([&] { ... });
//       state.SetIterationTime(ours);
//       rounds.Add(ours, theirs);
//   }
//   zbench::ReportRatio(state, rounds, limit, "what the yardstick is");
//
// Register such a benchmark with UseManualTime() and Iterations(n), n at
// least kMinRounds.
//
// A limit that holds only with idle cores (a figure of several threads
// against one) passes ZLimit::kNeedsIdleCores: on a busy machine (a load
// average above half the cores besides the benchmark itself) the ratio is
// printed and the limit is not judged; the counters say so.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zbench {

// The calling thread's processor time in seconds: on a busy machine the wall
// clock also counts the time other programs held the processor, which
// strikes one side of a block and not the other.
inline double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// The calling thread's processor time a call takes, in seconds: for work
// that runs on the calling thread alone.
template <typename F>
double ThreadSecondsOf(F&& f) {
    const double start = ThreadSeconds();
    std::forward<F>(f)();
    return ThreadSeconds() - start;
}

// The processor time of every thread of the program a call takes, in
// seconds: for work that other threads share, such as the OpenGL driver's
// drawing threads, where the wall clock would also count the time other
// programs held the processors.
template <typename F>
double ProcessSecondsOf(F&& f) {
    const auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    };
    const double start = now();
    std::forward<F>(f)();
    return now() - start;
}

// Fewer rounds than this leave the median to one or two slow pairs.
inline constexpr int kMinRounds = 5;

// The time a call takes, in seconds.
template <typename F>
double Seconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    std::forward<F>(f)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const auto middle = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), middle, v.end());
    if (v.size() % 2 != 0) return *middle;
    const double upper = *middle;
    return (*std::max_element(v.begin(), middle) + upper) / 2.0;
}

// The one-minute load average, -1 when it cannot be read.
inline double LoadAverage() {
    double load = -1.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
        std::fclose(f);
    }
    return load;
}

inline int Cores() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Busy: other work holds more than half the cores (the benchmark's own
// threads, ownThreads of them, are not counted).
inline bool MachineBusy(int ownThreads = 1) {
    const double load = LoadAverage();
    return load < 0.0 || load - ownThreads > 0.5 * Cores();
}

// The rounds of one figure: per round the figure's time and the
// yardstick's, and the figure's time over any further side's (by name),
// each reported as the median over the rounds.
class ZRounds {
public:
    void Add(double figure, double yardstick) {
        m_ratios.push_back(yardstick > 0.0 ? figure / yardstick : 0.0);
        m_figure.push_back(figure);
        m_yardstick.push_back(yardstick);
    }
    // The figure's time over another side's in the same round (the last Add).
    void AddBeside(const std::string& name, double other) {
        if (m_figure.empty()) return;
        for (auto& [n, ratios] : m_beside)
            if (n == name) return ratios.push_back(other > 0.0 ? m_figure.back() / other : 0.0);
        m_beside.push_back({name, {other > 0.0 ? m_figure.back() / other : 0.0}});
    }
    size_t Count() const { return m_ratios.size(); }
    double Ratio() const { return Median(m_ratios); }
    double FigureSeconds() const { return Median(m_figure); }
    double YardstickSeconds() const { return Median(m_yardstick); }
    const std::vector<std::pair<std::string, std::vector<double>>>& Beside() const { return m_beside; }

private:
    std::vector<double> m_ratios, m_figure, m_yardstick;
    std::vector<std::pair<std::string, std::vector<double>>> m_beside;
};

enum class ZLimit { kAlways, kNeedsIdleCores };

// Sets the counters scripts/bench reads: "ratio" (the median of the rounds'
// ratios), "limit" (left out when the limit needs idle cores and the machine
// is busy; "busy" is then 1), "rounds", the load average, and each side
// beside as "ratio_<name>". label names the yardstick.
inline void ReportRatio(benchmark::State& state, const ZRounds& rounds, double limit,
                        const std::string& label, ZLimit kind = ZLimit::kAlways, int ownThreads = 1) {
    if (rounds.Count() < static_cast<size_t>(kMinRounds)) {
        state.SkipWithError("fewer than five interleaved rounds");
        return;
    }
    state.counters["ratio"] = rounds.Ratio();
    state.counters["rounds"] = static_cast<double>(rounds.Count());
    state.counters["load"] = LoadAverage();
    state.counters["ms"] = rounds.FigureSeconds() * 1e3;
    state.counters["yardstick_ms"] = rounds.YardstickSeconds() * 1e3;
    for (const auto& [name, ratios] : rounds.Beside()) state.counters["ratio_" + name] = Median(ratios);
    const bool skip = kind == ZLimit::kNeedsIdleCores && MachineBusy(ownThreads);
    if (limit > 0.0 && !skip) state.counters["limit"] = limit;
    if (skip) {
        state.counters["busy"] = 1;
        state.counters["unjudged_limit"] = limit;
    }
    state.SetLabel(label + (skip ? " (needs idle cores: the machine is busy, not judged)" : ""));
}

}  // namespace zbench
