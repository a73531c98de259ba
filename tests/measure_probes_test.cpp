// The measuring probes (compute, memory-bandwidth, disk-speed) as the ulmora
// host runs them, beside stand-ins for the probes they depend on. The
// figures are checked against what the test reads from the OS itself, and
// the disk probe's scratch file against the folders it may write in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "MeasureFixturePaths.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kRoot = MEASURE_FIXTURE_ROOT;
const std::string kSep = MEASURE_FIXTURE_SEPARATOR;
constexpr uint64_t kMiB = 1024 * 1024;

struct Results {
    int status = -1;
    bool killedWhileWriting = false;  // RunSetup::killWhileWriting found the writer
    std::string text;
    std::map<std::string, std::vector<std::string>> values;

    std::string Value(const std::string& key) const
    {
        const auto found = values.find(key);
        return found == values.end() || found->second.empty() ? std::string("<missing>") : found->second[0];
    }
    double Number(const std::string& key) const { return std::strtod(Value(key).c_str(), nullptr); }
};

void Parse(const std::string& path, Results& results)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    results.text = text.str();
    std::istringstream lines(results.text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string::size_type tab = line.find('\t');
        if (tab != std::string::npos)
            results.values[line.substr(0, tab)].push_back(line.substr(tab + 1));
    }
}

#ifndef _WIN32
// A fresh copy of the fixture folder, so a test may take rights away from it.
std::string CopyOfFixture(const std::string& name)
{
    const fs::path copy = fs::path(kRoot + "-" + name);
    fs::remove_all(copy);
    fs::create_directories(copy / "probes");
    fs::copy_file(fs::path(kRoot) / "ulmora", copy / "ulmora");
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(kRoot) / "probes"))
        fs::copy_file(entry.path(), copy / "probes" / entry.path().filename());
    return copy.string();
}

// The copies made by CaseFolder, removed when the tests end.
std::vector<std::string>& CaseCopies()
{
    static std::vector<std::string> copies;
    return copies;
}

class RemoveCaseCopies : public ::testing::Environment {
public:
    void TearDown() override
    {
        for (const std::string& copy : CaseCopies())
            fs::remove_all(copy);
    }
};
[[maybe_unused]] ::testing::Environment* const kRemoveCaseCopies = ::testing::AddGlobalTestEnvironment(new RemoveCaseCopies);
#endif

// The folder a case runs the host in. The disk probe writes its scratch file
// there and every case checks that none is left, so on POSIX each case has a
// copy of its own: cases that ctest runs side by side never see each other's
// files. Windows runs keep the one fixture folder.
std::string CaseFolder()
{
#ifdef _WIN32
    return kRoot;
#else
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        return kRoot;
    const std::string name = std::string("case-") + test->test_suite_name() + "." + test->name();
    const std::string folder = kRoot + "-" + name;
    for (const std::string& copy : CaseCopies()) {
        if (copy == folder)
            return folder;
    }
    CaseCopies().push_back(CopyOfFixture(name));
    return folder;
#endif
}

// How a run is set up: results for the stand-ins, and for the POSIX cases
// a file size limit, a preloaded library and a temporary folder.
struct RunSetup {
    std::string standIns;
    std::string folder = CaseFolder();
    long fileSizeLimit = -1;
    bool killWhileWriting = false;  // SIGKILL once the disk probe's file is open
    std::string preload;
    bool keepCache = false;  // ULMORA_TEST_KEEP_CACHE for the preloaded library
    std::string tempFolder;
};

std::string OutputFile()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    return kRoot + ".measure." + name + ".out";
}

