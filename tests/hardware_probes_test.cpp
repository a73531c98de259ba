// The disks, disk-health, sensors, battery, network and displays probes as
// built modules in a real host process. On Linux: machines built here as
// folders of sysfs files (ULMORA_SYSROOT), this machine checked against
// lsblk and ip, a capture replayed, and the ulmora command's reports of the
// new units read by their own clients (JSON parser, promtool). Under Wine:
// each probe loads and says what it could learn, without crashing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#endif

#include "HardwareFixturePaths.h"

namespace {

using Results = std::map<std::string, std::vector<std::string>>;

const std::string kRoot = HARDWARE_FIXTURE_ROOT;
const std::string kSep = HARDWARE_FIXTURE_SEPARATOR;
const char* const kStatusKeys[] = {"disk.device.status", "disk.health.status", "sensors.status",
                                   "battery.status",     "network.status",     "display.status"};

std::string UniqueName(const std::string& suffix)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name() + suffix;
    for (char& c : name)
        c = c == '/' ? '_' : c;  // parameterised names hold slashes
    return name;
}

Results ReadResults(const std::string& path)
{
    Results results;
    std::ifstream file(path, std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            results[line.substr(0, tab)].push_back(line.substr(tab + 1));
    }
    return results;
}

// Runs the fixture host once with the given environment prefix
// ("ULMORA_SYSROOT=... " on Linux) and parses its key<TAB>value lines.
Results RunProbes(const std::string& environment = "", const std::string& tag = "")
{
    const std::string out = kRoot + kSep + "results." + UniqueName(tag + ".out");
    std::remove(out.c_str());
    const std::string command = environment + kRoot + kSep + "host" + HARDWARE_EXECUTABLE_SUFFIX + " " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const Results results = ReadResults(out);
    EXPECT_FALSE(results.empty()) << command;
    return results;
}

std::string One(const Results& results, const std::string& key)
{
    const auto found = results.find(key);
    if (found == results.end() || found->second.size() != 1) {
        ADD_FAILURE() << key << " missing or not single";
        return "";
    }
    return found->second[0];
}

bool Has(const Results& results, const std::string& key)
{
    return results.count(key) != 0;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

void ExpectEveryProbeAnswers(const Results& results)
{
    for (const char* key : kStatusKeys) {
        const std::string status = One(results, key);
        EXPECT_TRUE(status == "ok" || (StartsWith(status, "partial: ") && status.size() > 9) ||
                    (StartsWith(status, "unsupported: ") && status.size() > 13))
            << key << " = " << status;
    }
}

#ifndef _WIN32

namespace fs = std::filesystem;

// A machine as a folder of sysfs-like files. Devices live below
// /sys/devices and are reached through links, as the kernel lays them out.
class Machine {
public:
    explicit Machine(const std::string& name)
        : m_Root(fs::path(kRoot) / "machines" / (UniqueName("") + "." + name))
    {
        fs::remove_all(m_Root);
        fs::create_directories(m_Root);
    }

    const fs::path& Root() const { return m_Root; }

    // A file with `text` and a line end, as sysfs attributes read.
    Machine& File(const std::string& path, const std::string& text)
    {
        const fs::path target = m_Root / path.substr(1);
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary) << text << (text.empty() ? "" : "\n");
        return *this;
    }

    Machine& Folder(const std::string& path)
    {
        fs::create_directories(m_Root / path.substr(1));
        return *this;
    }

    // A relative link at `path` to `target`, as sysfs links are.
    Machine& Link(const std::string& path, const std::string& target)
    {
        const fs::path link = m_Root / path.substr(1);
        fs::create_directories(link.parent_path());
        fs::remove(link);
        fs::create_symlink(target, link);
        return *this;
    }

    // A block device below `devicePath` (under /sys/devices), listed in
    // /sys/block; `deviceLink` is the "device" link relative to it.
    Machine& Block(const std::string& name, const std::string& devicePath, uint64_t sectors, int removable,
                   int rotational, const std::string& deviceLink = "")
    {
        const std::string folder = devicePath + "/block/" + name;
        File(folder + "/size", std::to_string(sectors));
        File(folder + "/removable", std::to_string(removable));
        File(folder + "/queue/rotational", std::to_string(rotational));
        if (!deviceLink.empty())
            Link(folder + "/device", deviceLink);
        return Link("/sys/block/" + name, "../devices" + folder.substr(std::string("/sys/devices").size()));
    }

    Results Run() const { return RunProbes("ULMORA_SYSROOT='" + m_Root.string() + "' ", "." + m_Root.filename().string()); }

private:
    fs::path m_Root;
};

// --- the fixture machines ----------------------------------------------------

void DesktopWithNvmeHddAndStick(Machine& m)
{
    const std::string nvme = "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
    m.File(nvme + "/model", "Samsung SSD 980 PRO 1TB                 ");
    m.Block("nvme0n1", nvme, 1953525168, 0, 0, "../../../nvme0");
    const std::string sata = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    m.File(sata + "/vendor", "ATA     ").File(sata + "/model", "WDC WD40EFRX-68N");
    m.Block("sda", sata, 7814037168, 0, 1, "../../../0:0:0:0");
    const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0";
    m.File(usb + "/vendor", "SanDisk ").File(usb + "/model", "Cruzer Blade    ");
    m.Block("sdb", usb, 31266816, 1, 1, "../../../6:0:0:0");
    m.Block("loop0", "/sys/devices/virtual", 0, 0, 0);
    m.Block("zram0", "/sys/devices/virtual", 8388608, 0, 0);
    m.Block("dm-0", "/sys/devices/virtual", 1900000000, 0, 0);
}

