#ifndef ULMORA_HOST_CAPTURECOMMAND_H
#define ULMORA_HOST_CAPTURECOMMAND_H
#include "../Command.h"
namespace Host {
// `ulmora capture DIR`: copies the files the Linux probes read into DIR, for
// a replay with ULMORA_SYSROOT=DIR. Adds nothing on Windows, whose probes
// read no files.
void AddCaptureCommand(CommandLine& app, const GlobalOptions& globals, CommandAction* action);
} // namespace Host
#endif
