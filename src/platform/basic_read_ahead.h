// The read-ahead of a regular file opened for reading only, apart from the system that reads
// it: the file is read in large pieces and its requests are answered from here, as a disk cache
// would. Source is what reads the file: source(into, count) answers how many bytes it read, 0 at
// the end, or a negative number when the read failed, with the system's error left where the
// system keeps it (errno, GetLastError), since nothing here touches it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quarn::platform {

template <class Source>
class BasicReadAhead {
 public:
  static constexpr std::size_t kPiece = std::size_t{64} * 1024;

  explicit BasicReadAhead(Source source) : source_(std::move(source)) {}

  // Up to count bytes from where the handle stands, as the source answers: 0 at the end,
  // negative when the system's read failed (nothing is held then).
  std::ptrdiff_t read(std::uint8_t* into, std::size_t count) {
    const std::uint8_t* at = nullptr;
    std::ptrdiff_t n = lend(count, at);
    if (n > 0) std::copy_n(at, n, into);
    return n;
  }
  // The same, the bytes left where they are held: `at` is set to them, which stay as they are
  // until the next read or forget.
  std::ptrdiff_t lend(std::size_t count, const std::uint8_t*& at) {
    if (at_ == held_.size()) {
      held_.resize(kPiece);
      std::ptrdiff_t got = source_(held_.data(), kPiece);
      held_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);  // smaller: nothing allocated
      at_ = 0;
      if (got < 0) return got;
    }
    std::size_t n = std::min(count, held_.size() - at_);
    at = held_.data() + at_;
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  // What is held no longer stands where the handle does (it was moved): the next read reads anew.
  void forget() {
    held_.clear();
    at_ = 0;
  }

 private:
  Source source_;
  std::vector<std::uint8_t> held_;
  std::size_t at_ = 0;
};

}  // namespace quarn::platform
