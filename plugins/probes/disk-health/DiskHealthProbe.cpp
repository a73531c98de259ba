// disk-health: what each disk the disks probe listed says of its own health
// (NVMe health log page, ATA SMART), under that probe's numbering.
#include <cstdint>
#include <string>
#include <vector>

#include "../support/AtaSmart.h"
#include "../support/InfoStatus.h"
#include "../support/NvmeHealth.h"
#include "DiskHealthOs.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

using DiskHealthProbe::Answer;
using DiskHealthProbe::Protocol;
using DiskHealthProbe::Target;

std::string Text(const Ulmora::IResultDatabase* db, const std::string& key)
{
    return db->GetValueCount("%s", key.c_str()) > 0 ? db->GetString("%s", 0, key.c_str()) : std::string();
}

void AddNvme(Ulmora::IResultDatabase* db, unsigned n, const Answer& answer, std::vector<std::string>& missing,
             const std::string& name)
{
    NvmeHealth::Page page;
    std::string error;
    if (!NvmeHealth::Parse(answer.data.data(), answer.data.size(), &page, &error)) {
        missing.push_back("no health of " + name + " (" + error + ")");
        return;
    }
    const std::string reason = NvmeHealth::FailingReason(page);
    db->AddString("disk.device%u.health", reason.empty() ? "ok" : "failing", n);
    if (!reason.empty())
        db->AddString("disk.device%u.health_reason", reason.c_str(), n);
    db->AddUInt64("disk.device%u.power_on_seconds", NvmeHealth::PowerOnSeconds(page), n);
    db->AddUInt64("disk.device%u.media_errors_count", page.mediaErrors, n);
    db->AddDouble("disk.device%u.percentage_used_ratio", page.percentageUsed / 100.0, n);
    db->AddDouble("disk.device%u.available_spare_ratio", page.availableSparePercent / 100.0, n);
    if (page.hasTemperature)
        db->AddDouble("disk.device%u.temperature_celsius", page.temperatureCelsius, n);
}

void AddAta(Ulmora::IResultDatabase* db, unsigned n, const Answer& answer, std::vector<std::string>& missing,
            const std::string& name)
{
    AtaSmart::Data data;
    std::string error;
    if (!AtaSmart::Parse(answer.data.data(), answer.data.size(), &data, &error)) {
        missing.push_back("no health of " + name + " (" + error + ")");
        return;
    }
    // Failing when the drive says a threshold is exceeded, or when it has
    // sectors it can no longer read (pending or uncorrectable): data is
    // being lost even while the drive's own verdict still reads good.
    const AtaSmart::Verdict verdict = answer.haveVerdict ? AtaSmart::ReturnStatus(answer.lbaMid, answer.lbaHigh)
                                                         : AtaSmart::Verdict::Unknown;
    const uint64_t pending = AtaSmart::RawOr(data, AtaSmart::kPendingSectors, 0);
    const uint64_t uncorrectable = AtaSmart::RawOr(data, AtaSmart::kUncorrectableSectors, 0);
    std::string reason;
    if (verdict == AtaSmart::Verdict::ThresholdExceeded)
        reason = "the drive reports a threshold exceeded";
    if (pending + uncorrectable > 0)
        reason += (reason.empty() ? "" : ", ") + std::to_string(pending + uncorrectable) + " unreadable sectors";
    if (!reason.empty()) {
        db->AddString("disk.device%u.health", "failing", n);
        db->AddString("disk.device%u.health_reason", reason.c_str(), n);
    } else if (verdict == AtaSmart::Verdict::Good) {
        db->AddString("disk.device%u.health", "ok", n);
    } else {
        missing.push_back("no verdict of " + name);
    }
    uint64_t hours = 0;
    if (AtaSmart::PowerOnHours(data, &hours))
        db->AddUInt64("disk.device%u.power_on_seconds", hours * 3600, n);
    if (AtaSmart::Find(data, AtaSmart::kPendingSectors) || AtaSmart::Find(data, AtaSmart::kUncorrectableSectors))
        db->AddUInt64("disk.device%u.media_errors_count", pending + uncorrectable, n);
    if (AtaSmart::Find(data, AtaSmart::kReallocatedSectors))
        db->AddUInt64("disk.device%u.reallocated_sectors_count",
                      AtaSmart::RawOr(data, AtaSmart::kReallocatedSectors, 0), n);
    int celsius = 0;
    if (AtaSmart::TemperatureCelsius(data, &celsius))
        db->AddDouble("disk.device%u.temperature_celsius", static_cast<double>(celsius), n);
}

class DiskHealthTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        std::string status;
        try {
            status = Ask(db);
        } catch (...) {
            status = "partial: read failed";
        }
        db->AddString("disk.health.status", status.c_str());
        return 0;
    }

private:
    static std::string Ask(Ulmora::IResultDatabase* db)
    {
        if (db->GetValueCount("disk.device.count") == 0)
            return "unsupported: the disks probe listed no disks";
        const uint64_t count = db->GetUInt64("disk.device.count", 0);
        if (count == 0)
            return "unsupported: no disks";
        const std::string unavailable = DiskHealthProbe::Unavailable();
        if (!unavailable.empty())
            return "unsupported: " + unavailable;
        std::vector<std::string> missing;
        std::vector<std::string> silent;  // disks with no health interface
        unsigned asked = 0;
        for (unsigned n = 0; n < count && n < 1024; ++n) {
            const std::string prefix = "disk.device" + std::to_string(n);
            Target target;
            target.name = Text(db, prefix + ".name");
            target.kind = Text(db, prefix + ".kind");
            target.bus = Text(db, prefix + ".bus");
            if (target.name.empty())
                continue;
            Answer answer;
            DiskHealthProbe::Ask(target, answer);
            if (answer.protocol == Protocol::None) {
                silent.push_back(target.name + (target.kind.empty() ? "" : " is " + target.kind));
                continue;
            }
            ++asked;
            if (!answer.answered) {
                missing.push_back("no answer from " + target.name + " (" + answer.error + ")");
                continue;
            }
            if (answer.protocol == Protocol::Nvme)
                AddNvme(db, n, answer, missing, target.name);
            else
                AddAta(db, n, answer, missing, target.name);
        }
        if (asked == 0) {
            std::string list;
            for (const std::string& entry : silent)
                list += (list.empty() ? "" : ", ") + entry;
            return "unsupported: no disk with a health interface (" + list + ")";
        }
        return InfoProbe::Status(missing);
    }
};

} // namespace

ULMORA_PROBE(DiskHealthTest, "disk-health", 1121, 1, {1120, "the disks to ask"})
