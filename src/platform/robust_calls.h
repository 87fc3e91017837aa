// The host calls that a signal can interrupt, each retried until it is not interrupted: the only
// place where EINTR is looked at. Each answers as its call does (-1 and errno on a failure).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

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

}  // namespace quarn::platform
