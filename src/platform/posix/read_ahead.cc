/*
 * Serves the read-ahead from the descriptor, repeating a read that a signal interrupted.
 */
#include "platform/posix/read_ahead.h"

#include "platform/posix/robust_calls.h"

namespace quarn::platform {

std::ptrdiff_t DescriptorRead::operator()(std::uint8_t* into, std::size_t count) const {
  return robust_read(fd, into, count);
}

}  // namespace quarn::platform
