// The ulmora host over the bundled probe modules: `ulmora run --plain --log FILE`
// prints every result line and writes the run's log, including the results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "E2eFixturePaths.h"

namespace {

using ::testing::HasSubstr;

const std::string kSep = E2E_FIXTURE_SEPARATOR;
const std::string kRoot = E2E_FIXTURE_ROOT;

// The file's text with line ends as "\n" on every platform.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream stream;
    stream << file.rdbuf();
    std::string text;
    for (char c : stream.str()) {
        if (c != '\r')
            text += c;
    }
    return text;
}

// The value of the first "key<TAB>value" line whose key is `key`, or "?".
std::string ValueOf(const std::string& text, const std::string& key)
{
    for (std::string::size_type at = text.find(key + "\t"); at != std::string::npos;
         at = text.find(key + "\t", at + 1)) {
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == ' ') {
            const std::string::size_type start = at + key.size() + 1;
            return text.substr(start, text.find('\n', start) - start);
        }
    }
    return "?";
}

bool IsNumber(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The exit status of a command run with std::system.
int ExitStatus(int status)
{
#ifdef _WIN32
    return status;
#else
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string Host()
{
    return kRoot + kSep + "ulmora" + E2E_EXECUTABLE_SUFFIX;
}

// The bundled judges keep their settings and verdicts in the user's store;
// on POSIX each case gets a home of its own, so that a run neither reads the
// developer's settings nor leaves its verdicts there.
class UlmoraHost : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef _WIN32
        m_Home = kRoot + kSep + "home-" + std::to_string(static_cast<long>(getpid()));
        std::error_code ignored;
        std::filesystem::remove_all(m_Home, ignored);
        std::filesystem::create_directories(m_Home);
        setenv("HOME", m_Home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_Home.c_str(), 1);
#endif
    }
    void TearDown() override
    {
#ifndef _WIN32
        std::error_code ignored;
        std::filesystem::remove_all(m_Home, ignored);
#endif
    }

    std::string m_Home;
};

TEST_F(UlmoraHost, RunPrintsAndLogsEveryProbeResult)
{
    const std::string log = kRoot + kSep + "run.log";
    const std::string out = kRoot + kSep + "run.out";
    std::remove(log.c_str());
    const std::string command = Host() + " run --plain --log " + log + " > " + out;
    // The requirements judge's answer (0 to 3) is the exit status.
    const int status = ExitStatus(std::system(command.c_str()));
    ASSERT_TRUE(status >= 0 && status <= 3) << command << " exited with " << status;

    const std::string output = ReadFile(out);
    for (const char* key : {"cpu.logical_count", "memory.total_bytes", "storage.volume.count",
                            "graphics.adapter.count", "system.process.bits"})
        EXPECT_TRUE(IsNumber(ValueOf(output, key))) << key << "\n" << output;
    for (const char* probe : {"system", "cpu", "memory", "storage", "graphics", "timer"}) {
        const std::string status = ValueOf(output, std::string(probe) + ".status");
        EXPECT_TRUE(status == "ok" || status.compare(0, 9, "partial: ") == 0) << probe << ": " << status;
    }

    const std::string text = ReadFile(log);
    for (const char* line : {"Test(ID=1101 Name=system Version=1) ran with success.",
                             "Test(ID=1102 Name=cpu Version=1) ran with success.",
                             "Test(ID=1103 Name=memory Version=1) ran with success.",
                             "Test(ID=1104 Name=storage Version=1) ran with success.",
                             "Test(ID=1105 Name=graphics Version=1) ran with success.",
                             "Test(ID=1106 Name=timer Version=1) ran with success."}) {
        EXPECT_THAT(text, HasSubstr(std::string("-Ulmora::TestManager- ") + line)) << line;
    }
    // The judges read the results after every test has run, the score
    // judge first: the requirements judge's answer may end the pass.
    const std::string scored = "-Ulmora::InterpreterManager- Interpreter(ID=2101 Name=score Version=1) ran with success.";
    const std::string judged = "-Ulmora::InterpreterManager- Interpreter(ID=2102 Name=requirements Version=1) ran with success.";
    ASSERT_THAT(text, HasSubstr(scored));
    ASSERT_THAT(text, HasSubstr(judged));
    for (const char* name : {"Name=system", "Name=cpu", "Name=memory", "Name=storage", "Name=graphics", "Name=timer"})
        EXPECT_LT(text.find(name), text.find(scored)) << name;
    EXPECT_LT(text.find(scored), text.find(judged));
    // The results close the log, one line each with an empty module field.
    EXPECT_THAT(text, HasSubstr("] -- cpu.logical_count\t" + ValueOf(output, "cpu.logical_count") + "\n"));
    EXPECT_THAT(text, HasSubstr("] -- system.process.bits\t" + ValueOf(output, "system.process.bits") + "\n"));
}

// Every bundled module loads, and no two offer one identifier (the second
// would be refused): `ulmora list` says so with status 0.
TEST_F(UlmoraHost, EveryBundledModuleLoadsUnderItsOwnIdentifier)
{
    const std::string out = kRoot + kSep + "list.out";
    const std::string command = Host() + " list > " + out;
    EXPECT_EQ(ExitStatus(std::system(command.c_str())), 0) << ReadFile(out);
    const std::string text = ReadFile(out);
    EXPECT_EQ(text.find("refused"), std::string::npos) << text;
    EXPECT_EQ(text.find("cannot be loaded"), std::string::npos) << text;
    for (const char* probe : {"firmware", "tpm", "memory-modules"})
        EXPECT_THAT(text, HasSubstr(probe)) << probe;
}

