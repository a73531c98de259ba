// The TPM 2.0 manufacturer query of the tpm probe: the command's bytes, and
// the answers it believes or refuses, built here byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../plugins/probes/support/Tpm2.h"
#include "../plugins/probes/tpm/TpmInfo.h"

namespace {

TEST(Tpm2, TheManufacturerCommandIsTpm2GetCapability)
{
    // TPM_ST_NO_SESSIONS, 22 bytes, TPM_CC_GetCapability,
    // TPM_CAP_TPM_PROPERTIES, TPM_PT_MANUFACTURER, one property.
    const std::vector<uint8_t> expected = {0x80, 0x01, 0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x01, 0x7A, 0x00,
                                           0x00, 0x00, 0x06, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(Tpm2::ManufacturerCommand(), expected);
}

// An answer: header, moreData, capability, count, then property and value.
std::vector<uint8_t> Answer(uint16_t tag, uint32_t code, uint32_t capability, uint32_t count, uint32_t property,
                            uint32_t value, int cut = 0, int declaredExtra = 0)
{
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t v, int n) {
        for (int shift = 8 * (n - 1); shift >= 0; shift -= 8)
            bytes.push_back(static_cast<uint8_t>(v >> shift));
    };
    put(tag, 2);
    put(0, 4);
    put(code, 4);
    bytes.push_back(0);  // moreData: no
    put(capability, 4);
    put(count, 4);
    put(property, 4);
    put(value, 4);
    bytes.resize(bytes.size() - cut);
    const uint32_t size = static_cast<uint32_t>(bytes.size() + declaredExtra);
    for (int i = 0; i < 4; ++i)
        bytes[2 + i] = static_cast<uint8_t>(size >> (8 * (3 - i)));
    return bytes;
}

TEST(Tpm2, BelievesOnlyAWholeAnswerAboutTheManufacturer)
{
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* vendor;   // null when refused
        const char* problem;  // a word of the reason
    } cases[] = {
        {"Infineon", Answer(0x8001, 0, 6, 1, 0x105, 0x49465800), "IFX", nullptr},
        {"Nuvoton", Answer(0x8001, 0, 6, 1, 0x105, 0x4E544300), "NTC", nullptr},
        {"a TPM error (TPM_RC_VALUE)", Answer(0x8001, 0x184, 6, 1, 0x105, 0), nullptr, "error 0x00000184"},
        {"another property", Answer(0x8001, 0, 6, 1, 0x106, 0x49465800), nullptr, "another property"},
        {"no property at all", Answer(0x8001, 0, 6, 0, 0x105, 0x49465800), nullptr, "another property"},
        {"another capability", Answer(0x8001, 0, 5, 1, 0x105, 0x49465800), nullptr, "another property"},
        {"a session tag", Answer(0x8002, 0, 6, 1, 0x105, 0x49465800), nullptr, "not a TPM 2.0 response"},
        {"a size past the bytes", Answer(0x8001, 0, 6, 1, 0x105, 0x49465800, 0, 4), nullptr, "not a TPM 2.0"},
        {"cut inside the value", Answer(0x8001, 0, 6, 1, 0x105, 0x49465800, 2), nullptr, "holds no property"},
        {"a header only", Answer(0x8001, 0, 6, 1, 0x105, 0, 17), nullptr, "holds no property"},
        {"less than a header", Answer(0x8001, 0, 6, 1, 0x105, 0, 20), nullptr, "answered 7 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t vendor = 0;
        std::string problem;
        const bool ok = Tpm2::ParseManufacturer(c.bytes.data(), c.bytes.size(), &vendor, &problem);
        EXPECT_EQ(ok, c.vendor != nullptr);
        if (c.vendor != nullptr) {
            EXPECT_EQ(TpmProbe::VendorId(vendor), c.vendor);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

} // namespace
