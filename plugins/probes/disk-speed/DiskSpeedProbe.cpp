// disk-speed: sequential write and read of a scratch file on the volume of
// the program folder (the temporary folder when the program folder takes no
// new file), random 4 KiB reads of it one at a time, and the latency of
// flushing one small write to the device. A pass is sized by time (at least
// a quarter of a second at the speed the first write showed, within a
// bounded file) and repeated until the figure is steady or its budget is
// spent. Writes are timed up to the flush that makes them durable; reads
// bypass the page cache where the file system allows it, and a read faster
// than any device could be is reported as the cache it came from.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/Measurement.h"
#include "DiskSpeedOs.h"
#include "DiskSpeedSteps.h"
#include "ulmora/PluginKit.h"

namespace {

using DiskSpeed::AlignedBuffer;
using DiskSpeed::kBlockBytes;
using Measurement::Clock;
using Measurement::Figure;
using Measurement::Seconds;

constexpr uint64_t kMiB = 1024 * 1024;
// The file takes at most this, and at most a sixteenth of the free space.
constexpr uint64_t kMaxFileBytes = 1024 * kMiB;
constexpr uint64_t kFirstWriteBytes = 64 * kMiB;
// Passes are sized to last this long at the speed the first write showed,
// so that each lasts at least a quarter of a second.
constexpr double kPassSeconds = 0.3;
constexpr size_t kSyncBytes = DiskSpeed::kAlignment;
// Sequential passes stop after this many even when the disk will not hold
// still: the best of more passes of a drifting disk is hardly higher, and
// each costs a third of a second.
constexpr size_t kMaxPasses = 6;
// Flushes are timed for at least this long. Each is steady within a run,
// but a virtual disk's flush time drifts over fractions of a second, and a
// quarter of a second caught one moment of it (8-16 % between runs against
// 4-5 % over three quarters).
constexpr double kSyncSeconds = 0.75;
// Random reads go in batches of about this long, at least this many of
// them (about 0.6 s): a virtual disk's answers drift over fractions of a
// second, and five batches caught one moment of it.
constexpr double kBatchSeconds = 0.05;
constexpr size_t kRandomBatches = 12;
// No device answers a read at queue depth 1 faster than this; memory does.
constexpr double kDeviceRandomReadsPerSecond = 200000;
// Once its cache was dropped, a file that still has more than this share of
// its pages in memory is read from memory.
constexpr double kHeldInMemoryShare = 0.5;
// A sequential read this many times faster than the write came from memory:
// a solid-state disk reads at most about three times as fast as it writes
// (the budget keeps the writes within its fast cache).
constexpr double kCachedReadMultiple = 4;

// A failed step: its message becomes the status "unsupported: <message>".
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

Measurement::Plan PlanOf(size_t minimum, double budget, size_t maximum = 1000,
                         double minSeconds = kPassSeconds * 0.8)
{
    Measurement::Plan plan;
    plan.minRepetitions = minimum;
    plan.budgetSeconds = budget;
    plan.maxRepetitions = maximum;
    plan.minSeconds = minSeconds;
    return plan;
}

// Runs one figure's repetitions and returns the share of the machine's time
// that went to other work meanwhile.
double MeasureFigure(const Measurement::Plan& plan, Figure& figure, const std::function<Measurement::Repetition()>& repeat,
                     const Measurement::MachineCounters& before, bool& countersKnown)
{
    std::vector<Measurement::Measured> measured = {{&figure, repeat}};
    Measurement::RunRounds(plan, measured);
    const Measurement::MachineCounters after = Measurement::ReadMachineCounters();
    countersKnown = countersKnown && before.known && after.known;
    return Measurement::OtherWorkShare(before, after);
}

Measurement::Repetition RateOf(double amount, double seconds)
{
    Measurement::Repetition repetition;
    repetition.value = seconds > 0 ? amount / seconds : 0.0;
    repetition.seconds = seconds;
    return repetition;
}

class DiskSpeedProbe : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* database) override
    {
        std::string status;
        try {
            status = Measure(database);
        } catch (const StepFailed& error) {
            status = std::string("unsupported: ") + error.what();
        } catch (const std::exception& error) {
            status = std::string("unsupported: ") + error.what();
        } catch (...) {
            status = "unsupported: the measurement failed";
        }
        database->AddString("disk.status", status.c_str());
        return 0;
    }