void LaptopWithWornBattery(Machine& m)
{
    const std::string bat = "/sys/devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0";
    m.File(bat + "/type", "Battery").File(bat + "/present", "1").File(bat + "/status", "Discharging");
    m.File(bat + "/energy_full_design", "57000000").File(bat + "/energy_full", "39900000");
    m.File(bat + "/energy_now", "19950000").File(bat + "/capacity", "50").File(bat + "/cycle_count", "812");
    m.File(bat + "/model_name", "5B10W13975").File(bat + "/serial_number", "  1234");
    m.Link("/sys/class/power_supply/BAT0", "../../devices/LNXSYSTM:00/LNXSYBUS:00/PNP0C0A:00/power_supply/BAT0");
    const std::string ac = "/sys/devices/LNXSYSTM:00/LNXSYBUS:00/ACPI0003:00/power_supply/AC";
    m.File(ac + "/type", "Mains").File(ac + "/online", "0");
    m.Link("/sys/class/power_supply/AC", "../../devices/LNXSYSTM:00/LNXSYBUS:00/ACPI0003:00/power_supply/AC");
    // A wireless mouse's battery is not the machine's.
    const std::string mouse = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/hidpp_battery_0";
    m.File(mouse + "/type", "Battery").File(mouse + "/scope", "Device").File(mouse + "/capacity", "5");
    m.Link("/sys/class/power_supply/hidpp_battery_0", "../../devices/pci0000:00/0000:00:14.0/usb1/1-1/hidpp_battery_0");
    m.Folder("/sys/class/hwmon").Folder("/sys/class/thermal");
}

// charge_* figures (µAh), a full battery and no mains supply listed.
void LaptopWithChargeFigures(Machine& m)
{
    const std::string bat = "/sys/devices/platform/battery/power_supply/BAT1";
    m.File(bat + "/type", "Battery").File(bat + "/status", "Full");
    m.File(bat + "/charge_full_design", "5000000").File(bat + "/charge_full", "4500000");
    m.File(bat + "/charge_now", "4600000").File(bat + "/cycle_count", "0");
    m.Link("/sys/class/power_supply/BAT1", "../../devices/platform/battery/power_supply/BAT1");
}

void HotCpu(Machine& m)
{
    const std::string core = "/sys/devices/platform/coretemp.0/hwmon/hwmon2";
    m.File(core + "/name", "coretemp");
    m.File(core + "/temp1_input", "98000").File(core + "/temp1_label", "Package id 0").File(core + "/temp1_crit", "100000");
    m.File(core + "/temp2_input", "97000").File(core + "/temp2_label", "Core 0").File(core + "/temp2_crit", "100000");
    m.File(core + "/temp3_input", "");  // a core that is offline answers nothing
    m.Link("/sys/class/hwmon/hwmon2", "../../devices/platform/coretemp.0/hwmon/hwmon2");
    const std::string nvme = "/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/hwmon1";
    m.File(nvme + "/name", "nvme").File(nvme + "/temp1_input", "45850").File(nvme + "/temp1_label", "Composite");
    m.File(nvme + "/temp1_crit", "84850");
    m.Link("/sys/class/hwmon/hwmon1", "../../devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/hwmon1");
    const std::string acpi = "/sys/devices/virtual/thermal/thermal_zone0/hwmon0";
    m.File(acpi + "/name", "acpitz").File(acpi + "/temp1_input", "27800").File(acpi + "/temp1_crit", "119000");
    m.Link("/sys/class/hwmon/hwmon0", "../../devices/virtual/thermal/thermal_zone0/hwmon0");
    const std::string fan = "/sys/devices/platform/thinkpad_hwmon/hwmon/hwmon3";
    m.File(fan + "/name", "thinkpad").File(fan + "/fan1_input", "3120");
    m.Link("/sys/class/hwmon/hwmon3", "../../devices/platform/thinkpad_hwmon/hwmon/hwmon3");
    // A chip whose driver keeps its inputs in the device's folder, as older kernels do.
    const std::string superio = "/sys/devices/platform/it87.2608";
    m.File(superio + "/temp1_input", "41000").File(superio + "/hwmon/hwmon4/name", "it8728");
    m.Link(superio + "/hwmon/hwmon4/device", "../../../it87.2608");
    m.Link("/sys/class/hwmon/hwmon4", "../../devices/platform/it87.2608/hwmon/hwmon4");
    // The same ACPI zone as a thermal zone (shown once), and the package zone.
    const std::string zone0 = "/sys/devices/virtual/thermal/thermal_zone0";
    m.File(zone0 + "/type", "acpitz").File(zone0 + "/temp", "27800");
    m.Link("/sys/class/thermal/thermal_zone0", "../../devices/virtual/thermal/thermal_zone0");
    const std::string zone1 = "/sys/devices/virtual/thermal/thermal_zone1";
    m.File(zone1 + "/type", "x86_pkg_temp").File(zone1 + "/temp", "99000");
    m.File(zone1 + "/trip_point_0_type", "passive").File(zone1 + "/trip_point_0_temp", "95000");
    m.File(zone1 + "/trip_point_1_type", "critical").File(zone1 + "/trip_point_1_temp", "105000");
    m.Link("/sys/class/thermal/thermal_zone1", "../../devices/virtual/thermal/thermal_zone1");
    m.Link("/sys/class/thermal/cooling_device0", "../../devices/virtual/thermal/cooling_device0");
    m.Folder("/sys/devices/virtual/thermal/cooling_device0");
}

