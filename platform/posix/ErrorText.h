// The POSIX backend's one way of turning an OS error into a readable message.
#ifndef ULMORA_PLATFORM_POSIX_ERRORTEXT_H
#define ULMORA_PLATFORM_POSIX_ERRORTEXT_H

#include <string>
#include <sys/types.h>

namespace Ulmora {
namespace Platform {

// "<strerror(code)>: <path>"
std::string ErrnoText(int code, const std::string& path);

// What a file that is not a regular file is ("a folder", "a FIFO" ...), for
// the message that refuses it.
const char* FileKindText(mode_t mode);

} // namespace Platform
} // namespace Ulmora

#endif
