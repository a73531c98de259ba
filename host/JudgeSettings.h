// The installed judges' settings, reached the way the judges themselves reach
// them: through each judge's own parameter list (so its validators decide),
// read back from the settings store under HKEY_CURRENT_USER at the list's
// "settings_path" by the kit's RestoreSettings, exactly as the judge reads
// them before it judges, and written back one value at a time. Nothing here
// edits the store's files directly.
#ifndef ULMORA_HOST_JUDGESETTINGS_H
#define ULMORA_HOST_JUDGESETTINGS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Parameter;
class ParameterList;

namespace Host {

// One value of a setting, whatever its type.
struct SettingValue {
    float f = 0;
    int32_t i = 0;
    bool b = false;
    std::string s;
};

struct Setting {
    Parameter* parameter = nullptr;
    std::string name;
    std::string title;
    std::string description;
    SettingValue defaultValue;
    std::string defaultText;
    std::string rule;           // what the judge accepts, in its words; empty when it does not say
    std::string refusedStored;  // a stored value the judge did not take, as stored
    std::string refusedReason;  // and why
};

struct Judge {
    std::string name;          // the descriptor's name ("score")
    std::string key;           // the list's name, also its store key ("Score")
    std::string title;
    std::string settingsPath;  // under HKEY_CURRENT_USER
    ParameterList* list = nullptr;
    std::vector<Setting> settings;
    std::vector<std::string> otherNames;  // read-only or hidden parameters

    std::string StoreKey() const { return settingsPath.empty() ? key : settingsPath + "\\" + key; }
};

// A value a command gives a setting, and what became of it.
struct Change {
    Judge* judge = nullptr;
    Setting* setting = nullptr;
    SettingValue value;
    std::string text;   // as the user gave it, for messages
    int line = 0;       // of a profile, for messages
    std::string error;  // set when the judge refused it
};

// The change that puts a setting back to its judge's default.
Change ToDefault(Judge& judge, Setting& setting, int line = 0);

class JudgeSettings {
public:
    JudgeSettings();
    ~JudgeSettings();
    JudgeSettings(const JudgeSettings&) = delete;
    JudgeSettings& operator=(const JudgeSettings&) = delete;

    // Loads the judge modules beside the executable and records each
    // setting's default and rule. False with `error` set when a module
    // cannot be loaded.
    bool Load(std::string* error);

    // Reads the stored settings into every judge's list as the judge itself
    // will before it judges. False with `problem` ("FILE: reason") when the
    // store cannot be read; then the lists keep their defaults.
    bool Restore(std::string* problem);

    std::vector<Judge>& Judges() { return m_Judges; }

    // NAME (unique across judges) or JUDGE.NAME, letters in any case.
    // Null with `error` set when there is no such setting or it is ambiguous.
    Setting* Find(const std::string& name, Judge** judge, std::string* error);

    // Parses `text` for the setting's type (numbers may carry a size unit).
    // False with `error` naming the setting and the reason.
    static bool Parse(const Setting& setting, const std::string& text, SettingValue* value,
                      std::string* error);

    // Hands every change to its parameter, as a whole: again and again until
    // a round takes none, so that their order does not matter. False when
    // the judges refuse any; each refused change has its `error`, quoting
    // the judge's rule.
    static bool Apply(std::vector<Change>& changes);

    static std::string ValueText(const Setting& setting);

    // Writes the values of `changed` (settings of `judge`) to the store, and
    // nothing else, each call checked and every value read back. False with
    // `error` ("FILE: reason") when any did not arrive.
    static bool Store(const Judge& judge, const std::vector<const Setting*>& changed,
                      std::string* error);

private:
    struct Loaded;
    std::unique_ptr<Loaded> m_Loaded;
    std::vector<Judge> m_Judges;
};

// The settings store held by this process while a command reads, changes
// and writes it back, so that another ulmora's change cannot come between.
class StoreLock {
public:
    StoreLock() = default;
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    // Waits at most 10 s for another process that holds it. False with
    // `error` naming the lock and the reason.
    bool Take(std::string* error);
    // Lets go. False with `error` when a write made while it was held did
    // not reach the store.
    bool Release(std::string* error);

private:
    bool m_Held = false;
};

// How long a command waits for another process's hold on the store.
const unsigned kStoreLockWaitMilliseconds = 10000;

// Why the settings store cannot be read ("FILE: reason"), or empty text.
std::string SettingsStoreProblem();

} // namespace Host

#endif
