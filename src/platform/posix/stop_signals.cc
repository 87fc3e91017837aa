/*
 * Blocks SIGTERM and SIGHUP in the calling thread, so that a stop stays pending and is polled for
 * instead of ending the process. Between hold and give_back, requested and pause look for one and
 * remember it in seen_. That answer outlasts give_back, which discards pending stops, until the
 * next hold clears it.
 */
#include "platform/posix/stop_signals.h"

#include <ctime>

#include "platform/posix/robust_calls.h"

namespace quarn::platform {

namespace {
void answer_nothing(int) {}
}  // namespace

StopSignals::~StopSignals() {
  // The mask goes back while the empty handler still stands, so a stop arriving after the drain
  // does not end the process.
  give_back();
  if (answered_) {
    sigaction(SIGTERM, &saved_term_, nullptr);
    sigaction(SIGHUP, &saved_hup_, nullptr);
  }
}

void StopSignals::hold() {
  if (held_) return;
  sigemptyset(&stops_);
  sigaddset(&stops_, SIGTERM);
  sigaddset(&stops_, SIGHUP);
  if (!answered_) {
    struct sigaction nothing {};
    nothing.sa_handler = answer_nothing;
    sigemptyset(&nothing.sa_mask);
    sigaction(SIGTERM, &nothing, &saved_term_);
    sigaction(SIGHUP, &nothing, &saved_hup_);
    answered_ = true;
  }
  pthread_sigmask(SIG_BLOCK, &stops_, &previous_);
  held_ = true;
  seen_ = false;
}

void StopSignals::give_back() {
  if (!held_) return;
  timespec none{0, 0};
  while (sigtimedwait(&stops_, nullptr, &none) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  held_ = false;
}

bool StopSignals::requested() {
  if (!held_ || seen_) return seen_;
  auto now = std::chrono::steady_clock::now();
  // At most one look at the pending set per 2 ms; a stop arriving in between is found by a later
  // call.
  if (now - asked_ < std::chrono::milliseconds(2)) return false;
  asked_ = now;
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) == 0 && (sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGHUP) == 1)) {
    seen_ = true;
  }
  return seen_;
}

namespace {
timespec as_timespec(std::chrono::microseconds wait) {
  // 1,500,000 microseconds become 1 second and 500,000,000 nanoseconds.
  return timespec{static_cast<time_t>(wait.count() / 1000000), static_cast<long>(wait.count() % 1000000 * 1000)};
}
}  // namespace

// Saves no earlier mask and leaves held_ alone, so this call does not make requested start
// looking.
void StopSignals::hold_until_exit() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void StopSignals::sleep(std::chrono::microseconds wait) { robust_sleep(as_timespec(wait)); }

bool StopSignals::pause(std::chrono::microseconds wait) {
  if (!held_) {
    sleep(wait);
    return false;
  }
  timespec t = as_timespec(wait);
  if (seen_) return true;
  // Waiting for the stop signals themselves takes one that arrives; it is remembered here.
  if (sigtimedwait(&stops_, nullptr, &t) > 0) seen_ = true;
  return requested();
}

}  // namespace quarn::platform
