// The disks probe on Linux: the block devices of /sys/block, each read below
// the /sys/devices folder its entry links to, and the program's disk from
// the device number of the program's folder.
//
// Left out: devices that are no physical disk but a view of memory, files
// or other devices (loop, ram, zram, nbd, device-mapper, md RAID) and
// hidden multipath paths. When such a device holds the program's folder,
// the disks below it (its "slaves") are named instead.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "../support/SysRoot.h"
#include "../support/SysTree.h"
#include "DisksInfo.h"

namespace DisksProbe {
namespace {

using InfoProbe::BaseName;
using InfoProbe::FirstLine;
using InfoProbe::ReadInteger;
using InfoProbe::Resolve;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool IsStackedOrMemory(const std::string& name)
{
    for (const char* prefix : {"loop", "ram", "zram", "nbd", "dm-", "md"}) {
        if (StartsWith(name, prefix))
            return true;
    }
    return false;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// The bus, from where the kernel placed the device in /sys/devices.
std::string BusOf(const std::string& name, const std::string& folder)
{
    if (StartsWith(name, "nvme") || Contains(folder, "/nvme/"))
        return "nvme";
    if (Contains(folder, "/usb"))
        return "usb";
    if (Contains(folder, "/virtio"))
        return "virtio";
    if (StartsWith(name, "mmcblk") || Contains(folder, "/mmc_host/"))
        return "mmc";
    if (StartsWith(name, "xvd") || Contains(folder, "/vbd-"))
        return "xen";
    if (Contains(folder, "/ata"))
        return "ata";
    if (Contains(folder, "/target"))
        return "scsi";
    return std::string();
}

bool IsVirtual(const std::string& bus, const std::string& vendor, const std::string& model)
{
    if (bus == "virtio" || bus == "xen")
        return true;
    for (const char* maker : {"QEMU", "VMware", "Msft", "VBOX", "Virtual", "Red Hat"}) {
        if (StartsWith(vendor, maker) || StartsWith(model, maker))
            return true;
    }
    return false;
}

Disk ReadDisk(const std::string& name, const std::string& folder)
{
    Disk disk;
    disk.name = name;
    int64_t sectors = 0;
    // sysfs counts 512-byte sectors whatever the device's own block size.
    if (ReadInteger(folder + "/size", &sectors) && sectors >= 0) {
        disk.size = static_cast<uint64_t>(sectors) * 512;
        disk.sized = true;
    }
    const std::string device = Resolve(folder + "/device");
    const std::string vendor = Trimmed(FirstLine(device + "/vendor"));
    disk.model = Trimmed(FirstLine(device + "/model"));
    if (disk.model.empty())
        disk.model = Trimmed(FirstLine(device + "/name"));  // SD and MMC cards
    disk.bus = BusOf(name, folder);
    int64_t removable = 0, rotational = -1;
    ReadInteger(folder + "/removable", &removable);
    const bool knowsRotation = ReadInteger(folder + "/queue/rotational", &rotational);
    if (IsVirtual(disk.bus, vendor, disk.model))
        disk.kind = "virtual";
    else if (disk.bus == "nvme")
        disk.kind = "nvme";
    else if (removable == 1 || disk.bus == "usb" || disk.bus == "mmc")
        disk.kind = "removable";
    else if (knowsRotation)
        disk.kind = rotational == 1 ? "hdd" : "ssd";
    return disk;
}

// Filesystems such as btrfs give files a device number of their own that
// names no block device; the mount table's source then tells the device.
bool DeviceFromMountTable(const std::string& folder, dev_t* device)
{
    std::ifstream file("/proc/self/mountinfo");
    size_t bestLength = 0;
    std::string bestSource;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point, options, word, type, source;
        if (!(fields >> id >> parent >> numbers >> root >> point >> options))
            continue;
        while (fields >> word && word != "-") {
        }
        if (word != "-" || !(fields >> type >> source) || source.compare(0, 5, "/dev/") != 0)
            continue;
        const bool within = point == "/" || folder == point ||
                            (folder.compare(0, point.size(), point) == 0 && folder[point.size()] == '/');
        if (within && point.size() >= bestLength) {
            bestLength = point.size();
            bestSource = source;
        }
    }
    struct stat status {};
    if (bestSource.empty() || stat(bestSource.c_str(), &status) != 0 || !S_ISBLK(status.st_mode))
        return false;
    *device = status.st_rdev;
    return true;
}

// The disks below a block device folder: itself when it is a disk, its
// disk when it is a partition, and the disks below the devices it is
// stacked on (device-mapper, md) otherwise.
void DisksBelow(const std::string& folder, int depth, std::set<std::string>& names)
{
    if (depth > 6)
        return;
    std::string disk = folder;
    if (InfoProbe::Exists(folder + "/partition"))
        disk = folder.substr(0, folder.find_last_of('/'));
    const std::vector<std::string> slaves = InfoProbe::ListFolder(disk + "/slaves");
    if (slaves.empty()) {
        names.insert(BaseName(disk));
        return;
    }
    for (const std::string& slave : slaves)
        DisksBelow(Resolve(disk + "/slaves/" + slave), depth + 1, names);
}

// The /sys/dev/block entry of the device that holds the program's folder.
std::string ProgramBlock(Info& info)
{
    if (!InfoProbe::SysRoot().empty()) {
        // The files describe another machine; this process runs on this one.
        // A capture kept which device held the program there.
        std::string kept;
        if (!InfoProbe::ReadKeptForReplay("program-disk", &kept)) {
            info.missing.push_back("the program's disk is not known in a replay");
            return std::string();
        }
        kept = Trimmed(kept.substr(0, kept.find('\n')));
        if (kept.empty() || kept.find_first_not_of("0123456789:") != std::string::npos) {
            info.missing.push_back("the capture's program-disk is not a device number");
            return std::string();
        }
        return "/sys/dev/block/" + kept;
    }
    const std::string folder = InfoProbe::ProgramFolder();
    char real[PATH_MAX];
    struct stat status {};
    if (folder.empty() || realpath(folder.c_str(), real) == nullptr || stat(real, &status) != 0) {
        info.missing.push_back("no program folder");
        return std::string();
    }
    dev_t device = status.st_dev;
    // Each entry of /sys/dev/block is a link: read as one, so that a capture
    // keeps it as a link.
    if (InfoProbe::ReadLink("/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device)))
            .empty())
        DeviceFromMountTable(real, &device);
    const std::string numbers = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    InfoProbe::KeepForReplay("program-disk", numbers + "\n");
    return "/sys/dev/block/" + numbers;
}

void ReadProgramDevices(Info& info)
{
    const std::string block = ProgramBlock(info);
    if (block.empty())
        return;
    const std::string device = Resolve(block);
    if (device == block || !InfoProbe::Exists(device)) {
        info.missing.push_back("the program's folder is on no disk");
        return;
    }
    std::set<std::string> names;
    DisksBelow(device, 0, names);
    info.programDevices.assign(names.begin(), names.end());
}

} // namespace

void Read(Info& info)
{
    if (!InfoProbe::Exists("/sys/block")) {
        info.unsupported = "no /sys/block";
        return;
    }
    info.listed = true;
    for (const std::string& name : InfoProbe::ListFolder("/sys/block")) {
        if (IsStackedOrMemory(name))
            continue;
        const std::string folder = Resolve("/sys/block/" + name);
        if (FirstLine(folder + "/hidden") == "1")
            continue;  // an NVMe multipath path, shown through its head device
        info.disks.push_back(ReadDisk(name, folder));
    }
    ReadProgramDevices(info);
    // A folder on a loop or memory device has no physical disk to name.
    std::vector<std::string> listed;
    for (const std::string& name : info.programDevices) {
        bool known = false;
        for (const Disk& disk : info.disks)
            known = known || disk.name == name;
        if (known)
            listed.push_back(name);
        else
            info.missing.push_back("the program's folder is on " + name + ", no physical disk");
    }
    info.programDevices = listed;
}

} // namespace DisksProbe
