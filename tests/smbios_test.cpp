// The SMBIOS table parser shared by the Linux and Windows probes, on tables
// built here byte by byte: whole ones, cut ones and lying ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../plugins/probes/support/Smbios.h"
#include "support/SmbiosTables.h"

namespace {

using SmbiosTables::ArrayBody;
using SmbiosTables::MemoryBody;
using SmbiosTables::PutDword;
using SmbiosTables::PutWord;
using SmbiosTables::TableBuilder;

const std::vector<std::string> kMemoryStrings = {"DIMM_A1", "BANK 0", "Samsung", "S3R14L-0001", "M378A2K43DB1"};

std::string Identity3Table()
{
    std::vector<uint8_t> firmware(0x12 - 4, 0);
    firmware[0] = 1;           // vendor
    firmware[1] = 2;           // version
    firmware[0x08 - 4] = 3;    // release date
    std::vector<uint8_t> system(0x1B - 4, 0);
    system[0] = 1;
    system[1] = 2;
    system[0x07 - 4] = 3;      // serial number
    for (size_t i = 0x08; i < 0x18; ++i)
        system[i - 4] = static_cast<uint8_t>(0xA0 + i);  // UUID
    std::vector<uint8_t> board(0x0F - 4, 0);
    board[0] = 1;
    board[1] = 2;
    board[0x07 - 4] = 3;       // serial number
    board[0x08 - 4] = 4;       // asset tag
    return TableBuilder()
        .Add(0, 0x0000, firmware, {"American Megatrends Inc.", "F.60  ", "03/14/2023"})
        .Add(1, 0x0001, system, {"LENOVO", "ThinkPad T14", "PF-SYS-SERIAL"})
        .Add(2, 0x0002, board, {"  LENOVO", "21AH00BXGE", "L1HF-BOARD-SERIAL", "Asset-1234"})
        .End()
        .Bytes();
}

TEST(Smbios, ReadsFirmwareProductAndBoardWithoutTheirSerials)
{
    const Smbios::Table table = Smbios::Parse(Identity3Table());
    EXPECT_TRUE(table.problems.empty()) << table.problems.front();
    ASSERT_EQ(table.structures.size(), 4u);
    std::vector<std::string> problems;
    const Smbios::Identity identity = Smbios::ReadIdentity(table, &problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(identity.firmwareVendor, "American Megatrends Inc.");
    EXPECT_EQ(identity.firmwareVersion, "F.60");  // padding trimmed
    EXPECT_EQ(identity.firmwareDate, "03/14/2023");
    EXPECT_EQ(identity.productVendor, "LENOVO");
    EXPECT_EQ(identity.productName, "ThinkPad T14");
    EXPECT_EQ(identity.boardVendor, "LENOVO");
    EXPECT_EQ(identity.boardName, "21AH00BXGE");
}

TEST(Smbios, DecodesEveryMemoryDeviceSizeEncoding)
{
    const struct {
        const char* name;
        size_t length;
        uint16_t size;
        uint32_t extended;
        bool installed, known;
        uint64_t bytes;
        bool problem;
    } cases[] = {
        {"empty slot", 0x22, 0x0000, 0, false, false, 0, false},
        {"unknown size", 0x22, 0xFFFF, 0, true, false, 0, false},
        {"8 GiB in MiB", 0x22, 8192, 0, true, true, 8ull << 30, false},
        {"512 KiB, granule bit set", 0x22, 0x8000 | 512, 0, true, true, 512ull << 10, false},
        {"64 GiB in the extended size", 0x22, 0x7FFF, 65536, true, true, 64ull << 30, false},
        {"extended size with its reserved bit set", 0x22, 0x7FFF, 0x80000000u | 32768, true, true, 32ull << 30,
         false},
        {"extended size the structure is too short for", 0x1B, 0x7FFF, 0, true, false, 0, true},
        {"SMBIOS 2.1 length, plain size", 0x15, 2048, 0, true, true, 2ull << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body = MemoryBody(c.length, c.size);
        if (c.length >= 0x20)
            PutDword(body, 0x1C, c.extended);
        const std::string bytes = TableBuilder()
                                      .Add(16, 0x1000, ArrayBody(0x03))
                                      .Add(17, 0x1100, body, kMemoryStrings)
                                      .End()
                                      .Bytes();
        const Smbios::Table table = Smbios::Parse(bytes);
        ASSERT_TRUE(table.problems.empty());
        std::vector<std::string> problems;
        const auto devices = Smbios::ReadMemoryDevices(table, &problems);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].installed, c.installed);
        EXPECT_EQ(devices[0].sizeKnown, c.known);
        EXPECT_EQ(devices[0].sizeBytes, c.bytes);
        EXPECT_EQ(!problems.empty(), c.problem);
        EXPECT_EQ(devices[0].locator, "DIMM_A1");
    }
}

TEST(Smbios, DecodesMemoryTypeFormFactorSpeedsAndNames)
{
    const struct {
        const char* name;
        uint8_t type, form;
        uint16_t speed, configured;
        uint32_t extendedSpeed, extendedConfigured;
        const char* typeName;
        const char* formName;
        uint32_t expectSpeed, expectConfigured;
    } cases[] = {
        {"DDR4 DIMM", 0x1A, 0x09, 3200, 2933, 0, 0, "DDR4", "DIMM", 3200, 2933},
        {"DDR5 SODIMM", 0x22, 0x0D, 5600, 5200, 0, 0, "DDR5", "SODIMM", 5600, 5200},
        {"LPDDR5 soldered", 0x23, 0x0B, 6400, 6400, 0, 0, "LPDDR5", "Row of chips", 6400, 6400},
        {"DDR3 in a reserved neighbourhood", 0x18, 0x09, 1600, 0, 0, 0, "DDR3", "DIMM", 1600, 0},
        {"unknown type and form", 0x02, 0x02, 0, 0, 0, 0, "", "", 0, 0},
        {"codes past the known lists", 0xF0, 0xF0, 0, 0, 0, 0, "", "", 0, 0},
        {"reserved type code", 0x16, 0x09, 0, 0, 0, 0, "", "DIMM", 0, 0},
        {"speeds in the extended fields", 0x22, 0x09, 0xFFFF, 0xFFFF, 0x80000000u | 70000, 68000, "DDR5", "DIMM",
         70000, 68000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> body = MemoryBody(0x5C, 16384);
        body[0x12 - 4] = c.type;
        body[0x0E - 4] = c.form;
        PutWord(body, 0x15, c.speed);
        PutWord(body, 0x20, c.configured);
        PutDword(body, 0x54, c.extendedSpeed);
        PutDword(body, 0x58, c.extendedConfigured);
        const Smbios::Table table = Smbios::Parse(TableBuilder().Add(17, 0x1100, body, kMemoryStrings).Bytes());
        std::vector<std::string> problems;
        const auto devices = Smbios::ReadMemoryDevices(table, &problems);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0].type, c.typeName);
        EXPECT_EQ(devices[0].formFactor, c.formName);
        EXPECT_EQ(devices[0].speed, c.expectSpeed);
        EXPECT_EQ(devices[0].configuredSpeed, c.expectConfigured);
        EXPECT_EQ(devices[0].bankLocator, "BANK 0");
        EXPECT_EQ(devices[0].manufacturer, "Samsung");
        EXPECT_EQ(devices[0].partNumber, "M378A2K43DB1");
        EXPECT_TRUE(problems.empty());
    }
}

