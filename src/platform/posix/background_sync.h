// Makes a file's written data durable in the background, while the writing goes on, so that the
// sync that its close must wait for finds little left to do. A sync that fails is kept for the
// close to answer: the host reports a failed write-back to one sync only.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace quarn::platform {

class BackgroundSync {
 public:
  explicit BackgroundSync(int fd) : fd_(fd) {}
  ~BackgroundSync() { finish(); }
  BackgroundSync(const BackgroundSync&) = delete;
  BackgroundSync& operator=(const BackgroundSync&) = delete;

  // Starts the thread, if there is none yet; without a thread to spare, the close's own sync does
  // all of it.
  void start();
  // Asks for what has been written so far to be made durable; never waits for it (without a
  // thread, nothing is done).
  void request();
  // Waits for the syncing to stop; answers the errno of a sync that failed, else 0.
  int finish() noexcept;

 private:
  void run(const std::stop_token& stop);

  int fd_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool wanted_ = false;
  int failure_ = 0;
  std::jthread thread_;
};

}  // namespace quarn::platform
