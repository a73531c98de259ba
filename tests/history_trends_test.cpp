// The trends the HTML report charts, read from a real history file: runs
// stored by the history's own Append from reports made here, so that each
// run's figures and spreads are known.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "history/History.h"
#include "history/Trends.h"

namespace {

using nlohmann::json;

// One run's figures as Report turns them into a report; a zero read speed or score leaves that
// entry out, so a run can lack a figure that the runs around it have.
struct Figures {
    double read = 0;     // speed.read_bytes_per_second; 0: not reported
    double spread = 0;   // its speed.read_relative_stddev_ratio
    double latency = 0;  // speed.sync_latency_seconds, no spread
    double score = 0;    // the score.base finding; 0: none
};

// Builds a complete report for one run started at `started`: a speed probe and a Score judge, with
// the rest of the document fixed. The output is indented JSON ending in a newline, and is what
// History::Append receives.
std::string Report(std::int64_t started, const Figures& figures)
{
    // The link speed goes into every run, so the test can check that a rated value never becomes a
    // trend.
    json values = {{"speed.status", "ok"}, {"speed.link_bits_per_second", 1000000000}};
    // The read speed and its spread go in together or not at all; with read 0 the run has neither
    // key, as run 5 of the first test shows.
    if (figures.read > 0) {
        values["speed.read_bytes_per_second"] = figures.read;
        values["speed.read_relative_stddev_ratio"] = figures.spread;
    }
    // The latency is written even when zero and never gets a spread key, so its trend points all
    // carry spread 0.
    values["speed.sync_latency_seconds"] = figures.latency;
    json findings = json::array();
    // At most one finding, score.base, with the score as its measured value; the other finding
    // fields are fixed.
    if (figures.score > 0)
        findings.push_back({{"key", "score.base"}, {"label", "Base score"}, {"status", "info"},
                            {"measured", figures.score}, {"minimum", 0}, {"recommended", 0}, {"unit", "score"},
                            {"tolerance_ratio", 0}, {"source", ""}, {"note", ""}});
    // Only started_unix_seconds changes from run to run, and it becomes each trend point's time.
    json document = {
        {"schema", "ulmora.report/1"},
        {"tool", {{"name", "ulmora"}, {"version", "1.3.0"}}},
        {"library", {{"name", "Ulmora"}, {"version", "1.3"}, {"plugin_api", 110}}},
        {"time", {{"started", "2026-11-01T10:00:00Z"}, {"started_unix_seconds", started}, {"duration_seconds", 1.5}}},
        {"machine", {{"hostname", "trend-host"}}},
        {"probes", json::array({{{"name", "speed"}, {"id", 1}, {"version", 1}, {"status", "ok"},
                                 {"duration_seconds", 0.5}, {"values", values}}})},
        {"judges", json::array({{{"name", "Score"}, {"title", "Score"}, {"answer", 0}, {"summary", ""},
                                 {"findings", findings}}})},
        {"settings_problem", nullptr},
        {"answer", 0},
        {"status", "OK"},
        {"failure", nullptr},
    };
    return document.dump(2) + "\n";
}

// Each test gets a history file of its own in a fresh temporary folder, named after the random
// seed and the test. The folder is removed before use and again in TearDown, so nothing from an
// earlier run can leak into a test.
class Trends : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Folder = std::filesystem::temp_directory_path() /
                   ("ulmora-trends-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
        std::filesystem::permissions(m_Folder, std::filesystem::perms::owner_all);
        // The file itself is not created here: the first Store creates it, and
        // NoHistoryYetIsNoTrendAndNoError needs it to be absent.
        m_File = (m_Folder / "history.sqlite3").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    // Appends one report per entry, reopening the history for each, so run n of the list becomes
    // run n of the history. m_Started is raised by 3600 before each append, so run n starts at
    // 1793000000 + n * 3600. A failed ASSERT returns from Store only; the caller then goes on with
    // fewer runs and fails at its own checks.
    void Store(const std::vector<Figures>& runs)
    {
        for (const Figures& figures : runs) {
            Host::History history;
            std::string error;
            ASSERT_EQ(history.OpenToWrite(m_File, false, &error), Host::HistoryResult::Ok) << error;
            ASSERT_EQ(history.Append(Report(m_Started += 3600, figures), 1000, nullptr, &error),
                      Host::HistoryResult::Ok)
                << error;
        }
    }

    std::filesystem::path m_Folder;
    std::string m_File;
    std::int64_t m_Started = 1793000000;
};

// One trend point as a test expects it: run number, value, spread and regression flag.
struct Expected {
    std::int64_t run;
    double value;
    double spread;
    bool regression;
};

// The size is asserted first, so that a short result stops here before points[i] could index past
// its end. Values and spreads are compared as doubles within a few units in the last place.
void ExpectPoints(const std::vector<Host::TrendPoint>& points, const std::vector<Expected>& expected)
{
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_EQ(points[i].run, expected[i].run);
        EXPECT_DOUBLE_EQ(points[i].value, expected[i].value);
        EXPECT_DOUBLE_EQ(points[i].spread, expected[i].spread);
        EXPECT_EQ(points[i].regression, expected[i].regression);
    }
}

