// The processor's own description through CPUID, on x86 and x86_64 only.
#include <cstdlib>
#include <cstring>

#include "CpuInfo.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace CpuProbe {

namespace {

// Where CPUID keeps a feature's bit, under the name the Linux kernel gives
// it in /proc/cpuinfo, so that a profile reads the same on both systems;
// and which register state the OS must save for the feature to be usable.
// The kernel's own words that no CPUID bit holds (constant_tsc, rep_good)
// cannot be told here.
enum Register { k1C, k1D, k6A, k7B, k7C, k7D, k71A, kD1A, kE1C, kE1D, kE7B, kE8B, kRegisters };
enum State { kPlain, kYmm, kZmm, kTiles };
struct Feature {
    const char* name;
    Register reg;
    unsigned bit;
    State state;
};
const Feature kFeatures[] = {
    // Leaf 1 EDX
    {"fpu", k1D, 0, kPlain}, {"vme", k1D, 1, kPlain}, {"de", k1D, 2, kPlain}, {"pse", k1D, 3, kPlain},
    {"tsc", k1D, 4, kPlain}, {"msr", k1D, 5, kPlain}, {"pae", k1D, 6, kPlain}, {"mce", k1D, 7, kPlain},
    {"cx8", k1D, 8, kPlain}, {"apic", k1D, 9, kPlain}, {"sep", k1D, 11, kPlain}, {"mtrr", k1D, 12, kPlain},
    {"pge", k1D, 13, kPlain}, {"mca", k1D, 14, kPlain}, {"cmov", k1D, 15, kPlain}, {"pat", k1D, 16, kPlain},
    {"pse36", k1D, 17, kPlain}, {"pn", k1D, 18, kPlain}, {"clflush", k1D, 19, kPlain}, {"dts", k1D, 21, kPlain},
    {"acpi", k1D, 22, kPlain}, {"mmx", k1D, 23, kPlain}, {"fxsr", k1D, 24, kPlain}, {"sse", k1D, 25, kPlain},
    {"sse2", k1D, 26, kPlain}, {"ss", k1D, 27, kPlain}, {"ht", k1D, 28, kPlain}, {"tm", k1D, 29, kPlain},
    {"ia64", k1D, 30, kPlain}, {"pbe", k1D, 31, kPlain},
    // Leaf 1 ECX
    {"pni", k1C, 0, kPlain}, {"pclmulqdq", k1C, 1, kPlain}, {"dtes64", k1C, 2, kPlain},
    {"monitor", k1C, 3, kPlain}, {"ds_cpl", k1C, 4, kPlain}, {"vmx", k1C, 5, kPlain}, {"smx", k1C, 6, kPlain},
    {"est", k1C, 7, kPlain}, {"tm2", k1C, 8, kPlain}, {"ssse3", k1C, 9, kPlain}, {"cid", k1C, 10, kPlain},
    {"sdbg", k1C, 11, kPlain}, {"fma", k1C, 12, kYmm}, {"cx16", k1C, 13, kPlain}, {"xtpr", k1C, 14, kPlain},
    {"pdcm", k1C, 15, kPlain}, {"pcid", k1C, 17, kPlain}, {"dca", k1C, 18, kPlain},
    {"sse4_1", k1C, 19, kPlain}, {"sse4_2", k1C, 20, kPlain}, {"x2apic", k1C, 21, kPlain},
    {"movbe", k1C, 22, kPlain}, {"popcnt", k1C, 23, kPlain}, {"tsc_deadline_timer", k1C, 24, kPlain},
    {"aes", k1C, 25, kPlain}, {"xsave", k1C, 26, kPlain}, {"avx", k1C, 28, kYmm}, {"f16c", k1C, 29, kYmm},
    {"rdrand", k1C, 30, kPlain}, {"hypervisor", k1C, 31, kPlain},
    // Leaf 6 EAX
    {"dtherm", k6A, 0, kPlain}, {"ida", k6A, 1, kPlain}, {"arat", k6A, 2, kPlain}, {"pln", k6A, 4, kPlain},
    {"pts", k6A, 6, kPlain}, {"hwp", k6A, 7, kPlain}, {"hwp_notify", k6A, 8, kPlain},
    {"hwp_act_window", k6A, 9, kPlain}, {"hwp_epp", k6A, 10, kPlain}, {"hwp_pkg_req", k6A, 11, kPlain},
    {"hfi", k6A, 19, kPlain},
    // Leaf 7 EBX
    {"fsgsbase", k7B, 0, kPlain}, {"tsc_adjust", k7B, 1, kPlain}, {"sgx", k7B, 2, kPlain},
    {"bmi1", k7B, 3, kPlain}, {"hle", k7B, 4, kPlain}, {"avx2", k7B, 5, kYmm}, {"smep", k7B, 7, kPlain},
    {"bmi2", k7B, 8, kPlain}, {"erms", k7B, 9, kPlain}, {"invpcid", k7B, 10, kPlain}, {"rtm", k7B, 11, kPlain},
    {"cqm", k7B, 12, kPlain}, {"mpx", k7B, 14, kPlain}, {"rdt_a", k7B, 15, kPlain},
    {"avx512f", k7B, 16, kZmm}, {"avx512dq", k7B, 17, kZmm}, {"rdseed", k7B, 18, kPlain},
    {"adx", k7B, 19, kPlain}, {"smap", k7B, 20, kPlain}, {"avx512ifma", k7B, 21, kZmm},
    {"clflushopt", k7B, 23, kPlain}, {"clwb", k7B, 24, kPlain}, {"intel_pt", k7B, 25, kPlain},
    {"avx512pf", k7B, 26, kZmm}, {"avx512er", k7B, 27, kZmm}, {"avx512cd", k7B, 28, kZmm},
    {"sha_ni", k7B, 29, kPlain}, {"avx512bw", k7B, 30, kZmm}, {"avx512vl", k7B, 31, kZmm},
    // Leaf 7 ECX
    {"avx512vbmi", k7C, 1, kZmm}, {"umip", k7C, 2, kPlain}, {"pku", k7C, 3, kPlain},
    {"ospke", k7C, 4, kPlain}, {"waitpkg", k7C, 5, kPlain}, {"avx512_vbmi2", k7C, 6, kZmm},
    {"gfni", k7C, 8, kPlain}, {"vaes", k7C, 9, kYmm}, {"vpclmulqdq", k7C, 10, kYmm},
    {"avx512_vnni", k7C, 11, kZmm}, {"avx512_bitalg", k7C, 12, kZmm}, {"tme", k7C, 13, kPlain},
    {"avx512_vpopcntdq", k7C, 14, kZmm}, {"la57", k7C, 16, kPlain}, {"rdpid", k7C, 22, kPlain},
    {"bus_lock_detect", k7C, 24, kPlain}, {"cldemote", k7C, 25, kPlain}, {"movdiri", k7C, 27, kPlain},
    {"movdir64b", k7C, 28, kPlain}, {"enqcmd", k7C, 29, kPlain}, {"sgx_lc", k7C, 30, kPlain},
    // Leaf 7 EDX
    {"avx512_4vnniw", k7D, 2, kZmm}, {"avx512_4fmaps", k7D, 3, kZmm}, {"fsrm", k7D, 4, kPlain},
    {"avx512_vp2intersect", k7D, 8, kZmm}, {"srbds_ctrl", k7D, 9, kPlain}, {"md_clear", k7D, 10, kPlain},
    {"rtm_always_abort", k7D, 11, kPlain}, {"tsx_force_abort", k7D, 13, kPlain},
    {"serialize", k7D, 14, kPlain}, {"hybrid_cpu", k7D, 15, kPlain}, {"tsxldtrk", k7D, 16, kPlain},
    {"pconfig", k7D, 18, kPlain}, {"arch_lbr", k7D, 19, kPlain}, {"ibt", k7D, 20, kPlain},
    {"amx_bf16", k7D, 22, kTiles}, {"avx512_fp16", k7D, 23, kZmm}, {"amx_tile", k7D, 24, kTiles},
    {"amx_int8", k7D, 25, kTiles}, {"flush_l1d", k7D, 28, kPlain}, {"arch_capabilities", k7D, 29, kPlain},
    {"core_capabilities", k7D, 30, kPlain},
    // Leaf 7 subleaf 1 EAX
    {"avx_vnni", k71A, 4, kYmm}, {"avx512_bf16", k71A, 5, kZmm}, {"cmpccxadd", k71A, 7, kPlain},
    {"arch_perfmon_ext", k71A, 8, kPlain}, {"fzrm", k71A, 10, kPlain}, {"fsrs", k71A, 11, kPlain},
    {"fsrc", k71A, 12, kPlain}, {"lkgs", k71A, 18, kPlain}, {"amx_fp16", k71A, 21, kTiles},
    {"avx_ifma", k71A, 23, kYmm}, {"lam", k71A, 26, kPlain},
    // Leaf 0xD subleaf 1 EAX
    {"xsaveopt", kD1A, 0, kPlain}, {"xsavec", kD1A, 1, kPlain}, {"xgetbv1", kD1A, 2, kPlain},
    {"xsaves", kD1A, 3, kPlain}, {"xfd", kD1A, 4, kPlain},
    // Leaf 0x80000001 ECX
    {"lahf_lm", kE1C, 0, kPlain}, {"cmp_legacy", kE1C, 1, kPlain}, {"svm", kE1C, 2, kPlain},
    {"extapic", kE1C, 3, kPlain}, {"cr8_legacy", kE1C, 4, kPlain}, {"abm", kE1C, 5, kPlain},
    {"sse4a", kE1C, 6, kPlain}, {"misalignsse", kE1C, 7, kPlain}, {"3dnowprefetch", kE1C, 8, kPlain},
    {"osvw", kE1C, 9, kPlain}, {"ibs", kE1C, 10, kPlain}, {"xop", kE1C, 11, kYmm},
    {"skinit", kE1C, 12, kPlain}, {"wdt", kE1C, 13, kPlain}, {"lwp", kE1C, 15, kPlain},
    {"fma4", kE1C, 16, kYmm}, {"tce", kE1C, 17, kPlain}, {"nodeid_msr", kE1C, 19, kPlain},
    {"tbm", kE1C, 21, kPlain}, {"topoext", kE1C, 22, kPlain}, {"perfctr_core", kE1C, 23, kPlain},
    {"perfctr_nb", kE1C, 24, kPlain}, {"bpext", kE1C, 26, kPlain}, {"ptsc", kE1C, 27, kPlain},
    {"perfctr_llc", kE1C, 28, kPlain}, {"mwaitx", kE1C, 29, kPlain},
    // Leaf 0x80000001 EDX
    {"syscall", kE1D, 11, kPlain}, {"mp", kE1D, 19, kPlain}, {"nx", kE1D, 20, kPlain},
    {"mmxext", kE1D, 22, kPlain}, {"fxsr_opt", kE1D, 25, kPlain}, {"pdpe1gb", kE1D, 26, kPlain},
    {"rdtscp", kE1D, 27, kPlain}, {"lm", kE1D, 29, kPlain}, {"3dnowext", kE1D, 30, kPlain},
    {"3dnow", kE1D, 31, kPlain},
    // Leaf 0x80000007 EBX
    {"overflow_recov", kE7B, 0, kPlain}, {"succor", kE7B, 1, kPlain}, {"smca", kE7B, 3, kPlain},
    // Leaf 0x80000008 EBX
    {"clzero", kE8B, 0, kPlain}, {"irperf", kE8B, 1, kPlain}, {"xsaveerptr", kE8B, 2, kPlain},
    {"rdpru", kE8B, 4, kPlain}, {"wbnoinvd", kE8B, 9, kPlain}, {"amd_ibpb", kE8B, 12, kPlain},
    {"amd_ibrs", kE8B, 14, kPlain}, {"amd_stibp", kE8B, 15, kPlain}, {"amd_ppin", kE8B, 23, kPlain},
    {"amd_ssbd", kE8B, 24, kPlain}, {"virt_ssbd", kE8B, 25, kPlain}, {"amd_ssb_no", kE8B, 26, kPlain},
    {"cppc", kE8B, 27, kPlain},
};

} // namespace

