// The console's control events for one run: Ctrl-C and Ctrl-Break ignored while the run asks
// for it; closing the console, logging off and shutting down noted as a stop, which the run
// answers at its next clean point. The state is the object's own. The handler that Windows calls
// (on a thread of its own) is given no context, so it reaches the object through the one
// pointer that the object publishes while it lives: one object per process is reached, the
// first made (another made meanwhile hears nothing). The pointer's lowest bit marks it in use by
// a handler; the object waits for that to clear before it goes, so a handler never reaches an
// object that has gone. Windows ends the program once the handler of a close, logoff or shutdown
// returns, so that handler returns only once the object has gone (the run has ended) or Windows
// would end the program anyway.
#pragma once

#include <atomic>
#include <cstdint>

namespace quarn::platform::win32 {

// Aligned beyond its one-byte members, which alone would let the object lie at an odd address:
// the handler marks the object it uses in the lowest bit of that address.
class alignas(4) ConsoleEvents {
 public:
  ConsoleEvents();
  ~ConsoleEvents();
  ConsoleEvents(const ConsoleEvents&) = delete;
  ConsoleEvents& operator=(const ConsoleEvents&) = delete;

  // Whether a stop has been noted since the object was made.
  bool stop_requested() const { return stop_.load(); }
  // Whether Ctrl-C and Ctrl-Break are ignored (by default they end the program, as Windows
  // does).
  void ignore_interrupts(bool ignore) { ignore_.store(ignore); }
  // Whether this object is the one the events reach.
  bool reached() const { return published_; }

  // What the handler does with an event, as Windows calls it: whether it was handled (FALSE
  // lets Windows go on to its default, which ends the program). A stop returns once the object
  // reached has gone. Public for the tests, which cannot send console events to a program
  // without a console.
  static int deliver(unsigned long event);

 private:
  void note(unsigned long event, int& handled);

  std::atomic<bool> stop_{false};
  std::atomic<bool> ignore_{false};
  bool published_ = false;
};

}  // namespace quarn::platform::win32
