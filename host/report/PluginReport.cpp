#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "report/Figures.h"
#include "report/Formats.h"

namespace Host {

namespace {

// Performance data values take [-0-9.] only: no exponent, no unit inside.
std::string Plain(double value)
{
    char text[64];
    if (std::fabs(value - std::round(value)) < 1e-9 && std::fabs(value) < 1e18)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The label in single quotes, a quote inside written twice; '=' would end
// the label for some parsers and becomes '_'.
std::string QuotedLabel(const std::string& label)
{
    std::string valid;
    ToValidUtf8(label, &valid);
    std::string out = "'";
    for (const char c : valid) {
        if (c == '\'')
            out += "''";
        else if (c == '=')
            out += '_';
        else if (static_cast<unsigned char>(c) < 0x20 || c == '|')
            out += ' ';
        else
            out += c;
    }
    return out + "'";
}

// The summary must stay on the status line, before the '|'.
std::string OneLine(const std::string& text)
{
    std::string valid;
    ToValidUtf8(text, &valid);
    for (char& c : valid)
        if (static_cast<unsigned char>(c) < 0x20 || c == '|')
            c = ' ';
    return valid;
}

// Units the format knows: bytes (B) and seconds (s); anything else is a
// plain number of things.
const char* Uom(const std::string& unit)
{
    if (unit == "bytes")
        return "B";
    if (unit == "seconds")
        return "s";
    return "";
}

} // namespace

std::string MonitoringPluginReport(const Report& report, int* status)
{
    *status = report.answer <= 3 && !report.Failed() ? static_cast<int>(report.answer) : 3;
    std::string summary;
    size_t checked = 0, failed = 0;
    for (const JudgeRecord& judge : report.judges) {
        if (!judge.summary.empty())
            summary += (summary.empty() ? "" : "; ") + OneLine(judge.summary);
        for (const FindingRecord& finding : judge.findings) {
            if (finding.status == "info" || finding.status.empty())
                continue;
            ++checked;
            if (finding.status != "met")
                ++failed;
        }
    }
    if (report.Failed())
        summary = "the run did not finish: " + OneLine(report.failure.message);
    else if (summary.empty())
        summary = std::to_string(report.probes.size()) + " probes ran, " +
                  (report.judges.empty() ? std::string("no judge gave a verdict")
                                         : std::to_string(checked) + " requirements checked, " +
                                               std::to_string(failed) + " not met");
    // The line is what a monitoring engine keeps: it must say that the
    // stored settings were not used, unless a judge's summary says so already.
    if (!report.settingsProblem.empty() &&
        summary.find(OneLine(report.settingsProblem)) == std::string::npos)
        summary = "settings not read: " + OneLine(report.settingsProblem) + "; " + summary;
    // A judge that never ran is no judge that passed.
    if (!report.Failed())
        for (const SkippedJudge& judge : report.Skipped())
            summary += "; skipped: " + OneLine(judge.name) + " (" + OneLine(judge.reason) + ")";
    // Figures measured while the machine was busy are named, so that an
    // engine's history shows which values to doubt.
    std::string disturbed;
    for (const ProbeRecord& probe : report.probes) {
        for (const MeasuredFigure& figure : MeasuredFigures(probe)) {
            if (figure.Disturbed())
                disturbed += (disturbed.empty() ? "" : ", ") + OneLine(figure.key) + " (" +
                             std::to_string(static_cast<long>(std::lround(figure.interference * 100.0))) + " %)";
        }
    }
    if (!disturbed.empty())
        summary += "; measured while the machine was busy: " + disturbed;
    // An engine that keeps only stdout learns why the exit status is 74.
    if (!report.saveProblem.empty())
        summary += "; the last verdicts were not saved: " + OneLine(report.saveProblem);
    std::string line = "ULMORA " + StatusWord(static_cast<uint32_t>(*status)) + " - " + summary;

    // Every finding with a measured value, with or without thresholds (a
    // score is a figure worth graphing too): the recommended value as the
    // warning range and the minimum as the critical range, "N:" (alert
    // below N); a maximum closes both from above, "N:M", or "~:M" with no
    // lower bound (alert above M). A key that an earlier judge's finding
    // already used is told apart by the judge's list name.
    std::string perfdata;
    std::set<std::string> labels;
    for (const JudgeRecord& judge : report.judges) {
        for (const FindingRecord& finding : judge.findings) {
            double measured = 0.0;
            if (!ParseNumber(finding.measured, &measured))
                continue;
            std::string label = finding.key;
            for (int n = 1; !labels.insert(label).second; ++n)
                label = judge.name + "." + finding.key + (n > 1 ? " " + std::to_string(n) : "");
            std::string item = QuotedLabel(label) + "=" + Plain(measured) + Uom(finding.unit);
            double minimum = 0.0, recommended = 0.0, maximum = 0.0;
            const bool hasMinimum = ParseNumber(finding.minimum, &minimum) && minimum != 0.0;
            const bool hasRecommended =
                ParseNumber(finding.recommended, &recommended) && recommended != 0.0;
            const bool hasMaximum = ParseNumber(finding.maximum, &maximum) && maximum != 0.0;
            const std::string upper = hasMaximum ? Plain(maximum) : "";
            std::string warn = hasRecommended ? Plain(recommended) + ":" + upper : "";
            std::string crit;
            if (hasMinimum || hasMaximum)
                crit = (hasMinimum ? Plain(minimum) : std::string("~")) + ":" + upper;
            if (!warn.empty() || !crit.empty())
                item += ";" + warn + ";" + crit;
            perfdata += (perfdata.empty() ? "" : " ") + item;
        }
    }
    std::string duration = "'duration'=" + Plain(report.seconds) + "s;;;0";
    perfdata += (perfdata.empty() ? "" : " ") + duration;
    return line + " | " + perfdata + "\n";
}

namespace {

std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

} // namespace

std::string PlainReport(const Report& report)
{
    // Built from the database itself, not from its text form, so that a
    // value's own tabs and newlines can be told from the separators.
    std::map<std::string, std::vector<std::string>> values;
    if (report.database != nullptr)
        values = report.database->Values();
    // A run that did not finish says how, under keys of the tool's own.
    if (report.Failed()) {
        const RunFailure& failure = report.failure;
        values["ulmora.failure.kind"].push_back(failure.kind);
        values["ulmora.failure.message"].push_back(failure.message);
        values["ulmora.failure.phase"].push_back(failure.phase);
        if (!failure.plugin.empty())
            values["ulmora.failure.plugin"].push_back(failure.pluginKind + " " + failure.plugin);
        if (!failure.after.empty())
            values["ulmora.failure.after"].push_back(failure.after);
        if (!failure.signal.empty())
            values["ulmora.failure.signal"].push_back(failure.signal);
        if (failure.exceptionCode != 0) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(failure.exceptionCode));
            values["ulmora.failure.exception_code"].push_back(code);
        }
        if (failure.kind == "exit")
            values["ulmora.failure.exit_code"].push_back(std::to_string(failure.exitCode));
    }
    if (!report.profile.empty())
        values["ulmora.profile"].push_back(report.profile);
    for (const SkippedJudge& judge : report.Skipped())
        values["ulmora.skipped_judge"].push_back(judge.name + " (" + judge.reason + ")");
    std::string out;
    for (const auto& entry : values)
        for (const std::string& value : entry.second)
            out += Escaped(entry.first) + "\t" + Escaped(value) + "\n";
    return out;
}

} // namespace Host
