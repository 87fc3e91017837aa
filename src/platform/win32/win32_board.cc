// The services of the live board over Win32: the board's lock, the directory sync, the journal,
// and the pending report taken, deleted or given back.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/dos_names.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_services_internal.h"

namespace quarn::platform::win32 {

namespace {

// Renames `from` over `to` in one step, also while `to` is open (the report's reader has it):
// with POSIX semantics where the file system has them, else as MoveFileExW can.
bool replace_open_file(const std::wstring& from, const std::wstring& to) {
  HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), info->FileName);
    constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);  // FileRenameInfoEx
    BOOL renamed = SetFileInformationByHandle(h, kRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
    if (renamed) FlushFileBuffers(h);
    CloseHandle(h);
    if (renamed) return true;
  }
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// A flush that failed for the disk's sake, rather than because the handle or the file system
// does not take it.
bool flush_failed(HANDLE h) {
  if (FlushFileBuffers(h)) return false;
  DWORD error = GetLastError();
  return error == ERROR_WRITE_FAULT || error == ERROR_GEN_FAILURE || error == ERROR_NOT_READY ||
         error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_CRC;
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
  throw Refusal(refusal::access_denied, "CreateFileW", 0, current_path(),
                events_.stop_requested() ? "a stop was asked for while another run kept the board"
                                         : "another run kept the board for " + seconds_text(options_.board_wait));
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
  settle_behind();
  report_name_.clear();
  report_private_.clear();
  report_reader_ = -1;
  if (board_) CloseHandle(as_handle(board_));
  board_ = nullptr;
}

void Win32Services::sync_directory(const std::string& name) {
  settle_behind();
  if (!reserved_device(last_component(name)).empty()) return;
  std::wstring path = wide(name);
  bool failed = false;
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
      failed = flush_failed(own);
    } else {
      HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (w != INVALID_HANDLE_VALUE) {
        failed = flush_failed(w);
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
  if (d != INVALID_HANDLE_VALUE) {
    failed = flush_failed(d) || failed;
    CloseHandle(d);
  } else if (board_ && GetLastError() == ERROR_SHARING_VIOLATION) {
    failed = flush_failed(as_handle(board_)) || failed;
  }
  if (failed) throw CriticalFailure(critical::write_fault, true);
}

std::size_t Win32Services::keep_journal(const std::string& name, const std::string& bytes) {
  settle_behind();
  std::wstring path = wide(name);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (h == INVALID_HANDLE_VALUE) refuse_last(true);
  DWORD done = 0;
  BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
  DWORD error = ok ? 0 : GetLastError();
  if (ok && !FlushFileBuffers(h)) error = GetLastError();
  CloseHandle(h);
  if (error != 0 && error != ERROR_DISK_FULL && error != ERROR_HANDLE_DISK_FULL) refuse(error, extended_error_);
  return error == 0 && done == bytes.size() ? done : std::min<std::size_t>(done, bytes.size() - 1);
}

std::optional<std::string> Win32Services::read_journal(const std::string& name) {
  HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    refuse(error, extended_error_);
  }
  std::string out;
  char buffer[4096];
  DWORD got = 0;
  while (out.size() < 64 * 1024 && ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    out.append(buffer, got);
  }
  CloseHandle(h);
  return out;
}

void Win32Services::drop_journal(const std::string& name) {
  if (!DeleteFileW(wide(name).c_str())) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) refuse(error, extended_error_);
  }
}

void Win32Services::take_report(Handle reader, const std::string& name, const std::string& private_name) {
  settle_behind();
  OpenHandle& h = entry(reader);
  if (h.printer || !h.regular) {
    extended_error_ = refusal::access_denied;
    throw Refusal(refusal::access_denied, "MoveFileExW", 0, name, "not a regular file");
  }
  std::wstring from = wide(name);
  std::wstring to = wide(private_name);
  // The reader was opened sharing reading only: no program has the report open for writing
  // while it is held, and none can open it so. Renamed, writers who open it by name make a new
  // one for the next run.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD error = GetLastError();
    // Taken by an earlier run: the reader is on the private name already.
    if (error != ERROR_FILE_NOT_FOUND || GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES) {
      extended_error_ = error == ERROR_SHARING_VIOLATION ? extended::sharing_violation : refusal::access_denied;
      throw Refusal(refusal::access_denied, "MoveFileExW", static_cast<int>(error), name, error_words(error));
    }
  }
  report_name_ = from;
  report_private_ = to;
  report_reader_ = reader;
}

void Win32Services::drop_report(const std::string& journal) {
  settle_behind();
  if (report_private_.empty()) return;
  // Every byte of it has been read: the reader lets go of the file here (its reads answer the
  // end from now on), since Windows neither replaces nor deletes at once a file still open.
  if (report_reader_ >= 0 && handles_[report_reader_] && handles_[report_reader_]->handle) {
    CloseHandle(as_handle(handles_[report_reader_]->handle));
    handles_[report_reader_]->handle = nullptr;
  }
  if (!journal.empty()) {
    // The journal takes the report's name in the same step, then goes.
    if (!replace_open_file(wide(journal), report_private_)) {
      DWORD error = GetLastError();
      extended_error_ = extended::sharing_violation;
      throw Refusal(refusal::access_denied, "MoveFileExW", static_cast<int>(error), narrow(report_private_),
                    error_words(error));
    }
  }
  if (!DeleteFileW(report_private_.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    DWORD error = GetLastError();
    extended_error_ = extended::sharing_violation;
    throw Refusal(refusal::access_denied, "DeleteFileW", static_cast<int>(error), narrow(report_private_),
                  error_words(error));
  }
  report_private_.clear();
  report_name_.clear();
  report_reader_ = -1;
}

void Win32Services::return_report() {
  settle_behind();
  if (!report_private_.empty()) MoveFileExW(report_private_.c_str(), report_name_.c_str(), MOVEFILE_WRITE_THROUGH);
  report_private_.clear();
  report_name_.clear();
  report_reader_ = -1;
}

}  // namespace quarn::platform::win32
