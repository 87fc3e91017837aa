// Where the printer "LPT1" goes on Linux: a job on the print scheduler's default destination,
// else the first parallel port through the Linux printer driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/failures.h"
#include "platform/printer_services.h"
#include "platform/short_copy.h"

namespace quarn::platform {

class PrinterPort {
 public:
  // A port owns its job or its device, which a copy would finish twice.
  PrinterPort() = default;
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;
  virtual ~PrinterPort() = default;
  // Hands one byte on; throws Refusal or CriticalFailure. A port that gathers its bytes offers
  // the room it has left as a window, so that a byte costs a store until the window is full.
  void write_byte(std::uint8_t byte) {
    if (free_ != end_) {
      *free_++ = byte;
      return;
    }
    overflow(byte);
  }
  // n bytes, each handed on as write_byte would; `done` counts those handed on, also when one
  // of them throws. A run that fits in the window is one copy.
  void write_bytes(const std::uint8_t* bytes, std::size_t n, std::size_t& done) {
    if (n <= static_cast<std::size_t>(end_ - free_)) {
      copy_short(free_, bytes, n);
      free_ += n;
      done = n;
      return;
    }
    done = 0;
    while (done < n) {
      auto room = static_cast<std::size_t>(end_ - free_);
      if (room == 0) {
        overflow(bytes[done]);
        ++done;
        continue;
      }
      std::size_t k = n - done < room ? n - done : room;
      std::memcpy(free_, bytes + done, k);
      free_ += k;
      done += k;
    }
  }
  // Whether the printer is a print queue (DOS: the handle is redirected to a network).
  virtual bool remote() const = 0;
  // Ends the output: the queue's document is finished (or the job cancelled when that fails),
  // the port's driver setting given back. Answers why the output did not reach its end whole
  // (the scheduler did not take the end of the document), nullopt when it did; again after the
  // first time, nullopt. Never throws.
  virtual std::optional<HostAccount> finish() noexcept = 0;
  // Once finished: the queue that the job, handed over whole, waits in because it is stopped;
  // empty otherwise (a port that is no queue, a job that prints).
  virtual std::string stopped_queue() const { return {}; }

 protected:
  // Called with the byte that found no room in the window (none is offered by default).
  virtual void overflow(std::uint8_t byte) = 0;
  void offer(std::uint8_t* from, std::uint8_t* to) {
    free_ = from;
    end_ = to;
  }
  std::uint8_t* window_free() const { return free_; }

 private:
  std::uint8_t* free_ = nullptr;
  std::uint8_t* end_ = nullptr;
};

// A job on the destination that lp would print to for this user, or nullptr when the print
// scheduler has no destination at all (or does not answer), and then `absent` says why ("the
// print scheduler could not be reached at ..."). None of its destinations named for the user, a
// destination that cannot be reached or refuses the job: Refusal, whose account names the
// destination and what is in the way as a sysop is told it.
std::unique_ptr<PrinterPort> open_print_queue(const std::string& title, std::string& absent);

// Cancels this user's jobs of that title that the print scheduler still holds with their
// document unfinished (their run was killed as it sent it); a job printed, or printing whole, is
// left alone. Never fails.
void cancel_unfinished_job(const std::string& job);

// Why the print queue route was not taken, where the services do not ask the print scheduler.
inline constexpr const char* kNoPrintQueue = "the print scheduler was not asked";

// The parallel port's character device, write-only. Refused, busy or not a character device:
// Refusal; a port that is not there is told with why there is no print queue either
// (`no_queue`, as open_print_queue's `absent`): "..., and there is no parallel port".
std::unique_ptr<PrinterPort> open_parallel_port(const std::string& path, const std::string& no_queue);

// What open_print_queue would find, without making a job: nullopt where it would answer nullptr
// (no destination at all, the parallel port's turn), and `absent` as it would set it.
std::optional<PrinterLook> look_print_queue(std::string& absent);
// What open_parallel_port would find, without opening the device.
PrinterLook look_parallel_port(const std::string& path, const std::string& no_queue);

}  // namespace quarn::platform