// A container: /sys with only its own network namespace's loopback.
void Container(Machine& m)
{
    const std::string lo = "/sys/devices/virtual/net/lo";
    m.File(lo + "/type", "772").File(lo + "/operstate", "unknown").File(lo + "/carrier", "1");
    m.File(lo + "/flags", "0x9").File(lo + "/mtu", "65536");
    m.Link("/sys/class/net/lo", "../../devices/virtual/net/lo");
}

void OfficeNetwork(Machine& m)
{
    const std::string pci = "/sys/devices/pci0000:00/0000:00:1f.6";
    m.Link(pci + "/driver", "../../../bus/pci/drivers/e1000e");
    m.File(pci + "/net/eno1/type", "1").File(pci + "/net/eno1/operstate", "up").File(pci + "/net/eno1/carrier", "1");
    m.File(pci + "/net/eno1/flags", "0x1003").File(pci + "/net/eno1/speed", "1000").File(pci + "/net/eno1/mtu", "1500");
    m.File(pci + "/net/eno1/address", "3c:52:82:00:11:22");
    m.Link(pci + "/net/eno1/device", "../../../0000:00:1f.6");
    m.Link("/sys/class/net/eno1", "../../devices/pci0000:00/0000:00:1f.6/net/eno1");

    const std::string wifi = "/sys/devices/pci0000:00/0000:00:14.3";
    m.Link(wifi + "/driver", "../../../bus/pci/drivers/iwlwifi");
    const std::string wlan = wifi + "/net/wlp0s20f3";
    m.File(wlan + "/type", "1").File(wlan + "/operstate", "up").File(wlan + "/carrier", "1");
    m.File(wlan + "/flags", "0x1003").File(wlan + "/mtu", "1500").Folder(wlan + "/wireless");
    m.Link(wlan + "/device", "../../../0000:00:14.3");
    m.Link("/sys/class/net/wlp0s20f3", "../../devices/pci0000:00/0000:00:14.3/net/wlp0s20f3");

    const std::string down = "/sys/devices/pci0000:00/0000:00:1c.0/0000:05:00.0";
    m.File(down + "/net/enp5s0/type", "1").File(down + "/net/enp5s0/operstate", "down");
    m.File(down + "/net/enp5s0/carrier", "0").File(down + "/net/enp5s0/flags", "0x1003");
    m.File(down + "/net/enp5s0/speed", "-1").File(down + "/net/enp5s0/mtu", "9000");
    m.Link(down + "/net/enp5s0/device", "../../../0000:05:00.0");
    m.Link("/sys/class/net/enp5s0", "../../devices/pci0000:00/0000:00:1c.0/0000:05:00.0/net/enp5s0");

    const std::string bridge = "/sys/devices/virtual/net/docker0";
    m.File(bridge + "/type", "1").File(bridge + "/operstate", "down").File(bridge + "/carrier", "0");
    m.File(bridge + "/flags", "0x1003").File(bridge + "/mtu", "1500").Folder(bridge + "/bridge");
    m.Link("/sys/class/net/docker0", "../../devices/virtual/net/docker0");
    m.File("/sys/class/net/bonding_masters", "");
    Container(m);
}

void TwoScreensOneFree(Machine& m)
{
    const std::string card = "/sys/devices/pci0000:00/0000:00:02.0/drm/card0";
    m.File(card + "/card0-eDP-1/status", "connected").File(card + "/card0-eDP-1/modes", "1920x1200\n1600x1200\n1024x768");
    m.File(card + "/card0-HDMI-A-1/status", "disconnected").File(card + "/card0-HDMI-A-1/modes", "");
    m.File(card + "/card0-DP-1/status", "connected").File(card + "/card0-DP-1/modes", "3840x2160\n2560x1440");
    m.File(card + "/card0-Writeback-1/status", "unknown");
    m.File(card + "/card0-eDP-1/edid", "serial inside");
    for (const char* connector : {"card0-eDP-1", "card0-HDMI-A-1", "card0-DP-1", "card0-Writeback-1"})
        m.Link(std::string("/sys/class/drm/") + connector, std::string("../../devices/pci0000:00/0000:00:02.0/drm/card0/") + connector);
    m.Link("/sys/class/drm/card0", "../../devices/pci0000:00/0000:00:02.0/drm/card0");
    m.Link("/sys/class/drm/renderD128", "../../devices/pci0000:00/0000:00:02.0/drm/renderD128");
    m.File("/sys/class/drm/version", "drm 1.1.0 20060810");
}

