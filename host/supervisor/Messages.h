// What the worker tells the supervisor over the pipe. Each message is a JSON
// object (its kind in "m"), sent as MessagePack behind its length in four
// bytes, least significant first. MessagePack carries result values byte
// for byte, valid UTF-8 or not.
#ifndef ULMORA_HOST_SUPERVISOR_MESSAGES_H
#define ULMORA_HOST_SUPERVISOR_MESSAGES_H

#include <string>

#include <nlohmann/json.hpp>

#include "ModuleCatalogue.h"
#include "report/Report.h"

namespace Host {

// The message as the bytes to write.
std::string Frame(const nlohmann::json& message);

// Takes the first whole message off the front of `bytes`. False when no
// whole message is there yet. Throws std::runtime_error for bytes that are
// no message.
bool TakeMessage(std::string* bytes, nlohmann::json* message);

} // namespace Host

#endif
