#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostInfo.h"
#include "report/Figures.h"
#include "report/Formats.h"
#include "Text.h"

namespace Host {

namespace {

bool EndsWithWord(const std::string& key, const std::string& word)
{
    return key.size() > word.size() && key.compare(key.size() - word.size(), word.size(), word) == 0 &&
           (key[key.size() - word.size() - 1] == '_' || key[key.size() - word.size() - 1] == '.');
}

// [a-zA-Z0-9_] only, everything else becomes '_'.
std::string NamePart(const std::string& text)
{
    std::string name;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += ok ? c : '_';
    }
    return name;
}

// Prometheus names carry base units: a count of things has none (its
// "_count" suffix belongs to histograms and summaries), so that unit word is
// dropped, and bits are given as bytes, `*scale` being what the value is
// multiplied by.
std::string BaseUnits(std::string key, double* scale)
{
    *scale = 1.0;
    if (EndsWithWord(key, "count")) {
        key.erase(key.size() - 6);
    } else if (EndsWithWord(key, "bits")) {
        key.replace(key.size() - 4, 4, "bytes");
        *scale = 1.0 / 8.0;
    } else if (EndsWithWord(key, "bits_per_second")) {
        key.replace(key.size() - 15, 4, "bytes");
        *scale = 1.0 / 8.0;
    }
    return key;
}

// Label values escape backslash, double quote and line feed.
std::string Label(const std::string& text)
{
    std::string valid;
    ToValidUtf8(text, &valid);
    std::string out;
    for (const char c : valid) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// HELP text escapes backslash and line feed.
std::string Help(const std::string& text)
{
    std::string valid;
    ToValidUtf8(text, &valid);
    std::string out;
    for (const char c : valid) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// label="value" pairs, in order.
using Labels = std::vector<std::pair<std::string, std::string>>;

// The gauges of the file, each with its HELP and TYPE once and its samples
// together, in the order their names first came up. A sample whose name and
// labels an earlier one had is dropped: the first keeps its place.
class Families {
public:
    void Add(const std::string& name, const std::string& help, const Labels& labels, const std::string& value)
    {
        auto found = m_Index.find(name);
        if (found == m_Index.end()) {
            found = m_Index.emplace(name, m_Families.size()).first;
            m_Families.push_back({name, help, {}, {}});
        }
        Family& family = m_Families[found->second];
        std::string text;
        for (const auto& label : labels)
            text += (text.empty() ? "" : ",") + label.first + "=\"" + Label(label.second) + "\"";
        if (!family.seen.insert(text).second)
            return;
        family.samples += name + (text.empty() ? "" : "{" + text + "}") + " " + value + "\n";
    }

    bool Has(const std::string& name) const { return m_Index.count(name) != 0; }

    // Every family but those `own` has: a probe's key cannot take the place
    // of the tool's own gauges.
    std::string Text(const Families* own = nullptr) const
    {
        std::string out;
        for (const Family& family : m_Families)
            if (own == nullptr || !own->Has(family.name))
                out += "# HELP " + family.name + " " + Help(family.help) + "\n# TYPE " + family.name + " gauge\n" +
                   family.samples;
        return out;
    }

private:
    struct Family {
        std::string name;
        std::string help;
        std::string samples;
        std::set<std::string> seen;
    };
    std::vector<Family> m_Families;
    std::map<std::string, size_t> m_Index;
};

// A probe's result key as a metric: numbered devices become labels. A
// segment such as "volume0" is a device number where the probe counts those
// devices ("storage.volume.count"), as the bundled probes do; then
// "storage.volume0.available_bytes" is ulmora_storage_volume_available_bytes
// with volume="0". `pattern` is the key with each such number as "<N>".
std::string MetricName(const std::string& key, const std::set<std::string>& counted, double* scale,
                       Labels* labels, std::string* pattern)
{
    std::string stem, shown;
    size_t start = 0;
    while (start <= key.size()) {
        size_t dot = key.find('.', start);
        if (dot == std::string::npos)
            dot = key.size();
        std::string segment = key.substr(start, dot - start);
        size_t digits = segment.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(segment[digits - 1])))
            --digits;
        const std::string word = segment.substr(0, digits);
        const bool isWord = !word.empty() && std::isalpha(static_cast<unsigned char>(word[0]));
        if (dot < key.size() && digits < segment.size() && isWord &&
            counted.count(stem + (stem.empty() ? "" : ".") + word)) {
            labels->push_back({NamePart(word), segment.substr(digits)});
            shown += (shown.empty() ? "" : ".") + word + "<N>";
            segment = word;
        } else {
            shown += (shown.empty() ? "" : ".") + segment;
        }
        stem += (stem.empty() ? "" : ".") + segment;
        start = dot + 1;
    }
    *pattern = shown;
    return "ulmora_" + NamePart(BaseUnits(stem, scale));
}

// A finding's unit as the end of a metric name: a count has none, bits are
// bytes.
std::string FindingUnit(const std::string& unit, double* scale)
{
    *scale = 1.0;
    if (unit.empty() || unit == "count")
        return std::string();
    return "_" + NamePart(BaseUnits("finding_" + unit, scale).substr(8));
}

// The word that starts a probe's status: "ok", "partial" or "unsupported"
// by the convention; "none" for no status.
std::string StatusWord(const std::string& status)
{
    std::string word = status.substr(0, status.find(':'));
    while (!word.empty() && word.back() == ' ')
        word.pop_back();
    return word.empty() ? "none" : word;
}

} // namespace

