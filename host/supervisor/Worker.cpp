#include "supervisor/Worker.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Command.h"
#include "ModuleCatalogue.h"
#include "run/RunSession.h"
#include "supervisor/Messages.h"
#include "supervisor/Process.h"

namespace Host {

namespace {

using nlohmann::json;

// Every message goes out as it happens: if the worker dies a moment later,
// the supervisor knows how far it got.
class Sender {
public:
    explicit Sender(WorkerChannel& channel) : m_Channel(channel) {}
    void Send(const json& message)
    {
        // Nobody is left to tell: the supervisor is gone.
        if (!m_Channel.Write(Frame(message)))
            std::_Exit(kExitSoftware);
    }

private:
    WorkerChannel& m_Channel;
};

class ChannelEvents : public RunEvents {
public:
    explicit ChannelEvents(Sender& sender) : m_Sender(sender) {}
    void Loaded(const std::vector<std::string>& probes, const std::vector<std::string>& judges) override
    {
        m_Sender.Send({{"m", "loaded"}, {"probes", probes}, {"judges", judges}});
    }
    void ProbeDone(const ProbeRecord& probe, int completed, int total) override
    {
        m_Sender.Send({{"m", "probe"}, {"probe", probe}, {"completed", completed}, {"total", total}});
    }
    void JudgeDone(int index) override { m_Sender.Send({{"m", "judge"}, {"index", index}}); }
    void Judged() override { m_Sender.Send({{"m", "judged"}}); }
    void Unloading() override { m_Sender.Send({{"m", "unloading"}}); }
    void Say(const std::string& text) override { m_Sender.Send({{"m", "say"}, {"text", text}}); }
    void Debug(const std::string& text) override { m_Sender.Send({{"m", "debug"}, {"text", text}}); }

private:
    Sender& m_Sender;
};

// "key=value" arguments; a key given twice keeps the last value.
std::map<std::string, std::string> Options(int argc, char** argv, int first)
{
    std::map<std::string, std::string> options;
    for (int i = first; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (equals != std::string::npos)
            options[argument.substr(0, equals)] = argument.substr(equals + 1);
    }
    return options;
}

int Run(Sender& sender, const std::map<std::string, std::string>& options)
{
    GlobalOptions globals;
    globals.verbose = options.count("verbose") != 0;
    globals.allowInsecureModules = options.count("insecure") != 0;
    RunSettings settings;
    const auto log = options.find("log");
    if (log != options.end())
        settings.logPath = log->second;
    settings.probesOnly = options.count("probes-only") != 0;
    const auto profile = options.find("profile");
    if (profile != options.end())
        settings.profile = profile->second;

    ChannelEvents events(sender);
    RunSession session(globals, settings);
    Report report;
    const int status = session.Run(&report, events);
    if (status == -1) {
        // The probes went out one by one; the rest of the report now.
        json values = json::object();
        for (const auto& entry : session.Database().Values())
            values[entry.first] = entry.second;
        sender.Send({{"m", "report"},
                     {"started", static_cast<int64_t>(report.started)},
                     {"seconds", report.seconds},
                     {"answer", report.answer},
                     {"judges", report.judges},
                     {"settings_problem", report.settingsProblem},
                     {"save_problem", report.saveProblem},
                     {"values", values}});
    }
    sender.Send({{"m", "end"}, {"status", status}});
    return kExitOk;
}

int Scan(Sender& sender, const std::map<std::string, std::string>& options)
{
    const auto from = options.find("from");
    const size_t first = from != options.end() ? std::strtoul(from->second.c_str(), nullptr, 10) : 0;
    const std::string directory = ExecutableDirectory();
    std::vector<std::string> paths;
    std::vector<ModuleKind> kinds;
    for (const ModuleKind kind : {ModuleKind::Probe, ModuleKind::Judge}) {
        for (const std::string& path : ModuleFiles(directory, kind)) {
            paths.push_back(path);
            kinds.push_back(kind);
        }
    }
    std::vector<std::string> kindNames;
    for (const ModuleKind kind : kinds)
        kindNames.push_back(KindName(kind));
    sender.Send({{"m", "files"}, {"paths", paths}, {"kinds", kindNames}});
    for (size_t i = first; i < paths.size(); ++i)
        sender.Send({{"m", "module"}, {"index", i}, {"module", LoadModule(paths[i], kinds[i])}});
    sender.Send({{"m", "end"}, {"status", 0}});
    return kExitOk;
}

int Inspect(Sender& sender, const std::map<std::string, std::string>& options)
{
    const auto file = options.find("file");
    if (file == options.end())
        return kExitUsage;
    sender.Send({{"m", "module"}, {"index", 0}, {"module", InspectModule(file->second)}});
    sender.Send({{"m", "end"}, {"status", 0}});
    return kExitOk;
}

} // namespace

int WorkerMain(int argc, char** argv)
{
    PrepareWorkerProcess();
    WorkerChannel channel;
    if (argc < 4 || !channel.Open(argv[2])) {
        std::fprintf(stderr, "ulmora: %s is for ulmora's own use\n", kWorkerFlag);
        return kExitUsage;
    }
    Sender sender(channel);
    const std::string mode = argv[3];
    const std::map<std::string, std::string> options = Options(argc, argv, 4);
    if (mode == "run")
        return Run(sender, options);
    if (mode == "scan")
        return Scan(sender, options);
    if (mode == "inspect")
        return Inspect(sender, options);
    std::fprintf(stderr, "ulmora: unknown worker mode %s\n", mode.c_str());
    return kExitUsage;
}

} // namespace Host
