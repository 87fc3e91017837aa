#include "platform/posix/board_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/robust_calls.h"
#include "platform/posix/write_access.h"

namespace quarn::platform {

namespace {

// The file behind an O_PATH descriptor, opened for data with flags: through the descriptor
// itself, so that the name cannot have come to stand for another file in between.
int reopen(int path_fd, const HostName& name, int flags, const struct stat& st) {
  std::string self = "/proc/self/fd/" + std::to_string(path_fd);
  int fd = robust_open(self.c_str(), flags | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  // No /proc: by name, without waiting, and only if the name still stands for that file.
  fd = robust_openat(name.at, here_if_empty(name.path), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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

FoundName::FoundName(const HostPaths& paths, const HostName& name) : name_(paths.follow(name)) {
  if (!name_.reachable()) {
    error_ = name_.error;
    return;
  }
  fd_ = robust_openat(name_.at, here_if_empty(name_.path), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  if (::fstat(fd_, &st_) != 0) {
    error_ = errno;
  } else if (S_ISLNK(st_.st_mode)) {
    // A link put there since it was followed: not gone through.
    name_.refused = kForeignLink;
  } else if (std::string why = paths.container_refusal(name_, st_.st_uid); !why.empty()) {
    name_.refused = why;
  } else {
    return;
  }
  ::close(fd_);
  fd_ = -1;
}

FoundName::~FoundName() {
  if (fd_ >= 0) ::close(fd_);
}

int FoundName::open(int flags) const {
  // A FIFO, a socket or a device answers when its other end pleases: opened without waiting
  // for it (a character device gets its waiting writes back from the caller).
  return reopen(fd_, name_, S_ISREG(st_.st_mode) ? flags : flags | O_NONBLOCK, st_);
}

int create_in_board(const HostPaths& paths, const HostName& name, int flags, mode_t mode, struct stat& st,
                    std::string& refused) {
  HostName target = paths.follow(name);
  refused = target.refused;
  if (!target.reachable()) {
    errno = target.error != 0 ? target.error : EPERM;
    return -1;
  }
  // A file of root's own where root makes one; one found there is judged by its owner below.
  if (std::string why = paths.container_refusal(target, 0); !why.empty()) {
    struct stat there {};
    if (::fstatat(target.at, here_if_empty(target.path), &there, AT_SYMLINK_NOFOLLOW) != 0) {
      refused = why;
      errno = EPERM;
      return -1;
    }
  }
  // Without waiting: a FIFO that appeared under the name has no reader to wait for.
  int fd =
      robust_openat(target.at, here_if_empty(target.path), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else if (std::string why = paths.container_refusal(target, st.st_uid); !why.empty()) {
    refused = why;
    error = EPERM;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  if (S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int create_private(const HostName& name, int flags, mode_t mode) {
  if (!name.reachable()) {
    errno = name.error != 0 ? name.error : EPERM;
    return -1;
  }
  return robust_openat(name.at, here_if_empty(name.path), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                       mode);
}

int open_private(const HostName& name, struct stat& st) {
  if (!name.reachable()) {
    errno = name.error != 0 ? name.error : EPERM;
    return -1;
  }
  int fd = robust_openat(name.at, here_if_empty(name.path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace quarn::platform
