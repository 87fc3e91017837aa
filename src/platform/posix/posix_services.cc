#include "platform/posix/posix_services.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>

#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/failure_account.h"
#include "platform/posix/board_open.h"
#include "platform/posix/errno_mapping.h"
#include "platform/posix/host_paths.h"
#include "platform/posix/robust_calls.h"
#include "platform/posix/terminal.h"
#include "platform/working_names.h"

namespace quarn::platform {

namespace {

// The print job's title: the program, the date and a mark of this run's own, by which the run
// after it finds the job should this one be killed as it sends it.
std::string job_title(const Date& date) {
  char text[64];
  std::uint64_t mark = 0;
  if (::getrandom(&mark, sizeof mark, 0) != static_cast<ssize_t>(sizeof mark)) {
    mark = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40);
  }
  std::snprintf(text, sizeof text, "QUARN %02d-%02d-%04d %016llx", date.month, date.day, date.year,
                static_cast<unsigned long long>(mark));
  return text;
}

constexpr std::uint8_t kUnknownUnit = 0x14;  // the extended error after a device that is not there
constexpr const char* kPrinter = "LPT1";     // the printer's name in a failure's account

bool stat_name(const HostName& name, struct stat& st, int flags = 0) {
  return ::fstatat(name.at, here_if_empty(name.path), &st, flags) == 0;
}

// Opened without waiting (a FIFO would wait for a writer for ever); a character device gets
// its ordinary, waiting writes back.
void wait_on_devices(int fd, const struct stat& st) {
  if (S_ISCHR(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

}  // namespace

PosixServices::PosixServices(PosixOptions options)
    : options_(std::move(options)),
      screen_terminal_(::isatty(options_.output_fd) != 0),
      output_journal_(is_journal_stream(options_.output_fd, options_.journal_stream)),
      paths_(options_.directory, options_.board) {
  // Of the standard handles only input and output are used.
  handles_.put_standard(standard_handle::input, OpenHandle{.fd = options_.input_fd});
  handles_.put_standard(standard_handle::output, OpenHandle{.fd = options_.output_fd});
}

PosixServices::~PosixServices() {
  handles_.settle_behind();
  handles_.for_each_own([](OpenHandle& h) {
    if (h.printer) h.printer->finish();
    if (h.behind) {  // before its file goes
      h.behind->release();
      h.behind->stop_syncing();
    }
    if (h.fd >= 0) ::close(h.fd);
  });
  restore_interrupts();
  report_hold_.let_go(nullptr, 0, {});  // before SIGIO is given back, as the members go
}

Version PosixServices::version() { return Version{5, 0}; }

int PosixServices::current_drive() { return 2; }

bool PosixServices::drive_valid(int drive) { return drive == 3; }

std::string PosixServices::current_directory(int drive) {
  if (drive != 3) refuse_as(refusal::invalid_drive, HostAccount{"current_directory", 0, "", "the only drive is C:"});
  if (!paths_.known()) refuse_as(refusal::path_not_found, paths_.unknown_why());
  return paths_.directory_text();
}

std::string PosixServices::host_path(const std::string& canonical) { return paths_.absolute(resolve(canonical)); }

std::string PosixServices::host_name(const std::string& name) {
  try {
    HostName r = resolve(name);
    // A device that the host does not have: its DOS name.
    return r.device && r.path.empty() ? name.substr(name.find_last_of("\\/") + 1) : paths_.absolute(r);
  } catch (const Refusal&) {
    return name;  // a network name or another drive: no host path stands for it
  }
}

Look PosixServices::look(const std::string& name) {
  handles_.settle_behind();
  HostName r;
  try {
    r = resolve(name);
  } catch (const Refusal&) {
    return Look{.kind = Look::Kind::no_path};  // a network name, another drive
  }
  return look_at(r);
}

Look PosixServices::look_at(const HostName& name) {
  Look found;
  found.path = path_text(&name);
  if (name.device) {
    found.kind = Look::Kind::device;
    found.writable = !name.path.empty() && ::access(name.path.c_str(), W_OK) == 0;
    if (found.writable && name.console) {
      // The terminal is there only for a process that has one; opened to read, and let go.
      int fd = robust_open(name.path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      found.writable = fd >= 0;
      if (fd >= 0) ::close(fd);
    }
    return found;
  }
  // What a run would meet: the file its links lead to, where they may be followed.
  HostName r = paths_.follow(name);
  if (!r.refused.empty()) {
    found.kind = Look::Kind::refused;
    found.why = r.refused;
    return found;
  }
  if (r.error != 0) {
    found.kind = Look::Kind::no_path;
    return found;
  }
  struct stat st {};
  if (!stat_name(r, st, AT_SYMLINK_NOFOLLOW)) {
    // A new file: its directory must be there and take entries from this process.
    int error = errno;
    std::string parent = parent_of(r.path);
    bool there = is_directory(r.at, parent);
    if (error != ENOENT || !there || (!r.path.empty() && r.path.back() == '/')) {
      found.kind = Look::Kind::no_path;
      return found;
    }
    found.writable = ::faccessat(r.at, here_if_empty(parent), W_OK | X_OK, AT_EACCESS) == 0;
    if (std::string why = paths_.container_refusal(r, 0); !why.empty()) {
      found.kind = Look::Kind::refused;
      found.why = why;
    }
    return found;
  }
  if (std::string why = paths_.container_refusal(r, st.st_uid); !why.empty()) {
    found.kind = Look::Kind::refused;
    found.why = why;
    return found;
  }
  if (S_ISDIR(st.st_mode)) {
    found.kind = Look::Kind::directory;
    return found;
  }
  if (!S_ISREG(st.st_mode)) {
    found.kind = S_ISCHR(st.st_mode) ? Look::Kind::device : Look::Kind::other;
    found.writable = ::faccessat(r.at, here_if_empty(r.path), W_OK, AT_EACCESS) == 0;
    return found;
  }
  found.kind = Look::Kind::file;
  found.size = static_cast<std::uint64_t>(st.st_size);
  // The owner-write bit is the read-only attribute, whatever the process may do as root.
  found.writable = (st.st_mode & S_IWUSR) != 0 && ::faccessat(r.at, here_if_empty(r.path), W_OK, AT_EACCESS) == 0;
  found.id = FileId{st.st_dev, st.st_ino, 0};
  struct statx sx {};
  if (::statx(r.at, here_if_empty(r.path), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    found.id.born = sx.stx_btime.tv_sec * 1'000'000'000LL + sx.stx_btime.tv_nsec;
  }
  return found;
}

HostName PosixServices::resolve(const std::string& canonical) {
  HostName name = paths_.resolve(canonical);
  if (name.console) name.path = options_.terminal;
  return name;
}

HostName PosixServices::reach(const std::string& canonical, const char* call) {
  HostName name = resolve(canonical);
  refuse_unless_reachable(call, name);
  return name;
}

void PosixServices::refuse_unless_reachable(const char* call, const HostName& name) {
  if (!name.refused.empty()) deny(call, name.refused.c_str(), &name);
  if (name.error != 0) refuse(call, name.error, &name);
}

void PosixServices::settle_for_read(OpenHandle& h) {
  const OpenHandle* held = handles_.holder();
  handles_.before_read(
      h, held != nullptr && h.regular && held->device_number == h.device_number && held->inode == h.inode);
}

std::string PosixServices::path_text(const HostName* name) { return name ? paths_.absolute(*name) : std::string(); }

void PosixServices::fail(const char* call, int error, bool is_write, bool device, const HostName* name,
                         bool on_create) {
  throw_if_critical(error, is_write, device, call, path_text(name));
  refuse(call, error, name, on_create);
}

void PosixServices::refuse(const char* call, int error, const HostName* name, bool on_create) {
  bool parent_exists = !name || is_directory(name->at, parent_of(name->path));
  refuse_errno(call, error, path_text(name), extended_error_, parent_exists, on_create);
}

void PosixServices::deny(const char* call, const char* reason, const HostName* name, int error) {
  extended_error_ = refusal::access_denied;
  refuse_as(refusal::access_denied, HostAccount{call, error, path_text(name), reason});
}

void PosixServices::device_not_there(const HostName& r, int error) {
  extended_error_ = kUnknownUnit;
  HostAccount account = errno_account("open", error, r.path);
  if (r.console) {
    account.reason = "there is no controlling terminal";
  } else if (account.error == 0) {
    account.reason = "there is no such device here";
  }
  throw CriticalFailure(critical::invalid_unit, false, account);
}

Handle PosixServices::open(const std::string& name, Access access) {
  handles_.settle_behind();
  HostName r = reach(name, "open");
  int flags = O_CLOEXEC | O_NOCTTY;
  flags |= access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  if (r.device) {
    int fd = r.path.empty() ? -1 : robust_open(r.path.c_str(), flags);
    if (fd < 0) {
      // A device that is not there: no such port, or no controlling terminal for CON.
      if (r.path.empty() || device_missing(errno)) device_not_there(r, r.path.empty() ? 0 : errno);
      deny("open", "the device refused", &r, errno);
    }
    return handles_.add_handle(OpenHandle{.fd = fd, .device = true, .console = r.console, .path = r.path});
  }
  return open_file(r, name, access);
}

Handle PosixServices::open_file(const HostName& r, const std::string& canonical, Access access) {
  int flags = O_CLOEXEC | O_NOCTTY;
  flags |= access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
  FoundName found(paths_, r);
  refuse_unless_openable(found, r, access);
  const struct stat& st = found.st();
  int fd = found.open(flags);
  if (fd < 0) fail("open", errno, access != Access::read, false, &r);
  wait_on_devices(fd, st);
  OpenHandle h = file_handle(fd, st, canonical, r);
  if (h.regular && access == Access::read) h.ahead.emplace(fd);
  if (h.regular && access != Access::read) h.behind.emplace(fd);
  return handles_.add_handle(std::move(h));
}

void PosixServices::refuse_unless_openable(const FoundName& found, const HostName& r, Access access) {
  if (!found.found()) {
    if (!found.refused().empty()) deny("open", found.refused().c_str(), &r);
    if (found.error() == EISDIR) deny("open", "a directory", &r);
    fail("open", found.error(), access != Access::read, false, &found.name());
  }
  const struct stat& st = found.st();
  if (S_ISDIR(st.st_mode)) deny("open", "a directory", &r);
  // The owner-write bit is DOS's read-only attribute, whatever the process may do as root.
  if (access != Access::read && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    deny("open", "a read-only file", &r);
  }
}

void PosixServices::probe(const std::string& name, Access access) {
  handles_.settle_behind();
  HostName r = reach(name, "open");
  const int wanted = access == Access::read ? R_OK : access == Access::write ? W_OK : R_OK | W_OK;
  if (r.device) {
    if (r.path.empty() || (::access(r.path.c_str(), F_OK) != 0 && device_missing(errno))) {
      device_not_there(r, r.path.empty() ? 0 : errno);
    }
    if (::access(r.path.c_str(), wanted) != 0) deny("open", "the device refused", &r, errno);
    return;
  }
  FoundName found(paths_, r);
  refuse_unless_openable(found, r, access);
  const HostName& at = found.name();
  if (::faccessat(at.at, here_if_empty(at.path), wanted, AT_EACCESS) != 0) {
    fail("open", errno, access != Access::read, false, &at);
  }
}

void PosixServices::probe_create(const std::string& name) {
  handles_.settle_behind();
  HostName r = reach(name, "create");
  if (r.device) {
    probe(name, Access::write);
    return;
  }
  HostName target = paths_.follow(r);
  refuse_unless_reachable("create", target);
  struct stat st {};
  if (stat_name(target, st, AT_SYMLINK_NOFOLLOW)) {
    if (S_ISDIR(st.st_mode)) deny("create", "a directory", &r);
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) deny("create", "a read-only file", &r);
  }
  if (std::string why = paths_.container_refusal(target, 0); !why.empty()) deny("create", why.c_str(), &r);
  // Its directory must take a new entry from this process, and have one left to give.
  if (::faccessat(target.at, ".", W_OK | X_OK, AT_EACCESS) != 0) fail("open", errno, true, false, &target, true);
  struct statvfs fs {};
  if (::fstatvfs(target.at, &fs) == 0 && fs.f_files > 0 && fs.f_favail == 0) {
    fail("open", ENOSPC, true, false, &target, true);
  }
}

PosixServices::OpenHandle PosixServices::file_handle(int fd, const struct stat& st, const std::string& canonical,
                                                     const HostName& name) {
  return OpenHandle{.fd = fd,
                    .regular = S_ISREG(st.st_mode),
                    .device = S_ISCHR(st.st_mode),
                    .device_number = st.st_dev,
                    .inode = st.st_ino,
                    .canonical = canonical,
                    .path = path_text(&name)};
}

Handle PosixServices::create(const std::string& name) {
  handles_.settle_behind();
  HostName r = reach(name, "create");
  if (r.device) return open(name, Access::write);
  struct stat st {};
  if (stat_name(paths_.follow(r), st, AT_SYMLINK_NOFOLLOW) && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
    deny("create", "a read-only file", &r);
  }
  // Without O_TRUNC: the file was not there when it was opened, and should another program have
  // made it since, its bytes are not ours to throw away (writing empties a file by itself).
  std::string refused;
  int fd = create_in_board(paths_, r, O_WRONLY | O_NOCTTY, 0666, st, refused);
  if (fd < 0) {
    if (!refused.empty()) deny("create", refused.c_str(), &r);
    if (errno == EISDIR) deny("create", "a directory", &r);
    if (errno == ELOOP) deny("create", kForeignLink, &r);
    fail("open", errno, true, false, &r, true);
  }
  wait_on_devices(fd, st);
  OpenHandle h = file_handle(fd, st, name, r);
  if (h.regular) h.behind.emplace(fd);
  return handles_.add_handle(std::move(h));
}

std::size_t PosixServices::read(Handle handle, std::uint8_t* into, std::size_t count) {
  return read_by_copy(*this, handle, into, count);
}

const std::uint8_t* PosixServices::read_in_place(Handle handle, std::uint8_t* into, std::size_t count,
                                                 std::size_t& got) {
  OpenHandle& h = handles_.entry(handle, "read");
  if (h.printer) refuse_as(refusal::access_denied, HostAccount{"read", 0, kPrinter, "the printer is not read"});
  const std::uint8_t* at = into;
  placed(h.path, [&] {
    settle_for_read(h);
    ssize_t n = h.ahead ? h.ahead->lend(count, at) : robust_read(h.fd, into, count);
    if (n < 0) fail("read", errno, false, h.device);
    got = static_cast<std::size_t>(n);
  });
  return at;
}

std::size_t PosixServices::write_handle(Handle handle, const std::uint8_t* bytes, std::size_t count) {
  OpenHandle& h = handles_.entry(handle, "write");
  if (h.printer) {
    for (std::size_t i = 0; i < count; ++i) h.printer->write_byte(bytes[i]);
    return count;
  }
  return placed(h.path, [&] { return handles_.gather(h, bytes, count) ? count : write_file(h, bytes, count); });
}

std::size_t PosixServices::write_file(OpenHandle& h, const std::uint8_t* bytes, std::size_t count) {
  if (count == 0) {
    handles_.flush_behind(h);
    if (h.regular) {
      off_t here = ::lseek(h.fd, 0, SEEK_CUR);
      if (here < 0 || ::ftruncate(h.fd, here) != 0) fail("ftruncate", errno, true, false);
      h.written = true;
      if (h.behind) h.behind->release();
    }
    return 0;
  }
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = robust_write(h.fd, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      h.written = true;
      continue;
    }
    int error = n < 0 ? errno : ENOSPC;
    // What the host took before it stopped stays taken: the request was accepted in part.
    if (counts_as_short_write(error) || done > 0) break;
    fail("write", error, true, h.device);
  }
  return done;
}

std::uint32_t PosixServices::seek(Handle handle, Origin origin, std::int32_t offset) {
  OpenHandle& h = handles_.entry(handle, "seek");
  if (h.printer) refuse_as(refusal::seek_error, HostAccount{"seek", 0, kPrinter, "the printer has no place to move"});
  return placed(h.path, [&] {
    handles_.flush_behind(h);
    if (h.ahead) h.ahead->forget();
    // From the start, DOS counts the offset as unsigned; what 32 bits cannot express is refused,
    // never cut short (a place taken modulo 4 GiB would write over the file's old bytes).
    off_t target = origin == Origin::start ? static_cast<off_t>(static_cast<std::uint32_t>(offset)) : offset;
    off_t at = ::lseek(h.fd, target, origin == Origin::start ? SEEK_SET : SEEK_END);
    if (at < 0) refuse_as(refusal::seek_error, errno_account("lseek", errno));
    if (at > static_cast<off_t>(UINT32_MAX)) {
      refuse_as(refusal::seek_error, HostAccount{"lseek", 0, "", kPastAPosition});
    }
    return static_cast<std::uint32_t>(at);
  });
}

void PosixServices::close(Handle handle) {
  OpenHandle& open = handles_.entry(handle, "close");
  std::string path = open.path;  // the record goes with the handle
  placed(path, [&] { close_handle(handle, open); });
}

void PosixServices::close_handle(Handle handle, OpenHandle& open) {
  // A write-out that fails is answered once the handle is gone.
  std::exception_ptr held_failure = held([&] { handles_.flush_behind(open); });
  OpenHandle h = handles_.remove(handle);
  if (handle == printer_handle_) {
    printer_handle_ = -1;
    printer_ = nullptr;
  }
  if (h.printer) {
    std::optional<HostAccount> short_of_whole = h.printer->finish();
    stopped_queue_ = h.printer->stopped_queue();
    if (short_of_whole) refuse_as(refusal::general_failure, *short_of_whole);
    return;
  }
  if (process_handle(handle)) return;  // standard input and output stay with the process
  // A written file is on the disk before its close is answered, so that whatever the run does
  // next (deleting the pending report) cannot lose what was written.
  int failure = make_durable(h);
  if (robust_close(h.fd) != 0 && failure == 0) failure = errno;
  if (held_failure) std::rethrow_exception(held_failure);
  answer_durability(h, failure, "close");
}

int PosixServices::make_durable(OpenHandle& h) noexcept {
  int failure = 0;
  if (h.behind) {
    h.behind->release();
    failure = h.behind->stop_syncing();
  }
  if (h.written && h.durable && h.regular) {
    if (::fsync(h.fd) != 0 && errno != EINVAL && errno != EROFS) {
      if (failure == 0) failure = errno;
    } else if (failure == 0) {
      h.written = false;  // durable as it stands: a close with nothing written since has nothing to sync
    }
  }
  return failure;
}

void PosixServices::answer_durability(const OpenHandle& h, int failure, const char* call) {
  // A disk that turns out full only now is as full as one that took fewer bytes.
  if (failure == EIO || counts_as_short_write(failure)) throw_late_write_failure(failure, !h.device, "fsync", h.path);
  if (failure != 0) refuse(call, failure);
}

void PosixServices::commit(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "commit");
  placed(h.path, [&] {
    handles_.flush_behind(h);
    if (h.printer || process_handle(handle)) return;
    answer_durability(h, make_durable(h), "fsync");
  });
}

std::uint16_t PosixServices::device_info(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "device_info");
  if (h.printer) return device_bits::character_device;
  struct stat st {};
  if (::fstat(h.fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  std::uint16_t bits = device_bits::character_device;
  if (h.console || (handle <= 1 && ::isatty(h.fd))) {
    bits |= device_bits::console_input | device_bits::console_output;
  }
  return bits;
}

void PosixServices::set_device_info(Handle handle, std::uint16_t) {
  handles_.entry(handle, "set_device_info");  // raw mode changes nothing on the host: bytes pass unchanged anyway
}

bool PosixServices::remote(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "remote");
  return h.printer && h.printer->remote();
}

std::uint8_t PosixServices::extended_error() { return extended_error_; }

std::string PosixServices::find_first(const std::string& pattern) {
  handles_.settle_behind();
  found_next_ = 0;
  int error = 0;
  std::string directory;
  found_ = paths_.matching(pattern, error, directory);
  // A directory on the pattern's way that is missing is the pattern's path not found.
  if (error != 0) refuse_errno("opendir", error, directory, extended_error_, false);
  if (found_.empty()) refuse_as(refusal::file_not_found, HostAccount{"find_first", 0, directory, "no file matches"});
  return find_next();
}

std::string PosixServices::find_next() {
  if (found_next_ >= found_.size())
    refuse_as(refusal::no_more_files, HostAccount{"find_next", 0, "", "no more files match"});
  return found_[found_next_++];
}

void PosixServices::remove(const std::string& name) {
  handles_.settle_behind();
  HostName r = reach(name, "remove");
  if (r.device) refuse_as(refusal::access_denied, HostAccount{"remove", 0, host_name(name), "a device"});
  struct stat st {};
  if (!stat_name(r, st, AT_SYMLINK_NOFOLLOW)) refuse("stat", errno, &r);
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) {
    deny("remove", S_ISDIR(st.st_mode) ? "a directory" : "a read-only file", &r);
  }
  if (::unlinkat(r.at, here_if_empty(r.path), 0) != 0) fail("unlink", errno, true, false, &r);
}

std::uint64_t PosixServices::position(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "position");
  off_t at = h.fd >= 0 ? ::lseek(h.fd, 0, SEEK_CUR) : 0;
  return at > 0 ? static_cast<std::uint64_t>(at) : 0;
}

