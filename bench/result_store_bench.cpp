// ulmora-bench: whitebox
// The result store against a plain map of string vectors doing the same work:
// format the key, lower it, append the value's text; read a value back by
// key and index and parse it; write the whole store as text.
//
// After the runs the program prints store/baseline for each workload, how
// GetAsText scales from 500,000 to 1,000,000 values (beside a walk over the
// same layout that writes nothing), and the heap taken per key by 1,000,000
// adds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <vector>

#include "result_database/ResultStore.h"
#include "support/RatioReporter.h"

// ---- heap accounting ------------------------------------------------------
// Every allocation of the process carries its size in a small header so that
// the live and peak byte counts can follow it. The cost is the same for the
// store and the baseline.

namespace {

const size_t kHeader = alignof(std::max_align_t);
size_t g_LiveBytes = 0;
size_t g_PeakBytes = 0;

// The header takes `header` bytes (a multiple of the alignment) in front of
// the block handed out; its first word holds the size asked for.
void* Allocate(size_t size, size_t header = kHeader)
{
    const size_t total = (size + header + header - 1) / header * header;
    void* block = header == kHeader ? std::malloc(total) : std::aligned_alloc(header, total);
    if (block == nullptr)
        return nullptr;
    *static_cast<size_t*>(block) = size;
    g_LiveBytes += size;
    g_PeakBytes = std::max(g_PeakBytes, g_LiveBytes);
    return static_cast<char*>(block) + header;
}

void Release(void* pointer, size_t header = kHeader)
{
    if (pointer == nullptr)
        return;
    void* block = static_cast<char*>(pointer) - header;
    g_LiveBytes -= *static_cast<size_t*>(block);
    std::free(block);
}

size_t HeaderFor(std::align_val_t alignment)
{
    return std::max(kHeader, static_cast<size_t>(alignment));
}

} // namespace

