#include "commands/RunCommand.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>


#include "JudgeSettings.h"
#include "ModuleCatalogue.h"
#include "ModuleFolders.h"
#include "Output.h"
#include "profiles/Profiles.h"
#include "Terminal.h"
#include "commands/HistoryCommand.h"
#include "history/HistoryFile.h"
#include "history/Record.h"
#include "history/Trends.h"
#include "report/Formats.h"
#include "report/HtmlReport.h"
#include "run/RunSession.h"
#include "supervisor/RunSupervisor.h"

namespace Host {

namespace {

// A time limit in seconds: 0 (none) up to about 31 years, which a clock
// can still add to the present.
const OptionCheck kSeconds = [](const std::string& text) {
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
        return std::string("a number of seconds from 0 (no limit) to 1e9 is needed, not " + text);
    return std::string();
};

// How many runs a history keeps: 1 up to a billion.
const OptionCheck kKeep = [](const std::string& text) {
    char* end = nullptr;
    const long long count = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || count < 1 || count > 1000000000)
        return std::string("a whole number from 1 to 1000000000 is needed, not " + text);
    return std::string();
};

// An empty profile (an unset variable in a script) would otherwise mean the
// stored settings, and the verdict would answer another question.
const OptionCheck kProfileName = [](const std::string& text) {
    return text.empty() ? std::string("a profile name or file is needed, not an empty one") : std::string();
};

struct RunOptions {
    std::string format = "human";
    bool json = false;
    bool plain = false;
    std::string prometheus;
    std::string html;
    std::string log;
    RunLimits limits;
    bool inProcess = false;
    bool noHistory = false;
    std::string history;  // empty: the user's own
    int keep = 1000;
    std::string profile;  // NAME or FILE; empty: the stored settings
};

// Reads the profile and hands its settings (over the judges' defaults, not
// the stored ones) to the judges of this run through the run's settings
// variable; nothing is stored. A status other than 0 when the profile cannot
// be used: the run must not go ahead with thresholds the user did not ask for.
int UseProfile(const GlobalOptions& globals, const std::string& profile, std::string* shown)
{
    std::string error;
    const std::string file = ResolveProfile(profile, &error);
    if (file.empty()) {
        Complain("run --profile: " + error);
        return kExitNoModules;
    }
    const int folders = CheckModuleFolders(globals);
    if (folders != kExitOk)
        return folders;
    JudgeSettings settings;
    if (!settings.Load(&error)) {
        Complain(error);
        return kExitSoftware;
    }
    if (settings.Judges().empty()) {
        Complain("no judge module (*.intr) found under " + ExecutableDirectory());
        return kExitNoModules;
    }
    std::vector<Change> changes;
    std::vector<ProfileError> errors;
    int applied = 0;
    if (!ReadProfileChanges(file, settings, &changes, &errors, &applied)) {
        std::fputs(ProfileErrorText(file, errors).c_str(), stderr);
        Complain("run --profile: nothing was run: " + file + " cannot be used as it is");
        return kExitUsage;
    }
    if (!SetRunSettings(RunSettingsText(settings.Judges()))) {
        Complain("run --profile: the settings of " + file + " cannot be handed to the judges");
        return kExitSoftware;
    }
    *shown = file == profile ? file : profile + " (" + file + ")";
    return kExitOk;
}

int RunCommand(const GlobalOptions& globals, const RunOptions& options)
{
    const std::string format = ChosenFormat(options.format, options.json, options.plain);

    RunSettings settings;
    if (!options.profile.empty()) {
        const int used = UseProfile(globals, options.profile, &settings.profile);
        if (used != kExitOk)
            return used;
    }
    settings.logPath = options.log;
    const char* term = std::getenv("TERM");
    settings.progress = IsTerminal(stderr) && !(term != nullptr && std::string(term) == "dumb");
    settings.colour = UseColour(globals.color, stderr);

    Report report;
    HostDatabase database;
    RunSession session(globals, settings);
    int failed = -1;
    if (options.inProcess) {
        TerminalEvents events(settings);
        failed = session.Run(&report, events);
    } else {
        failed = SuperviseRun(globals, settings, options.limits, &report, &database);
    }
    if (failed >= 0)
        return failed;
    report.profile = settings.profile;
    if (report.Failed()) {
        // A run that did not finish still gets its report, in which the
        // failure stands in for the judges' answer; no textfile says otherwise.
        Complain(report.failure.message);
        if (report.failure.kind == "probe-timeout")
            Complain("a slower probe needs a longer --probe-timeout (0: no limit)");
        else if (report.failure.kind == "timeout")
            Complain("a slower run needs a longer --timeout (0: no limit)");
    }

    std::string text;
    int status = report.Failed() ? static_cast<int>(kExitSoftware) : AnswerStatus(report.answer);
    if (format == "json")
        text = JsonReport(report);
    else if (format == "plain")
        text = PlainReport(report);
    else if (format == "plugin")
        text = MonitoringPluginReport(report, &status);
    else
        text = HumanReport(report, UseColour(globals.color, stdout));
    if (!WriteStdout(text)) {
        std::fputs("ulmora: cannot write the report to stdout\n", stderr);
        status = kExitCannotWrite;
    }
    // After the report: a textfile that cannot be written must not cost the
    // user the report of the run that was made. A run that did not finish
    // leaves the last good textfile as it was.
    if (!options.prometheus.empty() && !report.Failed()) {
        std::string error;
        if (!WriteFileAtomically(options.prometheus, PrometheusReport(report), &error)) {
            std::fprintf(stderr, "ulmora: cannot write the Prometheus file: %s\n", error.c_str());
            status = kExitCannotWrite;
        }
    }
    // Then the history: a run that finished is kept whatever its answer.
    // The stored document is the JSON report, so `history show --json`
    // gives back what `run --json` printed.
    bool stored = false;
    std::string historyFile;
    if (!options.noHistory && !report.Failed())
        status = RecordRun(options.history, format == "json" ? text : JsonReport(report), options.keep, status,
                           &stored, &historyFile);
    // A person's page: written for a run that did not finish too, since it
    // says what happened. Its trends come from the history this run went
    // to, this run the last point; a history that could not take the run
    // (said above) gives none.
    if (!options.html.empty()) {
        Trends trends;
        std::string error;
        if (!options.noHistory && report.Failed())
            historyFile = options.history.empty() ? DefaultHistoryFile(&error) : options.history;
        if (!options.noHistory && (stored || report.Failed()) && !historyFile.empty()) {
            trends = LoadTrends(historyFile, kTrendRuns, &error);
            if (!error.empty())
                Complain("the HTML report has no trends: " + error);
        }
        error.clear();
        if (!WriteFileAtomically(options.html, HtmlReport(report, trends), &error)) {
            std::fprintf(stderr, "ulmora: cannot write the HTML report: %s\n", error.c_str());
            status = kExitCannotWrite;
        }
    }
    // The report stands; the judges' record of it was lost (said on stderr).
    if (!report.saveProblem.empty())
        return kExitCannotWrite;
    return status;
}

} // namespace

