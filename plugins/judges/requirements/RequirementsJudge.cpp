// requirements: answers whether the machine meets a profile, and why.
//
// Every requirement has a minimum and a recommended threshold (0 = not
// required), kept as settings in the judge's list and restored from
// HKEY_CURRENT_USER\Software\Ulmora\Judges\Requirements before each verdict;
// when that store cannot be read, the judge gives no verdict (answer 3).
// Every requirement is evaluated and published as a finding; the answer
// follows the monitoring-plugin convention (see docs/judges.md). A verdict
// on a figure measured while the machine was busy says so.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "../support/MeasuredFigures.h"
#include "FeatureNames.h"
#include "ulmora/PluginKitStore.h"
#include "ulmora/Ulmora.h"

namespace {

using Ulmora::Kit::Finding;

// The judge's numeric identifier, passed to ULMORA_JUDGE at the end of the file together with the
// name "requirements".
const uint32_t kRequirementsJudge = 2102;

// Interpret does not rank these by number: a missed minimum (2) is chosen over an unmeasured
// requirement (3), which is chosen over a missed recommendation (1). kNotMeasured is also the
// answer whenever no verdict could be reached at all, through Fail or NotJudged.
enum Answer : uint32_t { kAllMet = 0, kBelowRecommended = 1, kBelowMinimum = 2, kNotMeasured = 3 };

// A binary gibibyte, so the default memory minimum 4 * kGiB is 4294967296 bytes.
const double kGiB = 1024.0 * 1024.0 * 1024.0;

// How a threshold is compared. Sizes and speeds get the tolerance; counts
// and bits are exact, since a machine has 4 CPUs or it has not.
enum class Kind { Count, Bits, Amount, Version };

// One row of the threshold tables. Each row becomes two float settings in the published list
// (minimum and recommended) and one finding; a threshold of 0 means that tier is not required.
struct Requirement {
    const char* key;      // the finding's key
    const char* label;    // for people
    const char* source;   // the result key
    const char* unit;     // the unit word of the values
    Kind kind;
    // Kept as double here but published as float settings, so each default passes through
    // static_cast<float> in the constructor.
    double minimum;       // defaults: a modest desktop application
    double recommended;
    // The probe's status key, quoted when the figure is missing.
    const char* statusKey = nullptr;
};

// Settings identifiers come from a row's position, counted across this table and
// kMoreRequirements: row n (from 0) gets 2n+1 for its minimum and 2n+2 for its recommended value.
// Moving or inserting a row therefore renumbers every later setting.
const Requirement kRequirements[] = {
    {"cpu.logical", "Logical CPUs", "cpu.logical_count", "count", Kind::Count, 2, 4},
    {"cpu.physical", "Physical cores", "cpu.physical_count", "count", Kind::Count, 0, 0},
    {"memory.total", "Physical memory", "memory.total_bytes", "bytes", Kind::Amount, 4 * kGiB, 8 * kGiB},
    {"storage.program.available", "Available space on the program volume",
     "storage.program.available_bytes", "bytes", Kind::Amount, 10 * kGiB, 50 * kGiB},
    {"storage.temp.available", "Available space on the temporary volume",
     "storage.temp.available_bytes", "bytes", Kind::Amount, 0, 0},
    {"compute.integer.single_thread", "Integer compute, one thread",
     "compute.integer.single_thread_ops_per_second", "ops_per_second", Kind::Amount, 0, 0},
    {"compute.float.single_thread", "Floating-point compute, one thread",
     "compute.float.single_thread_ops_per_second", "ops_per_second", Kind::Amount, 0, 0},
    {"compute.integer.multi_thread", "Integer compute, all CPUs",
     "compute.integer.multi_thread_ops_per_second", "ops_per_second", Kind::Amount, 0, 0},
    {"compute.float.multi_thread", "Floating-point compute, all CPUs",
     "compute.float.multi_thread_ops_per_second", "ops_per_second", Kind::Amount, 0, 0},
    {"memory.bandwidth", "Memory bandwidth (triad)", "memory.bandwidth.triad_bytes_per_second",
     "bytes_per_second", Kind::Amount, 0, 0},
    {"disk.sequential_write", "Disk sequential write", "disk.sequential_write_bytes_per_second",
     "bytes_per_second", Kind::Amount, 0, 0},
    {"system.process.bits", "Process bits", "system.process.bits", "bits", Kind::Bits, 0, 0},
};

// Added later, and published after the CPU features so that the findings of
// the first table keep their places. Off by default, like every newer kind,
// so that a stored or default profile keeps its verdict.
const Requirement kMoreRequirements[] = {
    {"cpu.max_frequency", "CPU highest frequency", "cpu.max_frequency_hertz", "hertz", Kind::Amount, 0, 0,
     "cpu.status"},
    {"cpu.base_frequency", "CPU base frequency", "cpu.base_frequency_hertz", "hertz", Kind::Amount, 0, 0,
     "cpu.status"},
    {"disk.program.size", "Size of the disk holding the program", "disk.program.size_bytes", "bytes",
     Kind::Amount, 0, 0, "disk.device.status"},
    {"tpm.version", "TPM version", "tpm.version", "", Kind::Version, 0, 0, "tpm.status"},
};

// A machine sold as 4 GB shows 3.8 to 3.9 GiB of usable memory (firmware and
// graphics keep the rest), and volumes are sold in decimal units: 5 % keeps
// such machines from failing a threshold they meet in the shop.
const float kDefaultTolerance = 0.05f;

// Settings identifiers: two per requirement from 1, then these.
const uint32_t kToleranceID = 100;
// The 16 threshold rows use identifiers 1 to 32; with two per row, at most 49 rows fit below
// kToleranceID. The newer kinds start at 110 (kFirstFlagID).
const uint32_t kFeaturesID = 101;

// Why a threshold value is refused, or null when it is acceptable.
const char* ValueProblem(Kind kind, double value)
{
    // Checked first because NaN compares false with everything: for an Amount it would pass both
    // the negative test and the whole-number test below.
    if (!std::isfinite(value))
        return "not a number";
    if (value < 0)
        return "negative";
    // A count such as 2.5 CPUs is refused; Amount and Version values may have fractions.
    if ((kind == Kind::Count || kind == Kind::Bits) && value != std::floor(value))
        return "not a whole number";
    // 0 keeps its usual meaning of "not required", so it is accepted beside 32 and 64.
    if (kind == Kind::Bits && value != 0 && value != 32 && value != 64)
        return "process bits must be 0, 32 or 64";
    // Versions are compared as plain numbers, so 1.2 and 2.0 are accepted and 2.0 outranks 1.2.
    if (kind == Kind::Version && value > 100)
        return "no TPM version is above 100";
    return nullptr;
}

// Why a pair of thresholds is refused, or null.
const char* PairProblem(Kind kind, double minimum, double recommended)
{
    // Each value is checked on its own first, so a pair with a bad value reports that value's
    // problem rather than the order.
    if (const char* problem = ValueProblem(kind, minimum))
        return problem;
    if (const char* problem = ValueProblem(kind, recommended))
        return problem;
    // A recommended value of 0 means no recommendation, so minimum 8 with recommended 0 passes, as
    // does minimum 0 with recommended 8; minimum 8 with recommended 4 is refused.
    if (recommended != 0 && recommended < minimum)
        return "recommended below minimum";
    return nullptr;
}

// Refuses a threshold that makes no sense, seen together with its partner.
class ThresholdValidator : public ParameterValidatorTemplate<float, TypeFloat, ParameterFloat> {
public:
    // Called from the Judge's constructor once both settings of a pair exist, since partner is the
    // address the list returned for the other setting; the validator reads it at each check, so it
    // always sees the partner's current value.
    void Bind(Kind kind, bool isMinimum, const float* partner)
    {
        m_Kind = kind;
        m_IsMinimum = isMinimum;
        m_Partner = partner;
    }

