// The printer line: what has been put on the printer's current line (its column, against the
// printer's width) and the bytes put there, as write requests on the printer's handle. Every
// request goes out as it is made; a failure leaves the column as the steps before it left it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handle_services.h"

namespace quarn {

class PrinterLine {
 public:
  explicit PrinterLine(platform::HandleServices& handles) : handles_(handles) {}

  std::uint8_t width() const { return width_; }
  std::uint8_t column() const { return column_; }

  // Bytes of any kind: CR LF as one line end, other control bytes and the byte that fills the
  // line one at a time, the printable bytes between them in runs.
  void put(platform::Handle handle, const std::uint8_t* bytes, std::size_t n);
  // A run of printable bytes that all leave room on the line.
  void put_printable_run(platform::Handle handle, const std::uint8_t* bytes, std::size_t n);
  // CR LF.
  void put_line_end(platform::Handle handle);
  // Whole lines from column 0, each a run of printable bytes that all leave room on the line and
  // CR LF: the same requests as the run and the line end of each in turn, made together. `done`
  // counts the requests answered, and names the one that failed when one throws.
  void put_lines(platform::Handle handle, const std::uint8_t* bytes, std::size_t n, std::size_t& done);

 private:
  // One byte: the column counted (CR back to 0, backspace one back), CR sent with LF behind
  // it, and the line broken when a printable byte reaches the width.
  void put(platform::Handle handle, std::uint8_t byte);
  void send(platform::Handle handle, std::uint8_t byte);

  platform::HandleServices& handles_;
  std::uint8_t width_ = 80;
  std::uint8_t column_ = 0;
  bool lf_sent_ = false;  // the LF behind a CR has been sent: the LF that follows is not
};

}  // namespace quarn