TEST_F(UlmoraHost, VerbosePrintsThePluginManagersLines)
{
    const std::string out = kRoot + kSep + "verbose.out";
    const std::string err = kRoot + kSep + "verbose.err";
    const std::string command = Host() + " run --verbose > " + out + " 2> " + err;
    const int status = ExitStatus(std::system(command.c_str()));
    ASSERT_TRUE(status >= 0 && status <= 3) << command << " exited with " << status;
    const std::string text = ReadFile(err);
    for (const char* probe : {"system", "cpu", "memory", "storage", "graphics", "timer"})
        EXPECT_THAT(text, HasSubstr(std::string("Registered plugin: ") + probe + "\n")) << probe;
    EXPECT_THAT(text, HasSubstr("score.intr.\n"));
    EXPECT_THAT(text, HasSubstr("requirements.intr.\n"));
    EXPECT_THAT(text, HasSubstr("Unloading plugins...\n"));
    EXPECT_THAT(text, HasSubstr("cpu.tst.\n"));
    EXPECT_THAT(text, HasSubstr("Releasing "));
}

#ifndef _WIN32

// "key<TAB>value" lines of a --plain report whose key starts with one of
// `prefixes`.
std::map<std::string, std::string> Lines(const std::string& text, const std::vector<std::string>& prefixes)
{
    std::map<std::string, std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        for (const std::string& prefix : prefixes) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                const size_t tab = line.find('\t');
                lines[line.substr(0, tab)] += line.substr(tab + 1) + "\n";
            }
        }
    }
    return lines;
}

// `ulmora capture DIR` as a user meets it: the files land in a new folder
// with a README, the count goes to stderr, a second capture into the same
// folder is refused, and a replay of the folder gives this machine's
// inventory.
TEST_F(UlmoraHost, CaptureThenReplayGivesTheLiveInventory)
{
    const std::string folder = kRoot + "/capture/nested/machine";
    const std::string err = kRoot + "/capture.err";
    std::error_code ignored;
    std::filesystem::remove_all(kRoot + "/capture", ignored);
    ASSERT_EQ(ExitStatus(std::system((Host() + " capture " + folder + " 2> " + err).c_str())), 0) << ReadFile(err);
    const std::string said = ReadFile(err);
    EXPECT_THAT(said, ::testing::MatchesRegex("ulmora: captured [1-9][0-9]* files \\([0-9.]+ (bytes|KiB|MiB)\\) and "
                                               "[0-9]+ links? into .*; replay with: ULMORA_SYSROOT=.* ulmora run\n"));
    EXPECT_THAT(said, HasSubstr("into " + folder + ";"));
    const std::string readme = ReadFile(folder + "/README.txt");
    EXPECT_THAT(readme, HasSubstr("ULMORA_SYSROOT=/path/to/this/folder ulmora run"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/proc/meminfo"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/proc/cpuinfo"));

    // Never into a folder that holds anything, nor over a file.
    EXPECT_EQ(ExitStatus(std::system((Host() + " capture " + folder + " 2> " + err).c_str())), 74);
    EXPECT_EQ(ReadFile(err), "ulmora: " + folder + " is not empty; capture needs a new or empty folder\n");
    EXPECT_EQ(ReadFile(folder + "/README.txt"), readme);
    EXPECT_EQ(ExitStatus(std::system((Host() + " capture " + folder + "/README.txt 2> " + err).c_str())), 74);
    EXPECT_THAT(ReadFile(err), HasSubstr("exists and is not a folder"));
    EXPECT_EQ(ExitStatus(std::system((Host() + " capture 2> " + err).c_str())), 64);
    EXPECT_EQ(ExitStatus(std::system((Host() + " capture '' 2> " + err).c_str())), 64);
    EXPECT_THAT(ReadFile(err), HasSubstr("DIR is an empty name"));
    EXPECT_EQ(ExitStatus(std::system((Host() + " capture /proc/no-such-folder 2> " + err).c_str())), 74);
    EXPECT_EQ(ReadFile(err), "ulmora: cannot create /proc/no-such-folder: No such file or directory\n");

    const std::string live = kRoot + "/capture/live.out";
    const std::string replay = kRoot + "/capture/replay.out";
    const int liveStatus = ExitStatus(std::system((Host() + " run --plain > " + live).c_str()));
    const int replayStatus =
        ExitStatus(std::system(("ULMORA_SYSROOT=" + folder + " " + Host() + " run --plain > " + replay).c_str()));
    ASSERT_TRUE(liveStatus >= 0 && liveStatus <= 3 && replayStatus >= 0 && replayStatus <= 3);
    // The inventory: what the machine is, not what it is doing.
    const std::vector<std::string> inventory = {
        "system.os.", "system.arch", "cpu.", "memory.total_bytes", "memory.swap.total_bytes", "memory.module",
        "memory.slot", "storage.volume.count", "graphics.", "firmware.", "board.", "product.", "tpm."};
    const auto a = Lines(ReadFile(live), inventory);
    const auto b = Lines(ReadFile(replay), inventory);
    EXPECT_GT(a.size(), 20u);
    EXPECT_EQ(a, b);
    std::filesystem::remove_all(kRoot + "/capture", ignored);
}

#endif

} // namespace
