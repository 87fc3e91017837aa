// The services of the live board over POSIX: the board's lock, the journal, directory syncs,
// and the pending report taken, deleted or given back (the taking itself is TakenReport's).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/errno_mapping.h"
#include "platform/posix_services.h"
#include "platform/robust_calls.h"

namespace quarn::platform {

void PosixServices::lock_board() {
  int board = paths_.board();
  if (board < 0 || board_locked_) return;
  bool lockable = true;
  auto lock = [&] {
    if (::flock(board, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK || errno == EINTR) return false;
    lockable = false;  // a file system without locks
    return true;
  };
  auto waiting = [&] {
    if (options_.waiting) options_.waiting(Wait::board);
  };
  bool locked = keep_trying(stop_, std::chrono::steady_clock::now() + options_.board_wait, true, lock, waiting);
  if (!locked) {
    extended_error_ = extended::sharing_violation;
    std::string reason = stop_.requested() ? "a stop was asked for while another run kept the board"
                                           : "another run kept the board for " + seconds_text(options_.board_wait);
    throw Refusal(refusal::access_denied, "flock", 0, paths_.directory(), reason);
  }
  board_locked_ = lockable;
}

bool PosixServices::board_kept() {
  int board = paths_.board();
  struct stat st {};
  if (board < 0 || ::fstat(board, &st) != 0) return false;
  // The system's table of locks, read rather than asked by taking one: "N: FLOCK ADVISORY WRITE
  // PID MAJOR:MINOR:INODE ..." (major and minor in hexadecimal); a waiter's line has "->".
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return false;
  char text[512];
  bool kept = false;
  while (!kept && std::fgets(text, sizeof text, locks) != nullptr) {
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::strstr(text, "->") != nullptr) continue;
    if (std::sscanf(text, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &inode) !=
        7) {
      continue;
    }
    kept = std::strcmp(kind, "FLOCK") == 0 && pid != ::getpid() && major == ::major(st.st_dev) &&
           minor == ::minor(st.st_dev) && inode == st.st_ino;
  }
  std::fclose(locks);
  return kept;
}

void PosixServices::release_board() {
  report_.release();
  report_reader_ = -1;
  if (board_locked_) ::flock(paths_.board(), LOCK_UN);
  board_locked_ = false;
}

void PosixServices::sync_directory(const std::string& name) {
  settle_behind();
  HostName r = resolve(name);
  if (r.device) return;
  int error = sync_parent_directory(r.at, r.path);
  if (error == EIO || error == ENOSPC || error == EDQUOT) throw CriticalFailure(critical::write_fault, true);
}

std::size_t PosixServices::keep_journal(const std::string& name, const std::string& bytes) {
  settle_behind();
  HostName r = resolve(name);
  if (r.device) throw Refusal(refusal::access_denied);
  int fd = robust_openat(r.at, here_if_empty(r.path), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                         0666);
  if (fd < 0) fail("open", errno, true, false, &r, true);
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t n = robust_write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error != 0 && !counts_as_short_write(error)) fail("write", error, true, false);
  if (error == 0) {
    int synced = sync_parent_directory(r.at, r.path);
    if (synced == EIO || synced == ENOSPC || synced == EDQUOT) throw CriticalFailure(critical::write_fault, true);
  }
  return error == 0 ? done : std::min(done, bytes.size() - 1);
}

std::optional<std::string> PosixServices::read_journal(const std::string& name) {
  settle_behind();
  HostName r = resolve(name);
  if (r.device) return std::nullopt;
  int fd = robust_openat(r.at, here_if_empty(r.path), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("open", errno, false, false, &r);
  }
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[4096];
    // A journal is small; anything larger is not one, and its start is enough to tell.
    while (out.size() < std::size_t{64} * 1024) {
      ssize_t n = robust_read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

void PosixServices::drop_journal(const std::string& name) {
  settle_behind();
  HostName r = resolve(name);
  if (r.device) return;
  if (::unlinkat(r.at, here_if_empty(r.path), 0) != 0 && errno != ENOENT) fail("unlink", errno, true, false, &r);
}

void PosixServices::take_report(Handle reader, const std::string& name, const std::string& private_name) {
  settle_behind();
  OpenHandle& h = entry(reader);
  HostName from = resolve(name);
  HostName to = resolve(private_name);
  if (h.printer || from.device || to.device) deny("take_report", "not a file", &from);
  report_reader_ = -1;
  try {
    report_.take(h.fd, from, to, options_.writer_wait, options_.leases);
  } catch (Refusal& r) {
    r.place(h.path);
    throw;
  } catch (CriticalFailure& c) {
    c.place(h.path);
    throw;
  }
  report_reader_ = reader;
}

void PosixServices::drop_report(const std::string& journal) {
  settle_behind();
  std::optional<HostName> with;
  if (!journal.empty()) with = resolve(journal);
  try {
    report_.drop(options_.writer_wait, with);
  } catch (Refusal& r) {
    r.place(paths_.absolute(report_.private_name()));
    throw;
  } catch (CriticalFailure& c) {
    c.place(paths_.absolute(report_.private_name()));
    throw;
  }
  report_reader_ = -1;
}

void PosixServices::return_report() {
  report_.give_back();
  report_reader_ = -1;
}

}  // namespace quarn::platform
