#include "channels/runtime.h"

#include "channels/catalogue.h"
#include "channels/fatal_report.h"

namespace quarn {

namespace {

// A handle counts as redirected when it is a file, or a character device other than the console.
bool redirected(platform::HandleServices& handles, platform::Handle handle, std::uint16_t console_bit) {
  try {
    std::uint16_t bits = handles.device_info(handle);
    return (bits & platform::device_bits::character_device) == 0 || (bits & console_bit) == 0;
  } catch (...) {
    return true;
  }
}

}  // namespace

void Runtime::start_up() {
  // No system version is tested: every system that runs this program offers the services it
  // uses. The stack is the one the program's start gave the run (its own, where the process's
  // limit is too small for the print scheduler's library).
  console_.ignore_interrupts();
  output_redirected_ = redirected(handles_, 1, platform::device_bits::console_output);
  input_redirected_ = redirected(handles_, 0, platform::device_bits::console_input);
}

void Runtime::fatal(const Error& error) {
  pending_ = error.number();
  exit_status_ = exit_status::kFatal;
  write_fatal_report(console_, error.number(), error.where());
  diagnostics_.fatal_failure(error);
}

int Runtime::finish(const std::function<void()>& let_go) {
  diagnostics_.doing({.doing = "closing"});
  for (;;) {
    try {
      channels_.close_all();
      break;
    } catch (const Error& e) {
      fatal(e);  // the channel that failed is closed already; the others are closed next
    }
  }
  if (let_go) let_go();  // the log's last bytes are out: another run may have the board
  // The job was done, but nobody sees the listing until the queue is started again.
  if (std::string queue = channels_.stopped_print_queue(); !queue.empty()) {
    const std::string waits = " is stopped: the listing waits there until the queue is started again (cupsenable ";
    diagnostics_.notice("the print queue " + queue + waits + queue + ")");
  }

  if (pending_ != 0 && pending_ < msg::first_without_address && !input_redirected_ && !output_redirected_) key_wait();
  console_.restore_interrupts();
  return exit_status_;
}

void Runtime::key_wait() {
  write_console_text(console_, "\r\n");
  write_console_text(console_, message_text(msg::press_any_key));
  console_.wait_key();
  write_console_text(console_, "\r\n");
}

}  // namespace quarn
