// The ulmora host's module and settings commands, run as real processes over
// a folder of fixture modules: list, graph, inspect, config and diff.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CommandsFixturePaths.h"
#include "ulmora/Registry.h"

#if defined(_WIN32)
#  include <process.h>
#else
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

// Path pieces come from build-time macros: kSep is the platform's separator, kRoot the fixture
// folder, and kGood the prepared installation that each test copies.
const std::string kSep = COMMANDS_FIXTURE_SEPARATOR;
const std::string kRoot = COMMANDS_FIXTURE_ROOT;
const std::string kGood = kRoot + kSep + "good";
// Each test appends its own suffix to this key, so that settings of cases run side by side never
// meet.
const char* const kJudgesKey = "Software\\UlmoraTests\\Judges";

// Reads the whole file as bytes and drops every carriage return, so expectations written with '\n'
// match Windows output and CRLF profiles alike. A file that cannot be opened reads as an empty
// string.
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

// Binary and truncating, so the bytes land exactly as given, '\r' and NUL included, replacing
// anything there before.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// The exit status, or -1 on POSIX when the process did not exit normally, with both output streams
// as ReadFile returns them.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs the ulmora copy in `folder` with `arguments`; stdout and stderr are
// read back from files beside it, named after `tag` (commands run side by
// side need tags of their own).
Result Ulmora(const std::string& folder, const std::string& arguments, const std::string& tag = "cmd")
{
    const std::string out = folder + kSep + tag + ".out";
    const std::string err = folder + kSep + tag + ".err";
    // The command line goes through the shell, whose own parsing splits the arguments. That is why
    // tests quote values such as "16 GB", and why redirection can capture each stream into its own
    // file.
    std::string command = folder + kSep + "ulmora" + COMMANDS_EXECUTABLE_SUFFIX + " " + arguments +
                          " > " + out + " 2> " + err;
#if defined(_WIN32)
    // cmd.exe strips the outer quotes of a command line that starts with one.
    command = "\"" + command + "\"";
#endif
    // On POSIX std::system returns a wait status, which is turned into the exit code here. On
    // Windows the value is the exit code itself.
    int status = std::system(command.c_str());
#if !defined(_WIN32)
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // The output files are read only after the process has ended, so each holds the command's
    // complete output.
    return {status, ReadFile(out), ReadFile(err)};
}

// Puts the status and both streams together for the message of a failed check.
std::string Show(const Result& result)
{
    return "status " + std::to_string(result.status) + "\nstdout:\n" + result.out + "stderr:\n" + result.err;
}

// A module built for another machine: the same file with its machine field
// changed (ELF e_machine to AArch64; PE Machine to ARM64).
void MakeForeign(const std::string& from, const std::string& to)
{
    // The whole file is read, and must be longer than 0x100 bytes so that the header fields
    // changed below lie inside it.
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 0x100u);
    // In an ELF file, bytes 18 and 19 are the little-endian e_machine field.
    if (bytes.compare(0, 4, "\x7f" "ELF") == 0) {
        bytes[18] = '\xB7';
        bytes[19] = '\x00';
    } else {
        ASSERT_EQ(bytes.compare(0, 2, "MZ"), 0);
        // In a PE file, offset 0x3C holds the little-endian offset of the PE signature; its low
        // two bytes are read here. The two-byte Machine field follows the four signature bytes.
        const uint32_t pe = static_cast<unsigned char>(bytes[0x3C]) | (static_cast<unsigned char>(bytes[0x3D]) << 8);
        ASSERT_EQ(bytes.compare(pe, 4, std::string("PE\0\0", 4)), 0);
        bytes[pe + 4] = '\x64';
        bytes[pe + 5] = '\xAA';
    }
    WriteFile(to, bytes);
}

// Keeps only the first 300 bytes, so the result starts like a real module but is cut short. A
// shorter source is padded with NUL bytes, because the buffer is filled with zeros before the
// read.
void Truncate(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::string bytes(300, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    WriteFile(to, bytes);
}

// Turns a forward-slash relative path into the platform's form, so that expected paths match what
// ulmora prints. Only the first character of kSep is used.
std::string P(const std::string& relative)
{
    std::string path = relative;
    for (char& c : path) {
        if (c == '/')
            c = kSep[0];
    }
    return path;
}

// Each case works on a private copy of the good installation in a folder of
// its own, with a settings store (POSIX) and a judges' key of its own, so that
// cases can run in any order and side by side. All of it goes in TearDown.
class CommandsTest : public ::testing::Test {
protected:
    // The suite name, test name and process id make this case's folder and key unique, even across
    // several test processes at once. The environment is set here, before any command runs,
    // because every ulmora process inherits it through std::system.
    void SetUp() override
    {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
#if defined(_WIN32)
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        const std::string name = std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                                 std::to_string(pid);
        m_Work = kRoot + kSep + "work-" + name;
        std::error_code ignored;
        // A folder left over from an earlier run is removed first; a missing folder is no error.
        fs::remove_all(m_Work, ignored);
        fs::create_directories(m_Work);
        m_Good = CopyOfGood("good");
        m_Key = std::string(kJudgesKey) + "-" + name;
        SetVariable("ULMORA_FIXTURE_JUDGES_KEY", m_Key);
#if !defined(_WIN32)
        // On POSIX, HOME and XDG_CONFIG_HOME both point at the private home, so the file store of
        // every child process lands inside m_Work.
        m_Home = m_Work + kSep + "home";
        fs::create_directories(m_Home);
        SetVariable("HOME", m_Home);
        SetVariable("XDG_CONFIG_HOME", m_Home);
#endif
    }
    void TearDown() override
    {
#if defined(_WIN32)
        // The Windows settings live in the registry, outside m_Work, so they need removing on
        // their own. On POSIX, removing m_Work takes the store with it.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_Key.c_str());
#endif
        std::error_code ignored;
        fs::remove_all(m_Work, ignored);
    }

    // Sets the variable in this process, replacing any earlier value, so that children started
    // later see it.
    static void SetVariable(const char* name, const std::string& value)
    {
#if defined(_WIN32)
        _putenv_s(name, value.c_str());
#else
        setenv(name, value.c_str(), 1);
#endif
    }

    // A fresh copy of the good folder in this case's folder, to which a test
    // adds broken files.
    std::string CopyOfGood(const std::string& name) const
    {
        // Any earlier copy is removed first, so a test can call this again for a fresh folder. The
        // copy includes the ulmora executable, which Ulmora runs from the folder.
        const std::string folder = m_Work + kSep + name;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::copy(kGood, folder, fs::copy_options::recursive);
        // Output files and a log that a run in the fixture folder itself might have left are
        // removed, so that checks of run.log and of the folder start clean.
        for (const char* leftover : {"cmd.out", "cmd.err", "run.log"})
            fs::remove(folder + kSep + leftover, ignored);
        return folder;
    }

    // A folder with one broken module of each kind, each in a folder of its
    // own (subfolders are searched in name order, files in the platform's
    // order): the clashing one comes after the file that has the identifier
    // first.
    std::string BrokenFolder() const
    {
        const std::string folder = CopyOfGood("broken");
        const std::string probes = folder + kSep + "probes" + kSep;
        // t1, t2 and t3 sort before zz, so the twin is reached last, after chain.tst has claimed
        // identifier 9002.
        for (const char* sub : {"t1", "t2", "t3", "zz"})
            fs::create_directories(probes + sub);
        // The truncated and foreign modules are both made from chain.tst. The old-API module and
        // the twin come ready-made from the spare folder.
        Truncate(probes + "chain.tst", probes + "t1" + kSep + "truncated.tst");
        MakeForeign(probes + "chain.tst", probes + "t2" + kSep + "foreign.tst");
        fs::copy_file(kRoot + kSep + "spare" + kSep + "oldapi.tst", probes + "t3" + kSep + "oldapi.tst");
        fs::copy_file(kRoot + kSep + "spare" + kSep + "twin.tst", probes + "zz" + kSep + "twin.tst");
        return folder;
    }

    std::string m_Work;  // this case's folder; everything it writes goes here
    std::string m_Good;  // its copy of the good installation
    std::string m_Key;   // the judges' settings key below HKEY_CURRENT_USER
    std::string m_Home;  // its home, where the file store keeps settings (POSIX)
};

// These subclasses add nothing to the fixture; they only give each command's cases a suite name of
// their own.
class UlmoraList : public CommandsTest {};
class UlmoraInspect : public CommandsTest {};
class UlmoraGraph : public CommandsTest {};
class UlmoraDiff : public CommandsTest {};

// ---------------------------------------------------------------------------
// list

TEST_F(UlmoraList, PrintsEveryModuleWithItsPluginsAndDependencies)
{
    // The text form: the path, then its kind and API, then each plug-in with identifier and
    // version, then its dependencies indented beneath it.
    const Result result = Ulmora(m_Good, "list");
    ASSERT_EQ(result.status, 0) << Show(result);
    EXPECT_THAT(result.out, HasSubstr(P("probes/chain.tst") + "  (probe, API 110)\n"
                                      "  p  id 9001  version 1\n"
                                      "    needs u (9005): needs 9005\n"
                                      "  q  id 9002  version 1\n"
                                      "    needs p (9001): needs 9001\n"
                                      "  r  id 9003  version 1\n"));
    EXPECT_THAT(result.out, HasSubstr(P("probes/more/extra.tst") + "  (probe, API 110)\n"
                                      "  t  id 9006  version 1\n"
                                      "    needs r (9003): needs 9003\n"
                                      "    needs q (9002): needs 9002\n"));
    EXPECT_THAT(result.out, HasSubstr(P("judges/limits.intr") + "  (judge, API 110)\n  limits  id 9801"));
    EXPECT_THAT(result.out, HasSubstr(P("judges/second.intr") + "  (judge, API 110)\n  second  id 9802"));
}

TEST_F(UlmoraList, JsonNamesEachFileAndPlugin)
{
    const Result result = Ulmora(m_Good, "list --json");
    ASSERT_EQ(result.status, 0) << Show(result);
    const nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["schema"], "ulmora.modules/1");
    // Modules are keyed by path, because the test does not fix their order; the four are chain,
    // extra, limits and second.
    std::map<std::string, nlohmann::json> byPath;
    for (const nlohmann::json& module : document["modules"])
        byPath[module["path"].get<std::string>()] = module;
    ASSERT_EQ(byPath.size(), 4u) << result.out;
    const nlohmann::json& chain = byPath[P("probes/chain.tst")];
    EXPECT_EQ(chain["kind"], "probe");
    EXPECT_EQ(chain["loaded"], true);
    EXPECT_EQ(chain["api_version"], 110);
    std::vector<uint32_t> ids;
    for (const nlohmann::json& plugin : chain["plugins"])
        ids.push_back(plugin["id"].get<uint32_t>());
    EXPECT_EQ(ids, (std::vector<uint32_t>{9001, 9002, 9003, 9004, 9005}));
    // The fourth plug-in of chain.tst is s (9004), which depends on q (9002).
    EXPECT_EQ(chain["plugins"][3]["dependencies"][0]["id"], 9002);
    EXPECT_EQ(byPath[P("judges/second.intr")]["plugins"][0]["name"], "second");
}

