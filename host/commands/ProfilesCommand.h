#ifndef ULMORA_HOST_COMMANDS_PROFILESCOMMAND_H
#define ULMORA_HOST_COMMANDS_PROFILESCOMMAND_H

#include "../Command.h"

namespace Host {

// `ulmora profiles`: the installed profiles with their descriptions.
void AddProfilesCommand(CommandLine& app, const GlobalOptions& globals, CommandAction* action);

} // namespace Host

#endif
