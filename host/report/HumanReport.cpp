/*
 * Writes the plain-text report for a terminal, optionally coloured with ANSI codes, and supplies
 * Printable, ValueLabel and ProbePrefix, which the HTML report uses too. HumanReport prints the
 * machine lines, then each probe's values with their figures' spread, statistic and interference
 * folded in beside them. It then prints each judge's findings with a mark and thresholds, then
 * skipped judges and any failure, and ends with one Result line that carries the exit status.
 * Columns are padded by code point through Pad, and every report value passes through Printable
 * before it is written.
 */
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Command.h"
#include "HostInfo.h"
#include "report/Figures.h"
#include "report/Formats.h"

namespace Host {

// Control characters would break the layout (and could drive the
// terminal), so they are shown escaped (Formats.h).
std::string Printable(const std::string& text)
{
    // Example: "a\tb" followed by byte 1 becomes a, a backslash and t, b, then "\x01" spelled out.
    // Bytes of 0x80 and above pass through unchanged to the UTF-8 repair below.
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else
            out += c;
    }
    std::string valid;
    // ToValidUtf8 repairs invalid UTF-8 after the escaping, so both reports receive valid UTF-8.
    ToValidUtf8(out, &valid);
    return valid;
}

namespace {

// ANSI styles, or nothing when colour is off.
struct Style {
    // When false, every helper returns its text unchanged, so the same code writes coloured and
    // plain reports.
    bool on;
    std::string Wrap(const char* code, const std::string& text) const
    {
        // Each wrap ends with the reset code, which clears every style, not only this one.
        return on ? std::string("\x1b[") + code + "m" + text + "\x1b[0m" : text;
    }
    std::string Bold(const std::string& text) const { return Wrap("1", text); }
    std::string Dim(const std::string& text) const { return Wrap("2", text); }
    std::string Green(const std::string& text) const { return Wrap("32", text); }
    std::string Yellow(const std::string& text) const { return Wrap("33", text); }
    std::string Red(const std::string& text) const { return Wrap("31", text); }
};

std::string Pad(const std::string& text, size_t width)
{
    // Counts code points, so that "µs" lines up.
    size_t shown = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "µs" is three bytes but
    // two code points.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++shown;
    // Text already at or over the width still gets one trailing space, so columns never run
    // together.
    return shown >= width ? text + " " : text + std::string(width - shown, ' ');
}

// "memory.swap.total_bytes" under the prefix "memory." reads "swap total".
std::string Label(const std::string& key, const std::string& prefix)
{
    // The prefix is removed only when the key starts with it.
    std::string label = key.compare(0, prefix.size(), prefix) == 0 ? key.substr(prefix.size()) : key;
    const std::string unit = UnitOf(key);
    // Cuts the unit and the underscore before it, but only when the label is longer than the unit,
    // so a label that is nothing but its unit keeps its text.
    if (!unit.empty() && label.size() > unit.size())
        label.erase(label.size() - unit.size() - 1);
    for (char& c : label)
        if (c == '_' || c == '.')
            c = ' ';
    return label;
}

std::string PrefixOf(const ProbeRecord& probe)
{
    for (const KeyValues& entry : probe.values) {
        // A key ending in ".status" gives the prefix with its dot: "memory.status" gives
        // "memory.". `at + 7`, the length of ".status", checks that it is a suffix and not a match
        // inside the key.
        const size_t at = entry.key.rfind(".status");
        if (at != std::string::npos && at + 7 == entry.key.size())
            return entry.key.substr(0, at + 1);
    }
    // Without a status key, the first key's text up to its first dot serves. With no dot or no
    // values, the prefix is empty and labels keep the whole key.
    if (!probe.values.empty()) {
        const size_t dot = probe.values.front().key.find('.');
        if (dot != std::string::npos)
            return probe.values.front().key.substr(0, dot + 1);
    }
    return std::string();
}

std::string Mark(const Style& style, const std::string& status)
{
    // Every mark is six characters wide, so the labels after it line up. An unknown status gets
    // the dimmed " info ".
    if (status == "met")
        return style.Green("  ok  ");
    if (status == "below recommended")
        return style.Yellow(" WARN ");
    if (status == "below minimum")
        return style.Red(" FAIL ");
    if (status == "above maximum")
        return style.Red(" HIGH ");
    if (status == "not measured")
        return style.Yellow("  ??  ");
    return style.Dim(" info ");
}

// A threshold that is a word rather than a number: a disk's kind.
bool KindWord(const std::string& text)
{
    // Only these three words count as kinds; any other non-numeric threshold is left out of the
    // text.
    return text == "hdd" || text == "ssd" || text == "nvme";
}

std::string Threshold(const FindingRecord& finding)
{
    std::vector<std::string> parts;
    double value = 0.0;
    // A yes/no requirement's minimum is the word "required"; a kind's is
    // the kind's name.
    if (finding.minimum == "required")
        parts.push_back("required");
    else if (ParseNumber(finding.minimum, &value) ? value != 0.0 : KindWord(finding.minimum))
        parts.push_back("minimum " + HumanValue(finding.unit, finding.minimum));
    // The same test as for the minimum: a number is shown when it is non-zero, a word only when it
    // is a kind. Maximum and tolerance are shown only as non-zero numbers.
    if (ParseNumber(finding.recommended, &value) ? value != 0.0 : KindWord(finding.recommended))
        parts.push_back("recommended " + HumanValue(finding.unit, finding.recommended));
    if (ParseNumber(finding.maximum, &value) && value != 0.0)
        parts.push_back("maximum " + HumanValue(finding.unit, finding.maximum));
    if (ParseNumber(finding.toleranceRatio, &value) && value != 0.0)
        parts.push_back("tolerance " + HumanValue("ratio", finding.toleranceRatio));
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// What a measured figure rests on, beside it: "± 0.4 %, best of 12, 2 %
// other work"; a disturbed figure is marked so that it cannot be missed.
std::string FigureDetail(const Style& style, const MeasuredFigure& figure)
{
    std::vector<std::string> parts;
    char text[64];
    // The spread is a ratio, shown as a percent with one decimal: 0.004 gives "± 0.4 %".
    if (figure.hasSpread) {
        std::snprintf(text, sizeof text, "± %.1f %%", figure.spread * 100.0);
        parts.push_back(text);
    }
    // Repetitions are shown only with a statistic: "best" with 12 gives "best of 12". A count
    // without a statistic is left out.
    if (!figure.statistic.empty() && figure.hasRepetitions) {
        std::snprintf(text, sizeof text, " of %.0f", figure.repetitions);
        parts.push_back(Printable(figure.statistic) + text);
    }
    // Interference goes into the dim list only when the figure is not disturbed. A disturbed
    // figure gets the yellow DISTURBED mark instead, so the value is never shown twice.
    if (figure.hasInterference && !figure.Disturbed()) {
        std::snprintf(text, sizeof text, "%.0f %% other work", figure.interference * 100.0);
        parts.push_back(text);
    }
    std::string detail;
    for (const std::string& part : parts)
        detail += (detail.empty() ? "" : ", ") + part;
    std::string out = detail.empty() ? std::string() : style.Dim("  (" + detail + ")");
    if (figure.Disturbed())
        out += "  " + style.Yellow("DISTURBED: " + figure.InterferenceText());
    return out;
}

} // namespace

// Exported wrapper over Label, used for the HTML report's probe rows and figure captions.
std::string ValueLabel(const std::string& key, const std::string& prefix)
{
    return Label(key, prefix);
}

// Exported wrapper over PrefixOf, so both reports strip the same prefix.
std::string ProbePrefix(const ProbeRecord& probe)
{
    return PrefixOf(probe);
}

std::string HumanReport(const Report& report, bool colour)
{
    const Style style{colour};
    std::string out;
    // Same fallback as the HTML header: the pretty name, else the name and version, else "unknown"
    // when both are empty.
    std::string os = report.Value("system.os.pretty_name");
    if (os.empty())
        os = (report.Value("system.os.name") + " " + report.Value("system.os.version"));
    if (os == " ")
        os = "unknown";
    std::string cpu = report.Value("cpu.model");
    const std::string logical = report.Value("cpu.logical_count");
    if (!logical.empty())
        cpu += (cpu.empty() ? "" : ", ") + logical + " logical CPUs";
    const std::string memory = report.Value("memory.total_bytes");

    out += style.Bold("ulmora " + std::string(ToolVersion())) + " - machine check\n";
    out += "  OS      " + Printable(os) + "\n";
    out += "  CPU     " + Printable(cpu.empty() ? "unknown" : cpu) + "\n";
    out += "  Memory  " + (memory.empty() ? std::string("unknown") : HumanValue("bytes", memory)) +
           "\n";
    if (!report.profile.empty())
        out += "  Profile " + Printable(report.profile) + " (for this run only)\n";
    if (!report.settingsProblem.empty())
        out += "  " + style.Red("Settings NOT READ, the judges ran without them: ") +
               Printable(report.settingsProblem) + "\n";

    for (const ProbeRecord& probe : report.probes) {
        out += "\n" + style.Bold(probe.name.empty() ? "(unnamed probe)" : Printable(probe.name));
        // The probe time reaches HumanValue as std::to_string's fixed six-decimal text.
        out += style.Dim("  " + HumanValue("seconds", std::to_string(probe.seconds)));
        const std::string status = probe.Status();
        // An empty status or "ok" prints nothing; any other status is shown in yellow.
        if (!status.empty() && status != "ok")
            out += "  " + style.Yellow(Printable(status));
        out += "\n";
        const std::string prefix = PrefixOf(probe);
        // A figure's companions are shown beside it, not on lines of their own.
        const std::vector<MeasuredFigure> figures = MeasuredFigures(probe);
        // CompanionKeys gives the keys shown beside their figure. They get no line of their own
        // and do not widen the label column.
        const std::set<std::string> companions = CompanionKeys(figures);
        size_t width = 0;
        for (const KeyValues& entry : probe.values)
            if (companions.count(entry.key) == 0)
                width = std::max(width, Label(entry.key, prefix).size());
        for (const KeyValues& entry : probe.values) {
            if (entry.key == prefix + "status" || companions.count(entry.key) != 0)
                continue;
            const std::string unit = UnitOf(entry.key);
            std::string shown;
            for (const std::string& value : entry.values)
                shown += (shown.empty() ? "" : ", ") + Printable(HumanValue(unit, value));
            // A value whose key is a measured figure gets the figure's details appended after all
            // its values.
            for (const MeasuredFigure& figure : figures)
                if (figure.key == entry.key)
                    shown += FigureDetail(style, figure);
            out += "  " + Pad(Printable(Label(entry.key, prefix)), width + 1) + " " + shown + "\n";
        }
    }

    bool anyJudge = false;
    for (const JudgeRecord& judge : report.judges) {
        if (!judge.publishesVerdict && judge.findings.empty())
            continue;
        anyJudge = true;
        out += "\n" + style.Bold(Printable(judge.title.empty() ? judge.name : judge.title));
        if (!judge.summary.empty())
            out += ": " + Printable(judge.summary);
        out += "\n";
        size_t width = 0;
        // The width comes from this judge's labels only, so each judge's block aligns on its own.
        for (const FindingRecord& finding : judge.findings)
            width = std::max(width, finding.label.size());
        for (const FindingRecord& finding : judge.findings) {
            std::string line = "  " + Mark(style, finding.status) + " " +
                               Pad(Printable(finding.label.empty() ? finding.key : finding.label),
                                   width + 1);
            line += finding.measured.empty() ? std::string("not measured")
                                             : Printable(HumanValue(finding.unit, finding.measured));
            // The stated uncertainty is printed only for a measured finding. Unlike the HTML
            // report, a ± in the note is not read as one.
            if (!finding.measured.empty() && !finding.uncertainty.empty())
                line += " ± " + Printable(HumanValue(finding.unit, finding.uncertainty));
            const std::string threshold = Threshold(finding);
            if (!threshold.empty())
                line += style.Dim("  (" + threshold + ")");
            if (!finding.note.empty())
                line += style.Dim("  " + Printable(finding.note));
            out += line + "\n";
        }
    }
    // A judge that never ran gave no verdict: its silence must not read as
    // a pass.
    const std::vector<SkippedJudge> skipped = report.Skipped();
    // A blank line separates the skipped judges from what came before, only when there are any.
    if (!skipped.empty())
        out += "\n";
    std::string skippedText;
    // Each skipped judge is printed on its own line and also collected for the Result line.
    for (const SkippedJudge& judge : skipped) {
        const std::string text = "skipped: " + Printable(judge.name) + " (" + Printable(judge.reason) + ")";
        out += style.Yellow(text) + "\n";
        skippedText += (skippedText.empty() ? "" : "; ") + text;
    }
    // A failure takes the place of the "no judge" note. The failure message appears both here and
    // in the Result line.
    if (report.Failed())
        out += "\n" + style.Red(style.Bold("The run did not finish: ")) +
               Printable(report.failure.message) + "\n";
    else if (!anyJudge)
        out += "\nNo judge published a verdict (none installed, or none with findings).\n";

    const std::string word = StatusWord(report.answer);
    std::string summary = word;
    // The colour follows the answer: 0 is green, 1 and 3 or above are yellow, and anything else
    // (2, or a negative answer) is red.
    if (report.answer == 0)
        summary = style.Green(summary);
    else if (report.answer == 1 || report.answer >= 3)
        summary = style.Yellow(summary);
    else
        summary = style.Red(summary);
    std::string verdicts;
    for (const JudgeRecord& judge : report.judges)
        if (!judge.summary.empty())
            verdicts += (verdicts.empty() ? "" : "; ") + Printable(judge.summary);
    out += "\n" + style.Bold("Result: ") + summary + " - ";
    if (report.Failed())
        out += "the run did not finish: " + Printable(report.failure.message) + "; ";
    // The probe count and total time are always given, even for a failed run.
    out += std::to_string(report.probes.size()) + " probes in " +
           HumanValue("seconds", std::to_string(report.seconds));
    if (!verdicts.empty())
        out += "; " + verdicts;
    // Skipped judges appear in the Result line only when the run finished, as in the HTML verdict.
    if (!skippedText.empty() && !report.Failed())
        out += "; " + skippedText;
    // Same exit status rule as the HTML verdict: kExitSoftware for a failed run, otherwise
    // AnswerStatus of the answer.
    const int exitStatus = report.Failed() ? static_cast<int>(kExitSoftware) : AnswerStatus(report.answer);
    out += " (exit " + std::to_string(exitStatus) + ")\n";
    return out;
}

} // namespace Host
