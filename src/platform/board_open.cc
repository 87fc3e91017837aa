#include "platform/board_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/robust_calls.h"

namespace quarn::platform {

namespace {

// openat2 where the system has it (Linux 5.6 on); ENOSYS elsewhere.
int open_how(int at, const char* path, int flags, mode_t mode, std::uint64_t resolve) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = resolve;
  return robust_openat2(at, path, how);
}

// Whether a link owned by `owner` in a directory owned by `directory_owner` may be followed:
// this user's own, root's, or the directory owner's, who could have put anything there anyway.
bool followable(uid_t owner, uid_t directory_owner) {
  return owner == ::geteuid() || owner == 0 || owner == directory_owner;
}

// Whether every link among the components of path (relative to at) may be followed. A component
// that is not there ends the look: nothing beyond it is followed.
bool links_followable(int at, const std::string& path) {
  std::string prefix = path.compare(0, 1, "/") == 0 ? "/" : "";
  std::size_t from = 0;
  while (from < path.size()) {
    std::size_t end = path.find('/', from);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(from, end - from);
    from = end + 1;
    if (component.empty()) continue;
    std::string directory = prefix.empty() ? "." : prefix;
    if (!prefix.empty() && prefix != "/") prefix += '/';
    prefix += component;
    struct stat link {};
    if (::fstatat(at, prefix.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (!S_ISLNK(link.st_mode)) continue;
    struct stat holder {};
    if (::fstatat(at, directory.c_str(), &holder, 0) != 0) return false;
    if (!followable(link.st_uid, holder.st_uid)) return false;
  }
  return true;
}

// Opens the name with flags, symbolic links on its way followed only where followable.
int open_resolved(const HostName& name, int flags, mode_t mode) {
  const char* path = here_if_empty(name.path);
  int fd = open_how(name.at, path, flags | O_CLOEXEC, mode, RESOLVE_NO_SYMLINKS);
  if (fd >= 0 || (errno != ELOOP && errno != ENOSYS)) return fd;
  // A link on the way, or a system without openat2: looked at component by component. A name
  // that a link of another account's stands in is never opened.
  if (!links_followable(name.at, name.path.empty() ? "." : name.path)) {
    errno = ELOOP;
    return -1;
  }
  return robust_openat(name.at, path, flags | O_CLOEXEC, mode);
}

// The file behind an O_PATH descriptor, opened for data with flags: through the descriptor
// itself, so that the name cannot have come to stand for another file in between.
int reopen(int path_fd, const HostName& name, int flags, const struct stat& st) {
  std::string self = "/proc/self/fd/" + std::to_string(path_fd);
  int fd = robust_open(self.c_str(), flags | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  // No /proc: by name, without waiting, and only if the name still stands for that file.
  fd = open_resolved(name, flags | O_NONBLOCK, 0);
  struct stat now {};
  if (fd < 0) return fd;
  if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    ::close(fd);
    errno = EAGAIN;
    return -1;
  }
  if (S_ISREG(now.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

FoundName::FoundName(const HostName& name) : name_(name) {
  fd_ = open_resolved(name, O_PATH, 0);
  if (fd_ >= 0 && ::fstat(fd_, &st_) != 0) {
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
  } else if (fd_ < 0) {
    error_ = errno;
  }
}

FoundName::~FoundName() {
  if (fd_ >= 0) ::close(fd_);
}

int FoundName::open(int flags) const {
  // A FIFO, a socket or a device answers when its other end pleases: opened without waiting
  // for it (a character device gets its waiting writes back from the caller).
  return reopen(fd_, name_, S_ISREG(st_.st_mode) ? flags : flags | O_NONBLOCK, st_);
}

int create_in_board(const HostName& name, int flags, mode_t mode, struct stat& st) {
  // Without waiting: a FIFO that appeared under the name has no reader to wait for.
  int fd = open_resolved(name, flags | O_CREAT | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int create_private(const HostName& name, int flags) {
  return open_resolved(name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, 0600);
}

int open_private(const HostName& name, struct stat& st) {
  int fd = open_resolved(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

bool private_to_this_user(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_nlink == 1;
}

}  // namespace quarn::platform
