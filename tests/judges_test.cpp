// The bundled judges through their real modules: a scenario host
// (tests/fixtures/judges/JudgeHost.cpp) loads a feed probe that adds the
// results a case gives, loads the judges from their folders, runs, and dumps
// what the judges published. Settings live in a private store folder (the
// real registry under Windows, cleared around each case).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CpuInfo.h"
#include "FeatureNames.h"
#include "JudgeFixturePaths.h"
#include "support/Scenario.h"
#include "ulmora/Registry.h"
#include "ulmora/Ulmora.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using UlmoraTest::Records;

const UlmoraTest::ScenarioRoot kScenarios{JUDGES_FIXTURE_ROOT, JUDGES_FIXTURE_SEPARATOR,
                                          JUDGES_EXECUTABLE_SUFFIX};
const char* const kJudgesKey = "Software\\Ulmora\\Judges";
const char* const kRequirementsKey = "Software\\Ulmora\\Judges\\Requirements";

const double kGiB = 1024.0 * 1024.0 * 1024.0;

std::string Whole(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

// Result values, in order; a key given twice has two values.
using Feed = std::vector<std::pair<std::string, std::string>>;

// A machine well above every threshold the tests set.
Feed StrongMachine()
{
    return {
        {"cpu.logical_count", "8"},
        {"cpu.physical_count", "4"},
        {"memory.total_bytes", Whole(16 * kGiB)},
        {"storage.program.available_bytes", Whole(100 * kGiB)},
        {"storage.temp.available_bytes", Whole(100 * kGiB)},
        {"compute.integer.single_thread_ops_per_second", "3e9"},
        {"compute.float.single_thread_ops_per_second", "3e9"},
        {"compute.integer.multi_thread_ops_per_second", "2e10"},
        {"compute.float.multi_thread_ops_per_second", "2e10"},
        {"memory.bandwidth.triad_bytes_per_second", "3e10"},
        {"memory.bandwidth.copy_bytes_per_second", "3e10"},
        {"disk.sequential_write_bytes_per_second", "1e9"},
        {"disk.sequential_read_bytes_per_second", "1e9"},
        {"system.process.bits", "64"},
        {"cpu.features", "sse2"},
        {"cpu.features", "avx2"},
        {"cpu.features", "aes"},
    };
}

// `feed` with every value of `key` replaced by `value`, or removed when
// `value` is null.
Feed With(Feed feed, const std::string& key, const char* value)
{
    Feed changed;
    bool placed = false;
    for (const auto& entry : feed) {
        if (entry.first != key) {
            changed.push_back(entry);
        } else if (value != nullptr && !placed) {
            changed.emplace_back(key, value);
            placed = true;
        }
    }
    if (value != nullptr && !placed)
        changed.emplace_back(key, value);
    return changed;
}

const std::vector<std::string> kRequirementKeys = {
    "cpu.logical",
    "cpu.physical",
    "memory.total",
    "storage.program.available",
    "storage.temp.available",
    "compute.integer.single_thread",
    "compute.float.single_thread",
    "compute.integer.multi_thread",
    "compute.float.multi_thread",
    "memory.bandwidth",
    "disk.sequential_write",
    "system.process.bits",
    "cpu.features",
};

// The yes/no requirements, the disk's kind and the upper limits, published
// after the first ones in this order.
const std::vector<std::string> kNewerRequirementKeys = {
    "cpu.max_frequency",
    "cpu.base_frequency",
    "disk.program.size",
    "tpm.version",
    "firmware.uefi",
    "firmware.secure_boot.capable",
    "firmware.secure_boot.enabled",
    "tpm.present",
    "cpu.virtualization",
    "firmware.physical_machine",
    "disk.program.kind",
    "sensors.cpu.max",
    "battery.wear",
    "disk.percentage_used",
};

std::vector<std::string> AllRequirementKeys()
{
    std::vector<std::string> keys = kRequirementKeys;
    keys.insert(keys.end(), kNewerRequirementKeys.begin(), kNewerRequirementKeys.end());
    return keys;
}

// One case's scenario runs, its feed file and its settings store.
class JudgeRun {
public:
    explicit JudgeRun(std::string scenario) : m_Scenario(std::move(scenario))
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        const std::string base = kScenarios.Folder(m_Scenario) + "." + name;
        m_FeedPath = base + ".feed";
        m_Store = base + ".store";
        std::error_code ignored;
        std::filesystem::remove_all(m_Store, ignored);
        ClearJudgeSettings();
    }
    ~JudgeRun() { ClearJudgeSettings(); }
    JudgeRun(const JudgeRun&) = delete;
    JudgeRun& operator=(const JudgeRun&) = delete;

    Records Run(const Feed& feed, const std::string& steps)
    {
        {
            std::ofstream file(m_FeedPath, std::ios::binary | std::ios::trunc);
            for (const auto& entry : feed)
                file << entry.first << '\t' << entry.second << '\n';
        }
        return kScenarios.Run(m_Scenario, m_FeedPath + " " + m_Store + " " + steps);
    }

    // Stores a text value as a host or a person would.
    void Store(const std::string& key, const std::string& name, const std::string& text)
    {
        UseStore();
        HKEY handle = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &handle, nullptr),
                  ERROR_SUCCESS)
            << key;
        RegSetValueExA(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(handle);
        UlmoraSetRegistryDirectory(nullptr);
    }

    // The text of a stored value; false when the key or value is missing.
    bool Read(const std::string& key, const std::string& name, std::string* text)
    {
        UseStore();
        HKEY handle = nullptr;
        bool found = false;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle) == ERROR_SUCCESS) {
            DWORD size = 0;
            if (RegQueryValueExA(handle, name.c_str(), nullptr, nullptr, nullptr, &size) ==
                    ERROR_SUCCESS &&
                size > 0) {
                std::vector<char> data(size + 1, '\0');
                if (RegQueryValueExA(handle, name.c_str(), nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
                    *text = data.data();
                    found = true;
                }
            }
            RegCloseKey(handle);
        }
        UlmoraSetRegistryDirectory(nullptr);
        return found;
    }

    // The store file of this case (POSIX).
    std::string StoreFile() const { return m_Store + "/HKEY_CURRENT_USER.reg"; }

private:
    void UseStore() { UlmoraSetRegistryDirectory(m_Store.c_str()); }

    // Under Windows the judges' settings are in the real registry of the
    // test prefix; elsewhere each case has a store folder of its own.
    void ClearJudgeSettings()
    {
#ifdef _WIN32
        RegDeleteTreeA(HKEY_CURRENT_USER, kJudgesKey);
#endif
    }

    std::string m_Scenario;
    std::string m_FeedPath;
    std::string m_Store;
};

// The dumped parameters, path -> display value.
std::map<std::string, std::string> Published(const Records& records)
{
    std::map<std::string, std::string> values;
    for (const std::string& record : records.Of("param")) {
        const std::string::size_type bar = record.find('|');
        values[record.substr(0, bar)] = record.substr(bar + 1);
    }
    return values;
}

std::string AnswerOf(const Records& records)
{
    const std::vector<std::string> answers = records.Of("answer");
    EXPECT_THAT(records.Of("error"), ElementsAre());
    return answers.empty() ? "none" : answers.back();
}

std::string Field(const std::map<std::string, std::string>& values, const std::string& list,
                  const std::string& finding, const std::string& field)
{
    const auto found = values.find(list + "/findings/" + finding + "/" + field);
    return found == values.end() ? "<missing>" : found->second;
}

// --- the requirements judge ---------------------------------------------

struct ProfileCase {
    const char* name;
    Feed feed;
    const char* answer;
    // Findings whose status is not "met", and a text their note must hold.
    std::map<std::string, std::pair<std::string, std::string>> unmet;
    // Notes of met findings that must hold a text.
    std::map<std::string, std::string> notes;
};

