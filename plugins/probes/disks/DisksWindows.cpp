// The disks probe on Windows: \\.\PhysicalDriveN opened with no access
// rights (which needs no administrator), asked for its storage descriptor,
// seek penalty and geometry; the program's volume asked for its disk extents.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <set>

#include "DisksInfo.h"

namespace DisksProbe {
namespace {

constexpr DWORD kMaxDrives = 32;

struct Handle {
    HANDLE value;
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle()
    {
        if (value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first);
}

// A NUL-terminated text at `offset` inside the descriptor, or empty when
// the offset is 0 or points outside what the driver returned.
std::string TextAt(const BYTE* buffer, DWORD returned, DWORD offset)
{
    if (offset == 0 || offset >= returned)
        return std::string();
    const char* begin = reinterpret_cast<const char*>(buffer) + offset;
    const size_t length = strnlen(begin, returned - offset);
    return Trimmed(std::string(begin, length));
}

std::string BusName(STORAGE_BUS_TYPE bus)
{
    switch (bus) {
    case BusTypeNvme: return "nvme";
    case BusTypeAta:
    case BusTypeSata: return "ata";
    case BusTypeUsb: return "usb";
    case BusTypeScsi:
    case BusTypeSas: return "scsi";
    case BusTypeSd: return "sd";
    case BusTypeMmc: return "mmc";
    case BusTypeVirtual:
    case BusTypeFileBackedVirtual: return "virtual";
    case BusTypeiScsi: return "iscsi";
    case BusTypeRAID: return "raid";
    case BusTypeSpaces: return "spaces";
    case BusType1394: return "firewire";
    default: return std::string();
    }
}

bool ReadDisk(DWORD number, Disk& disk, DWORD* error)
{
    const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(number);
    Handle handle(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (handle.value == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    disk.name = "PhysicalDrive" + std::to_string(number);

    STORAGE_PROPERTY_QUERY query {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    BYTE buffer[4096] = {};
    DWORD returned = 0;
    bool removable = false;
    STORAGE_BUS_TYPE bus = BusTypeUnknown;
    std::string vendor;
    if (DeviceIoControl(handle.value, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer, sizeof buffer,
                        &returned, nullptr) &&
        returned >= sizeof(STORAGE_DEVICE_DESCRIPTOR)) {
        const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer);
        removable = descriptor->RemovableMedia != FALSE;
        bus = descriptor->BusType;
        vendor = TextAt(buffer, returned, descriptor->VendorIdOffset);
        disk.model = TextAt(buffer, returned, descriptor->ProductIdOffset);
        if (!vendor.empty() && disk.model.compare(0, vendor.size(), vendor) != 0 && vendor != "ATA" &&
            vendor != "NVMe")
            disk.model = vendor + " " + disk.model;
    }
    disk.bus = BusName(bus);

    DISK_GEOMETRY_EX geometry {};
    if (DeviceIoControl(handle.value, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry,
                        &returned, nullptr) &&
        geometry.DiskSize.QuadPart >= 0) {
        disk.size = static_cast<uint64_t>(geometry.DiskSize.QuadPart);
        disk.sized = true;
    }

    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    DEVICE_SEEK_PENALTY_DESCRIPTOR penalty {};
    const bool knowsPenalty = DeviceIoControl(handle.value, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query,
                                              &penalty, sizeof penalty, &returned, nullptr) &&
                              returned >= sizeof penalty;

    bool virtualDisk = bus == BusTypeVirtual || bus == BusTypeFileBackedVirtual;
    for (const char* maker : {"QEMU", "VMware", "Msft", "VBOX", "Virtual", "Red Hat"}) {
        virtualDisk = virtualDisk || vendor.compare(0, std::strlen(maker), maker) == 0 ||
                      disk.model.compare(0, std::strlen(maker), maker) == 0;
    }
    if (virtualDisk)
        disk.kind = "virtual";
    else if (bus == BusTypeNvme)
        disk.kind = "nvme";
    else if (removable || bus == BusTypeUsb || bus == BusTypeSd || bus == BusTypeMmc)
        disk.kind = "removable";
    else if (knowsPenalty)
        disk.kind = penalty.IncursSeekPenalty ? "hdd" : "ssd";
    return true;
}

void ReadProgramDevices(Info& info)
{
    char program[MAX_PATH] = "";
    char volumeRoot[MAX_PATH] = "";
    char volumeName[MAX_PATH] = "";
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program || !GetVolumePathNameA(program, volumeRoot, sizeof volumeRoot) ||
        !GetVolumeNameForVolumeMountPointA(volumeRoot, volumeName, sizeof volumeName)) {
        info.missing.push_back("the program's volume is unknown");
        return;
    }
    std::string volume = volumeName;  // "\\?\Volume{...}\"
    if (!volume.empty() && volume.back() == '\\')
        volume.pop_back();
    Handle handle(CreateFileA(volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
    BYTE buffer[sizeof(VOLUME_DISK_EXTENTS) + 31 * sizeof(DISK_EXTENT)] = {};
    DWORD returned = 0;
    if (handle.value == INVALID_HANDLE_VALUE ||
        !DeviceIoControl(handle.value, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer, sizeof buffer,
                         &returned, nullptr) ||
        returned < sizeof(VOLUME_DISK_EXTENTS)) {
        info.missing.push_back("the program's disk is unknown");
        return;
    }
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
    const DWORD fits = 1 + static_cast<DWORD>((returned - sizeof(VOLUME_DISK_EXTENTS)) / sizeof(DISK_EXTENT));
    std::set<DWORD> numbers;
    for (DWORD i = 0; i < extents->NumberOfDiskExtents && i < fits; ++i)
        numbers.insert(extents->Extents[i].DiskNumber);
    for (DWORD number : numbers)
        info.programDevices.push_back("PhysicalDrive" + std::to_string(number));
    if (numbers.empty())
        info.missing.push_back("the program's disk is unknown");
}

} // namespace

void Read(Info& info)
{
    DWORD firstError = ERROR_SUCCESS;
    for (DWORD number = 0; number < kMaxDrives; ++number) {
        Disk disk;
        DWORD error = ERROR_SUCCESS;
        if (ReadDisk(number, disk, &error))
            info.disks.push_back(disk);
        else if (number == 0)
            firstError = error;
    }
    if (info.disks.empty()) {
        // Every Windows machine boots from a disk: none opened means the
        // OS (or Wine) does not answer, not that there is none.
        info.unsupported = "no physical drive could be opened (\\\\.\\PhysicalDrive0: error " +
                           std::to_string(firstError) + ")";
        return;
    }
    info.listed = true;
    ReadProgramDevices(info);
}

} // namespace DisksProbe
