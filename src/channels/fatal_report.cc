/*
 * Writes the fatal error report byte by byte to the console, with no buffer beyond five digits on
 * the stack. The number passes two thresholds: below the first, the line part is added, and below
 * the second, the module and address. The helpers write their pieces directly, so the order of
 * calls is the order of the printed text.
 */
#include "channels/fatal_report.h"

#include "channels/catalogue.h"

namespace quarn {

namespace {

constexpr char kModuleName[] = "VIVUVE  ";  // all eight bytes are printed
constexpr std::uint16_t kLineNumber = 0;    // the operations carry no line numbers

void write_decimal(platform::ConsoleServices& console, std::uint16_t value) {
  // Five digits hold the largest value, 65535. They come out lowest first, so 305 is stored as 5,
  // 0, 3 and printed from the end; the do loop makes 0 print one digit.
  char digits[5];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value = static_cast<std::uint16_t>(value / 10);
  } while (value != 0);
  while (n > 0) console.console_out(static_cast<std::uint8_t>(digits[--n]));
}

void write_hex4(platform::ConsoleServices& console, std::uint16_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Starts at the top four bits and keeps leading zeros: 0x0A3F prints as 0A3F.
  for (int shift = 12; shift >= 0; shift -= 4) {
    console.console_out(static_cast<std::uint8_t>(kHex[(value >> shift) & 0xF]));
  }
}

}  // namespace

void write_console_text(platform::ConsoleServices& console, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) console.console_out(static_cast<std::uint8_t>(*p));
}

void write_fatal_report(platform::ConsoleServices& console, std::uint16_t number, Location where) {
  write_console_text(console, "\r\n");
  write_console_text(console, message_text(number));
  if (number < msg::first_without_line) {
    write_console_text(console, message_text(msg::in));
    write_console_text(console, message_text(msg::line));
    write_decimal(console, kLineNumber);
    write_console_text(console, message_text(msg::of));
  }
  if (number < msg::first_without_address) {
    write_console_text(console, message_text(msg::module));
    write_console_text(console, kModuleName);
    write_console_text(console, message_text(msg::at_address));
    write_hex4(console, where.segment);
    console.console_out(':');
    write_hex4(console, where.offset);
  }
  write_console_text(console, "\r\n");
}

}  // namespace quarn
