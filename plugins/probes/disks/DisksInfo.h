// The physical disks the OS knows (not the volumes on them), and which of
// them hold the program's folder.
#ifndef ULMORA_PROBE_DISKSINFO_H
#define ULMORA_PROBE_DISKSINFO_H

#include <cstdint>
#include <string>
#include <vector>

namespace DisksProbe {

struct Disk {
    std::string name;   // "nvme0n1", "sda"; "PhysicalDrive0" on Windows
    std::string model;  // empty when the device does not say
    uint64_t size = 0;  // bytes
    bool sized = false;
    std::string kind;   // nvme, ssd, hdd, removable, virtual; empty when unknown
    std::string bus;    // nvme, ata, usb, scsi, virtio, xen, mmc, ...; empty when unknown
};

struct Info {
    std::vector<Disk> disks;
    bool listed = false;                      // the OS could be asked at all
    std::string unsupported;                  // why not, when !listed
    std::vector<std::string> programDevices;  // names of the disks holding the program's folder
    std::vector<std::string> missing;
};

// Never throws.
void Read(Info& info);

} // namespace DisksProbe

#endif
