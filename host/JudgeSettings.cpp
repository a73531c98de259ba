#include "JudgeSettings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ModuleCatalogue.h"
#include "ulmora/Registry.h"
#include "ulmora/DebugOutput.h"
#include "ulmora/IInterpreter.h"
#include "ulmora/ParameterList.h"
#include "ulmora/ParameterTypes.h"
#include "ulmora/PluginManager.h"
#include "ulmora/PluginKitStore.h"
#include "Text.h"

namespace Host {

// Named rather than file-local: JudgeSettings::Loaded holds one, and a file-local
// type inside it draws a linkage warning when the host is built in batches.
namespace JudgeLoading {
using PluginManagerAPI::PluginManager;

// Loads the judge modules as the library does, but stops with the file and
// the reason instead of an exception.
class JudgeLoader : public PluginManager {
public:
    std::string failedPath;
    std::vector<PluginManagerAPI::IPluginDescriptor*> Plugins() const { return m_Plugins; }

protected:
    void GetSearchPatterns(PluginManagerAPI::SearchPatternList& patterns) override
    {
        patterns.emplace_back(ExecutableDirectory(), "*.intr", true);
    }
    ErrorResponse OnEndLoadDLL(std::string path, Error error) override
    {
        if (error == NoError)
            return Continue;
        failedPath = path;
        return Abort;
    }
};

} // namespace JudgeLoading

namespace {

using JudgeLoading::JudgeLoader;
using PluginManagerAPI::PluginManager;

void IgnoreLine(const char*, void*) {}

SettingValue Read(Parameter* parameter)
{
    SettingValue value;
    switch (parameter->Type()) {
    case TypeFloat: static_cast<ParameterFloat*>(parameter)->GetValue(value.f); break;
    case TypeInt: static_cast<ParameterInt*>(parameter)->GetValue(value.i); break;
    case TypeBool: static_cast<ParameterBool*>(parameter)->GetValue(value.b); break;
    case TypeString:
    case TypeFile: static_cast<ParameterString*>(parameter)->GetValue(value.s); break;
    default: break;
    }
    return value;
}

void Write(Parameter* parameter, const SettingValue& value)
{
    switch (parameter->Type()) {
    case TypeFloat: static_cast<ParameterFloat*>(parameter)->SetValue(value.f); break;
    case TypeInt: static_cast<ParameterInt*>(parameter)->SetValue(value.i); break;
    case TypeBool: static_cast<ParameterBool*>(parameter)->SetValue(value.b); break;
    case TypeString:
    case TypeFile: static_cast<ParameterString*>(parameter)->SetValue(value.s.c_str()); break;
    default: break;
    }
}

bool Same(ParameterType type, const SettingValue& a, const SettingValue& b)
{
    switch (type) {
    case TypeFloat: return std::memcmp(&a.f, &b.f, sizeof a.f) == 0 || a.f == b.f;
    case TypeInt: return a.i == b.i;
    case TypeBool: return a.b == b.b;
    default: return a.s == b.s;
    }
}

// A number with an optional size unit: "8 GiB", "1.5GB", "512MiB", "4096".
bool ParseSettingNumber(const std::string& text, double* number, std::string* error)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(value)) {
        *error = "'" + text + "' is not a number";
        return false;
    }
    std::string unit(end);
    while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.front())))
        unit.erase(unit.begin());
    while (!unit.empty() && std::isspace(static_cast<unsigned char>(unit.back())))
        unit.pop_back();
    static const struct {
        const char* unit;
        double factor;
    } units[] = {
        {"", 1},          {"B", 1},
        {"kB", 1e3},      {"KB", 1e3},          {"KiB", 1024.0},
        {"MB", 1e6},      {"MiB", 1048576.0},
        {"GB", 1e9},      {"GiB", 1073741824.0},
        {"TB", 1e12},     {"TiB", 1099511627776.0},
    };
    for (const auto& known : units) {
        if (unit == known.unit) {
            *number = value * known.factor;
            return true;
        }
    }
    *error = "'" + unit + "' in '" + text + "' is not a size unit (use B, kB, KiB, MB, MiB, GB, GiB, TB or TiB)";
    return false;
}

// The shortest decimal text that reads back as `value`.
std::string Shortest(float value)
{
    char text[64];
    // Whole numbers (byte counts, mostly) read best in full.
    if (value == std::floor(value) && std::fabs(value) < 1e15f) {
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
        return text;
    }
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    return text;
}

