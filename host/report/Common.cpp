/*
 * Formats values for all the report formats: the status word for a judge's answer, a number in
 * human units chosen by its unit name, and the repair of invalid UTF-8. HumanValue parses the text
 * and picks a scaled or a fixed form for each known unit. Text that is not a number, an empty unit
 * and an unknown unit all come back unchanged. Scaled divides by its step while the value stays at
 * or above it, and Fixed prints the value with its unit through a buffer wide enough for any
 * finite double.
 */
#include <cmath>
#include <cstdio>

#include "report/Formats.h"

namespace Host {

// Any answer above 2 reads UNKNOWN, just as 3 does.
std::string StatusWord(uint32_t answer)
{
    switch (answer) {
    case 0: return "OK";
    case 1: return "WARNING";
    case 2: return "CRITICAL";
    default: return "UNKNOWN";
    }
}

namespace {

// Room for every finite double in full (up to 309 digits before the point):
// a shorter buffer would cut a huge value short and drop its unit.
const size_t kNumberRoom = 400;

std::string Fixed(double value, int decimals, const char* suffix)
{
    char text[kNumberRoom];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, suffix);
    return text;
}

// Scales by `step` (1024 or 1000) through `names`.
std::string Scaled(double value, double step, const char* const* names, int count)
{
    // Example: 1536 with the step 1024 becomes 1.5 at index 1, which is under 10 and so gets two
    // decimals: "1.50 KiB". Values below the first step get no decimals, so 512 gives "512 B".
    // Scaling stops at the last name, so larger values keep growing in that unit.
    int i = 0;
    double scaled = value;
    while (i + 1 < count && std::fabs(scaled) >= step) {
        scaled /= step;
        ++i;
    }
    return Fixed(scaled, i == 0 ? 0 : (std::fabs(scaled) < 10 ? 2 : 1), names[i]);
}

// The unit follows the size: 0.0005 gives "500 µs", 0.005 gives "5.00 ms", 0.5 gives "500.0 ms"
// and 90 gives "90.00 s". From 120 s on, whole seconds are truncated: 7500 gives "2 h 05 min" and
// 90000 gives "1 d 1 h".
std::string Duration(double seconds)
{
    if (seconds < 0.001)
        return Fixed(seconds * 1e6, 0, "µs");
    if (seconds < 1.0)
        return Fixed(seconds * 1e3, seconds < 0.01 ? 2 : 1, "ms");
    if (seconds < 120.0)
        return Fixed(seconds, 2, "s");
    const long long total = static_cast<long long>(seconds);
    char text[64];
    if (total < 86400)
        std::snprintf(text, sizeof text, "%lld h %02lld min", total / 3600, (total / 60) % 60);
    else
        std::snprintf(text, sizeof text, "%lld d %lld h", total / 86400, (total / 3600) % 24);
    return text;
}

} // namespace

std::string HumanValue(const std::string& unit, const std::string& text)
{
    double value = 0.0;
    const bool number = ParseNumber(text, &value);
    if (!number || unit.empty())
        return text;
    static const char* const kBinary[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    static const char* const kRates[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
    static const char* const kHertz[] = {"Hz", "kHz", "MHz", "GHz", "THz"};
    static const char* const kPerSecond[] = {"/s", "k/s", "M/s", "G/s", "T/s"};
    if (unit == "bytes")
        return Scaled(value, 1024.0, kBinary, 6);
    if (unit == "bytes_per_second")
        return Scaled(value, 1000.0, kRates, 5);
    if (unit == "hertz")
        return Scaled(value, 1000.0, kHertz, 5);
    // Example: 3200000000 gives "3200 MT/s".
    if (unit == "transfers_per_second")
        return Fixed(value / 1e6, 0, "MT/s");  // as memory speeds are sold
    if (unit == "per_second" || unit == "ops_per_second")
        return Scaled(value, 1000.0, kPerSecond, 5);
    if (unit == "seconds")
        return Duration(value);
    // A ratio is shown as a percentage: 0.125 gives "12.5 %".
    if (unit == "ratio")
        return Fixed(value * 100.0, 1, "%");
    if (unit == "bits")
        return Fixed(value, 0, "bits");
    static const char* const kBitRates[] = {"bit/s", "kbit/s", "Mbit/s", "Gbit/s", "Tbit/s"};
    if (unit == "bits_per_second")
        return Scaled(value, 1000.0, kBitRates, 5);
    if (unit == "celsius")
        return Fixed(value, 1, "°C");
    if (unit == "pixels")
        return Fixed(value, 0, "px");
    if (unit == "rpm")
        return Fixed(value, 0, "rpm");
    if (unit == "count" || unit == "score") {
        char whole[kNumberRoom];
        std::snprintf(whole, sizeof whole, "%.0f", value);
        return whole;
    }
    return text;
}

// Each sequence is checked against the length set by its lead byte and the allowed range of its
// second byte; every later byte must lie in 0x80–0xBF. A bad or cut-short sequence costs only its
// lead byte, which becomes U+FFFD, and the scan resumes at the next byte, so the bytes that follow
// are judged again. Lead bytes C0, C1 and F5–FF never start a sequence. Example: "A" followed by a
// lone C3 gives "A" and one U+FFFD.
bool ToValidUtf8(const std::string& text, std::string* out)
{
    out->clear();
    out->reserve(text.size());
    bool replaced = false;
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned int low = 0x80, high = 0xBF;  // the second byte's range
        if (c < 0x80)
            length = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;  // no overlong forms
            if (c == 0xED)
                high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;  // nothing above U+10FFFF
        }
        bool good = length > 0 && i + length <= size;
        for (size_t k = 1; good && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            const unsigned int from = k == 1 ? low : 0x80;
            const unsigned int to = k == 1 ? high : 0xBF;
            good = next >= from && next <= to;
        }
        if (good) {
            out->append(text, i, length);
            i += length;
        } else {
            // The UTF-8 form of U+FFFD.
            out->append("\xEF\xBF\xBD");
            replaced = true;
            ++i;
        }
    }
    return replaced;
}

} // namespace Host
