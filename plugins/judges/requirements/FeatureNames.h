// The CPU feature names the requirements judge accepts in cpu_features:
// every word a supported system can list for the cpu probe's cpu.features.
// That is the Linux kernel's words (the "flags" line of /proc/cpuinfo on
// x86, "Features" on ARM), which the probe reports as they are, and which it
// also uses for the CPUID bits it reads on Windows. A name outside the list
// could never be present, so a profile that asks for it would fail every
// machine: the judge refuses it. docs/result-keys.md lists the same names.
#ifndef ULMORA_JUDGE_FEATURENAMES_H
#define ULMORA_JUDGE_FEATURENAMES_H

#include <cstring>

namespace RequirementsJudge {

// x86: the kernel's words, of current and earlier kernels.
const char* const kX86Features[] = {
    // CPUID 1 EDX
    "fpu", "vme", "de", "pse", "tsc", "msr", "pae", "mce", "cx8", "apic", "sep", "mtrr", "pge", "mca",
    "cmov", "pat", "pse36", "pn", "clflush", "dts", "acpi", "mmx", "fxsr", "sse", "sse2", "ss", "ht",
    "tm", "ia64", "pbe",
    // CPUID 0x80000001 EDX
    "syscall", "mp", "nx", "mmxext", "fxsr_opt", "pdpe1gb", "rdtscp", "lm", "3dnowext", "3dnow",
    // Transmeta
    "recovery", "longrun", "lrti",
    // Set by the kernel
    "cxmmx", "k6_mtrr", "cyrix_arr", "centaur_mcr", "k8", "k7", "p3", "p4", "constant_tsc", "up", "art",
    "arch_perfmon", "pebs", "bts", "rep_good", "acc_power", "nopl", "xtopology", "tsc_reliable",
    "nonstop_tsc", "cpuid", "extd_apicid", "amd_dcm", "aperfmperf", "rapl", "nonstop_tsc_s3",
    "tsc_known_freq", "eagerfpu", "11ap", "clflush_monitor", "sysenter32", "syscall32", "lfence_rdtsc",
    "mfence_rdtsc", "fxsave_leak", "always",
    // CPUID 1 ECX
    "pni", "pclmulqdq", "dtes64", "monitor", "ds_cpl", "vmx", "smx", "est", "tm2", "ssse3", "cid", "sdbg",
    "fma", "cx16", "xtpr", "pdcm", "pcid", "dca", "sse4_1", "sse4_2", "x2apic", "movbe", "popcnt",
    "tsc_deadline_timer", "aes", "xsave", "avx", "f16c", "rdrand", "hypervisor",
    // VIA, Centaur, Zhaoxin
    "rng", "rng_en", "ace", "ace_en", "ace2", "ace2_en", "phe", "phe_en", "pmm", "pmm_en",
    // CPUID 0x80000001 ECX
    "lahf_lm", "cmp_legacy", "svm", "extapic", "cr8_legacy", "abm", "sse4a", "misalignsse",
    "3dnowprefetch", "osvw", "ibs", "xop", "skinit", "wdt", "lwp", "fma4", "tce", "nodeid_msr", "tbm",
    "topoext", "perfctr_core", "perfctr_nb", "bpext", "ptsc", "perfctr_llc", "perfctr_l2", "mwaitx",
    // Set by the kernel, and mitigations
    "ring3mwait", "cpuid_fault", "cpb", "epb", "cat_l3", "cat_l2", "cdp_l3", "invpcid_single", "hw_pstate",
    "proc_feedback", "sme", "pti", "kaiser", "retpoline", "retpoline_amd", "intel_ppin", "cdp_l2", "ssbd",
    "mba", "sev", "ibrs", "ibpb", "stibp", "ibrs_enhanced", "sev_es", "intel_pt", "perfmon_v2", "xcompacted",
    "amd_lbr_v2", "user_shstk", "tdx_host_platform", "split_lock_detect", "cqm_llc", "cqm_occup_llc",
    "cqm_mbm_total", "cqm_mbm_local", "amd_ssbd", "virt_ssbd", "ls_cfg_ssbd", "zen", "zen1", "zen2",
    "zen3", "zen4", "zen5", "flush_l1d", "l1tf_pteinv", "use_ibpb", "use_ibrs_fw", "rsb_ctxsw",
    "amd_lbr_pmc_freeze", "sgx1", "sgx2", "sgx_edeccssa", "bhi_ctrl",
    // Virtualization
    "tpr_shadow", "vnmi", "flexpriority", "ept", "vpid", "vmmcall", "xenpv", "ept_ad", "vmcall",
    "vmw_vmmcall", "pvunlock", "vcpupreempt", "tdx_guest",
    // CPUID 7.0 EBX
    "fsgsbase", "tsc_adjust", "sgx", "bmi1", "hle", "avx2", "fdp_excptn_only", "smep", "bmi2", "erms",
    "invpcid", "rtm", "cqm", "mpx", "rdt_a", "avx512f", "avx512dq", "rdseed", "adx", "smap", "avx512ifma",
    "pcommit", "clflushopt", "clwb", "avx512pf", "avx512er", "avx512cd", "sha_ni", "avx512bw", "avx512vl",
    // CPUID 0xD.1 EAX
    "xsaveopt", "xsavec", "xgetbv1", "xsaves", "xfd",
    // CPUID 7.1 EAX
    "avx_vnni", "avx512_bf16", "cmpccxadd", "arch_perfmon_ext", "fzrm", "fsrs", "fsrc", "lkgs",
    "amx_fp16", "avx_ifma", "lam",
    // CPUID 0x80000008 EBX
    "clzero", "irperf", "xsaveerptr", "rdpru", "wbnoinvd", "amd_ibpb", "amd_ibrs", "amd_stibp",
    "amd_stibp_always_on", "amd_ppin", "amd_ssb_no", "cppc", "amd_psfd", "btc_no", "brs",
    // CPUID 6 EAX
    "dtherm", "ida", "arat", "pln", "pts", "hwp", "hwp_notify", "hwp_act_window", "hwp_epp",
    "hwp_pkg_req", "hwp_highest_perf_change", "hfi",
    // CPUID 0x8000000A EDX (AMD SVM)
    "npt", "lbrv", "svm_lock", "nrip_save", "tsc_scale", "vmcb_clean", "flushbyasid", "decodeassists",
    "pausefilter", "pfthreshold", "avic", "v_vmsave_vmload", "vgif", "x2avic", "v_spec_ctrl",
    "svme_addr_chk",
    // CPUID 7.0 ECX
    "avx512vbmi", "umip", "pku", "ospke", "waitpkg", "avx512_vbmi2", "gfni", "vaes", "vpclmulqdq",
    "avx512_vnni", "avx512_bitalg", "tme", "avx512_vpopcntdq", "la57", "rdpid", "bus_lock_detect",
    "cldemote", "movdiri", "movdir64b", "enqcmd", "sgx_lc",
    // CPUID 0x80000007 EBX
    "overflow_recov", "succor", "smca",
    // CPUID 7.0 EDX
    "avx512_4vnniw", "avx512_4fmaps", "fsrm", "avx512_vp2intersect", "srbds_ctrl", "md_clear",
    "rtm_always_abort", "tsx_force_abort", "serialize", "hybrid_cpu", "tsxldtrk", "pconfig", "arch_lbr",
    "ibt", "amx_bf16", "avx512_fp16", "amx_tile", "amx_int8", "arch_capabilities", "core_capabilities",
    // CPUID 0x8000001F EAX (AMD memory encryption)
    "sev_snp", "vm_page_flush", "sme_coherent", "debug_swap", "v_tsc_aux",
    // CPUID 0x80000021 EAX
    "no_nested_data_bp", "null_sel_clr_base", "autoibrs", "sbpb", "ibpb_brtype",
    "srso_no",
};

// ARM: the words of "Features" (64-bit and 32-bit kernels).
const char* const kArmFeatures[] = {
    "fp", "asimd", "evtstrm", "aes", "pmull", "sha1", "sha2", "crc32", "atomics", "fphp", "asimdhp",
    "cpuid", "asimdrdm", "jscvt", "fcma", "lrcpc", "dcpop", "sha3", "sm3", "sm4", "asimddp", "sha512",
    "sve", "asimdfhm", "dit", "uscat", "ilrcpc", "flagm", "ssbs", "sb", "paca", "pacg", "dcpodp", "sve2",
    "sveaes", "svepmull", "svebitperm", "svesha3", "svesm4", "flagm2", "frint", "svei8mm", "svef32mm",
    "svef64mm", "svebf16", "i8mm", "bf16", "dgh", "rng", "bti", "mte", "ecv", "afp", "rpres", "mte3", "sme",
    "sme_i16i64", "sme_f64f64", "sme_i8i32", "sme_f16f32", "sme_b16f32", "sme_f32f32", "sme_fa64", "wfxt",
    "ebf16", "sve_ebf16", "cssc", "rprfm", "sve2p1", "sme2", "sme2p1", "sme_i16i32", "sme_bi32i32",
    "sme_b16b16", "sme_f16f16", "mops", "hbc", "sve_b16b16", "lrcpc3", "lse128", "fpmr", "lut",
    "faminmax", "f8cvt", "f8fma", "f8dp4", "f8dp2", "f8e4m3", "f8e5m2", "sme_lutv2", "sme_f8f16",
    "sme_f8f32", "sme_sf8fma", "sme_sf8dp4", "sme_sf8dp2", "poe",
    // 32-bit
    "swp", "half", "thumb", "26bit", "fastmult", "fpa", "vfp", "edsp", "java", "iwmmxt", "crunch",
    "thumbee", "neon", "vfpv3", "vfpv3d16", "tls", "vfpv4", "idiva", "idivt", "vfpd32", "lpae",
};

// Other names for the kernel's words: what the cpu probe reported before it
// reported the kernel's own (a stored profile may hold them), and the names
// CPUID's documentation uses where the kernel's differ.
struct Alias {
    const char* name;
    const char* kernel;
};
const Alias kFeatureAliases[] = {
    {"sse3", "pni"},
    {"sha", "sha_ni"},
    {"avx512vnni", "avx512_vnni"},
    {"avx512vbmi2", "avx512_vbmi2"},
    {"avx512bitalg", "avx512_bitalg"},
    {"avx512vpopcntdq", "avx512_vpopcntdq"},
    {"avx512bf16", "avx512_bf16"},
    {"avx512fp16", "avx512_fp16"},
    {"avxvnni", "avx_vnni"},
    {"pclmul", "pclmulqdq"},
    {"sse4.1", "sse4_1"},
    {"sse4.2", "sse4_2"},
    {"lzcnt", "abm"},
};

// The kernel's word for `name` (lower case): itself, or what it is an alias
// of; null when no supported system lists it.
inline const char* KernelFeatureName(const char* name)
{
    for (const Alias& alias : kFeatureAliases)
        if (std::strcmp(alias.name, name) == 0)
            return alias.kernel;
    for (const char* known : kX86Features)
        if (std::strcmp(known, name) == 0)
            return known;
    for (const char* known : kArmFeatures)
        if (std::strcmp(known, name) == 0)
            return known;
    return nullptr;
}

} // namespace RequirementsJudge

#endif
