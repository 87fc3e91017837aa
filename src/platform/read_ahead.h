// The read-ahead of a regular file opened for reading only: it is read from the host in large
// pieces and its requests are answered from here, as a disk cache would. The counterpart of the
// write-behind for files opened for writing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn::platform {

class ReadAhead {
 public:
  static constexpr std::size_t kPiece = std::size_t{64} * 1024;

  explicit ReadAhead(int fd) : fd_(fd) {}

  // Up to count bytes from where the handle stands, as read(2) answers: 0 at the end, -1 with
  // errno when the host's read failed (nothing is held then).
  ssize_t read(std::uint8_t* into, std::size_t count);
  // What is held no longer stands where the handle does (it was moved): the next read reads anew.
  void forget() {
    held_.clear();
    at_ = 0;
  }

 private:
  int fd_;
  std::vector<std::uint8_t> held_;
  std::size_t at_ = 0;
};

}  // namespace quarn::platform