// A QEMU guest, as this CI machine is: a virtio disk and QEMU's DVD drive.
void VirtualMachine(Machine& m)
{
    const std::string vda = "/sys/devices/pci0000:00/0000:00:02.0/virtio1";
    m.File(vda + "/vendor", "0x1af4");
    m.Block("vda", vda, 536870912, 0, 1, "../../../virtio1");
    const std::string sr = "/sys/devices/pci0000:00/0000:00:01.1/ata2/host1/target1:0:0/1:0:0:0";
    m.File(sr + "/vendor", "QEMU    ").File(sr + "/model", "QEMU DVD-ROM    ");
    m.Block("sr0", sr, 2097151, 1, 1, "../../../1:0:0:0");
    m.Folder("/sys/class/power_supply").Folder("/sys/class/thermal");
}

struct Expect {
    std::string key;
    std::string value;  // "~x" compares as a number within 1e-9
};

struct Case {
    const char* name;
    void (*build)(Machine&);
    std::vector<Expect> expected;
    std::vector<std::string> absent;
};

const Case kCases[] = {
    {"nvme, hdd and usb stick", DesktopWithNvmeHddAndStick,
     {{"disk.device.count", "3"},
      {"disk.device0.name", "nvme0n1"}, {"disk.device0.kind", "nvme"}, {"disk.device0.bus", "nvme"},
      {"disk.device0.size_bytes", "1000204886016"}, {"disk.device0.model", "Samsung SSD 980 PRO 1TB"},
      {"disk.device1.name", "sda"}, {"disk.device1.kind", "hdd"}, {"disk.device1.bus", "ata"},
      {"disk.device1.size_bytes", "4000787030016"}, {"disk.device1.model", "WDC WD40EFRX-68N"},
      {"disk.device2.name", "sdb"}, {"disk.device2.kind", "removable"}, {"disk.device2.bus", "usb"},
      {"disk.device2.model", "Cruzer Blade"},
      {"disk.device.status", "partial: the program's disk is not known in a replay"},
      {"disk.health.status", "unsupported: device commands cannot be replayed from captured files"}},
     {"disk.device3.name", "disk.program.device", "disk.device0.health"}},
    {"laptop with a worn battery", LaptopWithWornBattery,
     {{"battery.count", "1"}, {"battery0.name", "BAT0"}, {"battery0.model", "5B10W13975"},
      {"battery0.charge_ratio", "~0.5"}, {"battery0.wear_ratio", "~0.3"}, {"battery0.cycle_count", "812"},
      {"battery0.state", "discharging"}, {"battery.on_ac", "false"}, {"battery.status", "ok"},
      {"sensors.status",
       "unsupported: the kernel shows no sensors (no /sys/class/hwmon chips, no thermal zones)"}},
     {"battery1.name", "sensors.temperature.count"}},
    {"laptop with charge figures", LaptopWithChargeFigures,
     {{"battery.count", "1"}, {"battery0.charge_ratio", "~1"}, {"battery0.wear_ratio", "~0.1"},
      {"battery0.state", "full"}, {"battery.on_ac", "true"}, {"battery.status", "ok"}},
     {"battery0.cycle_count"}},
    {"hot cpu", HotCpu,
     {{"sensors.temperature.count", "6"}, {"sensors.cpu.max_celsius", "~99"},
      {"sensors.temperature0.name", "acpitz temp1"}, {"sensors.temperature0.critical_celsius", "~119"},
      {"sensors.temperature1.name", "nvme Composite"}, {"sensors.temperature1.celsius", "~45.85"},
      {"sensors.temperature2.name", "coretemp Package id 0"}, {"sensors.temperature2.celsius", "~98"},
      {"sensors.temperature2.critical_celsius", "~100"},
      {"sensors.temperature3.name", "coretemp Core 0"}, {"sensors.temperature3.celsius", "~97"},
      {"sensors.temperature4.name", "it8728 temp1"}, {"sensors.temperature4.celsius", "~41"},
      {"sensors.temperature5.name", "x86_pkg_temp zone"}, {"sensors.temperature5.critical_celsius", "~105"},
      {"sensors.fan.count", "1"}, {"sensors.fan0.name", "thinkpad fan1"}, {"sensors.fan0.rpm", "~3120"},
      {"sensors.status", "ok"}},
     {"sensors.temperature6.name"}},
    {"container without hwmon", Container,
     {{"sensors.status",
       "unsupported: the kernel shows no sensors (no /sys/class/hwmon chips, no thermal zones)"},
      {"disk.device.status", "unsupported: no /sys/block"},
      {"disk.health.status", "unsupported: the disks probe listed no disks"},
      {"battery.status", "unsupported: no /sys/class/power_supply"},
      {"network.interface.count", "1"}, {"network.interface0.kind", "loopback"},
      {"network.interface0.up", "true"}, {"network.interface0.mtu_bytes", "65536"},
      {"network.status", "partial: address counts are not captured"},
      {"display.count", "0"}, {"display.status", "ok"}},
     {"sensors.temperature.count", "disk.device.count", "battery.count", "network.interface0.ipv4_count"}},
    {"ethernet, wireless, loopback and virtual", OfficeNetwork,
     {{"network.interface.count", "5"},
      {"network.interface0.name", "docker0"}, {"network.interface0.kind", "virtual"},
      {"network.interface0.up", "false"},
      {"network.interface1.name", "eno1"}, {"network.interface1.kind", "ethernet"},
      {"network.interface1.driver", "e1000e"}, {"network.interface1.up", "true"},
      {"network.interface1.link_speed_bits_per_second", "1000000000"}, {"network.interface1.mtu_bytes", "1500"},
      {"network.interface2.name", "enp5s0"}, {"network.interface2.kind", "ethernet"},
      {"network.interface2.up", "false"}, {"network.interface2.mtu_bytes", "9000"},
      {"network.interface3.name", "lo"}, {"network.interface3.kind", "loopback"},
      {"network.interface4.name", "wlp0s20f3"}, {"network.interface4.kind", "wireless"},
      {"network.interface4.driver", "iwlwifi"}, {"network.interface4.up", "true"}},
     {"network.interface2.link_speed_bits_per_second", "network.interface4.link_speed_bits_per_second",
      "network.interface5.name"}},
    {"two screens and a free output", TwoScreensOneFree,
     {{"display.count", "3"}, {"display.connected_count", "2"},
      {"display0.connector", "card0-DP-1"}, {"display0.connected", "true"},
      {"display0.width_pixels", "3840"}, {"display0.height_pixels", "2160"},
      {"display1.connector", "card0-HDMI-A-1"}, {"display1.connected", "false"},
      {"display2.connector", "card0-eDP-1"}, {"display2.width_pixels", "1920"},
      {"display2.height_pixels", "1200"}, {"display.status", "ok"}},
     {"display1.width_pixels", "display2.refresh_hertz", "display3.connector"}},
    {"virtual machine", VirtualMachine,
     {{"disk.device.count", "2"}, {"disk.device0.name", "sr0"}, {"disk.device0.kind", "virtual"},
      {"disk.device0.model", "QEMU DVD-ROM"}, {"disk.device1.name", "vda"}, {"disk.device1.kind", "virtual"},
      {"disk.device1.bus", "virtio"}, {"disk.device1.size_bytes", "274877906944"},
      {"battery.count", "0"}, {"battery.status", "ok"}},
     {"disk.device1.model", "battery.on_ac"}},
};

