// The live board's primitives over POSIX: working files beside the board's files, reached as every
// name is (through the directories' handles) and never through a link of their own; what a file
// is and who may write it; byte-range locks (open file description locks, which a network file
// system carries to its server) and who holds one; the pending report held against writers.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/failure_account.h"
#include "platform/posix/errno_mapping.h"
#include "platform/posix/posix_services.h"
#include "platform/posix/robust_calls.h"
#include "platform/posix/write_access.h"

namespace quarn::platform {

namespace {

FileId id_of(int fd, const struct stat& st) {
  FileId id{st.st_dev, st.st_ino, 0};
  struct statx sx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME) != 0) {
    id.born = sx.stx_btime.tv_sec * 1'000'000'000LL + sx.stx_btime.tv_nsec;
  }
  return id;
}

FileFacts::Kind kind_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileFacts::Kind::file;
  if (S_ISDIR(st.st_mode)) return FileFacts::Kind::directory;
  if (S_ISLNK(st.st_mode)) return FileFacts::Kind::link;
  return FileFacts::Kind::other;
}

FileFacts facts_at(int fd, const struct stat& st, std::string path, Accounts& accounts) {
  FileFacts f;
  f.kind = kind_of(st);
  f.id = id_of(fd, st);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.names = static_cast<std::uint32_t>(st.st_nlink);
  f.own = st.st_uid == ::geteuid();
  f.owner = std::to_string(st.st_uid);
  f.owner_text = accounts.account_text(st.st_uid);
  // A link's own mode says nothing: nobody writes a link.
  if (!S_ISLNK(st.st_mode)) f.other_writer = other_writer(fd, st, st.st_uid, accounts);
  f.read_only = S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
  f.path = std::move(path);
  return f;
}

// The mode and the group of a working file made for those who may write the model (st), besides
// the run's own account: reading, or reading and writing, for its group and for everyone, as
// far as they may write it.
mode_t granted_mode(const struct stat& model, Grant grant) {
  mode_t group = grant == Grant::write ? S_IRGRP | S_IWGRP : S_IRGRP;
  mode_t others = grant == Grant::write ? S_IROTH | S_IWOTH : S_IROTH;
  mode_t mode = S_IRUSR | S_IWUSR;
  if ((model.st_mode & S_IWGRP) != 0) mode |= group;
  if ((model.st_mode & S_IWOTH) != 0) mode |= others;
  return mode;
}

// The program and the account of a process, for a person.
LockHolder holder_of(long pid, Accounts& accounts) {
  LockHolder holder{pid, {}, {}};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, holder.program);
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    std::istringstream uids(line.substr(4));
    long uid = -1;
    if (uids >> uid) holder.account = accounts.account_text(static_cast<uid_t>(uid));
    break;
  }
  return holder;
}

// Whether a line of the system's table of locks ("N: OFDLCK ADVISORY WRITE PID MAJOR:MINOR:INODE
// START END", major and minor in hexadecimal; a waiter's line has "->") is a lock held on the
// file; pid: the process it names (-1 for a lock of an open file description).
bool lock_on(const char* text, const struct stat& st, long& pid) {
  char kind[16], mode[16], access[16];
  unsigned major = 0, minor = 0;
  unsigned long long inode = 0;
  if (std::strstr(text, "->") != nullptr) return false;
  const char* at = std::strchr(text, ':');
  if (at == nullptr ||
      std::sscanf(at + 1, "%15s %15s %15s %ld %x:%x:%llu", kind, mode, access, &pid, &major, &minor, &inode) != 7) {
    return false;
  }
  return major == ::major(st.st_dev) && minor == ::minor(st.st_dev) && inode == st.st_ino;
}

