// The worker process and its message pipe: the only place in the host that
// starts processes. ProcessPosix.cpp and ProcessWindows.cpp implement it.
//
// The worker is this same executable, running WorkerMain with the write end
// of a pipe: on POSIX a fork of the command (no second load of the program
// and its libraries), on Windows a new process started with the worker flag
// and the pipe's handle on its command line. The worker's standard output is
// the supervisor's standard error, so nothing a plug-in prints can reach the
// report on stdout.
#ifndef ULMORA_HOST_SUPERVISOR_PROCESS_H
#define ULMORA_HOST_SUPERVISOR_PROCESS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace Host {

using Clock = std::chrono::steady_clock;

// How a worker process ended.
struct ProcessEnd {
    enum Kind {
        Exited,     // it returned from main or called exit: `code` is the status
        Signalled,  // POSIX: a signal ended it; `code` is the signal number
        Exception,  // Windows: an unhandled exception; `code` is its code
        Killed,     // the supervisor ended it
    };
    Kind kind = Exited;
    uint32_t code = 0;
};

class WorkerProcess {
public:
    WorkerProcess();
    // Ends and reaps a worker that is still running.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    // Starts the worker: WorkerMain with the worker flag, the pipe's name and
    // `arguments`. False with `error` set when it cannot.
    bool Start(const std::vector<std::string>& arguments, std::string* error);

    enum class Wait { Bytes, Ended, Deadline };
    // Waits until message bytes arrive (appended to `bytes`), the worker has
    // ended and everything it wrote has been read, or `deadline` passes.
    Wait Next(std::string* bytes, Clock::time_point deadline);

    // Ends the worker at once (SIGKILL, TerminateProcess).
    void Kill();

    // How the worker ended; waits for it. Call after Next said Ended, or
    // after Kill.
    ProcessEnd End();

private:
    struct State;
    State* m_State;
};

// The worker's side of the pipe, named by the argument the supervisor gave.
class WorkerChannel {
public:
    // Opens the pipe named by `name` (and keeps it from the worker's own
    // child processes). False when `name` names no pipe.
    bool Open(const std::string& name);
    // Writes all of `bytes`; false when the supervisor is gone.
    bool Write(const std::string& bytes);

private:
    intptr_t m_Handle = -1;
};

// The argument that makes `ulmora` a worker. It is never shown in --help.
extern const char* const kWorkerFlag;

// Readies the worker process itself, first thing: on Linux it is ended when
// its supervisor goes; on Windows a crash ends it at once with the
// exception's code (no error dialog, no debugger), and so does abort(), with
// kAbortExitCode.
void PrepareWorkerProcess();

// What a Windows worker that called abort() exits with: STATUS_FATAL_APP_EXIT.
const uint32_t kAbortExitCode = 0x40000015u;

} // namespace Host

#endif
