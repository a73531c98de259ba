/*
 * Finds the installed profile files in the folders beside the executable, resolves a name or a
 * path to one of them, and turns a profile's keys and values into setting changes for the loaded
 * judges. ReadProfileChanges parses the file with ReadProfile and places each key against the
 * judges' store keys with Locate. It keeps one change per setting, the last line winning, and only
 * when no line was wrong does it hand all the changes to JudgeSettings::Apply together.
 * RunSettingsText and SetRunSettings carry the settings to the judges through an environment
 * variable that the worker process inherits.
 */
#include "Profiles.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../ModuleFolders.h"
#include "ulmora/PluginKitStore.h"
#include "../Text.h"

namespace Host {
namespace {

// ".reg" and ".REG" alike.
bool EndsWithText(const std::string& text, const std::string& end)
{
    // Compares only the tail, without regard to case through SameText; a text shorter than `end`
    // never matches, so "reg" is not taken for ".reg".
    return text.size() >= end.size() && SameText(text.substr(text.size() - end.size()), end);
}

// Where a profile key lies in relation to the judges' keys.
enum class Place { Judge, Above, Below, Elsewhere };

// Returns Judge, with `found` set, at the first judge whose store key equals the path. Otherwise
// the result is Above when the path is a parent of some judge's key, Below when it lies inside
// one, and Elsewhere when neither holds. Above outranks Below: once Above is set, Below is never
// chosen. An empty path, the root itself, counts as Above. Example: with the store key
// "Software\X\J", the key "Software\X" is Above and "Software\X\J\Out" is Below.
Place Locate(std::vector<Judge>& judges, const ProfileKey& key, Judge** found)
{
    Place place = Place::Elsewhere;
    for (Judge& judge : judges) {
        const std::string store = judge.StoreKey();
        if (SameText(key.path, store)) {
            *found = &judge;
            return Place::Judge;
        }
        // The character just past the shorter path must be a backslash, so "Soft" is not taken as
        // a parent of "Software\J".
        if (key.path.size() < store.size() && store[key.path.size()] == '\\' &&
            SameText(store.substr(0, key.path.size()), key.path))
            place = Place::Above;
        else if (key.path.size() > store.size() && key.path[store.size()] == '\\' &&
                 SameText(key.path.substr(0, store.size()), store) && place == Place::Elsewhere)
            place = Place::Below;
    }
    if (key.path.empty())
        place = Place::Above;
    return place;
}

// The only root whose keys are read as settings; ReadProfileChanges also accepts the short form
// "HKCU".
const char* const kProfileRoot = "HKEY_CURRENT_USER";

// Escapes backslash, tab and newline so that each setting stays a single tab-separated line in
// RunSettingsText: "A\B" becomes "A\\B". Every other character, carriage return included, passes
// unchanged.
std::string RegEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

} // namespace

// Empty when the executable's folder is unknown, and then no profile can be found by name.
std::vector<std::string> ProfileFolders()
{
    const std::string folder = ExecutableFolder();
    if (folder.empty())
        return {};
    std::vector<std::string> folders = {folder + "profiles"};
#ifdef ULMORA_PROFILES_FROM_HOST
    // Shown in messages, so without the "lib/ulmora/../../" detour.
    folders.push_back(std::filesystem::path(folder + ULMORA_PROFILES_FROM_HOST).lexically_normal().string());
#endif
    return folders;
}

// Returns the first line whose first non-blank character is ';', with the ';', the blanks around
// the text and a trailing carriage return trimmed. A line holding only ';' is skipped and the
// search goes on. Example: "  ;  Office desktops \r" gives "Office desktops".
std::string ProfileDescription(const std::string& bytes)
{
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] != ';')
            continue;
        start = line.find_first_not_of(" \t", start + 1);
        if (start == std::string::npos)
            continue;
        size_t end = line.find_last_not_of(" \t\r");
        return line.substr(start, end + 1 - start);
    }
    return std::string();
}

