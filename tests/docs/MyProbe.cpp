// The probe that the docs' blocks install as "my-probe.tst": a module of a
// user's own, with an identifier no bundled probe has.
#include "ulmora/IResultDatabase.h"
#include "ulmora/PluginKit.h"

namespace {

class MyProbe : public Ulmora::ITest {
public:
    uint32_t Run(Ulmora::IResultDatabase* db) override
    {
        db->AddString("my_probe.status", "ok");
        return 0;
    }
};

} // namespace

ULMORA_PROBE(MyProbe, "my-probe", 0x4D795072, 1);