// Six runs. The expectations encode the rule for a regression: a worse value than the last earlier
// point that has the figure, beyond twice the combined spread. For runs 2 and 3, the combined
// spread is 2 * sqrt(0.01^2 + 0.01^2) = 2.83 %; run 3 falls 19.2 % from run 2, so it is a
// regression. For run 6, the combined spread is 2 * sqrt(0.01^2 + 0.02^2) = 4.47 %.
TEST_F(Trends, EachFigureOverTheRunsWithItsSpreadAndRegressions)
{
    Store({
        {100e6, 0.01, 0.002, 1000},
        {99e6, 0.01, 0.002, 1000},   // 1 % down, the noise is 2.8 %: no regression
        {80e6, 0.01, 0.003, 900},    // 20 % down; the latency rose; the score fell (no spread: any fall)
        {85e6, 0.01, 0.002, 950},    // better again
        {0, 0, 0.002, 950},          // this run did not measure the read speed
        {70e6, 0.02, 0.002, 950},    // against 85 (the last point that had it): 17.6 % > 4.5 %
    });
    std::string error;
    // A limit of 10 covers all six runs.
    const auto trends = Host::LoadTrends(m_File, 10, &error);
    EXPECT_EQ(error, "");
    // The keys are expected in sorted order, which is the order that iterating `trends` must yield
    // them in.
    std::vector<std::string> keys;
    for (const auto& entry : trends)
        keys.push_back(entry.first);
    // The link speed is rated, not measured: no trend.
    EXPECT_EQ(keys, (std::vector<std::string>{"score.base", "speed.read_bytes_per_second",
                                              "speed.sync_latency_seconds"}));
    // Run 5 has no read point, because its report had no read speed; run 6 is compared with run 4.
    ExpectPoints(trends.at("speed.read_bytes_per_second"), {{1, 100e6, 0.01, false},
                                                            {2, 99e6, 0.01, false},
                                                            {3, 80e6, 0.01, true},
                                                            {4, 85e6, 0.01, false},
                                                            {6, 70e6, 0.02, true}});
    ExpectPoints(trends.at("speed.sync_latency_seconds"), {{1, 0.002, 0, false},
                                                           {2, 0.002, 0, false},
                                                           {3, 0.003, 0, true},
                                                           {4, 0.002, 0, false},
                                                           {5, 0.002, 0, false},
                                                           {6, 0.002, 0, false}});
    ExpectPoints(trends.at("score.base"), {{1, 1000, 0, false},
                                           {2, 1000, 0, false},
                                           {3, 900, 0, true},
                                           {4, 950, 0, false},
                                           {5, 950, 0, false},
                                           {6, 950, 0, false}});
    // Index 2 is run 3, because the score trend has a point for every run. Its time is 1793000000
    // + 3 * 3600 = 1793010800.
    EXPECT_EQ(trends.at("score.base")[2].time, static_cast<std::time_t>(1793000000 + 3 * 3600));
}

// Three runs with a limit of 2 keep runs 2 and 3. Run 2 halves run 1's speed but is not flagged,
// because run 1 lies outside the window.
TEST_F(Trends, TheLastRunsOnly)
{
    Store({{100e6, 0.01, 0.002, 1000}, {50e6, 0.01, 0.002, 1000}, {60e6, 0.01, 0.002, 1000}});
    std::string error;
    const auto trends = Host::LoadTrends(m_File, 2, &error);
    EXPECT_EQ(error, "");
    // The first point shown has nothing before it to be compared with.
    ExpectPoints(trends.at("speed.read_bytes_per_second"), {{2, 50e6, 0.01, false}, {3, 60e6, 0.01, false}});
}

// The error is seeded with a marker, so the test can show that LoadTrends left it alone and did
// not just clear it.
TEST_F(Trends, NoHistoryYetIsNoTrendAndNoError)
{
    std::string error = "untouched";
    EXPECT_TRUE(Host::LoadTrends(m_File, 10, &error).empty());
    EXPECT_EQ(error, "untouched");
}

// The file holds only lines of plain text. LoadTrends must return no trend and an error naming the
// path and the reason.
TEST_F(Trends, AFileThatIsNoHistorySaysWhy)
{
    {
        std::ofstream garbage(m_File, std::ios::binary);
        for (int i = 0; i < 100; ++i)
            garbage << "these are someone's notes, not a database\n";
    }
    std::string error;
    EXPECT_TRUE(Host::LoadTrends(m_File, 10, &error).empty());
    EXPECT_NE(error.find(m_File + " is not a usable history (file is not a database)"), std::string::npos) << error;
}

} // namespace
