#include "run/RunSession.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "JudgeSettings.h"
#include "ModuleFolders.h"
#include "run/LogFile.h"
#include "ulmora/Ulmora.h"

namespace Host {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string NameOf(PluginManagerAPI::IPluginDescriptor* descriptor)
{
    const char* name = descriptor != nullptr ? descriptor->GetName() : nullptr;
    return name != nullptr ? name : "";
}

// Follows the run: after each completed probe it files the values added
// since the one before under it and tells the events.
class RunObserver : public Ulmora::TestManager::TestObserver {
public:
    RunObserver(HostDatabase& database, RunEvents& events, Report& report)
        : m_Database(database), m_Events(events), m_Report(report)
    {
    }

    // The run list as the manager gives it before the run.
    void Start(Ulmora::TestManager& manager)
    {
        m_Last = Clock::now();
        m_Total = manager.GetNumTests();
        m_Next = m_Total > 0 ? NameOf(manager.GetTest(0)) : std::string();
    }

    void OnTestCompleted(Ulmora::TestManager* manager) override
    {
        const double seconds = SecondsSince(m_Last);
        m_Last = Clock::now();
        m_Total = manager->GetNumTests();
        m_Completed = manager->GetNumTestCompleted();
        ProbeRecord probe;
        if (Ulmora::ITestDescriptor* test = manager->GetTest(m_Completed > 0 ? m_Completed - 1 : 0)) {
            probe.name = NameOf(test);
            probe.id = test->GetPluginID().GetID();
            probe.version = test->GetVersion();
        }
        m_Next = NameOf(manager->GetTest(m_Completed));
        probe.seconds = seconds;
        probe.values = m_Database.TakeShare();
        m_Report.probes.push_back(probe);
        m_Events.ProbeDone(probe, m_Completed, m_Total);
    }

    // Where the run stood when it failed, in words.
    std::string Where() const
    {
        if (m_Total == 0)
            return "during the first probe (before any probe completed)";
        if (m_Completed < m_Total) {
            std::string where = "during the probe '" + m_Next + "' (probe " +
                                std::to_string(m_Completed + 1) + " of " + std::to_string(m_Total);
            if (!m_Report.probes.empty())
                where += ", after '" + m_Report.probes.back().name + "'";
            return where + ")";
        }
        return "while the judges were judging (after all " + std::to_string(m_Total) +
               " probes had completed)";
    }

private:
    HostDatabase& m_Database;
    RunEvents& m_Events;
    Report& m_Report;
    Clock::time_point m_Last = Clock::now();
    int m_Total = 0;
    int m_Completed = 0;
    std::string m_Next;
};

// Follows the judges: the interpreter manager logs a line after each one
// that answered, naming its identifier. A judge that makes no instance is
// passed over without a line, so the identifier, not a count, tells which
// judge it was.
class JudgeCounter : public Log::ILogOutput {
public:
    explicit JudgeCounter(RunEvents& events) : m_Events(events) {}

    // The judges' identifiers in the order they are asked.
    void Expect(std::vector<uint32_t> ids)
    {
        m_IDs = std::move(ids);
        m_Ran.assign(m_IDs.size(), false);
    }

    void Write(int, const char* module, const time_t*, const char* text) override
    {
        static const char kPrefix[] = "Interpreter(ID=";
        static const char kSuffix[] = ") ran with success.";
        if (module == nullptr || text == nullptr ||
            std::strcmp(module, "Ulmora::InterpreterManager") != 0)
            return;
        const size_t length = std::strlen(text);
        const size_t suffix = sizeof kSuffix - 1;
        if (std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0 || length < suffix ||
            std::strcmp(text + length - suffix, kSuffix) != 0)
            return;
        // Written with %d: identifiers above 2^31 come out negative.
        const long long number = std::strtoll(text + sizeof kPrefix - 1, nullptr, 10);
        const uint32_t id = static_cast<uint32_t>(static_cast<int32_t>(number));
        for (size_t i = 0; i < m_IDs.size(); ++i) {
            if (m_IDs[i] == id && !m_Ran[i]) {
                m_Ran[i] = true;
                m_Events.JudgeDone(static_cast<int>(i));
                return;
            }
        }
    }

