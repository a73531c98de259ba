#include "ProfilesCommand.h"

#include <algorithm>

#include "../Output.h"
#include "../profiles/Profiles.h"

namespace Host {
namespace {

int ListProfiles()
{
    const std::vector<InstalledProfile> profiles = InstalledProfiles();
    if (profiles.empty()) {
        std::string folders;
        for (const std::string& folder : ProfileFolders())
            folders += (folders.empty() ? "" : ", ") + folder;
        Complain("no profile is installed in " + (folders.empty() ? std::string("(no folder)") : folders));
        return kExitNoModules;
    }
    size_t width = 0;
    for (const InstalledProfile& profile : profiles)
        width = std::max(width, profile.name.size());
    std::string text;
    for (const InstalledProfile& profile : profiles) {
        std::string line = profile.name + std::string(width - profile.name.size() + 2, ' ') +
                           (profile.description.empty() ? "(no description)" : profile.description);
        text += line + "\n";
    }
    return WriteOut(text);
}

} // namespace

void AddProfilesCommand(CommandLine& app, const GlobalOptions&, CommandAction* action)
{
    CommandLine* profiles = app.add_subcommand("profiles", "List the installed profiles with their descriptions");
    profiles->footer(
        "A profile is a settings file (REGEDIT4) for the judges. Judge against one for a\n"
        "single run with `ulmora run --profile NAME`, or store it with\n"
        "`ulmora config import FILE`.\n"
        "Exit status: 0; 66 when no profile is installed.");
    profiles->callback([action]() { *action = []() { return ListProfiles(); }; });
}

} // namespace Host
