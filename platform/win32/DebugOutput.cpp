#include "platform/DebugOutput.h"

#ifndef NOMINMAX
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
#include <windows.h>

namespace Ulmora {
namespace Platform {

void WriteDebuggerOutput(const char* text)
{
    ::OutputDebugStringA(text);
}

} // namespace Platform
} // namespace Ulmora
