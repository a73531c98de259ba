#include "supervisor/Messages.h"

#include <cstdint>
#include <stdexcept>

namespace Host {

namespace {

using nlohmann::json;

// Far above any report; a length past it means the bytes are no message.
const uint32_t kLargestMessage = 1u << 30;

} // namespace

std::string Frame(const json& message)
{
    const std::vector<std::uint8_t> body = json::to_msgpack(message);
    const uint32_t size = static_cast<uint32_t>(body.size());
    std::string frame;
    frame.reserve(4 + body.size());
    for (int shift = 0; shift < 32; shift += 8)
        frame += static_cast<char>((size >> shift) & 0xFFu);
    frame.append(body.begin(), body.end());
    return frame;
}

bool TakeMessage(std::string* bytes, json* message)
{
    if (bytes->size() < 4)
        return false;
    uint32_t size = 0;
    for (int i = 3; i >= 0; --i)
        size = (size << 8) | static_cast<unsigned char>((*bytes)[static_cast<size_t>(i)]);
    if (size > kLargestMessage)
        throw std::runtime_error("a message of " + std::to_string(size) + " bytes");
    if (bytes->size() - 4 < size)
        return false;
    try {
        *message = json::from_msgpack(bytes->begin() + 4, bytes->begin() + 4 + size);
    } catch (const json::exception& error) {
        throw std::runtime_error(error.what());
    }
    if (!message->is_object() || !message->contains("m"))
        throw std::runtime_error("a message without a kind");
    bytes->erase(0, 4 + size);
    return true;
}

void to_json(json& out, const ProbeRecord& probe)
{
    json values = json::array();
    for (const KeyValues& entry : probe.values)
        values.push_back({entry.key, entry.values});
    out = {{"name", probe.name},
           {"id", probe.id},
           {"version", probe.version},
           {"seconds", probe.seconds},
           {"values", values}};
}

void from_json(const json& in, ProbeRecord& probe)
{
    probe.name = in.at("name").get<std::string>();
    probe.id = in.at("id").get<uint32_t>();
    probe.version = in.at("version").get<int32_t>();
    probe.seconds = in.at("seconds").get<double>();
    probe.values.clear();
    for (const json& entry : in.at("values"))
        probe.values.push_back({entry.at(0).get<std::string>(), entry.at(1).get<std::vector<std::string>>()});
}

void to_json(json& out, const JudgeRecord& judge)
{
    json findings = json::array();
    for (const FindingRecord& finding : judge.findings)
        findings.push_back({finding.key, finding.label, finding.status, finding.measured, finding.minimum,
                            finding.recommended, finding.unit, finding.toleranceRatio, finding.source,
                            finding.note, finding.maximum, finding.uncertainty});
    out = {{"name", judge.name},
           {"title", judge.title},
           {"verdict", judge.publishesVerdict},
           {"answer", judge.answer},
           {"summary", judge.summary},
           {"findings", findings}};
}

void from_json(const json& in, JudgeRecord& judge)
{
    judge.name = in.at("name").get<std::string>();
    judge.title = in.at("title").get<std::string>();
    judge.publishesVerdict = in.at("verdict").get<bool>();
    judge.answer = in.at("answer").get<int32_t>();
    judge.summary = in.at("summary").get<std::string>();
    judge.findings.clear();
    for (const json& item : in.at("findings")) {
        FindingRecord finding;
        std::string* const fields[] = {&finding.key,     &finding.label,       &finding.status,
                                       &finding.measured, &finding.minimum,    &finding.recommended,
                                       &finding.unit,    &finding.toleranceRatio, &finding.source,
                                       &finding.note,    &finding.maximum};
        size_t i = 0;
        for (std::string* field : fields)
            *field = item.at(i++).get<std::string>();
        if (item.size() > i)
            finding.uncertainty = item.at(i).get<std::string>();
        judge.findings.push_back(finding);
    }
}

void to_json(json& out, const ModuleInfo& module)
{
    json plugins = json::array();
    for (const PluginInfo& plugin : module.plugins) {
        json needs = json::array();
        for (const DependencyInfo& need : plugin.dependencies)
            needs.push_back({need.id, need.description});
        plugins.push_back({{"name", plugin.name}, {"id", plugin.id}, {"version", plugin.version}, {"needs", needs}});
    }
    out = {{"path", module.path},
           {"kind", KindName(module.kind)},
           {"loaded", module.loaded},
           {"error", module.error},
           {"reason", module.reason},
           {"api", module.apiVersion},
           {"plugins", plugins}};
}

void from_json(const json& in, ModuleInfo& module)
{
    module.path = in.at("path").get<std::string>();
    module.kind = in.at("kind").get<std::string>() == "judge" ? ModuleKind::Judge : ModuleKind::Probe;
    module.loaded = in.at("loaded").get<bool>();
    module.error = in.at("error").get<std::string>();
    module.reason = in.at("reason").get<std::string>();
    module.apiVersion = in.at("api").get<uint32_t>();
    module.plugins.clear();
    for (const json& item : in.at("plugins")) {
        PluginInfo plugin;
        plugin.name = item.at("name").get<std::string>();
        plugin.id = item.at("id").get<uint32_t>();
        plugin.version = item.at("version").get<int32_t>();
        for (const json& need : item.at("needs"))
            plugin.dependencies.push_back({need.at(0).get<uint32_t>(), need.at(1).get<std::string>()});
        module.plugins.push_back(plugin);
    }
}

} // namespace Host
