// The "<probe>.status" text of the information probes (cpu, graphics,
// memory, storage, system, timer): "ok" when every fact was read, otherwise
// "partial: " and the facts that were not, comma-separated. Header only, standard library
// only: each probe still builds as a module of its own.
#ifndef ULMORA_PROBES_INFOSTATUS_H
#define ULMORA_PROBES_INFOSTATUS_H

#include <cstddef>
#include <string>
#include <vector>

namespace InfoProbe {

inline std::string Status(const std::vector<std::string>& missing)
{
    if (missing.empty())
        return "ok";
    std::string text = "partial: ";
    for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i ? ", " : "") + missing[i];
    return text;
}

} // namespace InfoProbe

#endif