void AddRunCommand(CommandLine& app, const GlobalOptions& globals, CommandAction* action)
{
    auto options = std::make_shared<RunOptions>();
    CommandLine* run = app.add_subcommand(
        "run", "Run every probe and judge and report (the default command)");
    run->add_option("--format", options->format,
                    "Report format: human (default), json, plain, plugin")
        ->check(OneOf({"human", "json", "plain", "plugin"}))
        ->type_name("FORMAT");
    CommandOption* json =
        run->add_flag("--json", options->json, "One JSON document (schema ulmora.report/1)");
    CommandOption* plain = run->add_flag(
        "--plain", options->plain, "key<TAB>value lines; tab, newline and backslash escaped");
    json->excludes(plain);
    run->add_option("--prometheus", options->prometheus,
                    "Also write the results as a node_exporter textfile (replaced atomically)")
        ->type_name("FILE");
    run->add_option("--html", options->html,
                    "Also write the report as one self-contained HTML page (replaced atomically)")
        ->check(kFileName)
        ->type_name("FILE");
    run->add_option("--log", options->log, "Write the library's log to FILE (emptied first)")
        ->type_name("FILE");
    run->add_option("--timeout", options->limits.runSeconds,
                    "Stop a run that takes longer than SECONDS (default 600; 0: no limit)")
        ->check(kSeconds)
        ->type_name("SECONDS");
    run->add_option("--probe-timeout", options->limits.probeSeconds,
                    "Stop a run when one probe takes longer than SECONDS (default 120; 0: no limit)")
        ->check(kSeconds)
        ->type_name("SECONDS");
    CommandOption* noHistory =
        run->add_flag("--no-history", options->noHistory, "Do not store this run in the history");
    run->add_option("--history", options->history,
                    "Store the run in FILE instead of the user's history (ulmora history --help)")
        ->type_name("FILE")
        ->check(kFileName)
        ->excludes(noHistory);
    run->add_option("--keep", options->keep, "Keep the newest N runs in the history (default 1000)")
        ->check(kKeep)
        ->type_name("N");
    run->add_option("--profile", options->profile,
                    "Judge against this profile for this run only, over the judges' defaults; the "
                    "stored settings are neither used nor changed (`ulmora profiles` lists the names)")
        ->check(kProfileName)
        ->type_name("NAME|FILE");
    run->add_flag("--in-process", options->inProcess,
                  "Run the plug-ins inside this process, for a debugger: a plug-in that crashes, "
                  "hangs or exits then takes ulmora with it");
    run->callback([action, &globals, options]() {
        *action = [&globals, options]() { return RunCommand(globals, *options); };
    });
}

} // namespace Host
