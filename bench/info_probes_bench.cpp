// The info probes (system, cpu, memory, storage, graphics, timer, disks,
// disk-health, sensors, battery, network, displays, firmware, tpm,
// memory-modules) as a person meets them: one whole `ulmora run` process,
// in a folder that holds only these probes, from start to exit. Side by side, the same machine
// described by the usual tools: inxi, neofetch and lshw (each only when
// installed; the benchmark says which it skips). Goal: at most 30 ms, and
// at least 10 times faster than the fastest of the tools.
//
// Each run is stored in a run history, as a person's is, in a history of the
// benchmark's own rather than the user's. The comparison with the tools,
// which keep nothing, is made with `ulmora run --no-history`: the same
// inventory, without the synced write whose cost the history benchmark
// states on its own.
//
// The run goes through the supervisor (the plug-ins in a worker process);
// its baseline is the same run in one process (`ulmora run --in-process`).
// Goal: the supervisor costs at most 5 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/RatioReporter.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Program {
    const char* label;
    std::vector<std::string> argv;
};

const std::vector<Program>& Anchors()
{
    static const std::vector<Program> anchors = {
        {"inxi", {"inxi", "-Fxz", "--output", "json", "--output-file", "print"}},
        {"neofetch", {"neofetch", "--stdout"}},
        {"lshw", {"lshw", "-json"}},
    };
    return anchors;
}

// The program's path in PATH, or empty.
std::string Find(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return "";
}

// Runs the program to its end with its output thrown away; its exit status.
// Adds the CPU time it used (user and system, seconds) to `cpuSeconds`: on
// a busy machine that says more than the wall time.
int RunProcess(const std::string& path, const std::vector<std::string>& args, double& cpuSeconds)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0) {
    }
    cpuSeconds += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec +
                  usage.ru_stime.tv_usec * 1e-6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The least CPU time one run of each program took, in seconds, by label.
std::map<std::string, double> g_LeastCpu;

void KeepCpu(const std::string& label, double seconds)
{
    const auto found = g_LeastCpu.find(label);
    if (found == g_LeastCpu.end() || seconds < found->second)
        g_LeastCpu[label] = seconds;
}

void BM_InfoProbes(benchmark::State& state, const std::string& label, const std::vector<std::string>& args)
{
    double cpu = 0;
    for (auto _ : state) {
        if (RunProcess(INFO_BENCH_HOST, args, cpu) != 0) {
            state.SkipWithError("ulmora run failed");
            return;
        }
    }
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    KeepCpu(label, cpu / static_cast<double>(state.iterations()));
}

void BM_Anchor(benchmark::State& state, const std::string& label, const std::string& path,
               const std::vector<std::string>& args)
{
    double cpu = 0;
    for (auto _ : state)
        RunProcess(path, args, cpu);  // inxi answers 1 when it cannot read everything; the time still counts
    state.counters["process_cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
    KeepCpu(label, cpu / static_cast<double>(state.iterations()));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    char history[] = "/tmp/ulmora-info-bench-XXXXXX";
    if (mkdtemp(history) == nullptr)
        return 1;
    setenv("XDG_DATA_HOME", history, 1);
    // A smoke run (bench/run-all --smoke) only checks that the benchmark works.
    const bool smoke = UlmoraBench::SmokePass();
    // Repetitions come from --benchmark_repetitions, the same count for the
    // probes and each tool, so that bench/run-all pairs them one to one.
    const std::string iterations = smoke ? "/iterations:1/real_time" : "/iterations:20/real_time";
    const std::string oursName = "InfoProbesRun" + iterations;
    const std::string inProcessName = "InfoProbesInProcess" + iterations;
    const std::string inventoryName = "InfoProbesInventory" + iterations;
    benchmark::RegisterBenchmark("InfoProbesRun", BM_InfoProbes, std::string("info probes"),
                                 std::vector<std::string>{INFO_BENCH_HOST, "run"})
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(smoke ? 1 : 20);
    benchmark::RegisterBenchmark("InfoProbesInProcess", BM_InfoProbes, std::string("in process"),
                                 std::vector<std::string>{INFO_BENCH_HOST, "run", "--in-process"})
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(smoke ? 1 : 20);
    benchmark::RegisterBenchmark("InfoProbesInventory", BM_InfoProbes, std::string("inventory"),
                                 std::vector<std::string>{INFO_BENCH_HOST, "run", "--no-history"})
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(smoke ? 1 : 20);
    std::vector<std::string> found;
    for (const Program& anchor : Anchors()) {
        const std::string path = Find(anchor.argv[0]);
        if (path.empty()) {
            std::printf("skipping %s: not installed (Debian package %s)\n", anchor.label, anchor.label);
            continue;
        }
        found.push_back(anchor.label);
        benchmark::RegisterBenchmark(anchor.label, BM_Anchor, std::string(anchor.label), path, anchor.argv)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    UlmoraBench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Only the iteration runs count: the fastest repetition of each.
    const auto ours = reporter.times.find(oursName);
    if (ours == reporter.times.end())
        return 1;
    std::printf("info probes, whole process: %.2f ms wall, %.2f ms CPU (goal at most 30 ms)\n", ours->second * 1e3,
                g_LeastCpu["info probes"] * 1e3);
    const auto inProcess = reporter.times.find(inProcessName);
    if (inProcess != reporter.times.end()) {
        std::printf("the supervisor's cost: %.2f ms through it, %.2f ms in one process: %+.2f ms wall, %+.2f ms "
                    "CPU (goal at most 5 ms)\n",
                    ours->second * 1e3, inProcess->second * 1e3, (ours->second - inProcess->second) * 1e3,
                    (g_LeastCpu["info probes"] - g_LeastCpu["in process"]) * 1e3);
        reporter.PrintRatio("info probes through the supervisor against one process", oursName, inProcessName,
                            "at most 30 ms and 5 ms more", false);
    }
    // The tools keep nothing: against them, the run that stores no history.
    const auto inventory = reporter.times.find(inventoryName);
    if (inventory == reporter.times.end())
        return 1;
    std::printf("info probes without the history: %.2f ms wall, %.2f ms CPU\n", inventory->second * 1e3,
                g_LeastCpu["inventory"] * 1e3);
    std::string fastest;
    double fastestTime = 0;
    for (const std::string& label : found) {
        const std::string name = label + "/iterations:1/real_time";
        const auto time = reporter.times.find(name);
        if (time == reporter.times.end())
            continue;
        std::printf("%s: %.1f ms wall, %.1f ms CPU; %.1fx the info probes' wall time, %.1fx their CPU time\n",
                    label.c_str(), time->second * 1e3, g_LeastCpu[label] * 1e3, time->second / inventory->second,
                    g_LeastCpu[label] / g_LeastCpu["inventory"]);
        if (fastest.empty() || time->second < fastestTime) {
            fastest = name;
            fastestTime = time->second;
        }
    }
    if (!fastest.empty())
        reporter.PrintRatio("info probes against the fastest tool", inventory->first, fastest, "at most 0.1", false);
    else if (found.empty())
        std::printf("no anchor tool installed: install inxi, neofetch and lshw for the comparison\n");
    std::error_code ignored;
    std::filesystem::remove_all(history, ignored);
    benchmark::Shutdown();
    return 0;
}

#else

int main()
{
    std::printf("the info probes benchmark runs on Linux only\n");
    return 0;
}

#endif
