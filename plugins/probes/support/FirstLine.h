// The first line of a small text file, such as a sysfs attribute, without
// its trailing newline and spaces; empty when the file cannot be read.
// Shared by the information probes' Linux files. Header only, standard
// library only: each probe still builds as a module of its own.
#ifndef ULMORA_PROBES_FIRSTLINE_H
#define ULMORA_PROBES_FIRSTLINE_H

#include <cstdio>
#include <string>

namespace InfoProbe {

inline std::string FirstLine(const std::string& path)
{
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[512];
        if (std::fgets(buffer, sizeof buffer, file) != nullptr)
            text = buffer;
        std::fclose(file);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace InfoProbe

#endif