TEST_F(UlmoraList, NamesEveryBrokenFileWithTheLoadersReason)
{
    const std::string folder = BrokenFolder();
    // Both the text and the JSON listing must exit with 1 when any file cannot be loaded, and must
    // still list everything.
    const Result text = Ulmora(folder, "list");
    EXPECT_EQ(text.status, 1) << Show(text);
    const Result json = Ulmora(folder, "list --json");
    EXPECT_EQ(json.status, 1) << Show(json);
    std::map<std::string, nlohmann::json> byPath;
    const nlohmann::json document = nlohmann::json::parse(json.out);
    for (const nlohmann::json& module : document["modules"])
        byPath[module["path"].get<std::string>()] = module;

    const struct {
        const char* path;
        const char* error;
    } rows[] = {
        {"probes/t1/truncated.tst", "LoadLibraryFailed"},
        {"probes/t2/foreign.tst", "LoadLibraryFailed"},
        {"probes/t3/oldapi.tst", "WrongAPIVersion"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // byPath[] inserts a null entry for a path that is absent, so a missing module shows up as
        // failed expectations rather than a crash.
        const nlohmann::json& module = byPath[P(row.path)];
        EXPECT_EQ(module["loaded"], false) << module;
        EXPECT_EQ(module["error"], row.error) << module;
        EXPECT_FALSE(module["reason"].get<std::string>().empty()) << module;
        EXPECT_THAT(text.out, HasSubstr(P(row.path) + "  (probe, cannot be loaded: " + row.error + ")\n  reason: "));
    }
    // The foreign file's reason says what it was built for.
    EXPECT_THAT(byPath[P("probes/t2/foreign.tst")]["reason"].get<std::string>(),
                // No regular expression: GoogleTest's own on Windows has no alternation.
                AnyOf(HasSubstr("the file is built for AArch64 (machine 0x"),
                      HasSubstr("the file is built for ARM64 (machine 0x")));
    EXPECT_THAT(byPath[P("probes/t3/oldapi.tst")]["reason"].get<std::string>(),
                HasSubstr("API version 109 instead of 110"));
    EXPECT_EQ(byPath[P("probes/t3/oldapi.tst")]["api_version"], 109);

    // The twin still loads, but its plug-in is marked as shadowed by chain.tst, which offered 9002
    // first; the text form says it was refused.
    const nlohmann::json& twin = byPath[P("probes/zz/twin.tst")];
    EXPECT_EQ(twin["loaded"], true);
    EXPECT_EQ(twin["plugins"][0]["shadowed_by"], P("probes/chain.tst"));
    EXPECT_THAT(text.out, HasSubstr("  twin  id 9002  version 1\n    refused: identifier 9002 is already "
                                    "offered by " + P("probes/chain.tst") + "\n"));
}

TEST_F(UlmoraList, SaysWhereItLookedWhenThereIsNoModule)
{
    // The folder holds only the executable, with no module anywhere beneath it. list must exit
    // with 66 and say on stderr where it searched.
    const std::string folder = m_Work + kSep + "empty";
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    fs::copy_file(m_Good + kSep + "ulmora" + COMMANDS_EXECUTABLE_SUFFIX,
                  folder + kSep + "ulmora" + COMMANDS_EXECUTABLE_SUFFIX);
    const Result result = Ulmora(folder, "list");
    EXPECT_EQ(result.status, 66) << Show(result);
    EXPECT_THAT(result.err, HasSubstr("no probe (*.tst) or judge (*.intr) module found under "));
}

// ---------------------------------------------------------------------------
// inspect

TEST_F(UlmoraInspect, ReportsLoadingApiPluginsAndClashes)
{
    // Each row inspects one file by its path and lists its expected exit status and text pieces.
    // Files that load without a clash give 0; files that fail to load, and the spare twin, give 1.
    const std::string folder = BrokenFolder();
    const std::string probes = folder + kSep + "probes" + kSep;
    const struct {
        std::string file;
        int status;
        std::vector<std::string> expected;
    } rows[] = {
        {m_Good + kSep + P("probes/chain.tst"), 0,
         {"loads: yes\n", "API version: 110\n", "plug-ins: 5\n", "  s  id 9004  version 1\n    needs q (9002)",
          "clashes with installed modules: none\n"}},
        {probes + P("t1/truncated.tst"), 1, {"loads: no (LoadLibraryFailed)\nreason: ", "plug-ins: 0\n"}},
        {probes + P("t2/foreign.tst"), 1, {"loads: no (LoadLibraryFailed)\nreason: "}},
        {probes + P("t3/oldapi.tst"), 1,
         {"loads: no (WrongAPIVersion)\n", "API version: 109 (this library needs 110)\n"}},
        {kRoot + kSep + P("spare/twin.tst"), 1,
         {"loads: yes\n", "clashes with installed modules:\n  twin (9002) has the identifier of q in " +
                              P("probes/chain.tst") + "\n"}},
        {m_Good + kSep + P("judges/limits.intr"), 0, {"kind: judge\n", "  limits  id 9801  version 1\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // Inspected by the good installation, so only the twin clashes.
        const Result result = Ulmora(m_Good, "inspect " + row.file);
        EXPECT_EQ(result.status, row.status) << Show(result);
        for (const std::string& text : row.expected)
            EXPECT_THAT(result.out, HasSubstr(text));
    }
}

TEST_F(UlmoraInspect, TheLoadersReasonNamesTheFile)
{
    const std::string folder = BrokenFolder();
    const std::string file = folder + kSep + "probes" + kSep + P("t1/truncated.tst");
    const Result result = Ulmora(m_Good, "inspect " + file);
    EXPECT_EQ(result.status, 1);
    // The text after "reason: " must name the file, so the loader's reason is tied to the module
    // that failed.
    const std::string::size_type at = result.out.find("reason: ");
    ASSERT_NE(at, std::string::npos) << Show(result);
    EXPECT_THAT(result.out.substr(at), HasSubstr("truncated.tst"));
}

TEST_F(UlmoraInspect, AMissingFileIsAUsageError)
{
    // A path that does not exist exits with 64, the usage error, and says it cannot open the file.
    const Result result = Ulmora(m_Good, "inspect " + kRoot + kSep + "no-such.tst");
    EXPECT_EQ(result.status, 64) << Show(result);
    EXPECT_THAT(result.err, HasSubstr("cannot open"));
}

// ---------------------------------------------------------------------------
// graph

// The probe names in the order of the numbers the graph gives them.
std::vector<std::string> GraphOrder(const std::string& dot)
{
    // Every label is taken up to its next quote; 8 is the length of [label=". Only labels of the
    // form "N. name\n…" (with a literal backslash-n) count, so the label "missing\nid 9003", which
    // has no ". ", is skipped. For a label such as "3. p\nid 9001", numbered[3] becomes "p". The
    // map orders names by their number, not by where they appear.
    std::map<int, std::string> numbered;
    for (std::string::size_type at = dot.find("[label=\""); at != std::string::npos;
         at = dot.find("[label=\"", at + 1)) {
        const std::string label = dot.substr(at + 8, dot.find('"', at + 8) - at - 8);
        const std::string::size_type dot_ = label.find(". ");
        if (dot_ == std::string::npos || label.find("\\n") == std::string::npos)
            continue;
        numbered[std::stoi(label.substr(0, dot_))] = label.substr(dot_ + 2, label.find("\\n") - dot_ - 2);
    }
    std::vector<std::string> order;
    for (const auto& entry : numbered)
        order.push_back(entry.second);
    return order;
}

// The tests in the order the library ran them, from its log.
std::vector<std::string> LoggedOrder(const std::string& log)
{
    std::vector<std::string> order;
    // For each occurrence of the marker, the name is the text after the next "Name=", up to the
    // following space.
    const std::string marker = "-Ulmora::TestManager- Test(ID=";
    for (std::string::size_type at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const std::string::size_type name = log.find("Name=", at) + 5;
        order.push_back(log.substr(name, log.find(' ', name) - name));
    }
    return order;
}

// The probes of an order, after checking that both judges close it (files
// of one folder come in the platform's order, so theirs is not fixed).
std::vector<std::string> WithoutJudges(std::vector<std::string> order)
{
    // Expects at least two entries. The last two, sorted, must be the two judges, whose relative
    // order depends on the platform; the probes are returned without them.
    EXPECT_GE(order.size(), 2u);
    if (order.size() < 2)
        return order;
    std::vector<std::string> judges(order.end() - 2, order.end());
    std::sort(judges.begin(), judges.end());
    EXPECT_EQ(judges, (std::vector<std::string>{"limits", "second"}));
    order.resize(order.size() - 2);
    return order;
}

TEST_F(UlmoraGraph, RunOrderIsTheOrderTheLibraryRuns)
{
    const Result graph = Ulmora(m_Good, "graph");
    ASSERT_EQ(graph.status, 0) << Show(graph);
    // p waits for u, so everything is deferred; then the ready probe
    // registered last goes first each time; the judges follow.
    const std::vector<std::string> expected{"u", "r", "p", "q", "t", "s"};
    EXPECT_EQ(WithoutJudges(GraphOrder(graph.out)), expected) << graph.out;

    // The log is written inside the case's copy of the installation; CopyOfGood removed any log a
    // copy could have inherited.
    const std::string log = m_Good + kSep + "run.log";
    const Result run = Ulmora(m_Good, "run --log " + log);
    ASSERT_EQ(run.status, 0) << Show(run);
    EXPECT_EQ(LoggedOrder(ReadFile(log)), expected);
}

TEST_F(UlmoraGraph, HasAnEdgeFromEachDependencyToTheProbeThatNeedsIt)
{
    const Result graph = Ulmora(m_Good, "graph");
    ASSERT_EQ(graph.status, 0) << Show(graph);
    // The first "digraph" in the output must begin the ulmora graph's header.
    EXPECT_EQ(graph.out.find("digraph ulmora {"), graph.out.find("digraph"));
    // Each edge runs from the dependency to the probe that needs it; for example p (9001) needs u
    // (9005), so 9005 points to 9001.
    for (const char* edge : {"\"probe 9005\" -> \"probe 9001\"", "\"probe 9001\" -> \"probe 9002\"",
                             "\"probe 9002\" -> \"probe 9004\"", "\"probe 9003\" -> \"probe 9006\"",
                             "\"probe 9002\" -> \"probe 9006\""})
        EXPECT_THAT(graph.out, HasSubstr(edge)) << edge;
    // The graph's label lists the run order, with the judges after the probes, hence the trailing
    // comma.
    EXPECT_THAT(graph.out, HasSubstr("label=\"run order: u, r, p, q, t, s, "));
}

TEST_F(UlmoraGraph, MarksAMissingDependencyAsTheRunWouldFail)
{
    const std::string folder = CopyOfGood("missing");
    // Removing chain.tst removes plug-ins 9001 to 9005. t in extra.tst still needs 9003, which
    // nothing offers now.
    fs::remove(folder + kSep + P("probes/chain.tst"));
    const Result graph = Ulmora(folder, "graph");
    EXPECT_EQ(graph.status, 1) << Show(graph);
    EXPECT_THAT(graph.err, HasSubstr("probe t (9006) needs 9003 (needs 9003), which no installed probe offers"));
    // The missing dependency still appears, as a dashed red node, so the edge to t has somewhere
    // to start.
    EXPECT_THAT(graph.out, HasSubstr("\"probe 9003\" [label=\"missing\\nid 9003\", style=dashed, color=red];"));
    // The library agrees that this set cannot run.
    EXPECT_EQ(Ulmora(folder, "run").status, 70);
}

TEST_F(UlmoraGraph, LeavesOutFilesThatCannotLoadAndSaysSo)
{
    // The files that cannot be loaded are named on stderr and left out. The twin is not drawn, and
    // the probe order is the good installation's.
    const Result graph = Ulmora(BrokenFolder(), "graph");
    EXPECT_EQ(graph.status, 1) << Show(graph);
    EXPECT_THAT(graph.err, HasSubstr("truncated.tst cannot be loaded"));
    EXPECT_THAT(graph.err, HasSubstr("foreign.tst cannot be loaded"));
    // The twin's identifier is taken; the first holder stays in the graph.
    EXPECT_THAT(graph.out, Not(HasSubstr("twin")));
    EXPECT_EQ(WithoutJudges(GraphOrder(graph.out)), (std::vector<std::string>{"u", "r", "p", "q", "t", "s"}));
}

// ---------------------------------------------------------------------------
// config

// Settings go to the case's private store: a folder of the file store on
// Linux, a test key of the real registry on Windows.
class UlmoraConfig : public CommandsTest {
protected:
    // What the store holds, as the store itself keeps it.
    std::string Store() const
    {
#if defined(_WIN32)
        // On Windows the store is read by dumping the case's key through reg query, so comparing
        // two Store() results shows whether a command wrote to the registry.
        return ReadFile(QueryToFile());
#else
        // On POSIX the store is a file below the case's home.
        return ReadFile(m_Home + "/ulmora/HKEY_CURRENT_USER.reg");
#endif
    }

#if defined(_WIN32)
    std::string QueryToFile() const
    {
        // Each call overwrites the same file. Errors from reg query, such as for a key that does
        // not exist yet, go into it as well, and the command's status is not checked.
        const std::string out = m_Work + kSep + "reg-query.txt";
        const std::string command = std::string("reg query HKCU\\") + m_Key + " /s > " + out + " 2>&1";
        std::system(command.c_str());
        return out;
    }
#endif
};

std::string SettingLine(const Result& show, const std::string& name)
{
    // Returns the first "  name = …" line without its indent, up to the end of that line, or "?"
    // when none is found. For a name that two judges share, this is the first judge's line in the
    // output.
    const std::string::size_type at = show.out.find("  " + name + " = ");
    if (at == std::string::npos)
        return "?";
    return show.out.substr(at + 2, show.out.find('\n', at) - at - 2);
}

TEST_F(UlmoraConfig, ShowListsValueDefaultDescriptionAndRange)
{
    const Result show = Ulmora(m_Good, "config show");
    ASSERT_EQ(show.status, 0) << Show(show);
    // Each judge gets a heading naming its store key, then every setting with its value, a
    // "(default)" mark, its description and its allowed range.
    EXPECT_THAT(show.out,
                HasSubstr("Fixture limits (limits), stored in HKEY_CURRENT_USER\\" + m_Key + "\\Limits\n"));
    EXPECT_THAT(show.out, HasSubstr("  minimum_memory_bytes = 4294967296  (default)\n"
                                    "      The memory a machine needs\n"
                                    "      allowed: at least 0 and at most 1099511627776\n"));
    EXPECT_THAT(show.out, HasSubstr("  tolerance_ratio = 0.1  (default)\n"
                                    "      How far below a threshold still passes\n"
                                    "      allowed: at least 0 and at most 0.5\n"));
    EXPECT_THAT(show.out, HasSubstr("  weight = 1  (default)\n      How much the score counts\n"
                                    "      allowed: above 0\n"));
    EXPECT_THAT(show.out, HasSubstr("  label = standard  (default)\n      A name for the profile\n"));
    // The judge's own words, not a guess from probing its validator.
    EXPECT_THAT(show.out, HasSubstr("  target_bytes = 2147483648  (default)\n"
                                    "      Below this a machine is not recommended\n"
                                    "      allowed: 0, or at least floor_bytes\n"));
    // Published figures are not settings.
    EXPECT_THAT(show.out, Not(HasSubstr("summary =")));
    EXPECT_THAT(show.out, Not(HasSubstr("settings_path =")));
}

TEST_F(UlmoraConfig, SetTakesSizesStoresAndShowsTheValue)
{
    const struct {
        const char* value;
        const char* stored;
    } rows[] = {
        {"8GiB", "8589934592"}, {"16 GB", "16000000000"}, {"1.5 KiB", "1536"}, {"512MiB", "536870912"},
        {"300MB", "300000000"}, {"1024", "1024"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value);
        const Result set = Ulmora(m_Good, std::string("config set minimum_memory_bytes \"") + row.value + "\"");
        ASSERT_EQ(set.status, 0) << Show(set);
        // set prints the judge-qualified name with the number stored. show then names the default
        // beside it, because the value differs from the default.
        EXPECT_EQ(set.out, std::string("limits.minimum_memory_bytes = ") + row.stored + "\n");
        EXPECT_EQ(SettingLine(Ulmora(m_Good, "config show"), "minimum_memory_bytes"),
                  std::string("minimum_memory_bytes = ") + row.stored + "  (default 4294967296)");
        // The store keeps the parameter's own text; it reads back the same.
#if defined(_WIN32)
        EXPECT_THAT(Store(), HasSubstr("    minimum_memory_bytes    REG_SZ    "));
#else
        EXPECT_THAT(Store(), HasSubstr("\"minimum_memory_bytes\"="));
#endif
    }
    // The judge prefix is written Limits here and limits in other cases; both forms must be
    // accepted.
    const Result label = Ulmora(m_Good, "config set Limits.label \"strict profile\"");
    ASSERT_EQ(label.status, 0) << Show(label);
    EXPECT_EQ(SettingLine(Ulmora(m_Good, "config show"), "label"), "label = strict profile  (default standard)");
}

TEST_F(UlmoraConfig, RefusedValuesNameTheReasonAndChangeNothing)
{
    // A first change makes the store non-empty, so that "changed nothing" is measured against a
    // real snapshot.
    ASSERT_EQ(Ulmora(m_Good, "config set weight 2").status, 0);
    const std::string before = Store();
    const struct {
        const char* arguments;
        const char* message;
    } rows[] = {
        {"minimum_memory_bytes 2TiB", "minimum_memory_bytes: the judge refuses 2TiB; allowed: at least 0 and at most 1099511627776"},
        {"minimum_memory_bytes -1", "allowed: at least 0 and at most 1099511627776"},
        {"limits.tolerance_ratio 0.7", "tolerance_ratio: the judge refuses 0.7; allowed: at least 0 and at most 0.5"},
        {"weight 0", "weight: the judge refuses 0; allowed: above 0"},
        {"weight abc", "weight: 'abc' is not a number"},
        {"weight nan", "weight: 'nan' is not a number"},
        {"minimum_memory_bytes \"8 parsecs\"", "'parsecs' in '8 parsecs' is not a size unit"},
        {"minimum_memory_bytes 1e40", "is beyond the largest value it can hold"},
        {"tolerance_ratio 0.2", "'tolerance_ratio' is a setting of several judges; name one: limits.tolerance_ratio second.tolerance_ratio"},
        {"nosuch 1", "no installed judge has a setting 'nosuch'"},
        // Refused beside the other settings as they are, which the rule names.
        {"floor_bytes 3GiB", "floor_bytes: the judge refuses 3GiB; allowed: 0 or more; at most target_bytes "
                             "unless that is 0 (target_bytes is 2147483648)\n"},
        {"target_bytes 512MiB", "target_bytes: the judge refuses 512MiB; allowed: 0, or at least floor_bytes "
                                "(floor_bytes is 1073741824)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments);
        const Result set = Ulmora(m_Good, std::string("config set ") + row.arguments);
        EXPECT_EQ(set.status, 64) << Show(set);
        EXPECT_THAT(set.err, HasSubstr(row.message));
        // Every refused command must leave the store byte for byte as it was.
        EXPECT_EQ(Store(), before);
    }
    EXPECT_EQ(SettingLine(Ulmora(m_Good, "config show"), "weight"), "weight = 2  (default 1)");
}

TEST_F(UlmoraConfig, ResetPutsOneOrAllSettingsBack)
{
    ASSERT_EQ(Ulmora(m_Good, "config set weight 3").status, 0);
    ASSERT_EQ(Ulmora(m_Good, "config set second.tolerance_ratio 0.25").status, 0);
    // Resetting one setting prints its default and leaves the other judge's tolerance_ratio of
    // 0.25 in place. A full reset then removes that too, and resetting an unknown name exits with
    // 64.
    const Result one = Ulmora(m_Good, "config reset weight");
    ASSERT_EQ(one.status, 0) << Show(one);
    EXPECT_EQ(one.out, "limits.weight = 1\n");
    Result show = Ulmora(m_Good, "config show");
    EXPECT_EQ(SettingLine(show, "weight"), "weight = 1  (default)");
    EXPECT_THAT(show.out, HasSubstr("tolerance_ratio = 0.25  (default 0.1)"));

    ASSERT_EQ(Ulmora(m_Good, "config reset").status, 0);
    show = Ulmora(m_Good, "config show");
    EXPECT_THAT(show.out, Not(HasSubstr("(default 0.1)")));
    EXPECT_EQ(Ulmora(m_Good, "config reset nosuch").status, 64);
}

TEST_F(UlmoraConfig, ExportWritesARegedit4ProfileThatImportReadsBack)
{
    ASSERT_EQ(Ulmora(m_Good, "config set minimum_memory_bytes 8GiB").status, 0);
    // The backslashes reach the shell, which turns the argument into the label a "quoted" name.
    ASSERT_EQ(Ulmora(m_Good, "config set label \"a \\\"quoted\\\" name\"").status, 0);
    const std::string profile = m_Work + kSep + "export.reg";
    const Result exported = Ulmora(m_Good, "config export " + profile);
    ASSERT_EQ(exported.status, 0) << Show(exported);
    // The export lists every setting of each judge, defaults included, with each judge in a
    // section of its own and inner quotes escaped with a backslash.
    EXPECT_EQ(ReadFile(profile),
              "REGEDIT4\n\n"
              "[HKEY_CURRENT_USER\\" + m_Key + "\\Limits]\n"
              "\"tolerance_ratio\"=\"0.1\"\n"
              "\"minimum_memory_bytes\"=\"8589934592\"\n"
              "\"weight\"=\"1\"\n"
              "\"label\"=\"a \\\"quoted\\\" name\"\n"
              "\"floor_bytes\"=\"1073741824\"\n"
              "\"target_bytes\"=\"2147483648\"\n\n"
              "[HKEY_CURRENT_USER\\" + m_Key + "\\Second]\n"
              "\"tolerance_ratio\"=\"0.1\"\n\n");

    ASSERT_EQ(Ulmora(m_Good, "config reset").status, 0);
    const Result imported = Ulmora(m_Good, "config import " + profile);
    ASSERT_EQ(imported.status, 0) << Show(imported);
    // The count is 7: the six settings of Limits plus the one of Second.
    EXPECT_EQ(imported.out, "imported 7 settings from " + profile + "\n");
    const Result show = Ulmora(m_Good, "config show");
    EXPECT_EQ(SettingLine(show, "minimum_memory_bytes"), "minimum_memory_bytes = 8589934592  (default 4294967296)");
    EXPECT_EQ(SettingLine(show, "label"), "label = a \"quoted\" name  (default standard)");
}

TEST_F(UlmoraConfig, ABadProfileLineIsReportedAndNothingIsApplied)
{
    const std::string head = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + m_Key + "\\Limits]\r\n"
                             "\"weight\"=\"5\"\r\n";
    const struct {
        std::string text;
        int line;
        const char* message;
    } rows[] = {
        {head + "\"minimum_memory_bytes\"=\"2TiB\"\r\n", 5, "the judge refuses 2TiB; allowed: at least 0 and at most 1099511627776"},
        {head + "\"speed\"=\"1\"\r\n", 5, "judge limits has no setting 'speed'"},
        {head + "\"label\"=\"x\r\n", 5, "not one closed \"quoted\" text"},
        {head + "\"weight\"=hex:01,02\r\n", 5, "a hex value cannot be a setting"},
        {head + "\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\"a\"=\"b\"\r\n", 6, "is not the settings key of an installed judge"},
        {head + "[HKEY_LOCAL_MACHINE\\" + m_Key + "\\Limits]\r\n", 5, "is not under HKEY_CURRENT_USER"},
        {head + "weight=1\r\n", 5, "expected a [key], a \"name\"=value line"},
        {"REGEDIT5\r\n" + head, 1, "not a registry profile"},
        // A NUL would end the stored text early, after the check.
        {head + "\"minimum_memory_bytes\"=\"2147483648\\0junk\"\r\n", 5,
         "minimum_memory_bytes: the value holds a NUL character, which no setting can hold"},
        {head + "\"label\"=\"safe\\0; rm -rf\"\r\n", 5, "label: the value holds a NUL character"},
    };
    const std::string profile = m_Work + kSep + "bad.reg";
    const std::string before = Store();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        WriteFile(profile, row.text);
        const Result imported = Ulmora(m_Good, "config import " + profile);
        EXPECT_EQ(imported.status, 64) << Show(imported);
        EXPECT_THAT(imported.err, HasSubstr(profile + ":" + std::to_string(row.line) + ": " ));
        EXPECT_THAT(imported.err, HasSubstr(row.message));
        // Import is all or nothing: the weight of 5 in the head's good line must not be applied
        // when a later line fails.
        EXPECT_THAT(imported.err, HasSubstr("nothing was imported from " + profile));
        // The good line before the bad one was not applied either.
        EXPECT_EQ(SettingLine(Ulmora(m_Good, "config show"), "weight"), "weight = 1  (default)");
        EXPECT_EQ(Store(), before);
    }
}

// A text as the registry editor quotes it: each backslash doubled.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '\\')
            escaped += c;
    }
    return escaped;
}

// UTF-16LE with a byte-order mark, as Windows' registry editor writes.
std::string Utf16(const std::string& ascii)
{
    // The byte-order mark FF FE, then each character followed by a zero byte. This is correct only
    // for ASCII text, which is all this file passes to it.
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST_F(UlmoraConfig, ImportsWhatWindowsRegistryEditorExports)
{
    // The whole store key as the editor exports it: the parent keys, the
    // judge's published output beside its settings, and its findings below.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\UlmoraTests]\r\n\r\n"
        "[HKEY_CURRENT_USER\\" + m_Key + "]\r\n\r\n"
        "[HKEY_CURRENT_USER\\" + m_Key + "\\Limits]\r\n"
        "\"settings_path\"=\"" + Escaped(m_Key) + "\"\r\n"
        "\"answer\"=\"0\"\r\n"
        "\"tolerance_ratio\"=\"0.25\"\r\n"
        "\"minimum_memory_bytes\"=\"17179869184\"\r\n"
        "\"Weight\"=dword:00000003\r\n"
        "\"label\"=\"from the editor\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\" + m_Key + "\\Limits\\findings]\r\n"
        "\"status\"=\"met\"\r\n\r\n";
    const std::string profile = m_Work + kSep + "editor.reg";
    WriteFile(profile, Utf16(text));
    const Result imported = Ulmora(m_Good, "config import " + profile);
    ASSERT_EQ(imported.status, 0) << Show(imported);
    EXPECT_EQ(imported.out, "imported 4 settings from " + profile + "\n");
    const Result show = Ulmora(m_Good, "config show");
    EXPECT_EQ(SettingLine(show, "minimum_memory_bytes"), "minimum_memory_bytes = 17179869184  (default 4294967296)");
    EXPECT_EQ(SettingLine(show, "weight"), "weight = 3  (default 1)");
    EXPECT_EQ(SettingLine(show, "label"), "label = from the editor  (default standard)");
}

// Writes one text value straight into the store, as another program would.
void StoreDirectly(const std::string& home, const std::string& key, const std::string& name,
                   const std::string& text)
{
#if !defined(_WIN32)
    // On POSIX this is given the case's store folder before the registry calls, and nullptr after
    // them, so the value lands in the store that ulmora reads.
    UlmoraSetRegistryDirectory((home + "/ulmora").c_str());
#else
    (void)home;
#endif
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating NUL, as a REG_SZ value's data includes it.
    RegSetValueExA(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    ASSERT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
#if !defined(_WIN32)
    UlmoraSetRegistryDirectory(nullptr);
#endif
}

// The value each setting had when the fixture judge judged, from its summary
// ("fixture judged with tolerance_ratio=0.1 minimum_memory_bytes=..."), for
// the judge named `list`.
std::map<std::string, std::string> JudgedWith(const Result& run, const std::string& list)
{
    // For each judge whose name equals `list` exactly, the summary is split on whitespace, and
    // every word holding '=' becomes a name and value. For example, "tolerance_ratio=0.1" gives
    // values["tolerance_ratio"] = "0.1". A later word of the same name replaces an earlier one.
    std::map<std::string, std::string> values;
    const nlohmann::json document = nlohmann::json::parse(run.out);
    for (const nlohmann::json& judge : document["judges"]) {
        if (judge["name"] != list)
            continue;
        std::istringstream words(judge["summary"].get<std::string>());
        std::string word;
        while (words >> word) {
            const std::string::size_type equals = word.find('=');
            if (equals != std::string::npos)
                values[word.substr(0, equals)] = word.substr(equals + 1);
        }
    }
    return values;
}

// A pair of thresholds, each refused alone against the other's value in
// force: stored one command at a time, imported in either order, and never
// put back to a default by a later command.
TEST_F(UlmoraConfig, APairIsTakenWhateverTheOrderAndKeptByLaterCommands)
{
    // Setting the target to 32 GiB first lets a 16 GiB floor pass. Changing weight and label
    // afterwards must keep both: 16 GiB = 17179869184 and 32 GiB = 34359738368.
    ASSERT_EQ(Ulmora(m_Good, "config set target_bytes 32GiB").status, 0);
    const Result floor = Ulmora(m_Good, "config set floor_bytes 16GiB");
    ASSERT_EQ(floor.status, 0) << Show(floor);
    Result show = Ulmora(m_Good, "config show");
    EXPECT_EQ(SettingLine(show, "floor_bytes"), "floor_bytes = 17179869184  (default 1073741824)");
    ASSERT_EQ(Ulmora(m_Good, "config set weight 2").status, 0);
    ASSERT_EQ(Ulmora(m_Good, "config reset label").status, 0);
    show = Ulmora(m_Good, "config show");
    EXPECT_EQ(SettingLine(show, "floor_bytes"), "floor_bytes = 17179869184  (default 1073741824)");
    EXPECT_EQ(SettingLine(show, "target_bytes"), "target_bytes = 34359738368  (default 2147483648)");
    const Result run = Ulmora(m_Good, "run --json");
    ASSERT_EQ(run.status, 0) << Show(run);
    // The judge must really run with the stored floor, not only show it.
    EXPECT_EQ(JudgedWith(run, "Limits")["floor_bytes"], "17179869184");

    // From the defaults, with the floor's line first and then last.
    const std::string profile = m_Work + kSep + "pair.reg";
    const std::string key = "[HKEY_CURRENT_USER\\" + m_Key + "\\Limits]\r\n";
    const std::string floorLine = "\"floor_bytes\"=\"8589934592\"\r\n";
    const std::string targetLine = "\"target_bytes\"=\"12884901888\"\r\n";
    // A floor of 8 GiB alone would exceed the default 2 GiB target, while a target of 12 GiB alone
    // is fine. Both line orders must import, so the lines are checked together rather than one by
    // one.
    for (const std::string& body : {floorLine + targetLine, targetLine + floorLine}) {
        ASSERT_EQ(Ulmora(m_Good, "config reset").status, 0);
        WriteFile(profile, "REGEDIT4\r\n\r\n" + key + body);
        const Result imported = Ulmora(m_Good, "config import " + profile);
        ASSERT_EQ(imported.status, 0) << Show(imported);
        show = Ulmora(m_Good, "config show");
        EXPECT_EQ(SettingLine(show, "floor_bytes"), "floor_bytes = 8589934592  (default 1073741824)");
        EXPECT_EQ(SettingLine(show, "target_bytes"), "target_bytes = 12884901888  (default 2147483648)");
    }
}

// The store holds what people chose, and nothing the command did not change:
// no judge output, no snapshot of the other settings, and what another
// program stored meanwhile stays.
TEST_F(UlmoraConfig, WritesOnlyTheSettingItChanges)
{
    ASSERT_EQ(Ulmora(m_Good, "config set weight 2").status, 0);
    std::string store = Store();
    EXPECT_THAT(store, HasSubstr("weight"));
    // After one set, none of the other settings, judge outputs or the Second judge's key may
    // appear in the store.
    for (const char* other : {"answer", "summary", "findings", "settings_path", "rules", "tolerance_ratio",
                              "minimum_memory_bytes", "label", "floor_bytes", "Second"})
        EXPECT_THAT(store, Not(HasSubstr(other))) << other;

    // A label stored by another writer must survive a later set of a different setting.
    StoreDirectly(m_Home, m_Key + "\\Limits", "label", "set elsewhere");
    ASSERT_EQ(Ulmora(m_Good, "config set limits.tolerance_ratio 0.3").status, 0);
    EXPECT_EQ(SettingLine(Ulmora(m_Good, "config show"), "label"), "label = set elsewhere  (default standard)");
    store = Store();
    EXPECT_THAT(store, HasSubstr("set elsewhere"));
    EXPECT_THAT(store, Not(HasSubstr("Second")));
}

// What `config show` prints is what the judge judges with, including a
// stored value the judge refuses (shown as not used, with the rule).
TEST_F(UlmoraConfig, ShowsWhatTheNextRunUses)
{
    // The floor and target form a valid pair. The weight of -3 is refused by the judge, and "8
    // GiB" is stored as raw text, which is not read as a size here.
    StoreDirectly(m_Home, m_Key + "\\Limits", "target_bytes", "34359738368");
    StoreDirectly(m_Home, m_Key + "\\Limits", "floor_bytes", "17179869184");
    StoreDirectly(m_Home, m_Key + "\\Limits", "weight", "-3");
    StoreDirectly(m_Home, m_Key + "\\Limits", "minimum_memory_bytes", "8 GiB");
    const Result show = Ulmora(m_Good, "config show");
    ASSERT_EQ(show.status, 0) << Show(show);
    // A refused stored value shows the default in force, followed by a note that gives the reason.
    EXPECT_THAT(show.out, HasSubstr("  weight = 1  (default)\n      How much the score counts\n"
                                    "      allowed: above 0\n"
                                    "      the stored value -3 is not used: the judge refuses it; allowed: above 0\n"));
    EXPECT_THAT(show.out, HasSubstr("      the stored value 8 GiB is not used: not a number\n"));
    const Result run = Ulmora(m_Good, "run --json");
    ASSERT_EQ(run.status, 0) << Show(run);
    const std::map<std::string, std::string> used = JudgedWith(run, "Limits");
    ASSERT_FALSE(used.empty()) << run.out;
    // For each setting the judge reports, show's value must be the same. It is compared as a float
    // when the shown text parses completely, and as text otherwise.
    for (const auto& entry : used) {
        SCOPED_TRACE(entry.first);
        const std::string line = SettingLine(show, entry.first);
        // Cuts off the default note, then takes what follows " = ".
        const std::string shown = line.substr(0, line.find("  ("));
        const std::string value = shown.substr(shown.find(" = ") + 3);
        // The judge writes 0.100000001 where show writes 0.1: the same float.
        char* end = nullptr;
        const float number = std::strtof(value.c_str(), &end);
        // The full parse needs the end pointer to have moved and to sit at the terminating NUL.
        if (end != value.c_str() && *end == '\0')
            EXPECT_EQ(number, std::strtof(entry.second.c_str(), nullptr)) << shown;
        else
            EXPECT_EQ(value, entry.second);
    }
}

// Commands run at the same moment each read, change and write the store as
// one step: changes of different settings all land, and a pair never ends
// up as two values that were each checked against the other's old value.
TEST_F(UlmoraConfig, CommandsAtTheSameMomentLoseNothing)
{
    // Two processes run at once in each round, with distinct output tags so their files do not
    // collide. The ratio is 0.(round % 4 + 2), that is 0.2 to 0.5, all inside the allowed range,
    // and both changes must survive.
    for (int round = 1; round <= 40; ++round) {
        SCOPED_TRACE(round);
        Result first, second;
        // The threads write their Result by reference; the results are read only after both joins.
        std::thread a([&] { first = Ulmora(m_Good, "config set weight " + std::to_string(round), "a"); });
        std::thread b([&] {
            second = Ulmora(m_Good, "config set limits.tolerance_ratio 0." + std::to_string(round % 4 + 2), "b");
        });
        a.join();
        b.join();
        ASSERT_EQ(first.status, 0) << Show(first);
        ASSERT_EQ(second.status, 0) << Show(second);
        const Result show = Ulmora(m_Good, "config show");
        EXPECT_THAT(show.out, HasSubstr("  weight = " + std::to_string(round) + "  ("));
        // The second judge keeps its 0.1: only the first one's line can match.
        EXPECT_THAT(show.out, HasSubstr("  tolerance_ratio = 0." + std::to_string(round % 4 + 2) + "  ("));
    }
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(Ulmora(m_Good, "config reset").status, 0);
        // Each is fine beside the defaults (1 GiB, 2 GiB), not beside the other.
        Result floor, target;
        // 1.5 GiB as floor suits the default 2 GiB target, and 1.2 GiB as target suits the default
        // 1 GiB floor, but the two do not suit each other.
        std::thread a([&] { floor = Ulmora(m_Good, "config set floor_bytes 1.5GiB", "a"); });
        std::thread b([&] { target = Ulmora(m_Good, "config set target_bytes 1.2GiB", "b"); });
        a.join();
        b.join();
        // Each comparison adds 0 or 1, so exactly one command must succeed and exactly one be
        // refused with 64.
        EXPECT_EQ((floor.status == 0) + (target.status == 0), 1) << Show(floor) << Show(target);
        EXPECT_EQ((floor.status == 64) + (target.status == 64), 1) << Show(floor) << Show(target);
        const Result show = Ulmora(m_Good, "config show");
        // Neither stored value may be one that show reports as not used, so no refused pair
        // reached the store.
        EXPECT_THAT(show.out, Not(HasSubstr("is not used"))) << show.out;
    }
}

// Another process that holds the store (here: this test) makes a change
// wait at most 10 s, then fail naming the lock; reading does not wait.
TEST_F(UlmoraConfig, AStoreHeldByAnotherProcessIsGivenUpAfterTenSeconds)
{
    // The store gets a value first, so that the read while locked has something to show.
    ASSERT_EQ(Ulmora(m_Good, "config set weight 2").status, 0);
#if !defined(_WIN32)
    // On POSIX the lock is taken on the case's own store file, so the test points the library at
    // it first.
    UlmoraSetRegistryDirectory((m_Home + "/ulmora").c_str());
    const std::string lock = m_Home + "/ulmora/HKEY_CURRENT_USER.reg.lock: another process has held the "
                                      "store's lock for 10 s";
#else
    const std::string lock = "the lock Local\\Ulmora.Registry.HKEY_CURRENT_USER";
#endif
    ASSERT_EQ(UlmoraRegistryLock(HKEY_CURRENT_USER, 1000), ERROR_SUCCESS);
    const Result show = Ulmora(m_Good, "config show");
    const Result set = Ulmora(m_Good, "config set weight 3");
    // Unlocking comes before the checks, so the last config show runs without the lock.
    EXPECT_EQ(UlmoraRegistryUnlock(HKEY_CURRENT_USER), ERROR_SUCCESS);
#if !defined(_WIN32)
    UlmoraSetRegistryDirectory(nullptr);
#endif
    EXPECT_EQ(show.status, 0) << Show(show);
    EXPECT_EQ(SettingLine(show, "weight"), "weight = 2  (default 1)");
    // The set must give up with 74 and an error that names the lock, and the stored weight must
    // still be 2.
    EXPECT_EQ(set.status, 74) << Show(set);
    EXPECT_THAT(set.err, HasSubstr("ulmora: config set: cannot use the settings store: "));
    EXPECT_THAT(set.err, HasSubstr(lock));
    EXPECT_EQ(SettingLine(Ulmora(m_Good, "config show"), "weight"), "weight = 2  (default 1)");
}

#if defined(_WIN32)
// Both directions with the system's own registry editor.
TEST_F(UlmoraConfig, RegistryEditorImportsTheExportAndExportsWhatImports)
{
    ASSERT_EQ(Ulmora(m_Good, "config set minimum_memory_bytes 8GiB").status, 0);
    ASSERT_EQ(Ulmora(m_Good, "config set weight 2.5").status, 0);
    const std::string profile = m_Work + kSep + "to-regedit.reg";
    ASSERT_EQ(Ulmora(m_Good, "config export " + profile).status, 0);
    // The key is removed before the system editor imports the export silently, so everything reg
    // query then finds came from the profile.
    RegDeleteTreeA(HKEY_CURRENT_USER, m_Key.c_str());
    ASSERT_EQ(std::system(("regedit /S " + profile).c_str()), 0);
    std::string query = ReadFile(QueryToFile());
    EXPECT_THAT(query, HasSubstr("minimum_memory_bytes    REG_SZ    8589934592"));
    EXPECT_THAT(query, HasSubstr("weight    REG_SZ    2.5"));

    ASSERT_EQ(std::system((std::string("reg add HKCU\\") + m_Key +
                           "\\Limits /v label /t REG_SZ /d edited /f > NUL").c_str()), 0);
    const std::string exported = m_Work + kSep + "from-regedit.reg";
    // The system editor's own export of the whole key, with a label added by reg, must import back
    // into the same values.
    ASSERT_EQ(std::system(("regedit /E " + exported + " HKEY_CURRENT_USER\\" + m_Key).c_str()), 0);
    ASSERT_EQ(Ulmora(m_Good, "config reset").status, 0);
    const Result imported = Ulmora(m_Good, "config import " + exported);
    ASSERT_EQ(imported.status, 0) << Show(imported) << ReadFile(exported);
    const Result show = Ulmora(m_Good, "config show");
    EXPECT_EQ(SettingLine(show, "label"), "label = edited  (default standard)");
    EXPECT_EQ(SettingLine(show, "weight"), "weight = 2.5  (default 1)");
    EXPECT_EQ(SettingLine(show, "minimum_memory_bytes"), "minimum_memory_bytes = 8589934592  (default 4294967296)");
}
#endif

// ---------------------------------------------------------------------------
// run: a plug-in that throws outside a probe's run is named by where it threw

class UlmoraRun : public CommandsTest {};

TEST_F(UlmoraRun, APlugInThatThrowsOutsideAProbeSaysWhere)
{
    // Each throwing module gets a copy of the good installation of its own, so only one new module
    // is present in each run.
    const std::string throwing = CopyOfGood("throwing");
    fs::copy_file(kRoot + kSep + "spare" + kSep + "throwing.tst", throwing + kSep + "probes" + kSep + "throwing.tst");
    const std::string entry = CopyOfGood("throw-entry");
    fs::copy_file(kRoot + kSep + "spare" + kSep + "throw-entry.tst", entry + kSep + "probes" + kSep + "throw-entry.tst");
    const std::string init = CopyOfGood("throw-init");
    fs::copy_file(kRoot + kSep + "spare" + kSep + "throw-init.tst", init + kSep + "probes" + kSep + "throw-init.tst");
    const struct {
        const char* row;
        std::string folder;
        const char* saveThrow;
        std::vector<std::string> said;
    } rows[] = {
        {"a module that throws while offering its plug-ins", throwing, "",
         {"ulmora: a plug-in threw an exception while loading the module ",
          kSep + "probes" + kSep + "throwing.tst: fixture.GetPlugin\n"}},
        {"a module that throws from its entry point", entry, "",
         {"ulmora: a plug-in threw an exception while loading the module ",
          kSep + "probes" + kSep + "throw-entry.tst: fixture.entry\n"}},
        {"a module that throws from Initialize", init, "",
         {"ulmora: a plug-in threw an exception while loading the module ",
          kSep + "probes" + kSep + "throw-init.tst: fixture.initialize\n"}},
        {"a judge that throws while saving", m_Good, "1",
         {"ulmora: a plug-in threw an exception while the judges saved their results: "
          "the fixture judge could not save\n"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // Only the saving row sets the variable to "1"; it is cleared after each run, so the other
        // rows run without it.
        SetVariable("ULMORA_FIXTURE_SAVE_THROW", row.saveThrow);
        const Result result = Ulmora(row.folder, "run --plain");
        SetVariable("ULMORA_FIXTURE_SAVE_THROW", "");
        // Every row must end with 70 and say where the plug-in threw: which module's loading step,
        // or the judges' saving.
        EXPECT_EQ(result.status, 70) << Show(result);
        for (const std::string& part : row.said)
            EXPECT_THAT(result.err, HasSubstr(part)) << Show(result);
    }
}

// The report goes out before the Prometheus file is written: a textfile that
// cannot be written costs the exit status (74), never the report.
TEST_F(UlmoraRun, TheReportIsPrintedWhenThePrometheusFileCannotBeWritten)
{
    const std::string folder = m_Work + kSep + "textfiles";
    // A folder under the Prometheus file's name makes the second target impossible to write as a
    // file.
    fs::create_directories(folder + kSep + "a-folder.prom");
    const struct {
        const char* row;
        std::string target;
        const char* reason;
    } targets[] = {
        {"a missing folder", m_Work + kSep + "missing" + kSep + "ulmora.prom", "cannot create a temporary file in "},
        {"a folder", folder + kSep + "a-folder.prom", " is not a regular file (a folder)"},
    };
    const struct {
        const char* format;
        const char* starts;
    } formats[] = {{"--json", "{"}, {"--format=plugin", "ULMORA "}, {"--plain", ""}};
    for (const auto& target : targets) {
        for (const auto& format : formats) {
            SCOPED_TRACE(std::string(target.row) + " " + format.format);
            const Result result = Ulmora(m_Good, std::string("run ") + format.format + " --prometheus " + target.target);
            EXPECT_EQ(result.status, 74) << Show(result);
            EXPECT_THAT(result.err, HasSubstr("ulmora: cannot write the Prometheus file: ")) << Show(result);
            EXPECT_THAT(result.err, HasSubstr(target.reason)) << Show(result);
            EXPECT_EQ(result.out.compare(0, std::strlen(format.starts), format.starts), 0) << Show(result);
            if (std::string(format.format) == "--json") {
                EXPECT_TRUE(nlohmann::json::accept(result.out)) << Show(result);
            }
            EXPECT_THAT(result.out, HasSubstr("fixture")) << Show(result);
        }
    }
    // Neither failure may change the file system: the folder stays a folder, and the missing
    // folder is not created.
    EXPECT_TRUE(fs::is_directory(folder + kSep + "a-folder.prom"));
    EXPECT_FALSE(fs::exists(m_Work + kSep + "missing"));
}

TEST_F(UlmoraRun, ThePrometheusFileIsReplacedWholeAndNoTemporaryStays)
{
    const std::string folder = m_Work + kSep + "textfiles";
    fs::create_directories(folder);
    const std::string target = folder + kSep + "ulmora.prom";
    // An older file is in place first; each run must replace it whole, and leave only ulmora.prom
    // in the folder.
    WriteFile(target, "# an older file\n");
    for (int round = 0; round < 2; ++round) {
        const Result result = Ulmora(m_Good, "run --plain --prometheus " + target);
        EXPECT_EQ(result.status, 0) << Show(result);
        const std::string text = ReadFile(target);
        EXPECT_THAT(text, HasSubstr("\nulmora_answer 0\n"));
        EXPECT_THAT(text, Not(HasSubstr("an older file")));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"ulmora.prom"});
    }
}

// ---------------------------------------------------------------------------
// diff

std::string Report(double readRate, double latency, double uptime, const char* model)
{
    // A minimal report with two probes, a disk speed and a system probe. It has no spread keys, so
    // for its figures any change goes beyond the spread.
    nlohmann::json document = {
        {"schema", "ulmora.report/1"},
        {"probes",
         {{{"name", "disk-speed"},
           {"values",
            {{"disk.read_bytes_per_second", readRate}, {"disk.read_latency_seconds", latency}}}},
          {{"name", "system"},
           {"values", {{"system.uptime_seconds", uptime}, {"system.cpu_model", model}}}}}}};
    return document.dump();
}

TEST_F(UlmoraDiff, ComparesValueByValueAndFailsOnlyOnWorsePerformance)
{
    const std::string before = m_Work + kSep + "old.json";
    const std::string after = m_Work + kSep + "new.json";
    const struct {
        double rate, latency, uptime;
        int status;
        std::vector<std::string> expected;
    } rows[] = {
        // rate down 20%: worse than 10
        {400e6, 0.002, 100, 1, {"disk.read_bytes_per_second  500000000 -> 400000000  -20.0%  WORSE by more than 10%"}},
        // latency up 50%: worse
        {500e6, 0.003, 100, 1, {"disk.read_latency_seconds  0.002 -> 0.003  +50.0%  WORSE by more than 10%"}},
        // rate up, latency down, uptime up a lot: no performance loss
        {600e6, 0.001, 90000, 0, {"+20.0%", "disk.read_latency_seconds  0.002 -> 0.001  -50.0%\n",
                                  "system.uptime_seconds  100 -> 90000  +89900.0%\n"}},
        // a loss within the limit, which is the floor of a change: not shown
        {460e6, 0.002, 100, 0,
         {"1 measured figure moved within the runs' spread or the --fail-above floor (not shown)\n"}},
    };
    WriteFile(before, Report(500e6, 0.002, 100, "Old CPU"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rate);
        WriteFile(after, Report(row.rate, row.latency, row.uptime, "New CPU"));
        const Result diff = Ulmora(m_Good, "diff " + before + " " + after + " --fail-above 10");
        EXPECT_EQ(diff.status, row.status) << Show(diff);
        for (const std::string& text : row.expected)
            EXPECT_THAT(diff.out, HasSubstr(text));
        // A changed text such as the CPU model is shown in every row.
        EXPECT_THAT(diff.out, HasSubstr("system.cpu_model  Old CPU -> New CPU\n"));
    }
    // Without --fail-above the change is shown but nothing fails.
    WriteFile(after, Report(100e6, 0.002, 100, "Old CPU"));
    const Result plain = Ulmora(m_Good, "diff " + before + " " + after);
    EXPECT_EQ(plain.status, 0) << Show(plain);
    EXPECT_THAT(plain.out, HasSubstr("-80.0%\n"));
}

// A report of one probe's figure `key` with its spread key (none when
// `spread` is negative), beside a size that is no measured figure.
std::string FigureReport(const std::string& key, double value, double spread, double size)
{
    nlohmann::json values = {{key, value}, {"disk.file_bytes", size}};
    // A negative spread leaves the spread key out of the report.
    if (spread >= 0)
        values["disk.read_relative_stddev_ratio"] = spread;
    nlohmann::json document = {{"schema", "ulmora.report/1"},
                               {"probes", {{{"name", "disk-speed"}, {"values", values}}}}};
    return document.dump();
}

// A measured figure counts as changed only beyond the two runs' combined
// spread, 2 * sqrt(r1^2 + r2^2), and beyond --fail-above as a floor; only
// what changed is shown. The spreads here are checked by hand: 1 % and 1 %
// combine to 2.83 %, 5 % and 5 % to 14.1 %, 5 % and none to 10 %.
TEST_F(UlmoraDiff, AFigureChangesOnlyBeyondTheRunsCombinedSpread)
{
    const std::string before = m_Work + kSep + "old.json";
    const std::string after = m_Work + kSep + "new.json";
    const std::string rate = "disk.read_bytes_per_second";
    const struct {
        double a, b, r1, r2;
        const char* floor;  // --fail-above, or null
        int status;
        const char* line;   // the figure's line, or null when it is not shown
    } rows[] = {
        {100, 95, 0.01, 0.01, nullptr, 0, "  100 -> 95  -5.0%  (beyond the runs' spread of 2.8%)\n"},
        {100, 97, 0.01, 0.01, "2", 1, "  100 -> 97  -3.0%  (beyond the runs' spread of 2.8%)  WORSE by more than 2%\n"},
        {100, 98, 0.01, 0.01, nullptr, 0, nullptr},                      // within 2.8 %
        {100, 95, 0.01, 0.01, "10", 0, nullptr},                         // within the floor
        {100, 90, 0.05, 0.05, nullptr, 0, nullptr},                      // within 14.1 %
        {100, 80, 0.05, 0.05, "10", 1, "  100 -> 80  -20.0%  (beyond the runs' spread of 14.1%)  WORSE by more than 10%\n"},
        {100, 80, -1, 0.05, nullptr, 0, "  100 -> 80  -20.0%  (beyond the runs' spread of 10.0%)\n"},
        {100, 91, -1, 0.05, nullptr, 0, nullptr},                        // within 10 %
        {100, 99, -1, -1, nullptr, 0, "  100 -> 99  -1.0%\n"},          // no spread: any change
        {100, 99, -1, -1, "10", 0, nullptr},                             // no spread: the floor alone
        {100, 120, 0.01, 0.01, "10", 0, "  100 -> 120  +20.0%  (beyond the runs' spread of 2.8%)\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.a) + " -> " + std::to_string(row.b) + " r " + std::to_string(row.r1) +
                     ", " + std::to_string(row.r2) + (row.floor ? std::string(" floor ") + row.floor : ""));
        WriteFile(before, FigureReport(rate, row.a, row.r1, 1000));
        WriteFile(after, FigureReport(rate, row.b, row.r2, 1000));
        const Result diff = Ulmora(m_Good, "diff " + before + " " + after +
                                               (row.floor ? std::string(" --fail-above ") + row.floor : ""));
        EXPECT_EQ(diff.status, row.status) << Show(diff);
        if (row.line != nullptr) {
            EXPECT_THAT(diff.out, HasSubstr(rate + row.line)) << Show(diff);
        } else {
            EXPECT_THAT(diff.out, Not(HasSubstr(rate))) << Show(diff);
            EXPECT_THAT(diff.out, HasSubstr("1 measured figure moved within the runs' spread")) << Show(diff);
        }
        // Its spread is the figure's, never a line of its own; the
        // unchanged size is not shown.
        EXPECT_THAT(diff.out, Not(HasSubstr("relative_stddev"))) << Show(diff);
        EXPECT_THAT(diff.out, Not(HasSubstr("disk.file_bytes"))) << Show(diff);
    }
}

// Answers and statuses are compared as well as figures, verdicts first; a
// report compared with itself shows no change.
TEST_F(UlmoraDiff, ComparesAnswersStatusesAndFindings)
{
    // Builds one report with a verdict, a probe status, one finding and, optionally, a skipped
    // judge. Only the verdicts and statuses differ between the two reports; the memory figure is 8
    // in both.
    const auto report = [](int answer, const char* status, const char* probeStatus, const char* finding,
                           double minimum, bool skipped) {
        nlohmann::json document = {
            {"schema", "ulmora.report/1"},
            {"answer", answer},
            {"status", status},
            {"probes", {{{"name", "memory"}, {"status", probeStatus}, {"values", {{"memory.total_bytes", 8}}}}}},
            {"judges",
             {{{"name", "Requirements"},
               {"answer", answer},
               {"findings", {{{"key", "memory.total"}, {"status", finding}, {"minimum", minimum},
                              {"recommended", 0}, {"maximum", 0}}}}}}},
            {"skipped_judges", nlohmann::json::array()}};
        if (skipped)
            document["skipped_judges"].push_back(
                {{"name", "load-ceiling"}, {"reason", "after requirements answered 2"}, {"after", "requirements"}});
        return document.dump();
    };
    const std::string before = m_Work + kSep + "old.json";
    const std::string after = m_Work + kSep + "new.json";
    WriteFile(before, report(0, "OK", "ok", "met", 4, false));
    WriteFile(after, report(2, "CRITICAL", "partial: no swap", "below minimum", 16, true));
    const Result diff = Ulmora(m_Good, "diff " + before + " " + after + " --fail-above 5");
    // The verdicts worsen, but the exit status stays 0: none of the measured figures moved.
    EXPECT_EQ(diff.status, 0) << Show(diff);
    // The exact output fixes the order: overall answer, judge answer, finding fields, skipped
    // judges, then probe statuses.
    EXPECT_EQ(diff.out,
              "answer  0 (OK) -> 2 (CRITICAL)\n"
              "judge Requirements answer  0 -> 2\n"
              "judge Requirements memory.total minimum  4 -> 16\n"
              "judge Requirements memory.total status  met -> below minimum\n"
              "judge load-ceiling run  not skipped -> skipped (after requirements answered 2)\n"
              "probe memory status  ok -> partial: no swap\n");
    const Result same = Ulmora(m_Good, "diff " + after + " " + after);
    EXPECT_EQ(same.status, 0) << Show(same);
    EXPECT_EQ(same.out, "no change\n");
}

// A report is data from another machine: its control characters must not
// reach the terminal raw.
TEST_F(UlmoraDiff, ShowsControlCharactersOfAReportEscaped)
{
    const std::string before = m_Work + kSep + "old.json";
    const std::string after = m_Work + kSep + "new.json";
    // Keys and values carry escape sequences, BEL, tab, CR and DEL. The list and the "gone" key
    // are the same in both reports.
    const auto report = [](const std::string& value) {
        nlohmann::json document = {{"schema", "ulmora.report/1"},
                                   {"probes",
                                    {{{"name", "odd"},
                                      {"values",
                                       {{"odd.\x1b[2Jkey", value},
                                        {"odd.list", {std::string("a\x07" "b"), 2}},
                                        {"odd.gone\x1b]0;title\x07", 1}}}}}}};
        return document.dump();
    };
    WriteFile(before, report("old\x1b[31m\ttab\r\x7f"));
    WriteFile(after, report("new\nline"));
    const Result shown = Ulmora(m_Good, "diff " + before + " " + after);
    EXPECT_EQ(shown.status, 0) << Show(shown);
    EXPECT_THAT(shown.out, HasSubstr("odd.\\x1b[2Jkey  old\\x1b[31m\\ttab\\r\\x7f -> new\\nline\n"));
    // Every byte printed must be a newline or at least 0x20 and not 0x7F, so no control character
    // leaves raw; bytes from 0x80 up pass this check.
    for (const char c : shown.out) {
        const unsigned char u = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (u >= 0x20 && u != 0x7F)) << "raw byte " << int(u) << " in\n" << shown.out;
    }
}

