// Where the printer "LPT1" goes on Windows: a RAW job on the default printer through the
// spooler, else the LPT1 device itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock_services.h"
#include "platform/failures.h"
#include "platform/printer_services.h"

namespace quarn::platform::win32 {

// The spooler's job or the LPT1 device, as the services' printer handle holds it.
class Printer {
 public:
  virtual ~Printer() = default;
  // Hands one byte on; throws Refusal or CriticalFailure.
  virtual void write_byte(std::uint8_t byte) = 0;
  // Whether the printer is a print queue (DOS: the handle is redirected to a network).
  virtual bool remote() const = 0;
  // Ends the output: the document is finished, or, where the printer did not take every byte,
  // deleted. Answers why the output did not reach its end whole (the spooler did not take the
  // rest or the end of the document), nullopt when it did; again after the first time, nullopt.
  // Never throws.
  virtual std::optional<HostAccount> finish() noexcept = 0;
};

// A RAW document on the default printer, or nullptr when there is no default printer. A
// printer that refuses the document: Refusal.
std::unique_ptr<Printer> open_spooler(const std::string& title);

// The LPT1 device (Win32Options::lpt1). Not there or refused: Refusal.
std::unique_ptr<Printer> open_lpt1(const std::wstring& device_name);

// What open_spooler would find, without a document: nullopt where there is no default printer.
std::optional<PrinterLook> look_spooler();
// What open_lpt1 would find, without opening the device.
PrinterLook look_lpt1(const std::wstring& device_name);
// A document name of this run's own: the program, the date and a random mark, by which the run
// after it finds the document should this one end before it finishes it.
std::string job_name(const Date& date);

// Deletes this user's documents named `job` that a printer of this machine still has spooling:
// their run ended before it finished them, and nobody will now. A document printed, or whole
// and waiting to print, is left alone. Never fails.
void cancel_unfinished_jobs(const std::string& job) noexcept;

}  // namespace quarn::platform::win32
