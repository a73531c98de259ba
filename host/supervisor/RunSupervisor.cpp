#include "supervisor/RunSupervisor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "run/LogFile.h"
#include "supervisor/Messages.h"
#include "supervisor/ModuleScan.h"
#include "supervisor/Process.h"
#include "supervisor/Watch.h"

namespace Host {

namespace {

using nlohmann::json;

Clock::duration Seconds(double seconds)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Where the run stands, from the worker's messages: which plug-in is at work
// and which one completed last.
class RunTracker {
public:
    enum Phase { Loading, Probes, Judges, Saving, Unloading, Finished };

    void Loaded(std::vector<std::string> probes, std::vector<std::string> judges)
    {
        m_Probes = std::move(probes);
        m_Judges = std::move(judges);
        m_Ran.assign(m_Judges.size(), false);
        m_Phase = m_Probes.empty() ? Judges : Probes;
        m_Since = Clock::now();
    }

    void ProbeDone(const std::string& name, int completed)
    {
        m_Completed = static_cast<size_t>(std::max(completed, 0));
        m_After = name;
        m_Since = Clock::now();
        if (m_Completed >= m_Probes.size())
            m_Phase = Judges;
    }

    // The judge at `index` answered; the next one is at work.
    void JudgeDone(int index)
    {
        if (index < 0 || static_cast<size_t>(index) >= m_Judges.size())
            return;
        m_Ran[static_cast<size_t>(index)] = true;
        m_Judged = static_cast<size_t>(index) + 1;
        m_After = m_Judges[static_cast<size_t>(index)];
    }

    void Judged() { m_Phase = Saving; }
    void UnloadingBegins() { m_Phase = Unloading; }
    void Ended() { m_Phase = Finished; }

    Phase GetPhase() const { return m_Phase; }
    bool InProbe() const { return m_Phase == Probes; }
    Clock::time_point Since() const { return m_Since; }
    const std::string& After() const { return m_After; }

    // The plug-in at work, when the phase names one.
    bool Current(std::string* kind, std::string* name) const
    {
        if (m_Phase == Probes && m_Completed < m_Probes.size()) {
            *kind = "probe";
            *name = m_Probes[m_Completed];
            return true;
        }
        if (m_Phase == Judges && m_Judged < m_Judges.size()) {
            *kind = "judge";
            *name = m_Judges[m_Judged];
            return true;
        }
        return false;
    }

