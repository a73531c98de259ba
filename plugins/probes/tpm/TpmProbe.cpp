// tpm: whether the machine has a Trusted Platform Module, which version of
// the standard it speaks, and who made it where the OS says.
#include <cstdint>
#include <string>

#include "../support/InfoStatus.h"
#include "TpmInfo.h"
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

class TpmTest : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        TpmProbe::Info info;
        try {
            TpmProbe::Read(info);
        } catch (...) {
            // Running out of memory while reading is no reason to fail the run.
            info.missing.push_back("read failed");
        }
        if (!info.unsupported.empty()) {
            db->AddString("tpm.status", ("unsupported: " + info.unsupported).c_str());
            return 0;
        }
        if (!info.present.empty())
            db->AddString("tpm.present", info.present.c_str());
        if (!info.version.empty())
            db->AddString("tpm.version", info.version.c_str());
        if (!info.manufacturer.empty())
            db->AddString("tpm.manufacturer", info.manufacturer.c_str());
        db->AddString("tpm.status", InfoProbe::Status(info.missing).c_str());
        return 0;
    }
};

} // namespace

ULMORA_PROBE(TpmTest, "tpm", 1127, 1)
