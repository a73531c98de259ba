#include "capture/Capture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Command.h"
#include "HostInfo.h"

namespace Host {

namespace fs = std::filesystem;

const char* const kCaptureReadme = "README.txt";

namespace {

std::string ReadmeText()
{
    return std::string("A machine captured by ulmora ") + ToolVersion() + R"(

This folder holds copies of the files below /proc, /sys, /dev and /etc that
the Linux probes of ulmora read on the machine where `ulmora capture` ran, at
the same paths, and nothing else. Run the probes against it, on any Linux
machine, with:

    ULMORA_SYSROOT=/path/to/this/folder ulmora run

What is here:
- only files the probes read, and only those the capturing user could read;
  run as root, the capture also holds the SMBIOS table (memory modules);
- no serial numbers, UUIDs, MAC addresses or IP addresses: the probes
  never read them, and the copy of the SMBIOS table keeps only the
  structures the probes read, with serial numbers, asset tags and the UUID
  removed;
- the mount table (proc/self/mountinfo) as it was: the folder names in it,
  such as a home folder named after its user, travel with it. Look through
  it before sending the folder anywhere.

What a replay takes from the machine it runs on, since no file holds it:
the kernel name and version, architecture and host name (uname,
gethostname); the page size; volume sizes and free space (statvfs), the
program and temporary folders; the measured figures (timer, compute,
memory bandwidth, disk speed); the hypervisor and, where /proc/cpuinfo
lacks them, the processor's frequencies (CPUID); graphics adapter names
(the PCI ID list).
)";
}

} // namespace

bool PrepareCaptureFolder(const std::string& folder, std::string* absolute, std::string* error)
{
    std::error_code code;
    const fs::path path = fs::absolute(folder, code);
    if (code) {
        *error = folder + ": " + code.message();
        return false;
    }
    const fs::file_status status = fs::symlink_status(path, code);
    if (fs::exists(status)) {
        if (!fs::is_directory(status)) {
            *error = folder + " exists and is not a folder; capture needs a new or empty folder";
            return false;
        }
        if (!fs::is_empty(path, code) || code) {
            *error = code ? folder + ": " + code.message()
                          : folder + " is not empty; capture needs a new or empty folder";
            return false;
        }
    } else {
        fs::create_directories(path, code);
        if (code) {
            *error = "cannot create " + folder + ": " + code.message();
            return false;
        }
    }
    *absolute = path.lexically_normal().string();
    while (absolute->size() > 1 && absolute->back() == '/')
        absolute->pop_back();
    return true;
}

int CaptureInto(const std::string& absolute, const std::function<int()>& runProbes)
{
    const char* before = std::getenv("ULMORA_CAPTURE");
    const std::string saved = before != nullptr ? before : "";
#ifdef _WIN32
    _putenv_s("ULMORA_CAPTURE", absolute.c_str());
#else
    setenv("ULMORA_CAPTURE", absolute.c_str(), 1);
#endif
    const int status = runProbes();
#ifdef _WIN32
    _putenv_s("ULMORA_CAPTURE", saved.c_str());
#else
    if (before != nullptr)
        setenv("ULMORA_CAPTURE", saved.c_str(), 1);
    else
        unsetenv("ULMORA_CAPTURE");
#endif
    if (status != 0)
        return status;
    std::ofstream readme(fs::path(absolute) / kCaptureReadme, std::ios::binary);
    readme << ReadmeText();
    readme.close();
    return readme ? kExitOk : kExitCannotWrite;
}

CaptureSummary SummariseCapture(const std::string& absolute)
{
    CaptureSummary summary;
    std::error_code code;
    for (fs::recursive_directory_iterator it(absolute, code), end; !code && it != end; it.increment(code)) {
        const fs::file_status status = it->symlink_status(code);
        if (code)
            break;
        if (fs::is_symlink(status)) {
            ++summary.links;
        } else if (fs::is_regular_file(status) && it->path().filename() != kCaptureReadme) {
            ++summary.files;
            summary.bytes += it->file_size(code);
        }
    }
    return summary;
}

std::string ShortSize(uint64_t bytes)
{
    static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

} // namespace Host
