/*
 * Sends each byte to the screen and tracks the column: at width 80, a printable byte in column 79
 * returns it to 0, while control bytes other than CR leave it alone.
 */
#include "channels/console.h"

#include "platform/dos_text.h"

namespace quarn {

void Console::put(std::uint8_t byte) {
  console_.screen_out(byte);
  if (byte == kCR) {
    column_ = 0;
  } else if (byte >= kFirstPrintable) {
    int wrap = width();
    column_ = static_cast<std::uint8_t>(column_ + 1 >= wrap ? 0 : column_ + 1);
  }
}

}  // namespace quarn
