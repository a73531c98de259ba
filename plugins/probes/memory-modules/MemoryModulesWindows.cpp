// The SMBIOS table on Windows: GetSystemFirmwareTable('RSMB'), which needs
// no administrator, looked up at run time (Windows before Vista SP1 and
// Wine may lack it).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <vector>

#include "SmbiosSource.h"

namespace MemoryModules {

Source ReadTable()
{
    Source source;
    using GetTableFunction = UINT(WINAPI*)(DWORD, DWORD, PVOID, DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto getTable = kernel != nullptr
                              ? reinterpret_cast<GetTableFunction>(
                                    reinterpret_cast<void*>(GetProcAddress(kernel, "GetSystemFirmwareTable")))
                              : nullptr;
    if (getTable == nullptr) {
        source.unsupported = "no GetSystemFirmwareTable";
        return source;
    }
    const DWORD rsmb = 'R' << 24 | 'S' << 16 | 'M' << 8 | 'B';
    const UINT size = getTable(rsmb, 0, nullptr, 0);
    std::vector<uint8_t> buffer(size);
    const UINT got = size != 0 ? getTable(rsmb, 0, buffer.data(), size) : 0;
    if (got == 0 || got > size) {
        source.unsupported = "no SMBIOS table (GetSystemFirmwareTable error " + std::to_string(GetLastError()) + ")";
        return source;
    }
    source.table = Smbios::ParseRawSmbiosData(buffer.data(), got);
    source.read = true;
    return source;
}

} // namespace MemoryModules
