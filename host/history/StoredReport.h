// A stored run shown again: its JSON report read back into the Report that
// every report format is made from.
#ifndef ULMORA_HOST_HISTORY_STOREDREPORT_H
#define ULMORA_HOST_HISTORY_STOREDREPORT_H

#include <string>

#include "report/Report.h"
#include "run/HostDatabase.h"

namespace Host {

// Rebuilds `report` (and the values in `database`, which it points to) from
// a JSON report of schema ulmora.report/1. Texts come back exactly, the
// bytes that were not UTF-8 from the report's raw_values; a number comes
// back as the shortest text of the same value, and a probe's values in key
// order (the order the report keeps). False, with `error` set, for a text
// that is not such a report.
bool ReportFromJson(const std::string& text, Report* report, HostDatabase* database, std::string* error);

} // namespace Host

#endif