    std::vector<JudgeRun> JudgeRuns() const
    {
        std::vector<JudgeRun> runs;
        for (size_t i = 0; i < m_Judges.size(); ++i)
            runs.push_back({m_Judges[i], m_Ran[i]});
        return runs;
    }

private:
    Phase m_Phase = Loading;
    std::vector<std::string> m_Probes;
    std::vector<std::string> m_Judges;
    std::vector<bool> m_Ran;  // per judge, whether it answered
    size_t m_Completed = 0;
    size_t m_Judged = 0;
    std::string m_After;
    Clock::time_point m_Since = Clock::now();
};

const char* PhaseName(RunTracker::Phase phase)
{
    switch (phase) {
    case RunTracker::Loading: return "loading";
    case RunTracker::Probes: return "probes";
    case RunTracker::Judges: return "judges";
    case RunTracker::Saving: return "saving";
    case RunTracker::Unloading: return "unloading";
    case RunTracker::Finished: return "finished";
    }
    return "";
}

// Who was at work, for a sentence: "probe 'disk-speed'", "the module FILE",
// or a description when the phase names nobody.
std::string Subject(const RunFailure& failure, RunTracker::Phase phase)
{
    if (!failure.plugin.empty()) {
        if (failure.pluginKind == "module")
            return "the module " + failure.plugin;
        return failure.pluginKind + " '" + failure.plugin + "'";
    }
    switch (phase) {
    case RunTracker::Loading: return "a module";
    case RunTracker::Probes: return "a probe";
    case RunTracker::Judges:
    case RunTracker::Saving: return "a judge";
    case RunTracker::Unloading: return "a module";
    case RunTracker::Finished: return "the worker process";
    }
    return "the worker process";
}

// When it happened, where the phase says more than "after X".
std::string When(const RunFailure& failure, RunTracker::Phase phase)
{
    switch (phase) {
    case RunTracker::Loading:
        return failure.pluginKind == "module" ? " while being loaded" : " while the modules were being loaded";
    case RunTracker::Saving: return " while the judges saved their results";
    case RunTracker::Unloading: return " while the modules were being unloaded";
    case RunTracker::Finished: return " after the run had finished";
    default: break;
    }
    return failure.after.empty() ? std::string() : " after '" + failure.after + "'";
}

std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// The values as the worker's database held them. Each key is its own format,
// with its percent signs doubled.
void Refill(HostDatabase* database, const std::map<std::string, std::vector<std::string>>& values)
{
    database->Clear();
    for (const auto& entry : values) {
        std::string format;
        for (const char c : entry.first)
            format += c == '%' ? std::string("%%") : std::string(1, c);
        for (const std::string& value : entry.second)
            database->AddString(format.c_str(), value.c_str());
    }
}

} // namespace

int SuperviseRun(const GlobalOptions& globals, const RunSettings& settings, const RunLimits& limits,
                 Report* report, HostDatabase* database)
{
    TerminalEvents terminal(settings);
    std::vector<std::string> arguments = {"run"};
    if (globals.verbose)
        arguments.push_back("verbose=1");
    if (globals.allowInsecureModules)
        arguments.push_back("insecure=1");
    if (!settings.logPath.empty())
        arguments.push_back("log=" + settings.logPath);
    if (settings.probesOnly)
        arguments.push_back("probes-only=1");
    // The profile's settings themselves reach the worker's judges in the
    // environment it inherits (host/profiles/Profiles.h); this is its name.
    if (!settings.profile.empty())
        arguments.push_back("profile=" + settings.profile);

    const Clock::time_point start = Clock::now();
    const std::time_t startedAt = std::time(nullptr);
    const Clock::time_point runDeadline =
        limits.runSeconds > 0 ? start + Seconds(limits.runSeconds) : NoDeadline();
    WorkerProcess worker;
    std::string error;
    if (!worker.Start(arguments, &error)) {
        terminal.Say(error);
        return kExitSoftware;
    }

    RunTracker tracker;
    bool ended = false, haveReport = false;
    int endStatus = kExitSoftware;
    std::map<std::string, std::vector<std::string>> values;
    const auto deadline = [&]() {
        if (limits.probeSeconds > 0 && tracker.InProbe())
            return std::min(runDeadline, tracker.Since() + Seconds(limits.probeSeconds));
        return runDeadline;
    };
    const Watched watched = Watch(worker, deadline, [&](const json& message) {
        const std::string kind = message.at("m").get<std::string>();
        if (kind == "say") {
            terminal.Say(message.at("text").get<std::string>());
        } else if (kind == "debug") {
            terminal.Debug(message.at("text").get<std::string>());
        } else if (kind == "loaded") {
            const auto probes = message.at("probes").get<std::vector<std::string>>();
            const auto judges = message.at("judges").get<std::vector<std::string>>();
            tracker.Loaded(probes, judges);
            terminal.Loaded(probes, judges);
        } else if (kind == "probe") {
            const ProbeRecord probe = message.at("probe").get<ProbeRecord>();
            const int completed = message.at("completed").get<int>();
            report->probes.push_back(probe);
            tracker.ProbeDone(probe.name, completed);
            terminal.ProbeDone(probe, completed, message.at("total").get<int>());
        } else if (kind == "judge") {
            tracker.JudgeDone(message.at("index").get<int>());
        } else if (kind == "judged") {
            tracker.Judged();
            terminal.Judged();
        } else if (kind == "unloading") {
            tracker.UnloadingBegins();
        } else if (kind == "report") {
            report->started = static_cast<std::time_t>(message.at("started").get<int64_t>());
            report->seconds = message.at("seconds").get<double>();
            report->answer = message.at("answer").get<uint32_t>();
            report->judges = message.at("judges").get<std::vector<JudgeRecord>>();
            report->settingsProblem = message.at("settings_problem").get<std::string>();
            report->saveProblem = message.at("save_problem").get<std::string>();
            values = message.at("values").get<std::map<std::string, std::vector<std::string>>>();
            haveReport = true;
            tracker.Ended();
        } else if (kind == "end") {
            endStatus = message.at("status").get<int>();
            ended = true;
            tracker.Ended();
        }
    });
    terminal.Clear();
    report->judgeRuns = tracker.JudgeRuns();

    const bool clean = watched.how == Watched::Ended && ended && watched.end.kind == ProcessEnd::Exited &&
                       watched.end.code == 0;
    if (clean && endStatus != -1)
        return endStatus;
    if (!haveReport) {
        for (const ProbeRecord& probe : report->probes)
            for (const KeyValues& entry : probe.values)
                values[entry.key].insert(values[entry.key].end(), entry.values.begin(), entry.values.end());
    }
    Refill(database, values);
    report->database = database;
    if (clean)
        return -1;

    // The worker did not finish: say who was at work and how it ended.
    RunFailure& failure = report->failure;
    const RunTracker::Phase phase = tracker.GetPhase();
    failure.phase = PhaseName(phase);
    failure.after = tracker.After();
    tracker.Current(&failure.pluginKind, &failure.plugin);
    if (watched.how == Watched::Deadline) {
        const bool probeLimit = limits.probeSeconds > 0 && tracker.InProbe() &&
                                tracker.Since() + Seconds(limits.probeSeconds) <= runDeadline;
        failure.kind = probeLimit ? "probe-timeout" : "timeout";
        failure.limitSeconds = probeLimit ? limits.probeSeconds : limits.runSeconds;
        const std::string subject = Subject(failure, phase);
        if (probeLimit)
            failure.message = subject + " ran past the probe timeout (" + SecondsText(failure.limitSeconds) + " s)" +
                              When(failure, phase) + " and was stopped";
        else
            failure.message = "the run passed its timeout (" + SecondsText(failure.limitSeconds) + " s)" +
                              (failure.plugin.empty() ? When(failure, phase)
                                                      : " in " + subject + When(failure, phase)) +
                              " and was stopped";
    } else if (watched.how == Watched::BadMessage) {
        // Only a plug-in writing into the pipe could do this.
        failure.kind = "protocol";
        failure.message = "the worker process was stopped: it sent something that is no message (" +
                          watched.problem + ") while " + Subject(failure, phase) + " was at work" +
                          When(failure, phase);
    } else {
        std::string ending = EndingText(watched.end, &failure.kind);
        if (failure.kind == "exit" && phase == RunTracker::Finished)
            ending = "exited with status " + std::to_string(watched.end.code);
        if (watched.end.kind == ProcessEnd::Signalled) {
            failure.signal = CrashName(watched.end);
            failure.signalNumber = static_cast<int>(watched.end.code);
        } else if (watched.end.kind == ProcessEnd::Exception) {
            failure.exceptionCode = watched.end.code;
        } else {
            failure.exitCode = static_cast<int>(watched.end.code);
        }
        if (phase == RunTracker::Loading) {
            // Which file it was: the catalogue loads them one by one, each in
            // a worker of its own, until one ends its worker too.
            std::vector<ModuleInfo> modules;
            std::string problem;
            const Clock::time_point scanDeadline =
                std::min(runDeadline, Clock::now() + Seconds(limits.probeSeconds > 0 ? limits.probeSeconds : 120));
            if (SupervisedInstalledModules(&modules, &problem, scanDeadline)) {
                for (const ModuleInfo& module : modules) {
                    if (EndedTheWorker(module)) {
                        failure.pluginKind = "module";
                        failure.plugin = module.path;
                        break;
                    }
                }
            }
        }
        failure.message = Subject(failure, phase) + " " + ending + When(failure, phase);
    }
    report->answer = 3;
    if (report->started == 0)
        report->started = startedAt;
    if (report->seconds == 0)
        report->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!settings.logPath.empty()) {
        LogFile log;
        std::string ignored;
        if (log.Open(settings.logPath, &ignored, true)) {
            log.Note(failure.message);
            log.Close();
        }
    }
    return -1;
}

} // namespace Host
