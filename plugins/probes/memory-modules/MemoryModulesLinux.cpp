// The SMBIOS table on Linux, below the sysroot: the kernel's copy in
// /sys/firmware/dmi/tables/DMI, which only root may read. A capture gets
// the table without serial numbers, UUID and the structures no probe reads.
#include "../support/SysRoot.h"
#include "SmbiosSource.h"

namespace MemoryModules {

Source ReadTable()
{
    const std::string path = "/sys/firmware/dmi/tables/DMI";
    Source source;
    std::string bytes;
    if (InfoProbe::ReadRedactedFile(path, &bytes, &Smbios::WithoutPrivateData, 16 << 20)) {
        source.table = Smbios::Parse(bytes);
        source.read = true;
    } else if (InfoProbe::Exists(path)) {
        source.partial = "needs root for the SMBIOS table";
    } else {
        source.unsupported = "no SMBIOS table (" + path + ")";
    }
    return source;
}

} // namespace MemoryModules
