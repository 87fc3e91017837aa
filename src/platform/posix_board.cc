// The services of the live board over POSIX: the board's lock, the archive's lock and its
// journal beside it, directory syncs, the working files an earlier version left, and the pending
// report opened, taken, deleted or given back (the taking itself is TakenReport's).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/board_open.h"
#include "platform/errno_mapping.h"
#include "platform/failure_account.h"
#include "platform/posix_services.h"
#include "platform/robust_calls.h"
#include "platform/working_names.h"

namespace quarn::platform {

// Tries a non-blocking exclusive flock through keep_trying until it is granted, board_wait has
// passed or a stop arrives. The first try comes before the deadline is looked at, so a free board
// is locked even with a wait of zero. Does nothing without a board or when the lock is already
// held.
void PosixServices::lock_board() {
  int board = paths_.board();
  if (board < 0 || board_locked_) return;
  bool lockable = true;
  auto lock = [&] {
    if (robust_flock(board, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    // Answering true ends the retries, while lockable keeps board_locked_ false, so that
    // release_board does not unlock what was never locked.
    lockable = false;  // a file system without locks
    return true;
  };
  auto waiting = [&] {
    if (options_.waiting) options_.waiting(Wait::board);
  };
  bool locked = keep_trying(stop_, std::chrono::steady_clock::now() + options_.board_wait, true, lock, waiting);
  if (!locked) {
    extended_error_ = extended::sharing_violation;
    // keep_trying answers false for a stop and for a passed deadline alike, so the stop is asked
    // about again to word the reason.
    std::string reason = stop_.requested() ? "a stop was asked for while another run kept the board"
                                           : "another run kept the board for " + seconds_text(options_.board_wait);
    refuse_as(refusal::access_denied, HostAccount{"flock", EWOULDBLOCK, paths_.directory(), reason});
  }
  board_locked_ = lockable;
}

// Answers true only on finding another process's flock on the board's inode; whatever prevents the
// look, such as an unreadable table, answers false.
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
    // The leading number is skipped and not counted, which leaves seven fields. "1: FLOCK ADVISORY
    // WRITE 812 08:02:131 0 EOF" gives pid 812, major 8, minor 2 and inode 131. The widths of 15
    // leave room for the terminating null in the 16-byte arrays.
    if (std::sscanf(text, "%*d: %15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &inode) !=
        7) {
      continue;
    }
    // Device and inode together name the file, since an inode number is unique only within its
    // file system. This process's own lock does not count.
    kept = std::strcmp(kind, "FLOCK") == 0 && pid != ::getpid() && major == ::major(st.st_dev) &&
           minor == ::minor(st.st_dev) && inode == st.st_ino;
  }
  std::fclose(locks);
  return kept;
}

// Lets go of the report before the board, so that this happens while the board's lock, if held,
// still keeps other runs out.
void PosixServices::release_board() {
  report_.release();
  report_reader_ = -1;
  if (board_locked_) robust_flock(paths_.board(), LOCK_UN);
  board_locked_ = false;
}

// Resolves the name itself only to turn away a device; the journal's place is then derived from
// the same name with the suffix.
HostName PosixServices::journal_of(const std::string& name) {
  HostName r = resolve(name);
  if (r.device) deny("journal", "a device", &r);
  HostName journal = paths_.beside(name, kJournalSuffix, true);
  refuse_unless_reachable("journal", journal);
  return journal;
}

// Writes the journal, syncs it and then syncs its directory, so that both the contents and the new
// name survive a crash. Answers bytes.size() when all of that worked; a smaller number tells of a
// short write.
std::size_t PosixServices::keep_journal(const std::string& name, const std::string& bytes) {
  handles_.settle_behind();
  HostName j = journal_of(name);
  int fd = create_private(j, O_WRONLY);
  if (fd < 0) {
    if (errno == EEXIST || errno == ELOOP) deny("open", kNotOwnWorkingFile, &j);
    fail("open", errno, true, false, &j, true);
  }
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    ssize_t n = robust_write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      // A write that takes nothing without an error is treated as a full disk, which also keeps
      // the loop from spinning.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  ::close(fd);
  if (error != 0 && !counts_as_short_write(error)) fail("write", error, true, false, &j);
  if (error == 0) throw_if_sync_failed(sync_parent_directory(j.at, j.path), paths_.absolute(j));
  // The sync can fail after every byte was written. If that error counts as a short write, 100
  // written bytes out of 100 are answered as 99, so that the caller does not take the journal for
  // complete.
  return error == 0 ? done : std::min(done, bytes.size() - 1);
}

namespace {

// What a working file holds, as much as one holds (a journal is small; anything larger is not
// one, and its start is enough to tell).
std::string working_bytes(int fd) {
  std::string out;
  std::vector<char> buffer(4096);  // on the heap: a run may have little stack
  // The size is checked before each read, so the result can pass 64 KiB by less than one buffer. A
  // failed read ends the loop just as the end of the file does.
  while (out.size() < std::size_t{64} * 1024) {
    ssize_t n = robust_read(fd, buffer.data(), buffer.size());
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

std::optional<std::string> PosixServices::read_journal(const std::string& name) {
  handles_.settle_behind();
  HostName j = journal_of(name);
  struct stat st {};
  int fd = open_private(j, st);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    // A link, or a file that this user may not even read: another account's.
    if (errno == ELOOP || errno == EACCES) deny("open", kNotOwnWorkingFile, &j);
    fail("open", errno, false, false, &j);
  }
  // Checked on the open handle before anything is read, so the file that was checked is the file
  // that is read.
  if (!private_to_this_user(fd, st)) {
    ::close(fd);
    deny("open", kNotOwnWorkingFile, &j);
  }
  std::string out = working_bytes(fd);
  ::close(fd);
  return out;
}

void PosixServices::drop_journal(const std::string& name) {
  handles_.settle_behind();
  HostName j = journal_of(name);
  if (::unlinkat(j.at, j.path.c_str(), 0) != 0) {
    // A journal that is already gone counts as dropped.
    if (errno == ENOENT) return;
    fail("unlink", errno, true, false, &j);
  }
  // Until the directory is synced, a crash could bring the removed journal back.
  throw_if_sync_failed(sync_parent_directory(j.at, j.path), paths_.absolute(j));
}

std::optional<LeftFile> PosixServices::read_left_file(const std::string& name) {
  handles_.settle_behind();
  HostName r = resolve(name);
  if (r.device || !r.reachable()) return std::nullopt;
  struct stat st {};
  int fd = open_private(r, st);
  if (fd < 0) {
    if (errno == ENOENT || errno == ELOOP) return std::nullopt;
    fail("open", errno, false, false, &r);
  }
  std::optional<LeftFile> left;
  // Only a regular file with a single name is taken up. One that is not private to this user is
  // still read, unlike in read_journal, and the second member tells the caller so.
  if (S_ISREG(st.st_mode) && st.st_nlink == 1) left = LeftFile{working_bytes(fd), private_to_this_user(fd, st)};
  ::close(fd);
  return left;
}

// Waits for the file as lock_board does for the board. Nothing is noted for a later unlock: flock
// belongs to the open file description and ends when that is closed.
void PosixServices::lock_file(Handle handle) {
  handles_.settle_behind();
  OpenHandle& h = handles_.entry(handle, "lock_file");
  if (!h.regular) return;  // a device is nobody's to share
  auto lock = [&] {
    if (robust_flock(h.fd, LOCK_EX | LOCK_NB) == 0) return true;
    return errno != EWOULDBLOCK;  // no locks here: it goes on unheld
  };
  auto waiting = [&] {
    if (options_.waiting) options_.waiting(Wait::file);
  };
  if (!keep_trying(stop_, std::chrono::steady_clock::now() + options_.board_wait, true, lock, waiting)) {
    extended_error_ = extended::lock_violation;
    refuse_as(refusal::access_denied, HostAccount{"flock", EWOULDBLOCK, host_path(h.canonical),
                                                  "held by another run, which did not let go within the wait"});
  }
}

// Looks for the report in three places, in this order: the name a run gives a report it has taken,
// then left, then the plain name.
Handle PosixServices::open_report(const std::string& name, const std::string& left) {
  handles_.settle_behind();
  HostName taken = paths_.beside(name, kTakenSuffix, false);
  refuse_unless_reachable("open", taken);
  struct stat st {};
  if (::fstatat(taken.at, taken.path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) fail("stat", errno, false, false, &taken);
    // An earlier version's: given this version's name first, so that it is found as one.
    HostName earlier = left.empty() ? HostName{} : resolve(left);
    // The rename stands last, so it is tried only on a reachable regular file with one name. If
    // any condition fails, the rename included, the report is opened under its plain name.
    if (left.empty() || earlier.device || !earlier.reachable() ||
        ::fstatat(earlier.at, here_if_empty(earlier.path), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1 || rename_keeping(earlier, taken) != 0) {
      return open(name, Access::read);
    }
  } else if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
    // A report that an earlier run took: a file of one name, as the run left it.
    deny("open", kNotOwnWorkingFile, &taken);
  }
  return open_file(taken, "", Access::read);
}

void PosixServices::take_report(Handle reader, const std::string& name) {
  handles_.settle_behind();
  OpenHandle& h = handles_.entry(reader, "take_report");
  HostName from = reach(name, "take_report");
  if (h.printer || from.device) deny("take_report", "not a file", &from);
  HostName to = paths_.beside(name, kTakenSuffix, false);
  // Cleared first and set again only after the take, so that a take that throws leaves no reader
  // recorded.
  report_reader_ = -1;
  placed(h.path, [&] { report_.take(h.fd, from, to, options_.writer_wait, options_.leases); });
  report_reader_ = reader;
}

bool PosixServices::grants_no_leases(const std::string& name) {
  try {
    HostName r = resolve(name);
    if (r.device || !r.reachable()) return false;
    struct statfs fs {};
    std::string directory = parent_of(r.path);
    // The parent directory is opened rather than the file, so the file system can be told even
    // when the file does not exist.
    int fd = robust_openat(r.at, here_if_empty(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ramfs = ::fstatfs(fd, &fs) == 0 && fs.f_type == RAMFS_MAGIC;
    ::close(fd);
    return ramfs;
  } catch (const Refusal&) {
    // A name that is refused here answers false, the same as a file system that could not be
    // determined.
    return false;
  }
}

std::string PosixServices::taken_report_place() {
  return report_.taken() ? paths_.absolute(report_.private_name()) : std::string();
}

// Looks at the name itself, without following a link, and compares inode and birth time, since a
// new file may be given the inode number of a deleted one. An empty place, as taken_report_place
// answers when nothing is taken, is never there.
bool PosixServices::still_there(const std::string& place, const FileId& id) {
  struct statx sx {};
  if (place.empty() || ::statx(AT_FDCWD, place.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx) != 0) {
    return false;
  }
  // The birth time is put into nanoseconds, so 5 s and 20 ns become 5000000020; it is 0 where the
  // file system does not report one.
  FileId there{0, sx.stx_ino,
               (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec * 1'000'000'000LL + sx.stx_btime.tv_nsec : 0};
  return same_file_kept(id, there);
}

void PosixServices::drop_report() {
  handles_.settle_behind();
  placed(paths_.absolute(report_.private_name()), [&] { report_.drop(options_.writer_wait); });
  // Reached only once the drop has gone through; an exception from it leaves report_reader_ as it
  // was.
  report_reader_ = -1;
}

void PosixServices::return_report() {
  report_.give_back();
  report_reader_ = -1;
}

}  // namespace quarn::platform
