// ulmora: checks this machine with the probe modules (*.tst) and judge
// modules (*.intr) installed beside the executable.
//
// main() only builds the command line: every command lives in a file of its
// own under commands/ and adds itself through an Add...Command function.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <csignal>
#endif

#include "Command.h"
#include "HostInfo.h"
#include "commands/CaptureCommand.h"
#include "commands/ConfigCommand.h"
#include "commands/DiffCommand.h"
#include "commands/GraphCommand.h"
#include "commands/HistoryCommand.h"
#include "commands/InspectCommand.h"
#include "commands/ListCommand.h"
#include "commands/ProfilesCommand.h"
#include "commands/RunCommand.h"
#include "supervisor/Process.h"
#include "supervisor/Worker.h"

namespace {

// Every command of the host, in the order --help lists them. `run` comes
// first: it is also what a bare `ulmora` does.
const Host::AddCommand kCommands[] = {
    Host::AddRunCommand,
    Host::AddListCommand,
    Host::AddGraphCommand,
    Host::AddInspectCommand,
    Host::AddConfigCommand,
    Host::AddDiffCommand,
    Host::AddHistoryCommand,
    Host::AddCaptureCommand,
    Host::AddProfilesCommand,
};

bool IsHelpOrVersion(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
           std::strcmp(arg, "--help-all") == 0 || std::strcmp(arg, "--version") == 0;
}

// Without a command, `ulmora [options]` means `ulmora run [options]`. The
// run is inserted before the first argument unless a command is named or
// the top-level help or version is asked for.
std::vector<std::string> WithDefaultCommand(int argc, char** argv, const Host::CommandLine& app)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (IsHelpOrVersion(arg.c_str()) || app.is_subcommand_name(arg))
            return args;
    }
    args.insert(args.begin(), "run");
    return args;
}

} // namespace

int main(int argc, char** argv)
{
    // The command starts itself as the worker that runs the plug-ins.
    if (argc > 1 && std::strcmp(argv[1], Host::kWorkerFlag) == 0)
        return Host::WorkerMain(argc, argv);
#ifdef _WIN32
    // Reports go out byte for byte: JSON, perfdata and escaped plain lines
    // must not gain carriage returns on the way.
    _setmode(_fileno(stdout), _O_BINARY);
#else
    // Past a file size limit (ulimit -f) a write must fail with EFBIG, which
    // every writer here reports with the file and exit 74, rather than end
    // the process with SIGXFSZ before it can say what was lost.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    Host::CommandLine app("ulmora checks this machine: it runs the probe modules installed beside it, "
                 "lets the judge modules decide whether the machine meets its profile, and "
                 "reports what it found.",
                 "ulmora");
    // Options of the whole tool are accepted after the command name too.
    app.fallthrough();
    app.set_help_flag("-h,--help", "Show this help (a command's own: ulmora COMMAND --help)");
    app.set_help_all_flag("--help-all", "Show the help of every command");
    app.footer(Host::HelpFooter());

    Host::GlobalOptions globals;
    bool showVersion = false;
    app.add_flag("--version", showVersion, "Show the tool, library and plug-in API versions");
    app.add_flag("-v,--verbose", globals.verbose,
                 "Print the plug-in manager's messages on stderr");
    app.add_flag("--allow-insecure-modules", globals.allowInsecureModules,
                 "Load modules even from folders that other users can write");
    app.add_option("--color", globals.color, "Colour in the report: auto (default), always, never")
        ->check(Host::OneOf({"auto", "always", "never"}))
        ->type_name("WHEN");

    Host::CommandAction action;
    for (Host::AddCommand add : kCommands)
        add(app, globals, &action);
    app.require_subcommand(0, 1);

    std::vector<std::string> args = WithDefaultCommand(argc, argv, app);
    const Host::CommandLine::Parsed parsed = app.parse(args);
    if (parsed.outcome == Host::CommandLine::Parsed::Outcome::Help)
        return Host::PrintHelp(parsed.text);
    if (parsed.outcome == Host::CommandLine::Parsed::Outcome::UsageError) {
        // One line and a pointer to the help, not the whole help.
        std::fprintf(stderr, "ulmora: %s\nRun 'ulmora --help' for usage.\n", parsed.text.c_str());
        return Host::kExitUsage;
    }
    if (showVersion)
        return Host::PrintVersion();
    if (!action) {
        std::fputs("ulmora: no command given\nRun 'ulmora --help' for usage.\n", stderr);
        return Host::kExitUsage;
    }
    return action();
}