    // The proposed float is widened to double and placed on its own side of the pair. Example: for
    // a minimum with recommended 8 GiB, a proposed 16 GiB gives recommended < minimum and is
    // refused.
    bool AllowParameterChange(Parameter*, const void* value, uint32_t) override
    {
        const double proposed = *static_cast<const float*>(value);
        return m_IsMinimum ? PairProblem(m_Kind, proposed, *m_Partner) == nullptr
                           : PairProblem(m_Kind, *m_Partner, proposed) == nullptr;
    }

private:
    Kind m_Kind = Kind::Amount;
    bool m_IsMinimum = true;
    const float* m_Partner = nullptr;
};

// Accepts 0 to 0.5 inclusive; at 0.5 a size or speed half its threshold still meets it. NaN and
// infinity fail the isfinite test.
class ToleranceValidator : public ParameterValidatorTemplate<float, TypeFloat, ParameterFloat> {
public:
    bool AllowParameterChange(Parameter*, const void* value, uint32_t) override
    {
        const float proposed = *static_cast<const float*>(value);
        return std::isfinite(proposed) && proposed >= 0 && proposed <= 0.5f;
    }
};

// Declared ahead because FeaturesValidator uses both before their definitions below.
std::vector<std::string> SplitFeatures(const std::string& text);
std::string Join(const std::vector<std::string>& words, const char* separator);

// Published as the rule of the cpu_features setting; FeaturesValidator appends the reason when it
// refuses a value.
const char kFeaturesRule[] =
    "CPU feature names as Linux lists them in /proc/cpuinfo (sse2, avx2, sha_ni; docs/result-keys.md "
    "lists every name), separated by commas or spaces";

// A feature name no supported system lists could never be present, so a
// profile that asks for one would fail every machine: it is refused, and
// the published rule then names the names refused, for the host to quote.
class FeaturesValidator : public ParameterValidatorTemplate<std::string, TypeString, ParameterString> {
public:
    // Gives the validator the list whose cpu_features rule it rewrites; until this is called,
    // checks still run but leave the rule alone.
    void Bind(Ulmora::Kit::PublishedList* published) { m_Published = published; }

    // Two stages: the first character outside the allowed set stops the check, and only text made
    // of allowed characters is split and looked up name by name.
    bool AllowParameterChange(Parameter*, const void* value, uint32_t) override
    {
        // The list hands the proposed value as a C string.
        const std::string text = static_cast<const char*>(value);
        std::string problem;
        // Letters, digits, '_' and '.' can appear in names (such as the alias "sse4.1"); commas
        // and spaces separate them.
        for (const char c : text) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (!std::isalnum(u) && u != '_' && u != '.' && u != '-' && u != ',' && u != ' ') {
                // A printable ASCII character is quoted in the reason; anything else is only
                // described, so no raw byte reaches the published rule.
                problem = u >= 0x20 && u < 0x7F ? std::string("no name holds '") + c + "'"
                                                : std::string("no name holds a control or non-ASCII character");
                break;
            }
        }
        if (problem.empty()) {
            std::vector<std::string> unknown;
            // Every unknown name is collected, lower-cased by SplitFeatures: "AVX2, foo, bar"
            // passes avx2 and gives "no supported system lists foo, bar".
            for (const std::string& name : SplitFeatures(text))
                if (RequirementsJudge::KernelFeatureName(name.c_str()) == nullptr)
                    unknown.push_back(name);
            if (!unknown.empty())
                problem = "no supported system lists " + Join(unknown, ", ");
        }
        // The rule is rewritten on every check, so after a refusal a later valid proposal restores
        // the plain rule; the rule always reflects the last value checked.
        if (m_Published != nullptr)
            m_Published->SetRule("cpu_features",
                                 problem.empty() ? std::string(kFeaturesRule) : kFeaturesRule + ("; " + problem));
        return problem.empty();
    }

private:
    Ulmora::Kit::PublishedList* m_Published = nullptr;
};