TEST(Smbios, CountsOnlyTheSlotsOfSystemMemoryArrays)
{
    std::vector<uint8_t> inVideo = MemoryBody(0x22, 1024);
    PutWord(inVideo, 0x04, 0x2000);
    std::vector<uint8_t> noArray = MemoryBody(0x22, 4096);
    PutWord(noArray, 0x04, 0xFFFE);  // "not provided"
    const std::string bytes = TableBuilder()
                                  .Add(16, 0x1000, ArrayBody(0x03))
                                  .Add(16, 0x2000, ArrayBody(0x06))  // video memory
                                  .Add(17, 0x1100, MemoryBody(0x22, 8192), kMemoryStrings)
                                  .Add(17, 0x1101, MemoryBody(0x22, 0), kMemoryStrings)
                                  .Add(17, 0x2100, inVideo, kMemoryStrings)
                                  .Add(17, 0x1102, noArray, kMemoryStrings)
                                  .End()
                                  .Bytes();
    const auto devices = Smbios::ReadMemoryDevices(Smbios::Parse(bytes), nullptr);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].sizeBytes, 8ull << 30);
    EXPECT_FALSE(devices[1].installed);
    EXPECT_EQ(devices[2].sizeBytes, 4ull << 30);
}

// Tables that lie or end early: the parser keeps what was whole, says what
// was not, and never reads past the bytes it was given (the sanitizer
// build checks the last part).
TEST(Smbios, KeepsTheWholeStructuresOfADamagedTable)
{
    const std::string good = TableBuilder().Add(0, 0, {1, 2, 0, 0, 3}, {"Vendor", "1.0", "01/02/2020"}).Bytes();
    const struct {
        const char* name;
        std::string bytes;
        size_t structures;
        const char* problem;  // a word of the problem, or null for none
    } cases[] = {
        {"no end structure", good, 1, nullptr},
        {"bytes after the end structure", TableBuilder().Raw(good).End().Raw("\x11\xFF garbage").Bytes(), 2,
         nullptr},
        {"a length past the end", good + std::string("\x11\x7F\x00\x11\x01\x02", 6), 1, "claims 127 bytes"},
        {"a length below the header", good + std::string("\x11\x02\x00\x11", 4), 1, "claims a length of 2"},
        {"a header cut short", good + std::string("\x11\x22", 2), 1, "inside a structure header"},
        {"strings without their end", good + std::string("\x01\x05\x01\x00\x01" "Acme\0Roa", 13), 2,
         "run past the end"},
        {"formatted area with no string set", good + std::string("\x01\x05\x01\x00\x01", 5), 2,
         "run past the end"},
        {"an empty table", std::string(), 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Smbios::Table table = Smbios::Parse(c.bytes);
        EXPECT_EQ(table.structures.size(), c.structures);
        if (c.problem == nullptr) {
            EXPECT_TRUE(table.problems.empty()) << table.problems.front();
        } else {
            ASSERT_EQ(table.problems.size(), 1u);
            EXPECT_NE(table.problems[0].find(c.problem), std::string::npos) << table.problems[0];
        }
        if (!table.structures.empty()) {
            std::vector<std::string> problems;
            EXPECT_EQ(Smbios::ReadIdentity(table, &problems).firmwareVendor, "Vendor");
        }
    }
    // A structure whose strings ran out keeps the strings that ended.
    const Smbios::Table cut = Smbios::Parse(good + std::string("\x01\x06\x01\x00\x01\x02" "Acme\0Roa", 14));
    ASSERT_EQ(cut.structures.size(), 2u);
    EXPECT_FALSE(cut.structures[1].whole);
    std::vector<std::string> problems;
    const Smbios::Identity identity = Smbios::ReadIdentity(cut, &problems);
    EXPECT_EQ(identity.productVendor, "Acme");
    EXPECT_EQ(identity.productName, "");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("names string 2"), std::string::npos) << problems[0];

    // Every cut of a whole table, and every byte of it overwritten, parses
    // without reading out of bounds.
    const std::string whole = Identity3Table();
    for (size_t size = 0; size <= whole.size(); ++size) {
        const Smbios::Table part = Smbios::Parse(whole.substr(0, size));
        Smbios::ReadIdentity(part, nullptr);
        Smbios::ReadMemoryDevices(part, nullptr);
    }
    for (size_t at = 0; at < whole.size(); ++at) {
        for (int value : {0x00, 0x03, 0x7F, 0xFF}) {
            std::string broken = whole;
            broken[at] = static_cast<char>(value);
            const Smbios::Table part = Smbios::Parse(broken);
            Smbios::ReadIdentity(part, nullptr);
            Smbios::ReadMemoryDevices(part, nullptr);
            Smbios::Parse(Smbios::WithoutPrivateData(broken));
        }
    }
}