    bool Ran(size_t index) const { return index < m_Ran.size() && m_Ran[index]; }

private:
    RunEvents& m_Events;
    std::vector<uint32_t> m_IDs;
    std::vector<bool> m_Ran;
};

// The plug-in managers' diagnostic lines: kept for error messages, and shown
// as they come with --verbose.
struct DebugLines {
    RunEvents* echo = nullptr;
    std::vector<std::string> lines;

    static void Handle(const char* text, void* context)
    {
        DebugLines* self = static_cast<DebugLines*>(context);
        self->lines.emplace_back(text != nullptr ? text : "");
        if (self->echo != nullptr)
            self->echo->Debug(self->lines.back());
    }

    // The loader's reason for the last module that failed to load.
    std::string LastLoadFailure() const { return LastAfter("Failed to load module: "); }

    // The file of the last module that threw while offering its plug-ins.
    std::string LastThrowingModule() const { return LastAfter("Module threw while offering its plugins: "); }

    // The rest of the last line that starts with `prefix`, without its line
    // end; empty when there is none.
    std::string LastAfter(const std::string& prefix) const
    {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->compare(0, prefix.size(), prefix) == 0) {
                std::string rest = it->substr(prefix.size());
                while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r'))
                    rest.pop_back();
                return rest;
            }
        }
        return std::string();
    }
};

std::string ParameterText(Parameter* parameter)
{
    std::string text;
    if (parameter != nullptr)
        parameter->GetDisplayValue(text);
    return text;
}

ParameterList* NestedList(Parameter* parameter)
{
    if (parameter == nullptr || parameter->Type() != TypeParameterList)
        return nullptr;
    ParameterList* list = nullptr;
    static_cast<ParameterParameterList*>(parameter)->GetValue(list);
    return list;
}

Parameter* Named(const ParameterList& list, const char* name)
{
    for (uint32_t i = 0; i < list.GetNumParameters(); ++i) {
        Parameter* parameter = list.GetParameter(static_cast<int32_t>(i));
        if (parameter != nullptr && parameter->GetName() != nullptr &&
            std::string(parameter->GetName()) == name)
            return parameter;
    }
    return nullptr;
}

// Reads what one judge published, per the kit's findings convention.
JudgeRecord ReadJudge(const ParameterList& list)
{
    JudgeRecord judge;
    judge.name = list.GetName();
    judge.title = list.GetDisplayName();
    Parameter* answer = list.FindParameter(Ulmora::Kit::kAnswerID);
    Parameter* summary = list.FindParameter(Ulmora::Kit::kSummaryID);
    if (answer != nullptr && answer->Type() == TypeInt) {
        judge.publishesVerdict = true;
        judge.answer = std::atoi(ParameterText(answer).c_str());
        judge.summary = ParameterText(summary);
    }
    ParameterList* findings = NestedList(list.FindParameter(Ulmora::Kit::kFindingsID));
    if (findings == nullptr)
        return judge;
    for (uint32_t i = 0; i < findings->GetNumParameters(); ++i) {
        ParameterList* item = NestedList(findings->GetParameter(static_cast<int32_t>(i)));
        if (item == nullptr)
            continue;
        FindingRecord finding;
        finding.key = item->GetName();
        finding.label = item->GetDisplayName();
        finding.status = ParameterText(Named(*item, "status"));
        finding.measured = ParameterText(Named(*item, "measured"));
        finding.minimum = ParameterText(Named(*item, "minimum"));
        finding.recommended = ParameterText(Named(*item, "recommended"));
        finding.maximum = ParameterText(Named(*item, "maximum"));
        finding.unit = ParameterText(Named(*item, "unit"));
        finding.toleranceRatio = ParameterText(Named(*item, "tolerance_ratio"));
        finding.source = ParameterText(Named(*item, "source"));
        finding.note = ParameterText(Named(*item, "note"));
        finding.uncertainty = ParameterText(Named(*item, "uncertainty"));
        judge.findings.push_back(finding);
    }
    return judge;
}

std::vector<JudgeRecord> ReadJudges(Ulmora::IApplication& application)
{
    std::vector<JudgeRecord> judges;
    ParameterList* lists = application.GetParameterList();
    if (lists == nullptr)
        return judges;
    for (uint32_t i = 0; i < lists->GetNumParameters(); ++i) {
        ParameterList* list = NestedList(lists->GetParameter(static_cast<int32_t>(i)));
        if (list != nullptr)
            judges.push_back(ReadJudge(*list));
    }
    return judges;
}

