/*
 * Builds the offline HTML report as one string from a Report and the Trends of earlier runs.
 * HtmlReport writes the head with the inline stylesheet and a Content-Security-Policy, then
 * appends the Header, Verdict, Scores, Figures and Probes sections in that order. Each builder
 * reads the Report (Figures also reads the Trends) and returns finished markup; Scores and Figures
 * return an empty string when they have nothing to show. Status words map to the st-* classes that
 * the stylesheet colours in badges, borders and chart marks. A figure's companions, keys such as
 * `<stem>_relative_stddev_ratio`, are found through MeasuredStem and supply spreads, repetition
 * counts and interference notes. Every report value passes through Shown or HtmlEscape before it
 * enters the markup.
 */
#include "report/HtmlReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Command.h"
#include "HostInfo.h"
#include "report/Figures.h"
#include "report/Formats.h"
#include "report/Svg.h"
#include "Text.h"

namespace Host {

namespace {

// The score judge's reference machine scores 1000 (docs/judges.md).
const double kReferenceScore = 1000;

// The companions of a measured figure `<stem>_<unit>`: how it was measured,
// never figures of their own.
const char* const kCompanions[] = {"_relative_stddev_ratio", "_repetitions_count", "_statistic",
                                   "_interference_ratio"};

// The whole stylesheet sits in the page's style element because the policy set in HtmlReport
// allows inline styles only. Its variables switch to a darker palette when the browser prefers a
// dark scheme. The class names here are the ones the builders below emit, so renaming one on only
// one side leaves that element unstyled.
const char kStyle[] = R"css(
:root { --fg: #1d2127; --muted: #5c6570; --bg: #ffffff; --panel: #f4f6f8; --line: #d5dae0;
  --ok: #1e8a4c; --warn: #b7791f; --fail: #c53030; --unknown: #6b46c1; --info: #4a5568;
  --zone-ok: #c6efd5; --zone-warn: #fbe3b3; --zone-fail: #f8c9c9; --accent: #2b6cb0; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e6e9ed; --muted: #9aa5b1; --bg: #15181c; --panel: #1f2328; --line: #39404a;
    --zone-ok: #1f4d33; --zone-warn: #5a4318; --zone-fail: #5c2525; --accent: #63a4e8; } }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 1180px; padding: 1.5rem; font: 15px/1.45 system-ui, -apple-system,
  "Segoe UI", Roboto, "DejaVu Sans", sans-serif; color: var(--fg); background: var(--bg); }
h1 { font-size: 1.5rem; margin: 0 0 .25rem; }
h2 { font-size: 1.2rem; margin: 1.6rem 0 .6rem; border-bottom: 1px solid var(--line); padding-bottom: .2rem; }
h3 { font-size: 1rem; margin: 1rem 0 .4rem; }
.machine { color: var(--muted); margin: 0 0 1rem; }
.machine dl { display: grid; grid-template-columns: max-content 1fr; gap: .1rem 1rem; margin: .4rem 0 0; }
.machine dt { font-weight: 600; color: var(--fg); }
.machine dd { margin: 0; }
.verdict { border-left: .5rem solid var(--info); background: var(--panel); padding: .8rem 1rem; border-radius: .3rem; }
.verdict.st-ok { border-color: var(--ok); } .verdict.st-warn { border-color: var(--warn); }
.verdict.st-fail { border-color: var(--fail); } .verdict.st-unknown { border-color: var(--unknown); }
.status-word { font-size: 2rem; font-weight: 700; letter-spacing: .04em; margin-right: .6rem; }
.st-ok .status-word { color: var(--ok); } .st-warn .status-word { color: var(--warn); }
.st-fail .status-word { color: var(--fail); } .st-unknown .status-word { color: var(--unknown); }
.problem { color: var(--fail); font-weight: 600; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; vertical-align: middle; padding: .25rem .5rem; border-bottom: 1px solid var(--line); }
thead th { font-size: .85rem; color: var(--muted); font-weight: 600; }
td.measured, td.value { font-variant-numeric: tabular-nums; white-space: nowrap; }
td.note, td.thresholds { color: var(--muted); font-size: .9rem; }
.badge { display: inline-block; min-width: 6.5rem; text-align: center; border-radius: .8rem; padding: 0 .5rem;
  font-size: .85rem; font-weight: 600; color: #fff; background: var(--info); }
tr.st-ok .badge { background: var(--ok); } tr.st-warn .badge { background: var(--warn); }
tr.st-fail .badge { background: var(--fail); } tr.st-unknown .badge { background: var(--unknown); }
svg text { font-size: 10px; fill: var(--muted); }
svg .zone.below-minimum, svg .zone.above-maximum { fill: var(--zone-fail); }
svg .zone.below-recommended { fill: var(--zone-warn); } svg .zone.met { fill: var(--zone-ok); }
svg .measured { fill: var(--fg); } svg .measured-mark { stroke: var(--fg); stroke-width: 3; }
svg .measured-mark.st-ok { stroke: var(--ok); } svg .measured-mark.st-warn { stroke: var(--warn); }
svg .measured-mark.st-fail { stroke: var(--fail); }
svg .tick { stroke: var(--fg); stroke-width: 1.5; stroke-dasharray: 2 1; }
svg .track, svg .plot { fill: var(--panel); stroke: var(--line); }
svg .score.above { fill: var(--ok); } svg .score.below { fill: var(--warn); }
svg .spread { stroke: var(--fg); stroke-width: 1.5; }
svg .reference { stroke: var(--accent); stroke-width: 2; stroke-dasharray: 4 2; }
svg .band { fill: var(--accent); fill-opacity: .18; stroke: none; }
svg .line { fill: none; stroke: var(--accent); stroke-width: 1.5; }
svg .point { fill: var(--accent); } svg .point.current { fill: var(--fg); }
svg .point.regression { fill: var(--fail); stroke: var(--bg); stroke-width: 1; }
.scores { display: grid; grid-template-columns: max-content max-content max-content 1fr; gap: .3rem 1rem; align-items: center; }
.scores .value { font-weight: 600; font-variant-numeric: tabular-nums; }
.scores .note { color: var(--muted); font-size: .9rem; }
.figures { display: grid; grid-template-columns: repeat(auto-fill, minmax(390px, 1fr)); gap: 1rem; }
figure.figure { margin: 0; padding: .5rem; background: var(--panel); border-radius: .3rem; }
figure.figure.regressed { outline: 2px solid var(--fail); }
figcaption .label { font-weight: 600; } figcaption .detail { color: var(--muted); font-size: .85rem; display: block; }
figcaption .regression-note { color: var(--fail); font-weight: 600; }
.disturbed-note { color: var(--warn); font-weight: 600; }
details.probe { border: 1px solid var(--line); border-radius: .3rem; margin: .4rem 0; }
details.probe > summary { cursor: pointer; padding: .35rem .6rem; background: var(--panel); }
details.probe > summary .name { font-weight: 600; }
details.probe > summary .time, details.probe > summary .status { color: var(--muted); margin-left: .8rem; }
details.probe > summary .status.not-ok { color: var(--warn); }
details.probe table { margin: .2rem .4rem .5rem; width: calc(100% - .8rem); }
details.probe th { font-weight: normal; color: var(--muted); width: 35%; }
footer { margin-top: 2rem; color: var(--muted); font-size: .85rem; }
)css";

// Displayed text: control characters shown escaped as in the human report,
// then escaped for HTML.
std::string Shown(const std::string& text)
{
    // Order matters: Printable works on plain text and turns control characters into visible
    // escapes, and escaping for HTML last means nothing it emits can form markup.
    return HtmlEscape(Printable(text));
}

// The class that colours a finding's status.
std::string StatusClass(const std::string& status)
{
    // Status words are matched exactly. Any other word, including an empty status, falls to
    // st-info and is drawn in the neutral colour.
    if (status == "met")
        return "st-ok";
    if (status == "below recommended")
        return "st-warn";
    if (status == "below minimum" || status == "above maximum")
        return "st-fail";
    if (status == "not measured")
        return "st-unknown";
    return "st-info";
}

std::string AnswerClass(const Report& report)
{
    // A failed run is st-unknown whatever its answer, so it is never painted green. Answers of 3
    // and above are st-unknown too.
    if (report.Failed() || report.answer >= 3)
        return "st-unknown";
    // Answer 0 maps to st-ok, 1 to st-warn, and anything else left (2, or a negative answer) to
    // st-fail.
    return report.answer == 0 ? "st-ok" : report.answer == 1 ? "st-warn" : "st-fail";
}

bool IsCompanion(const std::string& key)
{
    // True when the key ends with any companion suffix, even if no figure `<stem>_<unit>` exists
    // beside it.
    for (const char* companion : kCompanions)
        if (EndsWith(key, companion))
            return true;
    return false;
}

// The stem of a figure `<stem>_<unit>` whose spread, repetitions or other
// companions this run reports: "compute.integer.single_thread" for
// "compute.integer.single_thread_ops_per_second". The unit may be several
// words, so words are taken off the end, never past the last dot, until a
// companion is found. Empty when none is.
std::string MeasuredStem(const Report& report, const std::string& key)
{
    // Underscores are cut only after the last dot, so the stem always keeps the key's whole dotted
    // path.
    const size_t dot = key.rfind('.');
    size_t end = key.size();
    while (true) {
        // Trace for "compute.integer.single_thread_ops_per_second": the candidates are
        // "..._ops_per", then "..._ops", then "compute.integer.single_thread", and a companion
        // with a value there ends the search. Without one, "compute.integer.single" is tried, and
        // then no underscore is left after the dot, so the result is empty. For an empty key, end
        // - 1 wraps to npos, which rfind reads as the whole string, and it finds nothing.
        end = key.rfind('_', end - 1);
        if (end == std::string::npos || end == 0 || (dot != std::string::npos && end <= dot))
            return std::string();
        const std::string stem = key.substr(0, end);
        for (const char* companion : kCompanions)
            if (!report.Value(stem + companion).empty())
                return stem;
    }
}

// A figure's relative spread in this run, or 0 when it has none.
double SpreadOf(const Report& report, const std::string& key)
{
    // A stem with some companions but no spread still yields 0. A spread that does not parse, or
    // is zero or negative, also yields 0. Example: a ratio of "0.004" yields 0.004, which the
    // Figures section shows as a percent.
    const std::string stem = MeasuredStem(report, key);
    double spread = 0;
    return !stem.empty() && ParseNumber(report.Value(stem + "_relative_stddev_ratio"), &spread) &&
                   spread > 0
               ? spread
               : 0;
}

// A value that positions a bar: a number, or `fallback` for none.
double Threshold(const std::string& text, double fallback)
{
    double value = 0;
    // Every caller here passes 0 as the fallback, so an empty or non-numeric threshold reaches
    // RequirementBar as 0.
    return ParseNumber(text, &value) ? value : fallback;
}

std::string ThresholdText(const FindingRecord& finding)
{
    std::vector<std::string> parts;
    // Pairs each threshold's text with the name it is shown under. Only the tolerance carries its
    // own unit, "ratio"; the others use the finding's unit.
    const struct {
        const std::string* text;
        const char* name;
        const char* unit;
    } thresholds[] = {{&finding.minimum, "minimum", nullptr},
                      {&finding.recommended, "recommended", nullptr},
                      {&finding.maximum, "maximum", nullptr},
                      {&finding.toleranceRatio, "tolerance", "ratio"}};
    // A threshold that parses to 0 is dropped like an empty one. Example: minimum "2", recommended
    // "0" and maximum "" give a single part: "minimum " followed by HumanValue's rendering of 2 in
    // the finding's unit.
    for (const auto& threshold : thresholds) {
        double value = 0;
        if (ParseNumber(*threshold.text, &value) && value != 0)
            parts.push_back(std::string(threshold.name) + " " +
                            HumanValue(threshold.unit != nullptr ? threshold.unit : finding.unit,
                                       *threshold.text));
        // A yes/no requirement's "required", a disk's kind, a features list.
        else if (!ParseNumber(*threshold.text, &value) && !threshold.text->empty())
            parts.push_back(*threshold.text == "required" ? *threshold.text
                                                           : std::string(threshold.name) + " " + *threshold.text);
    }
    // Parts are joined with ", ". The result is empty when no threshold is set, and FindingRow
    // then shows an empty cell.
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// The uncertainty a judge states for a finding, in its unit: its
// `uncertainty`, or "± N" in its note. 0 when it states none; the host does
// not guess one, since only the judge knows how its figures add up.
double StatedUncertainty(const FindingRecord& finding)
{
    double uncertainty = 0;
    // A stated `uncertainty` wins. The note is searched only when that field is missing,
    // non-numeric or not positive.
    if (ParseNumber(finding.uncertainty, &uncertainty) && uncertainty > 0)
        return uncertainty;
    // The sign is matched as the two bytes of its UTF-8 form, so the number is sought two bytes
    // past the match, after any spaces.
    const size_t sign = finding.note.find("\xC2\xB1");
    if (sign == std::string::npos)
        return 0;
    size_t at = sign + 2;
    while (at < finding.note.size() && finding.note[at] == ' ')
        ++at;
    // Only digits and dots are taken. A note "± 3.5 %" yields "3.5", while a sign followed by a
    // word yields no positive number and so 0. A minus sign or an exponent is never read.
    const size_t end = finding.note.find_first_not_of("0123456789.", at);
    const std::string number = finding.note.substr(at, end == std::string::npos ? end : end - at);
    return ParseNumber(number, &uncertainty) && uncertainty > 0 ? uncertainty : 0;
}

std::string Header(const Report& report)
{
    std::string os = report.Value("system.os.pretty_name");
    // With no pretty name, the name and version are joined with a space.
    if (os.empty())
        os = report.Value("system.os.name") + " " + report.Value("system.os.version");
    // If both the name and the version are empty, the join leaves exactly " ", which becomes
    // "unknown".
    if (os == " ")
        os = "unknown";
    std::string cpu = report.Value("cpu.model");
    const std::string logical = report.Value("cpu.logical_count");
    // Example: model "X" with logical count "8" reads "X, 8 logical CPUs"; with no model, just "8
    // logical CPUs".
    if (!logical.empty())
        cpu += (cpu.empty() ? "" : ", ") + logical + " logical CPUs";
    const std::string memory = report.Value("memory.total_bytes");
    const std::string host = report.Value("system.hostname");

    // The host name is added to the heading only when the report has one.
    std::string out = "<header class=\"machine\">\n<h1>ulmora machine check" +
                      (host.empty() ? std::string() : ": " + Shown(host)) + "</h1>\n<dl>\n";
    // Appends one definition row to `out`. The value is inserted as given, so every caller escapes
    // it first.
    const auto Row = [&](const char* name, const std::string& value) {
        out += "<dt>" + std::string(name) + "</dt><dd>" + value + "</dd>\n";
    };
    // The start time in UTC and the run's duration are each formatted first and then escaped.
    Row("Started", HtmlEscape(UtcText(report.started, "%Y-%m-%d %H:%M:%S UTC")) + ", took " +
                       HtmlEscape(HumanValue("seconds", ExactNumber(report.seconds))));
    Row("OS", Shown(os));
    const std::string kernel = report.Value("system.kernel.version");
    // The kernel row appears only when a kernel version is reported; the architecture is added in
    // parentheses when present.
    if (!kernel.empty())
        Row("Kernel", Shown(kernel + (report.Value("system.arch").empty()
                                          ? std::string()
                                          : " (" + report.Value("system.arch") + ")")));
    Row("CPU", Shown(cpu.empty() ? "unknown" : cpu));
    // The memory total is formatted as bytes, or reads "unknown" when not reported.
    Row("Memory", memory.empty() ? std::string("unknown") : Shown(HumanValue("bytes", memory)));
    return out + "</dl>\n</header>\n";
}

std::string FindingRow(const FindingRecord& finding)
{
    // The class sets the badge colour through the stylesheet's `tr.st-*` rules, and is also passed
    // to RequirementBar.
    const std::string cls = StatusClass(finding.status);
    // -1 marks "no number" for RequirementBar. A parsed negative measurement is clamped to 0
    // below, so -1 arrives only when the measured text does not parse.
    double measured = -1;
    const bool hasMeasured = ParseNumber(finding.measured, &measured);
    // data-key and data-status carry the raw key and status for anything that reads the page; the
    // label cell's title shows the key on hover.
    std::string row = "<tr class=\"finding " + cls + "\" data-key=\"" + HtmlEscape(finding.key) +
                      "\" data-status=\"" + HtmlEscape(finding.status) + "\">";
    row += "<td class=\"status\"><span class=\"badge\">" +
           Shown(finding.status.empty() ? "no status" : finding.status) + "</span></td>";
    row += "<td class=\"label\" title=\"" + HtmlEscape(finding.key) + "\">" +
           Shown(finding.label.empty() ? finding.key : finding.label) + "</td>";
    // An empty measured text reads "not measured". A non-numeric one is still shown through
    // HumanValue, but it gets no uncertainty and no bar position.
    std::string measuredText =
        finding.measured.empty() ? std::string("not measured") : HumanValue(finding.unit, finding.measured);
    // Example: measured "950" with the note "± 40" reads as HumanValue's 950, then the sign, then
    // 40 in the same unit.
    const double uncertainty = hasMeasured ? StatedUncertainty(finding) : 0;
    if (uncertainty > 0)
        measuredText += " \xC2\xB1 " + HumanValue(finding.unit, ExactNumber(uncertainty));
    row += "<td class=\"measured\">" + Shown(measuredText) + "</td>";
    // Missing thresholds reach the bar as 0, through Threshold's fallback.
    row += "<td class=\"bar\">" +
           RequirementBar(hasMeasured ? std::max(0.0, measured) : -1, Threshold(finding.minimum, 0),
                          Threshold(finding.recommended, 0), Threshold(finding.maximum, 0),
                          finding.unit, cls) +
           "</td>";
    // Thresholds are written as text beside the bar, so their values can be read and not only
    // seen.
    row += "<td class=\"thresholds\">" + Shown(ThresholdText(finding)) + "</td>";
    row += "<td class=\"note\">" + Shown(finding.note) + "</td>";
    return row + "</tr>\n";
}

std::string Verdict(const Report& report)
{
    // A failed run always reports kExitSoftware. Otherwise the status comes from the answer
    // through AnswerStatus, the same rule as the text report, so both show the same number.
    const int exitStatus = report.Failed() ? static_cast<int>(kExitSoftware) : AnswerStatus(report.answer);
    std::string out = "<section id=\"verdict\" class=\"verdict " + AnswerClass(report) +
                      "\" data-answer=\"" + std::to_string(report.answer) + "\">\n";
    out += "<p class=\"headline\"><span class=\"status-word\">" + StatusWord(report.answer) +
           "</span><span class=\"answer\">answer " + std::to_string(report.answer) + ", exit status " +
           std::to_string(exitStatus) + "</span></p>\n";
    // Judge summaries are joined with "; " in judge order; a judge without a summary adds nothing.
    std::string verdicts;
    for (const JudgeRecord& judge : report.judges)
        if (!judge.summary.empty())
            verdicts += (verdicts.empty() ? "" : "; ") + judge.summary;
    if (!verdicts.empty())
        out += "<p class=\"summary\">" + Shown(verdicts) + "</p>\n";
    // Shown only for a failed run; in that case the skipped-judge lines below are left out.
    if (report.Failed())
        out += "<p class=\"problem failure\">The run did not finish: " + Shown(report.failure.message) +
               "</p>\n";
    // A profile applies to this run only, and the page says so.
    if (!report.profile.empty())
        out += "<p class=\"profile\">Judged against the profile " + Shown(report.profile) +
               ", for this run only</p>\n";
    // A settings problem is flagged in red, because the judges' verdicts then rest on their
    // defaults.
    if (!report.settingsProblem.empty())
        out += "<p class=\"problem settings\">Settings NOT READ, the judges ran without them: " +
               Shown(report.settingsProblem) + "</p>\n";
    if (!report.saveProblem.empty())
        out += "<p class=\"problem save\">The judges' last verdicts were not saved: " +
               Shown(report.saveProblem) + "</p>\n";
    // A verdict without the judges that never ran would read as complete.
    if (!report.Failed()) {
        for (const SkippedJudge& judge : report.Skipped())
            out += "<p class=\"problem skipped\" data-judge=\"" + Shown(judge.name) + "\">skipped: " +
                   Shown(judge.name) + " (" + Shown(judge.reason) + ")</p>\n";
    }

    // Records whether any judge section was written, for the closing note.
    bool anyJudge = false;
    for (const JudgeRecord& judge : report.judges) {
        // A judge that publishes no verdict and has no findings gets no section at all.
        if (!judge.publishesVerdict && judge.findings.empty())
            continue;
        anyJudge = true;
        // The title falls back to the judge's name; data-judge keeps the raw name.
        out += "<div class=\"judge\" data-judge=\"" + HtmlEscape(judge.name) + "\">\n<h3>" +
               Shown(judge.title.empty() ? judge.name : judge.title);
        if (!judge.summary.empty())
            out += ": <span class=\"judge-summary\">" + Shown(judge.summary) + "</span>";
        out += "</h3>\n";
        // A judge with a verdict but no findings gets only its heading.
        if (!judge.findings.empty()) {
            out += "<table class=\"findings\">\n<thead><tr><th>Status</th><th>Requirement</th>"
                   "<th>Measured</th><th>Against the thresholds</th><th>Thresholds</th>"
                   "<th>Note</th></tr></thead>\n<tbody>\n";
            // One row per finding, in the judge's own order.
            for (const FindingRecord& finding : judge.findings)
                out += FindingRow(finding);
            out += "</tbody>\n</table>\n";
        }
        out += "</div>\n";
    }
    // The "no judge" note is left out of a failed run, whose failure line already explains the
    // missing verdicts.
    if (!anyJudge && !report.Failed())
        out += "<p>No judge published a verdict (none installed, or none with findings).</p>\n";
    return out + "</section>\n";
}

std::vector<const FindingRecord*> ScoreFindings(const Report& report)
{
    // Collects findings whose unit is exactly "score", from every judge, in judge order and then
    // finding order. They are pointers into report.judges, so they are valid only while `report`
    // lives unchanged.
    std::vector<const FindingRecord*> scores;
    for (const JudgeRecord& judge : report.judges)
        for (const FindingRecord& finding : judge.findings)
            if (finding.unit == "score")
                scores.push_back(&finding);
    return scores;
}

std::string Scores(const Report& report)
{
    const std::vector<const FindingRecord*> scores = ScoreFindings(report);
    // No score finding means no Scores section at all, rather than an empty one.
    if (scores.empty())
        return std::string();
    std::string out = "<section id=\"scores\">\n<h2>Scores</h2>\n<p class=\"machine\">Against the "
                      "reference machine, which scores 1000 (the dashed line); the whisker is the "
                      "uncertainty the judge gives.</p>\n<div class=\"scores\">\n";
    for (const FindingRecord* finding : scores) {
        double score = 0;
        // `measured` is false when the text does not parse. Such a score reads "not measured" and
        // gets no bar and no uncertainty.
        const bool measured = ParseNumber(finding->measured, &score);
        const double spread = measured ? StatedUncertainty(*finding) : 0;
        out += "<span class=\"label\" data-key=\"" + HtmlEscape(finding->key) + "\">" +
               Shown(finding->label.empty() ? finding->key : finding->label) + "</span>";
        std::string value = measured ? HumanValue("score", finding->measured) : "not measured";
        // The whisker is the absolute uncertainty in score points, drawn against kReferenceScore.
        // A measured score without one says so in words instead of drawing nothing.
        if (spread > 0)
            value += std::string(" \xC2\xB1 ") + HumanValue("score", ExactNumber(spread));
        else if (measured)
            value += " (uncertainty not given)";
        out += "<span class=\"value\">" + Shown(value) + "</span>";
        // The bar span is always written, empty for an unmeasured score, so the four grid columns
        // stay aligned.
        out += "<span class=\"score-bar\" data-key=\"" + HtmlEscape(finding->key) + "\">" +
               (measured ? ScoreBar(score, spread, kReferenceScore) : std::string()) + "</span>";
        out += "<span class=\"note\">" + Shown(finding->note) + "</span>\n";
    }
    return out + "</div>\n</section>\n";
}

// A figure to chart: a probe's measured figure or a score.
struct Figure {
    // The report key; it finds the figure's trend and companions and is written to data-key.
    std::string key;
    std::string label;   // as the caption names it
    // The unit passed to HumanValue and TrendChart; it is "score" for scores.
    std::string unit;
    std::string value;   // this run's, empty when this run did not report it
    double spread = 0;   // this run's relative spread, 0 when not known
};

// The probes' figures that carry a spread or are in `trends`, in the order
// the probes ran; then the scores that are in `trends`; then the figures
// with a history that this run did not report.
std::vector<Figure> MeasuredFigures(const Report& report, const Trends& trends)
{
    // `seen` holds every key already taken, so each key appears once and the earliest pass decides
    // its label, unit and spread.
    std::vector<Figure> figures;
    std::set<std::string> seen;
    for (const ProbeRecord& probe : report.probes) {
        const std::string prefix = ProbePrefix(probe);
        for (const KeyValues& entry : probe.values) {
            double value = 0;
            // Skips non-numeric keys, companion keys, entries without values and entries whose
            // first value does not parse. Only the first value of a list is charted.
            if (!IsNumericKey(entry.key) || IsCompanion(entry.key) || entry.values.empty() ||
                !ParseNumber(entry.values.front(), &value))
                continue;
            // A figure counts as measured when some companion of its stem holds a value in this
            // run.
            const bool measured = !MeasuredStem(report, entry.key).empty();
            if ((measured || trends.count(entry.key) > 0) && seen.insert(entry.key).second)
                figures.push_back({entry.key, probe.name + ": " + ValueLabel(entry.key, prefix),
                                   UnitOf(entry.key), entry.values.front(), SpreadOf(report, entry.key)});
        }
    }
    // Scores are charted only when a trend exists for them, and their stated uncertainty becomes a
    // relative spread. Example: 1200 with 60 gives 0.05. A score of 0 or below gets 0, which
    // avoids dividing by it.
    for (const FindingRecord* score : ScoreFindings(report)) {
        double value = 0;
        if (trends.count(score->key) == 0 || !ParseNumber(score->measured, &value) ||
            !seen.insert(score->key).second)
            continue;
        const double uncertainty = StatedUncertainty(*score);
        figures.push_back({score->key, score->label.empty() ? score->key : score->label, "score",
                           score->measured, value > 0 ? uncertainty / value : 0});
    }
    // Figures known only from the trends take their key as label and have no value. Keys starting
    // with "score." get the unit "score". Companion keys in the trends are skipped here as well.
    for (const auto& trend : trends)
        if (!IsCompanion(trend.first) && seen.insert(trend.first).second)
            figures.push_back({trend.first, trend.first,
                               trend.first.compare(0, 6, "score.") == 0 ? "score" : UnitOf(trend.first),
                               std::string(), 0});
    return figures;
}

// The figures this run measured while the machine was busy, each with its
// share of other work ("45 % of the time went to other work").
std::map<std::string, std::string> DisturbedFigures(const Report& report)
{
    // Host::MeasuredFigures here is the per-probe function, chosen by its single ProbeRecord
    // argument. When two probes report the same key, emplace keeps the first probe's text.
    std::map<std::string, std::string> disturbed;
    for (const ProbeRecord& probe : report.probes)
        for (const MeasuredFigure& figure : Host::MeasuredFigures(probe))
            if (figure.Disturbed())
                disturbed.emplace(figure.key, figure.InterferenceText());
    return disturbed;
}

std::string Figures(const Report& report, const Trends& trends)
{
    const std::vector<Figure> figures = MeasuredFigures(report, trends);
    // No figures means no section.
    if (figures.empty())
        return std::string();
    const std::map<std::string, std::string> disturbedFigures = DisturbedFigures(report);
    // `runs` is the length of the longest trend, shown as the run count in the introduction.
    size_t runs = 0;
    for (const auto& trend : trends)
        runs = std::max(runs, trend.second.size());
    std::string out = "<section id=\"figures\">\n<h2>Measured figures</h2>\n<p class=\"machine\">";
    out += trends.empty() ? "This run only: no earlier runs were given. The band is the figure's spread."
                          : "Over the last " + std::to_string(runs) +
                                " runs. The band is each run's spread; a red point is a regression.";
    out += "</p>\n<div class=\"figures\">\n";
    for (const Figure& figure : figures) {
        // The figure's earlier points are copied, so this run's point can be added without
        // changing `trends`.
        const auto found = trends.find(figure.key);
        std::vector<TrendPoint> points;
        if (found != trends.end())
            points = found->second;
        const bool lastIsThisRun = !figure.value.empty();
        // This run's point is appended unless the trend's last point already has this run's start
        // time, as when `trends` was written after this run. A figure with no value in this run
        // never gets a point appended.
        if (lastIsThisRun && (points.empty() || points.back().time != report.started)) {
            TrendPoint point;
            point.time = report.started;
            // The result goes unchecked because a non-empty value here always parsed before: the
            // first two passes of MeasuredFigures keep only values that parse.
            ParseNumber(figure.value, &point.value);
            point.spread = figure.spread;
            points.push_back(point);
        }
        // Only this run's point can mark the caption as regressed; a regression on an earlier
        // point does not.
        const bool regressed = lastIsThisRun && points.back().regression;
        out += "<figure class=\"figure" + std::string(regressed ? " regressed" : "") +
               "\" data-key=\"" + HtmlEscape(figure.key) + "\" data-points=\"" +
               std::to_string(points.size()) + "\">\n<figcaption><span class=\"label\" title=\"" +
               HtmlEscape(figure.key) + "\">" + Shown(figure.label) + "</span> ";
        if (lastIsThisRun) {
            std::string value = HumanValue(figure.unit, figure.value);
            // The spread is relative, so it is printed through PercentText rather than in the
            // figure's unit.
            if (figure.spread > 0)
                value += " \xC2\xB1 " + PercentText(figure.spread);
            out += "<span class=\"value\">" + Shown(value) + "</span>";
        } else {
            // A figure known only from the trends still gets a chart, with this wording in place
            // of a value.
            out += "<span class=\"value\">not reported in this run</span>";
        }
        if (regressed)
            out += " <span class=\"regression-note\">regression</span>";
        std::vector<std::string> details;
        // Companions are looked up again in this run's report, so a figure taken from the trends
        // still shows them when this run reported them.
        const std::string stem = MeasuredStem(report, figure.key);
        if (!stem.empty()) {
            const std::string repetitions = report.Value(stem + "_repetitions_count");
            const std::string statistic = report.Value(stem + "_statistic");
            const std::string interference = report.Value(stem + "_interference_ratio");
            if (!repetitions.empty())
                details.push_back((statistic.empty() ? std::string() : statistic + " of ") + repetitions +
                                  " repetitions");
            else if (!statistic.empty())
                details.push_back(statistic);
            // Interference is formatted as a ratio through HumanValue.
            if (!interference.empty())
                details.push_back("interference " + HumanValue("ratio", interference));
        }
        if (!details.empty()) {
            std::string text;
            for (const std::string& detail : details)
                text += (text.empty() ? "" : ", ") + detail;
            // The details are joined with ", " into one span, which the stylesheet puts on its own
            // line.
            out += "<span class=\"detail\">" + Shown(text) + "</span>";
        }
        // A figure measured while the machine was busy says less about the
        // machine than its chart seems to: the mark stands beside it.
        if (lastIsThisRun) {
            const auto disturbed = disturbedFigures.find(figure.key);
            if (disturbed != disturbedFigures.end())
                out += " <span class=\"disturbed-note\">DISTURBED: " + Shown(disturbed->second) + "</span>";
        }
        // The chart receives the combined points and whether the last of them is this run's.
        out += "</figcaption>\n" + TrendChart(points, figure.unit, lastIsThisRun) + "\n</figure>\n";
    }
    return out + "</div>\n</section>\n";
}

std::string Probes(const Report& report)
{
    // The section is always written, with a note when no probe completed.
    std::string out = "<section id=\"probes\">\n<h2>Probes</h2>\n";
    if (report.probes.empty())
        out += "<p>No probe completed.</p>\n";
    for (const ProbeRecord& probe : report.probes) {
        // An empty status adds nothing to the summary. "ok" is shown plain; any other status gets
        // the not-ok class.
        const std::string status = probe.Status();
        out += "<details class=\"probe\" data-probe=\"" + HtmlEscape(probe.name) + "\">\n<summary>";
        out += "<span class=\"name\">" + Shown(probe.name.empty() ? "(unnamed probe)" : probe.name) +
               "</span><span class=\"time\">" + HtmlEscape(HumanValue("seconds", ExactNumber(probe.seconds))) +
               "</span>";
        if (!status.empty())
            out += "<span class=\"status" + std::string(status == "ok" ? "" : " not-ok") + "\">" +
                   Shown(status) + "</span>";
        out += "</summary>\n<table class=\"values\">\n";
        // Holds this probe's disturbed figures, keyed by value key, so their rows can be marked.
        std::map<std::string, std::string> disturbed;
        for (const MeasuredFigure& figure : Host::MeasuredFigures(probe))
            if (figure.Disturbed())
                disturbed.emplace(figure.key, figure.InterferenceText());
        const std::string prefix = ProbePrefix(probe);
        for (const KeyValues& entry : probe.values) {
            // The status entry is already in the summary line, so it gets no row. Unlike the text
            // report, companions keep rows of their own here.
            if (entry.key == prefix + "status")
                continue;
            const std::string unit = UnitOf(entry.key);
            std::string shown;
            // Each value of the entry is formatted in the key's unit, and the values are joined
            // with ", ".
            for (const std::string& value : entry.values)
                shown += (shown.empty() ? "" : ", ") + HumanValue(unit, value);
            // The row header shows the label without the probe prefix and unit; its title keeps
            // the full key.
            out += "<tr data-key=\"" + HtmlEscape(entry.key) + "\"><th title=\"" + HtmlEscape(entry.key) +
                   "\">" + Shown(ValueLabel(entry.key, prefix)) + "</th><td class=\"value\">" +
                   Shown(shown) + "</td>";
            const auto mark = disturbed.find(entry.key);
            if (mark != disturbed.end())
                out += "<td class=\"disturbed-note\">DISTURBED: " + Shown(mark->second) + "</td>";
            out += "</tr>\n";
        }
        out += "</table>\n</details>\n";
    }
    return out + "</section>\n";
}

} // namespace

std::string HtmlReport(const Report& report, const Trends& trends)
{
    const std::string host = report.Value("system.hostname");
    // The charset is declared because report text and separators such as the ± sign are multibyte
    // UTF-8.
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing may run and nothing may be fetched, whatever a value holds.
    out += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n";
    out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    out += "<meta name=\"generator\" content=\"ulmora " + HtmlEscape(ToolVersion()) + "\">\n";
    // The title holds the status word, the tool name, the host when reported, and the start time;
    // the host passes through Shown like every report value.
    out += "<title>" + StatusWord(report.answer) + " - ulmora" +
           (host.empty() ? std::string() : " - " + Shown(host)) + " - " +
           HtmlEscape(UtcText(report.started, "%Y-%m-%d %H:%M:%S UTC")) + "</title>\n";
    // The stylesheet is inlined into the head, since the policy forbids fetching it.
    out += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
    // The sections are appended in a fixed order; Scores and Figures add nothing when they are
    // empty.
    out += Header(report);
    out += Verdict(report);
    out += Scores(report);
    out += Figures(report, trends);
    out += Probes(report);
    // The footer names the tool and library versions, both escaped.
    out += "<footer>Written by ulmora " + HtmlEscape(ToolVersion()) + " (library " +
           HtmlEscape(LibraryVersion()) +
           "). This page is self-contained: it loads nothing and runs no script.</footer>\n";
    return out + "</body>\n</html>\n";
}

} // namespace Host
