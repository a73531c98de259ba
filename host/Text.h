// Small text helpers that several of the command's jobs share.
#ifndef ULMORA_HOST_TEXT_H
#define ULMORA_HOST_TEXT_H

#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

namespace Host {

// Equal but for ASCII case: setting and key names are matched this way.
inline bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

inline bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A double with all the digits that read back as the same value.
inline std::string ExactNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A ratio as a person reads it ("2.5 %"); a spread of millions of percent is
// still a number.
inline std::string PercentText(double ratio)
{
    char text[48];
    std::snprintf(text, sizeof text, std::fabs(ratio) < 1e6 ? "%.1f %%" : "%.3g %%", ratio * 100);
    return text;
}

// A moment in UTC through strftime's `format`.
inline std::string UtcText(std::time_t time, const char* format)
{
    std::tm utc = {};
#ifdef _WIN32
    gmtime_s(&utc, &time);
#else
    gmtime_r(&time, &utc);
#endif
    char text[64];
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

} // namespace Host

#endif
