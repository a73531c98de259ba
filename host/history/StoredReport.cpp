/*
 * Turns the JSON text of a stored run back into a Report and a HostDatabase using nlohmann::json.
 * After the text is parsed and its schema string is checked, the time, probes, judges with their
 * findings, and any failure are read in turn. A wrongly typed member throws a json exception, and
 * the whole text is then rejected with a message. Probe values are taken from the hex in
 * raw_values where that entry is present and decodes, and from the UTF-8 text otherwise. Only
 * after everything has been read is the database filled from the probes and linked into the
 * report.
 */
#include "history/StoredReport.h"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

namespace Host {

namespace {

using nlohmann::json;

// A value as the probe's text: strings as they are, numbers in the shortest
// form that reads back as the same number, null as nothing.
std::string AsText(const json& value)
{
    // Numbers and booleans come out as JSON text: 1.5 gives "1.5" and true gives "true". Objects
    // and arrays come out as their JSON text too.
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return std::string();
    return value.dump();
}

std::string TextOf(const json& object, const char* name)
{
    const auto found = object.find(name);
    return found == object.end() ? std::string() : AsText(*found);
}

// Accepts only lowercase hex digits in pairs. "0aff" gives the bytes 10 and 255, while an odd
// length or an uppercase digit gives false.
bool FromHex(const std::string& hex, std::string* bytes)
{
    if (hex.size() % 2 != 0)
        return false;
    bytes->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int byte = 0;
        for (size_t k = i; k < i + 2; ++k) {
            const char c = hex[k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            // For "ff": 0 * 16 + 15 = 15, then 15 * 16 + 15 = 255, which is stored as a char.
            byte = byte * 16 + digit;
        }
        bytes->push_back(static_cast<char>(byte));
    }
    return true;
}

// The exact bytes of a probe's key and values where the report had to
// replace some of them to stay UTF-8.
bool RawValues(const json& probe, const std::string& key, KeyValues* entry)
{
    // raw_values is keyed by the same key as values. Any missing or wrongly typed part makes the
    // caller keep the UTF-8 text instead.
    const auto raw = probe.find("raw_values");
    if (raw == probe.end() || !raw->is_object() || !raw->contains(key))
        return false;
    const json& item = (*raw)[key];
    if (!item.is_object() || !item.contains("key_hex") || !item.contains("values_hex") ||
        !item["key_hex"].is_string() || !item["values_hex"].is_array())
        return false;
    // Built in a local so that `entry` stays untouched when any hex string fails to decode.
    KeyValues exact;
    if (!FromHex(item["key_hex"].get<std::string>(), &exact.key))
        return false;
    for (const json& hex : item["values_hex"]) {
        std::string value;
        if (!hex.is_string() || !FromHex(hex.get<std::string>(), &value))
            return false;
        exact.values.push_back(value);
    }
    *entry = exact;
    return true;
}

// Each key is its own format, with its percent signs doubled.
void Fill(HostDatabase* database, const std::vector<ProbeRecord>& probes)
{
    // Clearing first leaves the database holding only this report's values, even when it is
    // reused. A key such as "load 50%" becomes "load 50%%", which reads back as the original key.
    // Every value is added under its key in array order.
    database->Clear();
    for (const ProbeRecord& probe : probes) {
        for (const KeyValues& entry : probe.values) {
            std::string format;
            for (const char c : entry.key)
                format += c == '%' ? std::string("%%") : std::string(1, c);
            for (const std::string& value : entry.values)
                database->AddString(format.c_str(), value.c_str());
        }
    }
}

} // namespace

bool ReportFromJson(const std::string& text, Report* report, HostDatabase* database, std::string* error)
{
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& problem) {
        *error = std::string("the stored report is not JSON: ") + problem.what();
        return false;
    }
    // A missing schema reads as null, which never equals the string, so the text is refused.
    if (!document.is_object() || document.value("schema", json()) != "ulmora.report/1") {
        *error = "the stored report is not of schema ulmora.report/1";
        return false;
    }
    try {
        *report = Report();
        const json& time = document.value("time", json::object());
        // Read as a double and truncated, so 100.9 gives 100.
        report->started = static_cast<std::time_t>(time.value("started_unix_seconds", json(0)).get<double>());
        report->seconds = time.value("duration_seconds", json(0.0)).get<double>();
        for (const json& item : document.value("probes", json::array())) {
            ProbeRecord probe;
            probe.name = TextOf(item, "name");
            probe.id = item.value("id", json(0)).get<uint32_t>();
            probe.version = item.value("version", json(0)).get<int32_t>();
            probe.seconds = item.value("duration_seconds", json(0.0)).get<double>();
            const json& values = item.value("values", json::object());
            // Keys are visited in the json object's own order, which is sorted by key.
            for (auto entry = values.begin(); entry != values.end(); ++entry) {
                KeyValues kept;
                // The exact bytes win when present; otherwise each element of an array becomes one
                // value, and any other value becomes a single value.
                if (!RawValues(item, entry.key(), &kept)) {
                    kept.key = entry.key();
                    if (entry.value().is_array())
                        for (const json& value : entry.value())
                            kept.values.push_back(AsText(value));
                    else
                        kept.values.push_back(AsText(entry.value()));
                }
                probe.values.push_back(kept);
            }
            report->probes.push_back(probe);
        }
        for (const json& item : document.value("judges", json::array())) {
            JudgeRecord judge;
            judge.name = TextOf(item, "name");
            judge.title = TextOf(item, "title");
            // A missing or null answer means the judge gives no verdict. A present value that is
            // not a number still counts as a verdict, with answer 0.
            const json answer = item.value("answer", json());
            judge.publishesVerdict = !answer.is_null();
            judge.answer = answer.is_number() ? answer.get<int32_t>() : 0;
            judge.summary = TextOf(item, "summary");
            for (const json& found : item.value("findings", json::array())) {
                FindingRecord finding;
                finding.key = TextOf(found, "key");
                finding.label = TextOf(found, "label");
                finding.status = TextOf(found, "status");
                finding.measured = TextOf(found, "measured");
                finding.minimum = TextOf(found, "minimum");
                finding.recommended = TextOf(found, "recommended");
                finding.unit = TextOf(found, "unit");
                finding.toleranceRatio = TextOf(found, "tolerance_ratio");
                finding.source = TextOf(found, "source");
                finding.note = TextOf(found, "note");
                judge.findings.push_back(finding);
            }
            report->judges.push_back(judge);
            // Every judge found in the report is listed as one that ran.
            report->judgeRuns.push_back({judge.name, true});
        }
        report->settingsProblem = TextOf(document, "settings_problem");
        // A report without an answer reads as 3.
        report->answer = document.value("answer", json(3)).get<uint32_t>();
        const json failure = document.value("failure", json());
        if (failure.is_object()) {
            RunFailure& kept = report->failure;
            kept.kind = TextOf(failure, "kind");
            kept.message = TextOf(failure, "message");
            kept.phase = TextOf(failure, "phase");
            const json plugin = failure.value("plugin", json());
            if (plugin.is_object()) {
                kept.pluginKind = TextOf(plugin, "kind");
                kept.plugin = TextOf(plugin, "name");
            }
            kept.after = TextOf(failure, "after");
            kept.signal = TextOf(failure, "signal");
            // A present value of another type, such as a string, gives 0 here, and -1 for
            // exit_code, instead of throwing.
            kept.signalNumber = failure.value("signal_number", json(0)).is_number()
                                    ? failure["signal_number"].get<int>()
                                    : 0;
            kept.exceptionCode = failure.value("exception_code", json(0)).is_number()
                                     ? failure["exception_code"].get<uint32_t>()
                                     : 0;
            kept.exitCode = failure.value("exit_code", json(-1)).is_number() ? failure["exit_code"].get<int>() : -1;
            kept.limitSeconds = failure.value("limit_seconds", json(0)).is_number()
                                    ? failure["limit_seconds"].get<double>()
                                    : 0.0;
        }
    } catch (const json::exception& problem) {
        *error = std::string("the stored report does not read as an ulmora report: ") + problem.what();
        return false;
    }
    // Filled only after every part has been read, so a rejected text leaves the database as it
    // was.
    Fill(database, report->probes);
    report->database = database;
    return true;
}

} // namespace Host
