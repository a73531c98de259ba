// `ulmora capture DIR`: a copy of exactly the files the Linux probes read
// (/proc, /sys, /dev and /etc), laid out as on the machine, so that the
// probes can be run against it elsewhere with ULMORA_SYSROOT=DIR. The
// probes copy what they read themselves (through their sysroot header) when
// ULMORA_CAPTURE names a folder; this part prepares the folder, has the
// probes run with that variable set, and describes the result.
#ifndef ULMORA_HOST_CAPTURE_H
#define ULMORA_HOST_CAPTURE_H

#include <cstdint>
#include <functional>
#include <string>

namespace Host {

struct CaptureSummary {
    uint64_t files = 0;
    uint64_t links = 0;
    uint64_t bytes = 0;  // of the files, the README left out
};

// The name of the description written into the capture folder.
extern const char* const kCaptureReadme;

// Makes `folder` ready: creates it (with its parents), or accepts an empty
// folder. Sets `absolute` to its absolute path. Refuses anything else,
// naming the reason in `error`: a capture never mixes with other files.
bool PrepareCaptureFolder(const std::string& folder, std::string* absolute, std::string* error);

// Runs `runProbes` with ULMORA_CAPTURE set to `absolute` (and restores the
// variable after it), then writes the README. `runProbes` returns an exit
// status; anything but 0 is passed through and no README is written.
// kExitCannotWrite when the README cannot be written.
int CaptureInto(const std::string& absolute, const std::function<int()>& runProbes);

// What the folder holds now.
CaptureSummary SummariseCapture(const std::string& absolute);

// "1.2 KiB", "3.4 MiB".
std::string ShortSize(uint64_t bytes);

} // namespace Host

#endif
