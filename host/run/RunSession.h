// One run of every installed probe and judge through the library, recorded
// for the report formats. It runs in the worker process (or, with
// --in-process, in the command itself) and tells what happens as it goes
// through RunEvents: the supervisor follows the run from these events.
#ifndef ULMORA_HOST_RUNSESSION_H
#define ULMORA_HOST_RUNSESSION_H

#include <string>
#include <vector>

#include "Command.h"
#include "report/Report.h"
#include "run/HostDatabase.h"

namespace Host {

struct RunSettings {
    std::string logPath;     // empty: no log file
    bool progress = false;   // a progress line on stderr
    bool colour = false;     // in that line
    // Only the probes: no judge is loaded, so no verdict is reached or
    // stored (`ulmora capture` needs what the probes read, nothing else).
    bool probesOnly = false;
    // The profile judged against instead of the stored settings ("NAME
    // (FILE)"), whose settings the judges read from the run's settings
    // variable; empty: the stored settings.
    std::string profile;
};

// What a run tells as it goes, in this order: Loaded once the modules are
// loaded, ProbeDone after each probe, JudgeDone after each judge that
// answered (by its place in the order Loaded gave), Judged
// when the run has returned (the judges save next), Unloading before the
// modules are unloaded, whether the run went well or not. Say and Debug may
// come at any time.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    // The probes in the order they will run; the judges in the order they
    // will be asked.
    virtual void Loaded(const std::vector<std::string>& probes,
                        const std::vector<std::string>& judges) = 0;
    virtual void ProbeDone(const ProbeRecord& probe, int completed, int total) = 0;
    virtual void JudgeDone(int index) = 0;
    virtual void Judged() = 0;
    virtual void Unloading() = 0;
    // A message for stderr, without the "ulmora: " before it.
    virtual void Say(const std::string& text) = 0;
    // One of the plug-in managers' lines (--verbose), with its line end.
    virtual void Debug(const std::string& text) = 0;
};

// The events shown on a terminal: the progress line on stderr while the
// probes run, messages and --verbose lines on stderr. The supervisor uses it
// too, for the events it receives from the worker.
class TerminalEvents : public RunEvents {
public:
    explicit TerminalEvents(const RunSettings& settings) : m_Settings(settings) {}
    void Loaded(const std::vector<std::string>& probes, const std::vector<std::string>& judges) override;
    void ProbeDone(const ProbeRecord& probe, int completed, int total) override;
    void JudgeDone(int) override {}
    void Judged() override { Clear(); }
    void Unloading() override {}
    void Say(const std::string& text) override;
    void Debug(const std::string& text) override;
    // Erases the progress line, if one is shown.
    void Clear();

private:
    void Progress(const std::string& text);

    const RunSettings& m_Settings;
    std::vector<std::string> m_Probes;
    bool m_Shown = false;
};

class RunSession {
public:
    RunSession(const GlobalOptions& globals, RunSettings settings);

    // Loads and runs everything. Returns -1 when `report` is ready, or the
    // exit status of the failure it has already told through events.Say.
    int Run(Report* report, RunEvents& events);

    // The database the run filled, which `report` points to.
    const HostDatabase& Database() const { return m_Database; }

private:
    const GlobalOptions& m_Globals;
    RunSettings m_Settings;
    HostDatabase m_Database;
};

} // namespace Host

#endif
