// The settings store on Windows: the system registry.
#include "platform/Registry.h"

#ifndef NOMINMAX
#  define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "ulmora/Registry.h"

namespace Ulmora {
namespace Platform {
namespace Registry {

int32_t CreateKey(HKEY key, const char* subKey, HKEY* result, bool* created)
{
    DWORD disposition = 0;
    const LONG status = ::RegCreateKeyExA(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_ALL_ACCESS, nullptr, result, &disposition);
    if (created != nullptr)
        *created = status == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
    return static_cast<int32_t>(status);
}

int32_t OpenKey(HKEY key, const char* subKey, HKEY* result)
{
    return static_cast<int32_t>(::RegOpenKeyExA(key, subKey, 0, KEY_ALL_ACCESS, result));
}

int32_t QueryValue(HKEY key, const char* name, uint32_t* type, unsigned char* data,
                   uint32_t* size)
{
    DWORD valueType = 0;
    DWORD valueSize = size != nullptr ? *size : 0;
    const LONG status = ::RegQueryValueExA(key, name, nullptr, &valueType, data,
                                           size != nullptr ? &valueSize : nullptr);
    if (type != nullptr)
        *type = valueType;
    if (size != nullptr)
        *size = valueSize;
    return static_cast<int32_t>(status);
}

int32_t SetValue(HKEY key, const char* name, uint32_t type, const unsigned char* data,
                 uint32_t size)
{
    return static_cast<int32_t>(::RegSetValueExA(key, name, 0, type, data, size));
}

int32_t CloseKey(HKEY key)
{
    return static_cast<int32_t>(::RegCloseKey(key));
}

int32_t DeleteTree(HKEY key, const char* subKey)
{
    return static_cast<int32_t>(::RegDeleteTreeA(key, subKey));
}

void SetDirectory(const char* /*directory*/) {}

} // namespace Registry
} // namespace Platform
} // namespace Ulmora

namespace {

// The hosts' lock of a root key: a named mutex of the session, since the
// registry has no lock of its own. Counted, as the file store's lock is.
struct HeldLock {
    HANDLE mutex = nullptr;
    int depth = 0;
};

std::mutex g_LockGuard;
std::map<std::string, HeldLock> g_Locks;

const char* RootName(HKEY root)
{
    if (root == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    return nullptr;
}

} // namespace

// The file store's directory has nothing to do on Windows.
extern "C" void UlmoraSetRegistryDirectory(const char* directory)
{
    Ulmora::Platform::Registry::SetDirectory(directory);
}

extern "C" LONG UlmoraRegistryLock(HKEY root, DWORD timeoutMilliseconds)
{
    const char* name = RootName(root);
    if (name == nullptr)
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(g_LockGuard);
    HeldLock& held = g_Locks[name];
    if (held.depth > 0) {
        ++held.depth;
        return ERROR_SUCCESS;
    }
    const std::string mutexName = std::string("Local\\Ulmora.Registry.") + name;
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, mutexName.c_str());
    if (mutex == nullptr)
        return static_cast<LONG>(::GetLastError());
    const DWORD waited = ::WaitForSingleObject(mutex, timeoutMilliseconds);
    // An abandoned mutex was left by a host that died holding it: ours now.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        const LONG code = waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : static_cast<LONG>(::GetLastError());
        ::CloseHandle(mutex);
        return code;
    }
    held.mutex = mutex;
    held.depth = 1;
    return ERROR_SUCCESS;
}

extern "C" LONG UlmoraRegistryUnlock(HKEY root)
{
    const char* name = RootName(root);
    if (name == nullptr)
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> guard(g_LockGuard);
    auto found = g_Locks.find(name);
    if (found == g_Locks.end() || found->second.depth == 0)
        return ERROR_NOT_LOCKED;
    if (--found->second.depth > 0)
        return ERROR_SUCCESS;
    ::ReleaseMutex(found->second.mutex);
    ::CloseHandle(found->second.mutex);
    found->second.mutex = nullptr;
    return ERROR_SUCCESS;
}

// The system registry's calls report their codes; FormatMessageA words them.
extern "C" const char* UlmoraRegistryLastError(void)
{
    return "";
}