std::string PrometheusReport(const Report& report)
{
    Families values;
    Families families;
    families.Add("ulmora_info", "The ulmora tool and library versions.",
                 {{"version", ToolVersion()}, {"library_version", LibraryVersion()}}, "1");

    // One gauge per numeric result; several values of a key are told apart
    // by an index label, devices by a label of their kind.
    std::set<std::string> counted;
    for (const ProbeRecord& probe : report.probes)
        for (const KeyValues& entry : probe.values)
            if (EndsWithWord(entry.key, "count") && entry.key[entry.key.size() - 6] == '.')
                counted.insert(entry.key.substr(0, entry.key.size() - 6));
    for (const ProbeRecord& probe : report.probes) {
        for (const KeyValues& entry : probe.values) {
            if (!IsNumericKey(entry.key))
                continue;
            double scale = 1.0;
            Labels labels;
            std::string pattern;
            const std::string name = MetricName(entry.key, counted, &scale, &labels, &pattern);
            const std::string help = "Result " + pattern + " of the " + probe.name + " probe" +
                                     (scale != 1.0 ? ", in bytes." : ".");
            for (size_t i = 0; i < entry.values.size(); ++i) {
                double value = 0.0;
                if (!ParseNumber(entry.values[i], &value))
                    continue;
                Labels sample = labels;
                if (entry.values.size() > 1)
                    sample.push_back({"index", std::to_string(i)});
                values.Add(name, help, sample, ExactNumber(value * scale));
            }
        }
    }

    // Per measured figure: whether more than a tenth of its measuring time
    // went to other work, so that an alert can leave such a figure aside.
    for (const ProbeRecord& probe : report.probes)
        for (const MeasuredFigure& figure : MeasuredFigures(probe))
            if (figure.hasInterference)
                families.Add("ulmora_figure_disturbed",
                             "1 when more than 10 % of the figure's measuring time went to other work, else 0.",
                             {{"probe", probe.name}, {"figure", figure.key}}, figure.Disturbed() ? "1" : "0");

    for (const ProbeRecord& probe : report.probes)
        families.Add("ulmora_probe_duration_seconds", "How long each probe ran.", {{"probe", probe.name}},
                     ExactNumber(probe.seconds));
    // Each probe's status as a set of states, so that an alert can ask for
    // status="ok" == 0; a word outside the convention gets a state of its own.
    const char* const kStates[] = {"ok", "partial", "unsupported"};
    for (const ProbeRecord& probe : report.probes) {
        const std::string word = StatusWord(probe.Status());
        bool known = false;
        for (const char* state : kStates) {
            known = known || word == state;
            families.Add("ulmora_probe_status",
                         "1 for the state the probe's status begins with (ok, partial, unsupported), else 0.",
                         {{"probe", probe.name}, {"status", state}}, word == state ? "1" : "0");
        }
        if (!known)
            families.Add("ulmora_probe_status", "", {{"probe", probe.name}, {"status", word}}, "1");
    }

    // Every finding with a measured number, thresholds or not (a score, a
    // third party's figure), one gauge per unit; and its thresholds.
    for (const JudgeRecord& judge : report.judges) {
        for (const FindingRecord& finding : judge.findings) {
            double scale = 1.0;
            const std::string unit = FindingUnit(finding.unit, &scale);
            const Labels labels = {{"judge", judge.name}, {"finding", finding.key}};
            double value = 0.0;
            if (ParseNumber(finding.measured, &value))
                families.Add("ulmora_finding" + unit,
                             "What a judge measured for a finding" +
                                 (unit.empty() ? std::string(".") : " (unit: " + unit.substr(1) + ")."),
                             labels, ExactNumber(value * scale));
            const struct {
                const char* tier;
                const std::string& text;
            } thresholds[] = {{"minimum", finding.minimum},
                              {"recommended", finding.recommended},
                              {"maximum", finding.maximum}};
            for (const auto& threshold : thresholds) {
                if (!ParseNumber(threshold.text, &value) || value == 0.0)
                    continue;
                Labels tier = labels;
                tier.push_back({"tier", threshold.tier});
                families.Add("ulmora_finding_threshold" + unit,
                             "A finding's threshold per tier: minimum, recommended or maximum" +
                                 (unit.empty() ? std::string(".") : " (unit: " + unit.substr(1) + ")."),
                             tier, ExactNumber(value * scale));
            }
        }
    }

    // Per requirement and tier: 1 when that tier is met, 0 when it is not
    // (or the value was not measured). Tiers that are not required are left
    // out, and so are findings with no threshold. The maximum is met by any
    // measured value that is not above it.
    for (const JudgeRecord& judge : report.judges) {
        for (const FindingRecord& finding : judge.findings) {
            if (finding.status == "info" || finding.status.empty())
                continue;
            const bool measured = finding.status != "not measured";
            const struct {
                const char* tier;
                const std::string& threshold;
                bool met;
            } tiers[] = {
                {"minimum", finding.minimum,
                 finding.status == "met" || finding.status == "below recommended" ||
                     finding.status == "above maximum"},
                {"recommended", finding.recommended, finding.status == "met" || finding.status == "above maximum"},
                {"maximum", finding.maximum, measured && finding.status != "above maximum"},
            };
            for (const auto& tier : tiers) {
                // A threshold that is no number (the features' list) counts;
                // none, or 0, is not required.
                double threshold = 0.0;
                if (tier.threshold.empty() || (ParseNumber(tier.threshold, &threshold) && threshold == 0.0))
                    continue;
                families.Add("ulmora_requirement_status",
                             "1 when the requirement is met at the tier (minimum, recommended or maximum), else 0.",
                             {{"judge", judge.name}, {"requirement", finding.key}, {"tier", tier.tier}},
                             tier.met ? "1" : "0");
            }
        }
    }

    for (const JudgeRun& judge : report.judgeRuns)
        families.Add("ulmora_judge_ran",
                     "1 when the judge ran, 0 when it did not (an earlier judge's non-zero answer ended the pass).",
                     {{"judge", judge.name}}, judge.ran ? "1" : "0");
    families.Add("ulmora_answer", "The judges' answer: 0 met, 1 warning, 2 critical, 3 unknown.", {},
                 std::to_string(report.answer));
    families.Add("ulmora_settings_read",
                 "1 when the judges' stored settings were read, 0 when they ran without them.", {},
                 report.settingsProblem.empty() ? "1" : "0");
    families.Add("ulmora_last_run_timestamp_seconds", "When the run started, in Unix time.", {},
                 std::to_string(static_cast<long long>(report.started)));
    // The versions first, for whoever reads the file.
    const std::string own = families.Text();
    const size_t info = own.find("\n# HELP ");
    return own.substr(0, info + 1) + values.Text(&families) + own.substr(info + 1);
}

} // namespace Host
