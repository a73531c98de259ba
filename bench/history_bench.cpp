// What the run history costs: storing one run of the bundled modules (its
// JSON report, spread into the tables, synced) in a history that holds 100
// runs already, against writing the same report to a file of its own and
// syncing it, as a person keeping `ulmora --json` files would. And what
// `ulmora history` reads: the newest 21 runs with their figures, against
// reading and parsing 21 such files. Afterwards the program prints both
// ratios and the size of a history of 100 and of 1,000 runs (the default
// --keep) beside that of 100 report files.
//
// The report is a real one: `ulmora run --json` over the bundled modules,
// once, before the benchmarks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/RatioReporter.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Output.h"
#include "history/Figures.h"
#include "history/History.h"

namespace {

std::string g_Report;
std::string g_Folder;
int g_Files = 0;

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string RealReport()
{
    const std::string command = std::string(HISTORY_BENCH_HOST) + " run --json --no-history 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::string();
    std::string text;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    pclose(pipe);
    return text;
}

bool Append(const std::string& file, int keep)
{
    Host::History history;
    std::string error;
    if (history.OpenToWrite(file, false, &error) != Host::HistoryResult::Ok ||
        history.Append(g_Report, keep, nullptr, &error) != Host::HistoryResult::Ok) {
        std::fprintf(stderr, "history_bench: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::string Fill(const std::string& name, int runs, int keep)
{
    const std::string file = g_Folder + "/" + name;
    for (int i = 0; i < runs; ++i)
        if (!Append(file, keep))
            return std::string();
    return file;
}

long long FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

void BM_StoreRun(benchmark::State& state)
{
    const std::string file = Fill("store.sqlite3", 100, 1000);
    if (file.empty()) {
        state.SkipWithError("the history cannot be written");
        return;
    }
    for (auto _ : state)
        if (!Append(file, 1000)) {
            state.SkipWithError("the history cannot be written");
            return;
        }
}

void BM_WriteReportFile(benchmark::State& state)
{
    std::string error;
    for (auto _ : state) {
        const std::string file = g_Folder + "/run-" + std::to_string(++g_Files) + ".json";
        if (!Host::WriteFileAtomically(file, g_Report, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}

// What `ulmora history` does with the file: the newest 21 runs, each
// report's figures.
void BM_ReadHistory(benchmark::State& state)
{
    const std::string file = Fill("read.sqlite3", 100, 1000);
    for (auto _ : state) {
        Host::History history;
        std::vector<Host::StoredRun> runs;
        std::string error;
        if (history.OpenToRead(file, &error) != Host::HistoryResult::Ok ||
            history.Latest(21, &runs, &error) != Host::HistoryResult::Ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        size_t figures = 0;
        for (const Host::StoredRun& run : runs)
            figures += Host::MeasuredFigures(nlohmann::json::parse(run.report)).size();
        benchmark::DoNotOptimize(figures);
    }
}

void BM_ReadReportFiles(benchmark::State& state)
{
    std::string error;
    std::vector<std::string> files;
    for (int i = 0; i < 21; ++i) {
        files.push_back(g_Folder + "/read-" + std::to_string(i) + ".json");
        Host::WriteFileAtomically(files.back(), g_Report, &error);
    }
    for (auto _ : state) {
        size_t figures = 0;
        for (const std::string& file : files)
            figures += Host::MeasuredFigures(nlohmann::json::parse(ReadWhole(file))).size();
        benchmark::DoNotOptimize(figures);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const bool smoke = UlmoraBench::SmokePass();
    char folder[] = "/tmp/ulmora-history-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    g_Folder = folder;
    g_Report = RealReport();
    if (g_Report.empty()) {
        std::fprintf(stderr, "history_bench: %s run --json gave no report\n", HISTORY_BENCH_HOST);
        return 1;
    }
    const int iterations = smoke ? 1 : 50;
    benchmark::RegisterBenchmark("BM_StoreRun", BM_StoreRun)->Unit(benchmark::kMillisecond)->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_WriteReportFile", BM_WriteReportFile)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_ReadHistory", BM_ReadHistory)->Unit(benchmark::kMillisecond)->Iterations(
        smoke ? 1 : 20);
    benchmark::RegisterBenchmark("BM_ReadReportFiles", BM_ReadReportFiles)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(smoke ? 1 : 20);
    UlmoraBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string suffix = "/iterations:" + std::to_string(iterations);
    reporter.PrintRatio("storing a run in the history against writing its report to a file", "BM_StoreRun" + suffix,
                        "BM_WriteReportFile" + suffix, "none: both sync the run to disk");
    const std::string reads = smoke ? "/iterations:1" : "/iterations:20";
    reporter.PrintRatio("reading the newest 21 runs from the history against 21 report files",
                        "BM_ReadHistory" + reads, "BM_ReadReportFiles" + reads, "at most 2");

    std::printf("one report of the bundled modules: %zu bytes\n", g_Report.size());
    if (!smoke) {
        const std::string hundred = Fill("size-100.sqlite3", 100, 1000);
        std::printf("a history of 100 runs: %lld bytes (100 report files: %zu bytes)\n", FileSize(hundred),
                    100 * g_Report.size());
        const std::string thousand = Fill("size-1000.sqlite3", 1000, 1000);
        std::printf("a history of 1,000 runs (the default --keep): %lld bytes\n", FileSize(thousand));
        Append(thousand, 1000);
        std::printf("the same after one more run, pruned to 1,000: %lld bytes\n", FileSize(thousand));
    }
    std::error_code ignored;
    std::filesystem::remove_all(g_Folder, ignored);
    benchmark::Shutdown();
    return 0;
}

#else

int main()
{
    std::printf("history_bench runs on Linux only\n");
    return 0;
}

#endif