// The process that holds a lock on the file (its device and number), other than this one: the
// one the system's table names, or, for a lock of an open file description (which the table
// names no process for), the one whose descriptor holds it (as far as this process may look at
// other processes). 0 where none is found.
long locker(const struct stat& st) {
  long found = 0;
  bool unnamed = false;
  if (std::FILE* locks = std::fopen("/proc/locks", "re")) {
    char text[512];
    long pid = 0;
    while (found == 0 && std::fgets(text, sizeof text, locks) != nullptr) {
      if (!lock_on(text, st, pid)) continue;
      if (pid > 0 && pid != ::getpid()) found = pid;
      unnamed = unnamed || pid <= 0;
    }
    std::fclose(locks);
  }
  if (found != 0 || !unnamed) return found;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return 0;
  while (found == 0) {
    dirent* p = ::readdir(processes);
    if (p == nullptr) break;
    long pid = std::strtol(p->d_name, nullptr, 10);
    if (pid <= 0 || pid == ::getpid()) continue;
    std::string fdinfo = std::string("/proc/") + p->d_name + "/fdinfo";
    DIR* fds = ::opendir(fdinfo.c_str());
    if (fds == nullptr) continue;
    while (found == 0) {
      dirent* fd = ::readdir(fds);
      if (fd == nullptr) break;
      if (fd->d_name[0] == '.') continue;
      std::ifstream info(fdinfo + "/" + fd->d_name);
      long named = 0;
      for (std::string line; found == 0 && std::getline(info, line);) {
        if (line.compare(0, 5, "lock:") == 0 && lock_on(line.c_str() + 5, st, named)) found = pid;
      }
    }
    ::closedir(fds);
  }
  ::closedir(processes);
  return found;
}

// The process, other than this one, that holds a whole-file lock (flock) on the file, as the
// system's table of locks names it; 0 where none does, -1 where one does that it names no
// process for.
long whole_file_locker(const struct stat& st) {
  long found = 0;
  if (std::FILE* locks = std::fopen("/proc/locks", "re")) {
    char text[512];
    long pid = 0;
    while (found == 0 && std::fgets(text, sizeof text, locks) != nullptr) {
      const char* kind = std::strchr(text, ':');
      if (kind == nullptr || std::strncmp(kind + 1 + std::strspn(kind + 1, " "), "FLOCK", 5) != 0) continue;
      if (!lock_on(text, st, pid) || pid == ::getpid()) continue;
      found = pid > 0 ? pid : -1;
    }
    std::fclose(locks);
  }
  return found;
}

// The process, other than this one, that holds a whole-file lock on the file (fd, st) as one of
// those who may write it: 0 where none does. A whole-file lock can be taken on a handle opened
// for reading alone, so an account that may only read the file holds none that a writer waits
// for. A holder that the table does not name (a process this one cannot see) counts, -1; and so
// does one that the table did not show though a lock was refused (held: a table read in pieces
// can miss a lock while others come and go; the next attempt looks again).
long writer_flock(int fd, const struct stat& st, bool held, Accounts& accounts) {
  long pid = whole_file_locker(st);
  if (pid < 0) return -1;
  if (pid == 0) return held ? -1 : 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 4, "Uid:") != 0) continue;
    std::istringstream uids(line.substr(4));
    long real = -1, effective = -1;
    if (!(uids >> real >> effective)) break;
    const auto uid = static_cast<uid_t>(effective);
    return uid == 0 || may_write(fd, st, uid, accounts) ? pid : 0;
  }
  return 0;  // gone meanwhile
}

}  // namespace

HostName PosixServices::place_of(const std::string& name, const Beside& beside) {
  HostName r = resolve(name);
  if (r.device || !r.reachable()) return r;
  if (beside.suffix.empty()) return beside.through_links ? paths_.follow(r) : r;
  return paths_.beside(name, beside.suffix, beside.through_links);
}

FileFacts PosixServices::board_facts() {
  struct stat st {};
  if (paths_.board() < 0 || ::fstat(paths_.board(), &st) != 0) return FileFacts{.path = paths_.directory()};
  return facts_at(paths_.board(), st, paths_.directory(), paths_.accounts());
}

FileFacts PosixServices::look_at_place(const HostName& place) {
  FileFacts missing{.path = path_text(&place)};
  if (place.device || !place.reachable()) return missing;
  int fd = robust_openat(place.at, here_if_empty(place.path), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return missing;
  }
  FileFacts facts = facts_at(fd, st, missing.path, paths_.accounts());
  ::close(fd);
  struct stat directory {};
  if (::fstat(place.at, &directory) == 0) facts.directory = id_of(place.at, directory);
  return facts;
}

FileFacts PosixServices::look_beside(const std::string& name, const Beside& beside) {
  handles_.settle_behind();
  try {
    return look_at_place(place_of(name, beside));
  } catch (const Refusal&) {
    return FileFacts{.path = name};  // a network name, another drive
  }
}

