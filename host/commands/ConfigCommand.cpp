#include "ConfigCommand.h"

#include <algorithm>
#include <fstream>
#include <sstream>


#include "../JudgeSettings.h"
#include "../ModuleCatalogue.h"
#include "../ModuleFolders.h"
#include "../Output.h"
#include "../Profile.h"
#include "../Text.h"
#include "../profiles/Profiles.h"

namespace Host {
namespace {

const char* const kRoot = "HKEY_CURRENT_USER";

// Loads the judges and reads their stored settings as the next run will;
// with `lock`, the store is held from before that reading until the command
// has written back, so that no other process's change comes between. A
// status other than 0 when that is not possible (the reason is printed).
int Open(const GlobalOptions& globals, const std::string& command, JudgeSettings& settings,
         StoreLock* lock)
{
    const int folders = CheckModuleFolders(globals);
    if (folders != kExitOk)
        return folders;
    std::string error;
    if (!settings.Load(&error)) {
        Complain(error);
        return kExitSoftware;
    }
    if (settings.Judges().empty()) {
        Complain("no judge module (*.intr) found under " + ExecutableDirectory());
        return kExitNoModules;
    }
    if (lock != nullptr && !lock->Take(&error)) {
        Complain(command + ": cannot use the settings store: " + error);
        return kExitCannotWrite;
    }
    if (!settings.Restore(&error)) {
        Complain(command + ": cannot read the settings store: " + error);
        return kExitCannotWrite;
    }
    return kExitOk;
}

// Writes the changed settings of each judge, then lets go of the store. A
// status other than 0 when anything did not arrive (the reason is printed).
int Commit(const std::string& command, const std::vector<Change>& changes, StoreLock& lock)
{
    std::vector<Judge*> judges;
    for (const Change& change : changes) {
        if (std::find(judges.begin(), judges.end(), change.judge) == judges.end())
            judges.push_back(change.judge);
    }
    std::string error;
    for (Judge* judge : judges) {
        std::vector<const Setting*> changed;
        for (const Change& change : changes) {
            if (change.judge == judge &&
                std::find(changed.begin(), changed.end(), change.setting) == changed.end())
                changed.push_back(change.setting);
        }
        if (!JudgeSettings::Store(*judge, changed, &error)) {
            Complain(command + ": the settings of " + judge->name + " were not stored: " + error);
            return kExitCannotWrite;
        }
    }
    if (!lock.Release(&error)) {
        Complain(command + ": the settings were not stored: " + error);
        return kExitCannotWrite;
    }
    return kExitOk;
}

int Show(const GlobalOptions& globals)
{
    JudgeSettings settings;
    const int status = Open(globals, "config show", settings, nullptr);
    if (status != kExitOk)
        return status;
    std::string text;
    for (Judge& judge : settings.Judges()) {
        text += judge.title + " (" + judge.name + "), stored in " + kRoot + "\\" + judge.StoreKey() + "\n";
        if (judge.settings.empty())
            text += "  (no settings)\n";
        for (Setting& setting : judge.settings) {
            const std::string value = JudgeSettings::ValueText(setting);
            text += "  " + setting.name + " = " + value;
            text += value == setting.defaultText ? "  (default)\n" : "  (default " + setting.defaultText + ")\n";
            if (!setting.description.empty())
                text += "      " + setting.description + "\n";
            if (!setting.rule.empty())
                text += "      allowed: " + setting.rule + "\n";
            if (!setting.refusedReason.empty())
                text += "      the stored value " + setting.refusedStored + " is not used: " +
                        setting.refusedReason + "\n";
        }
    }
    return WriteOut(text);
}

int Set(const GlobalOptions& globals, const std::string& name, const std::string& value)
{
    JudgeSettings settings;
    StoreLock lock;
    int status = Open(globals, "config set", settings, &lock);
    if (status != kExitOk)
        return status;
    std::string error;
    Change change;
    change.setting = settings.Find(name, &change.judge, &error);
    change.text = value;
    if (change.setting == nullptr || !JudgeSettings::Parse(*change.setting, value, &change.value, &error)) {
        Complain("config set: " + error);
        return kExitUsage;
    }
    std::vector<Change> changes{change};
    if (!JudgeSettings::Apply(changes)) {
        Complain("config set: " + changes[0].error);
        return kExitUsage;
    }
    status = Commit("config set", changes, lock);
    if (status != kExitOk)
        return status;
    return WriteOut(change.judge->name + "." + change.setting->name + " = " +
                    JudgeSettings::ValueText(*change.setting) + "\n");
}

int Reset(const GlobalOptions& globals, const std::string& name)
{
    JudgeSettings settings;
    StoreLock lock;
    int status = Open(globals, "config reset", settings, &lock);
    if (status != kExitOk)
        return status;
    std::vector<Change> changes;
    if (!name.empty()) {
        std::string error;
        Judge* judge = nullptr;
        Setting* setting = settings.Find(name, &judge, &error);
        if (setting == nullptr) {
            Complain("config reset: " + error);
            return kExitUsage;
        }
        changes.push_back(ToDefault(*judge, *setting));
    } else {
        for (Judge& judge : settings.Judges()) {
            for (Setting& setting : judge.settings)
                changes.push_back(ToDefault(judge, setting));
        }
    }
    if (!JudgeSettings::Apply(changes)) {
        for (const Change& change : changes) {
            if (!change.error.empty())
                Complain("config reset: " + change.error);
        }
        return kExitUsage;
    }
    status = Commit("config reset", changes, lock);
    if (status != kExitOk)
        return status;
    if (name.empty())
        return WriteOut("every setting is back to its default\n");
    return WriteOut(changes[0].judge->name + "." + changes[0].setting->name + " = " +
                    JudgeSettings::ValueText(*changes[0].setting) + "\n");
}

int Export(const GlobalOptions& globals, const std::string& file)
{
    JudgeSettings settings;
    const int status = Open(globals, "config export", settings, nullptr);
    if (status != kExitOk)
        return status;
    std::vector<ProfileKey> keys;
    for (Judge& judge : settings.Judges()) {
        if (judge.settings.empty())
            continue;
        ProfileKey key;
        key.root = kRoot;
        key.path = judge.StoreKey();
        for (Setting& setting : judge.settings) {
            ProfileValue value;
            value.name = setting.name;
            value.text = JudgeSettings::ValueText(setting);
            key.values.push_back(value);
        }
        keys.push_back(key);
    }
    const std::string text = WriteProfile(keys);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
        Complain("config export: cannot write " + file);
        return kExitCannotWrite;
    }
    return kExitOk;
}

int Import(const GlobalOptions& globals, const std::string& file)
{
    if (!std::ifstream(file, std::ios::binary)) {
        Complain("config import: cannot open " + file);
        return kExitUsage;
    }
    JudgeSettings settings;
    StoreLock lock;
    int status = Open(globals, "config import", settings, &lock);
    if (status != kExitOk)
        return status;

    std::vector<Change> changes;
    std::vector<ProfileError> errors;
    int applied = 0;
    if (!ReadProfileChanges(file, settings, &changes, &errors, &applied)) {
        std::fputs(ProfileErrorText(file, errors).c_str(), stderr);
        Complain("config import: nothing was imported from " + file);
        return kExitUsage;
    }
    // Every line passed: only now does anything reach the store.
    status = Commit("config import", changes, lock);
    if (status != kExitOk)
        return status;
    return WriteOut("imported " + std::to_string(applied) + " setting" + (applied == 1 ? "" : "s") +
                    " from " + file + "\n");
}

} // namespace

