// The printer as the channels print on it: its handles (the printer channel's and those of the
// LPT devices), the printer line that they all share, and the printer's failures as error
// numbers: a refusal is 68 (Device unavailable), a critical failure the printer's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "channels/printer_line.h"
#include "channels/requests.h"
#include "platform/handle_services.h"
#include "platform/printer_services.h"

namespace quarn {

class Printer {
 public:
  // handles: the printer's bytes, its device bits and its close.
  Printer(platform::PrinterServices& printer, platform::HandleServices& handles, const Requests& requests)
      : printer_(printer), handles_(handles), requests_(requests), line_(handles) {}

  std::uint8_t width() const { return line_.width(); }
  std::uint8_t column() const { return line_.column(); }

  // A handle on the printer, for an LPT device: 68 when there is none.
  platform::Handle open();
  // A handle on the printer for the printer channel: as open, and 68 unless it is a character
  // device, which is set to raw mode where it takes that.
  platform::Handle open_for_channel();

  // Bytes of any kind, as PrinterLine::put puts them.
  void put(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
    requests_.on_printer([&] { line_.put(handle, bytes, n); });
  }
  // From column 0, a line of printable bytes that leaves room on the line, and its line end.
  void put_line(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
    requests_.on_printer([&] {
      line_.put_printable_run(handle, bytes, n);
      line_.put_line_end(handle);
    });
  }
  // Whole lines from column 0, as PrinterLine::put_lines puts them; `done` names the request
  // that failed.
  void put_lines(platform::Handle handle, const std::uint8_t* bytes, std::size_t n, std::size_t& done) {
    requests_.on_printer([&] { line_.put_lines(handle, bytes, n, done); });
  }

  // The handle closed once the printer holds every byte of it (a print job whole at the
  // scheduler): 68 where it does not, a critical failure the printer's own. The handle is gone
  // afterwards.
  void finish(platform::Handle handle) {
    requests_.on_printer([&] { handles_.close(handle); });
  }
  // Once the printer is closed: the print queue that holds the job because it is stopped; empty
  // where none does. Never fails.
  std::string stopped_queue() noexcept {
    try {
      return printer_.stopped_queue();
    } catch (...) {
      return {};
    }
  }

 private:
  platform::PrinterServices& printer_;
  platform::HandleServices& handles_;
  const Requests& requests_;
  PrinterLine line_;
};

}  // namespace quarn
