// The parts of the plug-in kit that make registry calls: reading a judge's
// stored settings back (for the judge and for every host alike) and storing
// its last verdict. They are kept apart from ulmora/PluginKit.h so that the
// umbrella header does not bring in <windows.h>; a judge that reads its
// settings or saves its verdict includes this header.
//
// Threads: one thread at a time, like the rest of the kit.
#ifndef ULMORA_PLUGINKITSTORE_H
#define ULMORA_PLUGINKITSTORE_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ulmora/PluginKit.h"
#include "ulmora/RegConfig.h"
#include "ulmora/Registry.h"

namespace Ulmora {
namespace Kit {

// Why a registry call on `key` (its full path, for the message) failed:
// "FILE: reason" from the file store, or the key and the system's words on
// Windows.
inline std::string RegistryProblem(LONG status, const std::string& key)
{
#if defined(_WIN32)
    char* text = nullptr;
    ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<LPSTR>(&text), 0,
                     nullptr);
    std::string reason = text != nullptr ? text : "";
    if (text != nullptr)
        ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    if (reason.empty())
        reason = "error " + std::to_string(status);
    return key + ": " + reason;
#else
    const char* text = UlmoraRegistryLastError();
    if (text != nullptr && text[0] != '\0')
        return text;
    return key + ": error " + std::to_string(status);
#endif
}

// A stored value that was not taken.
struct RefusedSetting {
    std::string name;    // the setting
    std::string stored;  // the stored text, as stored
    std::string reason;  // "not a number", "the judge refuses it; allowed: <rule>"
};

// What RestoreSettings found.
struct RestoredSettings {
    // Why the store could not be read ("FILE: reason"); empty when it was
    // read, also when it holds nothing for the list.
    std::string problem;
    std::vector<RefusedSetting> refused;

