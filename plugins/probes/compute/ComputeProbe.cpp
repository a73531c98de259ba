// compute: integer and floating-point throughput, on one thread and on every
// logical CPU at once. The four figures are measured in turn, round after
// round, until each is steady (its spread under 2 %) or the time budget is
// spent; each is the best repetition, with its spread, its count and how
// much of the measuring time went to other work beside it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "../support/Measurement.h"
#include "ComputeKernels.h"
#include "ComputeOs.h"
#include "ulmora/PluginKit.h"

namespace {

using Measurement::Figure;

// One repetition lasts about this long: long enough for a clock read and a
// thread start to vanish in it, short enough that many fit the budget.
constexpr double kRepetitionSeconds = 0.02;
// At least five repetitions per figure; past the budget no more than that.
constexpr double kBudgetSeconds = 1.5;
constexpr unsigned kMaxThreads = 256;

volatile uint32_t g_IntSink;
volatile double g_FloatSink;

struct Kernel {
    const char* name;
    void (*run)(uint64_t steps, unsigned index);
};

void RunInteger(uint64_t steps, unsigned index)
{
    g_IntSink = Compute::IntegerKernel(steps, 12345u + index);
}

void RunFloat(uint64_t steps, unsigned index)
{
    g_FloatSink = Compute::FloatKernel(steps, 0.5 + 0.001 * index);
}

// Steps that take about kRepetitionSeconds on one thread. The doubling runs
// also warm the core up before anything is counted.
uint64_t Calibrate(const Kernel& kernel)
{
    uint64_t steps = 1u << 12;
    for (;;) {
        const double seconds = Measurement::RunTogether(1, [&](unsigned index) { kernel.run(steps, index); });
        if (seconds >= kRepetitionSeconds / 4 || steps >= (uint64_t(1) << 40)) {
            const double scale = seconds > 0 ? kRepetitionSeconds / seconds : 1.0;
            return std::max<uint64_t>(1, static_cast<uint64_t>(static_cast<double>(steps) * scale));
        }
        steps *= 2;
    }
}

class ComputeProbe : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* database) override
    {
        try {
            Measure(database);
        } catch (const std::exception& error) {
            database->AddString("compute.status", (std::string("unsupported: ") + error.what()).c_str());
        } catch (...) {
            database->AddString("compute.status", "unsupported: the measurement failed");
        }
        return 0;
    }

private:
    struct Entry {
        const Kernel* kernel;
        const char* mode;
        unsigned threads;
        uint64_t steps;
        Figure figure;
    };

    static void Measure(Ulmora::IResultDatabase* database)
    {
        Measurement::Status status;
        uint64_t threads = 0;
        if (!Measurement::ReadUInt64(database, "cpu.logical_count", threads) || threads == 0) {
            threads = Compute::UsableLogicalCpus();
            if (threads == 0)
                threads = std::thread::hardware_concurrency();
            if (threads == 0) {
                threads = 1;
                status.Note("the number of logical CPUs is unknown, multi-thread figures use one thread");
            }
        }
        threads = std::min<uint64_t>(threads, kMaxThreads);
        database->AddUInt64("compute.threads_count", threads);
        const unsigned team = static_cast<unsigned>(threads);

        // The machine's counters from before the calibration on: what else
        // ran just before the figures is part of what they met.
        const Measurement::MachineCounters before = Measurement::ReadMachineCounters();
        static const Kernel kernels[] = {{"integer", RunInteger}, {"float", RunFloat}};
        std::vector<Entry> entries;
        for (const Kernel& kernel : kernels) {
            const uint64_t steps = Calibrate(kernel);
            entries.push_back({&kernel, "single_thread", 1, steps, Figure(Measurement::Statistic::Best)});
            entries.push_back({&kernel, "multi_thread", team, steps, Figure(Measurement::Statistic::Best)});
        }
        // The first run on several threads also wakes the other cores.
        for (const Entry& entry : entries) {
            if (entry.threads > 1)
                Measurement::RunTogether(entry.threads,
                                         [&](unsigned index) { entry.kernel->run(entry.steps, index); });
        }

        std::vector<Measurement::Measured> measured;
        for (Entry& entry : entries) {
            measured.push_back({&entry.figure, [&entry] {
                                    const double ops = static_cast<double>(entry.steps * Compute::kLanes *
                                                                           Compute::kOpsPerLaneStep) *
                                                       entry.threads;
                                    const Measurement::Team run = Measurement::RunTeam(
                                        entry.threads, [&](unsigned index) { entry.kernel->run(entry.steps, index); });
                                    return run.RateOf(ops);
                                }});
        }
        Measurement::Plan plan;
        plan.budgetSeconds = kBudgetSeconds;
        // The machine's counters are read around all four figures, so each
        // needs only a share of the time they take to tell.
        plan.minSeconds = 0.1;
        Measurement::RunRounds(plan, measured);
        const Measurement::MachineCounters after = Measurement::ReadMachineCounters();

        const double other = Measurement::OtherWorkShare(before, after);
        status.Note(Measurement::UnknownLoadReason(before, after));
        for (const Entry& entry : entries) {
            const double interference = Measurement::InterferenceOf(entry.figure, other);
            status.Interference(interference);
            Measurement::Publish(database, std::string("compute.") + entry.kernel->name + "." + entry.mode,
                                 "ops_per_second", entry.figure, interference);
        }
        database->AddString("compute.status", status.Text().c_str());
    }
};

} // namespace

ULMORA_PROBE(ComputeProbe, "compute", 1107, 1, {1102, "the number of logical CPUs"})
