// The sensors probe on Windows. Temperatures readable without administrator
// rights come from the "Thermal Zone Information" performance counters
// (ACPI thermal zones, in kelvin) through PDH, loaded at run time; WMI's
// MSAcpi_ThermalZoneTemperature needs administrator rights and fan speeds
// have no documented interface at all, so neither is asked.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <pdh.h>
#include <pdhmsg.h>

#include <vector>

#include "SensorsInfo.h"

namespace SensorsProbe {
namespace {

// pdh.dll is loaded at run time, so that the probe loads where it is missing.
using OpenQuery = PDH_STATUS(WINAPI*)(LPCSTR, DWORD_PTR, PDH_HQUERY*);
using AddCounter = PDH_STATUS(WINAPI*)(PDH_HQUERY, LPCSTR, DWORD_PTR, PDH_HCOUNTER*);
using Collect = PDH_STATUS(WINAPI*)(PDH_HQUERY);
using GetArray = PDH_STATUS(WINAPI*)(PDH_HCOUNTER, DWORD, LPDWORD, LPDWORD, PPDH_FMT_COUNTERVALUE_ITEM_A);
using CloseQuery = PDH_STATUS(WINAPI*)(PDH_HQUERY);

template <class Function>
Function Load(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

} // namespace

void Read(Info& info)
{
    const char* tried = "the Thermal Zone Information performance counters";
    HMODULE pdh = LoadLibraryA("pdh.dll");
    if (pdh == nullptr) {
        info.unsupported = std::string("no pdh.dll for ") + tried;
        return;
    }
    const auto openQuery = Load<OpenQuery>(pdh, "PdhOpenQueryA");
    const auto addCounter = Load<AddCounter>(pdh, "PdhAddEnglishCounterA");
    const auto collect = Load<Collect>(pdh, "PdhCollectQueryData");
    const auto getArray = Load<GetArray>(pdh, "PdhGetFormattedCounterArrayA");
    const auto closeQuery = Load<CloseQuery>(pdh, "PdhCloseQuery");
    PDH_HQUERY query = nullptr;
    PDH_HCOUNTER counter = nullptr;
    if (!openQuery || !addCounter || !collect || !getArray || !closeQuery ||
        openQuery(nullptr, 0, &query) != 0) {
        info.unsupported = std::string("PDH cannot open ") + tried;
        FreeLibrary(pdh);
        return;
    }
    if (addCounter(query, "\\Thermal Zone Information(*)\\Temperature", 0, &counter) != 0 ||
        collect(query) != 0) {
        info.unsupported = std::string("the OS offers none of ") + tried +
                           " (WMI's thermal zones need administrator rights)";
    } else {
        DWORD bytes = 0, count = 0;
        PDH_STATUS status = getArray(counter, PDH_FMT_DOUBLE, &bytes, &count, nullptr);
        std::vector<unsigned char> buffer;
        if (status == static_cast<PDH_STATUS>(PDH_MORE_DATA) && bytes > 0) {
            buffer.resize(bytes);
            status = getArray(counter, PDH_FMT_DOUBLE, &bytes, &count,
                              reinterpret_cast<PPDH_FMT_COUNTERVALUE_ITEM_A>(buffer.data()));
        }
        if (status == 0 && !buffer.empty()) {
            const auto* items = reinterpret_cast<const PDH_FMT_COUNTERVALUE_ITEM_A*>(buffer.data());
            for (DWORD i = 0; i < count; ++i) {
                const double kelvin = items[i].FmtValue.doubleValue;
                if (items[i].FmtValue.CStatus != 0 || kelvin < 173 || kelvin > 523)
                    continue;
                Temperature sensor;
                sensor.name = items[i].szName != nullptr ? items[i].szName : "thermal zone";
                sensor.celsius = kelvin - 273.15;
                sensor.cpu = false;  // an ACPI zone does not say what it measures
                info.temperatures.push_back(sensor);
            }
        }
        if (info.temperatures.empty())
            info.unsupported = std::string("no reading from ") + tried;
    }
    closeQuery(query);
    FreeLibrary(pdh);
}

} // namespace SensorsProbe
