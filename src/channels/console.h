// The console as the channels write to it: the screen, whose column the room check counts, and
// the direct console output that the CONS: device writes through.
#pragma once

#include <algorithm>
#include <cstdint>

#include "channels/channel.h"
#include "platform/console_services.h"

namespace quarn {

class Console {
 public:
  explicit Console(platform::ConsoleServices& console) : console_(console) {}

  // The screen's width as the system answers it, and as the room check and the line wrap count
  // it: 1 to kUnlimitedWidth.
  int columns() { return console_.screen_columns(); }
  std::uint8_t width() { return static_cast<std::uint8_t>(std::clamp(columns(), 1, int{kUnlimitedWidth})); }
  std::uint8_t column() const { return column_; }

  // One byte at the cursor: CR goes back to column 0, a printable byte moves one on, and to 0
  // again where it filled the line (the screen wraps there).
  void put(std::uint8_t byte);
  // A blank screen, the cursor at its first column.
  void clear() {
    console_.clear_screen();
    column_ = 0;
  }
  // One byte to standard output as it stands.
  void put_direct(std::uint8_t byte) { console_.console_out(byte); }

 private:
  platform::ConsoleServices& console_;
  std::uint8_t column_ = 0;
};

}  // namespace quarn
