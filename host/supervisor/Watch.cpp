#include "supervisor/Watch.h"

#include <stdexcept>

#include "supervisor/Messages.h"

namespace Host {

Watched Watch(WorkerProcess& worker, const std::function<Clock::time_point()>& deadline,
              const std::function<void(const nlohmann::json&)>& handle)
{
    Watched watched;
    std::string bytes;
    for (;;) {
        const WorkerProcess::Wait wait = worker.Next(&bytes, deadline());
        if (wait == WorkerProcess::Wait::Bytes) {
            nlohmann::json message;
            try {
                while (TakeMessage(&bytes, &message))
                    handle(message);
            } catch (const std::exception& error) {
                worker.Kill();
                watched.how = Watched::BadMessage;
                watched.problem = error.what();
                break;
            }
            continue;
        }
        if (wait == WorkerProcess::Wait::Deadline) {
            // The deadline may have moved with the last message.
            if (Clock::now() < deadline())
                continue;
            worker.Kill();
            watched.how = Watched::Deadline;
        }
        break;
    }
    watched.end = worker.End();
    return watched;
}

std::string EndingText(const ProcessEnd& end, std::string* kind)
{
    if (end.kind == ProcessEnd::Exited) {
        *kind = "exit";
        return "ended the process with exit status " + std::to_string(end.code);
    }
    const std::string name = CrashName(end);
    // Signals that others send to end a process are no crash of its own.
    if (name == "SIGKILL" || name == "SIGTERM" || name == "SIGINT" || name == "SIGHUP") {
        *kind = "killed";
        return "was killed by " + name;
    }
    *kind = "crash";
    return "crashed (" + name + ")";
}

Clock::time_point NoDeadline()
{
    return Clock::time_point::max();
}

} // namespace Host