void CheckProfile(const ProfileCase& row, const Records& records)
{
    SCOPED_TRACE(row.name);
    EXPECT_EQ(AnswerOf(records), row.answer);
    const std::map<std::string, std::string> values = Published(records);
    EXPECT_EQ(values.at("Requirements/answer"), row.answer);
    for (const std::string& key : kRequirementKeys) {
        const auto unmet = row.unmet.find(key);
        const std::string status = Field(values, "Requirements", key, "status");
        const std::string note = Field(values, "Requirements", key, "note");
        if (unmet == row.unmet.end()) {
            EXPECT_EQ(status, "met") << key << ": " << note;
        } else {
            EXPECT_EQ(status, unmet->second.first) << key;
            EXPECT_THAT(note, HasSubstr(unmet->second.second)) << key;
        }
        const auto expectedNote = row.notes.find(key);
        if (expectedNote != row.notes.end()) {
            EXPECT_THAT(note, HasSubstr(expectedNote->second)) << key;
        }
    }
}

TEST(RequirementsJudge, DefaultProfileOverATableOfMachines)
{
    const Feed strong = StrongMachine();
    const std::string sold4GB = Whole(3.88 * kGiB);
    const std::vector<ProfileCase> rows = {
        {"all met", strong, "0", {}, {{"cpu.physical", "not required"}}},
        {"3 logical CPUs", With(strong, "cpu.logical_count", "3"), "1",
         {{"cpu.logical", {"below recommended", "25.0 % below the recommended value"}}}, {}},
        {"1 logical CPU", With(strong, "cpu.logical_count", "1"), "2",
         {{"cpu.logical", {"below minimum", "50.0 % below the minimum"}}}, {}},
        {"6 GiB of memory", With(strong, "memory.total_bytes", Whole(6 * kGiB).c_str()), "1",
         {{"memory.total", {"below recommended", "below the recommended value"}}}, {}},
        {"3 GiB of memory", With(strong, "memory.total_bytes", Whole(3 * kGiB).c_str()), "2",
         {{"memory.total", {"below minimum", "25.0 % below the minimum"}}}, {}},
        {"sold as 4 GB", With(strong, "memory.total_bytes", sold4GB.c_str()), "1",
         {{"memory.total", {"below recommended", "the minimum is met within tolerance (3.0 % below it)"}}},
         {}},
        {"7.8 GiB of memory", With(strong, "memory.total_bytes", Whole(7.8 * kGiB).c_str()), "0", {},
         {{"memory.total", "met within tolerance: 2.5 % below the recommended value"}}},
        {"30 GiB free", With(strong, "storage.program.available_bytes", Whole(30 * kGiB).c_str()), "1",
         {{"storage.program.available", {"below recommended", "40.0 % below"}}}, {}},
        {"9 GiB free", With(strong, "storage.program.available_bytes", Whole(9 * kGiB).c_str()), "2",
         {{"storage.program.available", {"below minimum", "10.0 % below the minimum"}}}, {}},
        {"48 GiB free", With(strong, "storage.program.available_bytes", Whole(48 * kGiB).c_str()), "0",
         {}, {{"storage.program.available", "met within tolerance: 4.0 %"}}},
        {"memory not measured", With(strong, "memory.total_bytes", nullptr), "3",
         {{"memory.total", {"not measured", "no value for memory.total_bytes"}}}, {}},
        {"memory not a number", With(strong, "memory.total_bytes", "lots"), "3",
         {{"memory.total", {"not measured", "\"lots\""}}}, {}},
        {"memory negative", With(strong, "memory.total_bytes", "-1"), "3",
         {{"memory.total", {"not measured", "no measurement"}}}, {}},
        {"unrequired values missing",
         With(With(With(strong, "cpu.physical_count", nullptr), "disk.sequential_write_bytes_per_second",
                    nullptr),
              "cpu.features", nullptr),
         "0",
         {{"cpu.physical", {"not measured", "not required"}},
          {"disk.sequential_write", {"not measured", "not required"}},
          {"cpu.features", {"not measured", "not required"}}},
         {}},
        {"a minimum outranks a missing value",
         With(With(strong, "cpu.logical_count", "1"), "memory.total_bytes", nullptr), "2",
         {{"cpu.logical", {"below minimum", ""}}, {"memory.total", {"not measured", ""}}}, {}},
        {"a missing value outranks a recommendation",
         With(With(strong, "cpu.logical_count", "3"), "memory.total_bytes", nullptr), "3",
         {{"cpu.logical", {"below recommended", ""}}, {"memory.total", {"not measured", ""}}}, {}},
    };
    JudgeRun judge("requirements");
    for (const ProfileCase& row : rows)
        CheckProfile(row, judge.Run(row.feed, "load run dump"));
}