std::vector<std::string> FeatureNames()
{
    std::vector<std::string> names;
    for (const Feature& feature : kFeatures)
        names.push_back(feature.name);
    return names;
}

double BrandFrequency(const std::string& model)
{
    const size_t at = model.rfind('@');
    if (at == std::string::npos)
        return 0;
    char* end = nullptr;
    const double value = std::strtod(model.c_str() + at + 1, &end);
    if (end == nullptr || value <= 0)
        return 0;
    while (*end == ' ')
        ++end;
    if (std::strncmp(end, "GHz", 3) == 0)
        return value * 1e9;
    if (std::strncmp(end, "MHz", 3) == 0)
        return value * 1e6;
    return 0;
}

#if defined(__i386__) || defined(__x86_64__)

namespace {

struct Registers {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

Registers Leaf(unsigned leaf, unsigned subleaf = 0)
{
    Registers r;
    __cpuid_count(leaf, subleaf, r.a, r.b, r.c, r.d);
    return r;
}

// The state components the OS saves on a context switch (XCR0): AVX is
// usable only when the OS saves the YMM registers, AVX-512 only with ZMM.
unsigned long long EnabledStates()
{
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

std::string Trimmed(const char* text)
{
    std::string s(text);
    const size_t first = s.find_first_not_of(' ');
    const size_t last = s.find_last_not_of(' ');
    if (first == std::string::npos)
        return "";
    s = s.substr(first, last - first + 1);
    // Some brand strings pad between words too.
    std::string out;
    for (char c : s) {
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    }
    return out;
}

} // namespace

bool ReadCpuId(Info& info)
{
    if (__get_cpuid_max(0, nullptr) == 0)
        return false;
    const Registers zero = Leaf(0);
    const unsigned maxLeaf = zero.a;
    char vendor[13] = {};
    std::memcpy(vendor, &zero.b, 4);
    std::memcpy(vendor + 4, &zero.d, 4);
    std::memcpy(vendor + 8, &zero.c, 4);
    info.vendor = vendor;

    const unsigned maxExtended = Leaf(0x80000000).a;
    if (maxExtended >= 0x80000004) {
        char brand[49] = {};
        for (unsigned i = 0; i < 3; ++i) {
            const Registers r = Leaf(0x80000002 + i);
            std::memcpy(brand + 16 * i, &r, 16);
        }
        info.model = Trimmed(brand);
    }

    const Registers one = maxLeaf >= 1 ? Leaf(1) : Registers();
    const Registers six = maxLeaf >= 6 ? Leaf(6) : Registers();
    const Registers seven = maxLeaf >= 7 ? Leaf(7) : Registers();
    const Registers sevenOne = maxLeaf >= 7 && seven.a >= 1 ? Leaf(7, 1) : Registers();
    const Registers xsave = maxLeaf >= 0xD ? Leaf(0xD, 1) : Registers();
    const Registers extended = maxExtended >= 0x80000001 ? Leaf(0x80000001) : Registers();
    const Registers power = maxExtended >= 0x80000007 ? Leaf(0x80000007) : Registers();
    const Registers address = maxExtended >= 0x80000008 ? Leaf(0x80000008) : Registers();
    const bool osSaves = (one.c >> 27) & 1;
    const unsigned long long states = osSaves ? EnabledStates() : 0;
    const bool ymm = (states & 0x6) == 0x6;
    const bool zmm = ymm && (states & 0xE0) == 0xE0;
    const bool tiles = (states & 0x60000) == 0x60000;

    unsigned registers[kRegisters] = {};
    registers[k1C] = one.c;
    registers[k1D] = one.d;
    registers[k6A] = six.a;
    registers[k7B] = seven.b;
    registers[k7C] = seven.c;
    registers[k7D] = seven.d;
    registers[k71A] = sevenOne.a;
    registers[kD1A] = xsave.a;
    registers[kE1C] = extended.c;
    registers[kE1D] = extended.d;
    registers[kE7B] = power.b;
    registers[kE8B] = address.b;
    for (const Feature& feature : kFeatures) {
        const bool usable = feature.state == kPlain || (feature.state == kYmm && ymm) ||
                            (feature.state == kZmm && zmm) || (feature.state == kTiles && tiles);
        if (usable && ((registers[feature.reg] >> feature.bit) & 1))
            info.features.push_back(feature.name);
    }

    // Leaf 0x16 names base and maximum frequency in MHz on newer Intel
    // processors; elsewhere an Intel brand string ends in "@ 2.40GHz".
    if (maxLeaf >= 0x16) {
        const Registers freq = Leaf(0x16);
        if ((freq.a & 0xFFFF) != 0)
            info.baseHertz = (freq.a & 0xFFFF) * 1e6;
        if ((freq.b & 0xFFFF) != 0)
            info.maxHertz = (freq.b & 0xFFFF) * 1e6;
    }
    if (info.baseHertz == 0)
        info.baseHertz = BrandFrequency(info.model);
    return true;
}

#else

bool ReadCpuId(Info&)
{
    return false;
}

#endif

} // namespace CpuProbe
