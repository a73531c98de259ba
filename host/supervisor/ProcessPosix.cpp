#include "supervisor/Process.h"
#include "supervisor/Watch.h"
#include "supervisor/Worker.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace Host {

const char* const kWorkerFlag = "--ulmora-worker";

namespace {

void CloseFd(int* fd)
{
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// A descriptor that tells when the process has ended (Linux 5.3 and later),
// or -1: then the end is learnt from the pipe closing.
int OpenProcessFd(pid_t pid)
{
#if defined(SYS_pidfd_open)
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    const long long milliseconds = (left + 999) / 1000;
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

} // namespace

struct WorkerProcess::State {
    pid_t pid = -1;
    int pipe = -1;       // our end: the worker writes, we read
    int processFd = -1;  // readable once the worker has ended
    bool pipeClosed = false;
    bool ended = false;  // known to have ended, not yet reaped
    bool reaped = false;
    bool killed = false;
    int status = 0;
};

WorkerProcess::WorkerProcess() : m_State(new State) {}

WorkerProcess::~WorkerProcess()
{
    if (m_State->pid > 0 && !m_State->reaped) {
        kill(m_State->pid, SIGKILL);
        while (waitpid(m_State->pid, &m_State->status, 0) < 0 && errno == EINTR) {
        }
    }
    CloseFd(&m_State->pipe);
    CloseFd(&m_State->processFd);
    delete m_State;
}

bool WorkerProcess::Start(const std::vector<std::string>& arguments, std::string* error)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> words = {"ulmora", kWorkerFlag, std::to_string(fds[1])};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);

    // A fork of this process is the same executable without loading it
    // again: the worker starts in a fraction of what an exec costs. Nothing
    // buffered may be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        const int code = errno;
        close(fds[0]);
        close(fds[1]);
        *error = std::string("cannot start the worker process: ") + std::strerror(code);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        // What plug-ins print goes to the supervisor's stderr, never into
        // the report on stdout.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        std::exit(WorkerMain(static_cast<int>(words.size()), argv.data()));
    }
    close(fds[1]);
    m_State->pid = pid;
    m_State->pipe = fds[0];
    m_State->processFd = OpenProcessFd(pid);
    return true;
}

WorkerProcess::Wait WorkerProcess::Next(std::string* bytes, Clock::time_point deadline)
{
    State& state = *m_State;
    char buffer[65536];
    for (;;) {
        if (state.pipeClosed && (state.ended || state.reaped))
            return Wait::Ended;
        if (state.pipeClosed && state.processFd < 0) {
            // No way to wait for the end with a deadline but to look now and
            // then; only on kernels without process descriptors.
            const pid_t done = waitpid(state.pid, &state.status, WNOHANG);
            if (done == state.pid) {
                state.reaped = true;
                return Wait::Ended;
            }
            if (Clock::now() >= deadline)
                return Wait::Deadline;
            usleep(10000);
            continue;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (!state.pipeClosed)
            fds[count++] = {state.pipe, POLLIN, 0};
        const bool watchEnd = state.processFd >= 0 && !state.ended;
        if (watchEnd)
            fds[count++] = {state.processFd, POLLIN, 0};
        const int ready = poll(fds, count, MillisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Deadline;
        }
        if (ready == 0) {
            if (Clock::now() >= deadline)
                return Wait::Deadline;
            continue;
        }
        if (!state.pipeClosed && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = read(state.pipe, buffer, sizeof buffer);
            if (got > 0) {
                bytes->append(buffer, static_cast<size_t>(got));
                return Wait::Bytes;
            }
            if (got == 0 || errno != EINTR)
                state.pipeClosed = true;
            continue;
        }
        if (watchEnd && (fds[count - 1].revents & POLLIN) != 0) {
            // The worker is gone. What it wrote is in the pipe already; a
            // child of a plug-in may still hold the pipe open, so read only
            // what is there.
            state.ended = true;
            if (!state.pipeClosed) {
                fcntl(state.pipe, F_SETFL, fcntl(state.pipe, F_GETFL) | O_NONBLOCK);
                bool any = false;
                for (;;) {
                    const ssize_t got = read(state.pipe, buffer, sizeof buffer);
                    if (got > 0) {
                        bytes->append(buffer, static_cast<size_t>(got));
                        any = true;
                    } else if (got < 0 && errno == EINTR) {
                        continue;
                    } else {
                        break;
                    }
                }
                state.pipeClosed = true;
                if (any)
                    return Wait::Bytes;
            }
        }
    }
}

void WorkerProcess::Kill()
{
    if (m_State->pid > 0 && !m_State->reaped) {
        kill(m_State->pid, SIGKILL);
        m_State->killed = true;
    }
}

ProcessEnd WorkerProcess::End()
{
    State& state = *m_State;
    if (!state.reaped) {
        while (waitpid(state.pid, &state.status, 0) < 0 && errno == EINTR) {
        }
        state.reaped = true;
    }
    ProcessEnd end;
    if (WIFSIGNALED(state.status)) {
        end.kind = ProcessEnd::Signalled;
        end.code = static_cast<uint32_t>(WTERMSIG(state.status));
    } else {
        end.kind = ProcessEnd::Exited;
        end.code = static_cast<uint32_t>(WEXITSTATUS(state.status));
    }
    if (state.killed)
        end.kind = ProcessEnd::Killed;
    return end;
}

bool WorkerChannel::Open(const std::string& name)
{
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0' || fd < 0 || fd > INT_MAX)
        return false;
    struct stat info;
    if (fstat(static_cast<int>(fd), &info) != 0 || !S_ISFIFO(info.st_mode))
        return false;
    // The plug-ins' own child processes must not hold the pipe open.
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    m_Handle = fd;
    return true;
}

bool WorkerChannel::Write(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(static_cast<int>(m_Handle), bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

std::string CrashName(const ProcessEnd& end)
{
    static const struct {
        int number;
        const char* name;
    } kSignals[] = {
        {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"},
        {SIGILL, "SIGILL"},   {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},   {SIGKILL, "SIGKILL"},
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},   {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
        {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
    };
    for (const auto& signal : kSignals) {
        if (static_cast<uint32_t>(signal.number) == end.code)
            return signal.name;
    }
    return "signal " + std::to_string(end.code);
}

void PrepareWorkerProcess()
{
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
}

} // namespace Host
