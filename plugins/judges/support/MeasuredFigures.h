// What the bundled judges read beside a measured figure `<stem>_<unit>`:
// its spread (`<stem>_relative_stddev_ratio`) and its interference
// (`<stem>_interference_ratio`), the share of its measuring time that went
// to other work (docs/result-keys.md). Header only, standard library only:
// each judge still builds as a module of its own.
#ifndef ULMORA_JUDGES_MEASURED_FIGURES_H
#define ULMORA_JUDGES_MEASURED_FIGURES_H

#include <cmath>
#include <cstdlib>
#include <string>

#include "ulmora/IResultDatabase.h"

namespace MeasuredFigures {

// Above this interference a figure is disturbed; its probe then says the
// machine was busy.
constexpr double kDisturbedAbove = 0.10;

// The first value of `key` as a finite number of at least 0.
inline bool ReadRatio(const Ulmora::IResultDatabase* database, const std::string& key, double* value)
{
    try {
        if (database->GetValueCount("%s", key.c_str()) == 0)
            return false;
        const std::string text = database->GetString("%s", 0, key.c_str());
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(number) || number < 0)
            return false;
        *value = number;
        return true;
    } catch (...) {
        return false;
    }
}

// What a figure's probe said about it.
struct Companions {
    bool hasSpread = false;
    double spread = 0;        // relative standard deviation of the figure
    bool hasInterference = false;
    double interference = 0;  // share of the measuring time that went to other work

    bool Disturbed() const { return hasInterference && interference > kDisturbedAbove; }
};

// The companions of the figure `key`. Its stem is the key cut at an
// underscore, the longest cut that has a companion, so that no list of unit
// words is needed ("disk.random_read_iops_per_second" has the stem
// "disk.random_read").
inline Companions CompanionsOf(const Ulmora::IResultDatabase* database, const std::string& key)
{
    Companions companions;
    for (size_t cut = key.rfind('_'); cut != std::string::npos && cut > 0; cut = key.rfind('_', cut - 1)) {
        const std::string stem = key.substr(0, cut);
        companions.hasSpread = ReadRatio(database, stem + "_relative_stddev_ratio", &companions.spread);
        companions.hasInterference = ReadRatio(database, stem + "_interference_ratio", &companions.interference);
        if (companions.hasSpread || companions.hasInterference)
            return companions;
    }
    return Companions();
}

inline std::string WholePercent(double ratio)
{
    return std::to_string(static_cast<long>(std::lround(ratio * 100.0))) + " %";
}

} // namespace MeasuredFigures

#endif
