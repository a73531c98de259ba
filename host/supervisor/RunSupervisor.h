// `ulmora run` as a supervisor: the run (loading, probes, judges) happens in
// a worker process, which tells every step over a pipe. The supervisor shows
// the progress, enforces the time limits, and when the worker does not
// finish (a crash, an exit from inside a plug-in, a limit passed) it knows
// which plug-in was at work and records that in the report.
#ifndef ULMORA_HOST_SUPERVISOR_RUNSUPERVISOR_H
#define ULMORA_HOST_SUPERVISOR_RUNSUPERVISOR_H

#include "Command.h"
#include "report/Report.h"
#include "run/HostDatabase.h"
#include "run/RunSession.h"

namespace Host {

struct RunLimits {
    double runSeconds = 600;    // the whole run; 0: no limit
    double probeSeconds = 120;  // each probe; 0: no limit
};

// Runs everything in a worker. Returns -1 when `report` is ready: finished,
// or with report->failure set when the worker did not finish (the answer is
// then 3, unknown). Otherwise returns the exit status of a failure that has
// been reported on stderr already, as a run in this process would (a module
// that does not load, a plug-in that threw, no modules). `database` receives
// the values and must outlive the report.
int SuperviseRun(const GlobalOptions& globals, const RunSettings& settings, const RunLimits& limits,
                 Report* report, HostDatabase* database);

} // namespace Host

#endif