FileId PosixServices::file_id(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "file_id");
  if (!h.regular) return {};
  FileId id{h.device_number, h.inode, 0};
  struct statx sx {};
  if (::statx(h.fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    id.born = sx.stx_btime.tv_sec * 1'000'000'000LL + sx.stx_btime.tv_nsec;
  }
  return id;
}

Date PosixServices::date() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

void PosixServices::console_out(std::uint8_t byte) {
  if (output_journal_) {
    journal_out(byte, false);
    return;
  }
  (void)robust_write(options_.output_fd, &byte, 1);
}

void PosixServices::journal_out(std::uint8_t byte, bool screen) {
  const bool after_cr = journal_after_cr_;
  journal_after_cr_ = byte == kCR && !screen;
  if (byte == kLF && after_cr) return;
  const std::uint8_t out = byte == kCR || byte == kLF ? kLF : byte;
  (void)robust_write(options_.output_fd, &out, 1);
}

void PosixServices::clear_screen() {
  if (options_.terminal.empty()) return;
  int fd = robust_open(options_.terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  clear_text_window(fd);
  ::close(fd);
}

void PosixServices::screen_out(std::uint8_t byte) {
  // On a terminal CR is the screen's line end; redirected, every CR and every LF is CR LF, and
  // to the system journal LF.
  bool line_end = byte == kCR || (!screen_terminal_ && byte == kLF);
  if (output_journal_) {
    journal_out(byte, true);
  } else {
    (void)(line_end ? robust_write(options_.output_fd, kCRLF, 2) : robust_write(options_.output_fd, &byte, 1));
  }
  // A terminal's width may have changed by the next line.
  if (screen_terminal_ && (byte == kCR || byte == kLF)) screen_columns_ = 0;
}

int PosixServices::screen_columns() {
  if (screen_columns_ == 0) screen_columns_ = terminal_columns(options_.output_fd);
  return screen_columns_;
}

Handle PosixServices::open_printer() {
  std::unique_ptr<PrinterPort> port;
  std::string no_queue = kNoPrintQueue;
  if (options_.print_scheduler) port = open_print_queue(print_job(), no_queue);
  if (!port) port = open_parallel_port(options_.parallel_port, no_queue);
  printer_ = port.get();
  printer_handle_ = handles_.add_handle(OpenHandle{.device = true, .printer = std::move(port)});
  return printer_handle_;
}

std::string PosixServices::print_job() {
  if (job_title_.empty()) job_title_ = job_title(date());
  return job_title_;
}

void PosixServices::cancel_print_job(const std::string& job) {
  if (!job.empty() && options_.print_scheduler) cancel_unfinished_job(job);
}

void PosixServices::ignore_interrupts() {
  if (interrupts_) return;
  interrupts_.emplace({SIGINT, SIGQUIT});
  stop_.hold();
}

void PosixServices::restore_interrupts() {
  if (!interrupts_) return;
  interrupts_.reset();
  stop_.give_back();
}

void PosixServices::error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  (void)robust_write(options_.error_fd, line.data(), line.size());
}

PrinterLook PosixServices::look_printer() {
  std::string no_queue = kNoPrintQueue;
  if (options_.print_scheduler) {
    if (std::optional<PrinterLook> queue = look_print_queue(no_queue)) return *queue;
  }
  return look_parallel_port(options_.parallel_port, no_queue);
}

void PosixServices::wait_key() {
  if (!::isatty(options_.input_fd)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  wait_for_key(options_.input_fd, [this] { return stop_.requested(); });
}

}  // namespace quarn::platform
