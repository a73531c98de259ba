// When two runs' measured figures differ by more than chance. A probe
// reports beside a figure `<stem>_<unit>` its spread over the repetitions,
// `<stem>_relative_stddev_ratio`. With r1 and r2 the two runs' spreads, a
// figure counts as changed only when |b/a - 1| > 2 * sqrt(r1^2 + r2^2), two
// standard deviations of the two runs together; a floor (diff's
// --fail-above) raises that bar further, and a figure without a spread has
// the floor alone. diff and the run history use this rule, and no other.
#ifndef ULMORA_HOST_SPREAD_H
#define ULMORA_HOST_SPREAD_H

#include <cmath>
#include <functional>
#include <string>

namespace Host {

// The word after a figure's stem that names its spread.
const char kSpreadSuffix[] = "_relative_stddev_ratio";

// The keys a probe adds beside a figure to say how far to trust it: its
// spread, the repetitions it rests on, the statistic taken, and the share
// of the measuring time other work took. They belong to the figure.
inline bool IsFigureCompanion(const std::string& key)
{
    static const char* const kSuffixes[] = {kSpreadSuffix, "_repetitions_count", "_statistic",
                                            "_interference_ratio"};
    for (const char* suffix : kSuffixes) {
        const std::string end(suffix);
        if (key.size() > end.size() && key.compare(key.size() - end.size(), end.size(), end) == 0)
            return true;
    }
    return false;
}

// The spread key of figure `key` ("disk.sequential_write_bytes_per_second"
// has "disk.sequential_write_relative_stddev_ratio"), among the keys `has`
// knows: the longest stem, cut at an underscore after the last dot, whose
// spread key exists. Empty when there is none.
inline std::string SpreadKeyOf(const std::string& key, const std::function<bool(const std::string&)>& has)
{
    if (IsFigureCompanion(key))
        return std::string();
    const size_t dot = key.rfind('.');
    const size_t first = dot == std::string::npos ? 0 : dot + 1;
    for (size_t cut = key.rfind('_'); cut != std::string::npos && cut > first; cut = key.rfind('_', cut - 1)) {
        const std::string candidate = key.substr(0, cut) + kSpreadSuffix;
        if (has(candidate))
            return candidate;
    }
    return std::string();
}

// One run's relative spread of a figure; `known` false when the run did not
// report one.
struct Spread {
    bool known = false;
    double ratio = 0.0;
};

// Two combined standard deviations of the two runs, as a ratio: a spread
// that is missing counts as none.
inline double CombinedSpread(const Spread& before, const Spread& after)
{
    const double r1 = before.known ? before.ratio : 0.0;
    const double r2 = after.known ? after.ratio : 0.0;
    return 2.0 * std::sqrt(r1 * r1 + r2 * r2);
}

// The change from `before` to `after` as a ratio of `before` (b/a - 1);
// infinite for a change from 0, and 0 for no change.
inline double RelativeChange(double before, double after)
{
    if (before == after)
        return 0.0;
    if (before == 0.0)
        return after > 0 ? HUGE_VAL : -HUGE_VAL;
    return (after - before) / std::fabs(before);
}

// Whether the figure counts as changed: its relative change is beyond both
// the runs' combined spread and `floorRatio` (0 for none).
inline bool ChangedBeyond(double before, double after, double combinedSpread, double floorRatio)
{
    const double change = std::fabs(RelativeChange(before, after));
    return change > combinedSpread && change > floorRatio;
}

} // namespace Host

#endif
