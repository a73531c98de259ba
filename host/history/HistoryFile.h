// Where the run history is kept, and whether ulmora may write it there.
#ifndef ULMORA_HOST_HISTORY_HISTORYFILE_H
#define ULMORA_HOST_HISTORY_HISTORYFILE_H

#include <string>

namespace Host {

// The history of the user running ulmora: $XDG_DATA_HOME/ulmora/history.sqlite3
// (an absolute XDG_DATA_HOME only, as the XDG rules say), else
// ~/.local/share/ulmora/history.sqlite3, the home being $HOME or the user's
// entry in the password database; on Windows
// %LOCALAPPDATA%\Ulmora\history.sqlite3. Empty, with `error` set, when there
// is no home folder.
std::string DefaultHistoryFile(std::string* error);

// Makes `file` ready to be written: its folder is created first when
// `createFolder` is set (with its missing parents, each for its owner only),
// and the file, when missing, is created readable and writable by its owner
// only. Refused, with `error` naming the file or folder and the reason:
// a file that is a symbolic link, is not a regular file, or belongs to
// another user; a folder that every user may write or that belongs to
// another user (it could swap the file for a link). On Windows the folder's
// ACL decides who may write it, and only links and non-files are refused.
bool PrepareHistoryFile(const std::string& file, bool createFolder, std::string* error);

// The file's name as SQLite takes it: UTF-8 (on Windows the host's paths
// are in the ANSI code page).
std::string SqliteFileName(const std::string& file);

} // namespace Host

#endif
