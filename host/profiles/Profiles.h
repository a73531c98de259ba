// Profiles: settings files in the registry editor's format (host/Profile.h)
// that `config import` stores and `run --profile` judges against for one run.
// The installed ones live in a folder of their own beside the program.
#ifndef ULMORA_HOST_PROFILES_PROFILES_H
#define ULMORA_HOST_PROFILES_PROFILES_H

#include <string>
#include <vector>

#include "../JudgeSettings.h"
#include "../Profile.h"

namespace Host {

// The folders searched for installed profiles, in order: "profiles" beside
// the executable (Windows installs and the build tree), then the shared data
// folder of a Linux install (<prefix>/share/ulmora/profiles).
std::vector<std::string> ProfileFolders();

struct InstalledProfile {
    std::string name;         // the file name without ".reg"
    std::string path;
    std::string description;  // its first comment line, without the ';'
};

// The installed profiles, by name; a name in an earlier folder hides the same
// name in a later one.
std::vector<InstalledProfile> InstalledProfiles();

// The first comment line of a profile's text, trimmed; empty when it has none.
std::string ProfileDescription(const std::string& bytes);

// The file that NAME|FILE means: a value with a path separator or ending in
// ".reg" is a file; anything else is the name of an installed profile. Empty
// with `error` set (naming what was looked for and where) when there is none.
std::string ResolveProfile(const std::string& nameOrFile, std::string* error);

// Reads the profile `file` and turns every value in it into a change of the
// loaded judges' settings, checked by the judges' own validators as one
// whole. False with `errors` (by line, 0 for the file as a whole) when any
// line is wrong or any value is refused; then no change may be used.
bool ReadProfileChanges(const std::string& file, JudgeSettings& settings, std::vector<Change>* changes,
                        std::vector<ProfileError>* errors, int* applied);

// "FILE:LINE: message" lines for stderr, in line order.
std::string ProfileErrorText(const std::string& file, std::vector<ProfileError> errors);

// The text of every setting of every judge as the judges read a run's
// settings (Ulmora::Kit::kRunSettingsVariable).
std::string RunSettingsText(const std::vector<Judge>& judges);

// Puts `text` in the run's settings variable of this process, which the
// worker process inherits and the judges read. False when the system refuses.
bool SetRunSettings(const std::string& text);

} // namespace Host

#endif
