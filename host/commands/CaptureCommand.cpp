#include "commands/CaptureCommand.h"

#include <memory>
#include <string>


#include "ModuleFolders.h"
#include "Output.h"
#include "capture/Capture.h"
#include "report/Report.h"
#include "run/HostDatabase.h"
#include "run/RunSession.h"
#include "supervisor/RunSupervisor.h"

namespace Host {

#ifndef _WIN32

namespace {

// Runs the installed probes, without the judges, in a worker process as
// `run` does: a capture needs what the probes read, not a verdict (judges
// would store one), and a probe that crashes or hangs must not take the
// command down with it. The results themselves are not kept.
int RunProbes(const GlobalOptions& globals)
{
    RunSettings settings;
    settings.probesOnly = true;
    Report report;
    HostDatabase database;
    const int failed = SuperviseRun(globals, settings, RunLimits(), &report, &database);
    if (failed >= 0)
        return failed;
    if (report.Failed()) {
        Complain(report.failure.message);
        Complain("the capture is incomplete: the probes after it read nothing");
        return kExitSoftware;
    }
    return kExitOk;
}

int Capture(const GlobalOptions& globals, const std::string& folder)
{
    std::string absolute, error;
    if (folder.empty()) {
        Complain("capture: DIR is an empty name\nRun 'ulmora capture --help' for usage.");
        return kExitUsage;
    }
    if (!PrepareCaptureFolder(folder, &absolute, &error)) {
        Complain(error);
        return kExitCannotWrite;
    }
    const int folders = CheckModuleFolders(globals);
    if (folders != kExitOk)
        return folders;
    const int status = CaptureInto(absolute, [&globals]() { return RunProbes(globals); });
    if (status == kExitCannotWrite)
        Complain("cannot write " + absolute + "/" + kCaptureReadme);
    if (status != kExitOk)
        return status;
    const CaptureSummary summary = SummariseCapture(absolute);
    Complain("captured " + std::to_string(summary.files) + (summary.files == 1 ? " file" : " files") + " (" +
             ShortSize(summary.bytes) + ") and " + std::to_string(summary.links) +
             (summary.links == 1 ? " link" : " links") + " into " + absolute + "; replay with: ULMORA_SYSROOT=" +
             absolute + " ulmora run");
    return kExitOk;
}

} // namespace

void AddCaptureCommand(CommandLine& app, const GlobalOptions& globals, CommandAction* action)
{
    auto folder = std::make_shared<std::string>();
    CommandLine* command = app.add_subcommand(
        "capture", "Copy the files the probes read (/proc, /sys, /dev, /etc) into DIR, to replay the machine elsewhere");
    command->add_option("DIR", *folder, "A new or empty folder")->required()->type_name("DIR");
    command->footer("Replay the captured machine with: ULMORA_SYSROOT=DIR ulmora run\n"
                    "DIR gets only the files the probes read, without serial numbers, and a README.txt.\n"
                    "Exit status: 0; 64 for a usage error; 66 when no probe module was found; 70 when a\n"
                    "probe module fails to load, crashes, exits or hangs; 74 when DIR exists and is not an empty folder, or cannot be written.");
    command->callback([&globals, action, folder]() {
        *action = [&globals, folder]() { return Capture(globals, *folder); };
    });
}

#else

void AddCaptureCommand(CommandLine&, const GlobalOptions&, CommandAction*)
{
}

#endif

} // namespace Host
