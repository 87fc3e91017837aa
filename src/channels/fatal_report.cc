#include "channels/fatal_report.h"

#include "channels/catalogue.h"

namespace quarn {

namespace {

constexpr char kModuleName[] = "VIVUVE  ";  // all eight bytes are printed
constexpr std::uint16_t kLineNumber = 0;    // the operations carry no line numbers

void write_decimal(platform::Services& os, std::uint16_t value) {
  char digits[5];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value = static_cast<std::uint16_t>(value / 10);
  } while (value != 0);
  while (n > 0) os.console_out(static_cast<std::uint8_t>(digits[--n]));
}

void write_hex4(platform::Services& os, std::uint16_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) {
    os.console_out(static_cast<std::uint8_t>(kHex[(value >> shift) & 0xF]));
  }
}

}  // namespace

void write_console_text(platform::Services& os, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) os.console_out(static_cast<std::uint8_t>(*p));
}

void write_fatal_report(platform::Services& os, std::uint16_t number, Location where) {
  write_console_text(os, "\r\n");
  write_console_text(os, message_text(number));
  if (number < msg::first_without_line) {
    write_console_text(os, message_text(msg::in));
    write_console_text(os, message_text(msg::line));
    write_decimal(os, kLineNumber);
    write_console_text(os, message_text(msg::of));
  }
  if (number < msg::first_without_address) {
    write_console_text(os, message_text(msg::module));
    write_console_text(os, kModuleName);
    write_console_text(os, message_text(msg::at_address));
    write_hex4(os, where.segment);
    os.console_out(':');
    write_hex4(os, where.offset);
  }
  write_console_text(os, "\r\n");
}

}  // namespace quarn
