// What one run found, as every report format sees it: the probes in the
// order they ran with their values, and what each judge published.
#ifndef ULMORA_HOST_REPORT_H
#define ULMORA_HOST_REPORT_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "run/HostDatabase.h"

namespace Host {

struct ProbeRecord {
    std::string name;
    uint32_t id = 0;
    int32_t version = 0;
    double seconds = 0.0;
    std::vector<KeyValues> values;  // in the order the probe added them

    // The probe's own "<prefix>status" value, or empty.
    std::string Status() const;
};

// One finding of a judge, as the kit's findings convention publishes it.
struct FindingRecord {
    std::string key;
    std::string label;
    std::string status;
    std::string measured;
    std::string minimum;
    std::string recommended;
    std::string maximum;  // "0" or empty: no upper limit
    std::string unit;
    std::string toleranceRatio;
    std::string source;
    std::string note;
    std::string uncertainty;  // the ± of measured; empty when not given
};

struct JudgeRecord {
    std::string name;   // the list's name, such as "Requirements"
    std::string title;  // its display name
    bool publishesVerdict = false;  // has the kit's answer and summary
    int32_t answer = 0;
    std::string summary;
    std::vector<FindingRecord> findings;
};

// How a run ended that the worker process running the plug-ins did not
// finish: a crash, an exit from inside a plug-in, or a timeout. `kind` is
// empty when the run finished.
struct RunFailure {
    std::string kind;         // "crash", "exit", "probe-timeout" or "timeout"
    std::string pluginKind;   // "probe", "judge" or "module"; empty when not known
    std::string plugin;       // the probe's or judge's name, or the module's file
    std::string after;        // the plug-in that completed last; empty before the first
    std::string phase;        // "starting", "loading", "probes", "judges", "saving",
                              // "unloading" or "finished"
    std::string signal;       // a crash on POSIX: the signal's name ("SIGSEGV")
    int signalNumber = 0;
    uint32_t exceptionCode = 0;  // a crash on Windows: the exception's code
    int exitCode = -1;        // kind "exit": the status the process exited with
    double limitSeconds = 0;  // a timeout: the limit that was passed
    std::string message;      // the sentence every format shows
};

// A judge, in the order the run asks the judges, and whether it answered
// before the run ended (a judge's non-zero answer ends the pass).
struct JudgeRun {
    std::string name;
    bool ran = false;
};

// A judge that did not run, and why, in words: "after requirements answered
// 1", "the run did not finish", "it made no instance".
struct SkippedJudge {
    std::string name;
    std::string reason;
    std::string after;  // the judge whose answer ended the pass, or empty
};

struct Report {
    std::time_t started = 0;
    double seconds = 0.0;
    std::vector<ProbeRecord> probes;
    std::vector<JudgeRecord> judges;
    uint32_t answer = 0;
    const HostDatabase* database = nullptr;
    // Why the judges' stored settings could not be read ("FILE: reason"):
    // the judges ran without them. Empty when they were read.
    std::string settingsProblem;
    // The profile judged against for this run only ("NAME (FILE)"), or empty.
    std::string profile;
    // Why the judges' last verdicts could not be saved; empty when they were
    // (or when saving was pointless because of settingsProblem).
    std::string saveProblem;
    RunFailure failure;              // set when the run did not finish
    std::vector<JudgeRun> judgeRuns;  // every judge, in the order they are asked

    bool Failed() const { return !failure.kind.empty(); }

    // The judges that did not run, in the order they would have been asked.
    std::vector<SkippedJudge> Skipped() const;

    // The first value of `key`, or empty.
    std::string Value(const std::string& key) const;
};

// The unit word of a key ("bytes" for "memory.total_bytes", "bits" for
// "system.process.bits"), or empty for free text.
std::string UnitOf(const std::string& key);
// Keys with a unit word hold numbers.
bool IsNumericKey(const std::string& key);
// Parses a whole decimal number; false for anything else (also for text
// after the number, and for nan and infinities).
bool ParseNumber(const std::string& text, double* value);

// The run's answer as an exit status: capped below the host's own codes.
int AnswerStatus(uint32_t answer);

// The worker sends these records to the supervisor as JSON. The conversions
// are declared beside the types so that every file converting a record sees
// them: a JSON trait evaluated without them would be remembered as false.
void to_json(nlohmann::json& out, const ProbeRecord& probe);
void from_json(const nlohmann::json& in, ProbeRecord& probe);
void to_json(nlohmann::json& out, const JudgeRecord& judge);
void from_json(const nlohmann::json& in, JudgeRecord& judge);

} // namespace Host

#endif
