// The NVMe health log page and ATA SMART readers on byte images built here
// from the published layouts (the NVM Express base standard: SMART / Health
// Information log, 02h; ATA/ATAPI Command Set: SMART READ DATA; SAT: the
// ATA Status Return sense descriptor), including short and lying ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../plugins/probes/support/AtaSmart.h"
#include "../plugins/probes/support/NvmeHealth.h"

namespace {

using Bytes = std::vector<unsigned char>;

void PutLittle(Bytes& bytes, size_t at, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// A health log page of a drive in its second year: 37 degrees (310 K),
// spare 100 % over a 10 % threshold, 3 % used, 12,345 hours, 2 media errors.
Bytes HealthyPage()
{
    Bytes page(512, 0);
    PutLittle(page, 1, 310, 2);
    page[3] = 100;
    page[4] = 10;
    page[5] = 3;
    PutLittle(page, 32, 987654, 8);   // data units read
    PutLittle(page, 48, 123456, 8);   // data units written
    PutLittle(page, 112, 77, 8);      // power cycles
    PutLittle(page, 128, 12345, 8);   // power-on hours
    PutLittle(page, 144, 5, 8);       // unsafe shutdowns
    PutLittle(page, 160, 2, 8);       // media and data integrity errors
    PutLittle(page, 176, 9, 8);       // error log entries
    return page;
}

TEST(NvmeHealthLog, ReadsTheFieldsAtTheirOffsets)
{
    const Bytes bytes = HealthyPage();
    NvmeHealth::Page page;
    std::string error;
    ASSERT_TRUE(NvmeHealth::Parse(bytes.data(), bytes.size(), &page, &error)) << error;
    EXPECT_EQ(page.criticalWarning, 0);
    ASSERT_TRUE(page.hasTemperature);
    EXPECT_DOUBLE_EQ(page.temperatureCelsius, 37.0);
    EXPECT_EQ(page.availableSparePercent, 100);
    EXPECT_EQ(page.spareThresholdPercent, 10);
    EXPECT_EQ(page.percentageUsed, 3);
    EXPECT_EQ(page.dataUnitsRead, 987654u);
    EXPECT_EQ(page.dataUnitsWritten, 123456u);
    EXPECT_EQ(page.powerCycles, 77u);
    EXPECT_EQ(page.powerOnHours, 12345u);
    EXPECT_EQ(NvmeHealth::PowerOnSeconds(page), 12345u * 3600u);
    EXPECT_EQ(page.unsafeShutdowns, 5u);
    EXPECT_EQ(page.mediaErrors, 2u);
    EXPECT_EQ(page.errorLogEntries, 9u);
    EXPECT_EQ(NvmeHealth::FailingReason(page), "");
}

TEST(NvmeHealthLog, RefusesAShortPage)
{
    const Bytes bytes = HealthyPage();
    for (const size_t size : {size_t(0), size_t(1), size_t(175), size_t(511)}) {
        NvmeHealth::Page page;
        page.powerOnHours = 42;
        std::string error;
        EXPECT_FALSE(NvmeHealth::Parse(bytes.data(), size, &page, &error)) << size;
        EXPECT_NE(error.find(std::to_string(size) + " bytes"), std::string::npos) << error;
        EXPECT_EQ(page.powerOnHours, 42u) << "a refused page changed the result";
    }
    NvmeHealth::Page page;
    std::string error;
    EXPECT_FALSE(NvmeHealth::Parse(nullptr, 512, &page, &error));
}

// The counters are 128 bits wide; a value past 64 bits must not read as its
// low half (1 hour, here), and hours must not wrap when made seconds.
TEST(NvmeHealthLog, CountersBeyondSixtyFourBitsSaturate)
{
    Bytes bytes = HealthyPage();
    PutLittle(bytes, 128, 1, 8);
    bytes[128 + 8] = 1;             // 2^64 + 1 hours
    PutLittle(bytes, 160, 0, 8);
    bytes[160 + 15] = 0x80;         // 2^127 media errors
    NvmeHealth::Page page;
    std::string error;
    ASSERT_TRUE(NvmeHealth::Parse(bytes.data(), bytes.size(), &page, &error));
    EXPECT_EQ(page.powerOnHours, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(page.mediaErrors, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(NvmeHealth::PowerOnSeconds(page), std::numeric_limits<uint64_t>::max());

    PutLittle(bytes, 128, uint64_t(1) << 62, 8);  // fits 64 bits, not as seconds
    PutLittle(bytes, 136, 0, 8);
    ASSERT_TRUE(NvmeHealth::Parse(bytes.data(), bytes.size(), &page, &error));
    EXPECT_EQ(page.powerOnHours, uint64_t(1) << 62);
    EXPECT_EQ(NvmeHealth::PowerOnSeconds(page), std::numeric_limits<uint64_t>::max());
}

TEST(NvmeHealthLog, NoTemperatureWhenTheControllerReportsZeroKelvin)
{
    Bytes bytes = HealthyPage();
    PutLittle(bytes, 1, 0, 2);
    NvmeHealth::Page page;
    std::string error;
    ASSERT_TRUE(NvmeHealth::Parse(bytes.data(), bytes.size(), &page, &error));
    EXPECT_FALSE(page.hasTemperature);
}

TEST(NvmeHealthLog, CriticalWarningBitsNameTheFault)
{
    const struct {
        uint8_t bits;
        const char* reason;
    } cases[] = {
        {0x00, ""},
        {0x01, "spare capacity below threshold"},
        {0x02, ""},  // over temperature: the room, not the device
        {0x04, "reliability degraded"},
        {0x08, "media placed in read-only mode"},
        {0x10, "volatile memory backup failed"},
        {0x20, "persistent memory region read-only"},
        {0x0D, "spare capacity below threshold, reliability degraded, media placed in read-only mode"},
        {0xC0, ""},  // reserved bits
    };
    for (const auto& entry : cases) {
        Bytes bytes = HealthyPage();
        bytes[0] = entry.bits;
        NvmeHealth::Page page;
        std::string error;
        ASSERT_TRUE(NvmeHealth::Parse(bytes.data(), bytes.size(), &page, &error));
        EXPECT_EQ(NvmeHealth::FailingReason(page), entry.reason) << int(entry.bits);
    }
}

// --- ATA SMART ---------------------------------------------------------------

struct Entry {
    uint8_t id;
    uint8_t current;
    uint64_t raw;  // six bytes
};

// A SMART READ DATA sector with the given attribute table and a correct
// checksum in byte 511.
Bytes SmartSector(const std::vector<Entry>& entries)
{
    Bytes sector(512, 0);
    sector[0] = 0x10;  // revision 16
    for (size_t i = 0; i < entries.size() && i < 30; ++i) {
        const size_t at = 2 + 12 * i;
        sector[at] = entries[i].id;
        sector[at + 1] = 0x33;  // flags
        sector[at + 3] = entries[i].current;
        sector[at + 4] = entries[i].current;
        PutLittle(sector, at + 5, entries[i].raw, 6);
    }
    unsigned sum = 0;
    for (size_t i = 0; i < 511; ++i)
        sum += sector[i];
    sector[511] = static_cast<unsigned char>((256 - sum % 256) % 256);
    return sector;
}

const std::vector<Entry> kDrive = {
    {1, 200, 0},
    {5, 200, 3},                              // reallocated sectors
    {9, 51, 0xAB0000003039ull},               // 12,345 hours; a vendor's flags in byte 5
    {194, 110, 0x003700140029ull},            // 41 now, minimum 20, maximum 55
    {197, 200, 1},                            // pending
    {198, 200, 2},                            // offline uncorrectable
};

TEST(AtaSmartData, ReadsTheAttributeTable)
{
    const Bytes sector = SmartSector(kDrive);
    AtaSmart::Data data;
    std::string error;
    ASSERT_TRUE(AtaSmart::Parse(sector.data(), sector.size(), &data, &error)) << error;
    EXPECT_EQ(data.revision, 16);
    ASSERT_EQ(data.attributes.size(), kDrive.size());
    EXPECT_EQ(data.attributes[1].id, 5);
    EXPECT_EQ(data.attributes[1].flags, 0x33);
    EXPECT_EQ(data.attributes[1].current, 200);
    uint64_t hours = 0;
    ASSERT_TRUE(AtaSmart::PowerOnHours(data, &hours));
    EXPECT_EQ(hours, 12345u);
    int celsius = 0;
    ASSERT_TRUE(AtaSmart::TemperatureCelsius(data, &celsius));
    EXPECT_EQ(celsius, 41);
    EXPECT_EQ(AtaSmart::RawOr(data, AtaSmart::kReallocatedSectors, 99), 3u);
    EXPECT_EQ(AtaSmart::RawOr(data, AtaSmart::kPendingSectors, 99), 1u);
    EXPECT_EQ(AtaSmart::RawOr(data, AtaSmart::kUncorrectableSectors, 99), 2u);
    EXPECT_EQ(AtaSmart::RawOr(data, 231, 99), 99u);
}

TEST(AtaSmartData, AFullTableOfThirtyIsRead)
{
    std::vector<Entry> entries;
    for (uint8_t id = 1; id <= 30; ++id)
        entries.push_back({id, 100, id * 1000u});
    const Bytes sector = SmartSector(entries);
    AtaSmart::Data data;
    std::string error;
    ASSERT_TRUE(AtaSmart::Parse(sector.data(), sector.size(), &data, &error)) << error;
    ASSERT_EQ(data.attributes.size(), 30u);
    EXPECT_EQ(data.attributes[29].id, 30);
    EXPECT_EQ(data.attributes[29].raw, 30000u);
}

TEST(AtaSmartData, RefusesShortOrDamagedSectors)
{
    const Bytes good = SmartSector(kDrive);
    const struct {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"empty", Bytes(), "0 bytes"},
        {"one short", Bytes(good.begin(), good.end() - 1), "511 bytes"},
        {"a flipped bit", [&] { Bytes b = good; b[100] ^= 0x04; return b; }(), "checksum"},
        {"checksum byte zeroed", [&] { Bytes b = good; b[511] = b[511] == 0 ? 1 : 0; return b; }(), "checksum"},
    };
    for (const auto& entry : cases) {
        AtaSmart::Data data;
        std::string error;
        EXPECT_FALSE(AtaSmart::Parse(entry.bytes.data(), entry.bytes.size(), &data, &error)) << entry.name;
        EXPECT_NE(error.find(entry.error), std::string::npos) << entry.name << ": " << error;
        EXPECT_TRUE(data.attributes.empty()) << entry.name;
    }
}

TEST(AtaSmartData, LyingOrMissingTemperatures)
{
    const struct {
        const char* name;
        std::vector<Entry> entries;
        bool found;
        int celsius;
    } cases[] = {
        {"194 only", {{194, 100, 38}}, true, 38},
        {"190 when 194 is missing", {{190, 62, 0x2600000026ull}}, true, 38},
        {"194 reads 0, 190 is used", {{194, 100, 0}, {190, 60, 40}}, true, 40},
        {"194 reads 200, no other", {{194, 100, 200}}, false, 0},
        {"neither", {{9, 100, 5}}, false, 0},
        {"194 listed twice: the first", {{194, 100, 35}, {194, 100, 90}}, true, 35},
    };
    for (const auto& entry : cases) {
        const Bytes sector = SmartSector(entry.entries);
        AtaSmart::Data data;
        std::string error;
        ASSERT_TRUE(AtaSmart::Parse(sector.data(), sector.size(), &data, &error)) << entry.name;
        int celsius = 0;
        EXPECT_EQ(AtaSmart::TemperatureCelsius(data, &celsius), entry.found) << entry.name;
        if (entry.found) {
            EXPECT_EQ(celsius, entry.celsius) << entry.name;
        }
    }
}

TEST(AtaSmartStatus, ReturnStatusSignatures)
{
    EXPECT_EQ(AtaSmart::ReturnStatus(0x4F, 0xC2), AtaSmart::Verdict::Good);
    EXPECT_EQ(AtaSmart::ReturnStatus(0xF4, 0x2C), AtaSmart::Verdict::ThresholdExceeded);
    EXPECT_EQ(AtaSmart::ReturnStatus(0x00, 0x00), AtaSmart::Verdict::Unknown);
    EXPECT_EQ(AtaSmart::ReturnStatus(0x4F, 0x2C), AtaSmart::Verdict::Unknown);
}

// Sense data as a SCSI-to-ATA layer returns it for ATA PASS-THROUGH with
// CK_COND: descriptor format with the ATA Status Return descriptor (09h,
// 12 more bytes: LBA mid at byte 9, LBA high at byte 11), or fixed format
// with the registers in bytes 10 and 11.
TEST(AtaSmartStatus, RegistersFromSenseData)
{
    Bytes descriptor(22, 0);
    descriptor[0] = 0x72;
    descriptor[1] = 0x01;   // recovered error
    descriptor[2] = 0x00;
    descriptor[3] = 0x1D;   // ATA pass-through information available
    descriptor[7] = 14;
    descriptor[8] = 0x09;
    descriptor[9] = 0x0C;
    descriptor[8 + 9] = 0xF4;
    descriptor[8 + 11] = 0x2C;

    Bytes afterAnother(34, 0);
    afterAnother[0] = 0x72;
    afterAnother[7] = 26;
    afterAnother[8] = 0x00;   // an information descriptor first, 12 bytes
    afterAnother[9] = 0x0A;
    afterAnother[20] = 0x09;
    afterAnother[21] = 0x0C;
    afterAnother[20 + 9] = 0x4F;
    afterAnother[20 + 11] = 0xC2;

    Bytes lying = descriptor;
    lying[9] = 0x40;          // a descriptor longer than the sense data

    Bytes fixed(18, 0);
    fixed[0] = 0x70;
    fixed[2] = 0x01;
    fixed[7] = 10;
    fixed[10] = 0x4F;
    fixed[11] = 0xC2;

    Bytes noRegisters(18, 0);
    noRegisters[0] = 0x72;
    noRegisters[7] = 0;

    const struct {
        const char* name;
        Bytes sense;
        bool found;
        uint8_t mid, high;
    } cases[] = {
        {"descriptor format", descriptor, true, 0xF4, 0x2C},
        {"after another descriptor", afterAnother, true, 0x4F, 0xC2},
        {"descriptor past the end", lying, false, 0, 0},
        {"fixed format", fixed, true, 0x4F, 0xC2},
        {"no descriptors", noRegisters, false, 0, 0},
        {"too short", Bytes(descriptor.begin(), descriptor.begin() + 6), false, 0, 0},
        {"cut inside the descriptor", Bytes(descriptor.begin(), descriptor.begin() + 15), false, 0, 0},
    };
    for (const auto& entry : cases) {
        AtaSmart::Registers registers;
        EXPECT_EQ(AtaSmart::RegistersFromSense(entry.sense.data(), entry.sense.size(), &registers), entry.found)
            << entry.name;
        if (entry.found) {
            EXPECT_EQ(registers.lbaMid, entry.mid) << entry.name;
            EXPECT_EQ(registers.lbaHigh, entry.high) << entry.name;
        }
    }
}

// CHECK POWER MODE's answer in the count register (descriptor byte 5,
// fixed-format byte 6): a disk in standby is not to be woken.
TEST(AtaSmartStatus, PowerModeFromTheCountRegister)
{
    const struct {
        uint8_t count;
        bool standby;
    } modes[] = {{0x00, true}, {0x01, true}, {0x40, false}, {0x80, false}, {0x81, false}, {0xFF, false}};
    for (const auto& mode : modes) {
        Bytes descriptor(22, 0);
        descriptor[0] = 0x72;
        descriptor[7] = 14;
        descriptor[8] = 0x09;
        descriptor[9] = 0x0C;
        descriptor[8 + 5] = mode.count;
        Bytes fixed(18, 0);
        fixed[0] = 0x70;
        fixed[7] = 10;
        fixed[6] = mode.count;
        for (const Bytes& sense : {descriptor, fixed}) {
            AtaSmart::Registers registers;
            ASSERT_TRUE(AtaSmart::RegistersFromSense(sense.data(), sense.size(), &registers));
            EXPECT_EQ(registers.count, mode.count);
            EXPECT_EQ(AtaSmart::IsStandby(registers.count), mode.standby) << int(mode.count);
        }
    }
}

} // namespace