// The std::map's emplace keeps the first entry for a name, so an earlier folder wins, and the
// result comes out sorted by name in byte order. A folder that cannot be listed is skipped without
// an error.
std::vector<InstalledProfile> InstalledProfiles()
{
    std::map<std::string, InstalledProfile> found;
    for (const std::string& folder : ProfileFolders()) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error)
            continue;
        for (const auto& entry : entries) {
            const std::string path = entry.path().string();
            const std::string file = entry.path().filename().string();
            if (!EndsWithText(file, ".reg") || !entry.is_regular_file(error))
                continue;
            InstalledProfile profile;
            // Drops the four characters of the extension matched above, whatever their case, so
            // "Lab.REG" is named "Lab".
            profile.name = file.substr(0, file.size() - 4);
            profile.path = path;
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            // A UTF-16LE file (Windows' editor) shows its description too,
            // as far as it is ASCII.
            std::string text = bytes.str();
            // From a UTF-16LE byte-order mark on, each low byte whose high byte is zero is kept
            // and any other pair becomes '?'. The mark itself is dropped, and a trailing odd byte
            // is ignored. Example: FF FE 3B 00 41 00 gives ";A".
            if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
                static_cast<unsigned char>(text[1]) == 0xFE) {
                std::string narrow;
                for (size_t at = 2; at + 1 < text.size(); at += 2)
                    narrow += text[at + 1] == '\0' ? text[at] : '?';
                text = narrow;
            }
            profile.description = ProfileDescription(text);
            found.emplace(profile.name, profile);
        }
    }
    std::vector<InstalledProfile> profiles;
    for (const auto& entry : found)
        profiles.push_back(entry.second);
    return profiles;
}

// A value with a separator or a ".reg" ending only has to open. A bare name is tried as
// <folder>/<name>.reg in each profile folder in order. The empty check comes after the file check
// because "" has neither a separator nor the ending.
std::string ResolveProfile(const std::string& nameOrFile, std::string* error)
{
    const bool file = nameOrFile.find('/') != std::string::npos ||
                      nameOrFile.find('\\') != std::string::npos || EndsWithText(nameOrFile, ".reg");
    if (file) {
        std::ifstream in(nameOrFile, std::ios::binary);
        if (!in) {
            *error = "cannot open the profile " + nameOrFile;
            return std::string();
        }
        return nameOrFile;
    }
    if (nameOrFile.empty()) {
        *error = "a profile name or file is needed, not an empty one";
        return std::string();
    }
    std::string looked;
    for (const std::string& folder : ProfileFolders()) {
        const std::string path = folder + "/" + nameOrFile + ".reg";
        if (std::ifstream(path, std::ios::binary))
            return path;
        // Collects the folders searched so far as "a, b" for the error message.
        looked += (looked.empty() ? "" : ", ") + folder;
    }
    std::string names;
    for (const InstalledProfile& profile : InstalledProfiles())
        names += (names.empty() ? "" : ", ") + profile.name;
    *error = "no profile named " + nameOrFile + " in " + (looked.empty() ? "(no folder)" : looked) +
             (names.empty() ? "; none is installed" : "; installed: " + names) +
             " (a file needs a path, such as ./" + nameOrFile + ".reg)";
    return std::string();
}

