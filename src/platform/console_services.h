// One role of the services (services.h): the console.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarn::platform {

// Standard output, the screen, the keyboard and its interrupts. None of these fail: what the
// output does not take is lost, as on DOS.
class ConsoleServices {
 public:
  virtual ~ConsoleServices() = default;

  // One byte to standard output, as it stands (the fatal error report's path).
  virtual void console_out(std::uint8_t byte) = 0;
  // The screen: blank lines 1 to rows-1 and put the cursor at line 1, column 1.
  virtual void clear_screen() = 0;
  // One byte at the cursor; CR is the screen's line end and moves to the next line.
  virtual void screen_out(std::uint8_t byte) = 0;
  // The screen's width in columns (80 where it is not known).
  virtual int screen_columns() = 0;
  // Start-up: Ctrl-C and Ctrl-\ stop ending the run, and SIGTERM and SIGHUP are held for
  // stop_requested; given back by restore_interrupts. Each is harmless when repeated.
  virtual void ignore_interrupts() = 0;
  virtual void restore_interrupts() = 0;
  // Pause briefly, empty the keyboard buffer, wait for one key without echo, empty it again.
  // Without a keyboard (input redirected) it answers at once.
  virtual void wait_key() = 0;
  // One line on standard error, ended as the host ends a text line (the diagnostics' path).
  virtual void error_line(std::string_view text) = 0;
};

}  // namespace quarn::platform
