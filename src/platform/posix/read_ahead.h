// The read-ahead of a regular file opened for reading only, over a POSIX descriptor: read from
// the host in large pieces, its requests answered from here. The counterpart of the write-behind
// for files opened for writing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/basic_read_ahead.h"

namespace quarn::platform {

// read(2) on the descriptor, as robust_read makes it: a count, 0 at the end, -1 with errno.
struct DescriptorRead {
  int fd;
  std::ptrdiff_t operator()(std::uint8_t* into, std::size_t count) const;
};

class ReadAhead : public BasicReadAhead<DescriptorRead> {
 public:
  explicit ReadAhead(int fd) : BasicReadAhead(DescriptorRead{fd}) {}
};

}  // namespace quarn::platform
