// The measuring probes' shared core (plugins/probes/support/Measurement.h)
// on inputs the test controls: repetitions whose values, wall and CPU times
// it chooses, a clock it moves, and machine counters it writes. The values
// expected were worked out by hand (see each case), not with the code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../plugins/probes/support/Measurement.h"

namespace {

using Measurement::Figure;
using Measurement::MachineCounters;
using Measurement::Measured;
using Measurement::Plan;
using Measurement::Repetition;
using Measurement::Statistic;

Repetition Value(double value)
{
    Repetition repetition;
    repetition.value = value;
    repetition.seconds = 0.01;
    return repetition;
}

Figure FigureOf(Statistic statistic, const std::vector<double>& values)
{
    Figure figure(statistic);
    for (double value : values)
        figure.Add(Value(value));
    return figure;
}

// --- what a figure says about its repetitions --------------------------------

TEST(MeasurementFigure, TheStatisticAndItsSpread)
{
    const struct {
        const char* name;
        Statistic statistic;
        std::vector<double> values;
        double value;
        double spread;
    } rows[] = {
        // The best of five; its spread is that of the faster half (three):
        // 100, 99, 98 have mean 99 and standard deviation 1.
        {"best of five", Statistic::Best, {98, 50, 100, 60, 99}, 100, 1.0 / 99},
        // Of four, the faster two: 200 and 190, mean 195, deviation 7.0711.
        {"best of four", Statistic::Best, {170, 200, 180, 190}, 200, 7.0710678 / 195},
        // Identical repetitions: no spread at all.
        {"best, all equal", Statistic::Best, {5, 5, 5}, 5, 0},
        // One repetition tells nothing of the spread.
        {"best of one", Statistic::Best, {42}, 42, 0},
        {"nothing measured", Statistic::Best, {}, 0, 0},
        // Median 12; absolute deviations 2, 1, 0, 1, 88 have median 1, so
        // the robust deviation is 1.4826 and the standard error of the
        // median 1.2533 × 1.4826 / √5 = 0.83099, over 12: 0.069249. The
        // outlier of 100 does not move it.
        {"median of five with an outlier", Statistic::Median, {10, 11, 12, 13, 100}, 12, 0.069249},
        // Latencies of six flushes, one slow: median 4.05 ms, absolute
        // deviations' median 0.15 ms, error 1.2533 × 1.4826 × 0.15 / √6 /
        // 4.05 = 0.028096.
        {"median of six latencies", Statistic::Median, {0.004, 0.0041, 0.0039, 0.0042, 0.0038, 0.02}, 0.00405,
         0.028096},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Figure figure = FigureOf(row.statistic, row.values);
        EXPECT_DOUBLE_EQ(figure.Value(), row.value);
        EXPECT_NEAR(figure.Spread(), row.spread, 1e-5);
        EXPECT_EQ(figure.Count(), row.values.size());
    }
}

TEST(MeasurementFigure, PreemptionIsTheShareOfThreadTimeNotRun)
{
    const struct {
        const char* name;
        std::vector<Repetition> repetitions;  // value, seconds, threadSeconds, cpuSeconds, cpuError
        double preempted;
    } rows[] = {
        {"two threads ran throughout", {{1, 1, 2, 2, 0}}, 0},
        // Two threads for 1 s needed 2 CPU seconds and got 1.4.
        {"two threads got 70 %", {{1, 1, 2, 1.4, 0}}, 0.3},
        // One thread shared its CPU with a hog: 1/2.
        {"one thread beside a hog", {{1, 0.5, 0.5, 0.25, 0}, {1, 0.5, 0.5, 0.25, 0}}, 0.5},
        // A clock that steps by 0.1 s may have read 0.1 s low.
        {"within the clock's resolution", {{1, 1, 1, 0.9, 0.1}}, 0},
        {"beyond the clock's resolution", {{1, 1, 1, 0.5, 0.1}}, 0.4},
        // Repetitions that do not know their CPU time are left out.
        {"unknown CPU time", {{1, 1, 1, -1, 0}, {1, 1, 1, 0.8, 0}}, 0.2},
        {"nothing known", {{1, 1, 1, -1, 0}}, 0},
        // The clock may read a little more than the wall time; never below 0.
        {"more CPU than wall time", {{1, 1, 1, 1.01, 0}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Figure figure;
        for (const Repetition& repetition : row.repetitions)
            figure.Add(repetition);
        EXPECT_NEAR(figure.Preempted(), row.preempted, 1e-12);
    }
}

// --- repeating until steady ------------------------------------------------------

// A clock the test moves: each repetition takes `step` seconds.
struct FedClock {
    double now = 0;
    double operator()() const { return now; }
};

// Repetitions that give the values in order, then the last one again, each
// taking `step` seconds of the clock.
struct Script {
    std::vector<double> values;
    FedClock* clock;
    double step;
    std::vector<std::string>* log;
    std::string name;
    size_t next = 0;

    Repetition operator()()
    {
        clock->now += step;
        log->push_back(name);
        const double value = values[std::min(next, values.size() - 1)];
        ++next;
        Repetition repetition = Value(value);
        repetition.seconds = step;
        return repetition;
    }
};

Plan PlanOf(double target, size_t minimum, size_t maximum, double budget, double minSeconds = 0)
{
    Plan plan;
    plan.targetSpread = target;
    plan.minRepetitions = minimum;
    plan.maxRepetitions = maximum;
    plan.budgetSeconds = budget;
    plan.minSeconds = minSeconds;
    return plan;
}

TEST(MeasurementRounds, AFigureStopsOnceSteadyOrWhenTheBudgetIsSpent)
{
    const struct {
        const char* name;
        Plan plan;
        std::vector<double> values;
        double step;
        size_t repetitions;
    } rows[] = {
        // Steady from the start: exactly the minimum.
        {"steady", PlanOf(0.02, 5, 1000, 10), {100, 100, 100, 100, 100, 100}, 0.1, 5},
        // The faster half of 100, 96, 92, 100, 96 (100, 100, 96) spreads by
        // 2.3 %, and so it does after the sixth and (100, 100, 100, 96:
        // 2.02 %) the seventh; after the eighth it is four values of 100.
        {"settles later", PlanOf(0.02, 5, 1000, 10), {100, 96, 92, 100, 96, 92, 100, 100, 100, 100}, 0.1, 8},
        // Never steady: repetitions go on while the clock is within the
        // budget of 1 s; eight of 0.125 s reach it.
        {"budget spent", PlanOf(0.02, 5, 1000, 1), {100, 50}, 0.125, 8},
        // The minimum is taken even when one repetition outlasts the budget.
        {"minimum beyond the budget", PlanOf(0.02, 3, 1000, 1), {100, 50}, 5, 3},
        // The maximum ends it before the budget.
        {"maximum", PlanOf(0.02, 2, 4, 100), {100, 50}, 0.1, 4},
        // Steady, but the repetitions of 1/16 s each must also last 0.5 s
        // together: eight of them, not five.
        {"minimum time", PlanOf(0.02, 5, 1000, 10, 0.5), {100}, 0.0625, 8},
        // The minimum time is kept past the budget too, but not past the
        // maximum.
        {"minimum time beyond the budget", PlanOf(0.02, 2, 1000, 0.0625, 0.5), {100, 50}, 0.0625, 8},
        {"minimum time beyond the maximum", PlanOf(0.02, 2, 6, 10, 0.5), {100}, 0.0625, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        FedClock clock;
        std::vector<std::string> log;
        Figure figure;
        std::vector<Measured> measured = {{&figure, Script{row.values, &clock, row.step, &log, "a"}}};
        Measurement::RunRounds(row.plan, measured, clock);
        EXPECT_EQ(figure.Count(), row.repetitions);
    }
}

TEST(MeasurementRounds, FiguresTakeTurnsAndASteadyOneStopsFirst)
{
    FedClock clock;
    std::vector<std::string> log;
    Figure steady, noisy;
    const Plan plan = PlanOf(0.02, 3, 1000, 1.0);
    std::vector<Measured> measured = {
        {&steady, Script{{10, 10, 10}, &clock, 0.125, &log, "steady"}},
        {&noisy, Script{{10, 5}, &clock, 0.125, &log, "noisy"}},
    };
    Measurement::RunRounds(plan, measured, clock);
    // In turn for three rounds; then the noisy one alone until the clock
    // reaches the budget (six repetitions have taken 0.75 s, two more fit).
    EXPECT_THAT(log, ::testing::ElementsAre("steady", "noisy", "steady", "noisy", "steady", "noisy", "noisy",
                                            "noisy"));
    EXPECT_EQ(steady.Count(), 3u);
    EXPECT_EQ(noisy.Count(), 5u);
}

// --- interference ----------------------------------------------------------------

MachineCounters Counters(double wall, double processCpu, double busy, double steal, unsigned cpus,
                         double resolution = 0)
{
    MachineCounters counters;
    counters.known = true;
    counters.wall = wall;
    counters.processCpu = processCpu;
    counters.busy = busy;
    counters.steal = steal;
    counters.cpus = cpus;
    counters.resolution = resolution;
    return counters;
}

TEST(MeasurementInterference, OtherWorkIsTheMachinesTimeNotSpentOnThisProcess)
{
    const MachineCounters start = Counters(100, 10, 1000, 50, 2);
    const struct {
        const char* name;
        MachineCounters before, after;
        double share;
    } rows[] = {
        // 1 s on 2 CPUs: 2 CPU seconds. This process used 1 of the 1.2
        // busy seconds: 0.2 went elsewhere.
        {"quiet but for a little", start, Counters(101, 11, 1001.2, 50, 2), 0.1},
        // Two hogs kept both CPUs busy; this process got 0.7 s of them.
        {"two hogs", start, Counters(101, 10.7, 1002, 50, 2), 0.65},
        // The hypervisor gave 0.5 s of the CPUs to other machines.
        {"steal", start, Counters(101, 11, 1001, 50.5, 2), 0.25},
        // The counters step coarsely: 0.1 s of their difference is not
        // counted as other work.
        {"within the counters' resolution", start, Counters(101, 11, 1001.1, 50, 2, 0.1), 0},
        {"beyond the counters' resolution", start, Counters(101, 11, 1001.5, 50, 2, 0.1), 0.2},
        // Read coarsely, the machine may seem to have done less than this
        // process: no negative share.
        {"less than this process", start, Counters(101, 11.5, 1001, 50, 2), 0},
        {"more than the machine can", start, Counters(101, 10, 1005, 50, 2), 1},
        {"no time passed", start, Counters(100, 10, 1000, 50, 2), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NEAR(Measurement::OtherWorkShare(row.before, row.after), row.share, 1e-9);
    }
    MachineCounters unknown;
    EXPECT_LT(Measurement::OtherWorkShare(unknown, start), 0);
    EXPECT_LT(Measurement::OtherWorkShare(start, unknown), 0);
}

TEST(MeasurementInterference, AFigureIsDisturbedByItsWorstSourceAndTheStatusSaysHowMuch)
{
    Figure preempted;
    preempted.Add({1, 1, 2, 1.2, 0});  // 40 % of its threads' time not run
    Figure ran;
    ran.Add({1, 1, 2, 2, 0});
    EXPECT_NEAR(Measurement::InterferenceOf(preempted, 0.05), 0.4, 1e-12);
    EXPECT_NEAR(Measurement::InterferenceOf(ran, 0.3), 0.3, 1e-12);
    // Unknown machine counters (negative) count as nothing.
    EXPECT_NEAR(Measurement::InterferenceOf(ran, -1), 0, 1e-12);

    const struct {
        const char* name;
        std::vector<std::string> notes;
        std::vector<double> interference;
        std::string status;
    } rows[] = {
        {"quiet", {}, {0.0, 0.02, 0.1}, "ok"},
        {"just past the line", {}, {0.02, 0.101}, "partial: the machine was busy (10 % of the time went to other work)"},
        {"busy", {}, {0.456, 0.3}, "partial: the machine was busy (46 % of the time went to other work)"},
        {"another reason first", {"the cache size is unknown, 32 MiB assumed"}, {0.999},
         "partial: the cache size is unknown, 32 MiB assumed; the machine was busy (100 % of the time went to other "
         "work)"},
        {"another reason alone", {"the read was served from the cache"}, {0.05},
         "partial: the read was served from the cache"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Measurement::Status status;
        for (const std::string& note : row.notes)
            status.Note(note);
        for (double interference : row.interference)
            status.Interference(interference);
        EXPECT_EQ(status.Text(), row.status);
    }
}

// --- the OS's readings -------------------------------------------------------------

// Spends `seconds` of this thread's CPU time.
void Spin(double seconds)
{
    const double start = Measurement::ThreadCpuSeconds();
    volatile unsigned sink = 0;
    while (Measurement::ThreadCpuSeconds() - start < seconds)
        for (unsigned i = 0; i < 10000; ++i)
            sink = sink + i;
}

TEST(MeasurementReadings, TheCountersAndThreadClocksMoveInSeconds)
{
    ASSERT_GE(Measurement::ThreadCpuSeconds(), 0);
    const MachineCounters before = Measurement::ReadMachineCounters();
    ASSERT_TRUE(before.known);
    EXPECT_GE(before.cpus, 1u);
    Spin(0.2);
    const MachineCounters after = Measurement::ReadMachineCounters();
    ASSERT_TRUE(after.known);
    // This process ran 0.2 s at least, and the machine counted it: its busy
    // time grew at least that much, give or take the counters' steps. A
    // counter read in the wrong unit (ticks for seconds) would be far off.
    EXPECT_GE(after.processCpu - before.processCpu, 0.2 - Measurement::ThreadCpuResolution());
    EXPECT_GE(after.wall - before.wall, 0.2 - Measurement::ThreadCpuResolution());
    EXPECT_GE(after.busy - before.busy, 0.2 - after.resolution - Measurement::ThreadCpuResolution());
    EXPECT_LE(after.busy - before.busy, (after.wall - before.wall) * after.cpus + after.resolution);
}

TEST(MeasurementReadings, ATeamKnowsTheCpuTimeItsThreadsGot)
{
    // Threads that sleep run for almost none of their wall time...
    const Measurement::Team sleeping = Measurement::RunTeam(2, [](unsigned) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    ASSERT_GE(sleeping.cpuSeconds, 0);
    EXPECT_EQ(sleeping.threads, 2u);
    EXPECT_GE(sleeping.seconds, 0.1);
    Figure slept;
    slept.Add(sleeping.RateOf(1));
    EXPECT_GT(slept.Preempted(), 0.5);
    // ...and threads that compute are charged what they computed.
    const Measurement::Team working = Measurement::RunTeam(2, [](unsigned) { Spin(0.05); });
    EXPECT_GE(working.cpuSeconds + working.cpuError, 2 * 0.05);
    EXPECT_NEAR(working.RateOf(10).value, 10 / working.seconds, 1e-9);
}

} // namespace
