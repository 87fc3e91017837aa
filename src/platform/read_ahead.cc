/*
 * Refills held_ from the descriptor only once at_ has reached its end, so a request never spans
 * two pieces: with 10 bytes left, a request for 100 answers 10 and the next one goes to the host.
 */
#include "platform/read_ahead.h"

#include <algorithm>
#include <cerrno>

#include "platform/robust_calls.h"

namespace quarn::platform {

ssize_t ReadAhead::read(std::uint8_t* into, std::size_t count) {
  // Holds at the first read and after forget() too, when both are 0; after the end of the file
  // held_ is empty, so a later read asks the host again.
  if (at_ == held_.size()) {
    held_.resize(kPiece);
    ssize_t got = robust_read(fd_, held_.data(), kPiece);
    // Kept across the resize below, since a library call may change errno and the caller reads it
    // after a -1.
    int error = errno;
    // Cut to the bytes that came, so that the size marks where real data ends. At the end of the
    // file or on a failure nothing is left, and for the former the copy below answers 0.
    held_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    at_ = 0;
    if (got < 0) {
      errno = error;
      return -1;
    }
  }
  std::size_t n = std::min(count, held_.size() - at_);
  std::copy_n(held_.data() + at_, n, into);
  at_ += n;
  return static_cast<ssize_t>(n);
}

}  // namespace quarn::platform
