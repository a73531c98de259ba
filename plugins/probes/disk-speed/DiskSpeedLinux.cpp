/*
 * Provides the Linux side of the disk-speed probe's operating-system layer: the executable's
 * folder from /proc/self/exe, the temporary folder from TMPDIR, free space from statvfs, and the
 * scratch file. Create refuses memory-backed folders and makes a uniquely named file with O_EXCL.
 * It then unlinks that file at once and hands the descriptor to LinuxScratchFile, which tries to
 * switch on O_DIRECT and keeps the reason when it cannot. Transfers use pread and pwrite at
 * explicit offsets, so no shared file position matters. CachedShare maps the file and asks mincore
 * which pages are resident.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE // O_DIRECT
#endif
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "DiskSpeedOs.h"

namespace DiskSpeed {

namespace {

std::string ErrorText(int number)
{
    return std::strerror(number);
}

class LinuxScratchFile : public ScratchFile {
public:
    LinuxScratchFile(int fd, std::string path, bool linked) : m_Fd(fd), m_Path(std::move(path)), m_Linked(linked)
    {
        // Direct I/O is switched on after creating the file, so that a file
        // system refusing it leaves no half-made file behind.
        const int flags = fcntl(m_Fd, F_GETFL);
        // When F_GETFL returns -1 or F_SETFL fails, the file stays buffered, and the errno of
        // whichever call failed goes into the reason.
        if (flags != -1 && fcntl(m_Fd, F_SETFL, flags | O_DIRECT) == 0)
            m_Direct = true;
        else
            m_WhyNot = "the file system refuses O_DIRECT (" + ErrorText(errno) + ")";
    }

    ~LinuxScratchFile() override
    {
        close(m_Fd);
        // m_Linked is true only when Create's immediate unlink failed, so the name is removed here
        // instead.
        if (m_Linked)
            unlink(m_Path.c_str());
    }

    bool Direct() const override { return m_Direct; }
    std::string WhyNotDirect() const override { return m_WhyNot; }
    const std::string& Path() const override { return m_Path; }

    bool WriteAt(uint64_t offset, const void* data, size_t size, std::string& error) override
    {
        const char* bytes = static_cast<const char*>(data);
        // Short transfers advance pointer and offset and loop: a 1 MiB write that returns 512 KiB
        // goes on with the other 512 KiB at offset + 512 KiB. EINTR retries without advancing, and
        // a zero return counts as failure so the loop cannot spin.
        while (size > 0) {
            const ssize_t written = pwrite(m_Fd, bytes, size, static_cast<off_t>(offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                error = written < 0 ? ErrorText(errno) : "nothing written";
                return false;
            }
            bytes += written;
            offset += static_cast<uint64_t>(written);
            size -= static_cast<size_t>(written);
        }
        return true;
    }

    bool ReadAt(uint64_t offset, void* data, size_t size, std::string& error) override
    {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            const ssize_t got = pread(m_Fd, bytes, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            // A zero return from pread means the file ended before `size` bytes were read.
            if (got <= 0) {
                error = got < 0 ? ErrorText(errno) : "the file ended early";
                return false;
            }
            bytes += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<size_t>(got);
        }
        return true;
    }

    bool Sync(std::string& error) override
    {
        if (fsync(m_Fd) == 0)
            return true;
        error = ErrorText(errno);
        return false;
    }

    // Offset 0 with length 0 covers the whole file; the advice may be ignored and its result is
    // not checked.
    void DropCache() override { posix_fadvise(m_Fd, 0, 0, POSIX_FADV_DONTNEED); }

    double CachedShare(uint64_t size) const override
    {
        const long page = sysconf(_SC_PAGESIZE);
        // A zero size or an unknown page size gives -1, the "cannot tell" value.
        if (size == 0 || page <= 0)
            return -1;
        // mincore tells, for a mapping of the file, which of its pages are
        // in the page cache; mapping them reads nothing.
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, m_Fd, 0);
        if (map == MAP_FAILED)
            return -1;
        // One byte per page, rounded up: 10 MiB with 4096-byte pages gives 2560 entries, and 4097
        // bytes give 2.
        std::vector<unsigned char> resident((size + page - 1) / page);
        double share = -1;
        if (mincore(map, size, resident.data()) == 0) {
            size_t held = 0;
            for (unsigned char flags : resident)
                held += flags & 1u;
            // For example, 1280 resident pages of 2560 give 0.5.
            share = static_cast<double>(held) / static_cast<double>(resident.size());
        }
        munmap(map, size);
        return share;
    }

private:
    int m_Fd;
    std::string m_Path;
    bool m_Linked;
    bool m_Direct = false;
    std::string m_WhyNot;
};

} // namespace

std::string ExecutableFolder()
{
    char path[PATH_MAX];
    // readlink does not terminate the buffer, so the returned length bounds the string; a failure
    // or an empty result gives an empty folder.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    const std::string file(path, static_cast<size_t>(length));
    const std::string::size_type slash = file.rfind('/');
    // "/usr/bin/app" gives "/usr/bin", "/app" gives "/", and a path with no slash gives an empty
    // string.
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : file.substr(0, slash);
}

std::string TempFolder()
{
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset.
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool AvailableBytes(const std::string& folder, uint64_t& bytes)
{
    struct statvfs info;
    if (statvfs(folder.c_str(), &info) != 0)
        return false;
    // f_bavail counts blocks open to unprivileged users in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000.
    bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

std::unique_ptr<ScratchFile> ScratchFile::Create(const std::string& folder, std::string& error)
{
    // A temporary folder is often a tmpfs: its "disk" is memory, and every
    // figure measured there (writes at memory speed, flushes that do
    // nothing) would be published as the disk's.
    struct statfs system;
    // When statfs itself fails, the check is skipped and creation is attempted.
    if (statfs(folder.c_str(), &system) == 0 &&
        (system.f_type == TMPFS_MAGIC || system.f_type == RAMFS_MAGIC)) {
        error = std::string("the folder is in memory (") + (system.f_type == TMPFS_MAGIC ? "tmpfs" : "ramfs") +
                "), not on a disk";
        return nullptr;
    }
    // The process-wide counter, the pid and a random number make the name; O_EXCL turns a clash
    // into EEXIST and a new attempt, at most 16 of them.
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[96];
        std::snprintf(name, sizeof name, "%s%ld-%u-%08x.tmp", kScratchPrefix, static_cast<long>(getpid()),
                      counter.fetch_add(1), static_cast<unsigned>(random()));
        // A slash is added only when the folder lacks one: "/tmp" and "/tmp/" both give
        // "/tmp/<name>".
        const std::string path = folder + (folder.empty() || folder.back() != '/' ? "/" : "") + name;
        // Mode 0600 limits the file to its owner, and O_CLOEXEC keeps the descriptor out of child
        // processes.
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd == -1) {
            if (errno == EEXIST)
                continue;
            error = ErrorText(errno);
            return nullptr;
        }
        // Unlinked at once: the open descriptor keeps the data, and nothing
        // is left in the folder however the process ends.
        const bool linked = unlink(path.c_str()) != 0;
        return std::unique_ptr<ScratchFile>(new LinuxScratchFile(fd, path, linked));
    }
    error = "no unused file name found";
    return nullptr;
}

} // namespace DiskSpeed
