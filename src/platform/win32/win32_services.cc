// The services over Win32 for files and devices: the drives and their current directories, the
// handles (opened with DOS's share modes, read ahead and written behind), the directory listing,
// deleting, a file's identity and the printer. The live board's primitives are in win32_board.cc
// and win32_holds.cc, the console and screen in win32_console.cc.
#include "platform/win32/win32_services.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/failure_account.h"
#include "platform/win32/win32_access.h"
#include "platform/win32/win32_errors.h"
#include "platform/win32/win32_printer.h"
#include "platform/win32/win32_services_internal.h"
#include "platform/win32/win32_working_files.h"
#include "platform/working_names.h"

namespace quarn::platform::win32 {

namespace {

constexpr std::uint8_t kUnknownUnit = 0x14;
constexpr const char* kPrinter = "LPT1";  // the printer's name in a failure's account
// Where the system keeps its devices by name, as in \\.\LPT1.
constexpr std::wstring_view kDeviceNamespace = L"\\\\.\\";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether the path names a directory.
bool directory_exists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Win32Services::Win32Services(Win32Options options) : options_(options) {
  // The board as the run finds it at its start: what it is and who may write it are asked on
  // this handle.
  wchar_t here[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  board_path_ = n > 0 && n < MAX_PATH ? std::wstring(here, n) : std::wstring(L".");
  while (board_path_.size() > 3 && board_path_.back() == L'\\') board_path_.pop_back();
  HANDLE board = CreateFileW(L".", FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (board != INVALID_HANDLE_VALUE) board_ = board;
  void* output = standard(STD_OUTPUT_HANDLE);
  handles_.put_standard(standard_handle::input, OpenHandle{.handle = standard(STD_INPUT_HANDLE)});
  handles_.put_standard(standard_handle::output,
                        OpenHandle{.handle = output, .console = is_console(as_handle(output))});
}

Win32Services::~Win32Services() {
  handles_.settle_behind();
  handles_.for_each_own([](OpenHandle& h) {
    if (h.printer) {
      h.printer->finish();
      return;
    }
    for (void* held : {h.mark, h.hold, h.handle}) {
      if (held) CloseHandle(as_handle(held));
    }
  });
  if (board_) CloseHandle(as_handle(board_));
}

std::wstring Win32Services::wide(const std::string& name) {
  std::wstring out;
  for (unsigned char c : name) out.push_back(static_cast<wchar_t>(c));
  return out;
}

void* Win32Services::standard(unsigned long which) const {
  void* given = which == STD_INPUT_HANDLE    ? options_.input
                : which == STD_OUTPUT_HANDLE ? options_.output
                                             : options_.error;
  return given ? given : GetStdHandle(which);
}

void Win32Services::fail(const char* call, unsigned long error, const std::wstring& path, bool on_create) {
  if (error == ERROR_FILE_NOT_FOUND && !directory_exists(parent_of(path))) error = ERROR_PATH_NOT_FOUND;
  refuse(call, error, bytes_of(path), extended_error_, on_create);
}

void Win32Services::deny(const char* call, const char* reason, const std::wstring& path) {
  extended_error_ = refusal::access_denied;
  refuse_as(refusal::access_denied, HostAccount{call, 0, bytes_of(path), reason});
}

void Win32Services::no_device(const std::wstring& path, unsigned long error) {
  extended_error_ = kUnknownUnit;
  throw CriticalFailure(critical::invalid_unit, false, error_account("CreateFileW", error, narrow(path)));
}

void Win32Services::refuse_if_read_only(const std::wstring& path, bool on_create) {
  // Windows refuses it to every account; Wine lets root write it, as the host does.
  DWORD a = GetFileAttributesW(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0 && (a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    fail("CreateFileW", ERROR_ACCESS_DENIED, path, on_create);
  }
}

void Win32Services::refuse_unless_granted(void* h, const std::wstring& path, unsigned long rights, bool on_create) {
  if (granted_here(as_handle(h), rights)) return;
  CloseHandle(as_handle(h));
  fail("CreateFileW", ERROR_ACCESS_DENIED, path, on_create);
}

void Win32Services::refuse_unless_addable(const std::wstring& path, bool on_create) {
  HANDLE d = CreateFileW(parent_of(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (d == INVALID_HANDLE_VALUE) return;  // what the request itself would meet is said by it
  const bool may = granted_here(d, FILE_ADD_FILE);
  CloseHandle(d);
  if (!may) fail("CreateFileW", ERROR_ACCESS_DENIED, path, on_create);
}

Version Win32Services::version() { return Version{5, 0}; }

int Win32Services::current_drive() {
  wchar_t here[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, here);
  if (n >= 2 && here[1] == L':') return std::towupper(here[0]) - L'A';
  return 2;
}

bool Win32Services::drive_valid(int drive) {
  if (drive < 1 || drive > 26) return false;
  if ((GetLogicalDrives() & (1u << (drive - 1))) != 0) return true;
  // A drive that the list leaves out may still be there. Wine lists the drives that its mount
  // manager has announced, with their volumes' labels and serial numbers; where it has none (it
  // does not run in the prefix, or cannot read the volumes), the list is empty while every
  // drive's files are reached as ever. The drive is there when its root directory is.
  const wchar_t root[] = {static_cast<wchar_t>(L'A' + drive - 1), L':', L'\\', 0};
  return directory_exists(root);
}

std::string Win32Services::current_directory(int drive) {
  if (!drive_valid(drive)) {
    refuse_as(refusal::invalid_drive, HostAccount{"current_directory", 0, "", "no such drive here"});
  }
  wchar_t root[3] = {static_cast<wchar_t>(L'A' + drive - 1), L':', 0};
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(root, MAX_PATH, full, nullptr);
  if (n == 0) refuse_as(refusal::path_not_found, error_account("GetFullPathNameW", GetLastError(), narrow(root)));
  if (n >= MAX_PATH) {
    refuse_as(refusal::path_not_found, HostAccount{"GetFullPathNameW", 0, narrow(root), "longer than MAX_PATH"});
  }
  // DOS names: the short form of every component, as DOS itself would have listed them.
  wchar_t brief[MAX_PATH];
  DWORD s = GetShortPathNameW(full, brief, MAX_PATH);
  std::wstring path = s > 0 && s < MAX_PATH ? std::wstring(brief, s) : std::wstring(full, n);
  std::string text = to_upper_ascii(narrow(path));
  if (text.size() >= 3 && text[1] == ':' && text[2] == kSeparator) text.erase(0, 3);
  while (!text.empty() && text.back() == kSeparator) text.pop_back();
  return text;
}

std::wstring Win32Services::device_path(const std::string& name, Access access) {
  std::wstring path = std::wstring(kDeviceNamespace) + wide(to_upper_ascii(last_component(name)));
  auto dot = path.find(L'.', 4);
  if (dot != std::wstring::npos) path.erase(dot);
  if (path == std::wstring(kDeviceNamespace) + L"CON") path = access == Access::read ? L"CONIN$" : L"CONOUT$";
  return path;
}

Handle Win32Services::open(const std::string& name, Access access) {
  handles_.settle_behind();
  DWORD want = access == Access::read    ? GENERIC_READ
               : access == Access::write ? GENERIC_WRITE
                                         : GENERIC_READ | GENERIC_WRITE;
  // As DOS programs opened them: readers let others read, a writer keeps the file from other
  // writers. Readers also let the file be renamed or deleted, which is how the pending report is
  // taken; a writer lets it be read, by this run among others (the archive, read again as a
  // killed run's lines are compared with its end).
  DWORD share = access == Access::read ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ;
  bool device = !reserved_device(last_component(name)).empty();
  std::wstring path = device ? device_path(name, access) : wide(name);
  if (device) share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // A working file by its 8.3 alias, looked at first so that it is refused for what it is.
  if (!device && working_name(long_name(path))) deny("open", kNotOwnWorkingFile, path);
  if (!device && access != Access::read) refuse_if_read_only(path);
  // A reader waits for a writer that keeps it out; a file to be appended to waits for another
  // program that has it, as a run waits for another run on the board.
  HANDLE h =
      device ? CreateFileW(path.c_str(), want, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
      : access == Access::read
          ? as_handle(open_when_shared(path, want, share, FILE_ATTRIBUTE_NORMAL, options_.writer_wait, Wait::writer))
      : access == Access::read_write
          ? as_handle(open_when_shared(path, want, share, FILE_ATTRIBUTE_NORMAL, options_.board_wait, Wait::file))
          : CreateFileW(path.c_str(), want, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that this run itself writes is read beside its writer, sharing the writing with it.
  bool beside_writer = false;
  if (h == INVALID_HANDLE_VALUE && !device && access == Access::read && GetLastError() == ERROR_SHARING_VIOLATION) {
    if (held_here(path, true)) {
      h = CreateFileW(path.c_str(), want, share | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
      beside_writer = h != INVALID_HANDLE_VALUE;
    }
    if (!beside_writer) SetLastError(ERROR_SHARING_VIOLATION);
  }
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (device) no_device(path, error);
    fail("CreateFileW", error, path);
  }
  DWORD type = GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    deny("open", "a directory", path);
  }
  // The name may have come to stand for a working file since it was looked at.
  if (type == FILE_TYPE_DISK && working_name(long_name_of(h))) {
    CloseHandle(h);
    deny("open", kNotOwnWorkingFile, path);
  }
  OpenHandle opened{.handle = h,
                    .regular = type == FILE_TYPE_DISK,
                    .console = is_console(h),
                    .beside_writer = beside_writer,
                    .path = name};
  if (opened.regular && access == Access::read) opened.ahead.emplace(h);
  if (opened.regular && access != Access::read) opened.behind.emplace(h);
  return handles_.add_handle(std::move(opened));
}

void Win32Services::probe(const std::string& name, Access access) {
  handles_.settle_behind();
  if (!reserved_device(last_component(name)).empty()) {
    // Asked for no access to it: whether the system has the device at all.
    const std::wstring path = device_path(name, access);
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) no_device(path, GetLastError());
    CloseHandle(h);
    return;
  }
  const std::wstring path = wide(name);
  if (working_name(long_name(path))) deny("open", kNotOwnWorkingFile, path);
  if (access != Access::read) refuse_if_read_only(path);
  // Opened as the open opens it, but for its attributes alone: a missing file, a directory on the
  // way missing, a directory itself are refused as the open's CreateFileW refuses them.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("CreateFileW", GetLastError(), path);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  if (disk && GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    deny("open", "a directory", path);
  }
  if (disk && working_name(long_name_of(h))) {
    CloseHandle(h);
    deny("open", kNotOwnWorkingFile, path);
  }
  const DWORD rights = access == Access::read    ? FILE_GENERIC_READ
                       : access == Access::write ? FILE_GENERIC_WRITE
                                                 : FILE_GENERIC_READ | FILE_GENERIC_WRITE;
  refuse_unless_granted(h, path, rights);
  CloseHandle(h);
}

void Win32Services::probe_create(const std::string& name) {
  handles_.settle_behind();
  if (!reserved_device(last_component(name)).empty()) {
    probe(name, Access::write);
    return;
  }
  const std::wstring path = wide(name);
  if (working_name(long_name(path))) deny("create", kNotOwnWorkingFile, path);
  refuse_if_read_only(path, true);
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    // There already: the create opens it for writing.
    if (GetFileType(h) == FILE_TYPE_DISK && working_name(long_name_of(h))) {
      CloseHandle(h);
      deny("create", kNotOwnWorkingFile, path);
    }
    refuse_unless_granted(h, path, FILE_GENERIC_WRITE, true);
    CloseHandle(h);
    return;
  }
  const DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND) fail("CreateFileW", error, path, true);
  refuse_unless_addable(path, true);
}

bool Win32Services::held_here(const std::wstring& path, bool writing) {
  // A handle without access to the data shares with every other.
  HANDLE look = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look == INVALID_HANDLE_VALUE) return false;
  bool held = false;
  for (const auto& h : handles_) {
    if (h && h->regular && h->handle && (!writing || !h->ahead) && same_file(as_handle(h->handle), look)) held = true;
  }
  CloseHandle(look);
  return held;
}

void* Win32Services::open_when_shared(const std::wstring& path, unsigned long want, unsigned long share,
                                      unsigned long flags, std::chrono::milliseconds wait, Wait what) {
  // A reader shares the file with readers only, so a writer that has it open (the logon program
  // adding a registration) refuses it with a sharing violation for as long as it keeps it. It is
  // waited for as on Linux, where the run waits for writers to close the report it takes: up to
  // the writer wait, with growing pauses. A file opened to be appended to shares only reading,
  // and waits so for whoever has it otherwise. Past the wait the sharing violation stands (error
  // 70), and nothing of the file was touched.
  auto deadline = std::chrono::steady_clock::now() + wait;
  DWORD pause = 1;
  for (bool first = true;; first = false) {
    HANDLE h = CreateFileW(path.c_str(), want, share, nullptr, OPEN_EXISTING, flags, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return h;
    auto now = std::chrono::steady_clock::now();
    // The holder may be this run itself, which waiting would not change.
    if (now >= deadline || events_.stop_requested() || held_here(path, (want & GENERIC_WRITE) == 0)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    if (first && options_.waiting) options_.waiting(what);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    Sleep(static_cast<DWORD>(std::min<long long>(pause, left + 1)));
    pause = std::min<DWORD>(pause * 2, 20);
  }
}

Handle Win32Services::create(const std::string& name) {
  handles_.settle_behind();
  if (!reserved_device(last_component(name)).empty()) return open(name, Access::write);
  std::wstring path = wide(name);
  if (working_name(long_name(path))) deny("create", kNotOwnWorkingFile, path);
  refuse_if_read_only(path, true);
  // Only asked for a file that was not found: one that appeared meanwhile keeps its bytes.
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) fail("CreateFileW", GetLastError(), path, true);
  if (GetFileType(h) == FILE_TYPE_DISK && working_name(long_name_of(h))) {
    CloseHandle(h);
    deny("create", kNotOwnWorkingFile, path);
  }
  OpenHandle opened{.handle = h, .regular = GetFileType(h) == FILE_TYPE_DISK, .path = name};
  if (opened.regular) opened.behind.emplace(h);
  return handles_.add_handle(std::move(opened));
}

std::size_t Win32Services::read(Handle handle, std::uint8_t* into, std::size_t count) {
  return read_by_copy(*this, handle, into, count);
}

const std::uint8_t* Win32Services::read_in_place(Handle handle, std::uint8_t* into, std::size_t count,
                                                 std::size_t& got) {
  OpenHandle& h = handles_.entry(handle, "read");
  if (h.printer) refuse_as(refusal::access_denied, HostAccount{"read", 0, kPrinter, "the printer is not read"});
  got = 0;
  if (h.handle == nullptr) return into;  // a dropped report
  // A writer shares no writing: only a reader beside the run's own writer is on a file that
  // another handle writes.
  return placed(h.path, [&] {
    handles_.before_read(h, h.beside_writer);
    const std::uint8_t* at = into;
    std::ptrdiff_t n = h.ahead ? h.ahead->lend(count, at) : HandleRead{h.handle}(into, count);
    if (n < 0) refuse("ReadFile", GetLastError(), h.path, extended_error_);
    got = static_cast<std::size_t>(n);
    return at;
  });
}

std::size_t Win32Services::write(Handle handle, const std::uint8_t* bytes, std::size_t count) {
  OpenHandle& h = handles_.entry(handle, "write");
  if (h.printer) {
    for (std::size_t i = 0; i < count; ++i) h.printer->write_byte(bytes[i]);
    return count;
  }
  return placed(h.path, [&] { return handles_.gather(h, bytes, count) ? count : write_file(h, bytes, count); });
}

std::size_t Win32Services::write_file(OpenHandle& h, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) {
    handles_.flush_behind(h);
    if (h.regular && !SetEndOfFile(as_handle(h.handle)))
      refuse("SetEndOfFile", GetLastError(), h.path, extended_error_);
    h.written = true;
    return 0;
  }
  DWORD done = 0;
  if (!WriteFile(as_handle(h.handle), bytes, static_cast<DWORD>(count), &done, nullptr)) {
    DWORD error = GetLastError();
    if ((error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) && done == 0) return 0;
    if (done == 0) refuse("WriteFile", error, h.path, extended_error_);
  }
  h.written = true;
  return done;
}

std::uint32_t Win32Services::seek(Handle handle, Origin origin, std::int32_t offset) {
  OpenHandle& h = handles_.entry(handle, "seek");
  if (h.printer) refuse_as(refusal::seek_error, HostAccount{"seek", 0, kPrinter, "the printer has no place to move"});
  placed(h.path, [&] { handles_.flush_behind(h); });
  if (h.ahead) h.ahead->forget();
  LARGE_INTEGER to{};
  to.QuadPart = origin == Origin::start ? static_cast<LONGLONG>(static_cast<std::uint32_t>(offset)) : offset;
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(as_handle(h.handle), to, &at, origin == Origin::start ? FILE_BEGIN : FILE_END)) {
    refuse_as(refusal::seek_error, error_account("SetFilePointerEx", GetLastError(), h.path));
  }
  if (at.QuadPart < 0 || at.QuadPart > 0xFFFFFFFFLL) {
    refuse_as(refusal::seek_error, HostAccount{"SetFilePointerEx", 0, h.path, kPastAPosition});
  }
  return static_cast<std::uint32_t>(at.QuadPart);
}

void Win32Services::commit(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "commit");
  placed(h.path, [&] { handles_.flush_behind(h); });
  if (h.printer || process_handle(handle) || !h.written || !h.durable || !h.regular || h.handle == nullptr) return;
  // A full disk met only now is the refusal disk_full, as one met by a write.
  if (!FlushFileBuffers(as_handle(h.handle))) refuse("FlushFileBuffers", GetLastError(), h.path, extended_error_);
}

void Win32Services::close(Handle handle) {
  OpenHandle& open = handles_.entry(handle, "close");
  // A write-out that fails is answered once the handle is gone.
  std::exception_ptr held_failure = held([&] { handles_.flush_behind(open); });
  OpenHandle h = handles_.remove(handle);
  if (h.printer) {
    // The job ended whole, or the close is refused: the report must not go.
    if (std::optional<HostAccount> short_of_whole = h.printer->finish()) {
      refuse_as(refusal::general_failure, *short_of_whole);
    }
    return;
  }
  if (process_handle(handle)) return;  // standard input and output stay with the process
  bool failed = false;
  DWORD error = 0;
  for (void* held : {h.mark, h.hold}) {
    if (held) CloseHandle(as_handle(held));
  }
  // Let go before the close: Windows lets go of a closed handle's locks only in its own time.
  if (h.locked && h.handle) {
    OVERLAPPED whole{};
    UnlockFileEx(as_handle(h.handle), 0, MAXDWORD, MAXDWORD, &whole);
  }
  if (h.written && h.durable && h.regular && h.handle && !FlushFileBuffers(as_handle(h.handle))) {
    failed = true;
    error = GetLastError();
  }
  if (h.handle) CloseHandle(as_handle(h.handle));
  if (held_failure) placed(h.path, [&] { std::rethrow_exception(held_failure); });
  // A full disk met only now is the refusal disk_full, as one met by a write.
  if (failed) refuse("FlushFileBuffers", error, h.path, extended_error_);
}

std::uint16_t Win32Services::device_info(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "device_info");
  if (h.printer) return device_bits::character_device;
  if (GetFileType(as_handle(h.handle)) != FILE_TYPE_CHAR) return 0;
  std::uint16_t bits = device_bits::character_device;
  if (h.console) bits |= device_bits::console_input | device_bits::console_output;
  return bits;
}

