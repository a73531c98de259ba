/*
 * Provides the Windows side of the disk-speed probe's operating-system layer: the executable and
 * temporary folders trimmed by Folder, free space from GetDiskFreeSpaceExA, and the scratch file.
 * Create opens a new delete-on-close file with FILE_FLAG_NO_BUFFERING. If the file system rejects
 * that flag, it tries again buffered, and when a 1-byte write still succeeds the flag counts as
 * ignored. WindowsScratchFile positions every transfer through an OVERLAPPED offset on a
 * synchronous handle. DropCache does nothing and CachedShare returns -1, so the probe treats a
 * buffered file as held in memory.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <random>

#include "DiskSpeedOs.h"

namespace DiskSpeed {

namespace {

std::string ErrorText(DWORD code)
{
    char text[256] = {0};
    // FormatMessageA returns the characters it wrote, and 0 on failure, which leaves only "error
    // <code>".
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        0, text, sizeof text, nullptr);
    std::string message(text, length);
    // Trailing line breaks and a final period are trimmed, so a message ending in ".\r\n" for code
    // 32 becomes the bare message plus " (error 32)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return message.empty() ? std::string(number) : message + " (" + number + ")";
}

std::string Folder(std::string path)
{
    // Trailing separators go, but at least three characters stay, so a drive root "C:\" survives
    // while "C:\Temp\" becomes "C:\Temp".
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

class WindowsScratchFile : public ScratchFile {
public:
    WindowsScratchFile(HANDLE handle, std::string path, bool direct, std::string whyNot)
        : m_Handle(handle), m_Path(std::move(path)), m_Direct(direct), m_WhyNot(std::move(whyNot))
    {
    }

    ~WindowsScratchFile() override
    {
        // Opened with FILE_FLAG_DELETE_ON_CLOSE: closing removes it; the
        // delete is for the file systems that ignore the flag.
        CloseHandle(m_Handle);
        DeleteFileA(m_Path.c_str());
    }

    bool Direct() const override { return m_Direct; }
    std::string WhyNotDirect() const override { return m_WhyNot; }
    const std::string& Path() const override { return m_Path; }

    bool WriteAt(uint64_t offset, const void* data, size_t size, std::string& error) override
    {
        const char* bytes = static_cast<const char*>(data);
        while (size > 0) {
            // A fresh OVERLAPPED per call carries the 64-bit offset as two DWORDs: 5 GiB gives
            // OffsetHigh 1 and Offset 1 GiB.
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD written = 0;
            // A call that reports success but moved nothing is treated as failure, so the loop
            // cannot spin.
            if (!WriteFile(m_Handle, bytes, static_cast<DWORD>(size), &written, &at) || written == 0) {
                error = ErrorText(GetLastError());
                return false;
            }
            bytes += written;
            offset += written;
            size -= written;
        }
        return true;
    }

    bool ReadAt(uint64_t offset, void* data, size_t size, std::string& error) override
    {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            OVERLAPPED at = {};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            if (!ReadFile(m_Handle, bytes, static_cast<DWORD>(size), &got, &at) || got == 0) {
                // End of file gets its own text; any other failure is formatted from the last
                // error code.
                error = got == 0 && GetLastError() == ERROR_HANDLE_EOF ? "the file ended early"
                                                                       : ErrorText(GetLastError());
                return false;
            }
            bytes += got;
            offset += got;
            size -= got;
        }
        return true;
    }

    bool Sync(std::string& error) override
    {
        if (FlushFileBuffers(m_Handle))
            return true;
        error = ErrorText(GetLastError());
        return false;
    }

    // Nothing is done here: an unbuffered handle has no cached pages, and no call is made for a
    // buffered one.
    void DropCache() override {}
    // Windows has no call that tells which pages of a file are in memory.
    double CachedShare(uint64_t) const override { return -1; }

private:
    HANDLE m_Handle;
    std::string m_Path;
    bool m_Direct;
    std::string m_WhyNot;
};

// Windows refuses a transfer that is not a whole number of sectors on a
// file opened with FILE_FLAG_NO_BUFFERING (ERROR_INVALID_PARAMETER). A
// system that takes one (Wine) caches the file whatever the flag says, and
// its reads would come from memory.
bool NoBufferingHonoured(HANDLE handle)
{
    // A static 4096-aligned buffer written with length 1, which is no whole sector, at offset 0.
    // Refusal means the flag is honoured, so success returns false.
    alignas(4096) static char sector[4096];
    OVERLAPPED at = {};
    DWORD written = 0;
    return !WriteFile(handle, sector, 1, &written, &at);
}

} // namespace

std::string ExecutableFolder()
{
    char path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, and an empty folder is returned.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    const std::string file(path, length);
    const std::string::size_type slash = file.find_last_of("\\/");
    // The slash is kept and Folder trims it, so "C:\app.exe" gives "C:\" and "C:\Tools\app.exe"
    // gives "C:\Tools".
    return slash == std::string::npos ? std::string() : Folder(file.substr(0, slash + 1));
}

std::string TempFolder()
{
    char path[MAX_PATH + 1];
    // When the buffer is too small, GetTempPathA returns the size it needs, which exceeds MAX_PATH
    // and gives an empty folder.
    const DWORD length = GetTempPathA(sizeof path, path);
    if (length == 0 || length > MAX_PATH)
        return std::string();
    return Folder(std::string(path, length));
}

bool AvailableBytes(const std::string& folder, uint64_t& bytes)
{
    ULARGE_INTEGER available;
    // The first output is the space open to the calling user, which may be below the volume's free
    // space.
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr))
        return false;
    bytes = available.QuadPart;
    return true;
}

std::unique_ptr<ScratchFile> ScratchFile::Create(const std::string& folder, std::string& error)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // These persist across attempts, so after one refusal of the flag every later attempt opens
    // buffered.
    bool direct = true;
    std::string whyNot;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[96];
        std::snprintf(name, sizeof name, "%s%lu-%u-%08x.tmp", kScratchPrefix,
                      static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1),
                      static_cast<unsigned>(random()));
        const std::string path = folder + (folder.empty() || folder.back() != '\\' ? "\\" : "") + name;
        // Delete-on-close is always set, and share mode 0 keeps other opens out while the handle
        // lives.
        const DWORD flags = FILE_FLAG_DELETE_ON_CLOSE | (direct ? FILE_FLAG_NO_BUFFERING : 0);
        const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | flags, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // A handle whose flag proves ignored is kept, but it is marked as not direct along
            // with the reason.
            if (direct && !NoBufferingHonoured(handle)) {
                direct = false;
                whyNot = "the system does not honour FILE_FLAG_NO_BUFFERING (a 1-byte write succeeded)";
            }
            return std::unique_ptr<ScratchFile>(new WindowsScratchFile(handle, path, direct, whyNot));
        }
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
            continue;
        // A refusal of the flag costs one of the 16 attempts, and the next one drops the flag.
        if (direct && (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED)) {
            direct = false;
            whyNot = "the file system refuses FILE_FLAG_NO_BUFFERING (" + ErrorText(code) + ")";
            continue;
        }
        error = ErrorText(code);
        return nullptr;
    }
    error = "no unused file name found";
    return nullptr;
}

} // namespace DiskSpeed