// A file nested without bound is refused before it exhausts the stack; a
// value nested a few levels is still compared.
TEST_F(UlmoraDiff, RefusesAFileNestedWithoutBound)
{
    const std::string good = m_Work + kSep + "report.json";
    const std::string other = m_Work + kSep + "other.json";
    WriteFile(good, Report(1, 1, 1, "x"));
    const struct {
        int depth;
        int status;
    } rows[] = {{100000, 64}, {65, 64}, {64, 0}, {10, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.depth);
        // The value sits under the document, "probes", a probe and "values".
        const int inner = row.depth - 4;
        WriteFile(other, "{\"schema\":\"ulmora.report/1\",\"probes\":[{\"values\":{\"deep\":" +
                             std::string(static_cast<size_t>(inner), '[') + std::string(static_cast<size_t>(inner), ']') +
                             "}}]}");
        const Result diff = Ulmora(m_Good, "diff " + good + " " + other);
        EXPECT_EQ(diff.status, row.status) << Show(diff).substr(0, 2000);
        if (row.status == 64) {
            EXPECT_THAT(diff.err, HasSubstr(other + " is nested more than 64 levels deep"));
            EXPECT_EQ(diff.out, "");
        } else {
            // The good report has no "deep" value, so it shows as new, with its nested brackets as
            // the value.
            EXPECT_THAT(diff.out, HasSubstr("deep  (new) -> [[[[[[")) << Show(diff);
        }
    }
}

TEST_F(UlmoraDiff, RefusesWhatIsNotAReport)
{
    const std::string good = m_Work + kSep + "report.json";
    const std::string bad = m_Work + kSep + "bad.json";
    WriteFile(good, Report(1, 1, 1, "x"));
    const struct {
        std::string text;
        const char* message;
    } rows[] = {
        {"{not json", "is not valid JSON"},
        {"{\"probes\": []}", "is not an ulmora report"},
        {"{\"schema\": \"ulmora.report/2\", \"probes\": []}", "this ulmora reads ulmora.report/1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        WriteFile(bad, row.text);
        const Result diff = Ulmora(m_Good, "diff " + good + " " + bad);
        EXPECT_EQ(diff.status, 64) << Show(diff);
        EXPECT_THAT(diff.err, HasSubstr(bad));
        EXPECT_THAT(diff.err, HasSubstr(row.message));
    }
}

} // namespace
