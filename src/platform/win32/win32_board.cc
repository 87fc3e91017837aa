// The services of the live board over Win32: the board's lock, the archive's lock and its
// journal beside it, the directory sync, the working files an earlier version left, and the
// pending report opened, taken, deleted or given back.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/dos_names.h"
#include "platform/failure_account.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_printer.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_services_internal.h"
#include "platform/win32/win32_working_files.h"
#include "platform/working_names.h"

namespace quarn::platform::win32 {

namespace {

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

// The current directory, for a person to read.
std::string current_path() {
  wchar_t here[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  return n > 0 && n < MAX_PATH ? narrow(std::wstring(here, n)) : std::string(".");
}

}  // namespace

void Win32Services::lock_board() {
  if (board_) return;
  // The board is the current directory, opened for adding entries without sharing that: a
  // second run asking the same meets a sharing violation and waits.
  auto until = std::chrono::steady_clock::now() + options_.board_wait;
  for (bool first = true;; first = false) {
    HANDLE h = CreateFileW(L".", FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      board_ = h;
      return;
    }
    DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) return;  // a file system without this: unlocked
    if (first && options_.waiting) options_.waiting(Wait::board);
    if (events_.stop_requested() || std::chrono::steady_clock::now() >= until) break;
    Sleep(50);
  }
  extended_error_ = extended::sharing_violation;
  refuse_as(
      refusal::access_denied,
      HostAccount{"CreateFileW", ERROR_SHARING_VIOLATION, current_path(),
                  events_.stop_requested() ? "a stop was asked for while another run kept the board"
                                           : "another run kept the board for " + seconds_text(options_.board_wait)});
}

bool Win32Services::board_kept() {
  if (board_) return false;
  // Opened to list the directory, sharing everything but the adding of entries: the run that
  // keeps the board has it open for that, and so refuses this one. No entry can be added while
  // this handle is open, so it is closed at once; a run that starts just then waits a moment.
  HANDLE h = CreateFileW(L".", FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

void Win32Services::release_board() {
  handles_.settle_behind();
  report_name_.clear();
  report_private_.clear();
  report_reader_ = -1;
  if (board_) CloseHandle(as_handle(board_));
  board_ = nullptr;
}

DWORD Win32Services::flush_entry(const std::wstring& path) {
  DWORD failure = 0;
  // The file itself, through a handle that may write: a logging file system (NTFS, ReFS) writes
  // its log out to the file's last change, which commits the entry's creation or rename with it.
  // A file this run has open is flushed through its own handle, since it shares no writing.
  HANDLE look = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    HANDLE own = nullptr;
    for (const auto& h : handles_) {
      if (h && h->regular && h->handle && same_file(as_handle(h->handle), look)) {
        own = as_handle(h->handle);
        break;
      }
    }
    if (own) {
      failure = flush_failure(own);
    } else {
      HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (w != INVALID_HANDLE_VALUE) {
        failure = flush_failure(w);
        CloseHandle(w);
      }
    }
    CloseHandle(look);
  }
  // The directory, for a deleted entry too, where the file system flushes a directory handle
  // (Wine's does, as an fsync of the directory). The board's directory is flushed through the
  // handle that keeps it, which shares no adding of entries.
  std::wstring parent = parent_of(path);
  HANDLE d = CreateFileW(parent.c_str(), FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  DWORD directory = 0;
  if (d != INVALID_HANDLE_VALUE) {
    directory = flush_failure(d);
    CloseHandle(d);
  } else if (board_ && GetLastError() == ERROR_SHARING_VIOLATION) {
    directory = flush_failure(as_handle(board_));
  }
  return failure != 0 ? failure : directory;
}

void Win32Services::lock_file(Handle handle) {
  handles_.settle_behind();
  OpenHandle& h = handles_.entry(handle, "lock_file");
  if (h.printer || !h.regular || h.locked) return;  // a device is nobody's to share
  auto until = std::chrono::steady_clock::now() + options_.board_wait;
  for (bool first = true;; first = false) {
    OVERLAPPED whole{};
    if (LockFileEx(as_handle(h.handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole)) {
      h.locked = true;
      return;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION) return;  // no locks here: it goes on unheld
    if (first && options_.waiting) options_.waiting(Wait::file);
    if (events_.stop_requested() || std::chrono::steady_clock::now() >= until) break;
    Sleep(50);
  }
  extended_error_ = extended::lock_violation;
  refuse_as(refusal::access_denied,
            HostAccount{"LockFileEx", ERROR_LOCK_VIOLATION, bytes_of(long_name_of(as_handle(h.handle))),
                        "held by another run, which did not let go within the wait"});
}

namespace {

// What a working file holds, as much as one holds (a journal is small; anything larger is not
// one, and its start is enough to tell).
std::string working_bytes(HANDLE h) {
  std::string out;
  std::vector<char> buffer(4096);
  DWORD got = 0;
  while (out.size() < std::size_t{64} * 1024 &&
         ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
    out.append(buffer.data(), got);
  }
  return out;
}

bool not_there(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::wstring Win32Services::journal_of(const std::string& name, const char* request) {
  std::wstring path = beside(wide(name), kJournalSuffix);
  if (!reserved_device(last_component(name)).empty()) deny(request, "a device", path);
  return path;
}

std::size_t Win32Services::keep_journal(const std::string& name, const std::string& bytes) {
  handles_.settle_behind();
  std::wstring path = journal_of(name, "keep_journal");
  HANDLE h = create_private(path);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // Whatever has the name already (a file, a directory, a link) is not this run's to use.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      deny("open", kNotOwnWorkingFile, path);
    }
    fail("CreateFileW", error, path, true);
  }
  DWORD done = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  DWORD error = ok ? 0 : GetLastError();
  if (ok && !FlushFileBuffers(h)) error = GetLastError();
  CloseHandle(h);
  if (error != 0 && error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) {
    fail(ok ? "FlushFileBuffers" : "WriteFile", error, path);
  }
  if (error == 0) throw_if_flush_failed(flush_entry(path), path);
  return error == 0 && done == bytes.size() ? done : std::min<std::size_t>(done, bytes.size() - 1);
}

std::optional<std::string> Win32Services::read_journal(const std::string& name) {
  handles_.settle_behind();
  std::wstring path = journal_of(name, "read_journal");
  HANDLE h = open_as_it_is(path);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (not_there(error)) return std::nullopt;
    fail("CreateFileW", error, path);
  }
  if (!one_regular_file(h, path) || !this_users_own(h)) {
    CloseHandle(h);
    deny("open", kNotOwnWorkingFile, path);
  }
  std::string out = working_bytes(h);
  CloseHandle(h);
  return out;
}

void Win32Services::drop_journal(const std::string& name) {
  handles_.settle_behind();
  std::wstring path = journal_of(name, "drop_journal");
  if (!DeleteFileW(path.c_str())) {
    DWORD error = GetLastError();
    if (not_there(error)) return;
    fail("DeleteFileW", error, path);
  }
  throw_if_flush_failed(flush_entry(path), path);
}

std::optional<LeftFile> Win32Services::read_left_file(const std::string& name) {
  handles_.settle_behind();
  if (!reserved_device(last_component(name)).empty()) return std::nullopt;
  std::wstring path = wide(name);
  HANDLE h = open_as_it_is(path);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (not_there(error)) return std::nullopt;
    fail("CreateFileW", error, path);
  }
  std::optional<LeftFile> left;
  if (one_regular_file(h, path)) left = LeftFile{working_bytes(h), this_users_own(h)};
  CloseHandle(h);
  return left;
}

void* Win32Services::open_taken(const std::wstring& path) {
  // Opened as it is, a directory or a reparse point too, so that what it is can be told; shared
  // as the report's reader shares it, waiting like it for a writer that still has it.
  HANDLE h =
      as_handle(open_when_shared(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 options_.writer_wait, Wait::writer));
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (not_there(error)) return nullptr;
    fail("CreateFileW", error, path);
  }
  // A report that an earlier run took: a file of one name, as the run left it.
  if (!one_regular_file(h, path)) {
    CloseHandle(h);
    deny("open", kNotOwnWorkingFile, path);
  }
  return h;
}

Handle Win32Services::open_report(const std::string& name, const std::string& left) {
  handles_.settle_behind();
  if (!reserved_device(last_component(name)).empty()) return open(name, Access::read);
  std::wstring taken = beside(wide(name), kTakenSuffix);
  HANDLE h = as_handle(open_taken(taken));
  if (h == nullptr && !left.empty() && reserved_device(last_component(left)).empty()) {
    // An earlier version's: given this version's name first, so that it is found as one.
    std::wstring earlier = wide(left);
    HANDLE look = open_as_it_is(earlier, FILE_SHARE_READ | FILE_SHARE_DELETE);
    bool movable = look != INVALID_HANDLE_VALUE && one_regular_file(look, earlier);
    if (look != INVALID_HANDLE_VALUE) CloseHandle(look);
    if (movable && MoveFileExW(earlier.c_str(), taken.c_str(), MOVEFILE_WRITE_THROUGH))
      h = as_handle(open_taken(taken));
  }
  if (h == nullptr) return open(name, Access::read);
  OpenHandle opened{.handle = h, .regular = true};
  opened.ahead.emplace(h);
  return handles_.add_handle(std::move(opened));
}

void Win32Services::take_report(Handle reader, const std::string& name) {
  handles_.settle_behind();
  OpenHandle& h = handles_.entry(reader, "take_report");
  std::wstring from = wide(name);
  if (h.printer || !h.regular || !reserved_device(last_component(name)).empty())
    deny("take_report", "not a file", from);
  std::wstring to = beside(from, kTakenSuffix);
  // The reader was opened sharing reading only: no program has the report open for writing
  // while it is held, and none can open it so. Renamed, writers who open it by name make a new
  // one for the next run.
  auto is_the_report = [&] {
    HANDLE look = CreateFileW(to.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (look == INVALID_HANDLE_VALUE) return std::optional<bool>();
    bool same = same_file(as_handle(h.handle), look);
    CloseHandle(look);
    return std::optional<bool>(same);
  };
  std::optional<bool> already = is_the_report();
  // Taken by an earlier run, the reader is on the private name already; another file there is
  // not this run's to replace.
  if (already && !*already) deny("take_report", kNotOwnWorkingFile, to);
  if (!already) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      DWORD error = GetLastError();
      // Whatever keeps the report from being taken, the take is refused.
      extended_error_ = error == ERROR_SHARING_VIOLATION ? extended::sharing_violation : refusal::access_denied;
      refuse_as(refusal::access_denied, error_account("MoveFileExW", error, name));
    }
    if (is_the_report() != std::optional<bool>(true)) {
      // The name had come to stand for another file since the report was opened.
      MoveFileExW(to.c_str(), from.c_str(), MOVEFILE_WRITE_THROUGH);
      extended_error_ = extended::sharing_violation;
      refuse_as(refusal::access_denied, HostAccount{"take_report", 0, name, "another file took its name meanwhile"});
    }
  }
  report_name_ = from;
  report_private_ = to;
  report_reader_ = reader;
}

