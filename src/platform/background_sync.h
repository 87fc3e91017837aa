// Starts the write-back of a file's written data while the writing goes on, without waiting for
// it and without a thread of its own, so that the sync that its close must wait for finds little
// left to do. A start that fails is kept for the close to answer; a failure of the write-back
// itself reaches the close's own sync, which the host reports it to.
#pragma once

namespace quarn::platform {

class BackgroundSync {
 public:
  explicit BackgroundSync(int fd) : fd_(fd) {}

  // Asks for the write-back of what has been written so far to begin; never waits for it.
  void request() noexcept;
  // Answers the errno of a start that failed, once, else 0.
  int finish() noexcept;

 private:
  int fd_;
  int failure_ = 0;
};

}  // namespace quarn::platform
