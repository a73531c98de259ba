#include "history/Record.h"

#include "Command.h"
#include "Output.h"
#include "history/History.h"
#include "history/HistoryFile.h"

namespace Host {

int RecordRun(const std::string& file, const std::string& report, int keep, int status, bool* stored,
              std::string* storedIn)
{
    if (stored != nullptr)
        *stored = false;
    std::string error;
    const bool byDefault = file.empty();
    const std::string path = byDefault ? DefaultHistoryFile(&error) : file;
    if (storedIn != nullptr)
        *storedIn = path;
    if (path.empty()) {
        Complain("the run is not stored in the history: " + error);
        return kExitCannotWrite;
    }
    History history;
    // The user's own data folder is made when missing; a file named on the
    // command line must be in a folder that exists.
    HistoryResult result = history.OpenToWrite(path, byDefault, &error);
    if (result == HistoryResult::Ok)
        result = history.Append(report, keep, nullptr, &error);
    if (result == HistoryResult::Ok) {
        if (stored != nullptr)
            *stored = true;
        return status;
    }
    if (result == HistoryResult::Damaged) {
        Complain(error + ", and this run is not stored in it");
        return status;
    }
    Complain("the run is not stored in the history: " + error);
    return kExitCannotWrite;
}

} // namespace Host