void Win32Services::set_device_info(Handle handle, std::uint16_t) { handles_.entry(handle, "set_device_info"); }

bool Win32Services::remote(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "remote");
  return h.printer && h.printer->remote();
}

std::uint8_t Win32Services::extended_error() { return extended_error_; }

std::string Win32Services::find_first(const std::string& pattern) {
  handles_.settle_behind();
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
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) {
      refuse_as(refusal::file_not_found, error_account("FindFirstFileW", error, dir));
    }
    refuse("FindFirstFileW", error, dir, extended_error_);
  }
  do {
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      continue;
    }
    // A working file is the run's, not the board's, whatever 8.3 alias Windows gave it.
    if (working_name(data.cFileName)) continue;
    std::string name = dos_listing_name(narrow(data.cFileName));
    if (name.empty() && data.cAlternateFileName[0] != 0) name = dos_listing_name(narrow(data.cAlternateFileName));
    if (!name.empty() && matches_pattern(mask, name)) found_.push_back(name);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  if (found_.empty()) refuse_as(refusal::file_not_found, HostAccount{"find_first", 0, dir, "no file matches"});
  return find_next();
}

std::string Win32Services::find_next() {
  if (found_next_ >= found_.size()) {
    refuse_as(refusal::no_more_files, HostAccount{"find_next", 0, "", "no more files match"});
  }
  return found_[found_next_++];
}