// The file named by a load failure's message (its last line).
std::string FailedModule(const std::string& message)
{
    const size_t newline = message.find_last_of('\n');
    return newline == std::string::npos ? std::string() : message.substr(newline + 1);
}

std::vector<std::string> TestNames(Ulmora::TestManager& manager)
{
    std::vector<std::string> names;
    for (int i = 0; i < manager.GetNumTests(); ++i)
        names.push_back(NameOf(manager.GetTest(i)));
    return names;
}

// The judges in the order the run asks them: their names and identifiers.
void ListJudges(Ulmora::InterpreterManager& manager, std::vector<std::string>* names,
                std::vector<uint32_t>* ids)
{
    PluginManagerAPI::PluginIterator* iterator = manager.CreateIterator();
    for (PluginManagerAPI::IPluginDescriptor* judge = iterator->First(); judge != nullptr;
         judge = iterator->Next()) {
        names->push_back(NameOf(judge));
        ids->push_back(judge->GetPluginID().GetID());
    }
    manager.ReleaseIterator(iterator);
}

} // namespace

void TerminalEvents::Loaded(const std::vector<std::string>& probes, const std::vector<std::string>&)
{
    m_Probes = probes;
    Progress("running the probes...");
}

void TerminalEvents::ProbeDone(const ProbeRecord& probe, int completed, int total)
{
    std::string line = "[" + std::to_string(completed) + "/" + std::to_string(total) + "] " +
                       probe.name + " done";
    if (completed >= 0 && static_cast<size_t>(completed) < m_Probes.size())
        line += ", running " + m_Probes[static_cast<size_t>(completed)] + "...";
    Progress(line);
}

void TerminalEvents::Say(const std::string& text)
{
    Clear();
    std::fprintf(stderr, "ulmora: %s\n", text.c_str());
    std::fflush(stderr);
}

