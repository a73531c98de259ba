/*
 * Pairs each numeric value of a probe with the companion values published under the same stem.
 * MeasuredFigures first gathers the companion keys by suffix into a map from stem to suffix to
 * first value. It then cuts every other numeric key at its underscores, from the right, until a
 * cut matches a gathered stem. CompanionKeys rebuilds the companion names from the figures' stems,
 * so the formats can show them beside their figure instead of on their own.
 */
#include "report/Figures.h"

#include <cmath>
#include <map>

namespace Host {

namespace {

const char* const kSpread = "_relative_stddev_ratio";
const char* const kRepetitions = "_repetitions_count";
const char* const kStatistic = "_statistic";
const char* const kInterference = "_interference_ratio";

// The text must be longer than the suffix, so a key that is only a suffix never yields an empty
// stem.
bool HasCompanionSuffix(const std::string& text, const std::string& end)
{
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string MeasuredFigure::InterferenceText() const
{
    // Rounds to a whole percent: 0.456 gives "46 % of the time went to other work".
    return std::to_string(static_cast<long>(std::lround(interference * 100.0))) +
           " % of the time went to other work";
}

std::vector<MeasuredFigure> MeasuredFigures(const ProbeRecord& probe)
{
    // Stem -> its companions' first values.
    std::map<std::string, std::map<std::string, std::string>> companions;
    std::set<std::string> companionKeys;
    // A second key with the same stem and suffix overwrites the first one's value in the map.
    for (const KeyValues& entry : probe.values) {
        for (const char* suffix : {kSpread, kRepetitions, kStatistic, kInterference}) {
            if (HasCompanionSuffix(entry.key, suffix) && !entry.values.empty()) {
                companions[entry.key.substr(0, entry.key.size() - std::string(suffix).size())][suffix] =
                    entry.values.front();
                companionKeys.insert(entry.key);
            }
        }
    }
    std::vector<MeasuredFigure> figures;
    // Without any companions no value can be a figure, so the second pass is skipped.
    if (companions.empty())
        return figures;
    for (const KeyValues& entry : probe.values) {
        double value = 0;
        if (companionKeys.count(entry.key) != 0 || !IsNumericKey(entry.key) || entry.values.empty() ||
            !ParseNumber(entry.values.front(), &value))
            continue;
        // The stem is the key cut at an underscore: the longest cut that
        // has companions ("disk.random_read_iops_per_second").
        for (size_t cut = entry.key.rfind('_'); cut != std::string::npos && cut > 0;
             cut = entry.key.rfind('_', cut - 1)) {
            const auto found = companions.find(entry.key.substr(0, cut));
            if (found == companions.end())
                continue;
            MeasuredFigure figure;
            figure.key = entry.key;
            figure.stem = found->first;
            const std::map<std::string, std::string>& texts = found->second;
            const auto number = [&texts](const char* suffix, bool* has, double* out) {
                const auto text = texts.find(suffix);
                *has = text != texts.end() && ParseNumber(text->second, out) && std::isfinite(*out) && *out >= 0;
            };
            number(kSpread, &figure.hasSpread, &figure.spread);
            number(kRepetitions, &figure.hasRepetitions, &figure.repetitions);
            number(kInterference, &figure.hasInterference, &figure.interference);
            const auto statistic = texts.find(kStatistic);
            if (statistic != texts.end())
                figure.statistic = statistic->second;
            figures.push_back(figure);
            break;
        }
    }
    return figures;
}

// All four suffixes are named for every stem, whether or not the probe published them.
std::set<std::string> CompanionKeys(const std::vector<MeasuredFigure>& figures)
{
    std::set<std::string> keys;
    for (const MeasuredFigure& figure : figures)
        for (const char* suffix : {kSpread, kRepetitions, kStatistic, kInterference})
            keys.insert(figure.stem + suffix);
    return keys;
}

} // namespace Host
