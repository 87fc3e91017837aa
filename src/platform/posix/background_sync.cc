/*
 * Syncs a descriptor from a thread of its own: a request only sets a flag under the mutex and
 * wakes the thread, which keeps the first errno that counts until finish has joined it.
 */
#include "platform/posix/background_sync.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace quarn::platform {

void BackgroundSync::start() {
  if (thread_.joinable()) return;
  try {
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
  } catch (const std::system_error&) {
    // No thread to spare: the close's own sync does all of it.
  }
}

void BackgroundSync::request() {
  {
    std::lock_guard lock(mutex_);
    wanted_ = true;
  }
  wake_.notify_one();
}

void BackgroundSync::run(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  // With a stop requested, the wait still answers true while a request is pending, so that one is
  // synced before the thread ends.
  while (wake_.wait(lock, stop, [this] { return wanted_; })) {
    // Cleared before the sync: a request made while fdatasync runs sets it again and gets another
    // round.
    wanted_ = false;
    lock.unlock();
    int error = ::fdatasync(fd_) == 0 ? 0 : errno;
    lock.lock();
    if (error != 0 && error != EINVAL && error != EROFS && failure_ == 0) failure_ = error;
  }
}

int BackgroundSync::finish() noexcept {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  int failure = failure_;
  failure_ = 0;
  return failure;
}

}  // namespace quarn::platform
