#include "platform/win32/win32_services.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_printer.h"

namespace quarn::platform::win32 {

namespace {

constexpr std::uint8_t kUnknownUnit = 0x14;
// Where the system keeps its devices by name, as in \\.\LPT1.
constexpr std::wstring_view kDeviceNamespace = L"\\\\.\\";

// The last component of a canonical name: the file's own name.
std::string last_component(const std::string& name) { return name.substr(name.find_last_of(kSeparator) + 1); }

HANDLE as_handle(void* h) { return static_cast<HANDLE>(h); }

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '_');
  return out;
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Whether the path names a directory.
bool directory_exists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring parent_of(const std::wstring& path) {
  auto at = path.find_last_of(L"\\/");
  return at == std::wstring::npos ? std::wstring(L".") : path.substr(0, at == 2 ? 3 : at);
}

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

}  // namespace

Win32Services::Win32Services(Win32Options options) : options_(options) {
  handles_.resize(5);
  handles_[0] = std::make_unique<OpenHandle>(OpenHandle{.handle = standard(STD_INPUT_HANDLE)});
  handles_[1] = std::make_unique<OpenHandle>(OpenHandle{.handle = standard(STD_OUTPUT_HANDLE)});
  handles_[1]->console = is_console(as_handle(handles_[1]->handle));
}

Win32Services::~Win32Services() {
  settle_behind();
  for (std::size_t h = 2; h < handles_.size(); ++h) {
    if (!handles_[h]) continue;
    if (handles_[h]->printer) handles_[h]->printer->finish();
    else if (handles_[h]->handle) CloseHandle(as_handle(handles_[h]->handle));
  }
  if (board_) CloseHandle(as_handle(board_));
}

std::wstring Win32Services::wide(const std::string& name) {
  std::wstring out;
  for (unsigned char c : name) out.push_back(static_cast<wchar_t>(c));
  return out;
}

void* Win32Services::standard(unsigned long which) const {
  void* given = which == STD_INPUT_HANDLE ? options_.input : options_.output;
  return given ? given : GetStdHandle(which);
}

Win32Services::OpenHandle& Win32Services::entry(Handle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size() || !handles_[handle]) {
    throw Refusal(refusal::invalid_handle);
  }
  return *handles_[handle];
}

Handle Win32Services::enter(OpenHandle handle) {
  std::size_t h = 5;
  while (h < handles_.size() && handles_[h]) ++h;
  if (h == handles_.size()) handles_.emplace_back();
  handles_[h] = std::make_unique<OpenHandle>(std::move(handle));
  return static_cast<Handle>(h);
}

void Win32Services::refuse_last(bool on_create) { refuse(GetLastError(), extended_error_, on_create); }

void Win32Services::flush_behind(OpenHandle& h) {
  if (holding_ != &h) settle_behind();
  holding_ = nullptr;
  if (h.behind) h.behind->flush();
}

void Win32Services::settle_behind() noexcept {
  if (holding_ == nullptr) return;
  holding_->behind->settle();
  holding_ = nullptr;
}

Version Win32Services::version() { return Version{5, 0}; }

