/*
 * Builds the JSON form of a Report. It holds tool and library versions, the run's start and
 * length, and machine facts, then one entry per probe. Each probe's values are sorted into numeric
 * figures, invalid figures and hex copies of bytes that were not valid UTF-8. After the probes
 * come each judge's findings, the skipped judges, the overall answer and any run failure. The
 * small helpers above the entry point turn report text into UTF-8 JSON strings, numbers or null.
 * The document is indented by two spaces and ends with a newline.
 */
#include <cstdio>
#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "HostInfo.h"
#include "report/Figures.h"
#include "report/Formats.h"
#include "ulmora/PluginManager.h"
#include "Text.h"

namespace Host {

namespace {

using nlohmann::json;

// Invalid bytes are replaced before the string reaches nlohmann::json, whose dump throws on
// invalid UTF-8 by default.
json Text(const std::string& text)
{
    std::string valid;
    ToValidUtf8(text, &valid);
    return json(valid);
}

// Accepts an optional leading minus followed by at least one digit. "-", "+5", "1.0" and "" are
// all false. Twenty characters fit the longest unsigned 64-bit value and the longest signed one
// with its sign, but a 20-digit text can still overflow; callers catch that.
bool IsInteger(const std::string& text)
{
    if (text.empty() || text.size() > 20)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// Units whose figures cannot be below zero: sizes, counts, rates,
// frequencies. Seconds, ratios and temperatures may be.
bool NonNegativeUnit(const std::string& unit)
{
    // The suffix test also covers compound units, so "bytes_per_second" and "bits_per_second"
    // count as non-negative.
    return unit == "bytes" || unit == "count" || unit == "bits" || unit == "hertz" || unit == "pixels" ||
           unit == "rpm" || (unit.size() >= 10 && unit.compare(unit.size() - 10, 10, "per_second") == 0);
}

// A value of a key whose unit says it is a number: the number, exactly
// (64-bit integers stay integers, other numbers become the double they
// spell); false for text that is no such figure (no number, or a negative
// size or count).
bool FigureValue(const std::string& key, const std::string& text, json* value)
{
    // For a key whose unit is bytes, such as "memory.total_bytes", signedOk is false and negative
    // figures are refused.
    const bool signedOk = !NonNegativeUnit(UnitOf(key));
    if (IsInteger(text)) {
        try {
            // Negative integers go through stoll, all others through stoull, so values above the
            // signed 64-bit range stay exact.
            if (text[0] == '-') {
                *value = json(static_cast<int64_t>(std::stoll(text)));
                // The value is already set when this returns false, so callers must ignore it
                // then. "-0" and "-000" pass even for non-negative units, because they hold only
                // '-' and '0'.
                return signedOk || text.find_first_not_of("-0") == std::string::npos;
            }
            *value = json(static_cast<uint64_t>(std::stoull(text)));
            return true;
        } catch (const std::exception&) {
            // Out of range: parsed as a double below.
        }
    }
    double number = 0.0;
    // Text that is not an integer, or is too large for one, is accepted only if ParseNumber reads
    // it, and only if it is not negative where the unit forbids that.
    if (!ParseNumber(text, &number) || (!signedOk && number < 0))
        return false;
    *value = json(number);
    return true;
}

// Unlike FigureValue, this checks no unit. Integers go through stoll only, so a value above the
// signed 64-bit range falls through to a double.
json NumberOrNull(const std::string& text)
{
    double number = 0.0;
    if (IsInteger(text)) {
        try {
            return json(static_cast<int64_t>(std::stoll(text)));
        } catch (const std::exception&) {
        }
    }
    if (ParseNumber(text, &number))
        return json(number);
    return json(nullptr);
}

// Writes two lowercase digits per byte, high half first: byte 0xC3 becomes "c3". An empty input
// gives "".
std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        out += kDigits[u >> 4];
        out += kDigits[u & 15];
    }
    return out;
}

// A missing or empty value becomes null rather than "".
json TextOrNull(const Report& report, const std::string& key)
{
    const std::string value = report.Value(key);
    return value.empty() ? json(nullptr) : Text(value);
}

json Failure(const Report& report)
{
    if (!report.Failed())
        return json(nullptr);
    const RunFailure& failure = report.failure;
    // This lambda hides the file's TextOrNull(report, key) inside this function; it takes the text
    // itself.
    const auto TextOrNull = [](const std::string& text) { return text.empty() ? json(nullptr) : Text(text); };
    json plugin = json(nullptr);
    if (!failure.plugin.empty())
        plugin = {{"kind", failure.pluginKind}, {"name", Text(failure.plugin)}};
    return {{"kind", failure.kind},
            {"message", Text(failure.message)},
            {"phase", failure.phase},
            {"plugin", plugin},
            {"after", TextOrNull(failure.after)},
            {"signal", TextOrNull(failure.signal)},
            {"signal_number", failure.signal.empty() ? json(nullptr) : json(failure.signalNumber)},
            {"exception_code", failure.exceptionCode != 0 ? json(failure.exceptionCode) : json(nullptr)},
            {"exit_code", failure.kind == "exit" ? json(failure.exitCode) : json(nullptr)},
            {"limit_seconds", failure.limitSeconds > 0 ? json(failure.limitSeconds) : json(nullptr)}};
}

} // namespace