TEST(RequirementsJudge, PublishesEveryFindingWithItsFigures)
{
    JudgeRun judge("requirements");
    const Records records = judge.Run(StrongMachine(), "load run dump");
    const std::map<std::string, std::string> values = Published(records);
    EXPECT_EQ(values.at("Requirements/summary"), "every requirement met");
    EXPECT_EQ(values.at("Requirements/settings_path"), kJudgesKey);

    // The findings come in a fixed order, one nested list each.
    std::vector<std::string> order;
    for (const std::string& record : records.Of("param")) {
        const std::string prefix = "Requirements/findings/";
        const std::string suffix = "/status";
        const std::string path = record.substr(0, record.find('|'));
        if (path.compare(0, prefix.size(), prefix) == 0 && path.size() > suffix.size() &&
            path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
            order.push_back(path.substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
    }
    EXPECT_EQ(order, AllRequirementKeys());

    const struct {
        const char* finding;
        const char* measured;
        const char* minimum;
        const char* recommended;
        const char* unit;
        const char* tolerance;
        const char* source;
    } expected[] = {
        {"cpu.logical", "8", "2", "4", "count", "0", "cpu.logical_count"},
        {"memory.total", "17179869184", "4294967296", "8589934592", "bytes", "0.05", "memory.total_bytes"},
        {"storage.program.available", "107374182400", "10737418240", "53687091200", "bytes", "0.05",
         "storage.program.available_bytes"},
        {"compute.float.multi_thread", "20000000000", "0", "0", "ops_per_second", "0.05",
         "compute.float.multi_thread_ops_per_second"},
        {"system.process.bits", "64", "0", "0", "bits", "0", "system.process.bits"},
        {"cpu.features", "", "0", "0", "", "0", "cpu.features"},
    };
    for (const auto& row : expected) {
        SCOPED_TRACE(row.finding);
        EXPECT_EQ(Field(values, "Requirements", row.finding, "measured"), row.measured);
        EXPECT_EQ(Field(values, "Requirements", row.finding, "minimum"), row.minimum);
        EXPECT_EQ(Field(values, "Requirements", row.finding, "recommended"), row.recommended);
        EXPECT_EQ(Field(values, "Requirements", row.finding, "unit"), row.unit);
        EXPECT_EQ(Field(values, "Requirements", row.finding, "tolerance_ratio"), row.tolerance);
        EXPECT_EQ(Field(values, "Requirements", row.finding, "source"), row.source);
    }
}

// A stricter profile, stored as a person would; each requirement is then
// missed at each tier in turn.
TEST(RequirementsJudge, StoredProfileEveryThresholdAtEachTier)
{
    const struct {
        const char* finding;
        const char* source;
        const char* setting;  // without _minimum_<unit> / _recommended_<unit>
        const char* unit;
        std::string minimum;
        std::string recommended;
        std::string between;  // below recommended, above minimum
        std::string below;    // below minimum, beyond the tolerance
    } rows[] = {
        {"cpu.logical", "cpu.logical_count", "cpu_logical", "count", "2", "4", "3", "1"},
        {"cpu.physical", "cpu.physical_count", "cpu_physical", "count", "2", "4", "3", "1"},
        {"memory.total", "memory.total_bytes", "memory_total", "bytes", Whole(4 * kGiB), Whole(8 * kGiB),
         Whole(6 * kGiB), Whole(3 * kGiB)},
        {"storage.program.available", "storage.program.available_bytes", "storage_program_available",
         "bytes", Whole(10 * kGiB), Whole(50 * kGiB), Whole(20 * kGiB), Whole(5 * kGiB)},
        {"storage.temp.available", "storage.temp.available_bytes", "storage_temp_available", "bytes",
         Whole(1 * kGiB), Whole(5 * kGiB), Whole(2 * kGiB), Whole(0.5 * kGiB)},
        {"compute.integer.single_thread", "compute.integer.single_thread_ops_per_second",
         "compute_integer_single_thread", "ops_per_second", "1000000000", "2000000000", "1.5e9", "5e8"},
        {"compute.float.single_thread", "compute.float.single_thread_ops_per_second",
         "compute_float_single_thread", "ops_per_second", "1000000000", "2000000000", "1.5e9", "5e8"},
        {"compute.integer.multi_thread", "compute.integer.multi_thread_ops_per_second",
         "compute_integer_multi_thread", "ops_per_second", "4000000000", "8000000000", "6e9", "2e9"},
        {"compute.float.multi_thread", "compute.float.multi_thread_ops_per_second",
         "compute_float_multi_thread", "ops_per_second", "4000000000", "8000000000", "6e9", "2e9"},
        {"memory.bandwidth", "memory.bandwidth.triad_bytes_per_second", "memory_bandwidth",
         "bytes_per_second", "10000000000", "20000000000", "1.5e10", "5e9"},
        {"disk.sequential_write", "disk.sequential_write_bytes_per_second", "disk_sequential_write",
         "bytes_per_second", "100000000", "200000000", "1.5e8", "5e7"},
        {"system.process.bits", "system.process.bits", "system_process_bits", "bits", "32", "64", "32",
         "16"},
    };
    JudgeRun judge("requirements");
    for (const auto& row : rows) {
        judge.Store(kRequirementsKey, std::string(row.setting) + "_minimum_" + row.unit, row.minimum);
        judge.Store(kRequirementsKey, std::string(row.setting) + "_recommended_" + row.unit,
                    row.recommended);
    }
    judge.Store(kRequirementsKey, "cpu_features", "sse2, AVX2,aes");

    const Feed strong = StrongMachine();
    {
        const Records records = judge.Run(strong, "load run dump");
        EXPECT_EQ(AnswerOf(records), "0");
        const std::map<std::string, std::string> values = Published(records);
        for (const auto& row : rows) {
            EXPECT_EQ(Field(values, "Requirements", row.finding, "minimum"), row.minimum) << row.finding;
            EXPECT_EQ(Field(values, "Requirements", row.finding, "recommended"), row.recommended)
                << row.finding;
        }
        EXPECT_EQ(Field(values, "Requirements", "cpu.features", "minimum"), "sse2,avx2,aes");
        EXPECT_EQ(Field(values, "Requirements", "cpu.features", "measured"), "sse2,avx2,aes");
    }
    for (const auto& row : rows) {
        CheckProfile({row.finding, With(strong, row.source, row.between.c_str()), "1",
                      {{row.finding, {"below recommended", "below the recommended value"}}}, {}},
                     judge.Run(With(strong, row.source, row.between.c_str()), "load run dump"));
        CheckProfile({row.finding, {}, "2", {{row.finding, {"below minimum", "below the minimum"}}}, {}},
                     judge.Run(With(strong, row.source, row.below.c_str()), "load run dump"));
    }
    Feed noAes = With(strong, "cpu.features", nullptr);
    noAes.emplace_back("cpu.features", "SSE2");
    noAes.emplace_back("cpu.features", "avx2");
    CheckProfile({"without aes", {}, "2", {{"cpu.features", {"below minimum", "missing: aes"}}}, {}},
                 judge.Run(noAes, "load run dump"));
    CheckProfile({"features not measured", {}, "3",
                  {{"cpu.features", {"not measured", "no value for cpu.features"}}}, {}},
                 judge.Run(With(strong, "cpu.features", nullptr), "load run dump"));
}

// cpu.features holds the kernel's words (pni, sha_ni); a profile may name
// them so, in any case, or by the names CPUID documents and the probe used
// to report (sse3, sha). A name no supported system lists is refused, and
// the note names it.
TEST(RequirementsJudge, FeatureNamesAsTheKernelListsThem)
{
    Feed machine = With(StrongMachine(), "cpu.features", nullptr);
    for (const char* flag : {"sse2", "pni", "sha_ni", "avx512_vnni", "aes"})
        machine.emplace_back("cpu.features", flag);
    const struct {
        const char* stored;
        const char* answer;
        const char* status;
        const char* minimum;   // the profile the judge used
        const char* note;
    } rows[] = {
        {"sha_ni", "0", "met", "sha_ni", ""},
        {"SHA_NI, Pni", "0", "met", "sha_ni,pni", ""},
        {"sse3, sha, avx512vnni, sse4.1", "2", "below minimum", "sse3,sha,avx512vnni,sse4.1",
         "missing: sse4.1"},
        {"sse3 sha avx512vnni", "0", "met", "sse3,sha,avx512vnni", ""},
        {"sha_ni, avx2", "2", "below minimum", "sha_ni,avx2", "missing: avx2"},
        {"sha_nii", "0", "met", "0",
         "stored cpu_features \"sha_nii\" refused (the judge refuses it; allowed: CPU feature names as "
         "Linux lists them in /proc/cpuinfo"},
        {"sse2, foo, Bar", "0", "met", "0", "; no supported system lists foo, bar)"},
        {"sse2; rm", "0", "met", "0", "; no name holds ';')"},
    };
    JudgeRun judge("requirements");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        judge.Store(kRequirementsKey, "cpu_features", row.stored);
        const Records records = judge.Run(machine, "load run dump");
        EXPECT_EQ(AnswerOf(records), row.answer);
        const std::map<std::string, std::string> values = Published(records);
        EXPECT_EQ(Field(values, "Requirements", "cpu.features", "status"), row.status);
        EXPECT_EQ(Field(values, "Requirements", "cpu.features", "minimum"), row.minimum);
        EXPECT_THAT(Field(values, "Requirements", "cpu.features", "note"), HasSubstr(row.note));
    }
}

// Every name the cpu probe gives a CPUID bit (Windows) is one the judge
// accepts as the kernel's own word, and docs/result-keys.md lists exactly
// the names the judge accepts.
TEST(RequirementsJudge, FeatureNamesOfTheProbeAndTheDocsAreTheJudges)
{
    std::set<std::string> accepted;
    for (const char* name : RequirementsJudge::kX86Features)
        accepted.insert(name);
    for (const char* name : RequirementsJudge::kArmFeatures)
        accepted.insert(name);
    for (const std::string& name : CpuProbe::FeatureNames()) {
        const char* kernel = RequirementsJudge::KernelFeatureName(name.c_str());
        EXPECT_TRUE(kernel != nullptr && name == kernel) << name;
    }
    for (const RequirementsJudge::Alias& alias : RequirementsJudge::kFeatureAliases)
        EXPECT_EQ(accepted.count(alias.kernel), 1u) << alias.name;

    // The list in the docs: the backticked words of the paragraphs after
    // the marker line, up to the next heading.
    std::ifstream file(RESULT_KEYS_DOC);
    ASSERT_TRUE(file) << RESULT_KEYS_DOC;
    std::set<std::string> documented, aliases;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find("<!-- cpu feature names -->") != std::string::npos) {
            inside = true;
            continue;
        }
        if (inside && line.compare(0, 1, "#") == 0)
            break;
        if (!inside)
            continue;
        std::set<std::string>& into = line.compare(0, 8, "Aliases:") == 0 || !aliases.empty() ? aliases : documented;
        for (size_t at = line.find('`'); at != std::string::npos; at = line.find('`', at + 1)) {
            const size_t end = line.find('`', at + 1);
            if (end == std::string::npos)
                break;
            into.insert(line.substr(at + 1, end - at - 1));
            at = end;
        }
    }
    EXPECT_EQ(documented, accepted);
    std::set<std::string> aliasNames;
    for (const RequirementsJudge::Alias& alias : RequirementsJudge::kFeatureAliases) {
        aliasNames.insert(alias.name);
        aliasNames.insert(alias.kernel);
    }
    EXPECT_EQ(aliases, aliasNames);
}

