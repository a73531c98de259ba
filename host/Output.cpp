#include "Output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
#include <windows.h>

#include <algorithm>
#include <random>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Host {

bool WriteStdout(const std::string& text)
{
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        return false;
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

namespace {

// The folder part of a path, with its separator; "." for a bare name.
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

#ifdef _WIN32

std::string WindowsError(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr)
        LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.'))
        reason.pop_back();
    return (reason.empty() ? std::string("error") : reason) + " (Windows error " + std::to_string(code) + ")";
}

// A target that exists must be a file: replacing a device or a folder by
// name would destroy it, and the user asked for a report file.
bool CheckTarget(const std::string& path, std::string* error)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = path + " is not a regular file (a folder)";
        return false;
    }
    HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;  // the replace reports what is wrong with it
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    if (type != FILE_TYPE_DISK) {
        *error = path + " is not a regular file (a device)";
        return false;
    }
    return true;
}

// A new file of an unguessable name beside the target, created only if no
// file or link of that name exists.
HANDLE CreateTemporary(const std::string& prefix, std::string* temporary, std::string* error)
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%08x%08x", static_cast<unsigned>(random()),
                      static_cast<unsigned>(random()));
        *temporary = prefix + suffix;
        HANDLE file = CreateFileA(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (file != INVALID_HANDLE_VALUE)
            return file;
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            *error = "cannot create a temporary file in " + FolderOf(prefix) + ": " + WindowsError(code);
            return INVALID_HANDLE_VALUE;
        }
    }
    *error = "cannot create a temporary file in " + FolderOf(prefix) + ": every name tried exists (" + prefix + "*)";
    return INVALID_HANDLE_VALUE;
}

bool WriteTemporary(const std::string& prefix, const std::string& text, std::string* temporary,
                    std::string* error)
{
    HANDLE file = CreateTemporary(prefix, temporary, error);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    size_t done = 0;
    bool written = true;
    while (written && done < text.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
        DWORD wrote = 0;
        written = WriteFile(file, text.data() + done, chunk, &wrote, nullptr) && wrote > 0;
        done += wrote;
    }
    DWORD code = written ? ERROR_SUCCESS : GetLastError();
    if (written && !FlushFileBuffers(file)) {
        written = false;
        code = GetLastError();
    }
    CloseHandle(file);
    if (!written) {
        *error = "cannot write " + *temporary + ": " + WindowsError(code);
        DeleteFileA(temporary->c_str());
        return false;
    }
    return true;
}

bool Replace(const std::string& from, const std::string& to, std::string* error)
{
    // A reader (an agent collecting the file) may hold the target open for a
    // moment; the replace is retried for about two seconds.
    DWORD code = ERROR_SUCCESS;
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        code = GetLastError();
        if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION && code != ERROR_LOCK_VIOLATION)
            break;
        Sleep(50);
    }
    *error = "cannot replace " + to + ": " + WindowsError(code);
    return false;
}

#else

std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a file";
}

// A target that exists must be a regular file, or a link to one (the link is
// then replaced, not what it points to). Renaming over a device would
// replace it: as root, `--prometheus /dev/null` would leave /dev/null a
// regular file for every program on the machine.
bool CheckTarget(const std::string& path, std::string* error)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return true;  // nothing there yet, or a dangling link: the rename makes the file
    if (!S_ISREG(status.st_mode)) {
        *error = path + " is not a regular file (" + KindOf(status.st_mode) + ")";
        return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (wrote == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// The temporary file gets a name no one can guess and is created only if
// nothing, not even a link, has that name (mkstemp opens with O_CREAT and
// O_EXCL): in a folder that others can write, a planted link cannot turn
// this write against another file of the user who runs ulmora.
bool WriteTemporary(const std::string& prefix, const std::string& text, std::string* temporary,
                    std::string* error)
{
    std::string name = prefix + "XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd < 0) {
        *error = "cannot create a temporary file in " + FolderOf(prefix) + ": " + std::strerror(errno);
        return false;
    }
    *temporary = name;
    // mkstemp makes the file 0600; the collector (node_exporter runs as
    // another user) must be able to read it, as any file created with 0644.
    const mode_t mask = umask(0);
    umask(mask);
    bool written = fchmod(fd, 0644 & ~mask) == 0;
    written = written && WriteAll(fd, text) && fsync(fd) == 0;
    const int savedErrno = errno;
    written = close(fd) == 0 && written;
    if (!written) {
        *error = "cannot write " + name + ": " + std::strerror(savedErrno);
        unlink(name.c_str());
        return false;
    }
    return true;
}

bool Replace(const std::string& from, const std::string& to, std::string* error)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    *error = std::string("cannot rename over ") + to + ": " + std::strerror(errno);
    return false;
}

#endif

} // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error)
{
    if (!CheckTarget(path, error))
        return false;
    // Beside the target, so the rename stays within one file system; the
    // leading dot keeps node_exporter's textfile collector (which reads
    // *.prom only) away from it.
    std::string folder;
    std::string name = path;
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
    std::string temporary;
    if (!WriteTemporary(folder + "." + name + ".tmp.", text, &temporary, error))
        return false;
    if (!Replace(temporary, path, error)) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace Host
