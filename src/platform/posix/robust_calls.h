// The host calls that a signal can interrupt, each retried until it is not interrupted: the only
// place where EINTR is looked at. Each answers as its call does (-1 and errno on a failure).
#pragma once

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>

namespace quarn::platform {

inline int robust_open(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

inline int robust_openat(int at, const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(at, path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// openat2 (Linux 5.6 on; ENOSYS before), which the C library may not wrap.
inline int robust_openat2(int at, const char* path, const open_how& how) {
  long fd;
  do {
    fd = ::syscall(SYS_openat2, at, path, &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

inline ssize_t robust_read(int fd, void* into, std::size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, into, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

inline ssize_t robust_pread(int fd, void* into, std::size_t count, off_t at) {
  ssize_t n;
  do {
    n = ::pread(fd, into, count, at);
  } while (n < 0 && errno == EINTR);
  return n;
}

inline ssize_t robust_write(int fd, const void* bytes, std::size_t count) {
  ssize_t n;
  do {
    n = ::write(fd, bytes, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

inline int robust_flock(int fd, int operation) {
  int done;
  do {
    done = ::flock(fd, operation);
  } while (done != 0 && errno == EINTR);
  return done;
}

// Sleeps the whole time, a signal that cuts it short notwithstanding.
inline void robust_sleep(timespec time) {
  while (::nanosleep(&time, &time) != 0 && errno == EINTR) {
  }
}

// An interrupted close has closed the descriptor all the same (Linux), and is not asked again:
// the number may already be another file's. Answers 0, or -1 and errno.
inline int robust_close(int fd) { return ::close(fd) == 0 || errno == EINTR ? 0 : -1; }

}  // namespace quarn::platform
