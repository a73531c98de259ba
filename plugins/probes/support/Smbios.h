// The SMBIOS structure table, as firmware hands it to the OS: Linux in
// /sys/firmware/dmi/tables/DMI, Windows through
// GetSystemFirmwareTable('RSMB'), whose buffer starts with a small header
// (RawSMBIOSData). One parser for both, so both OSes read a table alike.
//
// Firmware tables lie: a structure may claim more bytes than the table has,
// a string set may lack its end, a field may name a string that is not
// there. The parser never reads past the bytes it was given; it keeps what
// was whole and lists what was not in `Table::problems`, for the probe's
// status.
//
// Header only, standard library only, no OS calls: each probe still builds
// as a module of its own, and the tests feed it bytes they build.
#ifndef ULMORA_PROBES_SMBIOS_H
#define ULMORA_PROBES_SMBIOS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Smbios {

// One structure: its formatted area (header included, `Length` bytes) and
// its strings (SMBIOS numbers them from 1; strings[0] is string 1).
struct Structure {
    uint8_t type = 0;
    uint16_t handle = 0;
    size_t offset = 0;  // where it starts in the table
    bool whole = true;  // false when its strings run past the table's end
    std::vector<uint8_t> formatted;
    std::vector<std::string> strings;

    bool Has(size_t at, size_t width) const { return at + width <= formatted.size(); }
    uint8_t Byte(size_t at) const { return Has(at, 1) ? formatted[at] : 0; }
    uint16_t Word(size_t at) const
    {
        return Has(at, 2) ? static_cast<uint16_t>(formatted[at] | formatted[at + 1] << 8) : 0;
    }
    uint32_t Dword(size_t at) const
    {
        return Has(at, 4) ? static_cast<uint32_t>(Word(at) | static_cast<uint32_t>(Word(at + 2)) << 16) : 0;
    }
};

struct Table {
    std::vector<Structure> structures;
    std::vector<std::string> problems;  // what was damaged, in words
};

