// SIGTERM and SIGHUP (a shutdown, a closed session) held back while a run is under way, so that
// the run stops at the next point where it can stop cleanly instead of wherever the signal finds
// it.
#pragma once

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace quarn::platform {

class StopSignals {
 public:
  StopSignals() = default;
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  void hold();
  // A stop that arrived after the run's last safe point is dropped: the run has finished. One
  // that arrives later still, while the process ends, is answered by nothing until the object
  // goes, so that a run that finished ends as one that finished.
  void give_back();
  // Whether a stop has arrived while held. The system is asked at most every 2 ms (a question
  // costs half a microsecond, and the run asks every few lines), so a stop is seen within 2 ms.
  bool requested();
  // Sleeps for up to `wait`, waking as soon as a stop arrives; answers requested().
  bool pause(std::chrono::microseconds wait);
  static void sleep(std::chrono::microseconds wait);
  // For a process whose run has ended: SIGTERM and SIGHUP stay pending from here until the
  // process has exited, so that a run that finished ends as one that finished even when a stop
  // arrives while the services are taken down (which gives the signals their old meaning back).
  static void hold_until_exit();

 private:
  bool held_ = false;
  bool seen_ = false;
  std::chrono::steady_clock::time_point asked_{};
  sigset_t stops_{};
  sigset_t previous_{};
  bool answered_ = false;  // the stop signals answered by nothing
  struct sigaction saved_term_ {
  }, saved_hup_{};
};

// Repeats attempt (which answers whether it is done) with growing pauses until it is done, the
// deadline has passed or, when stoppable, a stop arrives; answers whether it is done. waiting,
// if given, is called once, after the first attempt that was not done.
template <class Attempt>
bool keep_trying(StopSignals& stop, std::chrono::steady_clock::time_point deadline, bool stoppable, Attempt&& attempt,
                 const std::function<void()>& waiting = {}) {
  std::chrono::microseconds pause{500};
  for (bool first = true;; first = false) {
    if (attempt()) return true;
    if (first && waiting) waiting();
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || (stoppable && stop.requested())) return false;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
    auto step = std::min(pause, left);
    if (stoppable) {
      if (stop.pause(step)) return false;
    } else {
      StopSignals::sleep(step);
    }
    pause = std::min(pause * 2, std::chrono::microseconds{20000});
  }
}

}  // namespace quarn::platform