void PrintTo(const Case& scenario, std::ostream* out)
{
    *out << scenario.name;
}

class FixtureMachine : public testing::TestWithParam<Case> {};

TEST_P(FixtureMachine, ReportsWhatItsFilesSay)
{
    const Case& scenario = GetParam();
    Machine machine("m");
    scenario.build(machine);
    const Results results = machine.Run();
    ExpectEveryProbeAnswers(results);
    for (const Expect& expect : scenario.expected) {
        if (expect.value[0] == '~') {
            EXPECT_NEAR(std::strtod(One(results, expect.key).c_str(), nullptr),
                        std::strtod(expect.value.c_str() + 1, nullptr), 1e-9)
                << expect.key;
        } else {
            EXPECT_EQ(One(results, expect.key), expect.value) << expect.key;
        }
    }
    for (const std::string& key : scenario.absent)
        EXPECT_FALSE(Has(results, key)) << key << " = " << results.at(key)[0];
    // Nothing private: no MAC address, no serial number in any value.
    for (const auto& entry : results) {
        for (const std::string& value : entry.second) {
            EXPECT_EQ(value.find("3c:52:82"), std::string::npos) << entry.first;
            EXPECT_EQ(value.find("1234"), std::string::npos) << entry.first;
            EXPECT_EQ(value.find("serial"), std::string::npos) << entry.first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, FixtureMachine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// A file a probe finds in a replayed tree may be anything: a folder where a
// number should be, text in a number, a link that loops, a FIFO.
TEST(FixtureMachineDamage, OddFilesGiveNoValuesAndNoHang)
{
    Machine m("odd");
    const std::string sda = "/sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    m.Block("sda", sda, 0, 0, 0, "../../../0:0:0:0");
    fs::remove(m.Root() / (sda.substr(1) + "/block/sda/size"));
    fs::create_directories(m.Root() / (sda.substr(1) + "/block/sda/size"));  // a folder, not a number
    m.File(sda + "/block/sda/queue/rotational", "maybe");
    m.Link("/sys/block/sdz", "sdz");  // a link to itself
    const std::string core = "/sys/devices/platform/coretemp.0/hwmon/hwmon0";
    m.File(core + "/name", "coretemp").File(core + "/temp1_input", "-273150000").File(core + "/temp2_input", "4e4");
    m.Link("/sys/class/hwmon/hwmon0", "../../devices/platform/coretemp.0/hwmon/hwmon0");
    ASSERT_EQ(::mkfifo((m.Root() / (core.substr(1) + "/temp3_input")).c_str(), 0644), 0);
    const Results results = m.Run();
    ExpectEveryProbeAnswers(results);
    EXPECT_EQ(One(results, "disk.device0.name"), "sda");
    EXPECT_FALSE(Has(results, "disk.device0.size_bytes"));
    EXPECT_FALSE(Has(results, "disk.device0.kind"));
    EXPECT_THAT(One(results, "disk.device.status"), testing::HasSubstr("no size of sda"));
    EXPECT_THAT(One(results, "disk.device.status"), testing::HasSubstr("no kind of sda"));
    EXPECT_EQ(One(results, "sensors.status"), "unsupported: no sensor gave a reading");
}

// --- this machine, against other tools ---------------------------------------

std::string Command(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        pclose(pipe);
    }
    return text;
}

bool IsPhysicalName(const std::string& name)
{
    for (const char* prefix : {"loop", "ram", "zram", "nbd", "dm-", "md"}) {
        if (StartsWith(name, prefix))
            return false;
    }
    return true;
}

TEST(ThisMachine, DisksAgreeWithLsblk)
{
    const std::string text = Command("lsblk -J -b -d -o NAME,SIZE,ROTA,RM,TYPE 2>/dev/null");
    if (text.empty())
        GTEST_SKIP() << "lsblk gives no JSON here";
    const nlohmann::json lsblk = nlohmann::json::parse(text);
    const Results results = RunProbes();
    std::map<std::string, unsigned> index;
    const unsigned long long count = std::stoull(One(results, "disk.device.count"));
    for (unsigned n = 0; n < count; ++n)
        index[One(results, "disk.device" + std::to_string(n) + ".name")] = n;
    std::set<std::string> listed;
    for (const auto& device : lsblk["blockdevices"]) {
        const std::string name = device["name"];
        if (!IsPhysicalName(name) || (device["type"] != "disk" && device["type"] != "rom"))
            continue;
        listed.insert(name);
        ASSERT_TRUE(index.count(name)) << name << " is missing";
        const std::string prefix = "disk.device" + std::to_string(index[name]);
        const auto number = [](const nlohmann::json& value) {
            return value.is_string() ? std::stoull(value.get<std::string>()) : value.get<unsigned long long>();
        };
        const auto flag = [](const nlohmann::json& value) {
            return value.is_boolean() ? value.get<bool>() : value.get<std::string>() == "1";
        };
        EXPECT_EQ(std::stoull(One(results, prefix + ".size_bytes")), number(device["size"])) << name;
        const std::string kind = One(results, prefix + ".kind");
        if (kind == "hdd" || kind == "ssd") {
            EXPECT_EQ(kind == "hdd", flag(device["rota"])) << name;
        }
        if (flag(device["rm"])) {
            EXPECT_THAT(kind, testing::AnyOf("removable", "virtual")) << name;
        }
    }
    EXPECT_EQ(listed.size(), count);
}

TEST(ThisMachine, ProgramDiskAgreesWithFindmntAndLsblk)
{
    const std::string source = Command("findmnt -n -o SOURCE -T '" + kRoot + "' 2>/dev/null");
    if (source.empty() || !StartsWith(source, "/dev/"))
        GTEST_SKIP() << "the fixture folder is on no block device: " << source;
    // lsblk -s walks from the volume down to the disks it lies on.
    const std::string tree = Command("lsblk -J -s -o NAME,TYPE '" + source.substr(0, source.find('\n')) + "'");
    std::set<std::string> disks;
    std::vector<nlohmann::json> pending = {nlohmann::json::parse(tree)["blockdevices"]};
    while (!pending.empty()) {
        const nlohmann::json list = pending.back();
        pending.pop_back();
        for (const auto& device : list) {
            if (device["type"] == "disk")
                disks.insert(device["name"].get<std::string>());
            if (device.contains("children"))
                pending.push_back(device["children"]);
        }
    }
    const Results results = RunProbes();
    ASSERT_TRUE(Has(results, "disk.program.device"));
    const std::vector<std::string>& named = results.at("disk.program.device");
    EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), disks);
}