// Lower-cases each name and drops empty words, so "sse2,, AVX2" gives {"sse2", "avx2"}; duplicates
// are kept.
std::vector<std::string> SplitFeatures(const std::string& text)
{
    std::vector<std::string> features;
    std::string word;
    // Commas and spaces both separate names, as the rule says.
    for (size_t i = 0; i <= text.size(); ++i) {
        // The loop runs one step past the end and treats that step as a comma, so the last word is
        // flushed without a separate step after the loop.
        const char c = i < text.size() ? text[i] : ',';
        if (c == ',' || c == ' ') {
            if (!word.empty())
                features.push_back(word);
            word.clear();
        } else {
            // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return features;
}

std::string Join(const std::vector<std::string>& words, const char* separator)
{
    std::string text;
    // The separator goes only between words: {"a", "b"} with ", " gives "a, b", and an empty
    // vector gives "".
    for (const std::string& word : words)
        text += (text.empty() ? "" : separator) + word;
    return text;
}

// Thresholds are floats; whole ones are shown without an exponent.
std::string ThresholdText(float value)
{
    // The float is widened to double; whole values below 1e18 print in full with %.0f, so 4 GiB
    // shows as 4294967296 rather than 4.29497e+09.
    const double wide = value;
    if (wide == std::floor(wide) && std::fabs(wide) < 1e18) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", wide);
        return text;
    }
    // A fraction is printed with the fewest digits, from 6 to 8, that read back to the same float.
    // Example: 0.05f is 0.0500000007 as a double, yet "%.6g" gives "0.05" and strtof("0.05")
    // equals 0.05f, so "0.05" is shown.
    for (int digits = 6; digits < 9; ++digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*g", digits, wide);
        if (std::strtof(text, nullptr) == value)
            return text;
    }
    // Reached only when no precision from 6 to 8 reads back to the same float.
    return Finding::Number(wide);
}

// Formats a ratio with one decimal: 0.02 gives "2.0 %".
std::string Percent(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", ratio * 100.0);
    return text;
}

// The first value of a result key as a number. False, with the reason, when
// it is missing or is no number.
bool ReadNumber(const Ulmora::IResultDatabase* database, const char* key, double* value,
                std::string* reason)
{
    // Only the first value (index 0) is read; a key with no value shows up here as a
    // ResultDBException.
    std::string text;
    try {
        text = database->GetString("%s", 0, key);
    } catch (const Ulmora::ResultDBException&) {
        *reason = std::string("no value for ") + key;
        return false;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod skips leading whitespace; trailing whitespace is skipped by the loop below, so " 42 "
    // reads as 42.
    const double number = std::strtod(begin, &end);
    while (end != nullptr && *end != '\0' && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    // Refused: text with no number at its start, text after the number ("12 GB"), infinity or NaN,
    // and negative values. On failure *value is left unchanged and only *reason is set.
    if (end == begin || *end != '\0' || !std::isfinite(number) || number < 0) {
        *reason = std::string(key) + " holds \"" + text + "\", which is no measurement";
        return false;
    }
    *value = number;
    return true;
}


// The text of a result key's first value; false when there is none.
bool ReadText(const Ulmora::IResultDatabase* database, const std::string& key, std::string* text)
{
    // Unlike ReadNumber, any text is accepted, including an empty string.
    try {
        *text = database->GetString("%s", 0, key.c_str());
        return true;
    } catch (const Ulmora::ResultDBException&) {
        return false;
    }
}

// Why a figure was not reported, in the words of the probe that should have
// reported it: "no value for tpm.present (tpm.status: unsupported: ...)".
std::string NotReported(const Ulmora::IResultDatabase* database, const std::string& key,
                        const char* statusKey)
{
    // Three forms: with no status key, just "no value for K"; with a readable status, the status
    // is quoted; with a status key that has no value, the probe is said not to have run.
    std::string note = "no value for " + key;
    std::string status;
    if (statusKey != nullptr && ReadText(database, statusKey, &status))
        note += std::string(" (") + statusKey + ": " + status + ")";
    else if (statusKey != nullptr)
        note += std::string(" (no ") + statusKey + ": the probe did not run)";
    return note;
}

// --- yes/no requirements ---------------------------------------------------

enum Answered { kNo = 0, kYes = 1, kUnreported = -1 };

// How a yes/no requirement reads its figure: yes, no, or not reported, with
// a note for people where the answer needs one.
using FlagReader = Answered (*)(const Ulmora::IResultDatabase*, std::string* note);

// "true" or "false"; a "no" names the key, so that every answer has its reason.
Answered ReadTrueFalse(const Ulmora::IResultDatabase* database, const char* key, std::string* note)
{
    // Only the exact words "true" and "false" count; "True" or "1" is unreported, with a note
    // quoting what the key holds.
    std::string text;
    if (!ReadText(database, key, &text))
        return kUnreported;
    if (text == "true")
        return kYes;
    if (text == "false") {
        *note = std::string(key) + " is false";
        return kNo;
    }
    *note = std::string(key) + " holds \"" + text + "\"";
    return kUnreported;
}

Answered ReadUefi(const Ulmora::IResultDatabase* database, std::string* note)
{
    // Only "uefi" and "bios" decide the answer; any other word, or no value, leaves it unreported.
    std::string mode;
    if (!ReadText(database, "firmware.boot_mode", &mode))
        return kUnreported;
    if (mode == "uefi")
        return kYes;
    if (mode == "bios") {
        *note = "the machine boots through legacy BIOS";
        return kNo;
    }
    *note = "firmware.boot_mode holds \"" + mode + "\"";
    return kUnreported;
}

Answered ReadSecureBootCapable(const Ulmora::IResultDatabase* database, std::string* note)
{
    // The fallback below applies only when the answer is unreported; a reported "false" keeps the
    // note ReadTrueFalse gave it.
    const Answered answer = ReadTrueFalse(database, "firmware.secure_boot.capable", note);
    std::string mode;
    // A missing capable figure in legacy boot becomes a definite no, so a required flag fails with
    // this explanation instead of "not reported".
    if (answer == kUnreported && ReadText(database, "firmware.boot_mode", &mode) && mode == "bios") {
        // In legacy boot the OS cannot see the firmware's variables; Secure
        // Boot needs UEFI boot anyway, so the machine cannot use it as it is.
        *note = "in legacy BIOS boot the OS cannot tell whether the firmware has Secure Boot, and "
                "Secure Boot needs UEFI boot";
        return kNo;
    }
    return answer;
}

Answered ReadSecureBootEnabled(const Ulmora::IResultDatabase* database, std::string* note)
{
    // The answer stays yes even in setup mode; only the note warns, so a required flag still
    // passes.
    const Answered answer = ReadTrueFalse(database, "firmware.secure_boot.enabled", note);
    std::string setup;
    // Setup mode counts only when the key holds exactly "true"; a missing key adds no note.
    if (answer == kYes && ReadText(database, "firmware.secure_boot.setup_mode", &setup) && setup == "true")
        *note = "in setup mode: no platform key is enrolled, so Secure Boot checks nothing yet";
    return answer;
}

Answered ReadTpmPresent(const Ulmora::IResultDatabase* database, std::string* note)
{
    // A "no" gets a fuller note in place of the generic "tpm.present is false".
    const Answered answer = ReadTrueFalse(database, "tpm.present", note);
    if (answer == kNo)
        *note = "the OS reports no TPM (tpm.present is false)";
    return answer;
}

Answered ReadVirtualization(const Ulmora::IResultDatabase* database, std::string* note)
{
    // Scans every value of cpu.features, not just the first; no values at all, or a read error on
    // the count, leaves the answer unreported.
    uint32_t count = 0;
    try {
        count = database->GetValueCount("%s", "cpu.features");
    } catch (const Ulmora::ResultDBException&) {
        return kUnreported;
    }
    if (count == 0)
        return kUnreported;
    bool guest = false;
    // The first vmx or svm found decides yes, and its name becomes the note. Names are lower-cased
    // first, so "VMX" also counts.
    for (uint32_t i = 0; i < count; ++i) {
        std::string name = database->GetString("%s", i, "cpu.features");
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "vmx" || name == "svm") {
            *note = name;
            return kYes;
        }
        // "hypervisor" does not change the answer; it only picks which of the two notes explains
        // the no.
        guest = guest || name == "hypervisor";
    }
    *note = guest ? "neither vmx nor svm: a virtual machine's CPU shows them only when the hypervisor "
                    "passes them on"
                  : "neither vmx nor svm in cpu.features (the firmware may have them switched off)";
    return kNo;
}

Answered ReadPhysical(const Ulmora::IResultDatabase* database, std::string* note)
{
    // Only the exact word "none" means a physical machine; any other word is taken as the
    // hypervisor's name and quoted in the note.
    std::string hypervisor;
    if (!ReadText(database, "firmware.virtual_machine", &hypervisor))
        return kUnreported;
    if (hypervisor == "none")
        return kYes;
    *note = "runs under " + hypervisor;
    return kNo;
}

// One yes/no requirement: a bool setting named by setting, read through read, with source and
// statusKey used in the finding and in the not-reported note.
struct FlagRequirement {
    const char* key;        // the finding's key
    const char* label;
    const char* setting;
    const char* source;     // the result key read
    const char* statusKey;  // its probe's status key, quoted when the figure is missing
    FlagReader read;
};

// Settings identifiers run from kFirstFlagID by position, so these six take 110 to 115, and at
// most ten fit below kDiskKindMinimumID.
const FlagRequirement kFlags[] = {
    {"firmware.uefi", "UEFI boot", "uefi_boot_required", "firmware.boot_mode", "firmware.status", ReadUefi},
    {"firmware.secure_boot.capable", "Secure Boot capable", "secure_boot_capable_required",
     "firmware.secure_boot.capable", "firmware.status", ReadSecureBootCapable},
    {"firmware.secure_boot.enabled", "Secure Boot enabled", "secure_boot_enabled_required",
     "firmware.secure_boot.enabled", "firmware.status", ReadSecureBootEnabled},
    {"tpm.present", "TPM present", "tpm_present_required", "tpm.present", "tpm.status", ReadTpmPresent},
    {"cpu.virtualization", "Virtualization extensions (vmx or svm)", "virtualization_required",
     "cpu.features", "cpu.status", ReadVirtualization},
    {"firmware.physical_machine", "Not a virtual machine", "physical_machine_required",
     "firmware.virtual_machine", "firmware.status", ReadPhysical},
};

// --- the disk's kind ---------------------------------------------------------

// nvme > ssd > hdd; 0 for a word that is not ranked (removable, virtual).
int KindRank(const std::string& kind)
{
    // Any other word ranks 0, below hdd, so a removable disk fails any minimum kind; the empty
    // string also ranks 0, so "no minimum" is below every kind.
    return kind == "hdd" ? 1 : kind == "ssd" ? 2 : kind == "nvme" ? 3 : 0;
}

const char kDiskKindRule[] = "empty (not required), hdd, ssd or nvme (nvme > ssd > hdd)";

// Refuses a kind that is not ranked, or a recommendation below the minimum.
class DiskKindValidator : public ParameterValidatorTemplate<std::string, TypeString, ParameterString> {
public:
    void Bind(bool isMinimum, const std::string* partner)
    {
        m_IsMinimum = isMinimum;
        m_Partner = partner;
    }

    // An empty proposal is accepted; a non-empty one must be a ranked word. Then the pair is
    // checked: minimum "ssd" with recommended "hdd" is refused (1 < 2), while an empty minimum
    // ranks 0 and accepts any recommendation.
    bool AllowParameterChange(Parameter*, const void* value, uint32_t) override
    {
        const std::string proposed = static_cast<const char*>(value);
        if (!proposed.empty() && KindRank(proposed) == 0)
            return false;
        const std::string& minimum = m_IsMinimum ? proposed : *m_Partner;
        const std::string& recommended = m_IsMinimum ? *m_Partner : proposed;
        return recommended.empty() || KindRank(recommended) >= KindRank(minimum);
    }

private:
    bool m_IsMinimum = true;
    const std::string* m_Partner = nullptr;
};

// --- upper limits ------------------------------------------------------------

enum Measured { kMeasured = 1, kNotApplicable = 0, kMissing = -1 };

// Reads the figure an upper limit is held against: measured (the worst of
// several, with a note naming it), not applicable (no battery, say), or
// missing (with the reason in the note).
using LimitReader = Measured (*)(const Ulmora::IResultDatabase*, double* value, std::string* note);

// ReadNumber's own reason is discarded; the note comes from NotReported, so it quotes
// sensors.status.
Measured ReadCpuTemperature(const Ulmora::IResultDatabase* database, double* value, std::string* note)
{
    std::string reason;
    if (ReadNumber(database, "sensors.cpu.max_celsius", value, &reason))
        return kMeasured;
    *note = NotReported(database, "sensors.cpu.max_celsius", "sensors.status");
    return kMissing;
}

// The worst of "<prefix><N><suffix>" over N from 0 to `count`; false when
// none holds a number. `which` gets the name of the worst.
bool Worst(const Ulmora::IResultDatabase* database, const std::string& prefix, const std::string& suffix,
           double count, double* worst, std::string* which)
{
    bool any = false;
    // N runs from 0 up to and including count, capped at 1000: count 2 reads battery0, battery1
    // and battery2, and a count of 1e9 reads only 1001 keys. Keys that are missing or hold no
    // number are skipped.
    for (int n = 0; n <= static_cast<int>(std::min(count, 1000.0)); ++n) {
        double value = 0;
        std::string ignored;
        const std::string key = prefix + std::to_string(n) + suffix;
        // Only a strictly larger value replaces the worst, so a tie keeps the lower-numbered key.
        if (ReadNumber(database, key.c_str(), &value, &ignored) && (!any || value > *worst)) {
            any = true;
            *worst = value;
            *which = prefix + std::to_string(n);
        }
    }
    return any;
}

Measured ReadBatteryWear(const Ulmora::IResultDatabase* database, double* value, std::string* note)
{
    double count = 0;
    std::string reason;
    // No readable battery.count means the whole figure is missing, even if some battery<N> keys
    // exist.
    if (!ReadNumber(database, "battery.count", &count, &reason)) {
        *note = NotReported(database, "battery.count", "battery.status");
        return kMissing;
    }
    // Zero batteries makes the limit not applicable, which EvaluateLimit treats as met even when a
    // maximum is set.
    if (count == 0) {
        *note = "no battery: not applicable";
        return kNotApplicable;
    }
    std::string which, name;
    if (!Worst(database, "battery", ".wear_ratio", count, value, &which)) {
        *note = "no battery reports its wear (battery<N>.wear_ratio)";
        return kMissing;
    }
    // The note names the most worn battery only when there are several; it prefers battery<N>.name
    // and falls back to the key prefix such as "battery1".
    if (count > 1)
        *note = (ReadText(database, which + ".name", &name) ? name : which) + " is the most worn";
    return kMeasured;
}

Measured ReadDiskUsed(const Ulmora::IResultDatabase* database, double* value, std::string* note)
{
    std::string status;
    // The health probe must report a status beginning with "ok" or "partial"; anything else, or no
    // status, makes the figure missing before any device is read.
    if (!ReadText(database, "disk.health.status", &status) ||
        (status.compare(0, 2, "ok") != 0 && status.compare(0, 7, "partial") != 0)) {
        *note = NotReported(database, "disk.device<N>.percentage_used_ratio", "disk.health.status");
        return kMissing;
    }
    double count = 0;
    std::string reason, which, name;
    // Without a device count, devices 0 to 64 are tried.
    if (!ReadNumber(database, "disk.device.count", &count, &reason))
        count = 64;
    // No device with the figure counts as not applicable rather than missing.
    if (!Worst(database, "disk.device", ".percentage_used_ratio", count, value, &which)) {
        *note = "no disk reports it (NVMe disks only): not applicable";
        return kNotApplicable;
    }
    *note = (ReadText(database, which + ".name", &name) ? name : which) + " is the most used";
    return kMeasured;
}

// One upper limit: a float setting of 0 (no limit) up to largest, held against the worst reading
// its read function finds.
struct LimitRequirement {
    const char* key;
    const char* label;
    const char* setting;
    const char* source;  // as shown: the key, or its pattern
    const char* unit;
    // Bounds the setting through LimitValidator and appears in its published rule: 200 for
    // degrees, 1 for a battery's wear ratio, 2.55 for a disk's used ratio, which can exceed 1.
    double largest;      // the largest maximum that makes sense
    LimitReader read;
};

// Settings identifiers run from kFirstLimitID by position: 130, 131 and 132.
const LimitRequirement kLimits[] = {
    {"sensors.cpu.max", "Highest CPU temperature", "sensors_cpu_maximum_celsius", "sensors.cpu.max_celsius",
     "celsius", 200, ReadCpuTemperature},
    {"battery.wear", "Battery wear", "battery_wear_maximum_ratio", "battery<N>.wear_ratio", "ratio", 1,
     ReadBatteryWear},
    {"disk.percentage_used", "Disk life used (NVMe)", "disk_percentage_used_maximum_ratio",
     "disk.device<N>.percentage_used_ratio", "ratio", 2.55, ReadDiskUsed},
};

// Accepts 0 to largest inclusive; NaN and infinity fail the isfinite test.
class LimitValidator : public ParameterValidatorTemplate<float, TypeFloat, ParameterFloat> {
public:
    void Bind(double largest) { m_Largest = largest; }

    bool AllowParameterChange(Parameter*, const void* value, uint32_t) override
    {
        const float proposed = *static_cast<const float*>(value);
        return std::isfinite(proposed) && proposed >= 0 && proposed <= m_Largest;
    }

private:
    double m_Largest = 0;
};

// The rule published beside each limit setting, such as "0 (no limit) up to 200".
std::string LimitRule(double largest)
{
    return "0 (no limit) up to " + Finding::Number(largest);
}

// The state of one threshold row. minimum and recommended point into the published list's storage,
// and the list holds the addresses of the two validators, so an Entry must never move: the entries
// live in a std::deque, whose emplace_back keeps existing elements in place.
struct Entry {
    const Requirement* definition = nullptr;
    std::string minimumName;
    std::string recommendedName;
    float* minimum = nullptr;
    float* recommended = nullptr;
    ThresholdValidator minimumValidator;
    ThresholdValidator recommendedValidator;
    Finding* finding = nullptr;
    // Cleared and refilled by Restore before each verdict, then appended to the finding's note by
    // Evaluate.
    std::string restoreNote;  // why stored thresholds were refused, if they were
};

struct FlagEntry {
    const FlagRequirement* definition = nullptr;
    // Bound by address to the list's bool parameter in AddNewerSettings; false means not required.
    bool required = false;
    Finding* finding = nullptr;
    std::string restoreNote;
};

// The disk-kind pair: two text settings whose validators point at each other's strings, with one
// finding.
struct KindEntry {
    std::string* minimum = nullptr;
    std::string* recommended = nullptr;
    DiskKindValidator minimumValidator;
    DiskKindValidator recommendedValidator;
    Finding* finding = nullptr;
    std::string restoreNote;
};

// One upper limit; maximum points at the list's float, and validator's address is held by the
// list.
struct LimitEntry {
    const LimitRequirement* definition = nullptr;
    float* maximum = nullptr;
    LimitValidator validator;
    Finding* finding = nullptr;
    std::string restoreNote;
};

// Settings identifiers of the newer kinds.
const uint32_t kFirstFlagID = 110;
// The two disk-kind settings follow the flags; the limits follow from 130.
const uint32_t kDiskKindMinimumID = 120;
const uint32_t kDiskKindRecommendedID = 121;
const uint32_t kFirstLimitID = 130;

// What a threshold's validator accepts, in words, for hosts to show.
std::string RuleOf(Kind kind, bool isMinimum, const std::string& partner)
{
    // Describes what ValueProblem accepts for each kind, then adds the pair rule naming the
    // partner setting. Example for a Count minimum: "a whole number, 0 (not required) or more; at
    // most cpu_logical_recommended_count unless that is 0".
    std::string rule = kind == Kind::Count     ? "a whole number, 0 (not required) or more"
                       : kind == Kind::Bits    ? "0 (not required), 32 or 64"
                       : kind == Kind::Version ? "0 (not required) up to 100, such as 1.2 or 2.0"
                                               : "0 (not required) or more";
    if (isMinimum)
        return rule + "; at most " + partner + " unless that is 0";
    return rule + "; when not 0, at least " + partner;
}

// Dots become underscores and the unit is appended when there is one: ("memory.total", "minimum",
// "bytes") gives "memory_total_minimum_bytes", while ("tpm.version", "minimum", "") gives
// "tpm_version_minimum".
std::string SettingName(const char* key, const char* tier, const char* unit)
{
    std::string name = key;
    for (char& c : name) {
        if (c == '.')
            c = '_';
    }
    return name + "_" + tier + (unit[0] != '\0' ? std::string("_") + unit : std::string());
}

// Everything the judge keeps between its instances: the library holds the
// list after the instance that offered it is gone, and SaveResults runs on
// a fresh instance.
class Judge {
public:
    // Settings are added first (thresholds, tolerance, features, newer kinds) and findings
    // afterwards in a fixed order: the first table, the CPU features, kMoreRequirements, flags,
    // disk kind, limits.
    Judge() : m_Published("Requirements", "Requirements", "Software\\Ulmora\\Judges")
    {
        // Identifiers 1, 2, 3, ... in row order, two per row; see kRequirements.
        uint32_t id = 1;
        std::vector<const Requirement*> definitions;
        for (const Requirement& definition : kRequirements)
            definitions.push_back(&definition);
        for (const Requirement& definition : kMoreRequirements)
            definitions.push_back(&definition);
        for (const Requirement* pointer : definitions) {
            const Requirement& definition = *pointer;
            // Each Entry is constructed in place in the deque and never moves, so the validator
            // addresses passed below stay valid.
            m_Entries.emplace_back();
            Entry& entry = m_Entries.back();
            entry.definition = &definition;
            entry.minimumName = SettingName(definition.key, "minimum", definition.unit);
            entry.recommendedName = SettingName(definition.key, "recommended", definition.unit);
            const std::string minimumTitle = std::string(definition.label) + ", minimum";
            const std::string recommendedTitle = std::string(definition.label) + ", recommended";
            const std::string minimumRule = RuleOf(definition.kind, true, entry.recommendedName);
            const std::string recommendedRule = RuleOf(definition.kind, false, entry.minimumName);
            // AddSetting returns a reference to the list's own float; its address is kept so each
            // verdict reads the current, restored value.
            entry.minimum = &m_Published.AddSetting(
                id++, entry.minimumName.c_str(), minimumTitle.c_str(),
                "Below this the machine fails; 0 = not required", static_cast<float>(definition.minimum),
                &entry.minimumValidator, minimumRule.c_str());
            entry.recommended = &m_Published.AddSetting(
                id++, entry.recommendedName.c_str(), recommendedTitle.c_str(),
                "Below this the machine works but is not recommended; 0 = not required",
                static_cast<float>(definition.recommended), &entry.recommendedValidator,
                recommendedRule.c_str());
            // Bound only after both settings exist, since each validator needs its partner's
            // address.
            entry.minimumValidator.Bind(definition.kind, true, entry.recommended);
            entry.recommendedValidator.Bind(definition.kind, false, entry.minimum);
        }
        // The tolerance is a single setting shared by every Amount threshold; Evaluate ignores it
        // for the other kinds.
        m_Tolerance = &m_Published.AddSetting(
            kToleranceID, "tolerance_ratio", "Tolerance",
            "A size or speed this fraction below its threshold still meets it (0 to 0.5)",
            kDefaultTolerance, &m_ToleranceValidator, "from 0 to 0.5");
        m_Features = &m_Published.AddTextSetting(
            kFeaturesID, "cpu_features", "Required CPU features",
            "Comma-separated CPU feature names the machine must have, such as sse2, avx2", "",
            &m_FeaturesValidator, kFeaturesRule);
        // Lets the features validator rewrite the cpu_features rule with the names it refuses.
        m_FeaturesValidator.Bind(&m_Published);
        AddNewerSettings();
        // The number of rows in the first table (12); the CPU features finding goes right after
        // them, and the rows of kMoreRequirements follow it.
        const size_t first = sizeof kRequirements / sizeof kRequirements[0];
        for (size_t i = 0; i < first; ++i)
            m_Entries[i].finding = &m_Published.AddFinding(m_Entries[i].definition->key, m_Entries[i].definition->label);
        m_FeaturesFinding = &m_Published.AddFinding("cpu.features", "Required CPU features");
        for (size_t i = first; i < m_Entries.size(); ++i)
            m_Entries[i].finding = &m_Published.AddFinding(m_Entries[i].definition->key, m_Entries[i].definition->label);
        for (FlagEntry& flag : m_Flags)
            flag.finding = &m_Published.AddFinding(flag.definition->key, flag.definition->label);
        m_Kind.finding = &m_Published.AddFinding("disk.program.kind", "Kind of the disk holding the program");
        for (LimitEntry& limit : m_Limits)
            limit.finding = &m_Published.AddFinding(limit.definition->key, limit.definition->label);
    }

    // The yes/no requirements, the disk's kind and the upper limits: every
    // one off by default, so that a profile that does not name them keeps
    // its verdict.
    void AddNewerSettings()
    {
        // Identifiers restart at kFirstFlagID, independent of how many threshold rows there are.
        uint32_t id = kFirstFlagID;
        for (const FlagRequirement& definition : kFlags) {
            m_Flags.emplace_back();
            FlagEntry& flag = m_Flags.back();
            flag.definition = &definition;
            const std::string title = std::string(definition.label) + ", required";
            // The bool setting stores straight into flag.required, which EvaluateFlag reads.
            m_Published.List().AddParameterBool(id++, definition.setting, title,
                                                "1: the machine fails without it; 0: not required",
                                                &flag.required, nullptr, false, true);
            // Bool settings get their rule set separately, since AddParameterBool here takes no
            // rule.
            m_Published.SetRule(definition.setting, "1 (required) or 0 (not required)");
        }
        // Both kind settings default to empty, so the disk kind is not required unless a profile
        // sets it.
        m_Kind.minimum = &m_Published.AddTextSetting(
            kDiskKindMinimumID, "disk_program_kind_minimum", "Kind of the program's disk, minimum",
            "Below this kind the machine fails (nvme > ssd > hdd); empty = not required", "",
            &m_Kind.minimumValidator, (std::string(kDiskKindRule) + "; at most disk_program_kind_recommended unless that is empty").c_str());
        m_Kind.recommended = &m_Published.AddTextSetting(
            kDiskKindRecommendedID, "disk_program_kind_recommended", "Kind of the program's disk, recommended",
            "Below this kind the machine works but is not recommended; empty = not required", "",
            &m_Kind.recommendedValidator, (std::string(kDiskKindRule) + "; when not empty, at least disk_program_kind_minimum").c_str());
        // As with the thresholds, the two validators are bound to each other's storage after both
        // settings exist.
        m_Kind.minimumValidator.Bind(true, m_Kind.recommended);
        m_Kind.recommendedValidator.Bind(false, m_Kind.minimum);
        id = kFirstLimitID;
        for (const LimitRequirement& definition : kLimits) {
            m_Limits.emplace_back();
            LimitEntry& limit = m_Limits.back();
            limit.definition = &definition;
            // Bound before AddSetting, unlike the threshold pairs, since the bound depends only on
            // the row and not on another setting.
            limit.validator.Bind(definition.largest);
            const std::string title = std::string(definition.label) + ", maximum";
            // Every limit defaults to 0, so no machine fails an upper limit unless a profile sets
            // one.
            limit.maximum = &m_Published.AddSetting(id++, definition.setting, title.c_str(),
                                                    "Above this the machine fails; 0 = no limit", 0.0f,
                                                    &limit.validator, LimitRule(definition.largest).c_str());
        }
    }

    ParameterList* List() { return &m_Published.List(); }

    // Builds the verdict from scratch on each call: every requirement writes its own finding and
    // returns a status, which Tally sorts into labelled lists that decide the answer and the
    // summary.
    uint32_t Interpret(const Ulmora::IResultDatabase* database)
    {
        // Settings are reloaded from the store before every verdict, since the Judge outlives the
        // instances that hand it a database.
        Restore();
        // A store that could not be read yields kNotMeasured through NotJudged, with the figures
        // published for information only.
        if (!m_StoreProblem.empty())
            return NotJudged(database);
        uint32_t answer = kAllMet;
        std::vector<std::string> belowMinimum, aboveMaximum, belowRecommended, notMeasured;
        // Filled by Evaluate during this pass; it must start empty so no earlier verdict's labels
        // leak into this summary.
        m_Disturbed.clear();
        for (Entry& entry : m_Entries) {
            const char* status = Evaluate(entry, database);
            Tally(status, entry.definition->label, &belowMinimum, &belowRecommended, &notMeasured);
        }
        // The features finding's note is reset inside EvaluateFeatures, so a refused stored value
        // is appended only after it returns.
        Tally(EvaluateFeatures(database), "Required CPU features", &belowMinimum,
              &belowRecommended, &notMeasured);
        if (!m_FeaturesNote.empty())
            m_FeaturesFinding->note += (m_FeaturesFinding->note.empty() ? "" : "; ") + m_FeaturesNote;
        for (FlagEntry& flag : m_Flags)
            Tally(EvaluateFlag(flag, database), flag.definition->label, &belowMinimum, &belowRecommended,
                  &notMeasured);
        Tally(EvaluateKind(database), "Kind of the disk holding the program", &belowMinimum,
              &belowRecommended, &notMeasured);
        // A limit above its maximum has its own list but weighs like a missed minimum in the
        // answer below.
        for (LimitEntry& limit : m_Limits) {
            const char* status = EvaluateLimit(limit, database);
            if (status == kStatusAboveMaximum)
                aboveMaximum.push_back(limit.definition->label);
            else
                Tally(status, limit.definition->label, &belowMinimum, &belowRecommended, &notMeasured);
        }

        // A missed minimum is a definite failure and outranks a value that
        // could not be measured; that in turn outranks a missed recommendation.
        std::string summary;
        // Example: one missed minimum and one unmeasured requirement give kBelowMinimum, with a
        // summary such as "below minimum: Physical memory; not measured: TPM version".
        if (!belowMinimum.empty() || !aboveMaximum.empty())
            answer = kBelowMinimum;
        else if (!notMeasured.empty())
            answer = kNotMeasured;
        else if (!belowRecommended.empty())
            answer = kBelowRecommended;
        if (answer == kAllMet) {
            summary = "every requirement met";
        } else {
            const struct {
                const char* what;
                const std::vector<std::string>* labels;
            } parts[] = {{"below minimum: ", &belowMinimum},
                         {"above maximum: ", &aboveMaximum},
                         {"not measured: ", &notMeasured},
                         {"below recommended: ", &belowRecommended}};
            // Parts appear in a fixed order and empty ones are skipped, so the summary carries
            // only the lists that hold labels.
            for (const auto& part : parts) {
                if (!part.labels->empty())
                    summary += (summary.empty() ? "" : "; ") + std::string(part.what) +
                               Join(*part.labels, ", ");
            }
        }
        // Appended even to "every requirement met", so a passing verdict that rests on a busy
        // measurement says so.
        if (!m_Disturbed.empty())
            summary += "; rests on figures measured while the machine was busy: " + Join(m_Disturbed, ", ");
        m_Published.SetVerdict(answer, summary);
        return answer;
    }

    // A verdict that could not be reached is no verdict on the machine.
    uint32_t Fail(const std::string& reason)
    {
        // The summary gives the caught error's message; the findings keep whatever this or an
        // earlier pass last wrote to them.
        m_Published.SetVerdict(kNotMeasured, "could not judge: " + reason);
        return kNotMeasured;
    }

    // Runs through SaveResults on whatever instance calls it; it works because every instance
    // shares the one Judge and its list.
    void Save() { Ulmora::Kit::SaveLast(m_Published); }

private:
    static void Tally(const char* status, const std::string& label, std::vector<std::string>* minimum,
                      std::vector<std::string>* recommended, std::vector<std::string>* unmeasured)
    {
        // Statuses are compared by address, not text: only the kStatus constants match, and
        // kStatusMet or kStatusNotMeasured falls through, adding nothing to any list.
        if (status == kStatusBelowMinimum)
            minimum->push_back(label);
        else if (status == kStatusBelowRecommended)
            recommended->push_back(label);
        else if (status == kStatusUnmeasuredRequired)
            unmeasured->push_back(label);
    }

    // The stored settings, applied as a whole by the kit (so a pair such as
    // minimum 16 GiB, recommended 32 GiB is taken whatever the order), with
    // what was refused noted on the findings it concerns.
    void Restore()
    {
        // The kit applies the stored settings as a whole and reports which ones it refused and
        // why.
        const Ulmora::Kit::RestoredSettings restored = Ulmora::Kit::RestoreSettings(m_Published);
        // A non-empty problem means the store itself could not be read; Interpret then gives no
        // verdict.
        m_StoreProblem = restored.problem;
        // Every note is cleared first, so a refusal reported by an earlier Restore does not linger
        // after the stored value has been changed.
        m_ToleranceNote.clear();
        m_FeaturesNote.clear();
        for (Entry& entry : m_Entries)
            entry.restoreNote.clear();
        for (FlagEntry& flag : m_Flags)
            flag.restoreNote.clear();
        m_Kind.restoreNote.clear();
        for (LimitEntry& limit : m_Limits)
            limit.restoreNote.clear();
        // Each refusal is routed to the note of the requirement whose setting it names; a name no
        // requirement owns is dropped.
        for (const Ulmora::Kit::RefusedSetting& refused : restored.refused) {
            // Example: stored memory_total_minimum_bytes "abc" refused (not a number).
            const std::string note =
                "stored " + refused.name + " \"" + refused.stored + "\" refused (" + refused.reason + ")";
            // The two single settings are matched first; the loops below override target when a
            // threshold, flag, kind or limit setting has that name.
            std::string* target = refused.name == "tolerance_ratio" ? &m_ToleranceNote
                                  : refused.name == "cpu_features"  ? &m_FeaturesNote
                                                                    : nullptr;
            for (Entry& entry : m_Entries) {
                if (refused.name == entry.minimumName || refused.name == entry.recommendedName)
                    target = &entry.restoreNote;
            }
            for (FlagEntry& flag : m_Flags) {
                if (refused.name == flag.definition->setting)
                    target = &flag.restoreNote;
            }
            // Either kind setting lands on the one kind finding, joined with "; " when both were
            // refused.
            if (refused.name == "disk_program_kind_minimum" || refused.name == "disk_program_kind_recommended")
                target = &m_Kind.restoreNote;
            for (LimitEntry& limit : m_Limits) {
                if (refused.name == limit.definition->setting)
                    target = &limit.restoreNote;
            }
            // Several refusals for the same requirement are joined with "; ".
            if (target != nullptr)
                *target += (target->empty() ? "" : "; ") + note;
        }
    }

    // Without the stored thresholds there is no verdict: the values are
    // published for information, and the answer is UNKNOWN.
    uint32_t NotJudged(const Ulmora::IResultDatabase* database)
    {
        // Every finding is marked "info", with its thresholds and tolerance shown as 0, so nothing
        // published looks like a judgement.
        const std::string note = "not judged: the stored thresholds could not be read";
        for (Entry& entry : m_Entries) {
            Finding& finding = *entry.finding;
            double value = 0;
            std::string reason;
            // The figure is shown when it reads as a number; otherwise measured stays empty and
            // the note also gives ReadNumber's reason.
            finding.measured =
                ReadNumber(database, entry.definition->source, &value, &reason) ? Finding::Number(value) : "";
            finding.status = "info";
            finding.minimum = "0";
            finding.recommended = "0";
            finding.toleranceRatio = "0";
            finding.unit = entry.definition->unit;
            finding.source = entry.definition->source;
            finding.note = finding.measured.empty() ? note + "; " + reason : note;
        }
        Finding& features = *m_FeaturesFinding;
        std::vector<std::string> present;
        // Read errors are swallowed: whatever names were read before the error are still shown,
        // joined with commas.
        try {
            const uint32_t count = database->GetValueCount("%s", "cpu.features");
            for (uint32_t i = 0; i < count; ++i)
                present.push_back(database->GetString("%s", i, "cpu.features"));
        } catch (const Ulmora::ResultDBException&) {
        }
        features.status = "info";
        features.measured = Join(present, ",");
        features.minimum = "0";
        features.recommended = "0";
        features.toleranceRatio = "0";
        features.unit.clear();
        features.source = "cpu.features";
        features.note = note;
        // Each yes/no figure is read through its own reader and shown as "yes", "no", or empty
        // when unreported; the reader's note is discarded.
        for (FlagEntry& flag : m_Flags) {
            std::string ignored;
            const Answered answer = flag.definition->read(database, &ignored);
            Info(*flag.finding, answer == kYes ? "yes" : answer == kNo ? "no" : "", "", flag.definition->source,
                 note);
        }
        std::string kind;
        Info(*m_Kind.finding, ReadText(database, "disk.program.kind", &kind) ? kind : "", "",
             "disk.program.kind", note);
        for (LimitEntry& limit : m_Limits) {
            double value = 0;
            std::string ignored;
            // A figure that is not applicable is shown empty, just like a missing one.
            const bool measured = limit.definition->read(database, &value, &ignored) == kMeasured;
            Info(*limit.finding, measured ? Finding::Number(value) : "", limit.definition->unit,
                 limit.definition->source, note);
        }
        // The answer is kNotMeasured, as for a figure that could not be measured, with the kit's
        // reason in the summary.
        m_Published.SetVerdict(kNotMeasured, "the stored thresholds could not be read: " + m_StoreProblem);
        return kNotMeasured;
    }

    // Writes one threshold row's finding and returns its status. A missing figure that is required
    // returns kStatusUnmeasuredRequired, which Tally counts but which is published as plain "not
    // measured".
    const char* Evaluate(Entry& entry, const Ulmora::IResultDatabase* database)
    {
        const Requirement& definition = *entry.definition;
        Finding& finding = *entry.finding;
        const double minimum = *entry.minimum;
        const double recommended = *entry.recommended;
        // Only Amount rows get the tolerance; counts, bits and versions are compared exactly.
        const double tolerance = definition.kind == Kind::Amount ? static_cast<double>(*m_Tolerance) : 0.0;
        finding.maximum = "0";
        // A row is required when either tier is above 0; a row with both at 0 is measured and
        // shown, never judged.
        const bool required = minimum > 0 || recommended > 0;
        // Thresholds are shown from the floats themselves through ThresholdText, so whole byte
        // counts print without an exponent.
        finding.minimum = ThresholdText(*entry.minimum);
        finding.recommended = ThresholdText(*entry.recommended);
        finding.unit = definition.unit;
        finding.toleranceRatio = definition.kind == Kind::Amount ? ThresholdText(*m_Tolerance) : "0";
        finding.source = definition.source;
        finding.note.clear();

        double value = 0;
        std::string reason;
        const char* status = kStatusMet;
        std::string present;
        // A required version that is not a number fails outright instead of being "not measured";
        // ReadNumber runs again in the branch below only when this one does not match.
        if (definition.kind == Kind::Version && required && !ReadNumber(database, definition.source, &value, &reason)) {
            // A machine with no TPM, or none the OS reports, is not shown to
            // have the version asked for.
            finding.measured.clear();
            status = kStatusBelowMinimum;
            std::string text;
            // Three notes in order: the OS reports no TPM at all; the version key holds text that
            // is no number; or the key is missing, quoted with tpm.status.
            if (ReadText(database, "tpm.present", &present) && present == "false")
                finding.note = "the machine has no TPM (tpm.present is false)";
            else if (ReadText(database, definition.source, &text))
                finding.note = reason;  // a value that is no version
            else
                finding.note = "not reported: " + NotReported(database, definition.source, definition.statusKey);
            // With only a recommended version set, a missing version misses the recommendation
            // rather than the minimum.
            if (recommended > 0 && !(minimum > 0))
                status = kStatusBelowRecommended;
            finding.status = status;
        } else if (!ReadNumber(database, definition.source, &value, &reason)) {
            std::string ignored;
            // The probe's status is quoted only when the key is absent altogether; a key holding
            // text that is no number keeps ReadNumber's own reason.
            if (definition.statusKey != nullptr && !ReadText(database, definition.source, &ignored))
                reason = NotReported(database, definition.source, definition.statusKey);
            finding.status = kStatusNotMeasured;
            finding.measured.clear();
            finding.note = required ? reason : "not required; " + reason;
            // Both cases publish "not measured"; only a required row returns the status that makes
            // the answer kNotMeasured.
            status = required ? kStatusUnmeasuredRequired : kStatusNotMeasured;
        } else {
            finding.measured = Finding::Number(value);
            // Worked example with tolerance 0.05, minimum 4 GiB and recommended 8 GiB on 3.92 GiB:
            // 3.92 is not below 4 × 0.95 = 3.8, but is below 8 × 0.95 = 7.6, so the status is
            // below recommended with the note "51.0 % below the recommended value; the minimum is
            // met within tolerance (2.0 % below it)".
            if (!required) {
                finding.note = "not required";
            } else if (minimum > 0 && value < minimum * (1 - tolerance)) {
                // The percentage is measured from the threshold itself, not from the tolerated
                // bound.
                status = kStatusBelowMinimum;
                finding.note = Percent(1 - value / minimum) + " below the minimum";
            } else if (recommended > 0 && value < recommended * (1 - tolerance)) {
                status = kStatusBelowRecommended;
                finding.note = Percent(1 - value / recommended) + " below the recommended value";
                // Added because a value between the tolerated bound and the minimum would
                // otherwise look like a plain miss of the recommendation.
                if (minimum > 0 && value < minimum)
                    finding.note += "; the minimum is met within tolerance (" +
                                    Percent(1 - value / minimum) + " below it)";
            } else if (recommended > 0 && value < recommended) {
                // Within tolerance of the recommendation: the status stays met and only the note
                // tells how far short the value falls.
                finding.note = "met within tolerance: " + Percent(1 - value / recommended) +
                               " below the recommended value";
            } else if (minimum > 0 && value < minimum) {
                // Reached only when no recommendation is set or the recommendation is met, so this
                // note never joins the ones above.
                finding.note = "met within tolerance: " + Percent(1 - value / minimum) +
                               " below the minimum";
            }
            finding.status = status;
        }
        // A figure measured while the machine was busy may be far from what
        // the machine does; a verdict that rests on one says so.
        const MeasuredFigures::Companions companions = MeasuredFigures::CompanionsOf(database, definition.source);
        // Applies only when a figure was actually read; the busy note is added even for rows that
        // are not required.
        if (!finding.measured.empty() && companions.Disturbed()) {
            finding.note += (finding.note.empty() ? "" : "; ") + std::string("measured while the machine was busy (") +
                            MeasuredFigures::WholePercent(companions.interference) +
                            " of its time went to other work)";
            // Only required rows reach the summary's "measured while the machine was busy" list.
            if (required)
                m_Disturbed.push_back(definition.label);
        }
        // A refused stored threshold is reported on its own row.
        if (!entry.restoreNote.empty())
            finding.note += (finding.note.empty() ? "" : "; ") + entry.restoreNote;
        // A refused tolerance concerns every Amount row, so each of them repeats the note; other
        // kinds never use the tolerance.
        if (definition.kind == Kind::Amount && !m_ToleranceNote.empty())
            finding.note += (finding.note.empty() ? "" : "; ") + m_ToleranceNote;
        return status;
    }


    // Fills a finding as information only, with every threshold shown as 0; NotJudged uses it for
    // the yes/no, kind and limit findings.
    static void Info(Finding& finding, const std::string& measured, const char* unit, const char* source,
                     const std::string& note)
    {
        finding.status = "info";
        finding.measured = measured;
        finding.minimum = "0";
        finding.recommended = "0";
        finding.maximum = "0";
        finding.toleranceRatio = "0";
        finding.unit = unit;
        finding.source = source;
        finding.note = note;
    }

    static void AddNote(Finding& finding, const std::string& note)
    {
        // Empty notes are skipped, so callers may pass a note whether or not there is one.
        if (!note.empty())
            finding.note += (finding.note.empty() ? "" : "; ") + note;
    }

    // A yes/no requirement: measured "yes" or "no", minimum "required" (or
    // "0" when it is not). A figure the machine did not report fails a
    // requirement: a machine is not shown to have what it was not seen to have.
    const char* EvaluateFlag(FlagEntry& flag, const Ulmora::IResultDatabase* database)
    {
        // Unlike a threshold row, a required yes/no figure that is missing fails the minimum
        // rather than going unmeasured.
        const FlagRequirement& definition = *flag.definition;
        Finding& finding = *flag.finding;
        // The minimum is shown as the word "required" instead of a number.
        finding.minimum = flag.required ? "required" : "0";
        finding.recommended = "0";
        finding.maximum = "0";
        finding.unit.clear();
        finding.toleranceRatio = "0";
        finding.source = definition.source;
        finding.note.clear();
        std::string note;
        // The reader may set the note for a yes as well as a no; the Secure Boot setup-mode
        // warning arrives this way.
        const Answered answer = definition.read(database, &note);
        const char* status = kStatusMet;
        // Unreported covers both a missing key and a value the reader did not recognise.
        if (answer == kUnreported) {
            finding.measured.clear();
            const std::string missing =
                "not reported: " + NotReported(database, definition.source, definition.statusKey);
            finding.note = flag.required ? missing : "not required; " + missing;
            // Not required: a missing figure is published as not measured and counts toward no
            // list.
            status = flag.required ? kStatusBelowMinimum : kStatusNotMeasured;
            finding.status = status;
        } else {
            finding.measured = answer == kYes ? "yes" : "no";
            // A "no" that is not required still shows the reader's note after "not required", such
            // as "not required; the machine boots through legacy BIOS".
            if (!flag.required) {
                finding.note = "not required";
            } else if (answer == kNo) {
                status = kStatusBelowMinimum;
            }
            finding.status = status;
            // The reader's note goes after any "not required" text and before the restore note.
            AddNote(finding, note);
        }
        AddNote(finding, flag.restoreNote);
        return status;
    }

    // The kind of the program's disk against the ranked kinds. A removable
    // disk is below every kind; a virtual one hides what lies beneath it.
    const char* EvaluateKind(const Ulmora::IResultDatabase* database)
    {
        // Empty settings mean not required; a requirement exists when either of the two is set.
        Finding& finding = *m_Kind.finding;
        const std::string& minimum = *m_Kind.minimum;
        const std::string& recommended = *m_Kind.recommended;
        const bool required = !minimum.empty() || !recommended.empty();
        finding.minimum = minimum.empty() ? "0" : minimum;
        finding.recommended = recommended.empty() ? "0" : recommended;
        finding.maximum = "0";
        finding.unit.clear();
        finding.toleranceRatio = "0";
        finding.source = "disk.program.kind";
        finding.note.clear();
        std::string kind;
        const char* status = kStatusMet;
        // A missing kind returns the internal required status but always publishes "not measured".
        if (!ReadText(database, "disk.program.kind", &kind)) {
            finding.measured.clear();
            const std::string missing = NotReported(database, "disk.program.kind", "disk.device.status");
            finding.note = required ? missing : "not required; " + missing;
            status = required ? kStatusUnmeasuredRequired : kStatusNotMeasured;
            finding.status = kStatusNotMeasured;
        } else {
            finding.measured = kind;
            const int rank = KindRank(kind);
            if (!required) {
                finding.note = "not required";
            } else if (kind == "virtual") {
                // A virtual disk with a requirement set cannot be judged and counts as unmeasured,
                // even against a minimum of hdd.
                status = kStatusUnmeasuredRequired;
                finding.note = "a virtual disk: what lies beneath it is not known";
            } else if (!minimum.empty() && rank < KindRank(minimum)) {
                // An unranked kind such as "removable" has rank 0, so it fails any minimum, with
                // the note "a removable disk, which is below every kind".
                status = kStatusBelowMinimum;
                finding.note = rank == 0 ? "a " + kind + " disk, which is below every kind" : kind + " is below " + minimum;
            } else if (!recommended.empty() && rank < KindRank(recommended)) {
                // Reached when the minimum is met or empty; an unranked kind also fails any
                // recommendation.
                status = kStatusBelowRecommended;
                finding.note = rank == 0 ? "a " + kind + " disk, which is below every kind"
                                         : kind + " is below the recommended " + recommended;
            }
            // kStatusUnmeasuredRequired is internal only; the published status becomes "not
            // measured".
            finding.status = status == kStatusUnmeasuredRequired ? kStatusNotMeasured : status;
        }
        AddNote(finding, m_Kind.restoreNote);
        return status;
    }

    // An upper limit: above it the machine fails. No tolerance: these are
    // readings, not sizes sold in rounded units.
    const char* EvaluateLimit(LimitEntry& limit, const Ulmora::IResultDatabase* database)
    {
        // Writes one limit's finding. Missing required figures count as unmeasured; a figure that
        // is not applicable passes even with a limit set.
        const LimitRequirement& definition = *limit.definition;
        Finding& finding = *limit.finding;
        const double maximum = *limit.maximum;
        // A maximum of 0 means no limit; the figure is still read and shown.
        const bool required = maximum > 0;
        finding.minimum = "0";
        finding.recommended = "0";
        finding.maximum = ThresholdText(*limit.maximum);
        finding.unit = definition.unit;
        finding.toleranceRatio = "0";
        finding.source = definition.source;
        finding.note.clear();
        double value = 0;
        std::string note;
        // The reader may put a note in even on success, naming the worst battery or disk.
        const Measured measured = definition.read(database, &value, &note);
        const char* status = kStatusMet;
        // Published as "not measured" whether required or not; only the returned status differs.
        if (measured == kMissing) {
            finding.measured.clear();
            finding.status = kStatusNotMeasured;
            finding.note = required ? note : "not required; " + note;
            status = required ? kStatusUnmeasuredRequired : kStatusNotMeasured;
        } else if (measured == kNotApplicable) {
            finding.measured.clear();
            // Not applicable is published as met, with the reader's reason as the note.
            finding.status = kStatusMet;
            finding.note = required ? note : "not required; " + note;
        } else {
            finding.measured = Finding::Number(value);
            if (!required) {
                finding.note = "not required";
            } else if (value > maximum) {
                // Exactly equal to the maximum still passes, and no tolerance applies.
                status = kStatusAboveMaximum;
                // Example: a maximum of 90 celsius with a reading of 97 gives a note with the
                // difference, 7, followed by "celsius above the maximum".
                finding.note = Finding::Number(value - maximum) + " " + definition.unit + " above the maximum";
            }
            finding.status = status;
            if (measured == kMeasured)
                AddNote(finding, note);
        }
        AddNote(finding, limit.restoreNote);
        return status;
    }

    const char* EvaluateFeatures(const Ulmora::IResultDatabase* database)
    {
        // Checks that every name in cpu_features appears in cpu.features; there is only a minimum
        // tier, so a missing name always fails the minimum.
        Finding& finding = *m_FeaturesFinding;
        // The setting is split and lower-cased on every verdict, so the comparison ignores case
        // and separators.
        const std::vector<std::string> required = SplitFeatures(*m_Features);
        // Shown joined with commas and no spaces, however the setting separated its names.
        finding.minimum = required.empty() ? "0" : Join(required, ",");
        finding.recommended = "0";
        finding.unit.clear();
        finding.toleranceRatio = "0";
        finding.source = "cpu.features";
        finding.note.clear();

        // A set of lower-cased names: duplicates in cpu.features collapse, and lookups ignore the
        // probe's case.
        std::set<std::string> present;
        bool measured = false;
        try {
            // A read error on any value discards the whole list and leaves the figure unmeasured.
            const uint32_t count = database->GetValueCount("%s", "cpu.features");
            for (uint32_t i = 0; i < count; ++i) {
                std::string name = database->GetString("%s", i, "cpu.features");
                for (char& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                present.insert(name);
            }
            measured = count > 0;
        } catch (const Ulmora::ResultDBException&) {
            measured = false;
        }
        // No names at all, or a failed read, leaves the figure unmeasured; that counts toward the
        // answer only when some feature is required.
        if (!measured) {
            finding.status = kStatusNotMeasured;
            finding.measured.clear();
            finding.note = required.empty() ? "not required; no value for cpu.features"
                                            : "no value for cpu.features";
            return required.empty() ? kStatusNotMeasured : kStatusUnmeasuredRequired;
        }
        // A name asked for by another spelling ("sse3") is found under the
        // kernel's word ("pni").
        std::vector<std::string> found, missing;
        // Example: "sse3,avx2" against a CPU listing pni and avx gives found {sse3} and missing
        // {avx2}, so the status is below minimum with the note "missing: avx2".
        for (const std::string& feature : required) {
            // The name as asked for is tried first, then the kernel's word; KernelFeatureName
            // returns null for a name in neither list, and only the exact spelling can then match.
            const char* kernel = RequirementsJudge::KernelFeatureName(feature.c_str());
            const bool has = present.count(feature) != 0 || (kernel != nullptr && present.count(kernel) != 0);
            (has ? found : missing).push_back(feature);
        }
        // Found names are shown as the profile spelled them, not as the kernel's words.
        finding.measured = Join(found, ",");
        if (required.empty()) {
            finding.status = kStatusMet;
            finding.note = "not required";
            return kStatusMet;
        }
        // Any single missing name fails the minimum; nothing is partially met.
        if (!missing.empty()) {
            finding.status = kStatusBelowMinimum;
            finding.note = "missing: " + Join(missing, ", ");
            return kStatusBelowMinimum;
        }
        finding.status = kStatusMet;
        return kStatusMet;
    }

    // Findings hold these exact pointers, and Tally compares them by address, so a status must be
    // one of these constants for it to count.
    static const char* const kStatusMet;
    static const char* const kStatusBelowRecommended;
    static const char* const kStatusBelowMinimum;
    static const char* const kStatusNotMeasured;
    static const char* const kStatusAboveMaximum;
    // Not a published status: "not measured" for a requirement that counts.
    static const char* const kStatusUnmeasuredRequired;

    // The validators must outlive the list, so the entries come first.
    std::deque<Entry> m_Entries;
    // Each is a deque because the list holds pointers into its elements' validators and bools, and
    // growing a deque at the back moves no element.
    std::deque<FlagEntry> m_Flags;
    KindEntry m_Kind;
    std::deque<LimitEntry> m_Limits;
    ToleranceValidator m_ToleranceValidator;
    FeaturesValidator m_FeaturesValidator;
    // Declared after the validators, so it is destroyed before them: members are destroyed in
    // reverse order of declaration.
    Ulmora::Kit::PublishedList m_Published;
    // m_Tolerance and m_Features point into m_Published's storage and are set once in the
    // constructor.
    float* m_Tolerance = nullptr;
    std::string* m_Features = nullptr;
    Finding* m_FeaturesFinding = nullptr;
    std::string m_StoreProblem;   // why the stored settings could not be read
    std::string m_ToleranceNote;  // a stored tolerance that was refused
    std::string m_FeaturesNote;   // stored features that were refused
    // Labels of required threshold rows whose figure was measured while the machine was busy;
    // cleared at the start of each Interpret.
    std::vector<std::string> m_Disturbed;  // required findings that rest on a disturbed figure
};

// These texts are what findings publish as their status; kStatusUnmeasuredRequired is the one that
// never reaches a finding.
const char* const Judge::kStatusMet = "met";
const char* const Judge::kStatusBelowRecommended = "below recommended";
const char* const Judge::kStatusBelowMinimum = "below minimum";
const char* const Judge::kStatusNotMeasured = "not measured";
const char* const Judge::kStatusAboveMaximum = "above maximum";
const char* const Judge::kStatusUnmeasuredRequired = "not measured (required)";

// The one Judge that every RequirementsJudge instance shares, built on first use and kept for the
// rest of the program.
Judge& TheJudge()
{
    static Judge judge;
    return judge;
}

// A thin adapter: every interface call goes to the shared Judge, so instances hold no state of
// their own.
class RequirementsJudge : public Ulmora::IInterpreter {
public:
    ParameterList* GetParameterList() override { return TheJudge().List(); }

    uint32_t Interpret(const Ulmora::IResultDatabase* database) override
    {
        // Nothing may escape into the run: a judge that cannot judge says so.
        try {
            // A Ulmora exception or a standard one becomes a kNotMeasured verdict naming the
            // error, rather than leaving Interpret.
            return TheJudge().Interpret(database);
        } catch (const Ulmora::Exception& error) {
            return TheJudge().Fail(error.GetErrorMsg());
        } catch (const std::exception& error) {
            return TheJudge().Fail(error.what());
        }
    }

    // May run on a different instance from the one that interpreted; the shared Judge still holds
    // that verdict's findings.
    void SaveResults() override { TheJudge().Save(); }
};

} // namespace

// Registers the judge under the name "requirements" with the identifier defined at the top of the
// file.
ULMORA_JUDGE(RequirementsJudge, "requirements", kRequirementsJudge, 1)
