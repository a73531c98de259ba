#include "supervisor/Process.h"
#include "supervisor/Watch.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#ifndef NOMINMAX
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
#include <windows.h>

namespace Host {

const char* const kWorkerFlag = "--ulmora-worker";

namespace {

// One argument as the C runtime's parser of the command line reads it back.
std::string QuotedArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// An inheritable copy of one of our standard handles, or of NUL when there
// is none.
HANDLE InheritableCopy(DWORD which, bool write)
{
    const HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                        DUPLICATE_SAME_ACCESS))
        return copy;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA("NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

void CloseIfOpen(HANDLE* handle)
{
    if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE)
        CloseHandle(*handle);
    *handle = nullptr;
}

std::string ErrorText(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

bool IsCrashCode(DWORD code)
{
    return code >= 0xC0000000u || code == 0x80000003u || code == kAbortExitCode;
}

LONG WINAPI EndOnException(EXCEPTION_POINTERS* pointers)
{
    TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void EndOnAbort(int)
{
    TerminateProcess(GetCurrentProcess(), kAbortExitCode);
}

} // namespace

// Anonymous pipes cannot be waited for with a deadline, so a thread reads
// the pipe and hands what it read over.
struct WorkerProcess::State {
    HANDLE process = nullptr;
    HANDLE job = nullptr;  // ends the worker when the supervisor goes, however it goes
    HANDLE pipe = nullptr;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::string bytes;    // read, not yet taken
    bool closed = false;  // the reader met the pipe's end
    bool killed = false;
    bool reaped = false;
    DWORD code = 0;

    void Read()
    {
        char buffer[65536];
        for (;;) {
            DWORD got = 0;
            const BOOL ok = ReadFile(pipe, buffer, sizeof buffer, &got, nullptr);
            std::lock_guard<std::mutex> lock(mutex);
            if (!ok || got == 0) {
                closed = true;
                changed.notify_all();
                return;
            }
            bytes.append(buffer, got);
            changed.notify_all();
        }
    }
};

WorkerProcess::WorkerProcess() : m_State(new State) {}

WorkerProcess::~WorkerProcess()
{
    if (m_State->process != nullptr && !m_State->reaped) {
        TerminateProcess(m_State->process, 1);
        WaitForSingleObject(m_State->process, INFINITE);
    }
    if (m_State->reader.joinable())
        m_State->reader.join();
    CloseIfOpen(&m_State->pipe);
    CloseIfOpen(&m_State->process);
    CloseIfOpen(&m_State->job);
    delete m_State;
}

bool WorkerProcess::Start(const std::vector<std::string>& arguments, std::string* error)
{
    char executable[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameA(nullptr, executable, sizeof executable);
    if (length == 0 || length >= sizeof executable) {
        *error = "cannot start the worker process: the executable's path is unknown";
        return false;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        *error = "cannot make a pipe: " + ErrorText(GetLastError());
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    std::string command = QuotedArgument(executable) + " " + kWorkerFlag + " " +
                          std::to_string(reinterpret_cast<uintptr_t>(writeEnd));
    for (const std::string& argument : arguments)
        command += " " + QuotedArgument(argument);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableCopy(STD_INPUT_HANDLE, false);
    // What plug-ins print goes to our stderr, never into the report.
    startup.hStdOutput = InheritableCopy(STD_ERROR_HANDLE, true);
    startup.hStdError = startup.hStdOutput;
    PROCESS_INFORMATION created = {};
    // Suspended until it is in the job, so that no code of it runs outside.
    const BOOL started = CreateProcessA(executable, &command[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &created);
    const DWORD code = GetLastError();
    CloseIfOpen(&startup.hStdInput);
    CloseIfOpen(&startup.hStdOutput);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        *error = "cannot start the worker process: " + ErrorText(code);
        return false;
    }
    // A worker outlives a supervisor that is killed (a monitoring agent's
    // timeout), and a hung probe would then run for ever: the job ends it
    // when its last handle, ours, closes. Where jobs cannot be had (an
    // older system that runs us in a job of its own), the worker still
    // ends at its next message, which nobody reads.
    m_State->job = CreateJobObjectA(nullptr, nullptr);
    if (m_State->job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(m_State->job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
            !AssignProcessToJobObject(m_State->job, created.hProcess))
            CloseIfOpen(&m_State->job);
    }
    ResumeThread(created.hThread);
    CloseHandle(created.hThread);
    m_State->process = created.hProcess;
    m_State->pipe = readEnd;
    m_State->reader = std::thread([state = m_State]() { state->Read(); });
    return true;
}

WorkerProcess::Wait WorkerProcess::Next(std::string* bytes, Clock::time_point deadline)
{
    State& state = *m_State;
    std::unique_lock<std::mutex> lock(state.mutex);
    const auto ready = [&state]() { return !state.bytes.empty() || state.closed; };
    if (deadline == Clock::time_point::max())
        state.changed.wait(lock, ready);
    else if (!state.changed.wait_until(lock, deadline, ready))
        return Wait::Deadline;
    if (!state.bytes.empty()) {
        bytes->append(state.bytes);
        state.bytes.clear();
        return Wait::Bytes;
    }
    lock.unlock();
    // The pipe is closed: the worker has ended or is about to.
    DWORD wait = INFINITE;
    if (deadline != Clock::time_point::max()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        wait = left <= 0 ? 0 : left >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(left);
    }
    return WaitForSingleObject(state.process, wait) == WAIT_OBJECT_0 ? Wait::Ended : Wait::Deadline;
}

void WorkerProcess::Kill()
{
    if (m_State->process != nullptr && !m_State->reaped) {
        TerminateProcess(m_State->process, 1);
        m_State->killed = true;
    }
}

ProcessEnd WorkerProcess::End()
{
    State& state = *m_State;
    if (!state.reaped) {
        WaitForSingleObject(state.process, INFINITE);
        GetExitCodeProcess(state.process, &state.code);
        state.reaped = true;
    }
    if (state.reader.joinable())
        state.reader.join();
    ProcessEnd end;
    end.code = state.code;
    end.kind = IsCrashCode(state.code) ? ProcessEnd::Exception : ProcessEnd::Exited;
    if (state.killed)
        end.kind = ProcessEnd::Killed;
    return end;
}

bool WorkerChannel::Open(const std::string& name)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(name.c_str(), &end, 10);
    if (name.empty() || *end != '\0')
        return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    if (GetFileType(handle) != FILE_TYPE_PIPE)
        return false;
    // The plug-ins' own child processes must not hold the pipe open.
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    m_Handle = static_cast<intptr_t>(value);
    return true;
}

bool WorkerChannel::Write(const std::string& bytes)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(m_Handle);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &wrote, nullptr))
            return false;
        done += wrote;
    }
    return true;
}

std::string CrashName(const ProcessEnd& end)
{
    static const struct {
        uint32_t code;
        const char* name;
    } kExceptions[] = {
        {0xC0000005u, "access violation"},
        {0xC000001Du, "illegal instruction"},
        {0xC0000094u, "integer division by zero"},
        {0xC0000095u, "integer overflow"},
        {0xC000008Eu, "floating-point division by zero"},
        {0xC00000FDu, "stack overflow"},
        {0xC0000374u, "heap corruption"},
        {0xC0000409u, "stack buffer overrun"},
        {0x80000003u, "breakpoint"},
        {kAbortExitCode, "abort"},
    };
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(end.code));
    for (const auto& exception : kExceptions) {
        if (exception.code == end.code)
            return std::string(exception.name) + ", exception " + code;
    }
    return std::string("exception ") + code;
}

void PrepareWorkerProcess()
{
    // A crash ends the worker at once with the exception's code: no error
    // dialog waits for a click, and no debugger is started.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&EndOnException);
    std::signal(SIGABRT, &EndOnAbort);
}

} // namespace Host