std::string Win32Services::taken_report_place() { return bytes_of(report_private_); }

bool Win32Services::still_there(const std::string& place, const FileId& id) {
  if (place.empty()) return false;
  HANDLE look =
      CreateFileW(wide(place).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = GetFileInformationByHandle(look, &info) != 0;
  CloseHandle(look);
  return known && same_file_kept(id, file_id_of(info, true));
}

void Win32Services::drop_report() {
  handles_.settle_behind();
  if (report_private_.empty()) {
    extended_error_ = refusal::access_denied;
    refuse_as(refusal::access_denied, HostAccount{"drop_report", 0, "", "no report was taken"});
  }
  // Every byte of it has been read: the reader lets go of the file here (its reads answer the
  // end from now on), since Windows deletes a file still open only once it is closed.
  if (OpenHandle* reader = handles_.find(report_reader_); reader && reader->handle) {
    CloseHandle(as_handle(reader->handle));
    reader->handle = nullptr;
  }
  if (!DeleteFileW(report_private_.c_str())) {
    DWORD error = GetLastError();
    if (!not_there(error)) {
      // A read-only report is read, not deleted.
      extended_error_ = error == ERROR_ACCESS_DENIED ? refusal::access_denied : extended::sharing_violation;
      refuse_as(refusal::access_denied, error_account("DeleteFileW", error, bytes_of(report_private_)));
    }
  }
  // Gone on the disk before the run goes on: the archive's journal goes next, and one that went
  // first would, after a power cut, leave the report's lines to be moved a second time.
  flush_entry(report_private_);
  report_private_.clear();
  report_name_.clear();
  report_reader_ = -1;
}

void Win32Services::return_report() {
  handles_.settle_behind();
  if (!report_private_.empty()) MoveFileExW(report_private_.c_str(), report_name_.c_str(), MOVEFILE_WRITE_THROUGH);
  report_private_.clear();
  report_name_.clear();
  report_reader_ = -1;
}

}  // namespace quarn::platform::win32
