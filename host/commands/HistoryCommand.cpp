/*
 * Implements `ulmora history` and its `show` and `export` subcommands over the history database of
 * stored runs. Parsing fills one shared HistoryOptions. The subcommands' callbacks only mark which
 * one was chosen, and the parent's action then calls ShowRun, Export or ListRuns. Each opens the
 * file through OpenHistory, which takes a missing file as an empty history, and writes its result
 * to stdout. ListRuns writes the newest runs as a table or JSON with the figures moved since the
 * run before. ShowRun writes one stored report again, in a chosen format, with an optional HTML
 * page. Export writes CSV rows of the probes' values or the judges' findings.
 */
#include "HistoryCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../Output.h"
#include "../Terminal.h"
#include "../history/Figures.h"
#include "../history/History.h"
#include "../history/HistoryFile.h"
#include "../history/StoredReport.h"
#include "../history/Trends.h"
#include "../report/Formats.h"
#include "../report/HtmlReport.h"

namespace Host {
namespace {

using nlohmann::json;

// Every option of `history`, `show` and `export` writes into this one shared instance; the two
// chosen flags tell the action which of the three to run.
struct HistoryOptions {
    std::string file;  // --history FILE; empty: the user's own
    // The number of newest runs ListRuns shows. kCount keeps it from 1 to 1000000000, so limit + 1
    // cannot overflow an int.
    int limit = 20;
    bool json = false;
    // show
    std::string run;
    std::string format = "human";
    // show's --json and --plain, turned together with --format into one format by ChosenFormat.
    bool showJson = false;
    bool showPlain = false;
    std::string html;  // show --html FILE
    // Set by show's callback, and exportChosen by export's, when that subcommand was given.
    bool showChosen = false;
    // export
    bool csv = false;
    bool findings = false;
    // 0 unless export's --limit is given; it is passed to History::Rows as it stands.
    int exportLimit = 0;
    bool exportChosen = false;
};

// Opens the history to read. Returns -1 when it is open (or Missing when
// `missing` may be), else the exit status of the problem, said on stderr.
int OpenHistory(const HistoryOptions& options, History* history, std::string* path, bool* missing)
{
    std::string error;
    *path = options.file.empty() ? DefaultHistoryFile(&error) : options.file;
    // An empty path means DefaultHistoryFile could not name one; its error says why.
    if (path->empty()) {
        Complain("history: " + error);
        return kExitCannotWrite;
    }
    const HistoryResult opened = history->OpenToRead(*path, &error);
    *missing = opened == HistoryResult::Missing;
    // A file that does not exist yet is no failure: the callers print an empty result for it.
    // Callers go on only when the return is below 0, so -1 cannot be mistaken for a status.
    if (opened == HistoryResult::Ok || opened == HistoryResult::Missing)
        return -1;
    Complain("history: " + error);
    return kExitCannotWrite;
}

std::string Percent(double ratio)
{
    char text[32];
    // Signed, with one decimal and a space before the percent sign: a ratio of -0.125 gives "-12.5
    // %".
    std::snprintf(text, sizeof text, "%+.1f %%", ratio * 100.0);
    return text;
}

std::string NumberText(double value)
{
    // The number as the json library dumps it, so a NaN or an infinity comes out as null.
    return json(value).dump();
}

std::string Shown(const Figure& figure)
{
    return HumanValue(figure.unit, NumberText(figure.value));
}

// "1980 ±3.0 %", or the value alone when the run gave no spread.
std::string WithSpread(const Figure& figure)
{
    std::string text = Shown(figure);
    // A spread of 0 or less shows the value alone; a spread of 0.03 appends " ±3.0 %".
    if (figure.spread > 0) {
        char spread[32];
        std::snprintf(spread, sizeof spread, " \xC2\xB1%.1f %%", figure.spread * 100.0);
        text += spread;
    }
    return text;
}

// Characters, not bytes: "±" takes one column.
size_t Width(const std::string& text)
{
    size_t shown = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++shown;
    return shown;
}

std::string PadColumn(const std::string& text, size_t width)
{
    const size_t shown = Width(text);
    // Text already as wide as `width`, or wider, is returned whole, never cut.
    return shown >= width ? text : text + std::string(width - shown, ' ');
}

// One listed run. `run` and `score` point into ListRuns' `runs` and `figures`, which are complete
// before any Line is made, so the pointers stay valid while the lines are printed.
struct Line {
    const StoredRun* run;
    bool first;  // no run before it in the history
    const Figure* score;
    std::vector<FigureMove> moved;
};

json FigureJson(const Figure& figure)
{
    // spread_ratio stays a ratio, 0.03 for 3 %: the JSON keeps the raw numbers that the table
    // turns into text.
    return {{"value", figure.value}, {"spread_ratio", figure.spread}, {"unit", figure.unit}};
}

int ListRuns(const GlobalOptions& globals, const HistoryOptions& options)
{
    History history;
    std::string path;
    bool missing = false;
    const int problem = OpenHistory(options, &history, &path, &missing);
    if (problem >= 0)
        return problem;
    // With a missing file `runs` stays empty, and only an empty list or the note further on is
    // written.
    std::vector<StoredRun> runs;
    std::string error;
    // One run more than shown: the first shown is compared with it.
    if (!missing && history.Latest(options.limit + 1, &runs, &error) != HistoryResult::Ok) {
        Complain("history: " + error);
        return kExitCannotWrite;
    }
    std::vector<std::map<std::string, Figure>> figures;
    for (const StoredRun& run : runs) {
        try {
            // A stored report that no longer parses gives an empty map, so its run is still
            // listed, with no score.
            figures.push_back(MeasuredFigures(json::parse(run.report)));
        } catch (const json::exception&) {
            figures.emplace_back();
        }
    }
    // Runs come oldest first, each compared with the one before it. When more than the limit came
    // back, index 0 is only the first row's comparison base: with --limit 20 and 21 runs returned,
    // the rows are indexes 1 to 20. With only 15 runs stored, all 15 are shown and index 0 is the
    // history's first run.
    const size_t firstShown = runs.size() > static_cast<size_t>(options.limit) ? 1 : 0;
    std::vector<Line> lines;
    for (size_t i = firstShown; i < runs.size(); ++i) {
        Line line{&runs[i], i == 0, nullptr, {}};
        // The base score is the figure keyed "score.base"; a run without it shows "-" in the table
        // and null in JSON.
        const auto score = figures[i].find("score.base");
        if (score != figures[i].end())
            line.score = &score->second;
        if (i > 0)
            line.moved = MovedFigures(figures[i - 1], figures[i], 0.0);
        lines.push_back(line);
    }

    if (options.json) {
        json list = json::array();
        for (const Line& line : lines) {
            json moved = json::array();
            for (const FigureMove& move : line.moved) {
                // Relative change, null when the earlier value is 0: 100 -> 90 gives -0.1.
                const double change = move.before.value != 0 ? move.after.value / move.before.value - 1.0 : 0.0;
                moved.push_back({{"key", move.key},
                                 {"before", FigureJson(move.before)},
                                 {"after", FigureJson(move.after)},
                                 {"change_ratio", move.before.value != 0 ? json(change) : json(nullptr)},
                                 {"direction", move.Direction()}});
            }
            const StoredRun& run = *line.run;
            list.push_back({{"id", run.id},
                            {"started", run.started},
                            {"started_unix_seconds", run.startedUnixSeconds},
                            {"host", run.host.empty() ? json(nullptr) : json(run.host)},
                            {"tool_version", run.toolVersion},
                            {"library_version", run.libraryVersion},
                            {"answer", run.answer},
                            {"status", run.status},
                            {"duration_seconds", run.durationSeconds},
                            {"base_score", line.score != nullptr ? FigureJson(*line.score) : json(nullptr)},
                            {"first", line.first},
                            {"moved", moved}});
        }
        json document = {{"schema", "ulmora.history/1"}, {"file", path}, {"runs", list}};
        return WriteOut(document.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
    }

    // The JSON document is written even with no runs. The table's empty case only says so on
    // stderr and still returns kExitOk.
    if (lines.empty()) {
        Complain("no runs are stored in " + path + " yet; each 'ulmora run' adds one");
        return kExitOk;
    }
    const bool colour = UseColour(globals.color, stdout);
    // Wraps the text in the ANSI colour code (31 red for worse, 32 green for better) and a reset,
    // or leaves it plain when UseColour declines stdout.
    const auto paint = [colour](const char* code, const std::string& text) {
        return colour ? std::string("\x1b[") + code + "m" + text + "\x1b[0m" : text;
    };
    std::vector<std::vector<std::string>> cells;
    for (const Line& line : lines) {
        std::string started = line.run->started;
        // The stored start time's T separator becomes a space and a final Z is dropped; the
        // heading already says UTC.
        std::replace(started.begin(), started.end(), 'T', ' ');
        if (!started.empty() && started.back() == 'Z')
            started.pop_back();
        std::string moved;
        if (line.first) {
            moved = "(the first run kept)";
        } else if (line.moved.empty()) {
            moved = "nothing beyond its noise";
        } else {
            for (const FigureMove& move : line.moved) {
                const std::string direction = move.Direction();
                std::string item = Printable(move.key) + " " + Shown(move.before) + " -> " + Shown(move.after);
                // No percentage when the earlier value is 0, which would divide by zero.
                if (move.before.value != 0)
                    item += " (" + Percent(move.after.value / move.before.value - 1.0) + ", " + direction + ")";
                else
                    item += " (" + direction + ")";
                if (direction == "worse")
                    item = paint("31", item);
                else if (direction == "better")
                    item = paint("32", item);
                moved += (moved.empty() ? "" : "; ") + item;
            }
        }
        // A history may come from elsewhere: its texts reach the terminal escaped.
        cells.push_back({std::to_string(line.run->id), Printable(started),
                         std::to_string(line.run->answer) + " " + Printable(line.run->status),
                         line.score != nullptr ? WithSpread(*line.score) : "-", moved});
    }
    const std::vector<std::string> heading = {"RUN", "STARTED (UTC)", "ANSWER", "BASE SCORE",
                                              "MOVED SINCE THE RUN BEFORE"};
    std::vector<size_t> widths(heading.size(), 0);
    // Every column but the last gets the width of its widest cell or heading; the last holds the
    // painted moves and is left unpadded.
    for (size_t column = 0; column + 1 < heading.size(); ++column) {
        widths[column] = heading[column].size();
        for (const auto& row : cells)
            widths[column] = std::max(widths[column], Width(row[column]));
    }
    std::string text;
    const auto add = [&](const std::vector<std::string>& row) {
        std::string out;
        for (size_t column = 0; column < row.size(); ++column)
            out += column + 1 < row.size() ? PadColumn(row[column], widths[column] + 2) : row[column];
        text += out + "\n";
    };
    add(heading);
    for (const auto& row : cells)
        add(row);
    return WriteOut(text);
}

int ShowRun(const GlobalOptions& globals, const HistoryOptions& options)
{
    History history;
    std::string path;
    bool missing = false;
    const int problem = OpenHistory(options, &history, &path, &missing);
    if (problem >= 0)
        return problem;
    StoredRun run;
    std::string error;
    // A missing file is answered as Missing without searching it.
    const HistoryResult found = missing ? HistoryResult::Missing : history.Find(options.run, &run, &error);
    // An unknown run, or an empty history, is a usage error; other failures of the history give
    // kExitCannotWrite.
    if (found == HistoryResult::Missing) {
        Complain("history show: " + (missing ? path + " holds no runs yet" : error));
        return kExitUsage;
    }
    if (found != HistoryResult::Ok) {
        Complain("history show: " + error);
        return kExitCannotWrite;
    }
    const std::string format = ChosenFormat(options.format, options.showJson, options.showPlain);
    Report report;
    HostDatabase database;
    // The report is rebuilt from the stored JSON once. The json format does not need it, so a run
    // whose document cannot be rebuilt can still be printed as stored.
    const bool rebuilt = ReportFromJson(run.report, &report, &database, &error);
    int status = kExitOk;
    if (!options.html.empty()) {
        // The page of that run, charting the runs up to it: what it looked
        // like on the day, not what came after.
        std::string trendError;
        // Trends are loaded only for a rebuilt report and only up to this run's id; a trend
        // failure is said but does not stop the page.
        const Trends trends = rebuilt ? LoadTrends(path, kTrendRuns, &trendError, run.id) : Trends();
        if (!trendError.empty())
            Complain("history show: the page has no trends: " + trendError);
        if (!rebuilt) {
            Complain("history show: run " + std::to_string(run.id) + " in " + path + ": " + error);
            return kExitSoftware;
        }
        // The page is written before the chosen format, so a page that fails leaves status
        // kExitCannotWrite while the report is still printed.
        if (!WriteFileAtomically(options.html, HtmlReport(report, trends), &error)) {
            Complain("history show: cannot write the HTML report: " + error);
            status = kExitCannotWrite;
        }
    }
    // The stored document itself: what the run printed, byte for byte.
    if (format == "json") {
        const int written = WriteOut(run.report);
        return written != kExitOk ? written : status;
    }
    if (!rebuilt) {
        Complain("history show: run " + std::to_string(run.id) + " in " + path + ": " + error);
        return kExitSoftware;
    }
    int written = kExitOk;
    if (format == "plain") {
        written = WriteOut(PlainReport(report));
    } else if (format == "plugin") {
        // The monitoring-plugin interface: the exit status is the line's.
        int answer = 0;
        const std::string line = MonitoringPluginReport(report, &answer);
        written = WriteOut(line, answer);
    } else {
        written = WriteOut(HumanReport(report, UseColour(globals.color, stdout)));
    }
    // A page that could not be written outweighs a plug-in line's status.
    return status != kExitOk ? status : written;
}

// A CSV field (RFC 4180): quoted where it holds a comma, a quote or a line
// break. A text that a spreadsheet would take for a formula (=, +, -, @ at
// its start) is kept as text with a leading apostrophe; numbers are not.
std::string CsvField(const std::string& text, bool isText)
{
    std::string out = text;
    // A guarded text gets a leading apostrophe: "=SUM(A1)" becomes "'=SUM(A1)". Texts starting
    // with a tab or a carriage return are guarded too.
    if (isText && !out.empty() && std::string("=+-@\t\r").find(out[0]) != std::string::npos)
        out.insert(0, "'");
    if (out.find_first_of(",\"\r\n") == std::string::npos)
        return out;
    // Quotes inside are doubled: a,"b" becomes "a,""b""".
    std::string quoted = "\"";
    for (const char c : out)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

int Export(const HistoryOptions& options)
{
    History history;
    std::string path;
    bool missing = false;
    const int problem = OpenHistory(options, &history, &path, &missing);
    if (problem >= 0)
        return problem;
    // Columns, then the query; the column after the last shown one, where
    // there is one, tells whether the value before it is a number.
    const std::vector<std::string> values = {"run", "started", "host", "probe", "key", "index", "value", "unit"};
    // The ninth selected column is 1 when the value was stored as a number; the row callback reads
    // it to choose the guard and does not write it.
    const char* valuesQuery =
        "SELECT r.id, r.started, r.host, v.probe, v.key, v.idx, v.value, v.unit, v.number IS NOT NULL "
        "FROM probe_values v JOIN runs r ON r.id = v.run WHERE r.id >= ?1 ORDER BY r.id, v.rowid";
    const std::vector<std::string> findings = {"run", "started", "host", "judge", "key", "label", "status",
                                               "measured", "minimum", "recommended", "maximum", "unit", "note"};
    const char* findingsQuery =
        "SELECT r.id, r.started, r.host, f.judge, f.key, f.label, f.status, f.measured, f.minimum, "
        "f.recommended, f.maximum, f.unit, f.note FROM findings f JOIN runs r ON r.id = f.run "
        "WHERE r.id >= ?1 ORDER BY r.id, f.rowid";
    const std::vector<std::string>& columns = options.findings ? findings : values;
    // Which columns are numbers, never guarded as formulas.
    const std::vector<int> numeric = options.findings ? std::vector<int>{0, 7, 8, 9, 10} : std::vector<int>{0, 5};

    std::string text;
    for (size_t i = 0; i < columns.size(); ++i)
        text += (i ? "," : "") + columns[i];
    text += "\r\n";
    std::string error;
    const auto each = [&](const std::vector<std::string>& row, const std::vector<bool>&) {
        for (size_t i = 0; i < columns.size(); ++i) {
            bool isText = std::find(numeric.begin(), numeric.end(), static_cast<int>(i)) == numeric.end();
            // A probe value is a number where the report gave one.
            if (!options.findings && i == 6)
                isText = row[8] != "1";
            text += (i ? "," : "") + CsvField(row[i], isText);
        }
        text += "\r\n";
    };
    // A missing file gives the header line alone.
    if (!missing &&
        history.Rows(options.findings ? findingsQuery : valuesQuery, options.exportLimit, each, &error) !=
            HistoryResult::Ok) {
        Complain("history export: " + error);
        return kExitCannotWrite;
    }
    return WriteOut(text);
}

} // namespace

// Outside the anonymous namespace, so diff's --history option uses the same check; an empty
// returned text means the value passes.
const OptionCheck kFileName = [](const std::string& text) {
    return text.empty() ? std::string("a file name is needed, not an empty one") : std::string();
};

namespace {

// A count of runs: 1 up to a billion.
const OptionCheck kCount = [](const std::string& text) {
    char* end = nullptr;
    // The whole text must be a base-10 number: "12x", "" and "0" are refused. A value too large
    // for long long saturates and fails the upper bound.
    const long long count = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || count < 1 || count > 1000000000)
        return std::string("a whole number from 1 to 1000000000 is needed, not " + text);
    return std::string();
};

} // namespace

void AddHistoryCommand(CommandLine& app, const GlobalOptions& globals, CommandAction* action)
{
    auto options = std::make_shared<HistoryOptions>();
    CommandLine* command = app.add_subcommand("history", "List the stored runs, show one, or export them");
    command->add_option("--history", options->file, "The history file (default: the user's own, named below)")
        ->type_name("FILE")
        ->check(kFileName);
    command->add_option("--limit", options->limit, "Show the newest N runs (default 20)")
        ->check(kCount)
        ->type_name("N");
    command->add_flag("--json", options->json, "One JSON document (schema ulmora.history/1)");
    // At most one of show and export; with neither, the runs are listed.
    command->require_subcommand(0, 1);

    CommandLine* show = command->add_subcommand("show", "Show a stored run's report again");
    // Options that show does not know pass on to `history`, so `history show last --history FILE`
    // reads that file.
    show->fallthrough();
    show->add_option("RUN", options->run, "The run's number, last, or previous (the run before the last)")
        ->required();
    show->add_option("--format", options->format, "Report format: human (default), json, plain, plugin")
        ->check(OneOf({"human", "json", "plain", "plugin"}))
        ->type_name("FORMAT");
    CommandOption* json = show->add_flag("--json", options->showJson,
                                         "The stored JSON document, byte for byte as the run printed it");
    CommandOption* plain = show->add_flag("--plain", options->showPlain, "key<TAB>value lines");
    // --json and --plain cannot be given together; ChosenFormat weighs them against --format.
    json->excludes(plain);
    show->add_option("--html", options->html,
                     "Also write the run's HTML page, with the trends of the runs up to it (replaced atomically)")
        ->check(kFileName)
        ->type_name("FILE");
    show->callback([options]() { options->showChosen = true; });

    CommandLine* exporter = command->add_subcommand("export", "Export the stored runs for spreadsheets");
    exporter->fallthrough();
    exporter->add_flag("--csv", options->csv, "Comma-separated values (RFC 4180), one row per value")
        ->required();
    exporter->add_flag("--findings", options->findings, "The judges' findings instead of the probes' values");
    exporter->add_option("--limit", options->exportLimit, "Only the newest N runs (default: all)")
        ->check(kCount)
        ->type_name("N");
    exporter->callback([options]() { options->exportChosen = true; });

    command->footer(
        "The history is $XDG_DATA_HOME/ulmora/history.sqlite3 (else ~/.local/share/ulmora/),\n"
        "%LOCALAPPDATA%\\Ulmora\\history.sqlite3 on Windows; every 'ulmora run' that finishes adds\n"
        "its run. A figure moved when it changed by more than two combined standard deviations\n"
        "of the two runs' spreads. Exit status: 0 (show --format=plugin: the line's, 0-3);\n"
        "64 for an unknown run; 74 when the history cannot be read or show's --html page\n"
        "cannot be written.");
    // The subcommands' callbacks have run by the time the action does.
    command->callback([action, &globals, options]() {
        *action = [&globals, options]() {
            // show is checked before export; require_subcommand lets at most one of them be set.
            if (options->showChosen)
                return ShowRun(globals, *options);
            if (options->exportChosen)
                return Export(*options);
            return ListRuns(globals, *options);
        };
    });
}

} // namespace Host
