#ifndef ULMORA_HOST_HISTORYCOMMAND_H
#define ULMORA_HOST_HISTORYCOMMAND_H
#include "../Command.h"
namespace CLI {
class Validator;
}
namespace Host {
// Refuses an empty --history FILE, which would otherwise mean the user's own.
extern const CLI::Validator kFileName;
// `ulmora history [--limit N] [--json]`, `ulmora history show RUN` and
// `ulmora history export --csv`: the runs kept in the history database.
void AddHistoryCommand(CLI::App& app, const GlobalOptions& globals, CommandAction* action);
} // namespace Host
#endif
