// A finished run, stored in the history once its report is out.
#ifndef ULMORA_HOST_HISTORY_RECORD_H
#define ULMORA_HOST_HISTORY_RECORD_H

#include <string>

namespace Host {

// Stores the run whose JSON report is `report` in the history `file` (empty:
// the user's own, DefaultHistoryFile), keeping the newest `keep` runs.
// Returns the status the command exits with: `status` when the run was
// stored; kExitCannotWrite when the history cannot be written (a link,
// another user's file, a newer schema, a full disk), said on stderr. A file
// that is damaged or no database is left as it is: that is said on stderr,
// the run goes unstored and `status` stands. `stored`, when given, says
// whether the run was stored, and `path` the file it went to.
int RecordRun(const std::string& file, const std::string& report, int keep, int status, bool* stored = nullptr,
              std::string* path = nullptr);

} // namespace Host

#endif