#ifdef _WIN32
Results RunHost(const RunSetup& setup)
{
    _putenv_s("ULMORA_STAND_IN_RESULTS", setup.standIns.c_str());
    const std::string out = OutputFile();
    const std::string command = setup.folder + kSep + "ulmora" + MEASURE_EXECUTABLE_SUFFIX + " run --plain > " + out;
    Results results;
    results.status = std::system(command.c_str());
    Parse(out, results);
    return results;
}
#else
Results RunHost(const RunSetup& setup)
{
    const std::string out = OutputFile();
    const std::string host = setup.folder + "/ulmora";
    const pid_t child = fork();
    if (child == 0) {
        setenv("ULMORA_STAND_IN_RESULTS", setup.standIns.c_str(), 1);
        if (!setup.preload.empty())
            setenv("LD_PRELOAD", setup.preload.c_str(), 1);
        if (setup.keepCache)
            setenv("ULMORA_TEST_KEEP_CACHE", "1", 1);
        if (!setup.tempFolder.empty())
            setenv("TMPDIR", setup.tempFolder.c_str(), 1);
        if (setup.fileSizeLimit >= 0) {
            const struct rlimit limit = {static_cast<rlim_t>(setup.fileSizeLimit),
                                         static_cast<rlim_t>(setup.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The output file is opened before the limit can matter to it.
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        execl(host.c_str(), host.c_str(), "run", "--plain", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    // The scratch file is unlinked as soon as it is made, so it shows only
    // among the open files of the process that writes it: the worker that
    // the command starts to run the plug-ins, or the command itself.
    const auto holdsScratchFile = [](pid_t pid) {
        std::error_code error;
        for (const fs::directory_entry& entry :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
            std::error_code unreadable;
            if (fs::read_symlink(entry.path(), unreadable).string().find("ulmora-disk-speed-") !=
                std::string::npos)
                return true;
        }
        return false;
    };
    const auto childrenOf = [](pid_t parent) {
        std::vector<pid_t> children;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            // pid (comm) state ppid ...: the command name may hold spaces.
            const size_t close = line.rfind(')');
            int ppid = 0;
            if (close != std::string::npos &&
                std::sscanf(line.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent)
                children.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return children;
    };
    bool killed = false;
    while (setup.killWhileWriting && !killed && waitpid(child, &status, WNOHANG) == 0) {
        std::vector<pid_t> candidates = childrenOf(child);
        candidates.push_back(child);
        for (pid_t pid : candidates) {
            if (holdsScratchFile(pid)) {
                kill(pid, SIGKILL);
                killed = true;
                break;
            }
        }
        if (!killed)
            usleep(200);
    }
    if (!setup.killWhileWriting || killed)
        waitpid(child, &status, 0);
    Results results;
    results.status = status;
    results.killedWhileWriting = killed;
    Parse(out, results);
    return results;
}
#endif

// Files the disk probe left in `folder`.
std::vector<std::string> Leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ulmora-disk-speed-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

bool IsUnsigned(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsNumber(const std::string& text)
{
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return !text.empty() && end != nullptr && *end == '\0';
}

// Every key of the three probes with its kind: a count or size (unsigned
// integer), another number, or text.
enum class Kind { Unsigned, Number, Text };
struct KeyKind {
    std::string key;
    Kind kind;
};

// The measured figures: each carries its spread, its repetitions, its
// statistic and its interference, and rests on at least the probe's minimum
// of repetitions.
const struct MeasuredFigure {
    const char* stem;
    const char* unit;
    const char* statistic;
    unsigned minimumRepetitions;
} kFigures[] = {
    {"compute.integer.single_thread", "ops_per_second", "best", 5},
    {"compute.integer.multi_thread", "ops_per_second", "best", 5},
    {"compute.float.single_thread", "ops_per_second", "best", 5},
    {"compute.float.multi_thread", "ops_per_second", "best", 5},
    {"memory.bandwidth.copy", "bytes_per_second", "median", 5},
    {"memory.bandwidth.triad", "bytes_per_second", "median", 5},
    {"disk.sequential_write", "bytes_per_second", "best", 3},
    {"disk.sequential_read", "bytes_per_second", "best", 3},
    {"disk.random_read", "iops_per_second", "median", 5},
    {"disk.sync_latency", "seconds", "median", 11},
};

std::vector<KeyKind> AllKeys()
{
    std::vector<KeyKind> keys = {
        {"compute.threads_count", Kind::Unsigned},      {"compute.status", Kind::Text},
        {"memory.bandwidth.array_bytes", Kind::Unsigned}, {"memory.bandwidth.threads_count", Kind::Unsigned},
        {"memory.bandwidth.status", Kind::Text},        {"disk.path", Kind::Text},
        {"disk.file_bytes", Kind::Unsigned},            {"disk.status", Kind::Text},
    };
    for (const MeasuredFigure& figure : kFigures) {
        const std::string stem = figure.stem;
        keys.push_back({stem + "_" + figure.unit, Kind::Number});
        keys.push_back({stem + "_relative_stddev_ratio", Kind::Number});
        keys.push_back({stem + "_repetitions_count", Kind::Unsigned});
        keys.push_back({stem + "_statistic", Kind::Text});
        keys.push_back({stem + "_interference_ratio", Kind::Number});
    }
    return keys;
}

// A status without the phrase a busy machine adds to it, which depends on
// what else runs beside the test: "partial: the machine was busy (…)" alone
// reads "ok", and "partial: a; the machine was busy (…)" reads "partial: a".
std::string WithoutBusy(const std::string& status)
{
    const std::string busy = "the machine was busy (";
    const size_t at = status.find(busy);
    if (at == std::string::npos)
        return status;
    const size_t end = status.find(')', at);
    std::string rest = status.substr(0, at) + (end == std::string::npos ? "" : status.substr(end + 1));
    if (rest == "partial: ")
        return "ok";
    if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "; ") == 0)
        rest.erase(rest.size() - 2);
    return rest;
}

// A probe's status and its figures' interference agree: it says the machine
// was busy exactly when a figure's interference is above 0.1, and names the
// worst one in whole percent.
void ExpectBusyStatusMatchesFigures(const Results& results, const std::string& prefix)
{
    double worst = 0;
    for (const MeasuredFigure& figure : kFigures) {
        const std::string key = std::string(figure.stem) + "_interference_ratio";
        if (key.compare(0, prefix.size(), prefix) == 0 && results.values.count(key) != 0)
            worst = std::max(worst, results.Number(key));
    }
    const std::string status = results.Value(prefix + "status");
    if (worst > 0.1) {
        const long percent = std::lround(worst * 100);
        EXPECT_THAT(status, HasSubstr("the machine was busy (" + std::to_string(percent) +
                                      " % of the time went to other work)"));
    } else {
        EXPECT_THAT(status, ::testing::Not(HasSubstr("busy"))) << "worst interference " << worst;
    }
}

// The last-level cache as the kernel describes it; 0 when it does not.
uint64_t CacheFromSysfs()
{
#ifdef _WIN32
    return 0;
#else
    uint64_t best = 0;
    for (int index = 0; index < 8; ++index) {
        std::ifstream size("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/size");
        unsigned long long kib = 0;
        char unit = 0;
        if (size >> kib >> unit && unit == 'K')
            best = std::max<uint64_t>(best, kib * 1024);
    }
    return best;
#endif
}

// The bandwidth probe's status when nothing stands in for the cache size.
// Its arrays are four times the last-level cache but at most 256 MiB each
// (128 MiB in a 32-bit process), so where the kernel reports a cache so large
// that the three arrays stay under twice its size (processors with stacked
// cache, or a virtual CPU claiming hundreds of MiB), it rightly says its
// figures include cache hits. Where the test cannot read the cache, either
// answer is accepted.
// Each bandwidth array for a last-level cache of `cache` bytes, as the
// result-key catalogue states it: four times the cache, at least 16 MiB and
// at most 256 MiB (128 MiB in a 32-bit process), with memory to spare.
uint64_t ArrayBytesFor(uint64_t cache)
{
    const uint64_t largest = (sizeof(void*) == 4 ? 128 : 256) * kMiB;
    return std::min(std::max(4 * cache, 16 * kMiB), largest);
}

::testing::Matcher<std::string> BandwidthStatusOnThisMachine()
{
    const std::string partial = "partial: the arrays are less than twice the cache";
    const uint64_t cache = CacheFromSysfs();
    if (cache == 0)
        return ::testing::ResultOf(WithoutBusy, AnyOf(::testing::Eq(std::string("ok")), StartsWith(partial)));
    if (3 * ArrayBytesFor(cache) < 2 * cache)
        return ::testing::ResultOf(WithoutBusy, StartsWith(partial));
    return ::testing::ResultOf(WithoutBusy, ::testing::Eq(std::string("ok")));
}

// The disk probe's status on this machine: direct I/O works here, except
// under Wine, which ignores FILE_FLAG_NO_BUFFERING: the probe must see that,
// and leave the reads out as coming from memory, however slow Wine makes
// them look.
::testing::Matcher<std::string> DiskStatusOnThisMachine()
{
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr)
        return ::testing::ResultOf(
            WithoutBusy, ::testing::Eq(std::string("partial: the page cache was not bypassed: the system does not "
                                                   "honour FILE_FLAG_NO_BUFFERING (a 1-byte write succeeded); "
                                                   "the read was served from the cache")));
    return ::testing::ResultOf(WithoutBusy, ::testing::Eq(std::string("ok")));
#else
    return ::testing::ResultOf(WithoutBusy, AnyOf("ok", StartsWith("partial: the page cache was not bypassed")));
#endif
}

TEST(MeasureProbes, ReportEveryKeyWithPlausibleFigures)
{
    const RunSetup setup;
    const Results results = RunHost(setup);
    ASSERT_EQ(results.status, 0) << results.text;

    const bool readsCached = results.Value("disk.status").find("served from the cache") != std::string::npos;
    for (const KeyKind& row : AllKeys()) {
        SCOPED_TRACE(row.key);
        // Reads that came from memory are left out (Wine).
        if (readsCached && (row.key.rfind("disk.sequential_read", 0) == 0 || row.key.rfind("disk.random_read", 0) == 0))
            continue;
        ASSERT_EQ(results.values.count(row.key), 1u) << results.text;
        const std::string value = results.Value(row.key);
        if (row.kind == Kind::Unsigned) {
            EXPECT_TRUE(IsUnsigned(value)) << value;
        } else if (row.kind == Kind::Number) {
            EXPECT_TRUE(IsNumber(value)) << value;
        }
    }

    EXPECT_THAT(results.Value("compute.status"), ::testing::ResultOf(WithoutBusy, ::testing::Eq("ok")));
    EXPECT_THAT(results.Value("memory.bandwidth.status"), BandwidthStatusOnThisMachine());
    EXPECT_THAT(results.Value("disk.status"), DiskStatusOnThisMachine());
    for (const char* prefix : {"compute.", "memory.bandwidth.", "disk."})
        ExpectBusyStatusMatchesFigures(results, prefix);

    // Each figure says how it came about.
    for (const MeasuredFigure& figure : kFigures) {
        const std::string stem = figure.stem;
        SCOPED_TRACE(stem);
        if (results.values.count(stem + "_statistic") == 0)
            continue;
        EXPECT_EQ(results.Value(stem + "_statistic"), figure.statistic);
        EXPECT_GE(results.Number(stem + "_repetitions_count"), figure.minimumRepetitions);
        EXPECT_GE(results.Number(stem + "_relative_stddev_ratio"), 0);
        EXPECT_GE(results.Number(stem + "_interference_ratio"), 0);
        EXPECT_LE(results.Number(stem + "_interference_ratio"), 1);
    }

    // Nothing told the probes the CPU count; they asked the OS, as nproc does.
#ifdef _WIN32
    const double cpus = results.Number("compute.threads_count");
    EXPECT_GE(cpus, 1);
#else
    const double cpus = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
    EXPECT_EQ(results.Number("compute.threads_count"), cpus);
#endif
    EXPECT_EQ(results.Number("memory.bandwidth.threads_count"), cpus);

    const struct {
        const char* key;
        double low, high;
    } ranges[] = {
        {"compute.integer.single_thread_ops_per_second", 1e7, 1e12},
        {"compute.integer.multi_thread_ops_per_second", 1e7, 1e13},
        {"compute.float.single_thread_ops_per_second", 1e7, 1e12},
        {"compute.float.multi_thread_ops_per_second", 1e7, 1e13},
        {"compute.integer.single_thread_relative_stddev_ratio", 0, 2},
        {"compute.float.multi_thread_relative_stddev_ratio", 0, 2},
        {"memory.bandwidth.copy_bytes_per_second", 1e8, 1e12},
        {"memory.bandwidth.triad_bytes_per_second", 1e8, 1e12},
        {"memory.bandwidth.triad_relative_stddev_ratio", 0, 2},
        {"disk.sequential_write_bytes_per_second", 1e6, 1e11},
        {"disk.sequential_read_bytes_per_second", 1e6, 1e11},
        {"disk.random_read_iops_per_second", 10, 2e5},
        {"disk.sync_latency_seconds", 1e-8, 1},
    };
    for (const auto& range : ranges) {
        if (readsCached && results.values.count(range.key) == 0)
            continue;
        const double value = results.Number(range.key);
        EXPECT_GE(value, range.low) << range.key;
        EXPECT_LE(value, range.high) << range.key;
    }
    // Several threads do no more than the sum of single ones.
    for (const char* kernel : {"integer", "float"}) {
        const std::string base = std::string("compute.") + kernel;
        EXPECT_LE(results.Number(base + ".multi_thread_ops_per_second"),
                  1.5 * cpus * results.Number(base + ".single_thread_ops_per_second"))
            << kernel;
    }

    // Each array is four times the cache the kernel reports.
    const uint64_t cache = CacheFromSysfs();
    const double arrays = results.Number("memory.bandwidth.array_bytes");
    EXPECT_GE(arrays, 16.0 * kMiB);
    if (cache != 0) {
        EXPECT_GE(arrays, static_cast<double>(ArrayBytesFor(cache)));
    }

    // The scratch file went to the program folder, sized by the disk's
    // speed: whole MiB, from 64 MiB up to 1 GiB and a sixteenth of the free
    // space; and it is gone.
    EXPECT_EQ(fs::path(results.Value("disk.path")), fs::path(setup.folder));
    const double file = results.Number("disk.file_bytes");
    EXPECT_EQ(std::fmod(file, static_cast<double>(kMiB)), 0.0) << file;
    EXPECT_LE(file, 1024.0 * kMiB);
#ifndef _WIN32
    struct statvfs volume;
    ASSERT_EQ(statvfs(setup.folder.c_str(), &volume), 0);
    const double available = static_cast<double>(volume.f_bavail) * volume.f_frsize;
    EXPECT_LE(file, available / 16);
    if (available >= 1024.0 * kMiB) {
        EXPECT_GE(file, 64.0 * kMiB);
    }
#endif
    EXPECT_THAT(Leftovers(setup.folder), ::testing::IsEmpty());
}

// What the probes make of the results of the probes they depend on: the CPU
// count sets the threads, the cache and available memory the arrays, the
// free space the scratch file.
TEST(MeasureProbes, SizeTheirWorkFromTheResultsTheyDependOn)
{
    const struct {
        const char* name;
        const char* standIns;
        const char* threads;
        uint64_t arrayBytes;
        const char* bandwidthStatus;
        const char* fileBytes;
        const char* diskStatus;
    } rows[] = {
        {"three CPUs, 24 MiB cache, 512 MiB free",
         "cpu.logical_count=3;cpu.cache.l3_bytes=25165824;storage.program.available_bytes=536870912", "3",
         96 * kMiB, "ok", "33554432", "ok"},
        {"one GiB free: a sixteenth of it", "cpu.logical_count=1;storage.program.available_bytes=1073741824", "1",
         0, nullptr, "67108864", "ok"},
        {"little memory bounds the arrays, little space refuses the file",
         "cpu.cache.l3_bytes=25165824;memory.available_bytes=125829120;storage.program.available_bytes=10485760",
         nullptr, 10 * kMiB, "partial: the arrays are less than twice the cache", nullptr,
         "unsupported: only 10485760 bytes available in "},
        {"values that are not numbers are ignored", "cpu.logical_count=many;cpu.cache.l3_bytes=-1", nullptr, 0,
         nullptr, nullptr, "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunSetup setup;
        setup.standIns = row.standIns;
        const Results results = RunHost(setup);
        ASSERT_EQ(results.status, 0) << results.text;
        if (row.threads != nullptr) {
            EXPECT_EQ(results.Value("compute.threads_count"), row.threads);
            EXPECT_EQ(results.Value("memory.bandwidth.threads_count"), row.threads);
        }
        if (row.arrayBytes != 0) {
            EXPECT_EQ(results.Value("memory.bandwidth.array_bytes"), std::to_string(row.arrayBytes));
        }
        // A row without a status takes the machine's own cache size.
        if (row.bandwidthStatus != nullptr)
            EXPECT_THAT(WithoutBusy(results.Value("memory.bandwidth.status")), StartsWith(row.bandwidthStatus));
        else
            EXPECT_THAT(results.Value("memory.bandwidth.status"), BandwidthStatusOnThisMachine());
        if (row.fileBytes != nullptr) {
            EXPECT_EQ(results.Value("disk.file_bytes"), row.fileBytes);
        }
        const std::string diskStatus = results.Value("disk.status");
        if (std::string(row.diskStatus) == "ok") {
            EXPECT_THAT(diskStatus, DiskStatusOnThisMachine());
        } else {
            EXPECT_THAT(diskStatus, StartsWith(row.diskStatus));
        }
        EXPECT_THAT(results.Value("compute.status"), ::testing::ResultOf(WithoutBusy, ::testing::Eq("ok")));
        EXPECT_THAT(Leftovers(setup.folder), ::testing::IsEmpty());
    }
}

#ifndef _WIN32

// Makes a folder take no new file, even for root: immutable where the file
// system supports it, else without write permission.
bool LockFolder(const std::string& folder, bool lock)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        int flags = 0;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = lock ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        close(fd);
    }
    chmod(folder.c_str(), lock ? 0555 : 0755);
    const std::string probe = folder + "/lock-check";
    const int check = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (check >= 0) {
        close(check);
        unlink(probe.c_str());
        return !lock;
    }
    return lock;
}

TEST(MeasureProbes, WriteInTheTempFolderWhenTheProgramFolderTakesNoFile)
{
    const std::string folder = CopyOfFixture("locked");
    const std::string temp = folder + "-temp";
    fs::remove_all(temp);
    fs::create_directories(temp);
    if (!LockFolder(folder, true)) {
        LockFolder(folder, false);
        GTEST_SKIP() << "cannot make " << folder << " unwritable here";
    }
    RunSetup setup;
    setup.folder = folder;
    setup.tempFolder = temp;
    const Results results = RunHost(setup);
    ASSERT_TRUE(LockFolder(folder, false));
    ASSERT_EQ(results.status, 0) << results.text;
    EXPECT_EQ(results.Value("disk.path"), temp);
    EXPECT_THAT(results.Value("disk.status"), DiskStatusOnThisMachine());
    EXPECT_TRUE(IsNumber(results.Value("disk.sequential_write_bytes_per_second"))) << results.text;
    EXPECT_THAT(Leftovers(folder), ::testing::IsEmpty());
    EXPECT_THAT(Leftovers(temp), ::testing::IsEmpty());
    fs::remove_all(folder);
    fs::remove_all(temp);
}

#ifndef _WIN32
// A folder in memory (here the program's, in /dev/shm) is passed over like
// one that takes no file: the temporary folder is used if it is on a disk,
// and with both in memory no disk figure is published.
TEST(MeasureProbes, AFolderInMemoryIsNotTakenForADisk)
{
    struct statfs shm;
    if (statfs("/dev/shm", &shm) != 0 || shm.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "/dev/shm is not a tmpfs here";
    const fs::path memory = fs::path("/dev/shm") / ("ulmora-measure-" + std::to_string(getpid()));
    fs::remove_all(memory);
    fs::copy(CopyOfFixture("in-memory"), memory, fs::copy_options::recursive);
    const std::string disk = kRoot + "-in-memory-temp";
    fs::create_directories(disk);
    const struct {
        const char* name;
        std::string temp;
    } rows[] = {{"the temporary folder on a disk", disk}, {"both in memory", memory.string()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunSetup setup;
        setup.folder = memory.string();
        setup.tempFolder = row.temp;
        const Results results = RunHost(setup);
        ASSERT_EQ(results.status, 0) << results.text;
        if (row.temp == disk) {
            EXPECT_EQ(results.Value("disk.path"), disk);
            EXPECT_TRUE(IsNumber(results.Value("disk.sequential_write_bytes_per_second"))) << results.text;
        } else {
            EXPECT_EQ(results.Value("disk.status"), "unsupported: no folder takes a new file (" + memory.string() +
                                                        ": the folder is in memory (tmpfs), not on a disk; " +
                                                        memory.string() +
                                                        ": the folder is in memory (tmpfs), not on a disk)");
            EXPECT_EQ(results.values.count("disk.sequential_write_bytes_per_second"), 0u);
        }
        EXPECT_THAT(Leftovers(memory.string()), ::testing::IsEmpty());
    }
    fs::remove_all(memory);
    fs::remove_all(disk);
    fs::remove_all(kRoot + "-in-memory");
}
#endif

TEST(MeasureProbes, NoFolderThatTakesAFileIsReportedNotFailed)
{
    const std::string folder = CopyOfFixture("nowhere");
    if (!LockFolder(folder, true)) {
        LockFolder(folder, false);
        GTEST_SKIP() << "cannot make " << folder << " unwritable here";
    }
    RunSetup setup;
    setup.folder = folder;
    setup.tempFolder = folder + "/no-such-folder";
    const Results results = RunHost(setup);
    ASSERT_TRUE(LockFolder(folder, false));
    ASSERT_EQ(results.status, 0) << results.text;
    EXPECT_THAT(results.Value("disk.status"),
                AllOf(StartsWith("unsupported: no folder takes a new file ("), HasSubstr(folder + ": "),
                      HasSubstr(folder + "/no-such-folder: No such file or directory")));
    EXPECT_EQ(results.values.count("disk.sequential_write_bytes_per_second"), 0u);
    EXPECT_THAT(results.Value("compute.status"), ::testing::ResultOf(WithoutBusy, ::testing::Eq("ok")));
    fs::remove_all(folder);
}

TEST(MeasureProbes, AFailedWriteLeavesNoFileAndFailsOnlyTheDiskFigures)
{
    RunSetup setup;
    setup.fileSizeLimit = static_cast<long>(kMiB);
    const Results results = RunHost(setup);
    ASSERT_EQ(results.status, 0) << results.text;
    EXPECT_THAT(results.Value("disk.status"), AllOf(StartsWith("unsupported: writing " + setup.folder + "/ulmora-disk-speed-"),
                                                    HasSubstr(" failed: File too large")));
    EXPECT_EQ(results.values.count("disk.sequential_write_bytes_per_second"), 0u);
    EXPECT_THAT(results.Value("memory.bandwidth.status"), BandwidthStatusOnThisMachine());
    EXPECT_THAT(Leftovers(setup.folder), ::testing::IsEmpty());
}

TEST(MeasureProbes, AProcessKilledWhileWritingLeavesNoFile)
{
    RunSetup setup;
    setup.killWhileWriting = true;
    const Results results = RunHost(setup);
    // The writer was the worker that runs the probes: the command reports
    // which probe it was and exits 70.
    ASSERT_TRUE(results.killedWhileWriting) << "the run ended before its disk probe was seen writing: " << results.text;
    ASSERT_TRUE(WIFEXITED(results.status)) << results.status;
    EXPECT_EQ(WEXITSTATUS(results.status), 70) << results.text;
    EXPECT_EQ(results.Value("ulmora.failure.signal"), "SIGKILL") << results.text;
    EXPECT_EQ(results.Value("ulmora.failure.plugin"), "probe disk-speed") << results.text;
    EXPECT_THAT(Leftovers(setup.folder), ::testing::IsEmpty());
}

TEST(MeasureProbes, AFileSystemWithoutDirectIoGivesPartialFigures)
{
    RunSetup setup;
    setup.preload = MEASURE_NO_DIRECT_IO;
    const Results results = RunHost(setup);
    ASSERT_EQ(results.status, 0) << results.text;
    // The kernel drops the file's pages before each read, so the reads still
    // reach the disk; should a read come from memory all the same, the
    // probe must say so.
    const std::string expected =
        "partial: the page cache was not bypassed: the file system refuses O_DIRECT (Invalid argument)";
    EXPECT_THAT(WithoutBusy(results.Value("disk.status")),
                AnyOf(expected, expected + "; the read was served from the cache"));
    for (const char* key : {"disk.sequential_write_bytes_per_second", "disk.sync_latency_seconds"})
        EXPECT_GT(results.Number(key), 0) << key;
    EXPECT_THAT(Leftovers(setup.folder), ::testing::IsEmpty());
}

// Where the cache is neither bypassed nor dropped (Wine's way), the reads
// come from memory at a speed no disk has: they are left out, and the
// status says why, while the write and the flush, which reach the disk, stay.
TEST(MeasureProbes, ReadsServedFromTheCacheAreLeftOut)
{
    RunSetup setup;
    setup.preload = MEASURE_NO_DIRECT_IO;
    setup.keepCache = true;
    const Results results = RunHost(setup);
    ASSERT_EQ(results.status, 0) << results.text;
    EXPECT_EQ(WithoutBusy(results.Value("disk.status")),
              "partial: the page cache was not bypassed: the file system refuses O_DIRECT (Invalid argument); "
              "the read was served from the cache")
        << results.text;
    // A 4 KiB read from memory takes a microsecond or two, far below what a
    // device at queue depth 1 needs; the sequential read of the same file
    // came from the same place.
    for (const char* stem : {"disk.random_read", "disk.sequential_read"}) {
        for (const char* key : {"_iops_per_second", "_bytes_per_second", "_interference_ratio"})
            EXPECT_EQ(results.values.count(std::string(stem) + key), 0u) << results.text;
    }
    for (const char* key : {"disk.sequential_write_bytes_per_second", "disk.sync_latency_seconds"})
        EXPECT_GT(results.Number(key), 0) << key;
    ExpectBusyStatusMatchesFigures(results, "disk.");
    EXPECT_THAT(Leftovers(setup.folder), ::testing::IsEmpty());
}

#endif

} // namespace
