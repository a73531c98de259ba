// When a measured figure changed between two runs: only beyond the noise
// that both runs measured for it. One rule for every command that compares
// runs (diff, history), so that they never disagree about a change.
#ifndef ULMORA_HOST_REPORT_SPREAD_H
#define ULMORA_HOST_REPORT_SPREAD_H

#include <cmath>

namespace Host {

// True when `after` differs from `before` by more than two combined
// standard deviations of the two figures, |after/before - 1| >
// 2·sqrt(spreadBefore² + spreadAfter²), and by more than `floorRatio`
// (0.1: 10 %). Spreads are relative (the figures' *_relative_stddev_ratio);
// a figure without one passes 0, and then the floor alone decides.
inline bool ChangedBeyondSpread(double before, double after, double spreadBefore, double spreadAfter,
                                double floorRatio)
{
    if (!std::isfinite(before) || !std::isfinite(after) || before == after)
        return false;
    // From zero any change is infinitely large: no spread covers it.
    if (before == 0.0)
        return true;
    const auto usable = [](double spread) { return std::isfinite(spread) && spread > 0.0 ? spread : 0.0; };
    const double a = usable(spreadBefore), b = usable(spreadAfter);
    const double change = std::fabs(after / before - 1.0);
    return change > 2.0 * std::sqrt(a * a + b * b) && change > floorRatio;
}

} // namespace Host

#endif
