// The run's working files on Windows: their names beside the file each belongs to, and what a
// handle opened at such a name is really on. Windows gives a long name an 8.3 alias of its own
// (Wine makes hashes such as QUAR~PEV.TAK), which a command tail could name: what a handle is
// open on is therefore told by its long name. A symbolic link at a working file's name is never
// gone through: Windows opens a reparse point itself where asked to (FILE_FLAG_OPEN_REPARSE_POINT),
// but Wine follows the host's symbolic links whatever it is asked, and deletes or renames what
// they lead to; such a link is told by where the handle ended up. Internal to the Win32 services.
#pragma once

#include <windows.h>

#include <string>

namespace quarn::platform::win32 {

// The working file beside the file of path: in its directory, its name in lower case and then
// suffix (".taken", ".journal", ".lock").
std::wstring beside(const std::wstring& path, const char* suffix);
// The entry `name` (its last component, should it be a whole path) in the directory of path.
std::wstring entry_beside(const std::wstring& path, const std::wstring& name);

// Whether a file's name (its last component; its long one, so that an 8.3 alias does not hide
// it) is a working file's.
bool working_name(const std::wstring& name);
// The long name of what path names, as far as it is there; path itself otherwise. The aliases
// that file systems make have a '~' in them (NEWUSE~1.JOU; Wine's NEWU~CDA.JOU): a path without
// one is its own long name, and the look-up, which lists every directory on the way, is spared.
// (A short name set by hand, which only holders of the restore privilege may set, can be
// anything; an opened file is judged by its handle's own name all the same.)
std::wstring long_name(const std::wstring& path);
// The long name of the file open on h, with its drive (or \\server\share) and without the
// "\\?\" that the system puts before it; empty where the system cannot say.
std::wstring long_name_of(HANDLE h);

// Whether the handle, opened at path without following a reparse point there, is on something
// else than that entry: a reparse point that the system followed all the same (Wine follows
// the host's symbolic links), whose file lies under another name or in another directory.
bool reached_elsewhere(HANDLE h, const std::wstring& path);

// The path as the system's own (NT) name, as a rename by handle takes it: \??\C:\..., or
// \??\UNC\server\share\... for a network path.
std::wstring nt_name(const std::wstring& path);

}  // namespace quarn::platform::win32
