// The run's working files on Windows: their names beside the file each belongs to, made anew for
// this user alone, and trusted only as this user's own. Windows gives a long name an 8.3 alias
// of its own (Wine makes hashes such as QUAR~PEV.TAK), which a command tail could name: what a
// handle is open on is therefore told by its long name. Internal to the Win32 services.
#pragma once

#include <windows.h>

#include <string>

namespace quarn::platform::win32 {

// The working file beside the file of path: in its directory, its name in lower case and then
// suffix (".taken", ".journal").
std::wstring beside(const std::wstring& path, const char* suffix);

// Whether a file's name (its last component; its long one, so that an 8.3 alias does not hide
// it) is a working file's.
bool working_name(const std::wstring& name);
// The long name of what path names, as far as it is there; path itself otherwise.
std::wstring long_name(const std::wstring& path);
// The long name of the file open on h, empty where the system cannot say.
std::wstring long_name_of(HANDLE h);

// A working file made anew (CREATE_NEW, never through a reparse point) and written through: its
// owner this user, who alone may read or write it. INVALID_HANDLE_VALUE and the last error as
// CreateFileW gives them (ERROR_FILE_EXISTS: something has the name already).
HANDLE create_private(const std::wstring& path);

// A working file opened for reading as it is, a reparse point itself rather than what it points
// to, a directory too, so that what it is can be looked at. As CreateFileW on a failure.
HANDLE open_as_it_is(const std::wstring& path, DWORD share = FILE_SHARE_READ);

// Whether the file open on h (opened by path) is a regular file of one name: no directory, no
// device, no reparse point, no second link, and the very name it was opened by (a link that the
// system followed shows the name of what it points to).
bool one_regular_file(HANDLE h, const std::wstring& path);

// Whether the file open on h is this user's own, as a working file that this user's run made:
// its owner this user, and nobody but the owner and the system's own accounts (SYSTEM, the
// Administrators) allowed to write it. A file system that keeps no owners (FAT) lets everyone
// write everything: there every file counts as this user's.
bool this_users_own(HANDLE h);

}  // namespace quarn::platform::win32
