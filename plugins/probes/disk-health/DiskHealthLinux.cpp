// The disk-health probe on Linux: NVMe through the admin command ioctl (Get
// Log Page 02h), ATA through SG_IO with ATA PASS-THROUGH (16) (SMART READ
// DATA and SMART RETURN STATUS). Both need root. Device commands cannot be
// replayed from captured files, so a replay asks nothing.
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../support/AtaSmart.h"
#include "../support/SysRoot.h"
#include "DiskHealthOs.h"

namespace DiskHealthProbe {
namespace {

constexpr unsigned kTimeoutMs = 5000;

struct Descriptor {
    int fd;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void AskNvme(int fd, Answer& answer)
{
    answer.data.assign(512, 0);
    nvme_admin_cmd command {};
    command.opcode = 0x02;       // Get Log Page
    command.nsid = 0xFFFFFFFFu;  // the controller as a whole
    command.addr = reinterpret_cast<uintptr_t>(answer.data.data());
    command.data_len = static_cast<uint32_t>(answer.data.size());
    command.cdw10 = ((512 / 4 - 1) << 16) | 0x02;  // dwords - 1, log 02h
    command.timeout_ms = kTimeoutMs;
    const int result = ::ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command);
    if (result != 0) {
        answer.error = result < 0 ? std::strerror(errno) : "the controller refused the command (status " +
                                                              std::to_string(result) + ")";
        answer.data.clear();
        return;
    }
    answer.answered = true;
}

// One ATA PASS-THROUGH (16) command: SMART (B0h) with a feature, or
// another command without data. A command without data asks for the
// registers back (CK_COND).
bool PassThrough(int fd, uint8_t command, uint8_t feature, unsigned char* data, unsigned size,
                 unsigned char* sense, unsigned senseSize, std::string* error)
{
    unsigned char cdb[16] = {};
    cdb[0] = 0x85;
    if (data != nullptr) {
        cdb[1] = 4 << 1;  // PIO data-in
        cdb[2] = 0x0E;    // from the device, count in blocks, length in the sector count
    } else {
        cdb[1] = 3 << 1;  // non-data
        cdb[2] = 0x20;    // CK_COND: return the registers
    }
    cdb[4] = feature;
    cdb[6] = data != nullptr ? 1 : 0;
    if (command == 0xB0) {
        cdb[10] = 0x4F;  // the SMART signature in LBA mid and high
        cdb[12] = 0xC2;
    }
    cdb[14] = command;
    sg_io_hdr_t header {};
    header.interface_id = 'S';
    header.dxfer_direction = data != nullptr ? SG_DXFER_FROM_DEV : SG_DXFER_NONE;
    header.cmd_len = sizeof cdb;
    header.cmdp = cdb;
    header.dxferp = data;
    header.dxfer_len = size;
    header.sbp = sense;
    header.mx_sb_len = static_cast<unsigned char>(senseSize);
    header.timeout = kTimeoutMs;
    if (::ioctl(fd, SG_IO, &header) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    if (header.host_status != 0 || (header.driver_status & 0x0F) > 0x08) {
        *error = "the host adapter refused the command";
        return false;
    }
    // A check condition carries the registers when CK_COND is set; with
    // data, only "recovered, ATA information available" is success.
    const bool recovered = header.sb_len_wr >= 3 &&
                           (((sense[0] & 0x7F) >= 0x72 && (sense[1] & 0x0F) == 0x01) ||
                            ((sense[0] & 0x7F) <= 0x71 && (sense[2] & 0x0F) == 0x01));
    if (header.masked_status != 0 && data != nullptr && !recovered) {
        *error = "the device does not answer SMART commands";
        return false;
    }
    return true;
}

void AskAta(int fd, Answer& answer)
{
    unsigned char sector[512] = {};
    unsigned char sense[64] = {};
    std::string error;
    AtaSmart::Registers registers;
    // A sleeping disk is left asleep: a check run every few minutes must
    // not keep it spinning.
    if (PassThrough(fd, 0xE5, 0, nullptr, 0, sense, sizeof sense, &error) &&
        AtaSmart::RegistersFromSense(sense, sizeof sense, &registers) && AtaSmart::IsStandby(registers.count)) {
        answer.error = "in standby, not woken";
        return;
    }
    std::memset(sense, 0, sizeof sense);
    if (!PassThrough(fd, 0xB0, 0xD0, sector, sizeof sector, sense, sizeof sense, &error)) {
        answer.error = error;
        return;
    }
    answer.data.assign(sector, sector + sizeof sector);
    answer.answered = true;
    std::memset(sense, 0, sizeof sense);
    if (PassThrough(fd, 0xB0, 0xDA, nullptr, 0, sense, sizeof sense, &error) &&
        AtaSmart::RegistersFromSense(sense, sizeof sense, &registers)) {
        answer.haveVerdict = true;
        answer.lbaMid = registers.lbaMid;
        answer.lbaHigh = registers.lbaHigh;
    }
}

} // namespace

std::string Unavailable()
{
    if (!InfoProbe::SysRoot().empty())
        return "device commands cannot be replayed from captured files";
    if (::geteuid() != 0)
        return "needs root";
    return std::string();
}

void Ask(const Target& target, Answer& answer)
{
    if (target.kind == "virtual" || target.kind.empty())
        return;
    if (StartsWith(target.name, "nvme"))
        answer.protocol = Protocol::Nvme;
    else if (StartsWith(target.name, "sd") && (target.bus == "ata" || target.bus == "usb" || target.bus == "scsi"))
        answer.protocol = Protocol::Ata;
    else
        return;
    // The name comes from /sys/block; refuse anything that is not a plain name.
    if (target.name.find('/') != std::string::npos || target.name.find("..") != std::string::npos) {
        answer.error = "not a device name";
        return;
    }
    Descriptor device(::open(("/dev/" + target.name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (device.fd < 0) {
        answer.error = std::strerror(errno);
        return;
    }
    if (answer.protocol == Protocol::Nvme)
        AskNvme(device.fd, answer);
    else
        AskAta(device.fd, answer);
}

} // namespace DiskHealthProbe