TEST(RequirementsJudge, ThresholdsChangedInTheStoreChangeTheNextVerdict)
{
    JudgeRun judge("requirements");
    const Feed machine = With(StrongMachine(), "memory.total_bytes", Whole(6 * kGiB).c_str());
    EXPECT_EQ(AnswerOf(judge.Run(machine, "load run")), "1");

    judge.Store(kRequirementsKey, "memory_total_recommended_bytes", Whole(4 * kGiB));
    EXPECT_EQ(AnswerOf(judge.Run(machine, "load run")), "0");

    // Raising the minimum past the recommendation in force works as a pair.
    judge.Store(kRequirementsKey, "memory_total_minimum_bytes", Whole(12 * kGiB));
    judge.Store(kRequirementsKey, "memory_total_recommended_bytes", Whole(16 * kGiB));
    {
        const Records records = judge.Run(machine, "load run dump");
        EXPECT_EQ(AnswerOf(records), "2");
        const std::map<std::string, std::string> values = Published(records);
        EXPECT_EQ(Field(values, "Requirements", "memory.total", "minimum"), Whole(12 * kGiB));
        EXPECT_EQ(Field(values, "Requirements", "memory.total", "recommended"), Whole(16 * kGiB));
    }

    // A stored pair that makes no sense: what the validators take beside
    // the rest is used (the minimum, with the default recommendation), the
    // other value is refused, and the note says so with the rule.
    judge.Store(kRequirementsKey, "memory_total_minimum_bytes", Whole(8 * kGiB));
    judge.Store(kRequirementsKey, "memory_total_recommended_bytes", Whole(4 * kGiB));
    {
        const Records records = judge.Run(machine, "load run dump");
        EXPECT_EQ(AnswerOf(records), "2");
        const std::map<std::string, std::string> values = Published(records);
        EXPECT_EQ(Field(values, "Requirements", "memory.total", "minimum"), Whole(8 * kGiB));
        EXPECT_EQ(Field(values, "Requirements", "memory.total", "recommended"), Whole(8 * kGiB));
        EXPECT_THAT(Field(values, "Requirements", "memory.total", "note"),
                    HasSubstr("stored memory_total_recommended_bytes \"4294967296\" refused (the judge "
                              "refuses it; allowed: 0 (not required) or more; when not 0, at least "
                              "memory_total_minimum_bytes)"));
    }

    // A host changes settings through the parameters and stores the list.
    judge.Store(kRequirementsKey, "memory_total_minimum_bytes", Whole(4 * kGiB));
    judge.Store(kRequirementsKey, "memory_total_recommended_bytes", Whole(4 * kGiB));
    EXPECT_EQ(AnswerOf(judge.Run(machine, "load run")), "0");
    const Records set = judge.Run(machine,
                                  "load run set:Requirements/cpu_logical_recommended_count=16 "
                                  "set:Requirements/cpu_logical_minimum_count=12 "
                                  "set:Requirements/tolerance_ratio=0 store:Requirements");
    EXPECT_THAT(set.Of("set"), ElementsAre("Requirements/cpu_logical_recommended_count|16",
                                           "Requirements/cpu_logical_minimum_count|12",
                                           "Requirements/tolerance_ratio|0"));
    const Records after = judge.Run(machine, "load run dump");
    EXPECT_EQ(AnswerOf(after), "2");
    EXPECT_EQ(Field(Published(after), "Requirements", "cpu.logical", "status"), "below minimum");
    EXPECT_EQ(Field(Published(after), "Requirements", "memory.total", "tolerance_ratio"), "0");
}

#ifndef _WIN32
// Thresholds the user stored but the judge cannot read are no reason to judge
// with the defaults: the answer is UNKNOWN, the summary names the file and
// the reason, and the figures are published for information only.
TEST(RequirementsJudge, AStoreThatCannotBeReadGivesNoVerdict)
{
    JudgeRun judge("requirements");
    // Stored, this minimum would fail the machine; the defaults would pass it.
    judge.Store(kRequirementsKey, "memory_total_recommended_bytes", Whole(128 * kGiB));
    judge.Store(kRequirementsKey, "memory_total_minimum_bytes", Whole(64 * kGiB));
    std::ofstream(judge.StoreFile(), std::ios::binary | std::ios::app) << "not a line of the format\n";

    const Records records = judge.Run(StrongMachine(), "load run dump");
    EXPECT_EQ(AnswerOf(records), "3");
    const std::map<std::string, std::string> values = Published(records);
    EXPECT_THAT(values.at("Requirements/summary"),
                testing::StartsWith("the stored thresholds could not be read: " + judge.StoreFile() +
                                    ": line "));
    for (const std::string& key : AllRequirementKeys()) {
        EXPECT_EQ(Field(values, "Requirements", key, "status"), "info") << key;
        EXPECT_THAT(Field(values, "Requirements", key, "note"),
                    HasSubstr("not judged: the stored thresholds could not be read"))
            << key;
        EXPECT_EQ(Field(values, "Requirements", key, "minimum"), "0") << key;
    }
    EXPECT_EQ(Field(values, "Requirements", "memory.total", "measured"), Whole(16 * kGiB));
    EXPECT_EQ(Field(values, "Requirements", "cpu.features", "measured"), "sse2,avx2,aes");
}
#endif


// --- the yes/no requirements, the disk's kind and the upper limits ----------

// A machine that meets a Windows-11-like profile with room to spare.
Feed ReadyMachine()
{
    Feed feed = StrongMachine();
    const Feed more = {
        {"cpu.features", "vmx"},
        {"cpu.max_frequency_hertz", "3000000000"},
        {"cpu.base_frequency_hertz", "2000000000"},
        {"firmware.boot_mode", "uefi"},
        {"firmware.secure_boot.capable", "true"},
        {"firmware.secure_boot.enabled", "true"},
        {"firmware.secure_boot.setup_mode", "false"},
        {"firmware.virtual_machine", "none"},
        {"firmware.status", "ok"},
        {"tpm.present", "true"},
        {"tpm.version", "2.0"},
        {"tpm.status", "ok"},
        {"disk.program.size_bytes", "512110190592"},
        {"disk.program.kind", "nvme"},
        {"disk.device.status", "ok"},
        {"disk.device.count", "2"},
        {"disk.device0.name", "nvme0n1"},
        {"disk.device0.percentage_used_ratio", "0.05"},
        {"disk.device1.name", "sda"},
        {"disk.health.status", "ok"},
        {"sensors.cpu.max_celsius", "61"},
        {"sensors.status", "ok"},
        {"battery.count", "2"},
        {"battery0.name", "BAT0"},
        {"battery0.wear_ratio", "0.12"},
        {"battery1.name", "BAT1"},
        {"battery1.wear_ratio", "0.2"},
        {"battery.status", "ok"},
    };
    feed.insert(feed.end(), more.begin(), more.end());
    return feed;
}