void Win32Services::remove(const std::string& name) {
  handles_.settle_behind();
  if (!reserved_device(last_component(name)).empty()) {
    refuse_as(refusal::access_denied, HostAccount{"remove", 0, name, "a device"});
  }
  std::wstring path = wide(name);
  if (working_name(long_name(path))) deny("remove", kNotOwnWorkingFile, path);
  DWORD a = GetFileAttributesW(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    deny("remove", (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "a directory" : "a read-only file", path);
  }
  if (!DeleteFileW(path.c_str())) fail("DeleteFileW", GetLastError(), path);
}

std::uint64_t Win32Services::position(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "position");
  if (h.printer || !h.regular || h.handle == nullptr) return 0;
  // The handle's own place: a reader's read ahead, to where the file ended once it met the end.
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(as_handle(h.handle), LARGE_INTEGER{}, &at, FILE_CURRENT) || at.QuadPart < 0) return 0;
  return static_cast<std::uint64_t>(at.QuadPart);
}

FileId Win32Services::file_id(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "file_id");
  if (!h.regular || h.handle == nullptr) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(as_handle(h.handle), &info)) return {};
  return file_id_of(info, h.ahead.has_value());
}

std::string Win32Services::host_name(const std::string& name) { return name; }

Look Win32Services::look(const std::string& name) {
  handles_.settle_behind();
  if (!reserved_device(last_component(name)).empty()) {
    return Look{.kind = Look::Kind::device, .writable = true, .path = name};
  }
  return look_at(wide(name));
}

