// The cpu probe on Linux: the online list and the affinity mask for counts,
// the sysfs topology and cache folders, cpufreq for frequencies, and
// /proc/cpuinfo for vendor, model and features. Files are read below the
// sysroot; the affinity mask is always the running process's.
#include <sched.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "../support/SysRoot.h"
#include "CpuInfo.h"

namespace CpuProbe {
namespace {

using InfoProbe::FirstLine;

const std::string kCpus = "/sys/devices/system/cpu/";

// A cpu list such as "0-3,8,10-11".
std::vector<unsigned> CpuList(const std::string& text)
{
    std::vector<unsigned> cpus;
    std::stringstream stream(text);
    for (std::string range; std::getline(stream, range, ',');) {
        unsigned first = 0, last = 0;
        const int got = std::sscanf(range.c_str(), "%u-%u", &first, &last);
        if (got == 1)
            last = first;
        if (got >= 1 && last >= first && last - first < 65536)
            for (unsigned cpu = first; cpu <= last; ++cpu)
                cpus.push_back(cpu);
    }
    return cpus;
}

// "48K", "1M", "32768" as bytes.
uint64_t Size(const std::string& text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    switch (*end) {
    case 'K': return value * 1024ull;
    case 'M': return value * 1024ull * 1024ull;
    case 'G': return value * 1024ull * 1024ull * 1024ull;
    default: return value;
    }
}

void ReadTopology(Info& info)
{
    std::vector<unsigned> online = CpuList(FirstLine(kCpus + "online"));
    std::set<std::string> cores;
    std::set<std::string> packages;
    for (unsigned cpu : online) {
        const std::string topology = kCpus + "cpu" + std::to_string(cpu) + "/topology/";
        const std::string package = FirstLine(topology + "physical_package_id");
        std::string siblings = FirstLine(topology + "core_cpus_list");
        if (siblings.empty())
            siblings = FirstLine(topology + "thread_siblings_list");
        if (package.empty() || siblings.empty())
            continue;
        packages.insert(package);
        // A core is the set of logical processors sharing it.
        cores.insert(siblings);
    }
    info.physicalCount = cores.size();
    info.packageCount = packages.size();
    if (info.logicalCount == 0)
        info.logicalCount = online.size();
}

void ReadCaches(Info& info)
{
    for (int index = 0; index < 16; ++index) {
        const std::string folder = kCpus + "cpu0/cache/index" + std::to_string(index) + "/";
        const std::string level = FirstLine(folder + "level");
        if (level.empty())
            break;
        const std::string type = FirstLine(folder + "type");
        const uint64_t size = Size(FirstLine(folder + "size"));
        if (level == "1" && type == "Data")
            info.l1d = size;
        else if (level == "1" && type == "Instruction")
            info.l1i = size;
        else if (level == "2")
            info.l2 = size;
        else if (level == "3")
            info.l3 = size;
    }
}

void ReadFrequencies(Info& info)
{
    // cpufreq speaks kHz. Its maximum is the OS's own word and wins over
    // CPUID; base_frequency exists with intel_pstate only.
    const std::string folder = kCpus + "cpu0/cpufreq/";
    const double base = std::atof(FirstLine(folder + "base_frequency").c_str());
    const double max = std::atof(FirstLine(folder + "cpuinfo_max_freq").c_str());
    if (base > 0)
        info.baseHertz = base * 1e3;
    if (max > 0)
        info.maxHertz = max * 1e3;
}

// The first processor's entry in /proc/cpuinfo; field names differ by
// architecture. Every word of the feature field is kept, as the kernel
// writes it and in its order: a feature the kernel lists is never missing.
void ReadCpuInfo(Info& info)
{
    std::string text;
    InfoProbe::ReadFile("/proc/cpuinfo", &text);
    std::istringstream file(text);
    std::string vendor, model, flags;
    for (std::string line; std::getline(file, line) && !line.empty();) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
            name.pop_back();
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (vendor.empty() && (name == "vendor_id" || name == "CPU implementer" || name == "vendor"))
            vendor = value;
        else if (model.empty() && (name == "model name" || name == "Processor" || name == "cpu model" ||
                                   name == "uarch" || name == "cpu"))
            model = value;
        else if (flags.empty() && (name == "flags" || name == "Features" || name == "isa"))
            flags = value;
    }
    if (!vendor.empty())
        info.vendor = vendor;
    if (!model.empty())
        info.model = model;
    if (flags.empty())
        return;
    info.features.clear();
    std::set<std::string> seen;
    std::stringstream stream(flags);
    for (std::string word; stream >> word;)
        if (seen.insert(word).second)
            info.features.push_back(word);
}

// "Cpus_allowed_list:\t0-3" in /proc/self/status, as a count; 0 when absent.
size_t AllowedCpus()
{
    std::string text;
    InfoProbe::ReadFile("/proc/self/status", &text);
    const std::string field = "\nCpus_allowed_list:";
    const size_t at = text.find(field);
    if (at == std::string::npos)
        return 0;
    const size_t start = text.find_first_not_of(" \t", at + field.size());
    const size_t end = text.find('\n', at + 1);
    if (start == std::string::npos || start >= end)
        return 0;
    return CpuList(text.substr(start, end - start)).size();
}

} // namespace

void ReadOs(Info& info)
{
    // The online list is what sysconf(_SC_NPROCESSORS_ONLN) reads too; read
    // here it follows the sysroot. sysconf only stands in when it is missing.
    const size_t online = CpuList(FirstLine(kCpus + "online")).size();
    const long live = InfoProbe::SysRoot().empty() ? sysconf(_SC_NPROCESSORS_ONLN) : 0;
    if (online > 0)
        info.logicalCount = online;
    else if (live > 0)
        info.logicalCount = static_cast<uint64_t>(live);
    // The kernel writes this process's affinity mask into its status file;
    // read from there it is replayed with the rest of a captured machine.
    const size_t allowed = AllowedCpus();
    cpu_set_t set;
    CPU_ZERO(&set);
    // A replay without the status file leaves the count unknown.
    if (allowed > 0)
        info.availableCount = allowed;
    else if (InfoProbe::SysRoot().empty() && sched_getaffinity(0, sizeof set, &set) == 0)
        info.availableCount = static_cast<uint64_t>(CPU_COUNT(&set));
    else if (InfoProbe::SysRoot().empty())
        info.availableCount = info.logicalCount;  // more than CPU_SETSIZE processors
    ReadTopology(info);
    ReadCaches(info);
    ReadFrequencies(info);
    ReadCpuInfo(info);
    if (info.baseHertz == 0)
        info.baseHertz = BrandFrequency(info.model);
}

} // namespace CpuProbe
