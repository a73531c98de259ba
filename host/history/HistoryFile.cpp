/*
 * Finds where the run history lives, makes that file ready before SQLite opens it, and gives
 * SQLite its name in UTF-8. DefaultHistoryFile picks the path from the environment or the password
 * database. PrepareHistoryFile takes the folder from HistoryFolderOf and, when asked, makes it and
 * its missing parents through the recursive MakeFolders. It then creates the file without
 * replacing an existing one and checks what is there. On POSIX the folder's type, write bits and
 * owner are checked before the file is looked at; on Windows only links and folders are refused.
 * SqliteFileName re-encodes the name on Windows and returns it unchanged elsewhere.
 */
#include "history/HistoryFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Host {

namespace {

// Both separators count on every platform, so on POSIX a name is also split at a backslash.
const char kSeparators[] = "/\\";

// Worked cases: "history.sqlite3" gives ".", "/h.sqlite3" gives "/", and "a/b/c" gives "a/b".
// MakeFolders stops recursing when the parent equals the folder, which happens for "/" (and "C:\"
// on Windows) because both map to themselves.
std::string HistoryFolderOf(const std::string& file)
{
    const size_t slash = file.find_last_of(kSeparators);
    if (slash == std::string::npos)
        return ".";
    // A slash at position 0 keeps the root itself rather than an empty string.
    if (slash == 0)
        return file.substr(0, 1);
#ifdef _WIN32
    // "C:\history.sqlite3" lies in "C:\", not in the drive's current folder.
    if (slash == 2 && file[1] == ':')
        return file.substr(0, 3);
#endif
    return file.substr(0, slash);
}

} // namespace

#ifdef _WIN32

namespace {

// Trailing newlines, carriage returns and periods are stripped so the text fits after "file: ".
// When the system has no text for the code, the result is "error 5"-style text.
std::string WindowsMessage(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    // FormatMessageA allocated this buffer (FORMAT_MESSAGE_ALLOCATE_BUFFER), so LocalFree releases
    // it.
    if (text != nullptr)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
}

// Any existing path ends the recursion, whatever kind it is. Parents are made first, so "C:\a\b"
// makes "C:\a" before "C:\a\b". ERROR_ALREADY_EXISTS is accepted for a folder made by another
// process in between.
bool MakeFolders(const std::string& folder, std::string* error)
{
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return true;
    const std::string parent = HistoryFolderOf(folder);
    if (parent != folder && !MakeFolders(parent, error))
        return false;
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = "cannot create the folder " + folder + ": " + WindowsMessage(GetLastError());
        return false;
    }
    return true;
}

} // namespace

// LOCALAPPDATA is tried first, then USERPROFILE plus "\AppData\Local". A variable set to an empty
// string counts as unset.
std::string DefaultHistoryFile(std::string* error)
{
    std::string base;
    if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0')
        base = local;
    else if (const char* profile = std::getenv("USERPROFILE"); profile != nullptr && *profile != '\0')
        base = std::string(profile) + "\\AppData\\Local";
    if (base.empty()) {
        *error = "neither LOCALAPPDATA nor USERPROFILE is set, so there is no folder for the history "
                 "(--history FILE names one)";
        return std::string();
    }
    return base + "\\Ulmora\\history.sqlite3";
}

bool PrepareHistoryFile(const std::string& file, bool createFolder, std::string* error)
{
    const std::string folder = HistoryFolderOf(file);
    if (createFolder && !MakeFolders(folder, error))
        return false;
    DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        // Only "not found" leads to creating the file; any other failure, such as a denied access,
        // is reported as it is.
        if (code != ERROR_FILE_NOT_FOUND) {
            *error = file + ": " + WindowsMessage(code);
            return false;
        }
        // CREATE_NEW creates the file only when it is absent. ERROR_FILE_EXISTS means another
        // process made it after the first check; that is accepted, and the attributes are read
        // again.
        const HANDLE created = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            *error = "cannot create " + file + ": " + WindowsMessage(GetLastError());
            return false;
        }
        if (created != INVALID_HANDLE_VALUE)
            CloseHandle(created);
        attributes = GetFileAttributesA(file.c_str());
    }
    // A reparse point, such as a symbolic link or a junction, is refused before the folder test.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *error = file + " is a link; ulmora keeps its history only in a file of its own";
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = file + " is not a regular file";
        return false;
    }
    return true;
}

