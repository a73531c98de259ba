// The NVMe "SMART / Health Information" log page (log identifier 02h, 512
// bytes) as the controller returns it, read into plain figures. One reader
// for Linux (the admin command ioctl) and Windows (the protocol-specific
// storage property): both hand over the page's bytes unchanged.
//
// Header only, standard library only, no OS calls. A page shorter than 512
// bytes is refused rather than read in part: a cut-off page would make the
// counters at its end read as zero, a healthy-looking lie.
#ifndef ULMORA_PROBES_NVMEHEALTH_H
#define ULMORA_PROBES_NVMEHEALTH_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace NvmeHealth {

constexpr std::size_t kPageBytes = 512;

// Critical Warning bits (byte 0).
enum : uint8_t {
    kSpareBelowThreshold = 0x01,
    kTemperatureThreshold = 0x02,
    kReliabilityDegraded = 0x04,
    kReadOnly = 0x08,
    kVolatileBackupFailed = 0x10,
    kPersistentMemoryReadOnly = 0x20,
};

struct Page {
    uint8_t criticalWarning = 0;
    bool hasTemperature = false;   // the composite temperature is reported (not 0 K)
    double temperatureCelsius = 0;
    uint8_t availableSparePercent = 0;
    uint8_t spareThresholdPercent = 0;
    uint8_t percentageUsed = 0;    // the vendor's wear estimate; may pass 100, capped at 255
    uint64_t powerOnHours = 0;     // the 128-bit counters, saturated at 2^64 - 1
    uint64_t powerCycles = 0;
    uint64_t unsafeShutdowns = 0;
    uint64_t mediaErrors = 0;
    uint64_t errorLogEntries = 0;
    uint64_t dataUnitsRead = 0;    // in units of 512,000 bytes
    uint64_t dataUnitsWritten = 0;
};

namespace Detail {

inline uint64_t Little(const unsigned char* bytes, std::size_t count)
{
    uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

// A 128-bit little-endian counter, saturated to 64 bits: a count beyond
// 2^64 is not something to round down silently to its low half.
inline uint64_t Counter128(const unsigned char* bytes)
{
    for (std::size_t i = 8; i < 16; ++i) {
        if (bytes[i] != 0)
            return std::numeric_limits<uint64_t>::max();
    }
    return Little(bytes, 8);
}

} // namespace Detail

// Reads the page; false (with `error` set) when it cannot be trusted.
inline bool Parse(const unsigned char* bytes, std::size_t size, Page* page, std::string* error)
{
    if (bytes == nullptr || size < kPageBytes) {
        *error = "the health log page is " + std::to_string(size) + " bytes, not " + std::to_string(kPageBytes);
        return false;
    }
    Page out;
    out.criticalWarning = bytes[0];
    const uint64_t kelvin = Detail::Little(bytes + 1, 2);
    // 0 means the controller does not report it; the conversion is the one
    // the NVMe documents use (273 K is 0 degrees Celsius).
    if (kelvin != 0) {
        out.hasTemperature = true;
        out.temperatureCelsius = static_cast<double>(kelvin) - 273.0;
    }
    out.availableSparePercent = bytes[3];
    out.spareThresholdPercent = bytes[4];
    out.percentageUsed = bytes[5];
    out.dataUnitsRead = Detail::Counter128(bytes + 32);
    out.dataUnitsWritten = Detail::Counter128(bytes + 48);
    out.powerCycles = Detail::Counter128(bytes + 112);
    out.powerOnHours = Detail::Counter128(bytes + 128);
    out.unsafeShutdowns = Detail::Counter128(bytes + 144);
    out.mediaErrors = Detail::Counter128(bytes + 160);
    out.errorLogEntries = Detail::Counter128(bytes + 176);
    *page = out;
    return true;
}

// The hours as seconds, saturated rather than wrapped.
inline uint64_t PowerOnSeconds(const Page& page)
{
    const uint64_t most = std::numeric_limits<uint64_t>::max() / 3600;
    return page.powerOnHours > most ? std::numeric_limits<uint64_t>::max() : page.powerOnHours * 3600;
}

// Why the controller says the device is failing, or empty when it does not.
// A temperature over its threshold is a condition of the room, not of the
// device, and is reported through the temperature instead.
inline std::string FailingReason(const Page& page)
{
    static const struct {
        uint8_t bit;
        const char* text;
    } kReasons[] = {
        {kSpareBelowThreshold, "spare capacity below threshold"},
        {kReliabilityDegraded, "reliability degraded"},
        {kReadOnly, "media placed in read-only mode"},
        {kVolatileBackupFailed, "volatile memory backup failed"},
        {kPersistentMemoryReadOnly, "persistent memory region read-only"},
    };
    std::string reason;
    for (const auto& entry : kReasons) {
        if (page.criticalWarning & entry.bit)
            reason += (reason.empty() ? "" : ", ") + std::string(entry.text);
    }
    return reason;
}

} // namespace NvmeHealth

#endif