// Parse errors from ReadProfile land in `errors` as well, and any error at all skips the Apply
// step. `applied` counts accepted values, including ones that replace an earlier change to the
// same setting; the resets caused by a removed key are not counted.
bool ReadProfileChanges(const std::string& file, JudgeSettings& settings, std::vector<Change>* changes,
                        std::vector<ProfileError>* errors, int* applied)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        errors->push_back({0, "cannot open the profile"});
        return false;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::vector<ProfileKey> keys = ReadProfile(bytes.str(), errors);

    // Every value first, the last line for a setting winning; then all of
    // them as a whole, so that the order of the lines does not matter.
    *applied = 0;
    // Matches on the setting pointer, so a later line for the same setting replaces the earlier
    // change in its place. The list therefore holds at most one change per setting, in the order
    // of first mention. Example: Level=1 and then Level=3 leave a single change carrying 3.
    const auto add = [changes](Change change) {
        for (Change& earlier : *changes) {
            if (earlier.setting == change.setting) {
                earlier = change;
                return;
            }
        }
        changes->push_back(change);
    };
    for (const ProfileKey& key : keys) {
        // The key as the user wrote it, for messages: the root and the path joined by a backslash.
        const std::string shown = key.root + (key.path.empty() ? "" : "\\" + key.path);
        if (!SameText(key.root, kProfileRoot) && !SameText(key.root, "HKCU")) {
            errors->push_back({key.line, "[" + shown + "] is not under " + kProfileRoot + ", where the settings are"});
            continue;
        }
        Judge* judge = nullptr;
        const Place place = Locate(settings.Judges(), key, &judge);
        if (place == Place::Below)
            continue;  // a judge's published findings, not settings
        if (place == Place::Elsewhere) {
            errors->push_back({key.line, "[" + shown + "] is not the settings key of an installed judge"});
            continue;
        }
        if (place == Place::Above) {
            if (key.remove)
                errors->push_back({key.line, "removing [" + shown + "] is not supported; use `ulmora config reset`"});
            for (const ProfileValue& value : key.values)
                errors->push_back({value.line, "no settings are kept in [" + shown + "]"});
            continue;
        }
        // A removed key resets every setting of its judge to the default. Values under the same
        // key are handled after the reset and replace those defaults through add.
        if (key.remove) {
            for (Setting& setting : judge->settings)
                add(ToDefault(*judge, setting, key.line));
        }
        for (const ProfileValue& value : key.values) {
            Setting* setting = nullptr;
            // Setting names are matched without regard to case.
            for (Setting& candidate : judge->settings) {
                if (SameText(candidate.name, value.name))
                    setting = &candidate;
            }
            if (setting == nullptr) {
                bool published = false;
                // Names the judge publishes but does not take as settings are passed over without
                // an error, so a profile that also holds them still imports.
                for (const std::string& other : judge->otherNames)
                    published = published || SameText(other, value.name);
                if (!published)
                    errors->push_back({value.line, "judge " + judge->name + " has no setting '" + value.name + "'"});
                continue;  // the judge's own output (answer, summary, ...): not imported
            }
            Change change;
            change.judge = judge;
            change.setting = setting;
            change.line = value.line;
            std::string error;
            bool ok = true;
            // A text value goes to the judge's parser as written. A dword is parsed from its
            // decimal text, so 30 is parsed as "30". A deleted value becomes the setting's
            // default, and hex data is refused.
            switch (value.kind) {
            case ProfileValue::Text:
                change.text = value.text;
                ok = JudgeSettings::Parse(*setting, value.text, &change.value, &error);
                break;
            case ProfileValue::Dword:
                change.text = std::to_string(value.dword);
                ok = JudgeSettings::Parse(*setting, change.text, &change.value, &error);
                break;
            case ProfileValue::Delete: change = ToDefault(*judge, *setting, value.line); break;
            case ProfileValue::Hex:
                ok = false;
                error = setting->name + ": a " + value.text + " value cannot be a setting; write it as \"text\"";
                break;
            }
            // A refused value is reported and leaves no change. The remaining values are still
            // checked, so every error shows up in one pass.
            if (!ok) {
                errors->push_back({value.line, error});
                continue;
            }
            add(change);
            ++*applied;
        }
    }
    // Apply judges all the changes as one whole, and only when nothing was wrong so far. If it
    // refuses, each change that carries a message is reported at its own line.
    if (errors->empty() && !JudgeSettings::Apply(*changes)) {
        for (const Change& change : *changes) {
            if (!change.error.empty())
                errors->push_back({change.line, change.error});
        }
    }
    return errors->empty();
}

std::string ProfileErrorText(const std::string& file, std::vector<ProfileError> errors)
{
    std::stable_sort(errors.begin(), errors.end(),
                     [](const ProfileError& a, const ProfileError& b) { return a.line < b.line; });
    std::string text;
    for (const ProfileError& error : errors)
        text += file + (error.line > 0 ? ":" + std::to_string(error.line) : std::string()) + ": " +
                error.message + "\n";
    return text;
}

// After the fixed first line, each setting gets one line: store key, name and value text,
// separated by tabs.
std::string RunSettingsText(const std::vector<Judge>& judges)
{
    // Never empty, even with no setting at all: an empty variable is no
    // variable on Windows, and the judges would read the store instead.
    std::string text = "ulmora run settings\n";
    for (const Judge& judge : judges) {
        for (const Setting& setting : judge.settings)
            text += RegEscaped(judge.StoreKey()) + "\t" + RegEscaped(setting.name) + "\t" +
                    RegEscaped(JudgeSettings::ValueText(setting)) + "\n";
    }
    return text;
}

// Must be called before the worker starts, so that the worker inherits the variable.
bool SetRunSettings(const std::string& text)
{
#ifdef _WIN32
    // _putenv changes the C runtime's copy, which the judges (sharing it)
    // read, and the process's own block, which the worker inherits.
    return _putenv((std::string(Ulmora::Kit::kRunSettingsVariable) + "=" + text).c_str()) == 0;
#else
    // The third argument 1 overwrites any value the variable already has.
    return setenv(Ulmora::Kit::kRunSettingsVariable, text.c_str(), 1) == 0;
#endif
}

} // namespace Host
