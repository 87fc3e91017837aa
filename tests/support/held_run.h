// A run of the real binary held at a chosen step: strace stops it (SIGSTOP) as the Nth matching
// system call returns, so that a test can look at the board, signal the run and let it go on,
// all while the run stands exactly where the step left it. A step the run never reaches fails
// the test instead of letting it pass or flake; nothing waits a fixed time.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "support/patience.h"
#include "support/process.h"

namespace quarn::testing {

// Where strace stops the run: just after the nth call of `syscall` returns, counting only the
// calls that concern `path` (a host path, as strace's -P takes it) when one is given.
struct Step {
  std::string syscall;
  int nth = 1;
  std::string path;
};

class HeldRun {
 public:
  // Starts the run under strace, to be stopped at `step`; strace's account goes to trace_file.
  HeldRun(Launch launch, Step step, std::string trace_file);
  ~HeldRun();
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  // Waits until the run has stopped at its step: true once it stands there; false if it ended
  // first or did not get there within kPatience.
  bool reached();
  pid_t quarn() const { return quarn_; }  // the run's own process, below strace
  void signal(int sig) const;
  // Lets the run go on from its step (and take a signal sent meanwhile).
  void resume() const;
  // Waits for the run to end: as wait_quarn.
  int wait();
  std::string trace() const;

 private:
  bool stands_still() const;

  Launch launch_;
  std::string trace_file_;
  pid_t wrapper_ = -1;
  pid_t quarn_ = -1;
  std::optional<int> status_;
};

}  // namespace quarn::testing
