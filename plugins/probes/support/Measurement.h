// Timing, statistics, repetition and interference shared by the measuring
// probes (compute, memory-bandwidth, disk-speed). The logic is header only
// and standard library only, so that tests can feed it; the few readings it
// needs from the OS are in MeasurementLinux.cpp and MeasurementWindows.cpp,
// which each measuring probe builds beside its own sources.
//
// How a figure comes about:
//   - A Figure collects repetitions and summarises them with its statistic:
//     the best repetition for a throughput (the one least disturbed by the
//     rest of the machine), the median for a latency.
//   - RunRounds repeats a probe's figures in turn, round after round, until
//     each one's spread is under the target or the time budget is spent.
//   - Around the rounds the probe reads the machine's counters; the share of
//     the CPU time that went to other work, and the share of its own
//     threads' time that they did not run, make the figure's interference.
//   - Publish adds the figure and its companions: <stem>_relative_stddev_ratio,
//     <stem>_repetitions_count, <stem>_statistic, <stem>_interference_ratio.
#ifndef ULMORA_PROBES_MEASUREMENT_H
#define ULMORA_PROBES_MEASUREMENT_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ulmora/IResultDatabase.h"

namespace Measurement {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Seconds on the steady clock, for readings kept as numbers.
inline double Now()
{
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// --- readings from the OS (MeasurementLinux.cpp, MeasurementWindows.cpp) ----

// CPU seconds the calling thread has run; negative when the OS does not say.
double ThreadCpuSeconds();
// How coarsely ThreadCpuSeconds steps: 1 ns on Linux, the clock tick on
// Windows.
double ThreadCpuResolution();

// What the machine and this process had done by one moment.
struct MachineCounters {
    bool known = false;       // false when the OS's counters could not be read
    double wall = 0;          // Now()
    double processCpu = 0;    // CPU seconds of this process, every thread
    double busy = 0;          // CPU seconds all CPUs spent running programs and the kernel
    double steal = 0;         // CPU seconds the hypervisor gave to other machines
    unsigned cpus = 0;        // CPUs the counters cover
    double resolution = 0;    // how far a difference of two readings of busy may be off
};

MachineCounters ReadMachineCounters();

// --- statistics --------------------------------------------------------------

enum class Statistic { Best, Median };

inline const char* StatisticName(Statistic statistic)
{
    return statistic == Statistic::Best ? "best" : "median";
}

// One repetition of a measurement.
struct Repetition {
    double value = 0;          // the figure it gives: a rate, or seconds for a latency
    double seconds = 0;        // its wall time
    double threadSeconds = 0;  // threads × wall time: what the measuring threads needed
    double cpuSeconds = -1;    // CPU time they got; negative when not known or not CPU-bound
    double cpuError = 0;       // how far cpuSeconds may be low through the clock's resolution
};

inline double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double value : values)
        sum += value;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

inline double MedianOf(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

// Sample standard deviation over the mean; 0 for fewer than two values.
inline double RelativeStddevOf(const std::vector<double>& values)
{
    if (values.size() < 2)
        return 0.0;
    const double mean = Mean(values);
    if (mean <= 0.0)
        return 0.0;
    double sum = 0.0;
    for (double value : values)
        sum += (value - mean) * (value - mean);
    return std::sqrt(sum / static_cast<double>(values.size() - 1)) / mean;
}

// The repetitions of one figure and what they add up to.
class Figure {
public:
    explicit Figure(Statistic statistic = Statistic::Best) : m_Statistic(statistic) {}

    void Add(const Repetition& repetition) { m_Repetitions.push_back(repetition); }
    size_t Count() const { return m_Repetitions.size(); }
    Statistic GetStatistic() const { return m_Statistic; }
    const std::vector<Repetition>& Repetitions() const { return m_Repetitions; }

    std::vector<double> Values() const
    {
        std::vector<double> values;
        for (const Repetition& repetition : m_Repetitions)
            values.push_back(repetition.value);
        return values;
    }

    // The highest value (best) or the median; 0 without repetitions.
    double Value() const
    {
        const std::vector<double> values = Values();
        if (values.empty())
            return 0.0;
        if (m_Statistic == Statistic::Best)
            return *std::max_element(values.begin(), values.end());
        return MedianOf(values);
    }

    // How much the figure itself would vary from run to run, relative to it.
    // Best: the relative standard deviation of the faster half of the
    // repetitions (at least two), the ones the best stands among; a best that
    // stood alone would not repeat. Median: its standard error, 1.2533 times
    // the standard deviation over the square root of the count, with the
    // deviation taken robustly as 1.4826 times the median absolute
    // deviation, so that a few outliers (a flush that met the journal) do not
    // make a steady median look unsteady. 0 for fewer than two repetitions.
    double Spread() const
    {
        std::vector<double> values = Values();
        if (values.size() < 2)
            return 0.0;
        if (m_Statistic == Statistic::Best) {
            std::sort(values.begin(), values.end(), [](double a, double b) { return a > b; });
            const size_t kept = std::max<size_t>(2, (values.size() + 1) / 2);
            values.resize(kept);
            return RelativeStddevOf(values);
        }
        const double median = MedianOf(values);
        if (median <= 0.0)
            return 0.0;
        std::vector<double> deviations;
        for (double value : values)
            deviations.push_back(std::fabs(value - median));
        const double deviation = 1.4826 * MedianOf(deviations);
        return 1.2533 * deviation / std::sqrt(static_cast<double>(values.size())) / median;
    }

    // The share of the measuring threads' wall time in which they did not
    // run (other threads had their CPUs), less what the CPU clock's
    // resolution could account for; 0 when no repetition knows its CPU time.
    double Preempted() const
    {
        double needed = 0, got = 0;
        for (const Repetition& repetition : m_Repetitions) {
            if (repetition.cpuSeconds < 0 || repetition.threadSeconds <= 0)
                continue;
            needed += repetition.threadSeconds;
            got += repetition.cpuSeconds + repetition.cpuError;
        }
        if (needed <= 0)
            return 0.0;
        return std::min(1.0, std::max(0.0, 1.0 - got / needed));
    }

    // Whether any repetition knows how much CPU time it got.
    bool KnowsCpu() const
    {
        for (const Repetition& repetition : m_Repetitions)
            if (repetition.cpuSeconds >= 0 && repetition.threadSeconds > 0)
                return true;
        return false;
    }

private:
    Statistic m_Statistic;
    std::vector<Repetition> m_Repetitions;
};

// --- repetition ----------------------------------------------------------------

// When a figure has had enough repetitions.
struct Plan {
    double targetSpread = 0.02;   // stop once Spread() is at most this...
    size_t minRepetitions = 5;    // ...after at least this many repetitions
    double minSeconds = 0.25;     // lasting this long together (the machine's
                                  // counters step by 10 ms and need time to tell),
    size_t maxRepetitions = 1000; // and never go beyond this many;
    double budgetSeconds = 1.0;   // past this time, stop at the minimum
};

// A figure and the function that measures one repetition of it.
struct Measured {
    Figure* figure;
    std::function<Repetition()> repeat;
};

inline bool Settled(const Plan& plan, const Figure& figure, bool budgetSpent)
{
    const size_t count = figure.Count();
    if (count >= plan.maxRepetitions)
        return true;
    double seconds = 0;
    for (const Repetition& repetition : figure.Repetitions())
        seconds += repetition.seconds;
    if (count < plan.minRepetitions || seconds < plan.minSeconds)
        return false;
    return budgetSpent || figure.Spread() <= plan.targetSpread;
}

// Measures the figures in turn, one repetition each per round, leaving out
// those that have settled, until all have. Taking the figures in turn puts
// a slow spell of the machine into several figures a little rather than
// into one entirely. `now` gives seconds (Now, or a test's clock); the
// minimum repetitions and time are taken even when the budget is spent.
template <class NowFunction>
void RunRounds(const Plan& plan, std::vector<Measured>& figures, NowFunction&& now)
{
    const double start = now();
    for (;;) {
        bool measured = false;
        for (Measured& entry : figures) {
            const bool spent = now() - start >= plan.budgetSeconds;
            if (Settled(plan, *entry.figure, spent))
                continue;
            entry.figure->Add(entry.repeat());
            measured = true;
        }
        if (!measured)
            return;
    }
}

inline void RunRounds(const Plan& plan, std::vector<Measured>& figures)
{
    RunRounds(plan, figures, [] { return Now(); });
}

// --- thread teams ------------------------------------------------------------

// What a team of threads took for one piece of work.
struct Team {
    double seconds = 0;      // from the common start to the last finish
    double cpuSeconds = -1;  // CPU time the threads got for their work; negative when unknown
    double cpuError = 0;     // how far cpuSeconds may be low through the clock's resolution
    unsigned threads = 1;

    // A repetition that gives `amount / seconds`.
    Repetition RateOf(double amount) const
    {
        Repetition repetition;
        repetition.value = seconds > 0 ? amount / seconds : 0.0;
        repetition.seconds = seconds;
        repetition.threadSeconds = seconds * threads;
        repetition.cpuSeconds = cpuSeconds;
        repetition.cpuError = cpuError;
        return repetition;
    }
};

// Runs work(index) on `threads` threads at once (the calling thread is index
// 0) and returns the wall time from the common start to the last finish,
// and the CPU time each thread got while it worked. The helper threads are
// started and waiting before the clock starts, so thread creation is not
// part of the figure.
template <class Work>
Team RunTeam(unsigned threads, Work&& work)
{
    Team team;
    team.threads = std::max(1u, threads);
    const double resolution = ThreadCpuResolution();
    std::atomic<bool> cpuKnown{true};
    std::atomic<long long> cpuNanoseconds{0};
    auto timed = [&](unsigned index) {
        const double before = ThreadCpuSeconds();
        work(index);
        const double after = ThreadCpuSeconds();
        if (before < 0 || after < 0)
            cpuKnown = false;
        else
            cpuNanoseconds.fetch_add(static_cast<long long>((after - before) * 1e9));
    };
    if (team.threads == 1) {
        const Clock::time_point start = Clock::now();
        timed(0u);
        team.seconds = Seconds(start, Clock::now());
    } else {
        std::atomic<unsigned> ready{0};
        std::atomic<unsigned> done{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> helpers;
        helpers.reserve(team.threads - 1);
        for (unsigned index = 1; index < team.threads; ++index) {
            helpers.emplace_back([&, index] {
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                timed(index);
                done.fetch_add(1, std::memory_order_release);
            });
        }
        while (ready.load() != team.threads - 1)
            std::this_thread::yield();
        const Clock::time_point start = Clock::now();
        go.store(true, std::memory_order_release);
        timed(0u);
        while (done.load(std::memory_order_acquire) != team.threads - 1)
            std::this_thread::yield();
        team.seconds = Seconds(start, Clock::now());
        for (std::thread& helper : helpers)
            helper.join();
    }
    if (cpuKnown) {
        team.cpuSeconds = static_cast<double>(cpuNanoseconds.load()) * 1e-9;
        // Two readings per thread, each up to one step low or high.
        team.cpuError = 2.0 * resolution * team.threads;
    }
    return team;
}

// RunTeam's wall time alone.
template <class Work>
double RunTogether(unsigned threads, Work&& work)
{
    return RunTeam(threads, std::forward<Work>(work)).seconds;
}

// --- interference ----------------------------------------------------------------

// Above this share of the measuring time going to other work, a figure is
// disturbed and its probe says the machine was busy. Hosts and judges read
// the same line (docs/result-keys.md).
constexpr double kDisturbedAbove = 0.10;

// The share of all CPUs' time between two readings that went to work other
// than this process: other processes, the kernel's other work, and the
// hypervisor's other machines (steal). The counters' own resolution is not
// counted, so a quiet machine reads 0. Negative when the counters are not
// known.
inline double OtherWorkShare(const MachineCounters& before, const MachineCounters& after)
{
    if (!before.known || !after.known || after.cpus == 0)
        return -1.0;
    const double capacity = (after.wall - before.wall) * after.cpus;
    if (capacity <= 0)
        return 0.0;
    const double busy = after.busy - before.busy;
    const double steal = after.steal - before.steal;
    const double own = after.processCpu - before.processCpu;
    const double other = busy + steal - own - after.resolution;
    return std::min(1.0, std::max(0.0, other / capacity));
}

// A figure's interference: the larger of the share of its threads' time in
// which they did not run and the share of the machine's time that went to
// other work (unknown counts as 0).
inline double InterferenceOf(const Figure& figure, double otherShare)
{
    return std::max(figure.Preempted(), std::max(0.0, otherShare));
}

inline std::string WholePercent(double ratio)
{
    return std::to_string(static_cast<long>(std::lround(ratio * 100.0))) + " %";
}

// The status phrase of a probe whose worst figure had `interference`.
inline std::string BusyReason(double interference)
{
    return "the machine was busy (" + WholePercent(interference) + " of the time went to other work)";
}

// Adds `<stem>_<unit>` and its companions.
inline void Publish(Ulmora::IResultDatabase* database, const std::string& stem, const char* unit,
                    const Figure& figure, double interference)
{
    database->AddDouble("%s_%s", figure.Value(), stem.c_str(), unit);
    database->AddDouble("%s_relative_stddev_ratio", figure.Spread(), stem.c_str());
    database->AddUInt64("%s_repetitions_count", static_cast<uint64_t>(figure.Count()), stem.c_str());
    database->AddString("%s_statistic", StatisticName(figure.GetStatistic()), stem.c_str());
    database->AddDouble("%s_interference_ratio", interference, stem.c_str());
}

// Collects a probe's `partial:` reasons and the worst interference of its
// figures, and makes its status.
class Status {
public:
    void Note(const std::string& reason)
    {
        if (!reason.empty())
            m_Reasons.push_back(reason);
    }
    void Interference(double interference) { m_Worst = std::max(m_Worst, interference); }
    double Worst() const { return m_Worst; }

    std::string Text() const
    {
        std::vector<std::string> reasons = m_Reasons;
        if (m_Worst > kDisturbedAbove)
            reasons.push_back(BusyReason(m_Worst));
        if (reasons.empty())
            return "ok";
        std::string text = "partial: ";
        for (size_t i = 0; i < reasons.size(); ++i)
            text += (i == 0 ? "" : "; ") + reasons[i];
        return text;
    }

private:
    std::vector<std::string> m_Reasons;
    double m_Worst = 0;
};

// The reason to give when the machine's counters could not be read, so the
// other work on the machine is unknown; empty when they were read.
inline std::string UnknownLoadReason(const MachineCounters& before, const MachineCounters& after)
{
    return before.known && after.known ? std::string() : std::string("the other work on the machine is unknown");
}

// --- results of other probes -------------------------------------------------

// The first value of an unsigned result another probe left, if any.
inline bool ReadUInt64(const Ulmora::IResultDatabase* database, const char* key, uint64_t& value)
{
    if (database == nullptr || database->GetValueCount("%s", key) == 0)
        return false;
    try {
        const std::string text = database->GetString("%s", 0, key);
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = database->GetUInt64("%s", 0, key);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Measurement

#endif
