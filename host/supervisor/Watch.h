// Following a worker to its end: its messages as they come, the deadline,
// and how it ended, in words.
#ifndef ULMORA_HOST_SUPERVISOR_WATCH_H
#define ULMORA_HOST_SUPERVISOR_WATCH_H

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "supervisor/Process.h"

namespace Host {

struct Watched {
    enum How {
        Ended,       // the worker ended by itself (see `end`)
        Deadline,    // the deadline passed; the worker was ended
        BadMessage,  // it wrote bytes that are no message; it was ended
    };
    How how = Ended;
    ProcessEnd end;
    std::string problem;  // BadMessage: what was wrong
};

// Hands each message of `worker` to `handle` until the worker has ended or
// `deadline()` (asked again after every message) has passed.
Watched Watch(WorkerProcess& worker, const std::function<Clock::time_point()>& deadline,
              const std::function<void(const nlohmann::json&)>& handle);

// How a crash is named: "SIGSEGV", "access violation, exception 0xC0000005".
// Implemented beside each platform's process code.
std::string CrashName(const ProcessEnd& end);

// How a worker that ended by itself went, in words that follow a name:
// "crashed (SIGSEGV)", "was killed by SIGKILL", "ended the process with exit
// status 0". `kind` receives "crash", "killed" or "exit".
std::string EndingText(const ProcessEnd& end, std::string* kind);

// Waiting for ever, where no limit is set.
Clock::time_point NoDeadline();

} // namespace Host

#endif
