// The worker process: `ulmora --ulmora-worker PIPE MODE ARGUMENTS...`, started
// by the command itself, never by people. It does the part that runs plug-in
// code and tells the supervisor everything over the pipe (Messages.h):
//
//   run [verbose=1] [insecure=1] [log=FILE]   the run (RunSession)
//   scan from=N                                the installed modules, loaded
//                                              one by one from the N-th file
//   inspect file=FILE                          one module file
#ifndef ULMORA_HOST_SUPERVISOR_WORKER_H
#define ULMORA_HOST_SUPERVISOR_WORKER_H

namespace Host {

// argv[1] is the worker flag. Returns the worker's exit status.
int WorkerMain(int argc, char** argv);

} // namespace Host

#endif
