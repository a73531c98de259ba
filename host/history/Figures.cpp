/*
 * Turns a run's JSON report into figures keyed by name, each with its value, relative spread,
 * better side and unit, and finds which of them moved between two runs. MeasuredFigures reads
 * probe values and the "score." findings of judges. It takes spreads from sibling
 * `_relative_stddev_ratio` keys, or from a finding's own fields and note. MovedFigures pairs two
 * runs' maps by key and asks ChangedBeyond whether each change exceeds the noise that
 * CombinedSpreadOf derives from both spreads.
 */
#include "history/Figures.h"

#include <cmath>
#include <cstdlib>

#include "report/Report.h"
#include "report/Spread.h"

namespace Host {

namespace {

using nlohmann::json;

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size check comes first, so text.size() - end.size() cannot wrap around when `end` is
    // longer than `text`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The keys that describe a measurement rather than being one.
bool DescribesAFigure(const std::string& key)
{
    for (const char* end : {"_relative_stddev_ratio", "_interference_ratio", "_repetitions_count", "_statistic"})
        if (EndsWith(key, end))
            return true;
    return false;
}

// The rated-speed suffixes also end in `_per_second`, so they are tested first. Examples:
// "x_transfers_per_second" gives 0, "read_bytes_per_second" gives 1, "access_latency_seconds"
// gives -1, and "boot_seconds" gives 0.
int Better(const std::string& key)
{
    if (EndsWith(key, "_transfers_per_second") || EndsWith(key, "_bits_per_second"))
        return 0;
    if (EndsWith(key, "_per_second"))
        return 1;
    if (EndsWith(key, "_seconds") && key.find("latency") != std::string::npos)
        return -1;
    return 0;
}

bool Number(const json& value, double* number)
{
    if (!value.is_number())
        return false;
    *number = value.get<double>();
    // NaN and infinities are refused as well as non-numbers; on that false return *number may
    // already hold them.
    return std::isfinite(*number);
}

// "disk.sequential_read_bytes_per_second" is measured as
// "disk.sequential_read" and "compute.float.single_thread_ops_per_second"
// as "compute.float.single_thread": the spread sits beside the stem, so
// the key's last words are taken off one at a time until a spread is found.
bool SpreadOf(const std::string& key, const json& values, double* spread)
{
    // Only the part after the last dot is cut. For "disk.sequential_read_bytes_per_second" the
    // tries are "..._bytes_per", then "..._bytes", then "disk.sequential_read". Had those failed,
    // "disk.sequential" has no underscore after the dot and the result is false. A sibling that is
    // not a finite number is passed over.
    const size_t dot = key.rfind('.');
    std::string stem = key;
    for (;;) {
        const size_t underscore = stem.rfind('_');
        if (underscore == std::string::npos || (dot != std::string::npos && underscore < dot))
            return false;
        stem.erase(underscore);
        const auto found = values.find(stem + "_relative_stddev_ratio");
        if (found != values.end() && Number(*found, spread))
            return true;
    }
}

// "1980 ± 60" or "± 2.5 %" in a note: the uncertainty, relative to `value`.
bool SpreadInNote(const std::string& note, double value, double* spread)
{
    const std::string plusMinus = "\xC2\xB1";
    const size_t at = note.find(plusMinus);
    if (at == std::string::npos)
        return false;
    const char* begin = note.c_str() + at + plusMinus.size();
    char* end = nullptr;
    // strtod skips the blanks after the sign. "± 2.5 %" reads 2.5, and the '%' turns it into
    // 0.025. "1980 ± 60" with a value of 2000 gives 60 / 2000 = 0.03.
    const double amount = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(amount) || amount < 0)
        return false;
    while (*end == ' ')
        ++end;
    if (*end == '%') {
        *spread = amount / 100.0;
        return true;
    }
    // An absolute amount cannot be made relative to a zero value.
    if (value == 0.0)
        return false;
    *spread = amount / std::fabs(value);
    return true;
}

double ScoreSpread(const json& finding, double value)
{
    // The finding's own ratio wins, then its uncertainty over the value (40 on 800 is 0.05), then
    // the note; 0 means no spread is known.
    double spread = 0.0;
    if (finding.contains("relative_stddev_ratio") && Number(finding["relative_stddev_ratio"], &spread))
        return spread;
    double uncertainty = 0.0;
    if (finding.contains("uncertainty") && Number(finding["uncertainty"], &uncertainty) && value != 0.0)
        return uncertainty / std::fabs(value);
    if (finding.contains("note") && finding["note"].is_string() &&
        SpreadInNote(finding["note"].get<std::string>(), value, &spread))
        return spread;
    return 0.0;
}

} // namespace

