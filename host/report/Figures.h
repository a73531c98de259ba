// The measured figures among a probe's values: a key `<stem>_<unit>` with
// the companions the measuring probes publish beside it (docs/result-keys.md):
// `<stem>_relative_stddev_ratio`, `<stem>_repetitions_count`,
// `<stem>_statistic` and `<stem>_interference_ratio`. Every report format
// shows a figure's interference next to it and marks a disturbed one.
#ifndef ULMORA_HOST_FIGURES_H
#define ULMORA_HOST_FIGURES_H

#include <set>
#include <string>
#include <vector>

#include "report/Report.h"

namespace Host {

// Above this share of its measuring time going to other work, a figure is
// disturbed (the probes and the bundled judges draw the same line).
constexpr double kDisturbedAbove = 0.10;

struct MeasuredFigure {
    std::string key;   // "compute.integer.single_thread_ops_per_second"
    std::string stem;  // "compute.integer.single_thread"
    bool hasSpread = false;
    double spread = 0;           // relative
    bool hasRepetitions = false;
    double repetitions = 0;
    std::string statistic;       // "best", "median", or empty
    bool hasInterference = false;
    double interference = 0;     // share of the measuring time that went to other work

    bool Disturbed() const { return hasInterference && interference > kDisturbedAbove; }
    // "45 % of the time went to other work"
    std::string InterferenceText() const;
};

// The probe's figures that have companions, in the order of their keys.
std::vector<MeasuredFigure> MeasuredFigures(const ProbeRecord& probe);

// The companion keys of `figures`: shown beside their figure, not on their own.
std::set<std::string> CompanionKeys(const std::vector<MeasuredFigure>& figures);

} // namespace Host

#endif
