// The firmware, tpm and memory-modules probes on machines made of small
// files (ULMORA_SYSROOT), through the real probe modules in a real host
// process; and captures (ULMORA_CAPTURE) of this machine and of such
// fixture machines, replayed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "InfoFixturePaths.h"

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/SmbiosTables.h"

namespace {

using Results = std::map<std::string, std::vector<std::string>>;

const std::string kRoot = INFO_FIXTURE_ROOT;
const std::string kGlobal = "-8be4df61-93ca-11d2-aa0d-00e098032b8c";
const uid_t kNobody = 65534;

// Runs the fixture host with the given environment (and as `uid`, when not
// the current user) and parses its key<TAB>value lines. With `exitStatus`
// the caller checks the status (121: the host could not be started).
Results RunHost(const std::map<std::string, std::string>& environment, uid_t uid = static_cast<uid_t>(-1),
                int* exitStatus = nullptr)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const std::string host = kRoot + "/host";
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        for (const auto& variable : environment)
            setenv(variable.first.c_str(), variable.second.c_str(), 1);
        if (uid != static_cast<uid_t>(-1) && (setgid(uid) != 0 || setuid(uid) != 0))
            _exit(120);
        execl(host.c_str(), host.c_str(), static_cast<char*>(nullptr));
        _exit(121);
    }
    close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (exitStatus != nullptr) {
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (*exitStatus != 0)
            return {};
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << host << " ended with " << status;
    Results results;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            results[line.substr(0, tab)].push_back(line.substr(tab + 1));
    }
    EXPECT_FALSE(results.empty());
    return results;
}

// The results of the new probes only: firmware, board, product, tpm and
// memory modules, one value each ("" for a key given twice, which none is).
std::map<std::string, std::string> MachineKeys(const Results& results)
{
    std::map<std::string, std::string> keys;
    for (const auto& entry : results) {
        const std::string& key = entry.first;
        for (const char* prefix : {"firmware.", "board.", "product.", "tpm.", "memory.module", "memory.slot"}) {
            if (key.compare(0, std::string(prefix).size(), prefix) == 0)
                keys[key] = entry.second.size() == 1 ? entry.second[0] : "";
        }
    }
    return keys;
}