namespace Detail {

inline std::string Hex(unsigned value, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += kDigits[(value >> shift) & 0xF];
    return text;
}

inline std::string Describe(const Structure& structure)
{
    return "structure " + Hex(structure.handle, 4) + " (type " + std::to_string(structure.type) + ")";
}

// Firmware pads strings with spaces; a string of spaces says nothing.
inline std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace Detail

// The structures of a table of `size` bytes, up to the end-of-table
// structure (type 127) or the last whole structure.
inline Table Parse(const uint8_t* data, size_t size)
{
    Table table;
    size_t at = 0;
    while (at < size) {
        if (size - at < 4) {
            table.problems.push_back("the table ends inside a structure header at offset " + std::to_string(at));
            break;
        }
        Structure structure;
        structure.offset = at;
        structure.type = data[at];
        const size_t length = data[at + 1];
        structure.handle = static_cast<uint16_t>(data[at + 2] | data[at + 3] << 8);
        if (length < 4) {
            table.problems.push_back(Detail::Describe(structure) + " at offset " + std::to_string(at) +
                                     " claims a length of " + std::to_string(length) + " bytes");
            break;
        }
        if (length > size - at) {
            table.problems.push_back(Detail::Describe(structure) + " at offset " + std::to_string(at) +
                                     " claims " + std::to_string(length) + " bytes; the table has " +
                                     std::to_string(size - at) + " left");
            break;
        }
        structure.formatted.assign(data + at, data + at + length);
        // The string set: NUL-terminated strings, then one more NUL; a
        // structure without strings ends in two NULs.
        size_t cursor = at + length;
        bool ended = false;
        if (cursor + 1 < size && data[cursor] == 0 && data[cursor + 1] == 0) {
            cursor += 2;
            ended = true;
        } else {
            while (cursor < size) {
                size_t end = cursor;
                while (end < size && data[end] != 0)
                    ++end;
                if (end == size)
                    break;  // a string without its NUL
                structure.strings.push_back(
                    Detail::Trimmed(std::string(reinterpret_cast<const char*>(data + cursor), end - cursor)));
                cursor = end + 1;
                if (cursor < size && data[cursor] == 0) {
                    ++cursor;
                    ended = true;
                    break;
                }
            }
        }
        structure.whole = ended;
        table.structures.push_back(structure);
        if (!ended) {
            table.problems.push_back("the strings of " + Detail::Describe(structure) +
                                     " run past the end of the table");
            break;
        }
        if (structure.type == 127)
            break;
        at = cursor;
    }
    return table;
}

inline Table Parse(const std::string& bytes)
{
    return Parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// GetSystemFirmwareTable('RSMB') returns the table behind an eight-byte
// header: Used20CallingMethod, SMBIOSMajorVersion, SMBIOSMinorVersion,
// DmiRevision (one byte each), then the table's Length (four bytes).
inline Table ParseRawSmbiosData(const uint8_t* data, size_t size, int* major = nullptr, int* minor = nullptr)
{
    if (size < 8) {
        Table table;
        table.problems.push_back("the firmware table is " + std::to_string(size) +
                                 " bytes, too short for its header");
        return table;
    }
    if (major != nullptr)
        *major = data[1];
    if (minor != nullptr)
        *minor = data[2];
    const uint32_t length = static_cast<uint32_t>(data[4] | data[5] << 8 | data[6] << 16) |
                            static_cast<uint32_t>(data[7]) << 24;
    const size_t available = size - 8;
    Table table = Parse(data + 8, length <= available ? length : available);
    if (length > available)
        table.problems.insert(table.problems.begin(), "the firmware table claims " + std::to_string(length) +
                                                          " bytes of structures; it has " +
                                                          std::to_string(available));
    return table;
}

// The SMBIOS version in an entry point structure (Linux:
// /sys/firmware/dmi/tables/smbios_entry_point): "_SM3_" (64-bit, version
// at offsets 7 and 8) or "_SM_" (32-bit, offsets 6 and 7). False when the
// bytes are neither.
inline bool EntryPointVersion(const std::string& bytes, int* major, int* minor)
{
    if (bytes.size() >= 0x18 && bytes.compare(0, 5, "_SM3_") == 0) {
        *major = static_cast<uint8_t>(bytes[7]);
        *minor = static_cast<uint8_t>(bytes[8]);
        return true;
    }
    if (bytes.size() >= 0x1F && bytes.compare(0, 4, "_SM_") == 0) {
        *major = static_cast<uint8_t>(bytes[6]);
        *minor = static_cast<uint8_t>(bytes[7]);
        return true;
    }
    return false;
}

// The string a field names: empty for index 0 ("none") and for a field past
// the formatted area. An index past the strings there are is a lie: it
// reads as empty and is listed in `problems`.
inline std::string StringAt(const Structure& structure, size_t at, std::vector<std::string>* problems)
{
    const uint8_t index = structure.Byte(at);
    if (index == 0)
        return std::string();
    if (index > structure.strings.size()) {
        if (problems != nullptr)
            problems->push_back(Detail::Describe(structure) + " names string " + std::to_string(index) +
                                " at offset " + Detail::Hex(static_cast<unsigned>(at), 2) + "; it has " +
                                std::to_string(structure.strings.size()));
        return std::string();
    }
    return structure.strings[index - 1];
}

// Type 0 (BIOS information), 1 (system) and 2 (baseboard), the firmware
// probe's fields. Serial numbers, UUIDs and asset tags are never read.
struct Identity {
    std::string firmwareVendor, firmwareVersion, firmwareDate;
    std::string productVendor, productName;
    std::string boardVendor, boardName;
};

inline Identity ReadIdentity(const Table& table, std::vector<std::string>* problems)
{
    Identity identity;
    bool haveFirmware = false, haveProduct = false, haveBoard = false;
    for (const Structure& s : table.structures) {
        if (s.type == 0 && !haveFirmware) {
            identity.firmwareVendor = StringAt(s, 0x04, problems);
            identity.firmwareVersion = StringAt(s, 0x05, problems);
            identity.firmwareDate = StringAt(s, 0x08, problems);
            haveFirmware = true;
        } else if (s.type == 1 && !haveProduct) {
            identity.productVendor = StringAt(s, 0x04, problems);
            identity.productName = StringAt(s, 0x05, problems);
            haveProduct = true;
        } else if (s.type == 2 && !haveBoard) {
            identity.boardVendor = StringAt(s, 0x04, problems);
            identity.boardName = StringAt(s, 0x05, problems);
            haveBoard = true;
        }
    }
    return identity;
}

// One memory device (type 17): a slot, with or without a module in it.
struct MemoryDevice {
    bool installed = false;    // a module sits in the slot
    bool sizeKnown = false;    // and its size is known
    uint64_t sizeBytes = 0;
    std::string type;          // "DDR4"; empty when unknown
    std::string formFactor;    // "DIMM", "SODIMM"; empty when unknown
    uint32_t speed = 0;        // the module's top speed, MT/s; 0 when unknown
    uint32_t configuredSpeed = 0;  // the speed it runs at, MT/s; 0 when unknown
    std::string locator;       // "DIMM_A1"
    std::string bankLocator;   // "BANK 0"
    std::string manufacturer;
    std::string partNumber;
};

inline std::string MemoryTypeName(uint8_t code)
{
    // Codes 0x15 to 0x17 are reserved; 0x02 means unknown.
    static const char* const kNames[] = {
        "",       "Other",  "",       "DRAM",  "EDRAM",  "VRAM",         "SRAM",   "RAM",    "ROM",
        "FLASH",  "EEPROM", "FEPROM", "EPROM", "CDRAM",  "3DRAM",        "SDRAM",  "SGRAM",  "RDRAM",
        "DDR",    "DDR2",   "DDR2 FB-DIMM", "",  "",      "",            "DDR3",   "FBD2",   "DDR4",
        "LPDDR",  "LPDDR2", "LPDDR3", "LPDDR4", "Logical non-volatile device", "HBM", "HBM2", "DDR5",
        "LPDDR5", "HBM3"};
    return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "";
}

inline std::string FormFactorName(uint8_t code)
{
    static const char* const kNames[] = {"",     "Other", "",    "SIMM",        "SIP",         "Chip",
                                         "DIP",  "ZIP",   "Proprietary Card",   "DIMM",        "TSOP",
                                         "Row of chips",  "RIMM", "SODIMM",     "SRIMM",       "FB-DIMM",
                                         "Die",  "CAMM"};
    return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : "";
}

// A speed word (MT/s); 0xFFFF sends the reader to a four-byte extended
// field whose top bit is reserved.
inline uint32_t Speed(const Structure& s, size_t at, size_t extended)
{
    if (!s.Has(at, 2))
        return 0;
    const uint16_t word = s.Word(at);
    if (word != 0xFFFF)
        return word;
    return s.Has(extended, 4) ? s.Dword(extended) & 0x7FFFFFFF : 0;
}

// The memory devices of the arrays that hold system memory (type 16 with
// use 03h), in table order: one per slot. Devices of other arrays (flash,
// video memory) and of no known array are left out only when the array
// says it is not system memory.
inline std::vector<MemoryDevice> ReadMemoryDevices(const Table& table, std::vector<std::string>* problems)
{
    std::set<uint16_t> otherArrays;
    for (const Structure& s : table.structures) {
        if (s.type == 16 && s.Has(0x05, 1) && s.Byte(0x05) != 0x03)
            otherArrays.insert(s.handle);
    }
    std::vector<MemoryDevice> devices;
    for (const Structure& s : table.structures) {
        if (s.type != 17)
            continue;
        if (!s.Has(0x0C, 2)) {
            if (problems != nullptr)
                problems->push_back(Detail::Describe(s) + " is " + std::to_string(s.formatted.size()) +
                                    " bytes long, too short to hold a size");
            continue;
        }
        if (otherArrays.count(s.Word(0x04)) != 0)
            continue;
        MemoryDevice device;
        const uint16_t size = s.Word(0x0C);
        if (size == 0) {
            device.installed = false;
        } else if (size == 0xFFFF) {
            device.installed = true;
        } else if (size == 0x7FFF) {
            // 32 GiB or more: the extended size, in MiB, bits 0 to 30.
            device.installed = true;
            if (s.Has(0x1C, 4)) {
                device.sizeBytes = static_cast<uint64_t>(s.Dword(0x1C) & 0x7FFFFFFF) << 20;
                device.sizeKnown = device.sizeBytes != 0;
            } else if (problems != nullptr) {
                problems->push_back(Detail::Describe(s) + " points to an extended size it does not have");
            }
        } else {
            // Bit 15 chooses the granule: set for KiB, clear for MiB.
            device.installed = true;
            device.sizeKnown = true;
            device.sizeBytes = (size & 0x8000) ? static_cast<uint64_t>(size & 0x7FFF) << 10
                                               : static_cast<uint64_t>(size) << 20;
        }
        device.formFactor = FormFactorName(s.Byte(0x0E));
        device.locator = StringAt(s, 0x10, problems);
        device.bankLocator = StringAt(s, 0x11, problems);
        device.type = MemoryTypeName(s.Byte(0x12));
        device.speed = Speed(s, 0x15, 0x54);
        device.manufacturer = StringAt(s, 0x17, problems);
        device.partNumber = StringAt(s, 0x1A, problems);
        device.configuredSpeed = Speed(s, 0x20, 0x58);
        devices.push_back(device);
    }
    return devices;
}

// A copy of the table fit to leave the machine (in a capture sent with a
// bug report): only the structures the probes read (types 0, 1, 2, 16, 17
// and the end), with no UUID, serial number or asset tag. The fields that
// named those strings name none, and the strings go; the others keep their
// text under new numbers. A damaged table is cut where it stops being whole.
inline std::string WithoutPrivateData(const std::string& bytes)
{
    // Where each kept type has string fields, and which of them are private.
    static const std::map<uint8_t, std::vector<size_t>> kStrings = {
        {0, {0x04, 0x05, 0x08}},
        {1, {0x04, 0x05, 0x06, 0x07, 0x19, 0x1A}},
        {2, {0x04, 0x05, 0x06, 0x07, 0x08, 0x0A}},
        {16, {}},
        {17, {0x10, 0x11, 0x17, 0x18, 0x19, 0x1A, 0x2B}},
        {127, {}},
    };
    static const std::map<uint8_t, std::vector<size_t>> kPrivate = {
        {1, {0x07}}, {2, {0x07, 0x08}}, {17, {0x18, 0x19}}};
    const Table table = Parse(bytes);
    std::string out;
    for (Structure s : table.structures) {
        const auto fields = kStrings.find(s.type);
        if (fields == kStrings.end() || !s.whole)
            continue;
        if (s.type == 1) {
            for (size_t at = 0x08; at < 0x18 && s.Has(at, 1); ++at)
                s.formatted[at] = 0;  // the UUID
        }
        const auto hidden = kPrivate.find(s.type);
        if (hidden != kPrivate.end()) {
            for (size_t at : hidden->second) {
                if (s.Has(at, 1))
                    s.formatted[at] = 0;
            }
        }
        // Renumber the strings still named, in their old order.
        std::map<uint8_t, uint8_t> renumbered;
        for (size_t at : fields->second) {
            const uint8_t index = s.Byte(at);
            if (index != 0 && index <= s.strings.size())
                renumbered[index] = 0;
        }
        std::vector<std::string> kept;
        for (auto& entry : renumbered) {
            kept.push_back(s.strings[entry.first - 1]);
            entry.second = static_cast<uint8_t>(kept.size());
        }
        for (size_t at : fields->second) {
            if (s.Has(at, 1))
                s.formatted[at] = s.formatted[at] == 0 || renumbered.count(s.formatted[at]) == 0
                                      ? 0
                                      : renumbered[s.formatted[at]];
        }
        out.append(s.formatted.begin(), s.formatted.end());
        for (const std::string& text : kept) {
            // A string emptied by trimming cannot be written back empty: an
            // empty string would end the set.
            out += text.empty() ? std::string(" ") : text;
            out += '\0';
        }
        if (kept.empty())
            out += '\0';
        out += '\0';
    }
    return out;
}

} // namespace Smbios

#endif
