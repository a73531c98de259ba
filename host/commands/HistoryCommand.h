#ifndef ULMORA_HOST_HISTORYCOMMAND_H
#define ULMORA_HOST_HISTORYCOMMAND_H
#include "../Command.h"
#include "../CommandLine.h"
namespace Host {
// Refuses an empty FILE (an unset variable in a script), which would
// otherwise mean no file or the user's own history, without a word.
extern const OptionCheck kFileName;
// `ulmora history [--limit N] [--json]`, `ulmora history show RUN` and
// `ulmora history export --csv`: the runs kept in the history database.
void AddHistoryCommand(CommandLine& app, const GlobalOptions& globals, CommandAction* action);
} // namespace Host
#endif