// Whether `name` appears in `text` as a word of its own, as a rule names the
// settings it depends on.
bool NamesSetting(const std::string& text, const std::string& name)
{
    const auto isWordCharacter = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    for (std::string::size_type at = text.find(name); at != std::string::npos;
         at = text.find(name, at + 1)) {
        const bool before = at == 0 || !isWordCharacter(text[at - 1]);
        const size_t next = at + name.size();
        if (before && (next == text.size() || !isWordCharacter(text[next])))
            return true;
    }
    return false;
}

// Why the judge refused `text` for `setting`: its own rule, with the values
// now held by the settings that rule names. The rule is read again, since a
// judge may say in it what it refused ("no supported system lists sha_nii").
std::string RefusalText(const Judge& judge, const Setting& setting, const std::string& text)
{
    std::string message = setting.name + ": the judge refuses " + text;
    std::string rule = judge.list != nullptr ? Ulmora::Kit::SettingRule(*judge.list, setting.name) : "";
    if (rule.empty())
        rule = setting.rule;
    if (rule.empty())
        return message + " (it does not say what it accepts)";
    message += "; allowed: " + rule;
    std::string now;
    for (const Setting& other : judge.settings) {
        if (&other != &setting && NamesSetting(rule, other.name))
            now += (now.empty() ? "" : ", ") + other.name + " is " + JudgeSettings::ValueText(other);
    }
    return now.empty() ? message : message + " (" + now + ")";
}

} // namespace

struct JudgeSettings::Loaded {
    JudgeLoader loader;
    std::vector<std::pair<PluginManagerAPI::IPluginDescriptor*, PluginManagerAPI::IPluginInstance*>> instances;
    ~Loaded()
    {
        for (auto& entry : instances)
            entry.first->DestroyInstance(entry.second);
    }
};

JudgeSettings::JudgeSettings() = default;

JudgeSettings::~JudgeSettings()
{
    m_Judges.clear();
    UlmoraSetDebugOutputHandler(IgnoreLine, nullptr);
    m_Loaded.reset();
    UlmoraSetDebugOutputHandler(nullptr, nullptr);
}

bool JudgeSettings::Load(std::string* error)
{
    m_Loaded.reset(new Loaded);
    UlmoraSetDebugOutputHandler(IgnoreLine, nullptr);
    m_Loaded->loader.Load();
    UlmoraSetDebugOutputHandler(nullptr, nullptr);
    if (!m_Loaded->loader.failedPath.empty()) {
        *error = m_Loaded->loader.failedPath + " cannot be loaded: " + m_Loaded->loader.GetLastLoadError();
        return false;
    }
    for (PluginManagerAPI::IPluginDescriptor* descriptor : m_Loaded->loader.Plugins()) {
        PluginManagerAPI::IPluginInstance* instance = descriptor->CreateInstance();
        if (instance == nullptr)
            continue;
        m_Loaded->instances.emplace_back(descriptor, instance);
        auto* interpreter = dynamic_cast<Ulmora::IInterpreter*>(instance);
        ParameterList* list = interpreter != nullptr ? interpreter->GetParameterList() : nullptr;
        if (list == nullptr)
            continue;
        Judge judge;
        judge.name = descriptor->GetName();
        judge.key = list->GetName();
        judge.title = list->GetDisplayName();
        if (judge.title.empty())
            judge.title = judge.key.empty() ? judge.name : judge.key;
        judge.list = list;
        if (Parameter* path = list->FindParameter(Ulmora::Kit::kSettingsPathID)) {
            if (path->Type() == TypeString)
                static_cast<ParameterString*>(path)->GetValue(judge.settingsPath);
        }
        for (uint32_t index = 0; index < list->GetNumParameters(); ++index) {
            Parameter* parameter = list->GetParameter(static_cast<int32_t>(index));
            if (parameter == nullptr)
                continue;
            if (!Ulmora::Kit::IsSetting(parameter)) {
                judge.otherNames.push_back(parameter->GetName());
                continue;
            }
            Setting setting;
            setting.parameter = parameter;
            setting.name = parameter->GetName();
            setting.title = parameter->GetDisplayName();
            setting.description = parameter->GetDescription();
            setting.defaultValue = Read(parameter);
            setting.defaultText = ValueText(setting);
            setting.rule = Ulmora::Kit::SettingRule(*list, setting.name);
            judge.settings.push_back(setting);
        }
        m_Judges.push_back(std::move(judge));
    }
    // Files of one folder come in the platform's order; people and profiles
    // get the judges by name.
    std::stable_sort(m_Judges.begin(), m_Judges.end(),
                     [](const Judge& a, const Judge& b) { return a.name < b.name; });
    return true;
}