TEST(ThisMachine, NetworkAgreesWithIp)
{
    const std::string links = Command("ip -j link show 2>/dev/null");
    const std::string addresses = Command("ip -j addr show 2>/dev/null");
    if (links.empty() || addresses.empty())
        GTEST_SKIP() << "ip gives no JSON here";
    const Results results = RunProbes();
    std::map<std::string, unsigned> index;
    const unsigned long long count = std::stoull(One(results, "network.interface.count"));
    for (unsigned n = 0; n < count; ++n)
        index[One(results, "network.interface" + std::to_string(n) + ".name")] = n;
    const nlohmann::json list = nlohmann::json::parse(links);
    EXPECT_EQ(list.size(), count);
    for (const auto& link : list) {
        const std::string name = link["ifname"];
        ASSERT_TRUE(index.count(name)) << name;
        const std::string prefix = "network.interface" + std::to_string(index[name]);
        EXPECT_EQ(One(results, prefix + ".mtu_bytes"), std::to_string(link["mtu"].get<long long>())) << name;
        std::set<std::string> flags;
        for (const auto& flag : link["flags"])
            flags.insert(flag.get<std::string>());
        const std::string operstate = link["operstate"];
        const bool up = operstate == "UP" || (operstate == "UNKNOWN" && flags.count("UP") && flags.count("LOWER_UP"));
        EXPECT_EQ(One(results, prefix + ".up"), up ? "true" : "false") << name;
        EXPECT_EQ(One(results, prefix + ".kind") == "loopback", link["link_type"] == "loopback") << name;
    }
    for (const auto& entry : nlohmann::json::parse(addresses)) {
        const std::string name = entry["ifname"];
        unsigned v4 = 0, v6 = 0;
        for (const auto& address : entry["addr_info"]) {
            v4 += address["family"] == "inet";
            v6 += address["family"] == "inet6";
        }
        const std::string prefix = "network.interface" + std::to_string(index[name]);
        EXPECT_EQ(One(results, prefix + ".ipv4_count"), std::to_string(v4)) << name;
        EXPECT_EQ(One(results, prefix + ".ipv6_count"), std::to_string(v6)) << name;
    }
    EXPECT_EQ(One(results, "network.status"), "ok");
}

