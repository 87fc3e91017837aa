// The printer line: the bytes of the printer channel, each one a write request of its own (runs
// of printable bytes are made together), the column they reach, the line broken after the
// printer's width, and CR sent with the LF behind it.
#include "channels/printer_line.h"

#include <algorithm>

#include "channels/control_bytes.h"
#include "platform/dos_text.h"

namespace quarn {

void PrinterLine::put(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
  const std::uint8_t* const end = bytes + n;
  const std::uint8_t* at = bytes;
  while (at < end) {
    if (*at < kFirstPrintable) {
      if (*at == kCR && end - at >= 2 && at[1] == kLF) {
        put_line_end(handle);
        at += 2;
      } else {
        put(handle, *at++);  // CR without LF, LF, backspace or another control byte
      }
      continue;
    }
    // The common case: printable bytes, each with room after it on the line. Their column count
    // and line break are settled for the whole run, and their requests made together.
    std::size_t room = column_ + 1 < width_ ? width_ - 1 - column_ : 0;
    std::size_t run = printable_prefix(at, std::min(static_cast<std::size_t>(end - at), room));
    if (run == 0) {
      put(handle, *at++);  // the byte that fills the line
      continue;
    }
    put_printable_run(handle, at, run);
    at += run;
  }
}

// A run of printable bytes that all leave room on the line.
void PrinterLine::put_printable_run(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  std::size_t done = 0;
  try {
    handles_.write_each(handle, bytes, n, done);
  } catch (...) {
    // The bytes before the failed one went through every step; the failed byte was counted
    // before its request, and the flag is left as the byte before it left it.
    column_ = static_cast<std::uint8_t>(column_ + done + 1);
    if (done > 0) lf_sent_ = false;
    throw;
  }
  column_ = static_cast<std::uint8_t>(column_ + n);
  lf_sent_ = false;
}

// CR LF, the two bytes through the steps of putting bytes on the printer: the CR sets the column
// to 0 and is sent with an LF behind it; the LF that follows stands for that one and is not sent,
// and clears the flag that was set for it.
void PrinterLine::put_line_end(platform::Handle handle) {
  column_ = 0;
  std::size_t done = 0;  // the CR's request and the LF's
  try {
    handles_.write_each(handle, kCRLF, 2, done);
  } catch (...) {
    if (done > 0) lf_sent_ = false;  // as the CR left it
    throw;
  }
  lf_sent_ = false;
}

void PrinterLine::put_lines(platform::Handle handle, const std::uint8_t* bytes, std::size_t n, std::size_t& done) {
  done = 0;
  try {
    handles_.write_each(handle, bytes, n, done);
  } catch (...) {
    // As the steps of the failed byte's line left it: in its text the failed byte counted, at
    // its CR or LF the column back to 0; the flag as the byte before left it.
    std::size_t line_start = done;
    while (line_start > 0 && bytes[line_start - 1] != kLF) --line_start;
    column_ = bytes[done] >= kFirstPrintable ? static_cast<std::uint8_t>(done - line_start + 1) : 0;
    if (done > 0) lf_sent_ = false;
    throw;
  }
  column_ = 0;
  if (n > 0) lf_sent_ = false;
}

void PrinterLine::put(platform::Handle handle, std::uint8_t byte) {
  if (byte >= kFirstPrintable) {
    ++column_;
  } else if (byte == kCR) {
    column_ = 0;
  } else if (byte == kBackspace && column_ > 0) {
    --column_;
  }
  // The LF of a line end CR LF has already gone out behind the CR.
  if (!(byte == kLF && lf_sent_)) send(handle, byte);
  lf_sent_ = false;
  if (byte == kCR) {
    send(handle, kLF);
    lf_sent_ = true;
  } else if (byte >= kFirstPrintable && column_ >= width_) {
    // The line break: a CR put through the same steps, which sends CR LF.
    column_ = 0;
    send(handle, kCR);
    send(handle, kLF);
    lf_sent_ = true;
  }
}

void PrinterLine::send(platform::Handle handle, std::uint8_t byte) {
  handles_.write(handle, &byte, 1);  // the count answered is not examined
}

}  // namespace quarn
