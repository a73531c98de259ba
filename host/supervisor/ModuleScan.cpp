#include "supervisor/ModuleScan.h"

#include "supervisor/Messages.h"
#include "supervisor/Watch.h"

namespace Host {

namespace {

using nlohmann::json;

// The entry for a module file whose loading ended the worker.
ModuleInfo EndedWorker(const std::string& path, ModuleKind kind, const ProcessEnd& end)
{
    ModuleInfo info;
    info.path = path;
    info.kind = kind;
    std::string how;
    info.reason = "the module " + EndingText(end, &how) + " while being loaded";
    info.error = how == "exit" ? "Exited" : "Crashed";
    return info;
}

std::string WorkerProblem(const Watched& watched)
{
    std::string how;
    if (watched.how == Watched::BadMessage)
        return "the worker process sent something that is no message (" + watched.problem + ")";
    return "the worker process " + EndingText(watched.end, &how) + " before it listed the modules";
}

} // namespace

bool EndedTheWorker(const ModuleInfo& module)
{
    return !module.loaded && (module.error == "Crashed" || module.error == "Exited");
}

bool SupervisedInstalledModules(std::vector<ModuleInfo>* modules, std::string* problem,
                                Clock::time_point deadline)
{
    modules->clear();
    std::vector<std::string> paths;
    std::vector<ModuleKind> kinds;
    bool listed = false;
    size_t from = 0;
    for (;;) {
        WorkerProcess worker;
        if (!worker.Start({"scan", "from=" + std::to_string(from)}, problem))
            return false;
        size_t next = from;
        bool finished = false;
        const Watched watched = Watch(
            worker, [deadline]() { return deadline; },
            [&](const json& message) {
                const std::string kind = message.at("m").get<std::string>();
                if (kind == "files") {
                    paths = message.at("paths").get<std::vector<std::string>>();
                    kinds.clear();
                    for (const json& name : message.at("kinds"))
                        kinds.push_back(name.get<std::string>() == "judge" ? ModuleKind::Judge : ModuleKind::Probe);
                    listed = true;
                } else if (kind == "module") {
                    modules->push_back(message.at("module").get<ModuleInfo>());
                    next = message.at("index").get<size_t>() + 1;
                } else if (kind == "end") {
                    finished = true;
                }
            });
        if (watched.how == Watched::BadMessage || !listed) {
            *problem = WorkerProblem(watched);
            return false;
        }
        if (finished || watched.how == Watched::Deadline || next >= paths.size())
            break;
        // The file after the last one it reported took the worker down; a
        // new worker goes on after it.
        modules->push_back(EndedWorker(paths[next], kinds[next], watched.end));
        from = next + 1;
        if (from >= paths.size())
            break;
    }
    MarkShadowed(modules);
    return true;
}

bool SupervisedInspectModule(const std::string& path, ModuleInfo* module, std::string* problem)
{
    WorkerProcess worker;
    if (!worker.Start({"inspect", "file=" + path}, problem))
        return false;
    bool got = false;
    const Watched watched = Watch(
        worker, []() { return Clock::time_point::max(); },
        [&](const json& message) {
            if (message.at("m").get<std::string>() == "module") {
                *module = message.at("module").get<ModuleInfo>();
                got = true;
            }
        });
    if (watched.how == Watched::BadMessage) {
        *problem = WorkerProblem(watched);
        return false;
    }
    if (!got)
        *module = EndedWorker(path, KindOfName(path), watched.end);
    return true;
}

} // namespace Host
