// The disk-health probe on Windows: NVMe through IOCTL_STORAGE_QUERY_PROPERTY
// with StorageDeviceProtocolSpecificProperty (the health log page, which the
// inbox driver gives without administrator rights on many machines), ATA
// through SMART_RCV_DRIVE_DATA and SMART_SEND_DRIVE_COMMAND, which need a
// handle opened for reading and writing (administrator rights).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <vector>

#include "DiskHealthOs.h"

namespace DiskHealthProbe {
namespace {

std::string ErrorText(DWORD error)
{
    if (error == ERROR_ACCESS_DENIED)
        return "needs administrator rights";
    return "error " + std::to_string(error);
}

HANDLE Open(const std::string& name, DWORD access)
{
    const std::string path = "\\\\.\\" + name;
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool AskNvme(HANDLE handle, Answer& answer, DWORD* error)
{
    const DWORD dataOffset = sizeof(STORAGE_PROTOCOL_SPECIFIC_DATA);
    const DWORD size = static_cast<DWORD>(offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters)) + dataOffset + 512;
    std::vector<unsigned char> buffer(size, 0);
    auto* query = reinterpret_cast<STORAGE_PROPERTY_QUERY*>(buffer.data());
    query->PropertyId = StorageDeviceProtocolSpecificProperty;
    query->QueryType = PropertyStandardQuery;
    auto* request = reinterpret_cast<STORAGE_PROTOCOL_SPECIFIC_DATA*>(query->AdditionalParameters);
    request->ProtocolType = ProtocolTypeNvme;
    request->DataType = NVMeDataTypeLogPage;
    request->ProtocolDataRequestValue = 0x02;  // SMART / Health Information
    request->ProtocolDataOffset = dataOffset;
    request->ProtocolDataLength = 512;
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, buffer.data(), size, buffer.data(), size, &returned,
                         nullptr)) {
        *error = GetLastError();
        return false;
    }
    // The answer: a STORAGE_PROTOCOL_DATA_DESCRIPTOR whose data lies at the
    // offset it names, counted from its protocol-specific part.
    const auto* descriptor = reinterpret_cast<const STORAGE_PROTOCOL_DATA_DESCRIPTOR*>(buffer.data());
    const size_t base = offsetof(STORAGE_PROTOCOL_DATA_DESCRIPTOR, ProtocolSpecificData);
    const size_t offset = base + descriptor->ProtocolSpecificData.ProtocolDataOffset;
    const size_t length = descriptor->ProtocolSpecificData.ProtocolDataLength;
    if (returned < sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR) || offset > returned || length > returned - offset) {
        answer.error = "the driver's answer does not hold the log page it announces";
        return true;
    }
    answer.data.assign(buffer.begin() + offset, buffer.begin() + offset + length);
    answer.answered = true;
    return true;
}

void AskAta(HANDLE handle, Answer& answer)
{
    SENDCMDINPARAMS in {};
    in.cBufferSize = 512;
    in.irDriveRegs.bFeaturesReg = READ_ATTRIBUTES;
    in.irDriveRegs.bSectorCountReg = 1;
    in.irDriveRegs.bSectorNumberReg = 1;
    in.irDriveRegs.bCylLowReg = SMART_CYL_LOW;
    in.irDriveRegs.bCylHighReg = SMART_CYL_HI;
    in.irDriveRegs.bCommandReg = SMART_CMD;
    std::vector<unsigned char> out(sizeof(SENDCMDOUTPARAMS) + 512, 0);
    DWORD returned = 0;
    if (!DeviceIoControl(handle, SMART_RCV_DRIVE_DATA, &in, sizeof in, out.data(), static_cast<DWORD>(out.size()),
                         &returned, nullptr)) {
        answer.error = ErrorText(GetLastError());
        return;
    }
    const auto* result = reinterpret_cast<const SENDCMDOUTPARAMS*>(out.data());
    const size_t dataAt = offsetof(SENDCMDOUTPARAMS, bBuffer);
    const size_t got = returned > dataAt ? returned - dataAt : 0;
    answer.data.assign(result->bBuffer, result->bBuffer + std::min<size_t>(got, 512));
    answer.answered = true;

    in.irDriveRegs.bFeaturesReg = RETURN_SMART_STATUS;
    in.cBufferSize = 0;
    std::vector<unsigned char> status(sizeof(SENDCMDOUTPARAMS) + sizeof(IDEREGS), 0);
    if (DeviceIoControl(handle, SMART_SEND_DRIVE_COMMAND, &in, sizeof in, status.data(),
                        static_cast<DWORD>(status.size()), &returned, nullptr) &&
        returned >= dataAt + sizeof(IDEREGS)) {
        IDEREGS registers {};
        std::memcpy(&registers, status.data() + dataAt, sizeof registers);
        answer.haveVerdict = true;
        answer.lbaMid = registers.bCylLowReg;
        answer.lbaHigh = registers.bCylHighReg;
    }
}

} // namespace

std::string Unavailable()
{
    return std::string();  // each disk says for itself whether it answers
}

void Ask(const Target& target, Answer& answer)
{
    if (target.name.compare(0, 13, "PhysicalDrive") != 0 || target.kind == "virtual" || target.kind.empty())
        return;
    if (target.bus == "nvme")
        answer.protocol = Protocol::Nvme;
    else if (target.bus == "ata")
        answer.protocol = Protocol::Ata;
    else
        return;
    if (answer.protocol == Protocol::Nvme) {
        DWORD error = ERROR_SUCCESS;
        for (DWORD access : {DWORD(0), DWORD(GENERIC_READ)}) {
            HANDLE handle = Open(target.name, access);
            if (handle == INVALID_HANDLE_VALUE) {
                error = GetLastError();
                continue;
            }
            const bool asked = AskNvme(handle, answer, &error);
            CloseHandle(handle);
            if (asked)
                return;
        }
        answer.error = ErrorText(error);
        return;
    }
    HANDLE handle = Open(target.name, GENERIC_READ | GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE) {
        answer.error = ErrorText(GetLastError());
        return;
    }
    // A sleeping disk is left asleep: a check run every few minutes must
    // not keep it spinning.
    BOOL on = TRUE;
    if (GetDevicePowerState(handle, &on) && !on) {
        answer.error = "in standby, not woken";
        CloseHandle(handle);
        return;
    }
    AskAta(handle, answer);
    CloseHandle(handle);
}

} // namespace DiskHealthProbe
