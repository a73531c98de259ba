/*
 * POSIX forms of the platform calls: readable error text, file-kind names, the running
 * executable's path, local time and file opening. Each failure fills the optional error string
 * with the strerror text, a colon and the path.
 */
#include "platform/Platform.h"
#include "platform/posix/ErrorText.h"

#include <cerrno>
#include <cstring>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Ulmora {
namespace Platform {

const char kPathSeparator = '/';

std::string ErrnoText(int code, const std::string& path)
{
    return std::string(std::strerror(code)) + ": " + path;
}

const char* FileKindText(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    // Any kind not tested above, such as a symbolic link, gets this generic text.
    return "not a regular file";
}

std::string ExecutablePath(std::string* error)
{
    // /proc/self/exe names the executable even when it was started through a
    // symbolic link or a relative path.
    std::vector<char> buffer(PATH_MAX + 1);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            if (error != nullptr)
                *error = ErrnoText(errno, "/proc/self/exe");
            return std::string();
        }
        // readlink neither ends the text with a null nor reports truncation, so a full buffer may
        // hold a cut path; the buffer doubles and it reads again.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

// Uses the reentrant localtime_r, with no shared static result.
bool LocalTime(std::time_t time, std::tm* out)
{
    *out = std::tm();
    return ::localtime_r(&time, out) != nullptr;
}

std::FILE* OpenFile(const char* path, const char* mode, std::string* error)
{
    std::string posixMode;
    // The 't' text-mode flag is dropped, since POSIX fopen has none: "rt" becomes "r".
    for (const char* c = mode; *c != 0; ++c) {
        if (*c != 't')
            posixMode += *c;
    }
    std::FILE* file = std::fopen(path, posixMode.c_str());
    if (file == nullptr && error != nullptr)
        *error = ErrnoText(errno, path);
    return file;
}

} // namespace Platform
} // namespace Ulmora
