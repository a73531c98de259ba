// The battery probe on Windows: mains power and the presence of a system
// battery from GetSystemPowerStatus; each battery's capacities, cycle count
// and state through the battery class driver (IOCTL_BATTERY_QUERY_*), its
// devices enumerated with SetupAPI, which is loaded at run time.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <batclass.h>
#include <devguid.h>
#include <initguid.h>
#include <poclass.h>
#include <setupapi.h>

#include <vector>

#include "BatteryInfo.h"

namespace BatteryProbe {
namespace {

// GUID_DEVICE_BATTERY, spelled out so that no import library is needed.
const GUID kBatteryInterface = {0x72631e54, 0x78A4, 0x11d0, {0xbc, 0xf7, 0x00, 0xaa, 0x00, 0xb7, 0xb3, 0x2a}};

using GetClassDevs = HDEVINFO(WINAPI*)(const GUID*, PCSTR, HWND, DWORD);
using EnumInterfaces = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA);
using GetInterfaceDetail = BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_A,
                                         DWORD, PDWORD, PSP_DEVINFO_DATA);
using DestroyList = BOOL(WINAPI*)(HDEVINFO);

template <class Function>
Function Load(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One battery through its device path; false when it cannot be asked.
bool ReadBattery(const char* path, unsigned index, Battery& battery)
{
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD wait = 0, tag = 0, returned = 0;
    bool ok = DeviceIoControl(handle, IOCTL_BATTERY_QUERY_TAG, &wait, sizeof wait, &tag, sizeof tag, &returned,
                              nullptr) &&
              tag != 0;
    if (ok) {
        battery.name = "BAT" + std::to_string(index);
        BATTERY_QUERY_INFORMATION query {};
        query.BatteryTag = tag;
        query.InformationLevel = BatteryInformation;
        BATTERY_INFORMATION information {};
        if (DeviceIoControl(handle, IOCTL_BATTERY_QUERY_INFORMATION, &query, sizeof query, &information,
                            sizeof information, &returned, nullptr) &&
            (information.Capabilities & BATTERY_SYSTEM_BATTERY) != 0) {
            // Relative-capacity batteries report percentages, not mWh: the
            // ratios hold either way.
            battery.design = information.DesignedCapacity;
            battery.full = information.FullChargedCapacity;
            battery.cycles = information.CycleCount;
        }
        wchar_t name[128] = L"";
        query.InformationLevel = BatteryDeviceName;
        if (DeviceIoControl(handle, IOCTL_BATTERY_QUERY_INFORMATION, &query, sizeof query, name,
                            sizeof name - sizeof(wchar_t), &returned, nullptr)) {
            char text[256] = "";
            WideCharToMultiByte(CP_UTF8, 0, name, -1, text, sizeof text, nullptr, nullptr);
            battery.model = text;
        }
        BATTERY_WAIT_STATUS waitStatus {};
        waitStatus.BatteryTag = tag;
        BATTERY_STATUS status {};
        if (DeviceIoControl(handle, IOCTL_BATTERY_QUERY_STATUS, &waitStatus, sizeof waitStatus, &status,
                            sizeof status, &returned, nullptr)) {
            if (status.Capacity != BATTERY_UNKNOWN_CAPACITY)
                battery.now = status.Capacity;
            if (status.PowerState & BATTERY_CHARGING)
                battery.state = "charging";
            else if (status.PowerState & BATTERY_DISCHARGING)
                battery.state = "discharging";
            else if (battery.full > 0 && battery.now >= battery.full)
                battery.state = "full";
            else if (status.PowerState & BATTERY_POWER_ON_LINE)
                battery.state = "not charging";
        }
    }
    CloseHandle(handle);
    return ok;
}

} // namespace

void Read(Info& info)
{
    SYSTEM_POWER_STATUS power {};
    if (!GetSystemPowerStatus(&power)) {
        info.unsupported = "GetSystemPowerStatus failed (error " + std::to_string(GetLastError()) + ")";
        return;
    }
    if (power.ACLineStatus == 0 || power.ACLineStatus == 1)
        info.onAc = power.ACLineStatus;
    if (power.BatteryFlag == 128 || power.BatteryFlag == 255)
        return;  // no system battery (255: the OS cannot tell, and says so)

    HMODULE setupapi = LoadLibraryA("setupapi.dll");
    const auto getClassDevs = setupapi ? Load<GetClassDevs>(setupapi, "SetupDiGetClassDevsA") : nullptr;
    const auto enumInterfaces = setupapi ? Load<EnumInterfaces>(setupapi, "SetupDiEnumDeviceInterfaces") : nullptr;
    const auto getDetail = setupapi ? Load<GetInterfaceDetail>(setupapi, "SetupDiGetDeviceInterfaceDetailA") : nullptr;
    const auto destroy = setupapi ? Load<DestroyList>(setupapi, "SetupDiDestroyDeviceInfoList") : nullptr;
    if (getClassDevs && enumInterfaces && getDetail && destroy) {
        HDEVINFO devices = getClassDevs(&kBatteryInterface, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (devices != INVALID_HANDLE_VALUE) {
            for (DWORD index = 0; index < 16; ++index) {
                SP_DEVICE_INTERFACE_DATA data {};
                data.cbSize = sizeof data;
                if (!enumInterfaces(devices, nullptr, &kBatteryInterface, index, &data))
                    break;
                DWORD size = 0;
                getDetail(devices, &data, nullptr, 0, &size, nullptr);
                if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || size > 4096)
                    continue;
                std::vector<unsigned char> buffer(size);
                auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
                detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
                if (!getDetail(devices, &data, detail, size, &size, nullptr))
                    continue;
                Battery battery;
                battery.now = -1;
                if (ReadBattery(detail->DevicePath, static_cast<unsigned>(info.batteries.size()), battery))
                    info.batteries.push_back(battery);
            }
            destroy(devices);
        }
    }
    if (setupapi != nullptr)
        FreeLibrary(setupapi);
    if (info.batteries.empty()) {
        // The OS says there is a battery but its driver did not answer: the
        // charge GetSystemPowerStatus gives is all there is.
        Battery battery;
        battery.name = "BAT0";
        battery.now = -1;
        battery.percent = power.BatteryLifePercent <= 100 ? power.BatteryLifePercent : -1;
        battery.state = (power.BatteryFlag & 8) ? "charging" : power.ACLineStatus == 0 ? "discharging" : "";
        info.batteries.push_back(battery);
        info.missing.push_back("no battery details from the battery driver");
    }
}

} // namespace BatteryProbe