Look Win32Services::look_at(const std::wstring& path) {
  Look found;
  found.path = bytes_of(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    bool there = directory_exists(parent_of(path)) && !path.empty() && path.back() != L'\\';
    found.kind = there ? Look::Kind::missing : Look::Kind::no_path;
    found.writable = there;
    return found;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    found.kind = Look::Kind::directory;
    return found;
  }
  found.kind = Look::Kind::file;
  found.writable = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  found.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // Its identity through a handle that reads no data, which shares the file with everyone.
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (h != INVALID_HANDLE_VALUE) {
    if (GetFileInformationByHandle(h, &info)) found.id = file_id_of(info, false);
    CloseHandle(h);
  }
  return found;
}

Handle Win32Services::open_printer() {
  std::unique_ptr<Printer> port = options_.spooler ? open_spooler(print_job()) : nullptr;
  if (!port) port = open_lpt1(options_.lpt1);
  return handles_.add_handle(OpenHandle{.printer = std::move(port)});
}

PrinterLook Win32Services::look_printer() {
  if (options_.spooler) {
    if (std::optional<PrinterLook> spooled = look_spooler()) return *spooled;
  }
  return look_lpt1(options_.lpt1);
}

std::string Win32Services::print_job() {
  if (job_title_.empty()) job_title_ = job_name(date());
  return job_title_;
}

void Win32Services::cancel_print_job(const std::string& job) {
  if (!job.empty() && options_.spooler) cancel_unfinished_jobs(job);
}

}  // namespace quarn::platform::win32
