// The live board's primitives over Win32 (board_services.h): the working files beside the
// board's files, looked at, opened, renamed and deleted as the entries they are, and decided on
// the handle that is used; what a file is and who may write it; the entries made durable. The
// locks and the report's hold are in win32_holds.cc.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/dos_names.h"
#include "platform/failure_account.h"
#include "platform/win32/win32_access.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_printer.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_services_internal.h"
#include "platform/win32/win32_working_files.h"
#include "platform/working_names.h"

namespace quarn::platform::win32 {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The entry itself: a directory too, and a reparse point rather than what it points to.
constexpr DWORD kAsItIs = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

bool taken(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// The error of a flush that failed for the disk's sake, rather than because the handle or the
// file system does not take it; 0 for any other.
DWORD flush_failure(HANDLE h) {
  if (FlushFileBuffers(h)) return 0;
  DWORD error = GetLastError();
  bool disk = error == ERROR_WRITE_FAULT || error == ERROR_GEN_FAILURE || error == ERROR_NOT_READY ||
              error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_CRC;
  return disk ? error : 0;
}

// An entry's flush that the disk failed (flush_entry's answer): the write fault it stands for.
void throw_if_flush_failed(DWORD error, const std::wstring& path) {
  if (error != 0) {
    throw CriticalFailure(critical::write_fault, true, error_account("FlushFileBuffers", error, bytes_of(path)));
  }
}

// The volume a directory is on: where Wine answers none for a handle whose file was renamed
// since it was opened, the directory it was opened in tells, which a rename cannot leave.
DWORD volume_of(const std::wstring& directory) {
  HANDLE d = CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = d != INVALID_HANDLE_VALUE && GetFileInformationByHandle(d, &info);
  if (d != INVALID_HANDLE_VALUE) CloseHandle(d);
  return known ? info.dwVolumeSerialNumber : 0;
}

// Which file the information is of, as the board's rules keep it: its creation time as its
// birth, which tells a file from a later one given the same index (see file_id_of); the board
// keeps the identities of files that are not written while it judges them (the taken report,
// the locks), whose creation time stays. A directory has none: where the file system keeps no
// creation time (Wine over Linux file systems), it follows every entry made in it.
FileId board_id_of(const BY_HANDLE_FILE_INFORMATION& info, const std::wstring& path) {
  FileId id = file_id_of(info, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
  if (id.device == 0) id.device = volume_of(parent_of(path));
  return id;
}

// Whether the file now is the one expected: its index on its volume, and its birth where both
// are known (an index that Wine gave a deleted file's successor).
bool is_expected(const FileId& now, const FileId& expected) {
  return now.inode == expected.inode && now.device == expected.device &&
         (now.born == 0 || expected.born == 0 || now.born == expected.born);
}

FileId directory_id_of(const std::wstring& path) {
  HANDLE d = CreateFileW(parent_of(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  FileId id;
  if (d != INVALID_HANDLE_VALUE && GetFileInformationByHandle(d, &info)) id = board_id_of(info, parent_of(path));
  if (d != INVALID_HANDLE_VALUE) CloseHandle(d);
  return id;
}

// What the file open on h (at path) is, as the board's rules judge it.
FileFacts facts_of(HANDLE h, const std::wstring& path) {
  FileFacts f{.path = bytes_of(path)};
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
    f.kind = FileFacts::Kind::other;
    return f;
  }
  f.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileFacts::Kind::link
           : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileFacts::Kind::directory
           : (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0      ? FileFacts::Kind::other
                                                                       : FileFacts::Kind::file;
  f.id = board_id_of(info, path);
  f.directory = directory_id_of(path);
  f.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  f.names = info.nNumberOfLinks;
  Ownership o = ownership_of(h);
  f.own = o.own;
  f.owner = o.owner;
  f.owner_text = o.owner_text;
  // A link's own DACL says nothing: nobody writes a link.
  if (f.kind != FileFacts::Kind::link) f.other_writer = o.other_writer;
  f.read_only = f.kind == FileFacts::Kind::file && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return f;
}

// The name that the directory lists for the entry at path, in its own case ("quarnu.rep" as a
// Linux writer of a shared board made it): the path with that name, or path where none is listed.
std::wstring as_listed(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(path.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return path;
  FindClose(find);
  return entry_beside(path, found.cFileName);
}

}  // namespace

std::wstring Win32Services::place_of(const std::string& name, const Beside& beside) {
  if (!reserved_device(last_component(name)).empty()) return {};
  std::wstring path = wide(name);
  if (beside.through_links) {
    // Beside the file that the name's links lead to, where it is there; where it is not yet, in
    // its directory as that is reached, so that the place is named as it will be once the file
    // is made (what a check says of a new archive's journal is what the run says).
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::wstring reached = long_name_of(h);
      CloseHandle(h);
      if (!reached.empty()) path = reached;
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      HANDLE d = CreateFileW(parent_of(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (d != INVALID_HANDLE_VALUE) {
        std::wstring reached = long_name_of(d);
        CloseHandle(d);
        if (!reached.empty()) path = entry_beside(reached.back() == L'\\' ? reached : reached + L'\\', path);
      }
    }
  }
  if (!beside.entry.empty()) return entry_beside(path, wide(beside.entry));
  return beside.suffix.empty() ? path : platform::win32::beside(path, beside.suffix.c_str());
}

FileFacts Win32Services::look_at_place(const std::wstring& place) {
  if (place.empty()) return FileFacts{};
  HANDLE h = CreateFileW(place.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING, kAsItIs,
                         nullptr);
  // Who owns it may be closed to this user; what it is, never to one who may list its directory.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileW(place.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kAsItIs, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return FileFacts{.path = bytes_of(place)};
  const std::wstring listed = as_listed(place);
  FileFacts f = facts_of(h, listed);
  if (f.kind != FileFacts::Kind::link && f.kind != FileFacts::Kind::other && reached_elsewhere(h, place)) {
    f.kind = FileFacts::Kind::link;
    f.other_writer.clear();
  }
  CloseHandle(h);
  return f;
}

FileFacts Win32Services::board_facts() {
  if (!board_) return FileFacts{.path = bytes_of(board_path_)};
  return facts_of(as_handle(board_), board_path_);
}

FileFacts Win32Services::look_beside(const std::string& name, const Beside& beside) {
  handles_.settle_behind();
  return look_at_place(place_of(name, beside));
}

void Win32Services::refuse_unless_entry(void* opened, const std::wstring& place, bool file) {
  HANDLE h = as_handle(opened);
  BY_HANDLE_FILE_INFORMATION info{};
  const char* why = nullptr;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
    if (file) why = "not a regular file";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || reached_elsewhere(h, place)) {
    why = "a symbolic link";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && file) {
    why = "not a regular file";
  }
  if (why == nullptr) return;
  CloseHandle(h);
  deny("open", why, place);
}

Handle Win32Services::open_beside(const std::string& name, const Beside& beside, Opening how,
                                  const std::string& model) {
  handles_.settle_behind();
  const std::wstring place = place_of(name, beside);
  if (place.empty()) deny("open", "a device", wide(name));
  // A working file named by its 8.3 alias has none of its own beside it.
  if (!beside.suffix.empty() && working_name(long_name(wide(name)))) deny("open", kNotOwnWorkingFile, wide(name));
  if (how == Opening::read) return open_at_place(place, false);
  if (how != Opening::make) refuse_if_read_only(place);
  HANDLE h = INVALID_HANDLE_VALUE;
  if (how == Opening::append) {
    h = CreateFileW(place.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("CreateFileW", GetLastError(), place);
  } else {
    // Granted to those who may write the model: the board directory, or the file of its name.
    HANDLE of_model = board_ ? as_handle(board_) : INVALID_HANDLE_VALUE;
    if (!model.empty()) {
      of_model = CreateFileW(wide(model).c_str(), READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }
    WorkingSecurity security(of_model, how == Opening::lock ? Grant::write : Grant::read);
    if (!model.empty() && of_model != INVALID_HANDLE_VALUE) CloseHandle(of_model);
    if (how == Opening::lock) {
      // Opened where it is there, else made anew: never made through a link (Wine would make the
      // file a dangling host link leads to), and the file of a run that got there first is used.
      h = CreateFileW(place.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      bool made = false;
      for (int attempt = 0; h == INVALID_HANDLE_VALUE && attempt < 2; ++attempt) {
        if (GetLastError() != ERROR_FILE_NOT_FOUND) break;
        h = CreateFileW(place.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, security.attributes(), CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        made = h != INVALID_HANDLE_VALUE;
        if (h == INVALID_HANDLE_VALUE && taken(GetLastError())) {
          h = CreateFileW(place.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        }
      }
      if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Something the system cannot open has the name (a dangling link, which Wine does not show).
        if (error == ERROR_FILE_NOT_FOUND) deny("open", "something has its name already", place);
        fail("CreateFileW", error, place);
      }
      refuse_unless_entry(h, place, true);
      // A lock file of this user's gets the model's writers, as the model stands now.
      if (!made && ownership_of(h).own) security.apply(h);
    } else {
      h = CreateFileW(place.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // Whatever has the name already (a file, a directory, a link, one Wine does not show) is
        // not this run's to use.
        if (taken(error) || GetFileAttributesW(place.c_str()) != INVALID_FILE_ATTRIBUTES) {
          deny("open", "something has its name already", place);
        }
        fail("CreateFileW", error, place, true);
      }
    }
  }
  if (how == Opening::append) {
    refuse_unless_entry(h, place, true);
    LARGE_INTEGER end{};
    SetFilePointerEx(h, end, nullptr, FILE_END);
  }
  OpenHandle opened{.handle = h, .regular = true, .path = bytes_of(place)};
  opened.durable = how != Opening::append;  // a mark that may go with a power cut
  if (how != Opening::lock) opened.behind.emplace(h);
  return handles_.add_handle(std::move(opened));
}

void Win32Services::probe_beside(const std::string& name, const Beside& beside, Opening how) {
  handles_.settle_behind();
  const std::wstring place = place_of(name, beside);
  if (place.empty()) deny("open", "a device", wide(name));
  if (!beside.suffix.empty() && working_name(long_name(wide(name)))) deny("open", kNotOwnWorkingFile, wide(name));
  if (how == Opening::read) {
    // Opened as the open opens it: for reading alone.
    HANDLE h = CreateFileW(place.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | kAsItIs, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("CreateFileW", GetLastError(), place);
    refuse_unless_entry(h, place, false);
    CloseHandle(h);
    return;
  }
  if (how == Opening::make) {
    // Whatever has the name already is refused as the make refuses it; else its directory must
    // let this user add it.
    if (GetFileAttributesW(place.c_str()) != INVALID_FILE_ATTRIBUTES) {
      deny("open", "something has its name already", place);
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) fail("CreateFileW", error, place, true);
    refuse_unless_addable(place, true);
    return;
  }
  refuse_if_read_only(place);
  // Opened for its attributes alone, as the open opens it otherwise (a directory refused as the
  // open's CreateFileW refuses it).
  HANDLE h = CreateFileW(place.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A lock's file that is not there yet is made anew in its directory.
    if (how != Opening::lock || error != ERROR_FILE_NOT_FOUND) fail("CreateFileW", error, place);
    refuse_unless_addable(place, false);
    return;
  }
  refuse_unless_granted(h, place, how == Opening::lock ? FILE_GENERIC_READ | FILE_GENERIC_WRITE : FILE_GENERIC_WRITE);
  refuse_unless_entry(h, place, true);
  CloseHandle(h);
}

Handle Win32Services::open_at_place(const std::wstring& place, bool file) {
  HANDLE h = CreateFileW(place.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | kAsItIs, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("CreateFileW", GetLastError(), place);
  refuse_unless_entry(h, place, file);
  BY_HANDLE_FILE_INFORMATION info{};
  bool regular = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                 (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  OpenHandle opened{.handle = h, .regular = regular, .path = bytes_of(place)};
  if (regular) opened.ahead.emplace(h);
  return handles_.add_handle(std::move(opened));
}

bool Win32Services::rename_beside(const std::string& name, const Beside& from, const Beside& to,
                                  const FileId& expected) {
  handles_.settle_behind();
  const std::wstring source = place_of(name, from);
  const std::wstring target = place_of(name, to);
  if (source.empty() || target.empty()) deny("rename", "a device", wide(name));
  HANDLE h = CreateFileW(source.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                         kAsItIs, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("CreateFileW", GetLastError(), source);
  BY_HANDLE_FILE_INFORMATION info{};
  bool same = GetFileInformationByHandle(h, &info) && is_expected(board_id_of(info, source), expected);
  // Wine would rename what a host link leads to.
  if (reached_elsewhere(h, source)) {
    CloseHandle(h);
    deny("rename", "a symbolic link that the system follows", source);
  }
  if (!same) {
    CloseHandle(h);
    extended_error_ = refusal::file_not_found;
    refuse_as(refusal::file_not_found, HostAccount{"rename", 0, bytes_of(source), "another file took its name"});
  }
  const std::wstring to_name = nt_name(target);
  std::vector<std::uint8_t> request(sizeof(FILE_RENAME_INFO) + to_name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(request.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(to_name.size() * sizeof(wchar_t));
  to_name.copy(rename->FileName, to_name.size());
  BOOL renamed = SetFileInformationByHandle(h, FileRenameInfo, rename, static_cast<DWORD>(request.size()));
  DWORD error = renamed ? 0 : GetLastError();
  CloseHandle(h);
  if (taken(error)) return false;
  if (error != 0) fail("SetFileInformationByHandle", error, source, true);
  return true;
}

void Win32Services::let_go_readers_of(void* file) {
  for (const auto& h : handles_) {
    if (!h || !h->regular || !h->handle || h->behind || h->printer || !same_file(as_handle(h->handle), as_handle(file)))
      continue;
    if (h->hold) CloseHandle(as_handle(h->hold));
    h->hold = nullptr;
    if (h->ahead) h->ahead->forget();
    CloseHandle(as_handle(h->handle));
    h->handle = nullptr;
  }
}

void Win32Services::remove_at_place(const std::wstring& place, const FileId& expected, bool file, Removal removal) {
  // Where its attributes may be changed too, so that a read-only one goes as on Linux, where the
  // owner's write bit does not keep a name from being removed.
  HANDLE h = CreateFileW(place.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, kAsItIs, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileW(place.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, kAsItIs, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) fail("CreateFileW", GetLastError(), place);
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = GetFileInformationByHandle(h, &info) != 0;
  // Wine would delete what a host link leads to.
  if (reached_elsewhere(h, place)) {
    CloseHandle(h);
    deny("remove", "a symbolic link that the system follows, which cannot be removed without what it leads to", place);
  }
  bool regular = known && (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  FileId id = known ? board_id_of(info, place) : FileId{};
  if ((file && !regular) || (expected.known() && !is_expected(id, expected))) {
    CloseHandle(h);
    extended_error_ = refusal::file_not_found;
    refuse_as(refusal::file_not_found, HostAccount{"remove", 0, bytes_of(place), "another file took its name"});
  }
  if (regular) let_go_readers_of(h);
  FILE_BASIC_INFO basic{};
  const bool read_only = known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
                         GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
  if (read_only) {
    FILE_BASIC_INFO writable = basic;
    writable.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &writable, sizeof writable);
  }
  // Gone from its directory at once where the file system can (POSIX semantics, NTFS on Windows
  // 10 and later), else once the last handle on it is closed.
  constexpr auto kDispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);  // FileDispositionInfoEx
  constexpr DWORD kDeleteNow = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
  DWORD now = kDeleteNow;
  BOOL done = SetFileInformationByHandle(h, kDispositionEx, &now, sizeof now);
  if (!done) {
    FILE_DISPOSITION_INFO later{TRUE};
    done = SetFileInformationByHandle(h, FileDispositionInfo, &later, sizeof later);
  }
  DWORD error = done ? 0 : GetLastError();
  if (!done && read_only) SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);  // as it was
  CloseHandle(h);
  if (error == ERROR_DIR_NOT_EMPTY) deny("remove", "a directory that is not empty", place);
  if (error != 0) fail("SetFileInformationByHandle", error, place);
  if (removal == Removal::durable) throw_if_flush_failed(flush_entry(place), place);
}

void Win32Services::remove_beside(const std::string& name, const Beside& beside, const FileId& expected,
                                  Removal removal) {
  handles_.settle_behind();
  const std::wstring place = place_of(name, beside);
  if (place.empty()) deny("remove", "a device", wide(name));
  remove_at_place(place, expected, false, removal);
}

std::optional<Room> Win32Services::room_beside(const std::string& name, const Beside& beside) {
  const std::wstring place = place_of(name, beside);
  if (place.empty()) return std::nullopt;
  // The directory itself, as the system takes a directory on a volume; its volume's root where
  // the cluster size is asked of that alone.
  std::wstring directory = parent_of(place);
  if (directory.back() != L'\\') directory += L'\\';
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(directory.c_str(), &available, &total, &free)) return std::nullopt;
  Room room{.bytes = available.QuadPart, .entries = UINT64_MAX};
  DWORD sectors = 0, sector_bytes = 0, free_clusters = 0, clusters = 0;
  bool sized = GetDiskFreeSpaceW(directory.c_str(), &sectors, &sector_bytes, &free_clusters, &clusters) != 0;
  wchar_t root[MAX_PATH];
  if (!sized && GetVolumePathNameW(directory.c_str(), root, MAX_PATH)) {
    sized = GetDiskFreeSpaceW(root, &sectors, &sector_bytes, &free_clusters, &clusters) != 0;
  }
  if (sized && sectors != 0 && sector_bytes != 0) room.block = std::uint64_t{sectors} * sector_bytes;
  return room;
}

void Win32Services::sync_beside(const std::string& name, const Beside& beside) {
  handles_.settle_behind();
  const std::wstring place = place_of(name, beside);
  if (place.empty()) return;
  throw_if_flush_failed(flush_entry(place), place);
}

FileFacts Win32Services::look_place(const std::string& place) {
  handles_.settle_behind();
  return look_at_place(wide(place));
}

Handle Win32Services::open_place(const std::string& place) {
  handles_.settle_behind();
  return open_at_place(wide(place), true);
}

void Win32Services::remove_place(const std::string& place, const FileId& expected) {
  handles_.settle_behind();
  remove_at_place(wide(place), expected, true, Removal::durable);
}

FileFacts Win32Services::facts(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "facts");
  if (h.printer || !h.handle) return FileFacts{.path = h.path};
  return facts_of(as_handle(h.handle), wide(h.path));
}

bool Win32Services::may_write_it(Handle file, const std::string& owner) {
  OpenHandle* h = handles_.find(file);
  return h != nullptr && h->handle != nullptr && !h->printer && may_write(as_handle(h->handle), owner);
}

DWORD Win32Services::flush_entry(const std::wstring& path) {
  DWORD failure = 0;
  // The file itself, through a handle that may write: a logging file system (NTFS, ReFS) writes
  // its log out to the file's last change, which commits the entry's creation or rename with it.
  // A file this run has open is flushed through its own handle, since it shares no writing.
  HANDLE look = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    HANDLE own = nullptr;
    for (const auto& h : handles_) {
      if (h && h->regular && h->handle && !h->ahead && same_file(as_handle(h->handle), look)) {
        own = as_handle(h->handle);
        break;
      }
    }
    if (own) {
      failure = flush_failure(own);
    } else if (!reached_elsewhere(look, path)) {
      HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (w != INVALID_HANDLE_VALUE) {
        failure = flush_failure(w);
        CloseHandle(w);
      }
    }
    CloseHandle(look);
  }
  // The directory, for a deleted entry too, where the file system flushes a directory handle
  // (Wine's does, as an fsync of the directory).
  HANDLE d = CreateFileW(parent_of(path).c_str(), FILE_ADD_FILE, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD directory = 0;
  if (d != INVALID_HANDLE_VALUE) {
    directory = flush_failure(d);
    CloseHandle(d);
  }
  return failure != 0 ? failure : directory;
}

}  // namespace quarn::platform::win32