std::string FigureMove::Direction() const
{
    // The later run's side wins; the earlier one's is used only when the later gives none. A
    // latency (-1) going from 5 to 4 has (4 > 5) false, which equals (-1 > 0), so the result is
    // "better".
    const int better = after.better != 0 ? after.better : before.better;
    if (better == 0)
        return "changed";
    return (after.value > before.value) == (better > 0) ? "better" : "worse";
}

std::map<std::string, Figure> MeasuredFigures(const json& report)
{
    std::map<std::string, Figure> figures;
    if (!report.is_object())
        return figures;
    if (const auto probes = report.find("probes"); probes != report.end() && probes->is_array()) {
        for (const json& probe : *probes) {
            if (!probe.is_object() || !probe.contains("values") || !probe["values"].is_object())
                continue;
            const json& values = probe["values"];
            for (auto entry = values.begin(); entry != values.end(); ++entry) {
                const std::string& key = entry.key();
                Figure figure;
                // An array value fails Number, which keeps keys with several values out. A key met
                // in two probes keeps the later probe's figure.
                if (DescribesAFigure(key) || !Number(entry.value(), &figure.value))
                    continue;
                figure.better = Better(key);
                const bool spread = SpreadOf(key, values, &figure.spread);
                // A figure with neither a better side nor a spread has nothing to judge a move by.
                if (figure.better == 0 && !spread)
                    continue;
                figure.unit = UnitOf(key);
                figures[key] = figure;
            }
        }
    }
    if (const auto judges = report.find("judges"); judges != report.end() && judges->is_array()) {
        for (const json& judge : *judges) {
            if (!judge.is_object() || !judge.contains("findings") || !judge["findings"].is_array())
                continue;
            for (const json& finding : judge["findings"]) {
                if (!finding.is_object() || !finding.contains("key") || !finding["key"].is_string() ||
                    !finding.contains("measured"))
                    continue;
                const std::string key = finding["key"].get<std::string>();
                Figure figure;
                if (key.compare(0, 6, "score.") != 0 || !Number(finding["measured"], &figure.value))
                    continue;
                figure.better = 1;
                figure.unit = "score";
                figure.spread = ScoreSpread(finding, figure.value);
                figures[key] = figure;
            }
        }
    }
    return figures;
}

double CombinedSpreadOf(const Figure& before, const Figure& after)
{
    const auto spreadOf = [](const Figure& figure) {
        Spread spread;
        // A spread of 0 means the run gave none, so it goes to CombinedSpread as unknown rather
        // than as zero noise.
        spread.known = figure.spread > 0;
        spread.ratio = spread.known ? figure.spread : 0.0;
        return spread;
    };
    return CombinedSpread(spreadOf(before), spreadOf(after));
}

std::vector<FigureMove> MovedFigures(const std::map<std::string, Figure>& before,
                                     const std::map<std::string, Figure>& after, double floorRatio)
{
    std::vector<FigureMove> moved;
    // Keys found in only one run are skipped. Walking the later map yields the moves in key order,
    // with a as the earlier figure and b as the later.
    for (const auto& entry : after) {
        const auto earlier = before.find(entry.first);
        if (earlier == before.end())
            continue;
        const Figure& a = earlier->second;
        const Figure& b = entry.second;
        if (ChangedBeyond(a.value, b.value, CombinedSpreadOf(a, b), floorRatio))
            moved.push_back({entry.first, a, b});
    }
    return moved;
}

} // namespace Host
