// One role of the services (services.h): the printer.
#pragma once

#include <string>

#include "platform/failures.h"
#include "platform/handle.h"

namespace quarn::platform {

// The printer that a run would print on, looked at without making a job.
struct PrinterLook {
  std::string name;    // for a person: "the print queue office", "/dev/lp0"; empty: there is none
  bool ready = false;  // it would take a job now
  std::string why;     // what stands in the way, where it is not ready
};

// The printer.
class PrinterServices {
 public:
  virtual ~PrinterServices() = default;

  // The printer "LPT1": a handle that takes one-byte writes, closed with close. Refusal
  // access_denied when there is no printer; no handle is open then.
  virtual Handle open_printer() = 0;
  // The name of the job that open_printer makes at the print scheduler, one of this run's alone,
  // as text a journal keeps (it may be asked before the job is made). Never fails.
  virtual std::string print_job() = 0;
  // Cancels the job of that name that an earlier run made and could not finish, if the
  // scheduler still holds it with its document unfinished (a job printed, or printing whole, is
  // left alone). Never fails.
  virtual void cancel_print_job(const std::string& job) = 0;
  // The printer that open_printer would give, found as it finds it, and whether it would take a
  // job now; no job is made and nothing is sent. Never fails.
  virtual PrinterLook look_printer() = 0;
  // Once the printer is closed: the name of the print queue that the job, handed over whole,
  // waits in because the queue is stopped ("office", as cupsenable names it); empty where the
  // job was not handed over whole or the queue prints. Never fails.
  virtual std::string stopped_queue() = 0;
};

}  // namespace quarn::platform
