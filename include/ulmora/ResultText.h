// How a result database turns values into text and text back into values.
//
// Ulmora's own store keeps every value as the text these functions write, and
// reads it back through the scans below. A host that installs a database of
// its own (IApplication::SetResultDatabase) uses the same functions, so that
// judges read exactly what they would read from Ulmora's store: 300 added as
// a 32-bit number reads as 44 through GetUInt8, the float nearest to 0.1 is
// kept as "0.1000000015", and only the exact text "true" reads as true.
//
// Everything here is inline: it is compiled into whoever includes it and
// adds nothing to the library's binary interface.
#ifndef ULMORA_RESULTTEXT_H
#define ULMORA_RESULTTEXT_H

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Ulmora {
namespace ResultText {

// Room over a key format's own length for the formatted key, terminating NUL
// included. Adds and typed reads allow kTextKeyRoom; GetValues and
// GetValueCount allow kListKeyRoom. A key that needs more is too long: an add
// drops the value, a typed read gives empty text, GetValues raises
// ResultNotFoundException and GetValueCount gives 0.
const size_t kTextKeyRoom = 512;
const size_t kListKeyRoom = 256;

// Keys are lowered when a value is added, ASCII letters only, so that the
// result does not depend on the process locale.
inline void LowerKey(char* key, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (key[i] >= 'A' && key[i] <= 'Z')
            key[i] = static_cast<char>(key[i] - 'A' + 'a');
    }
}

// The text of one value, with room for the longest that any conversion
// writes ("-d.<19 digits>e+XXX" for a double).
struct Text {
    char value[48];
    const char* c_str() const { return value; }
};

// --- values to text -----------------------------------------------------------
// Integers in plain decimal; 8-bit values as 32-bit decimals.

inline Text OfUInt8(uint8_t value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%" PRIu32, static_cast<uint32_t>(value));
    return text;
}

inline Text OfInt8(int8_t value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%" PRIi32, static_cast<int32_t>(value));
    return text;
}

inline Text OfUInt16(uint16_t value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%hu", value);
    return text;
}

inline Text OfInt16(int16_t value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%hi", value);
    return text;
}

inline Text OfUInt32(uint32_t value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%" PRIu32, value);
    return text;
}

inline Text OfInt32(int32_t value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%" PRIi32, value);
    return text;
}

inline Text OfUInt64(uint64_t value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%" PRIu64, value);
    return text;
}

inline Text OfInt64(int64_t value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%" PRIi64, value);
    return text;
}

// Widened to 64 bits, ten significant digits.
inline Text OfFloat(float value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%.10g", static_cast<double>(value));
    return text;
}

// Twenty significant digits.
inline Text OfDouble(double value)
{
    Text text;
    std::snprintf(text.value, sizeof text.value, "%.20lg", value);
    return text;
}

inline const char* OfBool(bool value)
{
    return value ? "true" : "false";
}

// --- text to values -----------------------------------------------------------
// Each scan skips leading white space and ignores what follows the number.
// A text that does not parse leaves the scan's target untouched, so it reads
// as 0 (0.0, false). 8-bit reads go through the 32-bit scans and keep the low
// 8 bits.

inline uint8_t ToUInt8(const char* text)
{
    uint32_t value = 0;
    std::sscanf(text, "%" SCNu32, &value);
    return static_cast<uint8_t>(value & 0xFFu);
}

inline int8_t ToInt8(const char* text)
{
    int32_t value = 0;
    std::sscanf(text, "%" SCNi32, &value);
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu));
}

inline uint16_t ToUInt16(const char* text)
{
    unsigned short value = 0;
    std::sscanf(text, "%hu", &value);
    return value;
}

inline int16_t ToInt16(const char* text)
{
    short value = 0;
    std::sscanf(text, "%hi", &value);
    return value;
}

inline uint32_t ToUInt32(const char* text)
{
    uint32_t value = 0;
    std::sscanf(text, "%" SCNu32, &value);
    return value;
}

inline int32_t ToInt32(const char* text)
{
    int32_t value = 0;
    std::sscanf(text, "%" SCNi32, &value);
    return value;
}

inline uint64_t ToUInt64(const char* text)
{
    uint64_t value = 0;
    std::sscanf(text, "%" SCNu64, &value);
    return value;
}

inline int64_t ToInt64(const char* text)
{
    int64_t value = 0;
    std::sscanf(text, "%" SCNi64, &value);
    return value;
}

inline float ToFloat(const char* text)
{
    float value = 0.0f;
    std::sscanf(text, "%g", &value);
    return value;
}

inline double ToDouble(const char* text)
{
    double value = 0.0;
    std::sscanf(text, "%lg", &value);
    return value;
}

// True only for exactly "true", letter case included.
inline bool ToBool(const char* text)
{
    return std::strcmp(text, "true") == 0;
}

} // namespace ResultText
} // namespace Ulmora

#endif
