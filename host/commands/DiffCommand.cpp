#include "DiffCommand.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "../Output.h"
#include "HistoryCommand.h"
#include "../history/History.h"
#include "../history/HistoryFile.h"
#include "../report/Formats.h"
#include "../report/Spread.h"

namespace Host {
namespace {

using nlohmann::json;

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Which way is better for a figure: +1 higher, -1 lower, 0 not a
// performance figure. Rates (`_per_second`) are better higher; latencies
// (`_seconds` keys with "latency" in their name) better lower. Other times,
// such as uptimes or a probe's duration, are not judged.
int BetterDirection(const std::string& key)
{
    if (EndsWith(key, "_per_second"))
        return 1;
    if (EndsWith(key, "_seconds") && key.find("latency") != std::string::npos)
        return -1;
    return 0;
}

// Deeper than any report: ulmora's own nest five levels. A file nested
// without bound would otherwise exhaust the stack while it is read.
const int kMaxDepth = 64;

struct TooDeep {};

// The text of a report: a file, or a run of the history ("last",
// "previous" or its number; a file of such a name is given as ./NAME).
// `path` becomes the name messages use. On failure returns the exit status.
int LoadReport(std::string* path, const std::string& historyFile, std::string* text, std::string* error)
{
    if (History::IsReference(*path)) {
        std::string file = historyFile.empty() ? DefaultHistoryFile(error) : historyFile;
        if (file.empty())
            return kExitCannotWrite;
        History history;
        StoredRun run;
        HistoryResult result = history.OpenToRead(file, error);
        if (result == HistoryResult::Missing) {
            *error = file + " holds no runs yet";
            return kExitUsage;
        }
        if (result == HistoryResult::Ok)
            result = history.Find(*path, &run, error);
        if (result == HistoryResult::Missing)
            return kExitUsage;
        if (result != HistoryResult::Ok)
            return kExitCannotWrite;
        *path = "run " + std::to_string(run.id);
        *text = run.report;
        return kExitOk;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + *path;
        return kExitUsage;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    *text = whole.str();
    return kExitOk;
}

// Every value of a report by key. A report has "probes", an array of
// objects (or an object by probe name) each with "values": an object of
// key -> value (an array for a key with several values).
bool ReadReport(const std::string& path, const std::string& text, std::map<std::string, json>* values,
                std::string* error)
{
    json document;
    try {
        // `depth` counts the containers around the one that starts.
        document = json::parse(text, [](int depth, json::parse_event_t event, json&) {
            if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
                depth >= kMaxDepth)
                throw TooDeep();
            return true;
        });
    } catch (const json::exception& problem) {
        *error = path + " is not valid JSON: " + problem.what();
        return false;
    } catch (const TooDeep&) {
        *error = path + " is nested more than " + std::to_string(kMaxDepth) +
                 " levels deep; it is not an ulmora report";
        return false;
    }
    if (!document.is_object() || !document.contains("schema") || !document["schema"].is_string() ||
        document["schema"].get<std::string>().compare(0, 14, "ulmora.report/") != 0) {
        *error = path + " is not an ulmora report (no \"schema\": \"ulmora.report/1\")";
        return false;
    }
    if (document["schema"] != "ulmora.report/1") {
        *error = path + " is a report of schema " + document["schema"].get<std::string>() +
                 "; this ulmora reads ulmora.report/1";
        return false;
    }
    const json& probes = document.contains("probes") ? document["probes"] : json::array();
    for (const json& probe : probes) {
        if (!probe.is_object() || !probe.contains("values"))
            continue;
        const json& entries = probe["values"];
        if (entries.is_object()) {
            for (auto entry = entries.begin(); entry != entries.end(); ++entry)
                (*values)[entry.key()] = entry.value();
        } else if (entries.is_array()) {
            for (const json& entry : entries) {
                if (entry.is_object() && entry.contains("key") && entry["key"].is_string())
                    (*values)[entry["key"].get<std::string>()] = entry.value("value", json());
            }
        }
    }
    return true;
}

// The shortest text that reads back as the same double.
std::string Number(double value)
{
    char text[64];
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// A value as the terminal shows it: a report is data from another machine,
// and its control characters must not reach the terminal raw.
std::string Shown(const json& value)
{
    if (value.is_string())
        return Printable(value.get<std::string>());
    if (value.is_number_float())
        return Number(value.get<double>());
    return Printable(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A figure's spread, `<stem>_relative_stddev_ratio` beside it (the key's
// last words taken off one at a time); 0 when the report has none.
double SpreadOf(const std::map<std::string, json>& values, const std::string& key)
{
    const size_t dot = key.rfind('.');
    std::string stem = key;
    for (size_t underscore = stem.rfind('_'); underscore != std::string::npos &&
                                               (dot == std::string::npos || underscore > dot);
         underscore = stem.rfind('_')) {
        stem.erase(underscore);
        const auto found = values.find(stem + "_relative_stddev_ratio");
        if (found != values.end() && found->second.is_number())
            return found->second.get<double>();
    }
    return 0.0;
}

int Diff(std::string oldPath, std::string newPath, const std::string& historyFile, double failAbove,
         bool failSet)
{
    std::map<std::string, json> before, after;
    std::string error, oldText, newText;
    for (auto* source : {&oldPath, &newPath}) {
        const int status = LoadReport(source, historyFile, source == &oldPath ? &oldText : &newText, &error);
        if (status != kExitOk) {
            Complain("diff: " + error);
            return status;
        }
    }
    if (!ReadReport(oldPath, oldText, &before, &error) || !ReadReport(newPath, newText, &after, &error)) {
        Complain("diff: " + error);
        return kExitUsage;
    }
    std::map<std::string, int> keys;
    for (const auto& entry : before)
        keys[entry.first] |= 1;
    for (const auto& entry : after)
        keys[entry.first] |= 2;

    std::string text;
    int worse = 0;
    for (const auto& entry : keys) {
        const std::string& key = entry.first;
        const std::string shownKey = Printable(key);
        if (entry.second == 1) {
            text += shownKey + "  " + Shown(before[key]) + " -> (gone)\n";
            continue;
        }
        if (entry.second == 2) {
            text += shownKey + "  (new) -> " + Shown(after[key]) + "\n";
            continue;
        }
        const json& a = before[key];
        const json& b = after[key];
        if (!a.is_number() || !b.is_number()) {
            if (a != b)
                text += shownKey + "  " + Shown(a) + " -> " + Shown(b) + "\n";
            continue;
        }
        const double x = a.get<double>(), y = b.get<double>();
        char change[64];
        double percent = 0;
        if (x == y) {
            std::snprintf(change, sizeof change, "0%%");
        } else if (x == 0) {
            percent = y > 0 ? HUGE_VAL : -HUGE_VAL;
            std::snprintf(change, sizeof change, "new from 0");
        } else {
            percent = (y - x) / std::fabs(x) * 100.0;
            std::snprintf(change, sizeof change, "%+.1f%%", percent);
        }
        std::string line = shownKey + "  " + Shown(a) + " -> " + Shown(b) + "  " + change;
        const int direction = BetterDirection(key);
        const double loss = direction > 0 ? -percent : direction < 0 ? percent : 0;
        // Worse only beyond what both runs measured as their noise, and
        // beyond --fail-above where it is given. A figure with neither has
        // nothing to be judged by.
        const double spreadBefore = SpreadOf(before, key), spreadAfter = SpreadOf(after, key);
        const bool measuredNoise = spreadBefore > 0 || spreadAfter > 0;
        if (direction != 0 && loss > 0 && (failSet || measuredNoise) &&
            ChangedBeyondSpread(x, y, spreadBefore, spreadAfter, failSet ? failAbove / 100.0 : 0.0)) {
            char note[96];
            if (failSet)
                std::snprintf(note, sizeof note, "  WORSE by more than %g%%", failAbove);
            else
                std::snprintf(note, sizeof note, "  WORSE");
            line += note;
            if (measuredNoise) {
                std::snprintf(note, sizeof note, " (beyond the noise of \xC2\xB1%.1f%%)",
                              200.0 * std::sqrt(spreadBefore * spreadBefore + spreadAfter * spreadAfter));
                line += note;
            }
            if (failSet)
                ++worse;
        }
        text += line + "\n";
    }
    if (worse > 0)
        text += std::to_string(worse) + " performance figure" + (worse == 1 ? "" : "s") + " got worse\n";
    return WriteOut(text, worse > 0 ? 1 : kExitOk);
}

} // namespace

void AddDiffCommand(CLI::App& app, const GlobalOptions&, CommandAction* action)
{
    CLI::App* command =
        app.add_subcommand("diff", "Compare two runs value by value: saved --json reports or stored runs");
    auto oldPath = std::make_shared<std::string>();
    auto newPath = std::make_shared<std::string>();
    auto failAbove = std::make_shared<double>(0);
    auto historyFile = std::make_shared<std::string>();
    command->add_option("OLD", *oldPath, "the earlier report: a file, or a stored run (its number, last, previous)")
        ->required();
    command->add_option("NEW", *newPath, "the later report: a file, or a stored run")->required();
    command->add_option("--history", *historyFile, "the history file the runs are read from")
        ->type_name("FILE")
        ->check(kFileName);
    CLI::Option* fail = command->add_option("--fail-above", *failAbove,
                                            "exit 1 when a performance figure got worse by more than PCT percent")
                            ->check(CLI::NonNegativeNumber);
    command->footer("OLD and NEW are files, or runs of the history: last, previous (the run before\n"
                    "the last) or a run's number (a file of such a name is given as ./NAME).\n"
                    "Performance figures: keys ending in _per_second (higher is better) and keys\n"
                    "ending in _seconds with \"latency\" in the name (lower is better). A figure is\n"
                    "WORSE only when it moved beyond two combined standard deviations of the two\n"
                    "runs' spreads (its _relative_stddev_ratio) and beyond --fail-above.\n"
                    "Exit status: 0; 1 when --fail-above is given and a figure got worse by more;\n"
                    "64 when a report cannot be read, is not an ulmora report, or is nested\n"
                    "more than 64 levels deep, or there is no such run; 74 when the history\n"
                    "cannot be read. Control characters are shown escaped (\\x1b).");
    command->callback([action, oldPath, newPath, historyFile, failAbove, fail]() {
        const bool failSet = fail->count() > 0;
        *action = [oldPath, newPath, historyFile, failAbove, failSet]() {
            return Diff(*oldPath, *newPath, *historyFile, *failAbove, failSet);
        };
    });
}

} // namespace Host