// Every newer kind required, as a strict profile would.
const std::vector<std::pair<std::string, std::string>> kNewerSettings = {
    {"uefi_boot_required", "1"},
    {"secure_boot_capable_required", "1"},
    {"secure_boot_enabled_required", "1"},
    {"tpm_present_required", "1"},
    {"tpm_version_minimum", "2"},
    {"virtualization_required", "1"},
    {"physical_machine_required", "1"},
    {"cpu_max_frequency_minimum_hertz", "1000000000"},
    {"cpu_base_frequency_minimum_hertz", "1000000000"},
    {"disk_program_size_minimum_bytes", "64000000000"},
    {"disk_program_kind_minimum", "ssd"},
    {"disk_program_kind_recommended", "nvme"},
    {"sensors_cpu_maximum_celsius", "90"},
    {"battery_wear_maximum_ratio", "0.3"},
    {"disk_percentage_used_maximum_ratio", "0.9"},
};

struct NewerCase {
    const char* name;
    Feed feed;
    const char* answer;
    // Findings that are not "met": status, a text of the note, and the
    // measured value ("*": not checked).
    std::map<std::string, std::vector<std::string>> unmet;
};

TEST(RequirementsJudge, NewerKindsOverATableOfMachines)
{
    const Feed ready = ReadyMachine();
    Feed vm = With(With(ready, "firmware.virtual_machine", "kvm"), "cpu.features", "sse2");
    vm.emplace_back("cpu.features", "hypervisor");
    const std::vector<NewerCase> rows = {
        {"all met", ready, "0", {}},
        {"legacy BIOS",
         With(With(With(ready, "firmware.boot_mode", "bios"), "firmware.secure_boot.capable", nullptr),
              "firmware.secure_boot.enabled", "false"),
         "2",
         {{"firmware.uefi", {"below minimum", "legacy BIOS", "no"}},
          {"firmware.secure_boot.capable", {"below minimum", "Secure Boot needs UEFI boot", "no"}},
          {"firmware.secure_boot.enabled", {"below minimum", "", "no"}}}},
        {"Secure Boot off", With(ready, "firmware.secure_boot.enabled", "false"), "2",
         {{"firmware.secure_boot.enabled", {"below minimum", "", "no"}}}},
        {"no TPM", With(With(ready, "tpm.present", "false"), "tpm.version", nullptr), "2",
         {{"tpm.present", {"below minimum", "", "no"}},
          {"tpm.version", {"below minimum", "the machine has no TPM (tpm.present is false)", ""}}}},
        {"a TPM version that is no number", With(ready, "tpm.version", "2.0 (firmware)"), "2",
         {{"tpm.version", {"below minimum", "tpm.version holds \"2.0 (firmware)\", which is no measurement", ""}}}},
        {"TPM 1.2", With(ready, "tpm.version", "1.2"), "2",
         {{"tpm.version", {"below minimum", "40.0 % below the minimum", "1.2"}}}},
        {"no TPM interface (Wine)",
         With(With(With(ready, "tpm.present", nullptr), "tpm.version", nullptr), "tpm.status",
              "unsupported: no TPM Base Services (tbs.dll)"),
         "2",
         {{"tpm.present",
           {"below minimum", "not reported: no value for tpm.present (tpm.status: unsupported: no TPM Base Services (tbs.dll))", ""}},
          {"tpm.version", {"below minimum", "not reported: no value for tpm.version (tpm.status: unsupported", ""}}}},
        {"the tpm probe did not run", With(With(With(ready, "tpm.present", nullptr), "tpm.version", nullptr), "tpm.status", nullptr),
         "2",
         {{"tpm.present", {"below minimum", "(no tpm.status: the probe did not run)", ""}},
          {"tpm.version", {"below minimum", "no value for tpm.version", ""}}}},
        {"a virtual machine", vm, "2",
         {{"cpu.virtualization", {"below minimum", "a virtual machine's CPU shows them only", "no"}},
          {"firmware.physical_machine", {"below minimum", "runs under kvm", "no"}}}},
        {"Secure Boot in setup mode", With(ready, "firmware.secure_boot.setup_mode", "true"), "0", {}},
        {"slow CPU", With(ready, "cpu.max_frequency_hertz", "800000000"), "2",
         {{"cpu.max_frequency", {"below minimum", "20.0 % below the minimum", "800000000"}}}},
        {"no frequency known", With(ready, "cpu.base_frequency_hertz", nullptr), "3",
         {{"cpu.base_frequency", {"not measured", "no value for cpu.base_frequency_hertz", ""}}}},
        {"a 32 GB disk", With(ready, "disk.program.size_bytes", "32000000000"), "2",
         {{"disk.program.size", {"below minimum", "50.0 % below the minimum", "32000000000"}}}},
        {"a disk sold as 64 GB, 62 GB usable", With(ready, "disk.program.size_bytes", "62000000000"), "0", {}},
        {"an ssd", With(ready, "disk.program.kind", "ssd"), "1",
         {{"disk.program.kind", {"below recommended", "ssd is below the recommended nvme", "ssd"}}}},
        {"an hdd", With(ready, "disk.program.kind", "hdd"), "2",
         {{"disk.program.kind", {"below minimum", "hdd is below ssd", "hdd"}}}},
        {"a USB stick", With(ready, "disk.program.kind", "removable"), "2",
         {{"disk.program.kind", {"below minimum", "a removable disk, which is below every kind", "removable"}}}},
        {"a virtual disk", With(ready, "disk.program.kind", "virtual"), "3",
         {{"disk.program.kind", {"not measured", "what lies beneath it is not known", "virtual"}}}},
        {"disks of two kinds", With(ready, "disk.program.kind", nullptr), "3",
         {{"disk.program.kind", {"not measured", "no value for disk.program.kind (disk.device.status: ok)", ""}}}},
        {"a hot CPU", With(ready, "sensors.cpu.max_celsius", "97"), "2",
         {{"sensors.cpu.max", {"above maximum", "7 celsius above the maximum", "97"}}}},
        {"at the limit", With(ready, "sensors.cpu.max_celsius", "90"), "0", {}},
        {"no sensors (container)",
         With(With(ready, "sensors.cpu.max_celsius", nullptr), "sensors.status",
              "unsupported: the kernel shows no sensors (no /sys/class/hwmon)"),
         "3",
         {{"sensors.cpu.max", {"not measured", "sensors.status: unsupported: the kernel shows no sensors", ""}}}},
        {"a worn battery", With(ready, "battery1.wear_ratio", "0.45"), "2",
         {{"battery.wear", {"above maximum", "BAT1 is the most worn", "0.45"}}}},
        {"no battery", With(With(With(ready, "battery.count", "0"), "battery0.wear_ratio", nullptr), "battery1.wear_ratio", nullptr),
         "0", {}},
        {"batteries not reported", With(ready, "battery.count", nullptr), "3",
         {{"battery.wear", {"not measured", "no value for battery.count (battery.status: ok)", ""}}}},
        {"a worn NVMe disk", With(ready, "disk.device0.percentage_used_ratio", "1.2"), "2",
         {{"disk.percentage_used", {"above maximum", "nvme0n1 is the most used", "1.2"}}}},
        {"no NVMe disk", With(ready, "disk.device0.percentage_used_ratio", nullptr), "0", {}},
        {"disk health needs root",
         With(With(ready, "disk.device0.percentage_used_ratio", nullptr), "disk.health.status", "unsupported: needs root"),
         "3",
         {{"disk.percentage_used", {"not measured", "disk.health.status: unsupported: needs root", ""}}}},
        {"above a maximum outranks a missing value",
         With(With(ready, "sensors.cpu.max_celsius", "97"), "battery.count", nullptr), "2",
         {{"sensors.cpu.max", {"above maximum", "", "97"}}, {"battery.wear", {"not measured", "", ""}}}},
    };
    JudgeRun judge("requirements");
    for (const auto& setting : kNewerSettings)
        judge.Store(kRequirementsKey, setting.first, setting.second);
    for (const NewerCase& row : rows) {
        SCOPED_TRACE(row.name);
        const Records records = judge.Run(row.feed, "load run dump");
        EXPECT_EQ(AnswerOf(records), row.answer);
        const std::map<std::string, std::string> values = Published(records);
        for (const std::string& key : AllRequirementKeys()) {
            const std::string status = Field(values, "Requirements", key, "status");
            const std::string note = Field(values, "Requirements", key, "note");
            const auto unmet = row.unmet.find(key);
            if (unmet == row.unmet.end()) {
                EXPECT_EQ(status, "met") << key << ": " << note;
                continue;
            }
            EXPECT_EQ(status, unmet->second[0]) << key;
            EXPECT_THAT(note, HasSubstr(unmet->second[1])) << key;
            EXPECT_EQ(Field(values, "Requirements", key, "measured"), unmet->second[2]) << key;
        }
    }
}