TEST(Smbios, AStringIndexPastTheStringsReadsAsNothing)
{
    std::vector<uint8_t> body = MemoryBody(0x22, 8192);
    body[0x10 - 4] = 9;  // the locator names string 9 of 5
    const Smbios::Table table = Smbios::Parse(TableBuilder().Add(17, 0x1100, body, kMemoryStrings).End().Bytes());
    std::vector<std::string> problems;
    const auto devices = Smbios::ReadMemoryDevices(table, &problems);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].locator, "");
    EXPECT_EQ(devices[0].bankLocator, "BANK 0");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("names string 9"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("it has 5"), std::string::npos) << problems[0];
}

TEST(Smbios, ReadsTheWindowsFirmwareTableHeader)
{
    const std::string table = Identity3Table();
    auto raw = [&](uint32_t length, const std::string& data) {
        std::string bytes = {0, 3, 6, 0};
        for (int shift = 0; shift < 32; shift += 8)
            bytes += static_cast<char>(length >> shift);
        return bytes + data;
    };
    int major = 0, minor = 0;
    const std::string whole = raw(static_cast<uint32_t>(table.size()), table);
    Smbios::Table parsed =
        Smbios::ParseRawSmbiosData(reinterpret_cast<const uint8_t*>(whole.data()), whole.size(), &major, &minor);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 6);
    EXPECT_TRUE(parsed.problems.empty());
    EXPECT_EQ(parsed.structures.size(), 4u);

    // A length beyond the buffer: the buffer's bytes are read, no more.
    const std::string lying = raw(0x10000, table);
    parsed = Smbios::ParseRawSmbiosData(reinterpret_cast<const uint8_t*>(lying.data()), lying.size());
    EXPECT_EQ(parsed.structures.size(), 4u);
    ASSERT_FALSE(parsed.problems.empty());
    EXPECT_NE(parsed.problems[0].find("claims 65536 bytes"), std::string::npos) << parsed.problems[0];

    // A length shorter than the buffer: the rest is not the table.
    const std::string shorter = raw(static_cast<uint32_t>(table.size()), table + std::string(40, '\x11'));
    parsed = Smbios::ParseRawSmbiosData(reinterpret_cast<const uint8_t*>(shorter.data()), shorter.size());
    EXPECT_TRUE(parsed.problems.empty());

    parsed = Smbios::ParseRawSmbiosData(reinterpret_cast<const uint8_t*>(whole.data()), 5);
    EXPECT_TRUE(parsed.structures.empty());
    ASSERT_EQ(parsed.problems.size(), 1u);
    EXPECT_NE(parsed.problems[0].find("too short"), std::string::npos);
}

