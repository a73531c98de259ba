// Where the memory-modules probe gets the SMBIOS table on each OS.
#ifndef ULMORA_PROBE_SMBIOSSOURCE_H
#define ULMORA_PROBE_SMBIOSSOURCE_H

#include <string>

#include "../support/Smbios.h"

namespace MemoryModules {

struct Source {
    Smbios::Table table;
    bool read = false;        // the table was read (it may still be damaged)
    std::string unsupported;  // no table on this machine: why
    std::string partial;      // a table that could not be read: why
};

// Never throws.
Source ReadTable();

} // namespace MemoryModules

#endif
