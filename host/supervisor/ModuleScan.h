// The module catalogue's loading, done in worker processes: a module that
// crashes or exits while it is loaded takes only its worker down. It is
// listed as not loaded, with the error "Crashed" or "Exited" and a reason
// that says how ("the module crashed (SIGSEGV) while being loaded"), and the
// files after it are loaded by a new worker.
#ifndef ULMORA_HOST_SUPERVISOR_MODULESCAN_H
#define ULMORA_HOST_SUPERVISOR_MODULESCAN_H

#include <string>
#include <vector>

#include "ModuleCatalogue.h"
#include "supervisor/Process.h"

namespace Host {

// Every probe and judge module installed beside the executable, as
// InstalledModules gives them. False with `problem` set when no worker could
// do the work; a `deadline` that passes ends the scan early.
bool SupervisedInstalledModules(std::vector<ModuleInfo>* modules, std::string* problem,
                                Clock::time_point deadline = Clock::time_point::max());

// One file, as InspectModule gives it.
bool SupervisedInspectModule(const std::string& path, ModuleInfo* module, std::string* problem);

// Whether the catalogue could not load `module` because it crashed or exited.
bool EndedTheWorker(const ModuleInfo& module);

} // namespace Host

#endif