    bool Readable() const { return problem.empty(); }
};

namespace Detail {

// One stored value on its way into its parameter.
struct StoredValue {
    Parameter* parameter = nullptr;
    uint32_t index = 0;  // in the list
    std::string text;
    int32_t i = 0;
    float f = 0;
    bool b = false;
    std::string s;
};

inline std::string Trimmed(const std::string& text)
{
    size_t start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(start, end - start);
}

// Parses the stored data for the parameter's type; false with the reason.
// Numbers must be whole texts ("16GiB" is no number here), or a REG_DWORD as
// the registry editor writes one.
inline bool ParseStored(StoredValue& value, DWORD type, const std::vector<char>& data,
                        std::string* reason)
{
    const ParameterType kind = value.parameter->Type();
    const bool numeric = kind == TypeInt || kind == TypeFloat || kind == TypeBool;
    if (numeric && type == REG_DWORD && data.size() == 4) {
        uint32_t bits = 0;
        for (int i = 3; i >= 0; --i)
            bits = (bits << 8) | static_cast<unsigned char>(data[static_cast<size_t>(i)]);
        value.text = std::to_string(bits);
    } else {
        size_t length = data.size();
        while (length > 0 && data[length - 1] == '\0')
            --length;
        value.text.assign(data.data(), length);
        if (value.text.find('\0') != std::string::npos) {
            value.text = value.text.substr(0, value.text.find('\0')) + "\\0...";
            *reason = "it holds a NUL character";
            return false;
        }
    }
    const std::string text = Trimmed(value.text);
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    switch (kind) {
    case TypeInt: {
        const long long parsed = std::strtoll(begin, &end, 10);
        if (text.empty() || *end != '\0' || errno == ERANGE || parsed < INT32_MIN ||
            parsed > INT32_MAX) {
            *reason = "not a whole number from -2147483648 to 2147483647";
            return false;
        }
        value.i = static_cast<int32_t>(parsed);
        return true;
    }
    case TypeFloat: {
        const float parsed = std::strtof(begin, &end);
        if (text.empty() || *end != '\0' || (errno == ERANGE && std::isinf(parsed))) {
            *reason = "not a number";
            return false;
        }
        value.f = parsed;
        return true;
    }
    case TypeBool:
        if (text == "1" || text == "true") {
            value.b = true;
            return true;
        }
        if (text == "0" || text == "false") {
            value.b = false;
            return true;
        }
        *reason = "not 1 or 0";
        return false;
    default:
        value.s = value.text;
        return true;
    }
}

// Hands the value to its parameter; true when the parameter holds it
// afterwards (its validators took it, or it was already there).
inline bool TrySet(StoredValue& value)
{
    Parameter* parameter = value.parameter;
    switch (parameter->Type()) {
    case TypeInt: {
        parameter->SetValue(&value.i, 0);
        int32_t now = 0;
        parameter->GetValue(&now, 0);
        return now == value.i;
    }
    case TypeFloat: {
        parameter->SetValue(&value.f, 0);
        float now = 0;
        parameter->GetValue(&now, 0);
        return std::memcmp(&now, &value.f, sizeof now) == 0 || now == value.f;
    }
    case TypeBool: {
        parameter->SetValue(&value.b, 0);
        bool now = false;
        parameter->GetValue(&now, 0);
        return now == value.b;
    }
    default: {
        parameter->SetValue(value.s.c_str(), 0);
        std::string now;
        parameter->GetValue(&now, 0);
        return now == value.s;
    }
    }
}

// "a\\tb" as written in the run's settings, back to its text.
inline std::string Unescaped(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline bool SamePath(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// The values that `settings` (the text of kRunSettingsVariable) gives the
// settings of the list stored at `path`, parsed as stored texts are.
inline void ReadRunSettings(ParameterList& list, const std::string& path, const std::string& settings,
                            std::vector<StoredValue>* waiting,
                            std::vector<std::pair<uint32_t, RefusedSetting>>* refused)
{
    size_t start = 0;
    while (start < settings.size()) {
        size_t end = settings.find('\n', start);
        if (end == std::string::npos)
            end = settings.size();
        const std::string line = settings.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find('\t');
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos || !SamePath(Unescaped(line.substr(0, first)), path))
            continue;
        const std::string name = Unescaped(line.substr(first + 1, second - first - 1));
        const std::string text = Unescaped(line.substr(second + 1));
        for (uint32_t index = 0; index < list.GetNumParameters(); ++index) {
            Parameter* parameter = list.GetParameter(static_cast<int32_t>(index));
            if (!IsSetting(parameter) || !SamePath(parameter->GetName(), name))
                continue;
            StoredValue value;
            value.parameter = parameter;
            value.index = index;
            const std::vector<char> data(text.begin(), text.end());
            std::string reason;
            if (ParseStored(value, REG_SZ, data, &reason))
                waiting->push_back(value);
            else
                refused->push_back({index, {parameter->GetName(), value.text, reason}});
        }
    }
}

inline RestoredSettings ApplyStored(ParameterList& list, std::vector<StoredValue> waiting,
                                    std::vector<std::pair<uint32_t, RefusedSetting>> refused);

} // namespace Detail

// The settings of one run. A host that judges against settings it does not
// store (`ulmora run --profile`) puts them in this environment variable for
// the process that runs the judges: one line per setting, "<key path below
// HKEY_CURRENT_USER>\t<name>\t<value>", with backslash, tab and newline
// written as \\, \t and \n. While it is set, RestoreSettings reads the
// settings from it and not from the store: a setting it does not name keeps
// its value (its default in a fresh process).
const char kRunSettingsVariable[] = "ULMORA_RUN_SETTINGS";

// Reads the stored values of `list`'s settings (IsSetting) from
// "HKEY_CURRENT_USER\<settingsPath>\<list name>" and sets them through the
// parameters, so that their validators decide, as one whole: every value is
// read first, then they are handed in again and again until a round takes
// none, so that the order of the values does not matter (a minimum of 16 GiB
// beside a recommendation of 32 GiB is taken whatever the current
// recommendation). A setting with no stored value keeps its value; a stored
// value that does not parse, or that the validators refuse together with
// the others, is left out and listed in `refused`. When the store cannot be
// read, nothing is set and `problem` says why: judging with values the user
// did not choose is no verdict. A judge calls this before it judges, and a
// host before it shows or changes settings, so that both see the same. With
// kRunSettingsVariable set, the values come from it instead.
inline RestoredSettings RestoreSettings(ParameterList& list, const std::string& settingsPath)
{
    RestoredSettings result;
    std::string path = settingsPath;
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    path += list.GetName();
    const std::string shown = "HKEY_CURRENT_USER\\" + path;
    std::vector<Detail::StoredValue> waiting;
    std::vector<std::pair<uint32_t, RefusedSetting>> refused;
    const char* given = std::getenv(kRunSettingsVariable);
    if (given != nullptr) {
        Detail::ReadRunSettings(list, path, given, &waiting, &refused);
        return Detail::ApplyStored(list, waiting, refused);
    }
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    // No key, or (file store) no home to keep one in: nothing is stored.
    if (opened == ERROR_FILE_NOT_FOUND || opened == ERROR_PATH_NOT_FOUND)
        return result;
    if (opened != ERROR_SUCCESS) {
        result.problem = RegistryProblem(opened, shown);
        return result;
    }
    for (uint32_t index = 0; index < list.GetNumParameters() && result.problem.empty(); ++index) {
        Parameter* parameter = list.GetParameter(static_cast<int32_t>(index));
        if (!IsSetting(parameter))
            continue;
        const char* name = parameter->GetName();
        DWORD type = 0, size = 0;
        LONG status = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
        std::vector<char> data;
        while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
            data.assign(size, '\0');
            DWORD room = size;
            status = RegQueryValueExA(key, name, nullptr, &type,
                                      reinterpret_cast<LPBYTE>(data.data()), &room);
            if (status == ERROR_SUCCESS) {
                data.resize(room);
                break;
            }
            size = room;
        }
        if (status == ERROR_FILE_NOT_FOUND)
            continue;
        if (status != ERROR_SUCCESS) {
            result.problem = RegistryProblem(status, shown);
            break;
        }
        Detail::StoredValue value;
        value.parameter = parameter;
        value.index = index;
        std::string reason;
        if (Detail::ParseStored(value, type, data, &reason))
            waiting.push_back(value);
        else
            refused.push_back({index, {name, value.text, reason}});
    }
    RegCloseKey(key);
    if (!result.problem.empty())
        return result;
    return Detail::ApplyStored(list, waiting, refused);
}

namespace Detail {

// Hands the values read to their parameters as one whole (see
// RestoreSettings), and lists those refused in the list's order.
inline RestoredSettings ApplyStored(ParameterList& list, std::vector<StoredValue> waiting,
                                    std::vector<std::pair<uint32_t, RefusedSetting>> refused)
{
    RestoredSettings result;
    for (bool progress = true; progress && !waiting.empty();) {
        progress = false;
        std::vector<Detail::StoredValue> again;
        for (Detail::StoredValue& value : waiting) {
            if (Detail::TrySet(value))
                progress = true;
            else
                again.push_back(value);
        }
        waiting.swap(again);
    }
    for (const Detail::StoredValue& value : waiting) {
        const std::string name = value.parameter->GetName();
        const std::string rule = SettingRule(list, name);
        refused.push_back(
            {value.index,
             {name, value.text,
              rule.empty() ? "the judge refuses it" : "the judge refuses it; allowed: " + rule}});
    }
    std::stable_sort(refused.begin(), refused.end(),
                     [](const std::pair<uint32_t, RefusedSetting>& a,
                        const std::pair<uint32_t, RefusedSetting>& b) { return a.first < b.first; });
    for (const auto& entry : refused)
        result.refused.push_back(entry.second);
    return result;
}

} // namespace Detail

// The same for a judge's published list, at its own settings path.
inline RestoredSettings RestoreSettings(PublishedList& published)
{
    return RestoreSettings(published.List(), published.SettingsPath());
}

// Replaces "<settings_path>\<list name>\Last" under HKEY_CURRENT_USER
// with the last verdict and its findings. Does nothing before the first
// verdict, so that saving without judging keeps the previous record.
inline void SaveLast(PublishedList& published)
{
    if (published.m_Time.empty())
        return;
    std::string path = published.m_SettingsPath;
    if (!path.empty() && path.back() != '\\')
        path += '\\';
    path += published.m_List.GetName();
    // Findings that are gone must not linger from an earlier record.
    RegDeleteTreeA(HKEY_CURRENT_USER, (path + "\\Last").c_str());
    std::string time = published.m_Time;
    std::string summary = published.m_Summary;
    int32_t answer = published.m_Answer;
    ParameterList last;
    last.SetName("Last");
    last.AddParameterString(1, "time", "time", "When the verdict was reached (UTC)", &time,
                            nullptr, true, true);
    last.AddParameterInt(2, "answer", "answer", "The answer", &answer, nullptr, true, true);
    last.AddParameterString(3, "summary", "summary", "The verdict in one line", &summary,
                            nullptr, true, true);
    last.AddParameterList(4, &published.m_Findings, nullptr, true, true);
    RegConfigWriter().WriteConfig(HKEY_CURRENT_USER, path.c_str(), &last);
}

} // namespace Kit
} // namespace Ulmora

#endif
