// firmware: how the machine boots (UEFI or legacy BIOS, Secure Boot), who
// made its firmware, board and product, and whether it is a virtual
// machine. Serial numbers and UUIDs are never read.
#include <cstdint>
#include <string>

#include "../support/InfoStatus.h"
#include "FirmwareInfo.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

class FirmwareTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        FirmwareProbe::Info info;
        try {
            FirmwareProbe::ReadOs(info);
            info.virtualMachine = FirmwareProbe::Hypervisor();
        } catch (...) {
            // Running out of memory while reading is no reason to fail the run.
            info.missing.push_back("read failed");
        }
        if (info.virtualMachine.empty())
            info.missing.push_back("no hypervisor check on this processor");
        info.firmwareDate = FirmwareProbe::IsoDate(info.firmwareDate);
        const struct {
            const char* key;
            const std::string& value;
        } keys[] = {
            {"firmware.boot_mode", info.bootMode},
            {"firmware.secure_boot.capable", info.secureBootCapable},
            {"firmware.secure_boot.enabled", info.secureBootEnabled},
            {"firmware.secure_boot.setup_mode", info.secureBootSetupMode},
            {"firmware.vendor", info.firmwareVendor},
            {"firmware.version", info.firmwareVersion},
            {"firmware.date", info.firmwareDate},
            {"firmware.smbios_version", info.smbiosVersion},
            {"firmware.virtual_machine", info.virtualMachine},
            {"board.vendor", info.boardVendor},
            {"board.name", info.boardName},
            {"product.vendor", info.productVendor},
            {"product.name", info.productName},
        };
        for (const auto& key : keys) {
            if (!key.value.empty())
                db->AddString(key.key, key.value.c_str());
        }
        db->AddString("firmware.status", InfoProbe::Status(info.missing).c_str());
        return 0;
    }
};

} // namespace

ULMORA_PROBE(FirmwareTest, "firmware", 1126, 1)