void* operator new(size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
// The aligned forms: the node arena of the store asks for these.
void* operator new(size_t size, std::align_val_t alignment)
{
    if (void* p = Allocate(size, HeaderFor(alignment)))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t alignment)
{
    if (void* p = Allocate(size, HeaderFor(alignment)))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p, std::align_val_t alignment) noexcept { Release(p, HeaderFor(alignment)); }
void operator delete[](void* p, std::align_val_t alignment) noexcept { Release(p, HeaderFor(alignment)); }
void operator delete(void* p, size_t, std::align_val_t alignment) noexcept { Release(p, HeaderFor(alignment)); }
void operator delete[](void* p, size_t, std::align_val_t alignment) noexcept { Release(p, HeaderFor(alignment)); }

namespace {

using Ulmora::IResultDatabase;
using Ulmora::ResultStore;
using Baseline = std::map<std::string, std::vector<std::string>>;

const char kKeyFormat[] = "disk%d/speed";
const uint32_t kValues = 1000000;

// Value i goes to key i % keys, so every key gets values / keys values.
void FillStore(IResultDatabase& db, uint32_t values, int keys)
{
    for (uint32_t i = 0; i < values; ++i)
        db.AddUInt32(kKeyFormat, i, static_cast<int>(i % static_cast<uint32_t>(keys)));
}

void FillBaseline(Baseline& map, uint32_t values, int keys)
{
    for (uint32_t i = 0; i < values; ++i) {
        char key[64];
        const int length = std::snprintf(key, sizeof key, kKeyFormat, static_cast<int>(i % static_cast<uint32_t>(keys)));
        for (int c = 0; c < length; ++c) {
            if (key[c] >= 'A' && key[c] <= 'Z')
                key[c] = static_cast<char>(key[c] - 'A' + 'a');
        }
        char text[16];
        std::snprintf(text, sizeof text, "%" PRIu32, i);
        map[key].push_back(text);
    }
}

// ---- adds -----------------------------------------------------------------

void BM_Add_Store(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<IResultDatabase> db(new ResultStore());
        state.ResumeTiming();
        FillStore(*db, kValues, keys);
        benchmark::ClobberMemory();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Add_Baseline(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Baseline> map(new Baseline());
        state.ResumeTiming();
        FillBaseline(*map, kValues, keys);
        benchmark::ClobberMemory();
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// ---- typed gets -----------------------------------------------------------

void BM_Get_Store(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    std::unique_ptr<IResultDatabase> db(new ResultStore());
    FillStore(*db, kValues, keys);
    const IResultDatabase& reader = *db;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kValues; ++i) {
            sum += reader.GetUInt32(kKeyFormat, i / static_cast<uint32_t>(keys),
                                    static_cast<int>(i % static_cast<uint32_t>(keys)));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_Get_Baseline(benchmark::State& state)
{
    const int keys = static_cast<int>(state.range(0));
    Baseline map;
    FillBaseline(map, kValues, keys);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < kValues; ++i) {
            char key[64];
            std::snprintf(key, sizeof key, kKeyFormat, static_cast<int>(i % static_cast<uint32_t>(keys)));
            const auto it = map.find(key);
            const uint32_t index = i / static_cast<uint32_t>(keys);
            if (it == map.end() || index >= it->second.size())
                std::abort();
            uint32_t value = 0;
            std::sscanf(it->second[index].c_str(), "%" SCNu32, &value);
            sum += value;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}

// ---- text form ------------------------------------------------------------
// Ten values per key, as in the 100,000-key layout above.

void BM_GetAsText_Store(benchmark::State& state)
{
    const uint32_t values = static_cast<uint32_t>(state.range(0));
    std::unique_ptr<IResultDatabase> db(new ResultStore());
    FillStore(*db, values, static_cast<int>(values / 10));
    for (auto _ : state) {
        std::string text = db->GetAsText();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * values);
}

void BM_GetAsText_Baseline(benchmark::State& state)
{
    const uint32_t values = static_cast<uint32_t>(state.range(0));
    Baseline map;
    FillBaseline(map, values, static_cast<int>(values / 10));
    for (auto _ : state) {
        std::string text;
        for (const auto& entry : map) {
            for (const std::string& value : entry.second) {
                text += entry.first;
                text += '\t';
                text += value;
                text += '\n';
            }
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * values);
}

// The floor under GetAsText's scaling: the store's own layout, built the
// same way (tree nodes back to back in one arena, one DoubleZeroString per
// key, values added round robin), walked in key order reading each value's
// length and writing nothing. Once the value blocks outgrow the caches,
// reaching them is what costs, and this walk pays it as GetAsText does.
void BM_GetAsText_Walk(benchmark::State& state)
{
    const uint32_t values = static_cast<uint32_t>(state.range(0));
    const uint32_t keys = values / 10;
    std::pmr::monotonic_buffer_resource nodes;
    std::pmr::map<std::string, DoubleZeroString, std::less<>> map(&nodes);
    for (uint32_t i = 0; i < values; ++i) {
        char key[64];
        std::snprintf(key, sizeof key, kKeyFormat, static_cast<int>(i % keys));
        char text[16];
        std::snprintf(text, sizeof text, "%" PRIu32, i);
        map[key].Add(text);
    }
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& entry : map) {
            const DoubleZeroString& list = entry.second;
            const char* value = list;
            const uint32_t count = list.GetCount();
            for (uint32_t i = 0; i < count; ++i) {
                const size_t length = std::strlen(value);
                total += entry.first.size() + length + 2;
                value += length + 1;
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * values);
}

// The figures use the process's CPU time of the fastest repetition: the
// machine is shared, and wall time mostly measures the other work on it.
// Repetitions come from --benchmark_repetitions, so that bench/run-all sets
// one count for every workload and its baseline.
#define WORKLOAD(name) BENCHMARK(name)->Unit(benchmark::kMillisecond)

WORKLOAD(BM_Add_Store)->Arg(10000)->Arg(100000)->Iterations(1);
WORKLOAD(BM_Add_Baseline)->Arg(10000)->Arg(100000)->Iterations(1);
WORKLOAD(BM_Get_Store)->Arg(10000)->Arg(100000)->Iterations(1);
WORKLOAD(BM_Get_Baseline)->Arg(10000)->Arg(100000)->Iterations(1);
WORKLOAD(BM_GetAsText_Store)->Arg(500000)->Arg(1000000);
WORKLOAD(BM_GetAsText_Baseline)->Arg(500000)->Arg(1000000);
WORKLOAD(BM_GetAsText_Walk)->Arg(500000)->Arg(1000000);

// Keeps the fastest CPU time of every benchmark while printing as usual.
class FastestReporter : public benchmark::ConsoleReporter {
public:
    FastestReporter() : ConsoleReporter(UlmoraBench::ConsoleOptions()) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            const double time = run.GetAdjustedCPUTime();
            auto it = fastest.find(name);
            if (it == fastest.end() || time < it->second)
                fastest[name] = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Milliseconds, or a negative value when the benchmark did not run.
    double Get(const std::string& name) const
    {
        auto it = fastest.find(name);
        return it == fastest.end() ? -1.0 : it->second;
    }

    std::map<std::string, double> fastest;
};

void PrintRatio(const FastestReporter& reporter, const char* label, const std::string& workload,
                const std::string& arg, double goal)
{
    const double store = reporter.Get("BM_" + workload + "_Store/" + arg);
    const double baseline = reporter.Get("BM_" + workload + "_Baseline/" + arg);
    if (store < 0 || baseline < 0)
        return;
    const double ratio = store / baseline;
    std::printf("  %-34s %10.2f %12.2f %8.3f", label, store, baseline, ratio);
    if (goal > 0)
        std::printf("   goal <= %.1f: %s", goal, ratio <= goal ? "met" : "MISSED");
    std::printf("\n");
}

struct Footprint {
    double peakPerKey;
    double keptPerKey;
};

// Heap taken by 1,000,000 adds over `keys` keys: the highest point while
// adding, and what stays after the last add.
template <class Fill>
Footprint Measure(int keys, Fill fill)
{
    const size_t before = g_LiveBytes;
    g_PeakBytes = g_LiveBytes;
    const size_t kept = fill();
    return {static_cast<double>(g_PeakBytes - before) / keys, static_cast<double>(kept - before) / keys};
}

void PrintMemory()
{
    std::printf("\nHeap per key after 1,000,000 AddUInt32 (bytes; peak while adding / kept at the end)\n");
    std::printf("  %-10s %-10s %12s %12s\n", "keys", "", "peak/key", "kept/key");
    for (int keys : {10000, 100000}) {
        const Footprint store = Measure(keys, [keys] {
            ResultStore db;
            FillStore(db, kValues, keys);
            return g_LiveBytes;
        });
        const Footprint baseline = Measure(keys, [keys] {
            Baseline map;
            FillBaseline(map, kValues, keys);
            return g_LiveBytes;
        });
        std::printf("  %-10d %-10s %12.1f %12.1f\n", keys, "store", store.peakPerKey, store.keptPerKey);
        std::printf("  %-10d %-10s %12.1f %12.1f\n", keys, "baseline", baseline.peakPerKey, baseline.keptPerKey);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nStore against baseline (CPU time of the fastest repetition, ms)\n");
    std::printf("  %-34s %10s %12s %8s\n", "workload", "store", "baseline", "ratio");
    PrintRatio(reporter, "AddUInt32 1M over 10,000 keys", "Add", "10000", 1.2);
    PrintRatio(reporter, "AddUInt32 1M over 100,000 keys", "Add", "100000", 1.2);
    PrintRatio(reporter, "GetUInt32 1M over 10,000 keys", "Get", "10000", 1.2);
    PrintRatio(reporter, "GetUInt32 1M over 100,000 keys", "Get", "100000", 1.2);
    PrintRatio(reporter, "GetAsText 500,000 values", "GetAsText", "500000", 0);
    PrintRatio(reporter, "GetAsText 1,000,000 values", "GetAsText", "1000000", 0);

    const double half = reporter.Get("BM_GetAsText_Store/500000");
    const double full = reporter.Get("BM_GetAsText_Store/1000000");
    if (half > 0 && full > 0) {
        const double scaling = full / half;
        std::printf("\nGetAsText scaling, 1,000,000 against 500,000 values: %.3f (goal <= 2.2: %s)\n", scaling,
                    scaling <= 2.2 ? "met" : "MISSED");
        const double walkHalf = reporter.Get("BM_GetAsText_Walk/500000");
        const double walkFull = reporter.Get("BM_GetAsText_Walk/1000000");
        if (walkHalf > 0 && walkFull > 0)
            std::printf("the same layout walked without writing text: %.3f\n", walkFull / walkHalf);
    }
    if (!UlmoraBench::SmokePass())
        PrintMemory();
    benchmark::Shutdown();
    return 0;
}