void TerminalEvents::Debug(const std::string& text)
{
    Clear();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void TerminalEvents::Clear()
{
    if (m_Shown) {
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
        m_Shown = false;
    }
}

void TerminalEvents::Progress(const std::string& text)
{
    if (!m_Settings.progress)
        return;
    if (m_Settings.colour)
        std::fprintf(stderr, "\r\x1b[K\x1b[2mulmora: %s\x1b[0m", text.c_str());
    else
        std::fprintf(stderr, "\r\x1b[Kulmora: %s", text.c_str());
    std::fflush(stderr);
    m_Shown = true;
}

RunSession::RunSession(const GlobalOptions& globals, RunSettings settings)
    : m_Globals(globals), m_Settings(std::move(settings))
{
}

int RunSession::Run(Report* report, RunEvents& events)
{
    // The log must be there before anything runs, or the run is pointless
    // for whoever asked for it.
    LogFile log;
    if (!m_Settings.logPath.empty()) {
        std::string error;
        if (!log.Open(m_Settings.logPath, &error)) {
            events.Say("cannot open the log file " + m_Settings.logPath + ": " + error);
            return kExitCannotWrite;
        }
    }
    const int folders = CheckModuleFolders(m_Globals);
    if (folders != kExitOk)
        return folders;
    const std::string root = ExecutableFolder();
    // Judging with thresholds the user did not choose must not pass for a
    // verdict: say so now, and in every report.
    // A profile's settings replace the stored ones, which are then not read.
    if (!m_Settings.probesOnly && m_Settings.profile.empty())
        report->settingsProblem = SettingsStoreProblem();
    if (!report->settingsProblem.empty()) {
        std::fprintf(stderr, "ulmora: the settings store cannot be read, so the judges run without "
                             "the stored settings: %s\n",
                     report->settingsProblem.c_str());
        log.Note("the settings store cannot be read: " + report->settingsProblem);
    }

    DebugLines debug;
    if (m_Globals.verbose)
        debug.echo = &events;
    UlmoraSetDebugOutputHandler(&DebugLines::Handle, &debug);

    RunObserver observer(m_Database, events, *report);
    JudgeCounter judges(events);
    std::vector<std::string> judgeNames;
    Ulmora::IApplication* application = nullptr;
    int status = -1;
    enum Phase { Creating, Loading, Running, Saving } phase = Creating;
    // Where a plug-in's own exception came from, for its error line: the
    // probe or judge at work, or the module file that threw while loading.
    const auto WhereItThrew = [&]() -> std::string {
        if (phase == Running)
            return observer.Where();
        if (phase == Saving)
            return "while the judges saved their results";
        const std::string module = debug.LastThrowingModule();
        return module.empty() ? "while loading the modules" : "while loading the module " + module;
    };
    try {
        CreateApplication(&application);
        if (!m_Settings.logPath.empty())
            application->AddLogOutput(&log);
        application->AddLogOutput(&judges);
        application->SetResultDatabase(&m_Database);
        application->AddTestObserver(&observer);
        phase = Loading;
        application->LoadTestDLLs();
        if (!m_Settings.probesOnly)
            application->LoadInterpreterDLLs();
        if (application->GetLoadedPluginsInfo().empty()) {
            events.Say("no probe or judge module found: looked for *.tst and *.intr in " + root +
                       " and the folders below it");
            status = kExitNoModules;
        } else {
            Ulmora::TestManager& tests = *UlmoraGetTestManager(application);
            std::vector<uint32_t> judgeIDs;
            ListJudges(*UlmoraGetInterpreterManager(application), &judgeNames, &judgeIDs);
            judges.Expect(judgeIDs);
            events.Loaded(TestNames(tests), judgeNames);
            phase = Running;
            report->started = std::time(nullptr);
            report->database = &m_Database;
            const Clock::time_point start = Clock::now();
            observer.Start(tests);
            report->answer = application->Run();
            report->seconds = SecondsSince(start);
            events.Judged();
            report->judges = ReadJudges(*application);
            phase = Saving;
            // The judges keep their last verdict in the settings store, under
            // its lock, so that a failed or blocked write is heard of.
            if (m_Settings.probesOnly) {
                // No judge was loaded: there is no verdict to keep.
            } else if (!m_Settings.profile.empty()) {
                // A verdict against a profile given for this run only is not
                // the last verdict against the stored settings: the store is
                // left as it was.
            } else if (report->settingsProblem.empty()) {
                StoreLock lock;
                std::string error;
                if (lock.Take(&error)) {
                    application->Save();
                    if (!lock.Release(&error))
                        report->saveProblem = error;
                } else {
                    report->saveProblem = error;
                }
                if (!report->saveProblem.empty()) {
                    std::fprintf(stderr, "ulmora: the judges' last verdicts were not saved: %s\n",
                                 report->saveProblem.c_str());
                    log.Note("the judges' last verdicts were not saved: " + report->saveProblem);
                }
            } else {
                std::fputs("ulmora: the judges' last verdicts are not saved either\n", stderr);
            }
        }
    } catch (const Ulmora::Exception& error) {
        const std::string message = error.GetErrorMsg();
        const std::string module = FailedModule(message);
        if (phase == Loading && message.find("failed to load") != std::string::npos &&
            !module.empty()) {
            const std::string reason = debug.LastLoadFailure();
            events.Say("cannot load the module " + module + (reason.empty() ? "" : ": ") + reason);
            events.Say("every *.tst and *.intr below " + root +
                       " is loaded; to run without this file, move it out of that folder (or "
                       "delete it)");
            log.Note("cannot load the module " + module + ": " + reason);
        } else {
            std::string where = phase == Running ? " " + observer.Where() : std::string();
            events.Say("the library reported an error" + where + ": " + message);
            log.Note("the library reported an error" + where + ": " + message);
        }
        status = kExitSoftware;
    } catch (const std::exception& error) {
        const std::string where = WhereItThrew();
        events.Say("a plug-in threw an exception " + where + ": " + error.what());
        log.Note("a plug-in threw an exception " + where + ": " + error.what());
        status = kExitSoftware;
    } catch (...) {
        const std::string where = WhereItThrew();
        events.Say("a plug-in threw something that is not a std::exception " + where);
        log.Note("a plug-in threw something that is not a std::exception " + where);
        status = kExitSoftware;
    }
    for (size_t i = 0; i < judgeNames.size(); ++i)
        report->judgeRuns.push_back({judgeNames[i], judges.Ran(i)});
    events.Unloading();
    try {
        ReleaseApplication(&application);
    } catch (...) {
        events.Say("a plug-in failed while being unloaded");
        if (status == -1)
            status = kExitSoftware;
    }
    UlmoraSetDebugOutputHandler(nullptr, nullptr);
    if (!log.Close() && status == -1) {
        events.Say("cannot write the log file " + m_Settings.logPath);
        status = kExitCannotWrite;
    }
    return status;
}

} // namespace Host