TEST(Smbios, ReadsTheVersionOfBothEntryPoints)
{
    std::string sm3 = "_SM3_";
    sm3 += std::string("\x00\x18\x03\x07\x00\x01\x00", 7);
    sm3.resize(0x18, '\0');
    std::string sm2 = "_SM_";
    sm2 += std::string("\x00\x1F\x02\x08", 4);
    sm2.resize(0x1F, '\0');
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
        int major, minor;
    } cases[] = {
        {"64-bit", sm3, true, 3, 7},
        {"32-bit", sm2, true, 2, 8},
        {"64-bit cut short", sm3.substr(0, 10), false, 0, 0},
        {"32-bit cut short", sm2.substr(0, 0x10), false, 0, 0},
        {"neither", std::string(32, 'x'), false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int major = 0, minor = 0;
        EXPECT_EQ(Smbios::EntryPointVersion(c.bytes, &major, &minor), c.ok);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
    }
}

// The copy of a table that goes into a capture keeps what the probes read
// and nothing that identifies the machine.
TEST(Smbios, ACapturedTableKeepsTheInventoryAndLosesSerialsUuidAndOtherStructures)
{
    std::vector<uint8_t> module = MemoryBody(0x28, 16384);
    module[0x19 - 4] = 6;  // asset tag
    module[0x1A - 4] = 4;  // part number shares the serial's string
    std::vector<uint8_t> chassis(0x15 - 4, 0);
    chassis[0x07 - 4] = 1;
    std::vector<uint8_t> oem = {1};
    std::vector<std::string> moduleStrings = kMemoryStrings;
    moduleStrings.push_back("MODULE-ASSET-9");
    const std::string original = TableBuilder()
                                     .Raw(Identity3Table().substr(0, Identity3Table().size() - 6))  // no end
                                     .Add(3, 0x0003, chassis, {"CHASSIS-SERIAL"})
                                     .Add(11, 0x000B, oem, {"license=SECRET-KEY"})
                                     .Add(16, 0x1000, ArrayBody(0x03))
                                     .Add(17, 0x1100, module, moduleStrings)
                                     .End()
                                     .Bytes();
    const std::string scrubbed = Smbios::WithoutPrivateData(original);
    for (const char* secret : {"PF-SYS-SERIAL", "L1HF-BOARD-SERIAL", "Asset-1234", "CHASSIS-SERIAL", "SECRET-KEY",
                               "MODULE-ASSET-9"}) {
        EXPECT_EQ(scrubbed.find(secret), std::string::npos) << secret;
    }
    const Smbios::Table table = Smbios::Parse(scrubbed);
    EXPECT_TRUE(table.problems.empty());
    std::vector<int> types;
    for (const Smbios::Structure& s : table.structures) {
        types.push_back(s.type);
        if (s.type == 1) {
            for (size_t at = 0x08; at < 0x18; ++at)
                EXPECT_EQ(s.Byte(at), 0) << "UUID byte " << at;
        }
    }
    EXPECT_EQ(types, (std::vector<int>{0, 1, 2, 16, 17, 127}));

    std::vector<std::string> problems;
    const Smbios::Table before = Smbios::Parse(original);
    const Smbios::Identity a = Smbios::ReadIdentity(before, &problems);
    const Smbios::Identity b = Smbios::ReadIdentity(table, &problems);
    EXPECT_EQ(a.firmwareVendor + a.firmwareVersion + a.firmwareDate, b.firmwareVendor + b.firmwareVersion + b.firmwareDate);
    EXPECT_EQ(a.productVendor + a.productName + a.boardVendor + a.boardName,
              b.productVendor + b.productName + b.boardVendor + b.boardName);
    const auto modulesBefore = Smbios::ReadMemoryDevices(before, &problems);
    const auto modulesAfter = Smbios::ReadMemoryDevices(table, &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(modulesAfter.size(), 1u);
    EXPECT_EQ(modulesAfter[0].sizeBytes, modulesBefore[0].sizeBytes);
    EXPECT_EQ(modulesAfter[0].locator, "DIMM_A1");
    EXPECT_EQ(modulesAfter[0].bankLocator, "BANK 0");
    EXPECT_EQ(modulesAfter[0].manufacturer, "Samsung");
    // The part number names the same string as the serial: its text stays,
    // as the part number it also is.
    EXPECT_EQ(modulesBefore[0].partNumber, "S3R14L-0001");
    EXPECT_EQ(modulesAfter[0].partNumber, "S3R14L-0001");
}

} // namespace
