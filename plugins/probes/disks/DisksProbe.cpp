// disks: the physical storage devices (not the volumes on them) with model,
// size, kind and bus, and the disk that holds the program's folder.
#include <algorithm>
#include <cstdint>
#include <string>

#include "../support/InfoStatus.h"
#include "DisksInfo.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

// The program's disk, and for a requirement on disk size its size: the
// smallest when the volume spans several (a mirror holds no more than its
// smallest member). Size and kind are left out when a member is unknown.
void AddProgramDisk(Ulmora::IResultDatabase* db, const DisksProbe::Info& info)
{
    bool allKnown = !info.programDevices.empty(), sameKind = true;
    uint64_t smallest = UINT64_MAX;
    std::string kind;
    for (size_t p = 0; p < info.programDevices.size(); ++p) {
        db->AddString("disk.program.device", info.programDevices[p].c_str());
        const DisksProbe::Disk* found = nullptr;
        for (const DisksProbe::Disk& disk : info.disks)
            found = disk.name == info.programDevices[p] ? &disk : found;
        if (found == nullptr || !found->sized) {
            allKnown = false;
            continue;
        }
        smallest = std::min(smallest, found->size);
        if (p == 0)
            kind = found->kind;
        sameKind = sameKind && found->kind == kind;
    }
    if (allKnown)
        db->AddUInt64("disk.program.size_bytes", smallest);
    if (allKnown && sameKind && !kind.empty())
        db->AddString("disk.program.kind", kind.c_str());
}

class DisksTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        DisksProbe::Info info;
        try {
            DisksProbe::Read(info);
        } catch (...) {
            // Running out of memory while reading is no reason to fail the run.
            info.missing.push_back("read failed");
        }
        if (!info.listed) {
            // No count at all: "0 disks" would be an answer that looks right.
            db->AddString("disk.device.status", ("unsupported: " + info.unsupported).c_str());
            return 0;
        }
        db->AddUInt64("disk.device.count", static_cast<uint64_t>(info.disks.size()));
        for (size_t i = 0; i < info.disks.size(); ++i) {
            const DisksProbe::Disk& disk = info.disks[i];
            const unsigned n = static_cast<unsigned>(i);
            db->AddString("disk.device%u.name", disk.name.c_str(), n);
            if (!disk.model.empty())
                db->AddString("disk.device%u.model", disk.model.c_str(), n);
            if (disk.sized)
                db->AddUInt64("disk.device%u.size_bytes", disk.size, n);
            else
                info.missing.push_back("no size of " + disk.name);
            if (!disk.kind.empty())
                db->AddString("disk.device%u.kind", disk.kind.c_str(), n);
            else
                info.missing.push_back("no kind of " + disk.name);
            if (!disk.bus.empty())
                db->AddString("disk.device%u.bus", disk.bus.c_str(), n);
        }
        AddProgramDisk(db, info);
        db->AddString("disk.device.status", InfoProbe::Status(info.missing).c_str());
        return 0;
    }
};

} // namespace

ULMORA_PROBE(DisksTest, "disks", 1120, 1)
