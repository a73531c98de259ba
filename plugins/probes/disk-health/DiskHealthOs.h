// What the disk-health probe asks of the OS: the raw bytes a disk returns to
// a health command. The bytes are read by the shared NVMe and ATA readers
// in the probe itself, the same on every OS.
#ifndef ULMORA_PROBE_DISKHEALTHOS_H
#define ULMORA_PROBE_DISKHEALTHOS_H

#include <cstdint>
#include <string>
#include <vector>

namespace DiskHealthProbe {

// A disk as the disks probe listed it.
struct Target {
    std::string name;  // "nvme0n1", "sda", "PhysicalDrive0"
    std::string kind;  // nvme, ssd, hdd, removable, virtual, or empty
    std::string bus;
};

enum class Protocol { None, Nvme, Ata };

struct Answer {
    Protocol protocol = Protocol::None;  // None: the disk has no health interface to ask
    bool answered = false;
    std::string error;                   // why not, when asked and !answered
    std::vector<unsigned char> data;     // the NVMe log page or the ATA SMART sector
    bool haveVerdict = false;            // ATA: SMART RETURN STATUS registers
    uint8_t lbaMid = 0, lbaHigh = 0;
};

// Empty when disks can be asked here; else why not ("needs root").
std::string Unavailable();

// Asks one disk. Never throws.
void Ask(const Target& target, Answer& answer);

} // namespace DiskHealthProbe

#endif