Handle PosixServices::open_beside(const std::string& name, const Beside& beside, Opening how,
                                  const std::string& model) {
  handles_.settle_behind();
  HostName w = place_of(name, beside);
  if (w.device) deny("open", "a device", &w);
  refuse_unless_reachable("open", w);
  int flags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
  switch (how) {
    case Opening::read: flags |= O_RDONLY; break;
    case Opening::append: flags |= O_WRONLY | O_APPEND; break;
    case Opening::lock: flags |= O_RDWR | O_CREAT; break;
    case Opening::make: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
  }
  mode_t mode = S_IRUSR | S_IWUSR;
  gid_t group = static_cast<gid_t>(-1);
  if (how == Opening::lock || how == Opening::make) {
    if (std::string why = paths_.container_refusal(w, 0); !why.empty()) deny("open", why.c_str(), &w);
    // Granted to those who may write the model: the board directory, or the file of its name.
    struct stat st {};
    bool known = false;
    if (model.empty()) {
      known = paths_.board() >= 0 && ::fstat(paths_.board(), &st) == 0;
    } else if (HostName m = paths_.follow(resolve(model)); m.reachable() && !m.device) {
      known = ::fstatat(m.at, here_if_empty(m.path), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (known) {
      mode = granted_mode(st, how == Opening::lock ? Grant::write : Grant::read);
      if ((mode & (S_IRGRP | S_IWGRP)) != 0) group = st.st_gid;
    }
  }
  int fd = robust_openat(w.at, w.path.c_str(), flags, mode);
  if (fd < 0) {
    if (errno == ELOOP) deny("open", "a symbolic link", &w);
    if (errno == EEXIST) deny("open", "something has its name already", &w);
    fail("open", errno, how != Opening::read, false, &w, how == Opening::make);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || (how != Opening::read && !S_ISREG(st.st_mode))) {
    int error = errno;
    ::close(fd);
    if (error != 0 && !S_ISDIR(st.st_mode)) fail("fstat", error, false, false, &w);
    deny("open", "not a regular file", &w);
  }
  if (std::string why = paths_.container_refusal(w, st.st_uid); !why.empty()) {
    ::close(fd);
    deny("open", why.c_str(), &w);
  }
  // A lock's file is never read or written: left as it was opened.
  if (S_ISREG(st.st_mode) && how != Opening::lock) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // A working file of the run's own gets the model's writers, as the model stands now.
  if ((how == Opening::lock || how == Opening::make) && st.st_uid == ::geteuid()) {
    if (group != static_cast<gid_t>(-1) && st.st_gid != group) (void)::fchown(fd, static_cast<uid_t>(-1), group);
    if ((st.st_mode & 07777) != mode) (void)::fchmod(fd, mode);
  }
  OpenHandle h = file_handle(fd, st, name, w);
  h.durable = how != Opening::append;  // a mark that may go with a power cut
  if (h.regular && how == Opening::read) h.ahead.emplace(fd);
  return handles_.add_handle(std::move(h));
}

void PosixServices::probe_beside(const std::string& name, const Beside& beside, Opening how) {
  handles_.settle_behind();
  HostName w = place_of(name, beside);
  if (w.device) deny("open", "a device", &w);
  refuse_unless_reachable("open", w);
  const bool making = how == Opening::lock || how == Opening::make;
  if (making) {
    if (std::string why = paths_.container_refusal(w, 0); !why.empty()) deny("open", why.c_str(), &w);
  }
  struct stat st {};
  if (::fstatat(w.at, here_if_empty(w.path), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) deny("open", "a symbolic link", &w);
    if (how == Opening::make) deny("open", "something has its name already", &w);
    if (how != Opening::read && !S_ISREG(st.st_mode)) deny("open", "not a regular file", &w);
    if (std::string why = paths_.container_refusal(w, st.st_uid); !why.empty()) deny("open", why.c_str(), &w);
    const int wanted = how == Opening::read ? R_OK : how == Opening::append ? W_OK : R_OK | W_OK;
    if (::faccessat(w.at, here_if_empty(w.path), wanted, AT_EACCESS) != 0) {
      fail("open", errno, how != Opening::read, false, &w);
    }
    return;
  }
  if (errno != ENOENT || !making) fail("open", errno, how != Opening::read, false, &w);
  // A new entry: its directory must take it from this process, and have one left to give.
  if (::faccessat(w.at, ".", W_OK | X_OK, AT_EACCESS) != 0) fail("open", errno, true, false, &w, true);
  struct statvfs fs {};
  if (::fstatvfs(w.at, &fs) == 0 && fs.f_files > 0 && fs.f_favail == 0) fail("open", ENOSPC, true, false, &w, true);
}

bool PosixServices::rename_beside(const std::string& name, const Beside& from, const Beside& to,
                                  const FileId& expected) {
  handles_.settle_behind();
  HostName f = place_of(name, from);
  HostName t = place_of(name, to);
  refuse_unless_reachable("rename", f);
  refuse_unless_reachable("rename", t);
  struct stat st {};
  if (::fstatat(f.at, here_if_empty(f.path), &st, AT_SYMLINK_NOFOLLOW) != 0) fail("rename", errno, true, false, &f);
  if (st.st_dev != expected.device || st.st_ino != expected.inode) {
    extended_error_ = refusal::file_not_found;
    refuse_as(refusal::file_not_found, HostAccount{"rename", 0, path_text(&f), "another file took its name"});
  }
  int error = rename_keeping(f, t);
  if (error == EEXIST) return false;
  if (error != 0) fail("rename", error, true, false, &f);
  return true;
}

void PosixServices::remove_beside(const std::string& name, const Beside& beside, const FileId& expected,
                                  Removal removal) {
  handles_.settle_behind();
  HostName w = place_of(name, beside);
  refuse_unless_reachable("remove", w);
  struct stat st {};
  if (::fstatat(w.at, here_if_empty(w.path), &st, AT_SYMLINK_NOFOLLOW) != 0) refuse("stat", errno, &w);
  if (expected.known() && (st.st_dev != expected.device || st.st_ino != expected.inode)) {
    extended_error_ = refusal::file_not_found;
    refuse_as(refusal::file_not_found, HostAccount{"remove", 0, path_text(&w), "another file took its name"});
  }
  if (::unlinkat(w.at, w.path.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    fail("unlink", errno, true, false, &w);
  }
  if (removal == Removal::durable) throw_if_sync_failed(sync_parent_directory(w.at, w.path), path_text(&w));
}

std::optional<Room> PosixServices::room_beside(const std::string& name, const Beside& beside) {
  HostName w;
  try {
    w = place_of(name, beside);
  } catch (const Refusal&) {
    return std::nullopt;
  }
  struct statvfs fs {};
  if (w.device || !w.reachable() || ::fstatvfs(w.at, &fs) != 0) return std::nullopt;
  const bool root = ::geteuid() == 0;
  Room room;
  room.block = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  // A file system that counts no blocks (a ramfs) has no limit on them, and one that counts no
  // entries none on those.
  room.bytes = fs.f_blocks == 0 ? UINT64_MAX : static_cast<std::uint64_t>(root ? fs.f_bfree : fs.f_bavail) * room.block;
  room.entries = fs.f_files == 0 ? UINT64_MAX : static_cast<std::uint64_t>(root ? fs.f_ffree : fs.f_favail);
  return room;
}

void PosixServices::sync_beside(const std::string& name, const Beside& beside) {
  handles_.settle_behind();
  HostName w = place_of(name, beside);
  if (w.device || !w.reachable()) return;
  throw_if_sync_failed(sync_parent_directory(w.at, w.path), path_text(&w));
}

FileFacts PosixServices::look_place(const std::string& place) {
  handles_.settle_behind();
  return look_at_place(paths_.reach_host_path(place));
}

Handle PosixServices::open_place(const std::string& place) {
  handles_.settle_behind();
  HostName w = paths_.reach_host_path(place);
  refuse_unless_reachable("open", w);
  int fd = robust_openat(w.at, here_if_empty(w.path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) deny("open", "a symbolic link", &w);
    fail("open", errno, false, false, &w);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    deny("open", "not a regular file", &w);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  OpenHandle h = file_handle(fd, st, "", w);
  h.ahead.emplace(fd);
  return handles_.add_handle(std::move(h));
}

void PosixServices::remove_place(const std::string& place, const FileId& expected) {
  handles_.settle_behind();
  HostName w = paths_.reach_host_path(place);
  refuse_unless_reachable("remove", w);
  struct stat st {};
  if (::fstatat(w.at, here_if_empty(w.path), &st, AT_SYMLINK_NOFOLLOW) != 0) refuse("stat", errno, &w);
  if (!S_ISREG(st.st_mode) || st.st_dev != expected.device || st.st_ino != expected.inode) {
    extended_error_ = refusal::file_not_found;
    refuse_as(refusal::file_not_found, HostAccount{"remove", 0, path_text(&w), "another file took its name"});
  }
  if (::unlinkat(w.at, w.path.c_str(), 0) != 0) fail("unlink", errno, true, false, &w);
  throw_if_sync_failed(sync_parent_directory(w.at, w.path), path_text(&w));
}

FileFacts PosixServices::facts(Handle handle) {
  OpenHandle& h = handles_.entry(handle, "facts");
  struct stat st {};
  if (h.fd < 0 || ::fstat(h.fd, &st) != 0) return FileFacts{.path = h.path};
  return facts_at(h.fd, st, h.path, paths_.accounts());
}

bool PosixServices::may_write_it(Handle file, const std::string& owner) {
  OpenHandle* f = handles_.find(file);
  struct stat st {};
  if (f == nullptr || f->fd < 0 || ::fstat(f->fd, &st) != 0) return false;
  char* end = nullptr;
  unsigned long uid = std::strtoul(owner.c_str(), &end, 10);
  if (owner.empty() || *end != '\0') return false;
  return may_write(f->fd, st, static_cast<uid_t>(uid), paths_.accounts());
}

bool PosixServices::try_lock(Handle handle) {
  handles_.settle_behind();
  OpenHandle& h = handles_.entry(handle, "try_lock");
  if (!h.regular) return true;  // a device is nobody's to share
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  int done;
  do {
    done = ::fcntl(h.fd, F_OFD_SETLK, &whole);
  } while (done != 0 && errno == EINTR);
  if (done != 0) return errno != EAGAIN && errno != EACCES;  // no locks here (ENOLCK and the like): unlocked
  // A whole-file lock too, so that a job run under flock(1) (the log's rotation) holds the
  // board while it runs; one that an account which may not write the file holds is not waited
  // for.
  if (robust_flock(h.fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
  struct stat st {};
  if (::fstat(h.fd, &st) == 0 && writer_flock(h.fd, st, true, paths_.accounts()) == 0) return true;
  whole.l_type = F_UNLCK;
  ::fcntl(h.fd, F_OFD_SETLK, &whole);
  return false;
}

std::optional<LockHolder> PosixServices::lock_holder(const std::string& name, const Beside& beside) {
  handles_.settle_behind();
  HostName w;
  try {
    w = place_of(name, beside);
  } catch (const Refusal&) {
    return std::nullopt;
  }
  if (w.device || !w.reachable()) return std::nullopt;
  int fd = robust_openat(w.at, w.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  // Asked as a lock would be taken, without taking one; a whole-file lock as the system's table
  // of locks has it.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  bool held = ::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
  long pid = 0;
  if (!held) {
    pid = writer_flock(fd, st, false, paths_.accounts());
    held = pid != 0;
  }
  ::close(fd);
  if (!held) return std::nullopt;
  if (pid == 0) pid = locker(st);
  return pid > 0 ? holder_of(pid, paths_.accounts()) : LockHolder{};
}

bool PosixServices::hold_report(Handle held) {
  handles_.settle_behind();
  OpenHandle& h = handles_.entry(held, "hold_report");
  if (!h.regular) return true;
  return report_hold_.hold(h.fd, options_.leases);
}

void PosixServices::let_go_report(Handle, std::uint64_t read_to, const std::string& name, const Beside& keep_as) {
  HostName keep;
  try {
    keep = place_of(name, keep_as);
  } catch (const Refusal&) {
    keep.error = ENOENT;
  }
  report_hold_.let_go(&keep, read_to, options_.writer_wait);
}

bool PosixServices::grants_no_leases(const std::string& name) {
  try {
    HostName r = resolve(name);
    if (r.device || !r.reachable()) return false;
    struct statfs fs {};
    return ::fstatfs(r.at, &fs) == 0 && fs.f_type == RAMFS_MAGIC;
  } catch (const Refusal&) {
    return false;
  }
}

std::chrono::milliseconds PosixServices::wait_bound(Wait wait) {
  return wait == Wait::writer ? options_.writer_wait : options_.board_wait;
}

void PosixServices::wait_begins(Wait wait) {
  if (options_.waiting) options_.waiting(wait);
}

}  // namespace quarn::platform
