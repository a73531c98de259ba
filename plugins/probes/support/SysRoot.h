// Where the Linux probes read the machine: /proc, /sys, /dev and /etc below
// the folder named by ULMORA_SYSROOT (default "/"), as `lscpu --sysroot`
// does, so that a machine captured elsewhere can be replayed and a test can
// build a machine out of small files.
//
// When ULMORA_CAPTURE names a folder, every file, folder and link read
// through these functions is also copied there under the same path. That is
// how `ulmora capture` collects exactly what the probes read, and nothing
// else: a probe that never reads a serial number never captures one.
//
// Linux only, header only, standard library and POSIX only: each probe still
// builds as a module of its own. Paths given to these functions are absolute
// ("/sys/class/net"); the environment is read on every call, so a host or a
// test may change it between runs.
#ifndef ULMORA_PROBES_SYSROOT_H
#define ULMORA_PROBES_SYSROOT_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace InfoProbe {

namespace Detail {

inline std::string FolderFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    std::string folder = value != nullptr ? value : "";
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Creates every folder of `path` below the capture folder.
inline void MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

inline void CaptureFile(const std::string& absolute, const std::string& bytes)
{
    const std::string capture = FolderFromEnvironment("ULMORA_CAPTURE");
    if (capture.empty())
        return;
    const std::string target = capture + absolute;
    MakeFolders(target.substr(0, target.find_last_of('/')));
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

inline void CaptureFolder(const std::string& absolute)
{
    const std::string capture = FolderFromEnvironment("ULMORA_CAPTURE");
    if (!capture.empty())
        MakeFolders(capture + absolute);
}

// Whether a link at `absolute` with the text `target` leads to a place below
// "/", read as text: sysfs links are relative and stay in the tree, and a
// capture must never hold one that leads out of its folder, since later
// captured files are written through it.
inline bool StaysInside(const std::string& absolute, const std::string& target)
{
    if (target.empty() || target[0] == '/')
        return false;
    std::vector<std::string> parts;
    const std::string path = absolute.substr(0, absolute.find_last_of('/')) + "/" + target;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part != "..") {
            parts.push_back(part);
        } else if (parts.empty()) {
            return false;
        } else {
            parts.pop_back();
        }
    }
    return true;
}

inline void CaptureLink(const std::string& absolute, const std::string& target)
{
    const std::string capture = FolderFromEnvironment("ULMORA_CAPTURE");
    if (capture.empty() || !StaysInside(absolute, target))
        return;
    const std::string link = capture + absolute;
    MakeFolders(link.substr(0, link.find_last_of('/')));
    ::symlink(target.c_str(), link.c_str());
}

} // namespace Detail

// The folder the machine is read from, without a trailing slash: empty for
// the running machine.
inline std::string SysRoot()
{
    return Detail::FolderFromEnvironment("ULMORA_SYSROOT");
}

// `absolute` below the sysroot: the path to open.
inline std::string SysPath(const std::string& absolute)
{
    return SysRoot() + absolute;
}

namespace Detail {

inline bool ReadBytes(const std::string& absolute, std::string* bytes, size_t limit)
{
    bytes->clear();
    // O_NONBLOCK keeps a FIFO planted in a captured tree from hanging the probe.
    const int fd = ::open(SysPath(absolute).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    char buffer[8192];
    bool ok = true;
    while (bytes->size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes->size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes->append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

} // namespace Detail

// The whole of a file (at most `limit` bytes), or false when it cannot be
// opened or read. Pseudo-files report no size, so it reads until the end.
inline bool ReadFile(const std::string& absolute, std::string* bytes, size_t limit = 1 << 20)
{
    if (!Detail::ReadBytes(absolute, bytes, limit))
        return false;
    Detail::CaptureFile(absolute, *bytes);
    return true;
}

// ReadFile for a file that holds more than the probe reports (the SMBIOS
// table holds serial numbers): a capture gets `redact(bytes)`, not the file.
inline bool ReadRedactedFile(const std::string& absolute, std::string* bytes,
                             std::string (*redact)(const std::string&), size_t limit = 1 << 20)
{
    if (!Detail::ReadBytes(absolute, bytes, limit))
        return false;
    if (!Detail::FolderFromEnvironment("ULMORA_CAPTURE").empty())
        Detail::CaptureFile(absolute, redact(*bytes));
    return true;
}

// The first line of a small text file, such as a sysfs attribute, without
// its line end and trailing spaces; empty when the file cannot be read.
inline std::string FirstLine(const std::string& absolute)
{
    std::string text;
    if (!ReadFile(absolute, &text, 4096))
        return std::string();
    const size_t newline = text.find('\n');
    if (newline != std::string::npos)
        text.erase(newline);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The names in a folder, sorted, without "." and ".."; empty when it cannot
// be listed.
inline std::vector<std::string> ListFolder(const std::string& absolute)
{
    std::vector<std::string> names;
    DIR* folder = ::opendir(SysPath(absolute).c_str());
    if (folder == nullptr)
        return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    Detail::CaptureFolder(absolute);
    return names;
}

// Whether the path exists (a file, a folder or a link that leads somewhere).
inline bool Exists(const std::string& absolute)
{
    struct stat info;
    if (::stat(SysPath(absolute).c_str(), &info) != 0)
        return false;
    if (S_ISDIR(info.st_mode))
        Detail::CaptureFolder(absolute);
    return true;
}

// The text of a symbolic link (sysfs links a device to its bus and driver),
// or empty when the path is no link. Read a link before anything below it:
// a capture that already holds the path as a folder cannot make it a link.
inline std::string ReadLink(const std::string& absolute)
{
    char target[4096];
    const ssize_t n = ::readlink(SysPath(absolute).c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::string();
    const std::string text(target, static_cast<size_t>(n));
    Detail::CaptureLink(absolute, text);
    return text;
}

// What a replay cannot find in the captured files because it belongs to the
// running process rather than to the machine's files (the disk the program
// runs from): a capture keeps it as a file of its own below
// /ulmora-capture, and a replay reads it back from there. Live, with no
// capture, KeepForReplay does nothing and ReadKeptForReplay finds nothing.
inline void KeepForReplay(const std::string& name, const std::string& text)
{
    Detail::CaptureFile("/ulmora-capture/" + name, text);
}

inline bool ReadKeptForReplay(const std::string& name, std::string* text)
{
    return !SysRoot().empty() && ReadFile("/ulmora-capture/" + name, text, 4096);
}

// The real folder of the running program, read from the live process and
// never below the sysroot: the program asked about is this one, also in a
// replay.
inline std::string ProgramFolder()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    std::string text(path, static_cast<size_t>(length));
    const size_t slash = text.rfind('/');
    return slash == 0 ? "/" : text.substr(0, slash);
}

} // namespace InfoProbe

#endif
