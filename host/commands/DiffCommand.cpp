#include "DiffCommand.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "../Output.h"
#include "../history/History.h"
#include "../history/HistoryFile.h"
#include "HistoryCommand.h"
#include "../report/Formats.h"
#include "../report/Spread.h"
#include "Text.h"

namespace Host {
namespace {

using nlohmann::json;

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

// What diff compares of one report: the verdicts, the probes' statuses and
// every value by key.
struct ReportView {
    json answer;
    std::string status;
    std::string failure;                           // its message; empty when the run finished
    std::map<std::string, std::string> probeStatus;  // "NAME status"
    std::map<std::string, json> judgeAnswer;         // "LIST answer", by the judge's list name
    // "LIST KEY": the finding's status and thresholds by name.
    std::map<std::string, std::map<std::string, json>> findings;
    std::map<std::string, std::string> skipped;      // judge name -> why
    std::map<std::string, json> values;
};

std::string Text(const json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The parts of a report document; what it lacks stays empty, so that older
// and hand-made reports still compare by their values.
ReportView View(const json& document)
{
    ReportView view;
    if (document.contains("answer"))
        view.answer = document["answer"];
    view.status = Text(document.value("status", json()));
    if (document.contains("failure") && document["failure"].is_object())
        view.failure = Text(document["failure"].value("message", json()));
    const json& probes = document.contains("probes") ? document["probes"] : json::array();
    for (const json& probe : probes) {
        if (!probe.is_object())
            continue;
        const std::string name = Text(probe.value("name", json()));
        if (!name.empty() && probe.contains("status"))
            view.probeStatus[name + " status"] = Text(probe["status"]);
        for (const char* part : {"values", "invalid_values"}) {
            if (!probe.contains(part))
                continue;
            const json& entries = probe[part];
            if (entries.is_object()) {
                for (auto entry = entries.begin(); entry != entries.end(); ++entry)
                    view.values[entry.key()] = entry.value();
            } else if (entries.is_array()) {
                for (const json& entry : entries) {
                    if (entry.is_object() && entry.contains("key") && entry["key"].is_string())
                        view.values[entry["key"].get<std::string>()] = entry.value("value", json());
                }
            }
        }
    }
    const json& judges = document.contains("judges") && document["judges"].is_array() ? document["judges"]
                                                                                       : json::array();
    for (const json& judge : judges) {
        if (!judge.is_object())
            continue;
        const std::string name = Text(judge.value("name", json()));
        view.judgeAnswer[name + " answer"] = judge.value("answer", json());
        const json& findings = judge.contains("findings") && judge["findings"].is_array() ? judge["findings"]
                                                                                          : json::array();
        for (const json& finding : findings) {
            if (!finding.is_object())
                continue;
            std::map<std::string, json>& fields = view.findings[name + " " + Text(finding.value("key", json()))];
            for (const char* field : {"status", "minimum", "recommended", "maximum"})
                fields[field] = finding.value(field, json());
            if (finding.contains("status_text"))
                fields["status"] = finding["status_text"];
        }
    }
    if (document.contains("skipped_judges") && document["skipped_judges"].is_array()) {
        for (const json& judge : document["skipped_judges"])
            if (judge.is_object())
                view.skipped[Text(judge.value("name", json()))] = Text(judge.value("reason", json()));
    }
    return view;
}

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

// A report's document, or false with `error` saying why it is none.
bool ReadReport(const std::string& path, const std::string& text, json* document, std::string* error)
{
    try {
        // `depth` counts the containers around the one that starts.
        *document = json::parse(text, [](int depth, json::parse_event_t event, json&) {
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
    if (!document->is_object() || !document->contains("schema") || !(*document)["schema"].is_string() ||
        (*document)["schema"].get<std::string>().compare(0, 14, "ulmora.report/") != 0) {
        *error = path + " is not an ulmora report (no \"schema\": \"ulmora.report/1\")";
        return false;
    }
    if ((*document)["schema"] != "ulmora.report/1") {
        *error = path + " is a report of schema " + (*document)["schema"].get<std::string>() +
                 "; this ulmora reads ulmora.report/1";
        return false;
    }
    return true;
}

// The shortest text that reads back as the same double.
std::string ShortestNumber(double value)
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
    if (value.is_null())
        return "(none)";
    if (value.is_string())
        return Printable(value.get<std::string>());
    if (value.is_number_float())
        return ShortestNumber(value.get<double>());
    return Printable(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string ChangePercent(double ratio)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", ratio * 100.0);
    return text;
}

std::string AnswerText(const ReportView& view)
{
    if (view.answer.is_null())
        return "(none)";
    return Shown(view.answer) + (view.status.empty() ? "" : " (" + Printable(view.status) + ")");
}

// Lines for what is in one map and not the other, or differs, in key order.
template <class Value, class Show>
void CompareMaps(const std::map<std::string, Value>& before, const std::map<std::string, Value>& after,
                 const std::string& label, const Show& show, std::string* text)
{
    std::set<std::string> keys;
    for (const auto& entry : before)
        keys.insert(entry.first);
    for (const auto& entry : after)
        keys.insert(entry.first);
    for (const std::string& key : keys) {
        const auto a = before.find(key);
        const auto b = after.find(key);
        if (a != before.end() && b != after.end() && a->second == b->second)
            continue;
        *text += label + Printable(key) + "  " + (a == before.end() ? std::string("(new)") : show(a->second)) +
                 " -> " + (b == after.end() ? std::string("(gone)") : show(b->second)) + "\n";
    }
}

struct DiffOptions {
    double failAbove = 0;  // percent
    bool failSet = false;
    std::string history;  // the history file runs are read from; empty: the user's own
};

// The comparison of two reports, as the lines diff prints; `worse` counts
// the performance figures that got worse beyond their spread and the floor.
std::string Compare(const json& oldDocument, const json& newDocument, const DiffOptions& options, int* worse)
{
    const ReportView before = View(oldDocument);
    const ReportView after = View(newDocument);
    std::string text;
    *worse = 0;

    // The verdicts first: what a person reads a diff for.
    if (before.answer != after.answer || before.status != after.status)
        text += "answer  " + AnswerText(before) + " -> " + AnswerText(after) + "\n";
    if (before.failure != after.failure)
        text += "failure  " + (before.failure.empty() ? std::string("(none)") : Printable(before.failure)) +
                " -> " + (after.failure.empty() ? std::string("(none)") : Printable(after.failure)) + "\n";
    CompareMaps(before.judgeAnswer, after.judgeAnswer, "judge ", [](const json& v) { return Shown(v); }, &text);
    // A finding in both: each of its fields that changed (a threshold that
    // changed explains a new verdict); one in one report only: one line.
    // The findings of a judge that is in one report only are not listed:
    // its answer's line says so.
    std::map<std::string, json> findingsBefore, findingsAfter;
    const auto judgeOf = [](const ReportView& view, const std::string& finding) {
        for (const auto& judge : view.judgeAnswer) {
            const std::string name = judge.first.substr(0, judge.first.size() - 7);  // " answer"
            if (finding.compare(0, name.size() + 1, name + " ") == 0)
                return true;
        }
        return false;
    };
    for (const auto& finding : before.findings) {
        const auto other = after.findings.find(finding.first);
        if (other == after.findings.end()) {
            if (judgeOf(after, finding.first))
                findingsBefore[finding.first] = json("finding");
            continue;
        }
        for (const auto& field : finding.second)
            findingsBefore[finding.first + " " + field.first] = field.second;
        for (const auto& field : other->second)
            findingsAfter[finding.first + " " + field.first] = field.second;
    }
    for (const auto& finding : after.findings)
        if (before.findings.count(finding.first) == 0 && judgeOf(before, finding.first))
            findingsAfter[finding.first] = json("finding");
    CompareMaps(findingsBefore, findingsAfter, "judge ", [](const json& v) { return Shown(v); }, &text);
    const auto skipped = [](const std::string& why) { return "skipped (" + Printable(why) + ")"; };
    {
        std::set<std::string> names;
        for (const auto& entry : before.skipped)
            names.insert(entry.first);
        for (const auto& entry : after.skipped)
            names.insert(entry.first);
        for (const std::string& name : names) {
            const auto a = before.skipped.find(name);
            const auto b = after.skipped.find(name);
            if (a != before.skipped.end() && b != after.skipped.end() && a->second == b->second)
                continue;
            text += "judge " + Printable(name) + " run  " +
                    (a == before.skipped.end() ? std::string("not skipped") : skipped(a->second)) + " -> " +
                    (b == after.skipped.end() ? std::string("not skipped") : skipped(b->second)) + "\n";
        }
    }
    CompareMaps(before.probeStatus, after.probeStatus, "probe ",
                [](const std::string& v) { return v.empty() ? std::string("(no status)") : Printable(v); }, &text);

    // Then the values. A measured figure (one with a spread, or a
    // performance figure) counts as changed only beyond the runs' combined
    // spread and the floor; its spread and the like are shown with it.
    const double floorRatio = options.failSet ? options.failAbove / 100.0 : 0.0;
    int within = 0;
    std::set<std::string> keys;
    for (const auto& entry : before.values)
        keys.insert(entry.first);
    for (const auto& entry : after.values)
        keys.insert(entry.first);
    const auto has = [&](const std::string& key) { return before.values.count(key) || after.values.count(key); };
    for (const std::string& key : keys) {
        const std::string shownKey = Printable(key);
        const auto a = before.values.find(key);
        const auto b = after.values.find(key);
        if (IsFigureCompanion(key))
            continue;
        if (a == before.values.end()) {
            text += shownKey + "  (new) -> " + Shown(b->second) + "\n";
            continue;
        }
        if (b == after.values.end()) {
            text += shownKey + "  " + Shown(a->second) + " -> (gone)\n";
            continue;
        }
        if (!a->second.is_number() || !b->second.is_number()) {
            if (a->second != b->second)
                text += shownKey + "  " + Shown(a->second) + " -> " + Shown(b->second) + "\n";
            continue;
        }
        const double x = a->second.get<double>(), y = b->second.get<double>();
        if (x == y)
            continue;
        const int direction = BetterDirection(key);
        const std::string spreadKey = SpreadKeyOf(key, has);
        const bool figure = direction != 0 || !spreadKey.empty();
        const auto spreadIn = [&](const ReportView& view) {
            Spread spread;
            const auto found = spreadKey.empty() ? view.values.end() : view.values.find(spreadKey);
            if (found != view.values.end() && found->second.is_number()) {
                spread.known = true;
                spread.ratio = std::fabs(found->second.get<double>());
            }
            return spread;
        };
        const double combined = CombinedSpread(spreadIn(before), spreadIn(after));
        if (figure && !ChangedBeyond(x, y, combined, floorRatio)) {
            ++within;
            continue;
        }
        const double change = RelativeChange(x, y);
        char percent[64];
        if (x == 0)
            std::snprintf(percent, sizeof percent, "new from 0");
        else if (std::fabs(change) < 0.0005)
            std::snprintf(percent, sizeof percent, "%+.2g%%", change * 100.0);
        else
            std::snprintf(percent, sizeof percent, "%+.1f%%", change * 100.0);
        std::string line = shownKey + "  " + Shown(a->second) + " -> " + Shown(b->second) + "  " + percent;
        if (combined > 0)
            line += "  (beyond the runs' spread of " + ChangePercent(combined) + ")";
        const bool lost = (direction > 0 && change < 0) || (direction < 0 && change > 0);
        if (lost && options.failSet) {
            char note[64];
            std::snprintf(note, sizeof note, "  WORSE by more than %g%%", options.failAbove);
            line += note;
            ++*worse;
        }
        text += line + "\n";
    }
    if (text.empty())
        text = "no change\n";
    if (within > 0)
        text += std::to_string(within) + " measured figure" + (within == 1 ? "" : "s") +
                " moved within the runs' spread" + (options.failSet ? " or the --fail-above floor" : "") +
                " (not shown)\n";
    if (*worse > 0)
        text += std::to_string(*worse) + " performance figure" + (*worse == 1 ? "" : "s") + " got worse\n";
    return text;
}

int Diff(std::string oldPath, std::string newPath, const DiffOptions& options)
{
    json before, after;
    std::string error, oldText, newText;
    for (auto* source : {&oldPath, &newPath}) {
        const int status = LoadReport(source, options.history, source == &oldPath ? &oldText : &newText, &error);
        if (status != kExitOk) {
            Complain("diff: " + error);
            return status;
        }
    }
    if (!ReadReport(oldPath, oldText, &before, &error) || !ReadReport(newPath, newText, &after, &error)) {
        Complain("diff: " + error);
        return kExitUsage;
    }
    int worse = 0;
    const std::string text = Compare(before, after, options, &worse);
    return WriteOut(text, worse > 0 ? 1 : kExitOk);
}

} // namespace

void AddDiffCommand(CommandLine& app, const GlobalOptions&, CommandAction* action)
{
    CommandLine* command =
        app.add_subcommand("diff", "Compare two runs: saved --json reports or stored runs; what changed");
    auto oldPath = std::make_shared<std::string>();
    auto newPath = std::make_shared<std::string>();
    auto options = std::make_shared<DiffOptions>();
    command->add_option("OLD", *oldPath, "the earlier report: a file, or a stored run (its number, last, previous)")
        ->required();
    command->add_option("NEW", *newPath, "the later report: a file, or a stored run")->required();
    command->add_option("--history", options->history, "the history file the runs are read from")
        ->type_name("FILE")
        ->check(kFileName);
    CommandOption* fail = command->add_option("--fail-above", options->failAbove,
                                            "exit 1 when a performance figure got worse by more than PCT percent "
                                            "(and more than the runs' spread)")
                            ->check(NonNegativeNumber());
    command->footer("OLD and NEW are files, or runs of the history: last, previous (the run before\n"
                    "the last) or a run's number (a file of such a name is given as ./NAME).\n"
                    "Shows only what changed: the answer, the judges' answers and findings, the\n"
                    "probes' statuses, then the values. A measured figure (one whose probe reports\n"
                    "its spread, <stem>_relative_stddev_ratio, or a performance figure) counts as\n"
                    "changed only when |new/old - 1| is beyond 2*sqrt(r1^2 + r2^2), r1 and r2 the\n"
                    "two runs' spreads; --fail-above PCT is a floor below which none counts.\n"
                    "Performance figures: keys ending in _per_second (higher is better) and keys\n"
                    "ending in _seconds with \"latency\" in the name (lower is better).\n"
                    "Exit status: 0; 1 when --fail-above is given and a figure got worse by more;\n"
                    "64 when a report cannot be read, is not an ulmora report, or is nested\n"
                    "more than 64 levels deep, or there is no such run; 74 when the history\n"
                    "cannot be read. Control characters are shown escaped (\\x1b).");
    command->callback([action, oldPath, newPath, options, fail]() {
        options->failSet = fail->count() > 0;
        *action = [oldPath, newPath, options]() { return Diff(*oldPath, *newPath, *options); };
    });
}

} // namespace Host