// What a yes/no finding and an upper limit publish: the words a report
// shows, and the figures of a met and a missed limit.
TEST(RequirementsJudge, YesNoAndUpperLimitFindingsCarryTheirWords)
{
    JudgeRun judge("requirements");
    judge.Store(kRequirementsKey, "tpm_present_required", "1");
    judge.Store(kRequirementsKey, "battery_wear_maximum_ratio", "0.3");
    const Records records =
        judge.Run(With(With(ReadyMachine(), "battery.count", "1"), "battery1.wear_ratio", nullptr), "load run dump");
    const std::map<std::string, std::string> values = Published(records);
    EXPECT_EQ(values.at("Requirements/summary"), "every requirement met");
    const struct {
        const char* finding;
        const char* field;
        const char* expected;
    } rows[] = {
        {"tpm.present", "measured", "yes"},
        {"tpm.present", "minimum", "required"},
        {"tpm.present", "maximum", "0"},
        {"tpm.present", "unit", ""},
        {"tpm.present", "source", "tpm.present"},
        {"firmware.uefi", "measured", "yes"},
        {"firmware.uefi", "minimum", "0"},
        {"firmware.uefi", "note", "not required"},
        {"battery.wear", "measured", "0.12"},
        {"battery.wear", "maximum", "0.3"},
        {"battery.wear", "minimum", "0"},
        {"battery.wear", "unit", "ratio"},
        {"battery.wear", "source", "battery<N>.wear_ratio"},
        {"battery.wear", "note", ""},
        {"sensors.cpu.max", "maximum", "0"},
        {"sensors.cpu.max", "note", "not required"},
        {"disk.program.kind", "minimum", "0"},
        {"disk.program.kind", "measured", "nvme"},
        {"tpm.version", "minimum", "0"},
        {"tpm.version", "measured", "2"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Field(values, "Requirements", row.finding, row.field), row.expected)
            << row.finding << " " << row.field;

    judge.Store(kRequirementsKey, "battery_wear_maximum_ratio", "0.1");
    const std::map<std::string, std::string> worn =
        Published(judge.Run(With(ReadyMachine(), "battery.count", "1"), "load run dump"));
    EXPECT_EQ(worn.at("Requirements/summary"), "above maximum: Battery wear");
    EXPECT_EQ(Field(worn, "Requirements", "battery.wear", "status"), "above maximum");
}

// Hosts cannot look inside a validator: the judge says what each setting
// takes, and what it says holds (one value inside the rule, one outside).
TEST(RequirementsJudge, PublishesTheRuleOfEverySetting)
{
    JudgeRun judge("requirements");
    const Records records = judge.Run(StrongMachine(),
                                      "load run dump \"set:Requirements/cpu_logical_minimum_count=5\" "
                                      "\"set:Requirements/cpu_logical_minimum_count=3\" "
                                      "\"set:Requirements/memory_total_recommended_bytes=3000000000\" "
                                      "\"set:Requirements/system_process_bits_recommended_bits=48\"");
    const std::map<std::string, std::string> values = Published(records);
    size_t settings = 0;
    for (const auto& entry : values) {
        const std::string prefix = "Requirements/rules/";
        if (entry.first.compare(0, prefix.size(), prefix) == 0) {
            ++settings;
            EXPECT_FALSE(entry.second.empty()) << entry.first;
        }
    }
    // Two per threshold pair, tolerance and features, six yes/no, the
    // disk's kind at two tiers, three upper limits.
    EXPECT_EQ(settings, 2 * 16 + 2 + 6 + 2 + 3u);
    EXPECT_EQ(values.at("Requirements/rules/tpm_present_required"), "1 (required) or 0 (not required)");
    EXPECT_EQ(values.at("Requirements/rules/battery_wear_maximum_ratio"), "0 (no limit) up to 1");
    EXPECT_EQ(values.at("Requirements/rules/disk_program_kind_recommended"),
              "empty (not required), hdd, ssd or nvme (nvme > ssd > hdd); when not empty, at least "
              "disk_program_kind_minimum");
    EXPECT_EQ(values.at("Requirements/rules/cpu_logical_minimum_count"),
              "a whole number, 0 (not required) or more; at most cpu_logical_recommended_count unless that is 0");
    EXPECT_EQ(values.at("Requirements/rules/memory_total_recommended_bytes"),
              "0 (not required) or more; when not 0, at least memory_total_minimum_bytes");
    EXPECT_EQ(values.at("Requirements/rules/tolerance_ratio"), "from 0 to 0.5");
    // 5 is above the recommended 4, 3 is not; 3 GB is below the minimum of
    // 4 GiB; 48 is no process width.
    EXPECT_THAT(records.Of("set"), ElementsAre("Requirements/cpu_logical_minimum_count|2",
                                               "Requirements/cpu_logical_minimum_count|3",
                                               "Requirements/memory_total_recommended_bytes|8589934592",
                                               "Requirements/system_process_bits_recommended_bits|0"));
}

TEST(RequirementsJudge, ValidatorsRefuseNonsense)
{
    const struct {
        const char* setting;
        const char* proposed;
        const char* after;
    } rows[] = {
        {"memory_total_minimum_bytes", "-1", "4294967296"},
        {"memory_total_minimum_bytes", "17179869184", "4294967296"},      // above the recommendation
        {"memory_total_minimum_bytes", "6442450944", "6442450944"},
        {"memory_total_recommended_bytes", "1073741824", "8589934592"},   // below the minimum
        {"memory_total_recommended_bytes", "0", "0"},                     // not required
        {"memory_total_recommended_bytes", "inf", "8589934592"},
        {"cpu_logical_minimum_count", "2.5", "2"},
        {"cpu_logical_recommended_count", "nan", "4"},
        {"system_process_bits_minimum_bits", "48", "0"},
        {"system_process_bits_minimum_bits", "32", "32"},
        {"tolerance_ratio", "0.9", "0.05000000075"},
        {"tolerance_ratio", "-0.1", "0.05000000075"},
        {"tolerance_ratio", "0.1", "0.1000000015"},
        {"cpu_features", "sse2,avx2", "sse2,avx2"},
        {"cpu_features", "sse2;reboot", ""},
        {"tpm_version_minimum", "2", "2"},
        {"tpm_version_minimum", "1.2", "1.200000048"},
        {"tpm_version_minimum", "-2", "0"},
        {"tpm_present_required", "1", "1"},
        {"disk_program_kind_minimum", "ssd", "ssd"},
        {"disk_program_kind_minimum", "sata", ""},
        {"disk_program_kind_minimum", "removable", ""},
        {"disk_program_kind_recommended", "nvme", "nvme"},
        {"sensors_cpu_maximum_celsius", "95", "95"},
        {"sensors_cpu_maximum_celsius", "-5", "0"},
        {"sensors_cpu_maximum_celsius", "1000", "0"},
        {"battery_wear_maximum_ratio", "0.3", "0.3000000119"},
        {"battery_wear_maximum_ratio", "1.5", "0"},
        {"disk_percentage_used_maximum_ratio", "nan", "0"},
        {"summary", "fine", "every requirement met"},                     // findings are read-only
        {"findings/memory.total/status", "below minimum", "met"},
    };
    JudgeRun judge("requirements");
    for (const auto& row : rows) {
        const std::string path = std::string("Requirements/") + row.setting;
        const Records records =
            judge.Run(StrongMachine(), "load run \"set:" + path + "=" + row.proposed + "\"");
        EXPECT_THAT(records.Of("set"), ElementsAre(path + "|" + row.after)) << row.proposed;
    }
}

TEST(RequirementsJudge, SavingKeepsTheLastVerdictWithItsTime)
{
    JudgeRun judge("both");
    std::string text;
    // Saving before any verdict stores nothing.
    judge.Run(StrongMachine(), "load save");
    EXPECT_FALSE(judge.Read(std::string(kRequirementsKey) + "\\Last", "time", &text));

    judge.Run(With(StrongMachine(), "memory.total_bytes", Whole(3 * kGiB).c_str()), "load run save");
    const std::string last = std::string(kRequirementsKey) + "\\Last";
    ASSERT_TRUE(judge.Read(last, "time", &text));
    EXPECT_TRUE(std::regex_match(text, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z")))
        << text;
    ASSERT_TRUE(judge.Read(last, "answer", &text));
    EXPECT_EQ(text, "2");
    ASSERT_TRUE(judge.Read(last, "summary", &text));
    EXPECT_EQ(text, "below minimum: Physical memory");
    ASSERT_TRUE(judge.Read(last + "\\findings\\memory.total", "status", &text));
    EXPECT_EQ(text, "below minimum");
    ASSERT_TRUE(judge.Read(last + "\\findings\\memory.total", "measured", &text));
    EXPECT_EQ(text, Whole(3 * kGiB));

    const std::string score = std::string(kJudgesKey) + "\\Score\\Last";
    ASSERT_TRUE(judge.Read(score, "answer", &text));
    EXPECT_EQ(text, "0");
    ASSERT_TRUE(judge.Read(score + "\\findings\\score.base", "status", &text));
    EXPECT_EQ(text, "info");

    // The next save replaces the record.
    judge.Run(StrongMachine(), "load run save");
    ASSERT_TRUE(judge.Read(last, "answer", &text));
    EXPECT_EQ(text, "0");
    ASSERT_TRUE(judge.Read(last + "\\findings\\memory.total", "status", &text));
    EXPECT_EQ(text, "met");
}

// A verdict on a figure measured while the machine was busy says so: on the
// finding, and in the summary when the requirement counts.
TEST(RequirementsJudge, SaysWhenAVerdictRestsOnAFigureMeasuredWhileTheMachineWasBusy)
{
    JudgeRun judge("requirements");
    judge.Store(kRequirementsKey, "compute_float_single_thread_minimum_ops_per_second", "1000000000");
    Feed feed = StrongMachine();
    feed.emplace_back("compute.float.single_thread_interference_ratio", "0.52");
    feed.emplace_back("compute.integer.single_thread_interference_ratio", "0.3");
    feed.emplace_back("memory.bandwidth.triad_interference_ratio", "0.05");
    const Records records = judge.Run(feed, "load run dump");
    EXPECT_EQ(AnswerOf(records), "0");
    const std::map<std::string, std::string> values = Published(records);
    EXPECT_EQ(Field(values, "Requirements", "compute.float.single_thread", "note"),
              "measured while the machine was busy (52 % of its time went to other work)");
    // Not required: the note says so, the verdict does not rest on it.
    EXPECT_EQ(Field(values, "Requirements", "compute.integer.single_thread", "note"),
              "not required; measured while the machine was busy (30 % of its time went to other work)");
    EXPECT_EQ(Field(values, "Requirements", "memory.bandwidth", "note"), "not required");
    EXPECT_EQ(values.at("Requirements/summary"),
              "every requirement met; rests on figures measured while the machine was busy: Floating-point "
              "compute, one thread");
}

// --- the score judge ------------------------------------------------------

// The reference machine's figures (docs/judges.md).
Feed ReferenceMachine()
{
    return {
        {"compute.integer.single_thread_ops_per_second", "9.4e9"},
        {"compute.float.single_thread_ops_per_second", "12.5e9"},
        {"compute.integer.multi_thread_ops_per_second", "35e9"},
        {"compute.float.multi_thread_ops_per_second", "47e9"},
        {"memory.bandwidth.triad_bytes_per_second", "49e9"},
        {"memory.bandwidth.copy_bytes_per_second", "43e9"},
        {"disk.sequential_write_bytes_per_second", "2e9"},
        {"disk.sequential_read_bytes_per_second", "2e9"},
        {"disk.random_read_iops_per_second", "15000"},
    };
}

struct ScoreCase {
    const char* name;
    Feed feed;
    // Expected measured texts; empty for "not measured".
    std::string processor, memory, disk, base;
};

TEST(ScoreJudge, SubscoresInProportionToTheFiguresAndTheBaseTheirGeometricMean)
{
    const Feed reference = ReferenceMachine();
    Feed faster;
    for (const auto& entry : reference)
        faster.emplace_back(entry.first, Whole(1.1 * std::strtod(entry.second.c_str(), nullptr)));
    // mixed: processor ratios 2, 1, 2, 1 -> geometric mean 2^0.5 -> 1414;
    // memory 0.5, 1 -> 2^-0.5 -> 707; disk 4, 2, 1 -> 2 -> 2000; base the
    // cube root of 1414.2 x 707.1 x 2000 = 2 x 10^9 -> 1260.
    Feed mixed = With(With(reference, "compute.integer.single_thread_ops_per_second", "18.8e9"),
                      "compute.integer.multi_thread_ops_per_second", "70e9");
    mixed = With(mixed, "memory.bandwidth.triad_bytes_per_second", "24.5e9");
    mixed = With(With(mixed, "disk.sequential_write_bytes_per_second", "8e9"),
                 "disk.sequential_read_bytes_per_second", "4e9");
    // slow memory: 1/16 of the reference -> 62.5 -> 63; base the cube root
    // of 1000 x 62.5 x 1000 -> 397.
    const Feed slowMemory = With(With(reference, "memory.bandwidth.triad_bytes_per_second", "3.0625e9"),
                                 "memory.bandwidth.copy_bytes_per_second", "2.6875e9");
    // 3/4 of the reference on every disk figure: 750; base 908.6 -> 909.
    const Feed threeQuarters =
        With(With(With(reference, "disk.sequential_write_bytes_per_second", "1.5e9"),
                  "disk.sequential_read_bytes_per_second", "1.5e9"),
             "disk.random_read_iops_per_second", "11250");
    Feed noDisk = With(With(With(mixed, "disk.sequential_write_bytes_per_second", nullptr),
                            "disk.sequential_read_bytes_per_second", nullptr),
                       "disk.random_read_iops_per_second", nullptr);
    // one figure of four: 4x the reference -> 4000; base the square root of
    // 4000 x 707.1 -> 1682.
    const Feed oneFigure = With(With(With(With(noDisk, "compute.integer.single_thread_ops_per_second", "37.6e9"),
                                          "compute.float.single_thread_ops_per_second", nullptr),
                                     "compute.integer.multi_thread_ops_per_second", nullptr),
                                "compute.float.multi_thread_ops_per_second", "0");
    const std::vector<ScoreCase> rows = {
        {"reference machine", reference, "1000", "1000", "1000", "1000"},
        // 10 % on every figure is 10 % on every score.
        {"ten per cent faster everywhere", faster, "1100", "1100", "1100", "1100"},
        {"mixed", mixed, "1414", "707", "2000", "1260"},
        {"slow memory", slowMemory, "1000", "63", "1000", "397"},
        {"three quarters disk", threeQuarters, "1000", "1000", "750", "909"},
        {"no disk", noDisk, "1414", "707", "", "1000"},
        {"one processor figure", oneFigure, "4000", "707", "", "1682"},
        {"nothing measured", {}, "", "", "", ""},
    };
    JudgeRun judge("score");
    for (const ScoreCase& row : rows) {
        SCOPED_TRACE(row.name);
        const Records records = judge.Run(row.feed, "load run dump");
        EXPECT_EQ(AnswerOf(records), "0");
        const std::map<std::string, std::string> values = Published(records);
        const std::pair<const char*, std::string> expected[] = {
            {"score.processor", row.processor}, {"score.memory", row.memory},
            {"score.disk", row.disk}, {"score.base", row.base}};
        for (const auto& subscore : expected) {
            EXPECT_EQ(Field(values, "Score", subscore.first, "measured"), subscore.second) << subscore.first;
            EXPECT_EQ(Field(values, "Score", subscore.first, "status"),
                      subscore.second.empty() ? "not measured" : "info")
                << subscore.first;
            EXPECT_EQ(Field(values, "Score", subscore.first, "unit"), "score") << subscore.first;
        }
    }
}

TEST(ScoreJudge, NotesNameTheFiguresAndTheWeakestPart)
{
    JudgeRun judge("score");
    const Records records = judge.Run({{"compute.integer.single_thread_ops_per_second", "18.8e9"},
                                       {"memory.bandwidth.triad_bytes_per_second", "24.5e9"},
                                       {"disk.sequential_write_bytes_per_second", "4e9"}},
                                      "load run dump");
    const std::map<std::string, std::string> values = Published(records);
    EXPECT_THAT(Field(values, "Score", "score.processor", "note"),
                HasSubstr("integer, one thread 2.00x reference"));
    EXPECT_THAT(Field(values, "Score", "score.processor", "note"),
                HasSubstr("not measured: compute.float.single_thread_ops_per_second"));
    EXPECT_EQ(Field(values, "Score", "score.memory", "source"),
              "memory.bandwidth.triad_bytes_per_second,memory.bandwidth.copy_bytes_per_second");
    // Without the probes' spreads there is no uncertainty to give.
    EXPECT_EQ(Field(values, "Score", "score.memory", "uncertainty"), "");
    EXPECT_THAT(Field(values, "Score", "score.memory", "note"),
                HasSubstr("no spread known for memory.bandwidth.triad_bytes_per_second"));
    // 2000, 500 and 2000: the cube root of 2 x 10^9 is 1260.
    EXPECT_EQ(Field(values, "Score", "score.base", "note"),
              "the geometric mean of the subscores; the weakest part: memory (500)");
    EXPECT_EQ(values.at("Score/summary"),
              "base score 1260 (processor 2000, memory 500, disk 2000); the weakest part: memory (500)");
}

// The spreads the probes report beside their figures give each score its
// uncertainty: a subscore of k figures with relative spreads r_i is off by
// sqrt(sum r_i^2) / k of itself, and the base, the mean of m subscores'
// logarithms, by the root of the sum of their squared relative
// uncertainties over m.
TEST(ScoreJudge, EveryScoreCarriesTheUncertaintyOfItsFigures)
{
    Feed feed = With(With(ReferenceMachine(), "memory.bandwidth.triad_bytes_per_second", "29.4e9"),
                     "memory.bandwidth.copy_bytes_per_second", "25.8e9");
    const char* const processor[] = {"compute.integer.single_thread", "compute.float.single_thread",
                                     "compute.integer.multi_thread", "compute.float.multi_thread"};
    for (const char* stem : processor)
        feed.emplace_back(std::string(stem) + "_relative_stddev_ratio", "0.02");
    feed.emplace_back("memory.bandwidth.triad_relative_stddev_ratio", "0.03");
    feed.emplace_back("memory.bandwidth.copy_relative_stddev_ratio", "0.04");
    feed.emplace_back("disk.sequential_write_relative_stddev_ratio", "0.06");
    feed.emplace_back("disk.sequential_read_relative_stddev_ratio", "0");
    feed.emplace_back("disk.random_read_relative_stddev_ratio", "0");
    JudgeRun judge("score");
    const std::map<std::string, std::string> values = Published(judge.Run(feed, "load run dump"));
    // processor: sqrt(4 x 0.02^2) / 4 = 1 % of 1000; memory: sqrt(0.03^2 +
    // 0.04^2) / 2 = 2.5 % of 600; disk: 0.06 / 3 = 2 % of 1000; base: the
    // cube root of 6 x 10^8 = 843.4, off by sqrt(0.01^2 + 0.025^2 + 0.02^2)
    // / 3 = 1.118 % of it, 9.4.
    const std::pair<const char*, const char*> expected[] = {
        {"score.processor", "10"}, {"score.memory", "15"}, {"score.disk", "20"}, {"score.base", "9"}};
    for (const auto& entry : expected)
        EXPECT_EQ(Field(values, "Score", entry.first, "uncertainty"), entry.second) << entry.first;
    EXPECT_EQ(values.at("Score/summary"),
              "base score 843 ± 9 (processor 1000 ± 10, memory 600 ± 15, disk 1000 ± 20); the weakest part: "
              "memory (600)");
}

TEST(ScoreJudge, SaysWhenAScoreRestsOnAFigureMeasuredWhileTheMachineWasBusy)
{
    Feed feed = ReferenceMachine();
    feed.emplace_back("compute.float.single_thread_interference_ratio", "0.456");
    // At the line itself a figure is not disturbed.
    feed.emplace_back("memory.bandwidth.triad_interference_ratio", "0.1");
    feed.emplace_back("disk.random_read_interference_ratio", "0.8");
    JudgeRun judge("score");
    const std::map<std::string, std::string> values = Published(judge.Run(feed, "load run dump"));
    EXPECT_THAT(Field(values, "Score", "score.processor", "note"),
                HasSubstr("; measured while the machine was busy: floating point, one thread (46 % of its time "
                          "went to other work)"));
    EXPECT_THAT(Field(values, "Score", "score.memory", "note"), ::testing::Not(HasSubstr("busy")));
    EXPECT_THAT(Field(values, "Score", "score.disk", "note"),
                HasSubstr("random 4 KiB reads (80 % of its time went to other work)"));
    EXPECT_THAT(Field(values, "Score", "score.base", "note"),
                HasSubstr("rests on figures measured while the machine was busy: processor, disk"));
    EXPECT_THAT(values.at("Score/summary"),
                ::testing::EndsWith("; rests on figures measured while the machine was busy: processor, disk"));
}

// --- both, as installed ---------------------------------------------------

TEST(BundledJudges, TheScoreJudgesBeforeTheRequirementsEndThePass)
{
    JudgeRun judge("both");
    const Records records =
        judge.Run(With(StrongMachine(), "memory.total_bytes", Whole(3 * kGiB).c_str()), "load run dump");
    EXPECT_EQ(AnswerOf(records), "2");
    EXPECT_THAT(records.Of("log"),
                ElementsAre("Interpreter(ID=2101 Name=score Version=1) ran with success.",
                            "Interpreter(ID=2102 Name=requirements Version=1) ran with success."));
    EXPECT_THAT(records.Of("info"),
                ElementsAre("score , V.1\\r\\nrequirements , V.1\\r\\nfeed , V.1\\r\\n"));
    const std::map<std::string, std::string> values = Published(records);
    EXPECT_EQ(Field(values, "Score", "score.base", "status"), "info");
    EXPECT_EQ(Field(values, "Requirements", "memory.total", "status"), "below minimum");
}

} // namespace