int Win32Services::current_drive() {
  wchar_t here[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  if (n >= 2 && here[1] == L':') return std::towupper(here[0]) - L'A';
  return 2;
}

bool Win32Services::drive_valid(int drive) {
  return drive >= 1 && drive <= 26 && (GetLogicalDrives() & (1u << (drive - 1))) != 0;
}

std::string Win32Services::current_directory(int drive) {
  if (!drive_valid(drive)) throw Refusal(refusal::invalid_drive);
  wchar_t root[3] = {static_cast<wchar_t>(L'A' + drive - 1), L':', 0};
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(root, MAX_PATH, full, nullptr);
  if (n == 0 || n >= MAX_PATH) throw Refusal(refusal::path_not_found);
  // DOS names: the short form of every component, as DOS itself would have listed them.
  wchar_t brief[MAX_PATH];
  DWORD s = GetShortPathNameW(full, brief, MAX_PATH);
  std::wstring path = s > 0 && s < MAX_PATH ? std::wstring(brief, s) : std::wstring(full, n);
  std::string text = to_upper_ascii(narrow(path));
  if (text.size() >= 3 && text[1] == ':' && text[2] == kSeparator) text.erase(0, 3);
  while (!text.empty() && text.back() == kSeparator) text.pop_back();
  return text;
}

Handle Win32Services::open(const std::string& name, Access access) {
  settle_behind();
  DWORD want = access == Access::read ? GENERIC_READ : access == Access::write ? GENERIC_WRITE
                                                                              : GENERIC_READ | GENERIC_WRITE;
  // As DOS programs opened them: readers let others read, a writer keeps the file to itself.
  // Readers also let the file be renamed or deleted, which is how the pending report is taken.
  DWORD share = access == Access::read ? FILE_SHARE_READ | FILE_SHARE_DELETE : 0;
  bool device = !reserved_device(last_component(name)).empty();
  std::wstring path = device ? std::wstring(kDeviceNamespace) + wide(to_upper_ascii(last_component(name))) : wide(name);
  if (device) {
    auto dot = path.find(L'.', 4);
    if (dot != std::wstring::npos) path.erase(dot);
    if (path == std::wstring(kDeviceNamespace) + L"CON") path = access == Access::read ? L"CONIN$" : L"CONOUT$";
    share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  HANDLE h = device ? CreateFileW(path.c_str(), want, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
           : access == Access::read ? as_handle(open_when_shared(path, want, share))
                                    : CreateFileW(path.c_str(), want, share, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (device) {
      extended_error_ = kUnknownUnit;
      throw CriticalFailure(critical::invalid_unit, false);
    }
    if (error == ERROR_FILE_NOT_FOUND && !directory_exists(parent_of(path))) error = ERROR_PATH_NOT_FOUND;
    refuse(error, extended_error_);
  }
  DWORD type = GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    extended_error_ = refusal::access_denied;
    throw Refusal(refusal::access_denied);
  }
  OpenHandle opened{.handle = h, .regular = type == FILE_TYPE_DISK, .console = is_console(h)};
  if (opened.regular && access == Access::read) opened.ahead.emplace(h);
  if (opened.regular && access != Access::read) opened.behind.emplace(h);
  return enter(std::move(opened));
}

bool Win32Services::held_for_writing_here(const std::wstring& path) {
  // A handle without access to the data shares with every other.
  HANDLE look = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look == INVALID_HANDLE_VALUE) return false;
  bool held = false;
  for (const auto& h : handles_) {
    if (h && h->regular && h->handle && !h->ahead && same_file(as_handle(h->handle), look)) held = true;
  }
  CloseHandle(look);
  return held;
}

void* Win32Services::open_when_shared(const std::wstring& path, unsigned long want, unsigned long share) {
  // A reader shares the file with readers only, so a writer that has it open (the logon program
  // adding a registration) refuses it with a sharing violation for as long as it keeps it. It is
  // waited for as on Linux, where the run waits for writers to close the report it takes: up to
  // the writer wait, with growing pauses. Past that the sharing violation stands (error 70), and
  // nothing of the file was touched.
  auto deadline = std::chrono::steady_clock::now() + options_.writer_wait;
  DWORD pause = 1;
  for (;;) {
    HANDLE h = CreateFileW(path.c_str(), want, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return h;
    auto now = std::chrono::steady_clock::now();
    // The writer may be this run itself, which waiting would not change.
    if (now >= deadline || events_.stop_requested() || held_for_writing_here(path)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    Sleep(static_cast<DWORD>(std::min<long long>(pause, left + 1)));
    pause = std::min<DWORD>(pause * 2, 20);
  }
}

Handle Win32Services::create(const std::string& name) {
  settle_behind();
  if (!reserved_device(last_component(name)).empty()) return open(name, Access::write);
  std::wstring path = wide(name);
  // Only asked for a file that was not found: one that appeared meanwhile keeps its bytes.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && !directory_exists(parent_of(path))) error = ERROR_PATH_NOT_FOUND;
    refuse(error, extended_error_, true);
  }
  OpenHandle opened{.handle = h, .regular = GetFileType(h) == FILE_TYPE_DISK};
  if (opened.regular) opened.behind.emplace(h);
  return enter(std::move(opened));
}

std::size_t Win32Services::read(Handle handle, std::uint8_t* into, std::size_t count) {
  OpenHandle& h = entry(handle);
  if (h.printer) throw Refusal(refusal::access_denied);
  if (h.handle == nullptr) return 0;  // a dropped report
  if (holding_ == &h || h.behind) flush_behind(h);
  std::ptrdiff_t got = h.ahead ? h.ahead->read(into, count) : HandleRead{h.handle}(into, count);
  if (got < 0) refuse(GetLastError(), extended_error_);
  return static_cast<std::size_t>(got);
}

std::size_t Win32Services::write(Handle handle, const std::uint8_t* bytes, std::size_t count) {
  OpenHandle& h = entry(handle);
  if (h.printer) {
    for (std::size_t i = 0; i < count; ++i) h.printer->write_byte(bytes[i]);
    return count;
  }
  if (h.behind && count > 0) {
    if (holding_ != &h) settle_behind();
    holding_ = nullptr;
    if (h.behind->take(bytes, count)) {
      holding_ = &h;
      h.written = true;
      return count;
    }
  }
  if (count == 0) {
    flush_behind(h);
    if (h.regular && !SetEndOfFile(as_handle(h.handle))) refuse_last();
    h.written = true;
    return 0;
  }
  DWORD done = 0;
  if (!WriteFile(as_handle(h.handle), bytes, static_cast<DWORD>(count), &done, nullptr)) {
    DWORD error = GetLastError();
    if ((error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) && done == 0) return 0;
    if (done == 0) refuse(error, extended_error_);
  }
  h.written = true;
  return done;
}

std::uint32_t Win32Services::seek(Handle handle, Origin origin, std::int32_t offset) {
  OpenHandle& h = entry(handle);
  if (h.printer) throw Refusal(refusal::seek_error);
  flush_behind(h);
  if (h.ahead) h.ahead->forget();
  LARGE_INTEGER to{};
  to.QuadPart = origin == Origin::start ? static_cast<LONGLONG>(static_cast<std::uint32_t>(offset)) : offset;
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(as_handle(h.handle), to, &at, origin == Origin::start ? FILE_BEGIN : FILE_END) ||
      at.QuadPart < 0 || at.QuadPart > 0xFFFFFFFFLL) {
    throw Refusal(refusal::seek_error);
  }
  return static_cast<std::uint32_t>(at.QuadPart);
}

void Win32Services::close(Handle handle) {
  OpenHandle& open = entry(handle);
  std::exception_ptr held_failure;  // answered once the handle is gone
  try {
    flush_behind(open);
  } catch (const CriticalFailure&) {
    held_failure = std::current_exception();
  } catch (const Refusal&) {
    held_failure = std::current_exception();
  }
  OpenHandle h = std::move(open);
  handles_[handle].reset();
  if (handle == report_reader_) report_reader_ = -1;
  if (h.printer) {
    h.printer->finish();
    return;
  }
  if (handle <= 1) return;
  bool failed = false;
  DWORD error = 0;
  if (h.written && h.regular && !FlushFileBuffers(as_handle(h.handle))) {
    failed = true;
    error = GetLastError();
  }
  if (h.handle) CloseHandle(as_handle(h.handle));
  if (held_failure) std::rethrow_exception(held_failure);
  if (failed) {
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) throw Refusal(refusal::disk_full);
    refuse(error, extended_error_);
  }
}