std::string JsonReport(const Report& report)
{
    json document = json::object();
    document["schema"] = "ulmora.report/1";
    document["tool"] = {{"name", "ulmora"}, {"version", ToolVersion()}};
    document["library"] = {{"name", "Ulmora"},
                           {"version", LibraryVersion()},
                           {"plugin_api", PluginManagerAPI::kPluginAPIVersion}};
    document["time"] = {{"started", UtcText(report.started, "%Y-%m-%dT%H:%M:%SZ")},
                        {"started_unix_seconds", static_cast<int64_t>(report.started)},
                        {"duration_seconds", report.seconds}};
    json memory = json(nullptr);
    // A false result can leave a number in memory, for example a negative size, so it is reset to
    // null.
    if (!FigureValue("memory.total_bytes", report.Value("memory.total_bytes"), &memory))
        memory = json(nullptr);
    document["machine"] = {{"hostname", TextOrNull(report, "system.hostname")},
                           {"os", TextOrNull(report, "system.os.pretty_name")},
                           {"kernel", TextOrNull(report, "system.kernel.version")},
                           {"arch", TextOrNull(report, "system.arch")},
                           {"cpu_model", TextOrNull(report, "cpu.model")},
                           {"memory_total_bytes", memory}};

    json probes = json::array();
    for (const ProbeRecord& probe : report.probes) {
        json values = json::object();
        json invalid = json::object();
        json raw = json::object();
        for (const KeyValues& entry : probe.values) {
            std::string key;
            // keyReplaced is true when ToValidUtf8 had to change the key. Once any value is
            // replaced too, the key gets a raw_values entry.
            const bool keyReplaced = ToValidUtf8(entry.key, &key);
            bool replaced = keyReplaced;
            // A key whose unit says number holds numbers in "values", so
            // that a reader can rely on it; a value that is no such figure
            // ("lots", -5 bytes) puts the key, as text, in "invalid_values".
            bool figures = IsNumericKey(entry.key);
            json list = json::array();
            for (const std::string& value : entry.values) {
                std::string valid;
                replaced = ToValidUtf8(value, &valid) || replaced;
                json figure;
                if (figures && FigureValue(entry.key, value, &figure))
                    list.push_back(figure);
                else
                    figures = false;
            }
            // One bad value turns the whole list into text, so a key never mixes numbers and
            // strings. For example, a bytes key with values "10" and "-5" becomes ["10","-5"].
            if (!figures) {
                list = json::array();
                for (const std::string& value : entry.values)
                    list.push_back(Text(value));
            }
            (IsNumericKey(entry.key) && !figures ? invalid : values)[key] = list.size() == 1 ? list[0] : list;
            if (replaced) {
                json bytes = json::array();
                for (const std::string& value : entry.values)
                    bytes.push_back(Hex(value));
                // The hex copies keep the original bytes of the key and of every value, not only
                // the bytes that were replaced.
                raw[key] = {{"key_hex", Hex(entry.key)}, {"values_hex", bytes}};
            }
        }
        json item = {{"name", Text(probe.name)},
                     {"id", probe.id},
                     {"version", probe.version},
                     {"status", Text(probe.Status())},
                     {"duration_seconds", probe.seconds},
                     {"values", values}};
        if (!invalid.empty())
            item["invalid_values"] = invalid;
        if (!raw.empty())
            item["raw_values"] = raw;
        // The figures measured while the machine was busy: their values
        // above say less about the machine than they seem to.
        json disturbed = json::array();
        // "disturbed" is always present, as an empty array when no figure was disturbed.
        for (const MeasuredFigure& figure : MeasuredFigures(probe))
            if (figure.Disturbed())
                disturbed.push_back(Text(figure.key));
        item["disturbed"] = disturbed;
        probes.push_back(item);
    }
    document["probes"] = probes;

    json judges = json::array();
    for (const JudgeRecord& judge : report.judges) {
        json findings = json::array();
        for (const FindingRecord& finding : judge.findings) {
            // The convention's statuses; another judge's word is "other",
            // with the word itself beside it.
            static const char* const kStatuses[] = {"met", "below recommended", "below minimum",
                                                    "above maximum", "not measured", "info"};
            // A status outside this list is written as "other", and the judge's own word goes into
            // status_text.
            bool known = false;
            for (const char* status : kStatuses)
                known = known || finding.status == status;
            findings.push_back({{"key", Text(finding.key)},
                                {"label", Text(finding.label)},
                                {"status", known ? json(finding.status) : json("other")},
                                {"measured", NumberOrNull(finding.measured)},
                                {"minimum", NumberOrNull(finding.minimum)},
                                {"recommended", NumberOrNull(finding.recommended)},
                                {"maximum", NumberOrNull(finding.maximum)},
                                {"unit", Text(finding.unit)},
                                {"tolerance_ratio", NumberOrNull(finding.toleranceRatio)},
                                {"source", Text(finding.source)},
                                {"note", Text(finding.note)},
                                {"uncertainty", NumberOrNull(finding.uncertainty)}});
            if (!known)
                findings.back()["status_text"] = Text(finding.status);
            // A value that is a word (yes/no, "required", a disk's kind, a
            // list of features) is null above, for scripts that expect
            // numbers there, and kept here as the judge wrote it.
            const struct {
                const char* name;
                const std::string& value;
            } words[] = {{"measured_text", finding.measured},
                         {"minimum_text", finding.minimum},
                         {"recommended_text", finding.recommended}};
            // Only non-empty text that ParseNumber rejects gets a *_text field. The maximum has no
            // such field, so a word there shows only as null.
            for (const auto& word : words) {
                double number = 0.0;
                if (!word.value.empty() && !ParseNumber(word.value, &number))
                    findings.back()[word.name] = Text(word.value);
            }
        }
        json item = {{"name", Text(judge.name)}, {"title", Text(judge.title)},
                     {"findings", findings}};
        // Judges that do not publish a verdict get null answer and summary, rather than whatever
        // the record holds.
        item["answer"] = judge.publishesVerdict ? json(judge.answer) : json(nullptr);
        item["summary"] = judge.publishesVerdict ? Text(judge.summary) : json(nullptr);
        judges.push_back(item);
    }
    document["judges"] = judges;
    json skipped = json::array();
    for (const SkippedJudge& judge : report.Skipped())
        skipped.push_back({{"name", Text(judge.name)},
                           {"reason", Text(judge.reason)},
                           {"after", judge.after.empty() ? json(nullptr) : Text(judge.after)}});
    document["skipped_judges"] = skipped;
    document["settings_problem"] =
        report.settingsProblem.empty() ? json(nullptr) : Text(report.settingsProblem);
    document["profile"] = report.profile.empty() ? json(nullptr) : Text(report.profile);
    // The numeric answer is written as it is, and status is its word from StatusWord.
    document["answer"] = report.answer;
    document["status"] = StatusWord(report.answer);
    document["failure"] = Failure(report);
    return document.dump(2) + "\n";
}

} // namespace Host
