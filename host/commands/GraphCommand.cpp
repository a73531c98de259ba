/*
 * Implements `ulmora graph`, which prints the installed probes' dependency graph and run order as
 * one Graphviz DOT document on stdout. The action runs CheckModuleFolders first. PrintGraph then
 * scans the modules, splits their plug-ins into probes and judges, and asks RunOrder for the
 * probes' order. Probes carry their position in that order and each dependency becomes an edge;
 * unknown dependencies become dashed red nodes. The judges sit in a cluster numbered after the
 * probes. Unloadable modules and a run-order problem are said on stderr and make the status 1, yet
 * the graph is still printed.
 */
#include "GraphCommand.h"

#include <map>
#include <set>


#include "../ModuleCatalogue.h"
#include "../ModuleFolders.h"
#include "../Output.h"
#include "../supervisor/ModuleScan.h"

namespace Host {
namespace {

// A DOT string literal.
std::string DotQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        // A quote or backslash gets a backslash and a line feed becomes the two characters \n,
        // which Graphviz shows as a line break in a label; a carriage return is dropped. So `a"b`
        // becomes "a\"b" with its surrounding quotes.
        if (c == '"' || c == '\\')
            quoted += '\\';
        if (c == '\n')
            quoted += "\\n";
        else if (c != '\r')
            quoted += c;
    }
    return quoted + "\"";
}

// Nodes are named "probe ID" or "judge ID", so a probe and a judge with the same id stay two
// nodes, and a missing dependency's node has the very name its needers' edges point from.
std::string Node(ModuleKind kind, uint32_t id)
{
    return DotQuoted((kind == ModuleKind::Probe ? "probe " : "judge ") + std::to_string(id));
}

// Returns kExitSoftware when the scan fails and kExitNoModules when no module is found. Otherwise
// it returns a failed write's status, else 1 when any problem was said, else kExitOk.
int PrintGraph()
{
    std::vector<ModuleInfo> modules;
    std::string failure;
    if (!SupervisedInstalledModules(&modules, &failure)) {
        Complain(failure);
        return kExitSoftware;
    }
    if (modules.empty()) {
        Complain("no probe (*.tst) or judge (*.intr) module found under " + ExecutableDirectory());
        return kExitNoModules;
    }
    int status = kExitOk;
    for (const ModuleInfo& module : modules) {
        // An unloadable module does not end the command: it is reported and only turns the status
        // to 1.
        if (!module.loaded) {
            Complain(module.path + " cannot be loaded (" + module.reason +
                     "); it is left out of the graph, and `ulmora run` would stop at it");
            status = 1;
        }
    }
    const std::vector<PluginInfo> probes = RegisteredPlugins(modules, ModuleKind::Probe);
    const std::vector<PluginInfo> judges = RegisteredPlugins(modules, ModuleKind::Judge);
    std::string problem;
    const std::vector<uint32_t> order = RunOrder(probes, &problem);
    // With a problem the order is not used: the judges lose their numbers, and the graph's label
    // names the problem instead of the order.
    if (!problem.empty()) {
        Complain(problem + "; `ulmora run` would stop before running anything");
        status = 1;
    }
    // Run-order positions from 1, by probe id; a probe absent from `order` gets no number. With
    // order {12, 5}, probe 12 is labelled "1. NAME" and probe 5 "2. NAME".
    std::map<uint32_t, size_t> position;
    for (size_t i = 0; i < order.size(); ++i)
        position[order[i]] = i + 1;

    std::string dot = "// The probes' dependencies (an edge runs from a probe to one that needs it)\n"
                      "// and the run order: the probes in the order shown by their numbers,\n"
                      "// then the judges in the order listed.\n"
                      "digraph ulmora {\n  rankdir=LR;\n  node [shape=box];\n";
    std::string orderText;
    // The installed probes' ids; a dependency on any other id is drawn as a missing node.
    std::set<uint32_t> known;
    for (const PluginInfo& probe : probes)
        known.insert(probe.id);
    for (const PluginInfo& probe : probes) {
        std::string label = probe.name + "\nid " + std::to_string(probe.id) + ", version " +
                            std::to_string(probe.version);
        const auto at = position.find(probe.id);
        if (at != position.end())
            label = std::to_string(at->second) + ". " + label;
        dot += "  " + Node(ModuleKind::Probe, probe.id) + " [label=" + DotQuoted(label) + "];\n";
    }
    std::set<uint32_t> missing;
    for (const PluginInfo& probe : probes) {
        for (const DependencyInfo& need : probe.dependencies) {
            // insert(...).second is true only the first time an id turns up missing, so a missing
            // id needed by several probes is declared once while each needer still gets its edge.
            if (!known.count(need.id) && missing.insert(need.id).second)
                dot += "  " + Node(ModuleKind::Probe, need.id) + " [label=" +
                       DotQuoted("missing\nid " + std::to_string(need.id)) +
                       ", style=dashed, color=red];\n";
            // The edge points from the needed probe to the probe that needs it, the way the run
            // goes; the dependency's description, when given, becomes the edge's tooltip.
            dot += "  " + Node(ModuleKind::Probe, need.id) + " -> " +
                   Node(ModuleKind::Probe, probe.id);
            if (!need.description.empty())
                dot += " [tooltip=" + DotQuoted(need.description) + "]";
            dot += ";\n";
        }
    }
    // Probe names joined in run order, for the graph's label.
    for (uint32_t id : order) {
        for (const PluginInfo& probe : probes) {
            if (probe.id == id)
                orderText += (orderText.empty() ? "" : ", ") + probe.name;
        }
    }
    if (!judges.empty()) {
        dot += "  subgraph cluster_judges {\n    label=\"judges (after every probe)\";\n";
        // Judges continue the numbering after the ordered probes: with three probes in the order,
        // the first judge is "4.".
        size_t next = order.size();
        for (const PluginInfo& judge : judges) {
            const std::string label = (problem.empty() ? std::to_string(++next) + ". " : "") +
                                      judge.name + "\nid " + std::to_string(judge.id) +
                                      ", version " + std::to_string(judge.version);
            dot += "    " + Node(ModuleKind::Judge, judge.id) + " [label=" + DotQuoted(label) +
                   ", shape=ellipse];\n";
            orderText += (orderText.empty() ? "" : ", ") + judge.name;
        }
        dot += "  }\n";
    }
    dot += "  label=" + DotQuoted(problem.empty() ? "run order: " + orderText : "no run order: " + problem) +
           ";\n}\n";
    // A failed write's status outweighs the 1 for a reported problem.
    const int written = WriteOut(dot);
    return written != kExitOk ? written : status;
}

} // namespace

void AddGraphCommand(CommandLine& app, const GlobalOptions& globals, CommandAction* action)
{
    CommandLine* command = app.add_subcommand(
        "graph", "Print the probes' dependency graph and the run order as Graphviz DOT");
    command->footer("The run order is computed from the modules' descriptors by the library's "
                    "own rule.\nExit status: 0; 1 when a module cannot be loaded or a dependency "
                    "is missing or circular; 66 when no module was found.");
    // The callback only stores the action, which runs later; `globals` is captured by reference
    // and must outlive it. A failing folder check is returned before any module is scanned.
    command->callback([&globals, action]() {
        *action = [&globals]() {
            const int folders = CheckModuleFolders(globals);
            if (folders != kExitOk)
                return folders;
            return PrintGraph();
        };
    });
}

} // namespace Host