bool JudgeSettings::Restore(std::string* problem)
{
    for (Judge& judge : m_Judges) {
        if (judge.settings.empty())
            continue;
        const Ulmora::Kit::RestoredSettings restored =
            Ulmora::Kit::RestoreSettings(*judge.list, judge.settingsPath);
        if (!restored.Readable()) {
            *problem = restored.problem;
            for (Setting& setting : judge.settings)
                Write(setting.parameter, setting.defaultValue);
            return false;
        }
        for (const Ulmora::Kit::RefusedSetting& refused : restored.refused) {
            for (Setting& setting : judge.settings) {
                if (setting.name == refused.name) {
                    setting.refusedStored = refused.stored;
                    setting.refusedReason = refused.reason;
                }
            }
        }
    }
    return true;
}

Setting* JudgeSettings::Find(const std::string& name, Judge** judgeFound, std::string* error)
{
    std::vector<std::pair<Judge*, Setting*>> matches;
    for (Judge& judge : m_Judges) {
        for (Setting& setting : judge.settings) {
            if (SameText(setting.name, name))
                matches.emplace_back(&judge, &setting);
        }
    }
    if (matches.empty()) {
        const std::string::size_type dot = name.find('.');
        if (dot != std::string::npos) {
            const std::string judgeName = name.substr(0, dot), rest = name.substr(dot + 1);
            for (Judge& judge : m_Judges) {
                if (!SameText(judge.name, judgeName) && !SameText(judge.key, judgeName))
                    continue;
                for (Setting& setting : judge.settings) {
                    if (SameText(setting.name, rest))
                        matches.emplace_back(&judge, &setting);
                }
            }
        }
    }
    if (matches.size() == 1) {
        if (judgeFound != nullptr)
            *judgeFound = matches[0].first;
        return matches[0].second;
    }
    if (matches.empty()) {
        *error = "no installed judge has a setting '" + name + "' (see `ulmora config show`)";
    } else {
        *error = "'" + name + "' is a setting of several judges; name one:";
        for (const auto& match : matches)
            *error += " " + match.first->name + "." + match.second->name;
    }
    return nullptr;
}

bool JudgeSettings::Parse(const Setting& setting, const std::string& text, SettingValue* wanted,
                          std::string* error)
{
    // Every setting is stored as text: a NUL would end it early, and the
    // judge would read another value than the one checked here.
    if (text.find('\0') != std::string::npos) {
        *error = setting.name + ": the value holds a NUL character, which no setting can hold";
        return false;
    }
    const ParameterType type = setting.parameter->Type();
    if (type == TypeFloat || type == TypeInt) {
        double number = 0;
        if (!ParseSettingNumber(text, &number, error)) {
            *error = setting.name + ": " + *error;
            return false;
        }
        if (type == TypeFloat) {
            if (std::fabs(number) > FLT_MAX) {
                *error = setting.name + ": " + text + " is beyond the largest value it can hold";
                return false;
            }
            wanted->f = static_cast<float>(number);
        } else {
            if (number != std::floor(number) || number < INT32_MIN || number > INT32_MAX) {
                *error = setting.name + ": " + text + " is not a whole number between " +
                         std::to_string(INT32_MIN) + " and " + std::to_string(INT32_MAX);
                return false;
            }
            wanted->i = static_cast<int32_t>(number);
        }
    } else if (type == TypeBool) {
        std::string lower;
        for (char c : text)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") {
            wanted->b = true;
        } else if (lower == "0" || lower == "false" || lower == "no" || lower == "off") {
            wanted->b = false;
        } else {
            *error = setting.name + ": '" + text + "' is not true or false";
            return false;
        }
    } else {
        wanted->s = text;
    }
    return true;
}

