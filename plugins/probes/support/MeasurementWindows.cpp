// The measuring probes' readings of the machine on Windows.
#define NOMINMAX
#include <windows.h>

#include "Measurement.h"

namespace Measurement {

namespace {

double FileTimeSeconds(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) * 1e-7;
}

// The clock tick by which Windows charges CPU time (15.625 ms by default).
double TickSeconds()
{
    DWORD adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (GetSystemTimeAdjustment(&adjustment, &increment, &disabled) && increment != 0)
        return static_cast<double>(increment) * 1e-7;
    return 0.015625;
}

} // namespace

double ThreadCpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return -1.0;
    return FileTimeSeconds(kernel) + FileTimeSeconds(user);
}

double ThreadCpuResolution()
{
    return TickSeconds();
}

MachineCounters ReadMachineCounters()
{
    MachineCounters counters;
    FILETIME idle, kernel, user;
    FILETIME created, exited, processKernel, processUser;
    if (!GetSystemTimes(&idle, &kernel, &user) ||
        !GetProcessTimes(GetCurrentProcess(), &created, &exited, &processKernel, &processUser))
        return counters;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    if (system.dwNumberOfProcessors == 0)
        return counters;
    counters.wall = Now();
    // The kernel time of GetSystemTimes includes the idle time.
    counters.busy = FileTimeSeconds(kernel) - FileTimeSeconds(idle) + FileTimeSeconds(user);
    counters.processCpu = FileTimeSeconds(processKernel) + FileTimeSeconds(processUser);
    counters.cpus = system.dwNumberOfProcessors;
    // Windows charges each CPU's time a tick at a time, and this process's
    // on a tick of its own.
    counters.resolution = (2.0 + counters.cpus) * TickSeconds();
    counters.known = true;
    return counters;
}

} // namespace Measurement