std::uint16_t Win32Services::device_info(Handle handle) {
  OpenHandle& h = entry(handle);
  if (h.printer) return device_bits::character_device;
  if (GetFileType(as_handle(h.handle)) != FILE_TYPE_CHAR) return 0;
  std::uint16_t bits = device_bits::character_device;
  if (h.console) bits |= device_bits::console_input | device_bits::console_output;
  return bits;
}

void Win32Services::set_device_info(Handle handle, std::uint16_t) { entry(handle); }

bool Win32Services::remote(Handle handle) {
  OpenHandle& h = entry(handle);
  return h.printer && h.printer->remote();
}

std::uint8_t Win32Services::extended_error() { return extended_error_; }

std::string Win32Services::find_first(const std::string& pattern) {
  settle_behind();
  found_.clear();
  found_next_ = 0;
  std::string dir = pattern.substr(0, pattern.find_last_of(kSeparator) + 1);
  std::string mask = to_upper_ascii(pattern.substr(dir.size()));
  // Every entry of the directory, matched here by DOS's rules against its 8.3 name: the
  // system's own matching differs between versions for "*." and "?".
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((wide(dir) + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) throw Refusal(refusal::file_not_found);
    refuse(error, extended_error_);
  }
  do {
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      continue;
    }
    std::string name = dos_listing_name(narrow(data.cFileName));
    if (name.empty() && data.cAlternateFileName[0] != 0) name = dos_listing_name(narrow(data.cAlternateFileName));
    if (!name.empty() && matches_pattern(mask, name)) found_.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  if (found_.empty()) throw Refusal(refusal::file_not_found);
  return find_next();
}

std::string Win32Services::find_next() {
  if (found_next_ >= found_.size()) throw Refusal(refusal::no_more_files);
  return found_[found_next_++];
}

void Win32Services::remove(const std::string& name) {
  settle_behind();
  if (!reserved_device(last_component(name)).empty()) throw Refusal(refusal::access_denied);
  std::wstring path = wide(name);
  DWORD a = GetFileAttributesW(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    extended_error_ = refusal::access_denied;
    throw Refusal(refusal::access_denied);
  }
  if (!DeleteFileW(path.c_str())) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && !directory_exists(parent_of(path))) error = ERROR_PATH_NOT_FOUND;
    refuse(error, extended_error_);
  }
}

