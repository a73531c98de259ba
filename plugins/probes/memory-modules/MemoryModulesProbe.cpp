// memory-modules: the memory modules in the machine's slots, from the
// firmware's SMBIOS table (memory device structures, type 17): size, type,
// speeds, form factor and where each sits. Serial numbers and asset tags
// are never read.
#include <cstdint>
#include <map>
#include <string>

#include "../support/InfoStatus.h"
#include "SmbiosSource.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

class MemoryModulesTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        MemoryModules::Source source;
        std::vector<Smbios::MemoryDevice> devices;
        std::vector<std::string> problems;
        try {
            source = MemoryModules::ReadTable();
            if (source.read)
                devices = Smbios::ReadMemoryDevices(source.table, &problems);
        } catch (...) {
            // Running out of memory while reading is no reason to fail the run.
            source.read = false;
            source.partial = "read failed";
        }
        if (!source.unsupported.empty()) {
            db->AddString("memory.module.status", ("unsupported: " + source.unsupported).c_str());
            return 0;
        }
        if (!source.read) {
            db->AddString("memory.module.status", ("partial: " + source.partial).c_str());
            return 0;
        }
        // A table without memory devices (Wine builds one) says nothing
        // about the modules: no count of 0 that would read as an answer.
        if (devices.empty() && problems.empty() && source.table.problems.empty()) {
            db->AddString("memory.module.status", "unsupported: the SMBIOS table lists no memory devices");
            return 0;
        }
        // The first damage found says the most; the rest are counted.
        std::vector<std::string> missing;
        problems.insert(problems.begin(), source.table.problems.begin(), source.table.problems.end());
        if (!problems.empty())
            missing.push_back("damaged SMBIOS table: " + problems.front() +
                              (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : ""));

        // Facts a module lacks, counted over the modules, in this order.
        const char* const kLacks[] = {"size", "type", "speed", "form factor", "locator"};
        std::map<std::string, int> lacking;
        uint64_t installed = 0;
        for (const Smbios::MemoryDevice& device : devices)
            installed += device.installed ? 1 : 0;
        db->AddUInt64("memory.module.count", installed);
        db->AddUInt64("memory.slot.count", devices.size());
        uint64_t index = 0;
        for (const Smbios::MemoryDevice& device : devices) {
            if (!device.installed)
                continue;
            const std::string prefix = "memory.module" + std::to_string(index++) + ".";
            if (device.sizeKnown)
                db->AddUInt64((prefix + "size_bytes").c_str(), device.sizeBytes);
            else
                ++lacking["size"];
            const struct {
                const char* name;
                const std::string& value;
                const char* lack;
            } texts[] = {
                {"type", device.type, "type"},
                {"form_factor", device.formFactor, "form factor"},
                {"locator", device.locator, "locator"},
                {"bank_locator", device.bankLocator, nullptr},
                {"manufacturer", device.manufacturer, nullptr},
                {"part_number", device.partNumber, nullptr},
            };
            for (const auto& text : texts) {
                if (!text.value.empty())
                    db->AddString((prefix + text.name).c_str(), text.value.c_str());
                else if (text.lack != nullptr)
                    ++lacking[text.lack];
            }
            if (device.speed != 0)
                db->AddUInt64((prefix + "speed_transfers_per_second").c_str(), device.speed * 1000000ull);
            else
                ++lacking["speed"];
            if (device.configuredSpeed != 0)
                db->AddUInt64((prefix + "configured_speed_transfers_per_second").c_str(),
                              device.configuredSpeed * 1000000ull);
        }
        for (const char* lack : kLacks) {
            const auto found = lacking.find(lack);
            if (found != lacking.end())
                missing.push_back("no " + std::string(lack) + " for " + std::to_string(found->second) +
                                  (found->second == 1 ? " module" : " modules"));
        }
        db->AddString("memory.module.status", InfoProbe::Status(missing).c_str());
        return 0;
    }
};

} // namespace

ULMORA_PROBE(MemoryModulesTest, "memory-modules", 1128, 1)
