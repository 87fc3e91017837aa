/*
 * Polls a condition, sleeping 200 microseconds at first and doubling that up to 20 milliseconds.
 */
#include "support/patience.h"

#include <algorithm>
#include <thread>

namespace quarn::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds most) {
  auto deadline = std::chrono::steady_clock::now() + most;
  std::chrono::microseconds pause{200};
  // Tested before the deadline, so even a zero `most` checks once.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds{20000});
  }
  return true;
}

}  // namespace quarn::testing