FileId Win32Services::file_id(Handle handle) {
  OpenHandle& h = entry(handle);
  if (!h.regular) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(as_handle(h.handle), &info)) return {};
  FileId id;
  id.device = info.dwVolumeSerialNumber;
  id.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // No birth time: a creation time is no identity on Windows. A name deleted and made again
  // within seconds gets the old file's creation time back (tunnelling), any program may set it,
  // and where the file system keeps none (Wine over most Linux file systems) it follows every
  // write, so that an archive just appended to would no longer be the file it was and would not
  // be put back. NTFS's file index carries a sequence number that changes when the index is
  // given to another file, which is what a birth time adds elsewhere.
  return id;
}

void Win32Services::lock_board() {
  if (board_) return;
  // The board is the current directory, opened for adding entries without sharing that: a
  // second run asking the same meets a sharing violation and waits.
  auto until = std::chrono::steady_clock::now() + options_.board_wait;
  for (;;) {
    HANDLE h = CreateFileW(L".", FILE_ADD_FILE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      board_ = h;
      return;
    }
    DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) return;  // a file system without this: unlocked
    if (events_.stop_requested() || std::chrono::steady_clock::now() >= until) break;
    Sleep(50);
  }
  extended_error_ = extended::sharing_violation;
  throw Refusal(refusal::access_denied);
}

void Win32Services::release_board() {
  settle_behind();
  report_name_.clear();
  report_private_.clear();
  report_reader_ = -1;
  if (board_) CloseHandle(as_handle(board_));
  board_ = nullptr;
}

namespace {

// A flush that failed for the disk's sake, rather than because the handle or the file system
// does not take it.
bool flush_failed(HANDLE h) {
  if (FlushFileBuffers(h)) return false;
  DWORD error = GetLastError();
  return error == ERROR_WRITE_FAULT || error == ERROR_GEN_FAILURE || error == ERROR_NOT_READY ||
         error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_CRC;
}


}  // namespace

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
      HANDLE w = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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
    throw Refusal(refusal::access_denied);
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
      throw Refusal(refusal::access_denied);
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
      extended_error_ = extended::sharing_violation;
      throw Refusal(refusal::access_denied);
    }
  }
  if (!DeleteFileW(report_private_.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    extended_error_ = extended::sharing_violation;
    throw Refusal(refusal::access_denied);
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

bool Win32Services::stop_requested() { return events_.stop_requested(); }

Date Win32Services::date() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return Date{now.wYear, now.wMonth, now.wDay};
}

void Win32Services::console_out(std::uint8_t byte) {
  DWORD done = 0;
  WriteFile(standard(STD_OUTPUT_HANDLE), &byte, 1, &done, nullptr);
}

void Win32Services::clear_screen() {
  HANDLE out = standard(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!is_console(out) || !GetConsoleScreenBufferInfo(out, &info)) return;
  // Every line of the window but the last is blanked; the cursor goes to the window's top.
  SHORT top = info.srWindow.Top;
  SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - top);
  DWORD cells = static_cast<DWORD>(rows) * static_cast<DWORD>(info.dwSize.X);
  DWORD done = 0;
  COORD origin{0, top};
  FillConsoleOutputCharacterW(out, L' ', cells, origin, &done);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, origin, &done);
  SetConsoleCursorPosition(out, origin);
}

void Win32Services::screen_out(std::uint8_t byte) {
  HANDLE out = standard(STD_OUTPUT_HANDLE);
  bool console = is_console(out);
  bool line_end = byte == kCR || (!console && byte == kLF);
  DWORD done = 0;
  if (line_end) WriteFile(out, kCRLF, 2, &done, nullptr);
  else WriteFile(out, &byte, 1, &done, nullptr);
}

int Win32Services::screen_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  HANDLE out = standard(STD_OUTPUT_HANDLE);
  if (!is_console(out) || !GetConsoleScreenBufferInfo(out, &info)) return 80;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

Handle Win32Services::open_printer() {
  Date d = date();
  char title[32];
  std::snprintf(title, sizeof title, "QUARN %02d-%02d-%04d", d.month, d.day, d.year);
  std::unique_ptr<Printer> port = options_.spooler ? open_spooler(title) : nullptr;
  if (!port) port = open_lpt1(options_.lpt1);
  return enter(OpenHandle{.printer = std::move(port)});
}

void Win32Services::ignore_interrupts() { events_.ignore_interrupts(true); }

void Win32Services::restore_interrupts() { events_.ignore_interrupts(false); }

void Win32Services::wait_key() {
  HANDLE in = standard(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;
  Sleep(150);
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, ENABLE_EXTENDED_FLAGS);
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got)) break;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, mode);
}

}  // namespace quarn::platform::win32
