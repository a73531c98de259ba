// Walking sysfs through its links, for the Linux probes that read /sys via
// SysRoot.h. Entries of /sys/block and /sys/class/* are links into
// /sys/devices; a probe reads a device's files below the folder the link
// leads to, so that a capture holds the link and, under its target, the
// files, and a replay finds both where sysfs has them.
//
// Header only, standard library only: each probe still builds as a module
// of its own.
#ifndef ULMORA_PROBES_SYSTREE_H
#define ULMORA_PROBES_SYSTREE_H

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SysRoot.h"

namespace InfoProbe {

// "/a/b/../c/./d" as "/a/c/d"; never climbs above "/".
inline std::string Normalise(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    return out.empty() ? "/" : out;
}

// The folder `absolute` stands for: where its link leads, followed up to a
// few links deep, or the path itself when it is no link (a replayed tree
// may hold plain folders). An absolute link target stays inside the sysroot.
inline std::string Resolve(const std::string& absolute)
{
    std::string path = Normalise(absolute);
    for (int depth = 0; depth < 8; ++depth) {
        const std::string target = ReadLink(path);
        if (target.empty())
            break;
        if (target[0] == '/')
            path = Normalise(target);
        else
            path = Normalise(path.substr(0, path.find_last_of('/')) + "/" + target);
    }
    return path;
}

// The last part of a path: "/sys/bus/pci/drivers/e1000e" gives "e1000e".
inline std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A decimal attribute ("1400", "-1", "45000"); false when the file is
// missing, empty or holds something else (sysfs answers EINVAL for the
// speed of a link that is down).
inline bool ReadInteger(const std::string& absolute, int64_t* value)
{
    const std::string text = FirstLine(absolute);
    if (text.empty())
        return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE)
        return false;
    *value = parsed;
    return true;
}

} // namespace InfoProbe

#endif
