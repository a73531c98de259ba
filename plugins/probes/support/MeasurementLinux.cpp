// The measuring probes' readings of the machine on Linux. /proc/stat is read
// on the live machine, never below ULMORA_SYSROOT: it describes the
// measurement itself, which always runs here.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Measurement.h"

namespace Measurement {

namespace {

double ClockSeconds(clockid_t clock)
{
    struct timespec now;
    if (clock_gettime(clock, &now) != 0)
        return -1.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool ReadProcStat(std::string& text)
{
    const int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
        // The total and the per-CPU lines come first; the rest is not needed.
        if (text.find("\nintr") != std::string::npos || text.size() > (1u << 20))
            break;
    }
    close(fd);
    return !text.empty();
}

} // namespace

double ThreadCpuSeconds()
{
    return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double ThreadCpuResolution()
{
    struct timespec step;
    if (clock_getres(CLOCK_THREAD_CPUTIME_ID, &step) != 0)
        return 0.0;
    return static_cast<double>(step.tv_sec) + static_cast<double>(step.tv_nsec) * 1e-9;
}

MachineCounters ReadMachineCounters()
{
    MachineCounters counters;
    std::string text;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (ticks <= 0 || !ReadProcStat(text) || text.compare(0, 4, "cpu ") != 0)
        return counters;
    // cpu user nice system idle iowait irq softirq steal guest guest_nice;
    // guest time is already part of user time.
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    const int fields = std::sscanf(text.c_str(), "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system,
                                   &idle, &iowait, &irq, &softirq, &steal);
    if (fields < 4)
        return counters;
    unsigned cpus = 0;
    for (size_t at = text.find("\ncpu"); at != std::string::npos; at = text.find("\ncpu", at + 1)) {
        if (at + 4 < text.size() && text[at + 4] >= '0' && text[at + 4] <= '9')
            ++cpus;
    }
    if (cpus == 0)
        return counters;
    const double tick = 1.0 / static_cast<double>(ticks);
    counters.processCpu = ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    counters.wall = Now();
    // Interrupts count as work: another process's I/O keeps the CPUs from
    // the measurement as surely as its computing does.
    counters.busy = static_cast<double>(user + nice + system + irq + softirq) * tick;
    counters.steal = static_cast<double>(steal) * tick;
    counters.cpus = cpus;
    // The counters are truncated to ticks when read, and the kernel charges
    // each CPU's time a tick at a time: a difference is typically off by a
    // tick or two, and by one more per CPU.
    counters.resolution = static_cast<double>(2 + cpus) * tick;
    counters.known = counters.processCpu >= 0;
    return counters;
}

} // namespace Measurement
