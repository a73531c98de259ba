// The one TPM 2.0 command the tpm probe sends: TPM2_GetCapability for the
// manufacturer property (TPM_PT_MANUFACTURER), and the checks its answer
// must pass before its four bytes are believed. Byte order is big-endian
// throughout, as the TPM 2.0 library's marshalling rules say.
//
// Header only, standard library only, no OS calls: the tests feed the
// parser answers they build.
#ifndef ULMORA_PROBES_TPM2_H
#define ULMORA_PROBES_TPM2_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tpm2 {

const uint16_t kNoSessions = 0x8001;        // TPM_ST_NO_SESSIONS
const uint32_t kGetCapability = 0x0000017A; // TPM_CC_GetCapability
const uint32_t kTpmProperties = 0x00000006; // TPM_CAP_TPM_PROPERTIES
const uint32_t kManufacturer = 0x00000105;  // TPM_PT_MANUFACTURER

namespace Detail {

inline void Put(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

inline uint32_t Get(const uint8_t* data, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | data[i];
    return value;
}

} // namespace Detail

// TPM2_GetCapability(TPM_CAP_TPM_PROPERTIES, TPM_PT_MANUFACTURER, 1): 22 bytes.
inline std::vector<uint8_t> ManufacturerCommand()
{
    std::vector<uint8_t> command;
    Detail::Put(command, kNoSessions, 2);
    Detail::Put(command, 22, 4);
    Detail::Put(command, kGetCapability, 4);
    Detail::Put(command, kTpmProperties, 4);
    Detail::Put(command, kManufacturer, 4);
    Detail::Put(command, 1, 4);
    return command;
}

// The manufacturer's four bytes from the answer to ManufacturerCommand():
// header (tag, size, response code 0), moreData, the capability, a count of
// at least one, and the first property, which must be TPM_PT_MANUFACTURER.
// False, with the reason in `problem`, for anything else.
inline bool ParseManufacturer(const uint8_t* data, size_t size, uint32_t* vendor, std::string* problem)
{
    if (size < 10) {
        *problem = "the TPM answered " + std::to_string(size) + " bytes";
        return false;
    }
    const uint32_t declared = Detail::Get(data + 2, 4);
    const uint32_t code = Detail::Get(data + 6, 4);
    if (Detail::Get(data, 2) != kNoSessions || declared > size || declared < 10) {
        *problem = "the TPM's answer is not a TPM 2.0 response";
        return false;
    }
    if (code != 0) {
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (int shift = 28; shift >= 0; shift -= 4)
            hex += kDigits[(code >> shift) & 0xF];
        *problem = "the TPM answered error 0x" + hex;
        return false;
    }
    // moreData (1), capability (4), count (4), property (4), value (4).
    if (declared < 10 + 17) {
        *problem = "the TPM's answer holds no property";
        return false;
    }
    const uint8_t* body = data + 10;
    if (Detail::Get(body + 1, 4) != kTpmProperties || Detail::Get(body + 5, 4) < 1 ||
        Detail::Get(body + 9, 4) != kManufacturer) {
        *problem = "the TPM answered another property";
        return false;
    }
    *vendor = Detail::Get(body + 13, 4);
    return true;
}

} // namespace Tpm2

#endif
