// ATA SMART: the 512-byte sector of SMART READ DATA (feature D0h), the
// verdict of SMART RETURN STATUS (feature DAh), and the ATA registers a SCSI
// to ATA translation layer hands back in its sense data. One reader for
// Linux (SG_IO) and Windows (ATA pass-through): both hand over the bytes
// unchanged.
//
// Header only, standard library only, no OS calls. The sector is refused
// when it is short or its checksum fails: a damaged sector read as
// attributes would yield made-up figures that look real.
#ifndef ULMORA_PROBES_ATASMART_H
#define ULMORA_PROBES_ATASMART_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AtaSmart {

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kAttributeCount = 30;
constexpr std::size_t kAttributeBytes = 12;
constexpr std::size_t kFirstAttribute = 2;

// The attribute identifiers read here.
enum : uint8_t {
    kReallocatedSectors = 5,
    kPowerOnHours = 9,
    kAirflowTemperature = 190,
    kTemperature = 194,
    kPendingSectors = 197,
    kUncorrectableSectors = 198,
};

struct Attribute {
    uint8_t id = 0;
    uint16_t flags = 0;
    uint8_t current = 0;  // normalised value, vendor scale
    uint8_t worst = 0;
    uint64_t raw = 0;     // the six raw bytes, little-endian
};

struct Data {
    uint16_t revision = 0;
    std::vector<Attribute> attributes;  // in table order, empty slots left out
};

// The checksum byte makes the sum of all 512 bytes 0 modulo 256.
inline bool ChecksumHolds(const unsigned char* bytes)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < kSectorBytes; ++i)
        sum += bytes[i];
    return (sum & 0xFF) == 0;
}

inline bool Parse(const unsigned char* bytes, std::size_t size, Data* data, std::string* error)
{
    if (bytes == nullptr || size < kSectorBytes) {
        *error = "the SMART data is " + std::to_string(size) + " bytes, not " + std::to_string(kSectorBytes);
        return false;
    }
    if (!ChecksumHolds(bytes)) {
        *error = "the SMART data fails its checksum";
        return false;
    }
    Data out;
    out.revision = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    for (std::size_t i = 0; i < kAttributeCount; ++i) {
        const unsigned char* entry = bytes + kFirstAttribute + i * kAttributeBytes;
        if (entry[0] == 0)
            continue;  // an unused slot
        Attribute attribute;
        attribute.id = entry[0];
        attribute.flags = static_cast<uint16_t>(entry[1] | (entry[2] << 8));
        attribute.current = entry[3];
        attribute.worst = entry[4];
        for (std::size_t b = 6; b-- > 0;)
            attribute.raw = (attribute.raw << 8) | entry[5 + b];
        out.attributes.push_back(attribute);
    }
    *data = out;
    return true;
}

// The first attribute with this identifier, or null. A drive that lists
// one twice is taken at its first word, as other readers of the table do.
inline const Attribute* Find(const Data& data, uint8_t id)
{
    for (const Attribute& attribute : data.attributes) {
        if (attribute.id == id)
            return &attribute;
    }
    return nullptr;
}

// Power-on hours: the low 32 bits of attribute 9's raw value (several
// makers keep minutes or flags in the upper bytes).
inline bool PowerOnHours(const Data& data, uint64_t* hours)
{
    const Attribute* attribute = Find(data, kPowerOnHours);
    if (attribute == nullptr)
        return false;
    *hours = attribute->raw & 0xFFFFFFFFu;
    return true;
}

// The current temperature: the low byte of attribute 194's raw value (the
// higher bytes hold minimum and maximum on many drives), else of 190. A
// reading outside 1 to 127 degrees is no temperature and is left out.
inline bool TemperatureCelsius(const Data& data, int* celsius)
{
    for (uint8_t id : {kTemperature, kAirflowTemperature}) {
        const Attribute* attribute = Find(data, id);
        if (attribute == nullptr)
            continue;
        const int value = static_cast<int>(attribute->raw & 0xFF);
        if (value >= 1 && value <= 127) {
            *celsius = value;
            return true;
        }
    }
    return false;
}

inline uint64_t RawOr(const Data& data, uint8_t id, uint64_t otherwise)
{
    const Attribute* attribute = Find(data, id);
    return attribute != nullptr ? attribute->raw & 0xFFFFFFFFu : otherwise;
}

// What SMART RETURN STATUS left in the LBA mid and high registers.
enum class Verdict { Good, ThresholdExceeded, Unknown };

inline Verdict ReturnStatus(uint8_t lbaMid, uint8_t lbaHigh)
{
    if (lbaMid == 0x4F && lbaHigh == 0xC2)
        return Verdict::Good;
    if (lbaMid == 0xF4 && lbaHigh == 0x2C)
        return Verdict::ThresholdExceeded;
    return Verdict::Unknown;
}

// The registers an ATA command leaves, as far as they are read here.
struct Registers {
    uint8_t count = 0;  // sector count (7:0)
    uint8_t lbaMid = 0;
    uint8_t lbaHigh = 0;
};

// The registers from the sense data of an ATA PASS-THROUGH command with
// CK_COND set: the ATA Status Return descriptor (09h) of descriptor-format
// sense (72h/73h), or the fixed format (70h/71h) with the registers in its
// information and command-specific fields. False when the sense data holds
// no registers.
inline bool RegistersFromSense(const unsigned char* sense, std::size_t size, Registers* registers)
{
    if (sense == nullptr || size < 8)
        return false;
    const unsigned code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) {
        const std::size_t end = std::min<std::size_t>(size, 8u + sense[7]);
        for (std::size_t at = 8; at + 2 <= end;) {
            const std::size_t length = 2u + sense[at + 1];
            if (at + length > end)
                return false;
            if (sense[at] == 0x09 && length >= 14) {
                registers->count = sense[at + 5];
                registers->lbaMid = sense[at + 9];
                registers->lbaHigh = sense[at + 11];
                return true;
            }
            at += length;
        }
        return false;
    }
    if ((code == 0x70 || code == 0x71) && size >= 12 && sense[7] >= 4) {
        registers->count = sense[6];
        registers->lbaMid = sense[10];
        registers->lbaHigh = sense[11];
        return true;
    }
    return false;
}

// CHECK POWER MODE (E5h) leaves the mode in the count register: 00h and
// 01h are standby, where the platters are still; a SMART command would
// spin them up. 80h-83h are idle, FFh active or idle.
inline bool IsStandby(uint8_t count)
{
    return count == 0x00 || count == 0x01;
}

} // namespace AtaSmart

#endif