// Each conversion runs twice: first for the length, then to fill the buffer. With length -1 the
// counts include the terminating NUL; for "a.db" both counts are 5, and the resize leaves the 4
// characters. If either step fails, the name is returned unchanged.
std::string SqliteFileName(const std::string& file)
{
    const int wide = MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, nullptr, 0);
    if (wide <= 0)
        return file;
    std::wstring utf16(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, &utf16[0], wide);
    const int narrow = WideCharToMultiByte(CP_UTF8, 0, utf16.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (narrow <= 0)
        return file;
    std::string utf8(static_cast<size_t>(narrow), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.c_str(), -1, &utf8[0], narrow, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(narrow) - 1);
    return utf8;
}

#else

namespace {

std::string SystemMessage(int code)
{
    return std::strerror(code);
}

// Each missing folder is made for its owner only, as the XDG rules ask of
// the data folder.
bool MakeFolders(const std::string& folder, std::string* error)
{
    // Each folder is made after its parent, with mode 0700 (further narrowed by the umask). EEXIST
    // is accepted for a folder made by another process in between.
    struct stat info;
    if (stat(folder.c_str(), &info) == 0)
        return true;
    const std::string parent = HistoryFolderOf(folder);
    if (parent != folder && !MakeFolders(parent, error))
        return false;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create the folder " + folder + ": " + SystemMessage(errno);
        return false;
    }
    return true;
}

// Gives the user name from the password database, or "uid 1001"-style text when there is no entry.
std::string Uid(uid_t uid)
{
    const struct passwd* entry = getpwuid(uid);
    return entry != nullptr ? std::string(entry->pw_name) : "uid " + std::to_string(uid);
}

} // namespace

// A relative XDG_DATA_HOME is ignored and the home folder is used instead. HOME set to an empty
// string counts as unset, and the password entry of the effective user is used.
std::string DefaultHistoryFile(std::string* error)
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/ulmora/history.sqlite3";
    std::string home;
    if (const char* variable = std::getenv("HOME"); variable != nullptr && *variable != '\0')
        home = variable;
    else if (const struct passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_dir != nullptr)
        home = entry->pw_dir;
    if (home.empty()) {
        *error = "there is no home folder for the history (HOME is not set and the user has none); "
                 "--history FILE names a file";
        return std::string();
    }
    return home + "/.local/share/ulmora/history.sqlite3";
}

bool PrepareHistoryFile(const std::string& file, bool createFolder, std::string* error)
{
    const std::string folder = HistoryFolderOf(file);
    if (createFolder && !MakeFolders(folder, error))
        return false;
    struct stat info;
    // stat follows a link, so these checks apply to the folder the path finally names.
    if (stat(folder.c_str(), &info) != 0) {
        *error = "cannot use the folder " + folder + ": " + SystemMessage(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = folder + " is not a folder";
        return false;
    }
    // Whoever may write the folder can put a link where the file or its
    // journal will be: a folder of another user, or one everybody may write
    // (/tmp), is no place for a file that ulmora, perhaps run as root, writes.
    if ((info.st_mode & S_IWOTH) != 0) {
        *error = "the folder " + folder + " can be written by every user; keep the history in a "
                 "folder of your own";
        return false;
    }
    // The folder must belong to the effective user or to root; a root-owned folder passes only
    // because the world-write test above has already held.
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        *error = "the folder " + folder + " belongs to another user (" + Uid(info.st_uid) +
                 "); keep the history in a folder of your own";
        return false;
    }
    // lstat does not follow links, so a link at the file's place is seen as a link and refused
    // below.
    if (lstat(file.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            *error = file + ": " + SystemMessage(errno);
            return false;
        }
        // O_EXCL creates the file only when it is absent, O_NOFOLLOW refuses a link in the last
        // component, and mode 0600 keeps it to its owner. EEXIST means another process created it
        // first; that file is then checked like any other.
        const int created = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (created < 0 && errno != EEXIST) {
            *error = "cannot create " + file + ": " + SystemMessage(errno);
            return false;
        }
        if (created >= 0)
            close(created);
        // Made here, or by another ulmora a moment ago: check what is there.
        if (lstat(file.c_str(), &info) != 0) {
            *error = file + ": " + SystemMessage(errno);
            return false;
        }
    }
    if (S_ISLNK(info.st_mode)) {
        *error = file + " is a symbolic link; ulmora keeps its history only in a file of its own";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = file + " is not a regular file";
        return false;
    }
    // Only the effective user's own file passes, so a root-owned file is refused unless ulmora
    // runs as root.
    if (info.st_uid != geteuid()) {
        *error = file + " belongs to another user (" + Uid(info.st_uid) +
                 "); ulmora keeps its history only in a file of its own";
        return false;
    }
    return true;
}

// On POSIX the name goes to SQLite byte for byte.
std::string SqliteFileName(const std::string& file)
{
    return file;
}

#endif

} // namespace Host