// A normal user learns the same inventory; only the disks' own health
// needs root, and the probe says so.
TEST(ThisMachine, ANormalUserGetsTheSameInventory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the probes as another user";
    if (Command("command -v setpriv").empty())
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    // A build below a folder closed to other users (a private temporary
    // folder) cannot be started by them at all: nothing to compare then.
    if (Command("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'test -x \"$0\" && echo yes' '" + kRoot +
                kSep + "host'")
            .find("yes") == std::string::npos)
        GTEST_SKIP() << "user 65534 cannot reach " << kRoot << " (are the build's folders open to other users?)";
    const Results asRoot = RunProbes("", ".root");
    const std::string out = kRoot + kSep + "results." + UniqueName(".nobody.out");
    std::remove(out.c_str());
    // The user writes to a pipe; this process, as root, writes the file.
    Command("setpriv --reuid=65534 --regid=65534 --clear-groups " + kRoot + kSep + "host > '" + out + "'");
    const Results asUser = ReadResults(out);
    ASSERT_FALSE(asUser.empty()) << "the probes did not run as user 65534";
    EXPECT_EQ(One(asUser, "disk.health.status"), "unsupported: needs root");
    for (const auto& entry : asRoot) {
        if (StartsWith(entry.first, "disk.device") && entry.first.find(".health") == std::string::npos &&
            entry.first != "disk.health.status") {
            EXPECT_EQ(asUser.count(entry.first) ? asUser.at(entry.first) : std::vector<std::string>(), entry.second)
                << entry.first;
        }
        if (StartsWith(entry.first, "network.") || StartsWith(entry.first, "sensors.") ||
            StartsWith(entry.first, "battery") || StartsWith(entry.first, "display") ||
            StartsWith(entry.first, "disk.program.")) {
            EXPECT_EQ(asUser.count(entry.first) ? asUser.at(entry.first) : std::vector<std::string>(), entry.second)
                << entry.first;
        }
    }
}

// What the probes read, copied by ULMORA_CAPTURE, replays to the same
// answer: every key but the few that only the running machine can give.
TEST(ThisMachine, ACaptureReplaysToTheSameInventory)
{
    const fs::path capture = fs::path(kRoot) / "machines" / UniqueName(".capture");
    fs::remove_all(capture);
    fs::create_directories(capture);
    const Results live = RunProbes("ULMORA_CAPTURE='" + capture.string() + "' ", ".live");
    const Results replay = RunProbes("ULMORA_SYSROOT='" + capture.string() + "' ", ".replay");
    const std::set<std::string> liveOnly = {"disk.device.status", "disk.health.status", "network.status"};
    // The program's disk comes back through the capture's record of it.
    const auto isLiveOnly = [&](const std::string& key) {
        return liveOnly.count(key) ||
               (StartsWith(key, "network.interface") &&
                (key.find(".ipv4_count") != std::string::npos || key.find(".ipv6_count") != std::string::npos));
    };
    for (const auto& entry : live) {
        if (isLiveOnly(entry.first))
            continue;
        ASSERT_TRUE(Has(replay, entry.first)) << entry.first << " is lost in the replay";
        EXPECT_EQ(replay.at(entry.first), entry.second) << entry.first;
    }
    for (const auto& entry : replay)
        EXPECT_TRUE(Has(live, entry.first) || isLiveOnly(entry.first)) << entry.first << " appears in the replay only";
    // Nothing outside /proc, /sys, /dev and /etc was copied; ulmora-capture
    // holds what the running process told (the program's disk).
    for (const auto& item : fs::directory_iterator(capture))
        EXPECT_THAT(item.path().filename().string(), testing::AnyOf("proc", "sys", "dev", "etc", "ulmora-capture"));
}