void AddConfigCommand(CommandLine& app, const GlobalOptions& globals, CommandAction* action)
{
    CommandLine* config = app.add_subcommand("config", "Show and change the installed judges' settings");
    config->require_subcommand(1);
    config->footer(
        "A setting is named NAME, or JUDGE.NAME where several judges have one of that name.\n"
        "Numbers may carry a size unit: B, kB, KiB, MB, MiB, GB, GiB, TB, TiB (8GiB, 16 GB).\n"
        "Profiles are registry editor files: REGEDIT4, or Windows' own export\n"
        "(\"Windows Registry Editor Version 5.00\", UTF-16LE).\n"
        "Exit status: 0; 64 for a refused value, an unknown setting or a bad profile line\n"
        "(nothing is changed then); 66 when no judge is installed; 70 when a judge cannot\n"
        "be loaded; 74 when the settings store cannot be read or written (the file and the\n"
        "reason are printed, nothing is changed), when another ulmora has held it for 10 s,\n"
        "or when the export file cannot be written.");

    CommandLine* show = config->add_subcommand("show", "Every setting with the value the next run uses, its default, description and rule");
    show->callback([&globals, action]() { *action = [&globals]() { return Show(globals); }; });

    auto name = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    CommandLine* set = config->add_subcommand("set", "Change one setting");
    set->add_option("NAME", *name, "the setting")->required();
    set->add_option("VALUE", *value, "its new value")->required();
    set->callback([&globals, action, name, value]() {
        *action = [&globals, name, value]() { return Set(globals, *name, *value); };
    });

    auto resetName = std::make_shared<std::string>();
    CommandLine* reset = config->add_subcommand("reset", "Put one setting, or all of them, back to the default");
    reset->add_option("NAME", *resetName, "the setting (all when left out)");
    reset->callback([&globals, action, resetName]() {
        *action = [&globals, resetName]() { return Reset(globals, *resetName); };
    });

    auto exportFile = std::make_shared<std::string>();
    CommandLine* exporting = config->add_subcommand("export", "Write the settings to a REGEDIT4 profile");
    exporting->add_option("FILE", *exportFile, "the profile to write")->required();
    exporting->callback([&globals, action, exportFile]() {
        *action = [&globals, exportFile]() { return Export(globals, *exportFile); };
    });

    auto importFile = std::make_shared<std::string>();
    CommandLine* importing = config->add_subcommand("import", "Read settings from a profile; all of it or nothing");
    importing->add_option("FILE", *importFile, "the profile to read")->required();
    importing->callback([&globals, action, importFile]() {
        *action = [&globals, importFile]() { return Import(globals, *importFile); };
    });
}

} // namespace Host
