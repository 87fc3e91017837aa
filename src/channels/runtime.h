// Start-up and the end of the run: the platform state taken and given back, the pending error
// number, the fatal error report, the key wait and the exit status.
#pragma once

#include <cstdint>

#include "channels/channels.h"
#include "channels/error.h"
#include "platform/services.h"

namespace quarn {

class Runtime {
 public:
  Runtime(platform::Services& os, Channels& channels) : os_(os), channels_(channels) {}

  // Before the run: Ctrl-C and Ctrl-\ no longer end it, and the console flags are recorded.
  void start_up();

  // The error number of the failure that ended the run unhandled; 0: none.
  std::uint16_t pending() const { return pending_; }
  bool input_redirected() const { return input_redirected_; }
  bool output_redirected() const { return output_redirected_; }

  // A failure that nothing handles: the exit status becomes 255 and the report is written.
  void fatal(const Error& error);
  // The normal end (also after a failure that the dispatch handled): nothing is pending.
  void normal_end() { pending_ = 0; }

  // The end steps: every channel closed (a failure there is reported and the
  // closing goes on without that channel), the key wait, the platform state given back.
  // Answers the exit status.
  int finish();

 private:
  void key_wait();

  platform::Services& os_;
  Channels& channels_;
  std::uint16_t pending_ = 0;
  std::uint8_t exit_status_ = 0;
  bool input_redirected_ = true;
  bool output_redirected_ = true;
};

}  // namespace quarn