// A crafted sysroot whose links lead out of it must not give a capture a
// link that leads out of the capture: files captured later would be written
// through the links the capture holds.
TEST(CraftedMachine, ACaptureHoldsNoLinkThatLeadsOutOfIt)
{
    Machine m("escaping-links");
    m.File("/sys/devices/virtual/net/lo/operstate", "unknown").File("/sys/devices/virtual/net/lo/mtu", "65536");
    m.File("/sys/devices/virtual/net/lo/type", "772");
    m.Link("/sys/class/net/lo", "../../devices/virtual/net/lo");
    const fs::path outside = m.Root().parent_path() / (m.Root().filename().string() + ".outside");
    fs::remove_all(outside);
    fs::create_directories(outside);
    // Four levels up from <machine>/sys/class/net is the machines' folder.
    m.Link("/sys/class/net/up", "../../../../" + outside.filename().string());
    m.Link("/sys/class/net/away", outside.string());
    const fs::path capture = m.Root().parent_path() / (m.Root().filename().string() + ".capture");
    fs::remove_all(capture);
    fs::create_directories(capture);
    RunProbes("ULMORA_SYSROOT='" + m.Root().string() + "' ULMORA_CAPTURE='" + capture.string() + "' ", ".escape");

    int links = 0;
    for (auto it = fs::recursive_directory_iterator(capture); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_symlink())
            continue;
        ++links;
        const std::string text = fs::read_symlink(it->path()).string();
        EXPECT_NE(text.front(), '/') << it->path() << " -> " << text;
        // Climbing from the link's folder must stay below the capture.
        const fs::path folder = fs::relative(it->path().parent_path(), capture);
        int depth = static_cast<int>(std::distance(folder.begin(), folder.end()));
        for (const fs::path& part : fs::path(text)) {
            depth += part == ".." ? -1 : (part.empty() || part == "." ? 0 : 1);
            EXPECT_GE(depth, 0) << it->path() << " -> " << text;
        }
    }
    EXPECT_GE(links, 1) << "the capture keeps the link that stays inside";
    EXPECT_TRUE(fs::is_empty(outside)) << "something was written to " << outside;
}

// --- the new units through the ulmora command and their clients --------------

TEST(UlmoraCommand, NewUnitsReadRightInEveryFormat)
{
    Machine m("units");
    HotCpu(m);
    OfficeNetwork(m);
    TwoScreensOneFree(m);
    LaptopWithWornBattery(m);
    const std::string environment = "NO_COLOR=1 ULMORA_SYSROOT='" + m.Root().string() + "' ";
    const std::string ulmora = kRoot + kSep + "ulmora";

    const nlohmann::json report = nlohmann::json::parse(Command(environment + ulmora + " run --json"));
    std::map<std::string, nlohmann::json> values;
    for (const auto& probe : report["probes"]) {
        for (auto it = probe["values"].begin(); it != probe["values"].end(); ++it)
            values[it.key()] = it.value();
    }
    EXPECT_TRUE(values["sensors.cpu.max_celsius"].is_number());
    EXPECT_DOUBLE_EQ(values["sensors.cpu.max_celsius"].get<double>(), 99.0);
    EXPECT_EQ(values["network.interface1.link_speed_bits_per_second"], 1000000000);
    EXPECT_EQ(values["display0.width_pixels"], 3840);
    EXPECT_DOUBLE_EQ(values["sensors.fan0.rpm"].get<double>(), 3120.0);
    EXPECT_EQ(values["network.interface1.up"], "true");

    const std::string human = Command(environment + ulmora + " run");
    EXPECT_THAT(human, testing::HasSubstr("99.0 °C"));
    EXPECT_THAT(human, testing::HasSubstr("1.00 Gbit/s"));
    EXPECT_THAT(human, testing::HasSubstr("3840 px"));
    EXPECT_THAT(human, testing::HasSubstr("3120 rpm"));

    const fs::path metrics = m.Root().parent_path() / (m.Root().filename().string() + ".prom");
    Command(environment + ulmora + " run --prometheus '" + metrics.string() + "' > /dev/null");
    std::ifstream file(metrics);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, testing::HasSubstr("\nulmora_sensors_cpu_max_celsius 99\n"));
    // Prometheus asks for bytes: the link speed in bits is given as bytes;
    // the interface's number is a label.
    EXPECT_THAT(text, testing::HasSubstr(
                          "\nulmora_network_interface_link_speed_bytes_per_second{interface=\"1\"} 125000000\n"));
    EXPECT_THAT(text, testing::HasSubstr("\nulmora_sensors_fan_rpm{fan=\"0\"} 3120\n"));
    if (Command("command -v promtool").empty())
        GTEST_SKIP() << "promtool is not installed";
    const std::string check = Command("promtool check metrics < '" + metrics.string() + "' 2>&1; echo status=$?");
    EXPECT_THAT(check, testing::HasSubstr("status=0")) << check;
}

#else

// Under Wine the OS interfaces are Wine's: each probe loads, runs and says
// what it could learn.
TEST(UnderWine, EveryProbeAnswersWithoutCrashing)
{
    const Results results = RunProbes();
    ExpectEveryProbeAnswers(results);
    for (const char* key : kStatusKeys)
        std::printf("%s = %s\n", key, One(results, key).c_str());
    // A probe that answered gives its count; one that could not, none.
    const std::map<std::string, std::string> counts = {
        {"disk.device.status", "disk.device.count"}, {"sensors.status", "sensors.temperature.count"},
        {"battery.status", "battery.count"},         {"network.status", "network.interface.count"},
        {"display.status", "display.count"}};
    for (const auto& entry : counts) {
        const bool unsupported = StartsWith(One(results, entry.first), "unsupported: ");
        EXPECT_NE(Has(results, entry.second), unsupported) << entry.second;
    }
}

#endif

} // namespace