bool JudgeSettings::Apply(std::vector<Change>& changes)
{
    std::vector<Change*> waiting;
    for (Change& change : changes) {
        change.error.clear();
        waiting.push_back(&change);
    }
    for (bool progress = true; progress && !waiting.empty();) {
        progress = false;
        std::vector<Change*> refused;
        for (Change* change : waiting) {
            Parameter* parameter = change->setting->parameter;
            Write(parameter, change->value);
            if (Same(parameter->Type(), Read(parameter), change->value))
                progress = true;
            else
                refused.push_back(change);
        }
        waiting.swap(refused);
    }
    for (Change* change : waiting)
        change->error = RefusalText(*change->judge, *change->setting, change->text);
    return waiting.empty();
}

std::string JudgeSettings::ValueText(const Setting& setting)
{
    // Floats in their shortest exact form (whole byte counts in full), not
    // the parameter's "%.10g": both read back as the same float.
    if (setting.parameter->Type() == TypeFloat)
        return Shortest(Read(setting.parameter).f);
    std::string text;
    setting.parameter->GetDisplayValue(text);
    return text;
}

bool JudgeSettings::Store(const Judge& judge, const std::vector<const Setting*>& changed,
                          std::string* error)
{
    error->clear();
    const std::string path = judge.StoreKey();
    const std::string shown = "HKEY_CURRENT_USER\\" + path;
    std::vector<std::string> texts;
    for (const Setting* setting : changed)
        texts.push_back(ValueText(*setting));

    HKEY key = nullptr;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        *error = Ulmora::Kit::RegistryProblem(status, shown);
        return false;
    }
    for (size_t i = 0; i < changed.size() && status == ERROR_SUCCESS; ++i) {
        status = RegSetValueExA(key, changed[i]->name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(texts[i].c_str()),
                                static_cast<DWORD>(texts[i].size() + 1));
    }
    // The file store writes its file when the key is closed, and says here
    // whether that worked.
    const LONG closed = RegCloseKey(key);
    if (status == ERROR_SUCCESS)
        status = closed;
    if (status != ERROR_SUCCESS) {
        *error = Ulmora::Kit::RegistryProblem(status, shown);
        return false;
    }

    // What the next reader will find, read back from the store.
    status = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        *error = Ulmora::Kit::RegistryProblem(status, shown);
        return false;
    }
    for (size_t i = 0; i < changed.size() && error->empty(); ++i) {
        const std::string expected = texts[i] + '\0';
        std::vector<char> data(expected.size() + 1, '\0');
        DWORD size = static_cast<DWORD>(data.size());
        status = RegQueryValueExA(key, changed[i]->name.c_str(), nullptr, nullptr,
                                  reinterpret_cast<LPBYTE>(data.data()), &size);
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            *error = Ulmora::Kit::RegistryProblem(status, shown);
        else if (status != ERROR_SUCCESS || std::string(data.data(), size) != expected)
            *error = shown + ": " + changed[i]->name + " does not read back as the " + texts[i] +
                     " just written";
    }
    RegCloseKey(key);
    return error->empty();
}

StoreLock::~StoreLock()
{
    if (m_Held)
        UlmoraRegistryUnlock(HKEY_CURRENT_USER);
}

bool StoreLock::Take(std::string* error)
{
    const LONG status = UlmoraRegistryLock(HKEY_CURRENT_USER, kStoreLockWaitMilliseconds);
    if (status != ERROR_SUCCESS) {
        *error = Ulmora::Kit::RegistryProblem(
            status, "HKEY_CURRENT_USER (the lock Local\\Ulmora.Registry.HKEY_CURRENT_USER)");
        return false;
    }
    m_Held = true;
    return true;
}

bool StoreLock::Release(std::string* error)
{
    if (!m_Held)
        return true;
    m_Held = false;
    const LONG status = UlmoraRegistryUnlock(HKEY_CURRENT_USER);
    if (status == ERROR_SUCCESS)
        return true;
    *error = Ulmora::Kit::RegistryProblem(status, "HKEY_CURRENT_USER");
    return false;
}

std::string SettingsStoreProblem()
{
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
        return std::string();
    }
    // No home folder: nothing can have been stored, so nothing is missed.
    if (status == ERROR_PATH_NOT_FOUND || status == ERROR_FILE_NOT_FOUND)
        return std::string();
    return Ulmora::Kit::RegistryProblem(status, "HKEY_CURRENT_USER");
}

Change ToDefault(Judge& judge, Setting& setting, int line)
{
    Change change;
    change.judge = &judge;
    change.setting = &setting;
    change.value = setting.defaultValue;
    change.text = "its default " + setting.defaultText;
    change.line = line;
    return change;
}

} // namespace Host