void RemoveTree(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        if (DIR* folder = opendir(path.c_str())) {
            while (const dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    RemoveTree(path + "/" + name);
            }
            closedir(folder);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

void MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
    mkdir(path.c_str(), 0755);
}

// Every file below `folder`, as path and bytes.
void ReadTree(const std::string& folder, std::map<std::string, std::string>* files)
{
    DIR* handle = opendir(folder.c_str());
    if (handle == nullptr)
        return;
    while (const dirent* entry = readdir(handle)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            ReadTree(path, files);
        } else if (S_ISREG(info.st_mode)) {
            std::ifstream file(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            (*files)[path] = bytes.str();
        }
    }
    closedir(handle);
}

// A machine made of files: a folder of its own per test, emptied first.
class Machine {
public:
    explicit Machine(const std::string& name) : m_Root(kRoot + "/machines/" + name)
    {
        RemoveTree(m_Root);
        MakeFolders(m_Root);
    }
    const std::string& Root() const { return m_Root; }

    Machine& File(const std::string& path, const std::string& bytes, mode_t mode = 0644)
    {
        MakeFolders(m_Root + path.substr(0, path.rfind('/')));
        std::ofstream(m_Root + path, std::ios::binary) << bytes;
        chmod((m_Root + path).c_str(), mode);
        return *this;
    }
    Machine& Folder(const std::string& path)
    {
        MakeFolders(m_Root + path);
        return *this;
    }
    // The world-readable DMI identity files the kernel writes.
    Machine& Dmi(const std::map<std::string, std::string>& fields)
    {
        for (const auto& field : fields)
            File("/sys/class/dmi/id/" + field.first, field.second + "\n");
        // Root's own files: a probe never reads them.
        File("/sys/class/dmi/id/product_serial", "PF-SERIAL-0042\n", 0400);
        File("/sys/class/dmi/id/product_uuid", "4c4c4544-0042-3510-8052-b4c04f4d3332\n", 0400);
        return *this;
    }
    Machine& Uefi(int secureBoot, int setupMode)
    {
        Folder("/sys/firmware/efi/efivars");
        File("/sys/firmware/efi/efivars/BootCurrent" + kGlobal, std::string("\x06\0\0\0\x01\0", 6));
        if (secureBoot >= 0)
            File("/sys/firmware/efi/efivars/SecureBoot" + kGlobal,
                 std::string("\x06\0\0\0", 4) + static_cast<char>(secureBoot));
        if (setupMode >= 0)
            File("/sys/firmware/efi/efivars/SetupMode" + kGlobal,
                 std::string("\x06\0\0\0", 4) + static_cast<char>(setupMode));
        return *this;
    }
    Machine& Bios()
    {
        return Folder("/sys/firmware/acpi/tables");
    }
    Machine& NoTpm()
    {
        return Folder("/sys/class/net");
    }

private:
    std::string m_Root;
};

const std::map<std::string, std::string> kLaptopDmi = {
    {"bios_vendor", "LENOVO"},      {"bios_version", "N32ET91W (1.67 )"}, {"bios_date", "03/14/2023"},
    {"board_vendor", "LENOVO"},     {"board_name", "20XWCTO1WW"},         {"sys_vendor", "LENOVO"},
    {"product_name", "20XWCTO1WW"},
};

const std::map<std::string, std::string> kLaptopKeys = {
    {"firmware.vendor", "LENOVO"},  {"firmware.version", "N32ET91W (1.67 )"}, {"firmware.date", "2023-03-14"},
    {"board.vendor", "LENOVO"},     {"board.name", "20XWCTO1WW"},             {"product.vendor", "LENOVO"},
    {"product.name", "20XWCTO1WW"},
};

// Two SODIMMs of DDR5 in four slots, with serial numbers and asset tags.
std::string LaptopDmiTable()
{
    using namespace SmbiosTables;
    TableBuilder table;
    std::vector<uint8_t> uuid(0x1B - 4, 0);
    PutByte(uuid, 0x04, 1);
    PutByte(uuid, 0x05, 2);
    PutByte(uuid, 0x07, 3);
    table.Add(1, 0x0001, uuid, {"LENOVO", "20XWCTO1WW", "PF-SERIAL-0042"});
    table.Add(16, 0x1000, ArrayBody(0x03));
    const struct {
        uint16_t size;
        const char* locator;
    } slots[] = {{16384, "DIMM 0"}, {0, "DIMM 1"}, {0x7FFF, "DIMM 2"}, {0, "DIMM 3"}};
    uint16_t handle = 0x1100;
    for (const auto& slot : slots) {
        std::vector<uint8_t> body = MemoryBody(0x5C, slot.size);
        PutByte(body, 0x0E, 0x0D);  // SODIMM
        PutByte(body, 0x12, 0x22);  // DDR5
        PutWord(body, 0x15, 5600);
        PutWord(body, 0x20, 5200);
        PutDword(body, 0x1C, 32768);
        PutByte(body, 0x19, 6);
        table.Add(17, handle++, body,
                  {slot.locator, "BANK 0", "Micron", "MODULE-SERIAL-77", "MTC8C1084S1SC56BG1", "MODULE-ASSET-5"});
    }
    return table.End().Bytes();
}

const std::map<std::string, std::string> kLaptopModules = {
    {"memory.module.count", "2"},
    {"memory.slot.count", "4"},
    {"memory.module0.size_bytes", "17179869184"},
    {"memory.module0.type", "DDR5"},
    {"memory.module0.form_factor", "SODIMM"},
    {"memory.module0.speed_transfers_per_second", "5600000000"},
    {"memory.module0.configured_speed_transfers_per_second", "5200000000"},
    {"memory.module0.locator", "DIMM 0"},
    {"memory.module0.bank_locator", "BANK 0"},
    {"memory.module0.manufacturer", "Micron"},
    {"memory.module0.part_number", "MTC8C1084S1SC56BG1"},
    {"memory.module1.size_bytes", "34359738368"},
    {"memory.module1.type", "DDR5"},
    {"memory.module1.form_factor", "SODIMM"},
    {"memory.module1.speed_transfers_per_second", "5600000000"},
    {"memory.module1.configured_speed_transfers_per_second", "5200000000"},
    {"memory.module1.locator", "DIMM 2"},
    {"memory.module1.bank_locator", "BANK 0"},
    {"memory.module1.manufacturer", "Micron"},
    {"memory.module1.part_number", "MTC8C1084S1SC56BG1"},
    {"memory.module.status", "ok"},
};

std::map<std::string, std::string> Merged(std::initializer_list<std::map<std::string, std::string>> parts)
{
    std::map<std::string, std::string> all;
    for (const auto& part : parts)
        all.insert(part.begin(), part.end());
    return all;
}

// The hypervisor comes from the processor, not from files: whatever this
// machine says, the same in every case.
std::string LiveVirtualMachine()
{
    static const std::string name = [] {
        Machine empty("empty-for-cpuid");
        const auto keys = MachineKeys(RunHost({{"ULMORA_SYSROOT", empty.Root()}}));
        const auto found = keys.find("firmware.virtual_machine");
        return found != keys.end() ? found->second : std::string();
    }();
    return name;
}

struct Case {
    const char* name;
    void (*build)(Machine&);
    std::map<std::string, std::string> expect;  // every key of the new probes, the hypervisor left out
};

TEST(SysrootProbes, FixtureMachines)
{
    const std::map<std::string, std::string> noTpm = {{"tpm.present", "false"}, {"tpm.status", "ok"}};
    const std::map<std::string, std::string> tpm2 = {
        {"tpm.present", "true"}, {"tpm.version", "2.0"}, {"tpm.status", "ok"}};
    const std::map<std::string, std::string> noTable = {
        {"memory.module.status", "unsupported: no SMBIOS table (/sys/firmware/dmi/tables/DMI)"}};
    const std::string ok = LiveVirtualMachine().empty() ? "partial: no hypervisor check on this processor" : "ok";

    const Case cases[] = {
        {"UEFI laptop with Secure Boot on, TPM 2.0 and two modules",
         [](Machine& m) {
             m.Uefi(1, 0).Dmi(kLaptopDmi);
             m.File("/sys/class/tpm/tpm0/tpm_version_major", "2\n");
             m.File("/sys/firmware/dmi/tables/DMI", LaptopDmiTable(), 0400);
             m.File("/sys/firmware/dmi/tables/smbios_entry_point",
                    std::string("_SM3_\0\x18\x03\x05\x00\x01\0", 12) + std::string(12, '\0'), 0400);
         },
         Merged({kLaptopKeys, tpm2, kLaptopModules,
                 {{"firmware.boot_mode", "uefi"},
                  {"firmware.secure_boot.capable", "true"},
                  {"firmware.secure_boot.enabled", "true"},
                  {"firmware.secure_boot.setup_mode", "false"},
                  {"firmware.smbios_version", "3.5"},
                  {"firmware.status", ok}}})},
        {"UEFI with Secure Boot off, in setup mode",
         [](Machine& m) { m.Uefi(0, 1).Dmi(kLaptopDmi).NoTpm(); },
         Merged({kLaptopKeys, noTpm, noTable,
                 {{"firmware.boot_mode", "uefi"},
                  {"firmware.secure_boot.capable", "true"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.secure_boot.setup_mode", "true"},
                  {"firmware.status", ok}}})},
        {"UEFI firmware without Secure Boot",
         [](Machine& m) { m.Uefi(-1, -1).Dmi(kLaptopDmi).NoTpm(); },
         Merged({kLaptopKeys, noTpm, noTable,
                 {{"firmware.boot_mode", "uefi"},
                  {"firmware.secure_boot.capable", "false"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.status", ok}}})},
        {"UEFI without efivarfs mounted",
         [](Machine& m) { m.Folder("/sys/firmware/efi/efivars").Dmi(kLaptopDmi).NoTpm(); },
         Merged({kLaptopKeys, noTpm, noTable,
                 {{"firmware.boot_mode", "uefi"},
                  {"firmware.status", "partial: no EFI variables (efivarfs not mounted)"}}})},
        {"legacy BIOS virtual machine without a board, no TPM",
         [](Machine& m) {
             m.Bios().NoTpm().Dmi({{"bios_vendor", "SeaBIOS"},
                                   {"bios_version", "1.16.2-debian-1.16.2-1"},
                                   {"bios_date", "04/01/2014"},
                                   {"sys_vendor", "QEMU"},
                                   {"product_name", "Standard PC (Q35 + ICH9, 2009)"}});
         },
         Merged({noTpm, noTable,
                 {{"firmware.boot_mode", "bios"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.vendor", "SeaBIOS"},
                  {"firmware.version", "1.16.2-debian-1.16.2-1"},
                  {"firmware.date", "2014-04-01"},
                  {"product.vendor", "QEMU"},
                  {"product.name", "Standard PC (Q35 + ICH9, 2009)"},
                  {"firmware.status",
                   LiveVirtualMachine().empty() ? "partial: no board vendor, no board name, no hypervisor check on "
                                                  "this processor"
                                                : "partial: no board vendor, no board name"}}})},
        {"TPM 1.2 on a kernel before 4.11",
         [](Machine& m) {
             m.Bios().Dmi(kLaptopDmi);
             m.File("/sys/class/tpm/tpm0/device/caps",
                    "Manufacturer: 0x49465800\nTCG version: 1.2\nFirmware version: 3.17\n");
         },
         Merged({kLaptopKeys, noTable,
                 {{"firmware.boot_mode", "bios"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.status", ok},
                  {"tpm.present", "true"},
                  {"tpm.version", "1.2"},
                  {"tpm.manufacturer", "IFX"},
                  {"tpm.status", "ok"}}})},
        {"TPM 1.2 on a current kernel",
         [](Machine& m) {
             m.Bios().Dmi(kLaptopDmi);
             m.File("/sys/class/tpm/tpm0/tpm_version_major", "1\n");
             m.File("/sys/class/tpm/tpm0/caps", "Manufacturer: 0x4e544300\nTCG version: 1.2\n");
         },
         Merged({kLaptopKeys, noTable,
                 {{"firmware.boot_mode", "bios"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.status", ok},
                  {"tpm.present", "true"},
                  {"tpm.version", "1.2"},
                  {"tpm.manufacturer", "NTC"},
                  {"tpm.status", "ok"}}})},
        {"a TPM whose version the kernel does not say",
         [](Machine& m) {
             m.Bios().Dmi(kLaptopDmi);
             m.Folder("/sys/class/tpm/tpm0");
         },
         Merged({kLaptopKeys, noTable,
                 {{"firmware.boot_mode", "bios"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.status", ok},
                  {"tpm.present", "true"},
                  {"tpm.status", "partial: no version"}}})},
        {"a damaged DMI table: the second module claims more bytes than there are",
         [](Machine& m) {
             m.Bios().NoTpm().Dmi(kLaptopDmi);
             std::string table = LaptopDmiTable();
             // Cut inside the third memory device: what is whole is kept.
             const size_t third = table.find("DIMM 2");
             m.File("/sys/firmware/dmi/tables/DMI", table.substr(0, third - 0x5C + 10), 0400);
         },
         Merged({kLaptopKeys, noTpm,
                 {{"firmware.boot_mode", "bios"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.status", ok},
                  {"memory.module.count", "1"},
                  {"memory.slot.count", "2"},
                  {"memory.module0.size_bytes", "17179869184"},
                  {"memory.module0.type", "DDR5"},
                  {"memory.module0.form_factor", "SODIMM"},
                  {"memory.module0.speed_transfers_per_second", "5600000000"},
                  {"memory.module0.configured_speed_transfers_per_second", "5200000000"},
                  {"memory.module0.locator", "DIMM 0"},
                  {"memory.module0.bank_locator", "BANK 0"},
                  {"memory.module0.manufacturer", "Micron"},
                  {"memory.module0.part_number", "MTC8C1084S1SC56BG1"},
                  {"memory.module.status",
                   "partial: damaged SMBIOS table: structure 0x1102 (type 17) at offset 408 claims 92 bytes; "
                   "the table has 10 left"}}})},
        {"modules whose firmware names no speed or size",
         [](Machine& m) {
             using namespace SmbiosTables;
             m.Bios().NoTpm().Dmi(kLaptopDmi);
             std::vector<uint8_t> unknown = MemoryBody(0x22, 0xFFFF);
             PutWord(unknown, 0x15, 0);
             PutByte(unknown, 0x12, 0x07);  // RAM, as QEMU says
             PutByte(unknown, 0x11, 0);     // no bank, serial or part number
             PutByte(unknown, 0x17, 2);
             PutByte(unknown, 0x18, 0);
             PutByte(unknown, 0x1A, 0);
             m.File("/sys/firmware/dmi/tables/DMI",
                    TableBuilder().Add(17, 0x1100, unknown, {"DIMM 0", "QEMU"}).End().Bytes(), 0400);
         },
         Merged({kLaptopKeys, noTpm,
                 {{"firmware.boot_mode", "bios"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.status", ok},
                  {"memory.module.count", "1"},
                  {"memory.slot.count", "1"},
                  {"memory.module0.type", "RAM"},
                  {"memory.module0.form_factor", "DIMM"},
                  {"memory.module0.locator", "DIMM 0"},
                  {"memory.module0.manufacturer", "QEMU"},
                  {"memory.module.status", "partial: no size for 1 module, no speed for 1 module"}}})},
        {"an SMBIOS table without memory devices",
         [](Machine& m) {
             using namespace SmbiosTables;
             m.Bios().NoTpm().Dmi(kLaptopDmi);
             m.File("/sys/firmware/dmi/tables/DMI",
                    TableBuilder().Add(1, 0x0001, {1, 2, 0, 0}, {"LENOVO", "20XWCTO1WW"}).End().Bytes(), 0400);
         },
         Merged({kLaptopKeys, noTpm,
                 {{"firmware.boot_mode", "bios"},
                  {"firmware.secure_boot.enabled", "false"},
                  {"firmware.status", ok},
                  {"memory.module.status", "unsupported: the SMBIOS table lists no memory devices"}}})},
        {"a container with no /sys/firmware and no /sys/class",
         [](Machine& m) { m.File("/proc/meminfo", "MemTotal: 1024 kB\n"); },
         {{"firmware.status", LiveVirtualMachine().empty()
                                  ? "partial: no /sys/firmware, no DMI information, no hypervisor check on this "
                                    "processor"
                                  : "partial: no /sys/firmware, no DMI information"},
          {"tpm.status", "unsupported: no /sys/class (sysfs not mounted)"},
          {"memory.module.status", "unsupported: no SMBIOS table (/sys/firmware/dmi/tables/DMI)"}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine machine("case" + std::to_string(index++));
        c.build(machine);
        std::map<std::string, std::string> keys = MachineKeys(RunHost({{"ULMORA_SYSROOT", machine.Root()}}));
        EXPECT_EQ(keys["firmware.virtual_machine"], LiveVirtualMachine());
        keys.erase("firmware.virtual_machine");
        EXPECT_EQ(keys, c.expect);
    }
}

// Without root the SMBIOS table cannot be read: the probe says so and
// gives no module keys; everything else works as for root.
TEST(SysrootProbes, WithoutRootTheMemoryModulesNeedRoot)
{
    Machine machine("user");
    machine.Bios().NoTpm().Dmi(kLaptopDmi).File("/sys/firmware/dmi/tables/DMI", LaptopDmiTable(), 0400);
    // As root the test becomes user nobody for the run; the build folder
    // must be open to it.
    const bool root = geteuid() == 0;
    int status = 0;
    const auto keys = MachineKeys(RunHost({{"ULMORA_SYSROOT", machine.Root()}}, root ? kNobody : -1, &status));
    if (status == 120 || status == 121 || status == 127)
        GTEST_SKIP() << "user nobody cannot start the fixture host below " << kRoot << " (status " << status << ")";
    ASSERT_EQ(status, 0);
    EXPECT_EQ(keys.at("memory.module.status"), "partial: needs root for the SMBIOS table");
    EXPECT_EQ(keys.count("memory.module.count"), 0u);
    EXPECT_EQ(keys.count("memory.slot.count"), 0u);
    EXPECT_EQ(keys.count("memory.module0.size_bytes"), 0u);
    EXPECT_EQ(keys.at("firmware.vendor"), "LENOVO");
    EXPECT_EQ(keys.at("tpm.present"), "false");
}

std::set<std::string> LiveOnly()
{
    // Measured on every run, or read from the running machine (statvfs).
    return {"timer.monotonic.resolution_seconds", "timer.monotonic.read_cost_seconds",
            "timer.wall.resolution_seconds", "storage.program.available_bytes", "storage.temp.available_bytes"};
}

bool IsLiveOnly(const std::string& key)
{
    return LiveOnly().count(key) != 0 ||
           (key.compare(0, 14, "storage.volume") == 0 && key.size() > 16 &&
            key.compare(key.size() - 16, 16, ".available_bytes") == 0);
}

// A capture of this machine, replayed, answers as the run that captured
// it, but for what is measured or asked of the running machine.
TEST(SysrootProbes, ACaptureOfThisMachineReplaysToTheSameAnswers)
{
    const std::string folder = kRoot + "/machines/capture-live";
    RemoveTree(folder);
    MakeFolders(folder);
    const Results live = RunHost({{"ULMORA_CAPTURE", folder}});
    const Results replay = RunHost({{"ULMORA_SYSROOT", folder}});
    std::set<std::string> keys;
    for (const auto& entry : live)
        keys.insert(entry.first);
    for (const auto& entry : replay)
        keys.insert(entry.first);
    int compared = 0;
    for (const std::string& key : keys) {
        if (IsLiveOnly(key))
            continue;
        const auto a = live.find(key);
        const auto b = replay.find(key);
        ASSERT_TRUE(a != live.end() && b != replay.end()) << key << " only in the "
                                                          << (a == live.end() ? "replay" : "live run");
        EXPECT_EQ(a->second, b->second) << key;
        ++compared;
    }
    EXPECT_GT(compared, 40);
    // Only what the probes read, below the folders they read.
    std::map<std::string, std::string> files;
    ReadTree(folder, &files);
    EXPECT_FALSE(files.empty());
    for (const auto& file : files) {
        const std::string path = file.first.substr(folder.size());
        EXPECT_TRUE(path.compare(0, 6, "/proc/") == 0 || path.compare(0, 5, "/sys/") == 0 ||
                    path.compare(0, 5, "/etc/") == 0 || path.compare(0, 5, "/dev/") == 0 ||
                    path.compare(0, 9, "/usr/lib/") == 0)
            << path;
    }
}

// A capture of a fixture machine (a capture of a replay) holds the same
// answers, and none of the machine's serial numbers or its UUID, though
// the root-only files and the SMBIOS table had them.
TEST(SysrootProbes, ACaptureHoldsNoSerialNumbers)
{
    Machine machine("serials");
    machine.Uefi(1, 0).Dmi(kLaptopDmi).File("/sys/firmware/dmi/tables/DMI", LaptopDmiTable(), 0400);
    machine.File("/sys/class/tpm/tpm0/tpm_version_major", "2\n");
    const std::string folder = kRoot + "/machines/capture-serials";
    RemoveTree(folder);
    MakeFolders(folder);
    const auto first = MachineKeys(RunHost({{"ULMORA_SYSROOT", machine.Root()}, {"ULMORA_CAPTURE", folder}}));
    const auto replay = MachineKeys(RunHost({{"ULMORA_SYSROOT", folder}}));
    EXPECT_EQ(first, replay);
    EXPECT_EQ(replay.at("memory.module.count"), "2");
    std::map<std::string, std::string> files;
    ReadTree(folder, &files);
    ASSERT_TRUE(files.count(folder + "/sys/firmware/dmi/tables/DMI"));
    for (const auto& file : files) {
        for (const char* secret : {"PF-SERIAL-0042", "MODULE-SERIAL-77", "MODULE-ASSET-5", "4c4c4544"})
            EXPECT_EQ(file.second.find(secret), std::string::npos) << secret << " in " << file.first;
        const std::string path = file.first.substr(folder.size());
        EXPECT_EQ(path.find("serial"), std::string::npos) << path;
        EXPECT_EQ(path.find("uuid"), std::string::npos) << path;
    }
}

} // namespace

#else

TEST(SysrootProbes, ReplayIsForTheLinuxProbes)
{
    GTEST_SKIP() << "the Windows probes ask the OS, not files: there is no sysroot to replay";
}

#endif