private:
    // Returns the status; the scratch file is gone when it returns or
    // throws.
    static std::string Measure(Ulmora::IResultDatabase* database)
    {
        struct Candidate {
            std::string folder;
            const char* availableKey;
        };
        const Candidate candidates[] = {{DiskSpeed::ExecutableFolder(), "storage.program.available_bytes"},
                                        {DiskSpeed::TempFolder(), "storage.temp.available_bytes"}};
        std::unique_ptr<DiskSpeed::ScratchFile> file;
        const Candidate* chosen = nullptr;
        std::string refused;
        for (const Candidate& candidate : candidates) {
            if (candidate.folder.empty())
                continue;
            std::string error;
            file = DiskSpeed::ScratchFile::Create(candidate.folder, error);
            if (file) {
                chosen = &candidate;
                break;
            }
            refused += (refused.empty() ? "" : "; ") + candidate.folder + ": " + error;
        }
        if (!file)
            return "unsupported: no folder takes a new file (" + (refused.empty() ? "none known" : refused) + ")";
        database->AddString("disk.path", chosen->folder.c_str());

        uint64_t available = 0;
        // When the free space is unknown, the largest file is tried; a
        // volume that is full makes the write fail cleanly.
        if (!Measurement::ReadUInt64(database, chosen->availableKey, available) &&
            !DiskSpeed::AvailableBytes(chosen->folder, available))
            available = kMaxFileBytes * 16;
        const uint64_t bound = std::min(kMaxFileBytes, available / 16 / kMiB * kMiB);
        if (bound < kMiB)
            return "unsupported: only " + std::to_string(available) + " bytes available in " + chosen->folder;

        Measurement::Status status;
        bool countersKnown = true;
        AlignedBuffer buffer(kBlockBytes);
        DiskSpeed::FillBlock(buffer.Data(), kBlockBytes);
        std::string error;

        // The first write shows the disk's speed and sizes the passes; the
        // rest of the file is then written once, so that every timed pass
        // overwrites blocks the file system has already placed.
        Measurement::MachineCounters before = Measurement::ReadMachineCounters();
        const uint64_t first = std::min(kFirstWriteBytes, bound);
        const double firstSeconds = DiskSpeed::WriteSequential(*file, buffer.Data(), kBlockBytes, first, error);
        if (firstSeconds < 0)
            return "unsupported: " + error;
        const double speed = firstSeconds > 0 ? static_cast<double>(first) / firstSeconds : 0.0;
        uint64_t size = static_cast<uint64_t>(speed * kPassSeconds) / kMiB * kMiB + kMiB;
        size = std::max(first, std::min(size, bound));
        if (size > first &&
            DiskSpeed::WriteSequential(*file, buffer.Data(), kBlockBytes, size - first, error, first) < 0)
            return "unsupported: " + error;
        database->AddUInt64("disk.file_bytes", size);
        const double bytes = static_cast<double>(size);

        // Random reads go in batches sized by a first short one, taken a few
        // at a time after every sequential pass rather than all at once: a
        // virtual disk's answers drift over seconds, so batches spread over
        // the probe's whole run see more of that drift than one stretch of
        // 0.6 s does, and the median over them moves less from run to run.
        DiskSpeed::RandomOffsets offsets(size, DiskSpeed::SeedOfThisRun());
        if (!file->Direct())
            file->DropCache();
        const double probeSeconds = DiskSpeed::ReadRandom(*file, buffer.Data(), offsets, 32, error);
        if (probeSeconds < 0)
            return "unsupported: " + error;
        const uint64_t batch = static_cast<uint64_t>(
            std::min(1e6, std::max(16.0, probeSeconds > 0 ? 32 * kBatchSeconds / probeSeconds : 1e6)));
        const Measurement::MachineCounters randomBefore = Measurement::ReadMachineCounters();
        // Reads one at a time are a latency in disguise: the median batch.
        Figure randoms(Measurement::Statistic::Median);
        auto randomBatch = [&] {
            const double seconds = DiskSpeed::ReadRandom(*file, buffer.Data(), offsets, batch, error);
            if (seconds < 0)
                throw StepFailed(error);
            return RateOf(static_cast<double>(batch), seconds);
        };
        // Two batches after each pass until there are kRandomBatches, one
        // after each later pass; the page cache, where it is not bypassed,
        // holds what the pass just moved, so it is dropped first.
        auto sampleRandoms = [&] {
            if (!file->Direct())
                file->DropCache();
            const size_t count = randoms.Count() < kRandomBatches ? 2 : 1;
            for (size_t i = 0; i < count; ++i)
                randoms.Add(randomBatch());
        };

        Figure writes(Measurement::Statistic::Best);
        const double writeOther = MeasureFigure(
            PlanOf(3, 2.0, kMaxPasses), writes,
            [&] {
                const double seconds = DiskSpeed::WriteSequential(*file, buffer.Data(), kBlockBytes, size, error);
                if (seconds < 0)
                    throw StepFailed(error);
                sampleRandoms();
                return RateOf(bytes, seconds);
            },
            before, countersKnown);

        Figure syncs(Measurement::Statistic::Median);
        before = Measurement::ReadMachineCounters();
        int round = 0;
        const double syncOther = MeasureFigure(
            PlanOf(11, 1.0, 20000, kSyncSeconds), syncs,
            [&] {
                buffer.Data()[0] = static_cast<char>(++round);
                const Clock::time_point start = Clock::now();
                if (!file->WriteAt(0, buffer.Data(), kSyncBytes, error) || !file->Sync(error))
                    throw StepFailed("flushing " + file->Path() + " failed: " + error);
                Measurement::Repetition repetition;
                repetition.value = repetition.seconds = Seconds(start, Clock::now());
                return repetition;
            },
            before, countersKnown);

        // Where the page cache is not bypassed, the OS may keep the file in
        // memory whatever it is asked: then the reads come from there, which
        // their speed alone does not show on a busy machine. Where it cannot
        // say how much it keeps (Windows), the file it has just written is
        // in memory.
        bool heldInMemory = false;
        if (!file->Direct()) {
            file->DropCache();
            const double share = file->CachedShare(size);
            heldInMemory = share < 0 || share > kHeldInMemoryShare;
        }

        Figure reads(Measurement::Statistic::Best);
        before = Measurement::ReadMachineCounters();
        const double readOther = MeasureFigure(
            PlanOf(3, 2.0, kMaxPasses), reads,
            [&] {
                if (!file->Direct())
                    file->DropCache();
                const double seconds = DiskSpeed::ReadSequential(*file, buffer.Data(), kBlockBytes, size, error);
                if (seconds < 0)
                    throw StepFailed(error);
                sampleRandoms();
                return RateOf(bytes, seconds);
            },
            before, countersKnown);

        // Passes that settled early leave fewer than kRandomBatches batches;
        // the rest are taken now, at the least.
        const double randomOther = MeasureFigure(PlanOf(kRandomBatches, 0.0), randoms, randomBatch,
                                                 randomBefore, countersKnown);

        if (!file->Direct())
            status.Note("the page cache was not bypassed: " + file->WhyNotDirect());
        if (!countersKnown)
            status.Note("the other work on the machine is unknown");
        // A read from memory says nothing about the disk: such figures are
        // left out rather than published with a speed the disk does not
        // have. Both reads read the same file the same way, so when either
        // came from memory, both did (Wine's random reads, from memory, are
        // slowed by its own calls to a speed a fast disk could have).
        const bool cached = heldInMemory || reads.Value() > kCachedReadMultiple * writes.Value() ||
                            randoms.Value() > kDeviceRandomReadsPerSecond;
        if (cached)
            status.Note("the read was served from the cache");

        const struct {
            const char* stem;
            const char* unit;
            const Figure& figure;
            double other;
            bool publish;
        } figures[] = {
            {"disk.sequential_write", "bytes_per_second", writes, writeOther, true},
            {"disk.sequential_read", "bytes_per_second", reads, readOther, !cached},
            {"disk.random_read", "iops_per_second", randoms, randomOther, !cached},
            {"disk.sync_latency", "seconds", syncs, syncOther, true},
        };
        for (const auto& entry : figures) {
            if (!entry.publish)
                continue;
            const double interference = Measurement::InterferenceOf(entry.figure, entry.other);
            status.Interference(interference);
            Measurement::Publish(database, entry.stem, entry.unit, entry.figure, interference);
        }
        return status.Text();
    }
};

} // namespace

ULMORA_PROBE(DiskSpeedProbe, "disk-speed", 1109, 1, {1104, "the free space of the program and temporary volumes"})
