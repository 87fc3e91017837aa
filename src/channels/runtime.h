// Start-up and the end of the run: the platform state taken and given back, the pending error
// number, the fatal error report (and its line on standard error), the key wait and the exit
// status: 0 for a run that ended normally, 1 for one that the failure dispatch stopped, 255
// after a fatal error report.
#pragma once

#include <cstdint>
#include <functional>

#include "channels/channels.h"
#include "channels/diagnostics.h"
#include "channels/error.h"
#include "channels/exit_status.h"
#include "platform/console_services.h"
#include "platform/handle_services.h"

namespace quarn {

class Runtime {
 public:
  // console: the interrupts, the report and the key wait; handles: whether standard input and
  // output are redirected.
  Runtime(platform::ConsoleServices& console, platform::HandleServices& handles, Channels& channels,
          Diagnostics& diagnostics)
      : console_(console), handles_(handles), channels_(channels), diagnostics_(diagnostics) {}

  // Before the run: Ctrl-C and Ctrl-\ no longer end it, and the console flags are recorded.
  void start_up();

  // The error number of the failure that ended the run unhandled; 0: none.
  std::uint16_t pending() const { return pending_; }

  // A failure that nothing handles: the exit status becomes 255, the report is written, and its
  // line on standard error.
  void fatal(const Error& error);
  // The failure dispatch stops the run: the exit status becomes 1, unless a fatal error report
  // has made it 255.
  void stopped() {
    if (exit_status_ == exit_status::kDone) exit_status_ = exit_status::kStopped;
  }
  // The normal end (also after a failure that the dispatch handled): nothing is pending.
  void normal_end() { pending_ = 0; }

  // The end steps: every channel closed (a failure there is reported and the closing goes on
  // without that channel), then let_go (what the run held of its board), a notice where the
  // listing waits in a print queue that is stopped, the key wait, the platform state given back.
  // Answers the exit status.
  int finish(const std::function<void()>& let_go = {});

 private:
  void key_wait();

  platform::ConsoleServices& console_;
  platform::HandleServices& handles_;
  Channels& channels_;
  Diagnostics& diagnostics_;
  std::uint16_t pending_ = 0;
  int exit_status_ = exit_status::kDone;
  bool input_redirected_ = true;
  bool output_redirected_ = true;
};

}  // namespace quarn
