// The pending report while a run has it. It is renamed to a private name first, so that the
// logon program's writers, who open the report by name, make a new one for the next run from
// then on; then held so that no writer still has it open: a read lease, which the system grants
// only while no program has the file open for writing and breaks when one opens it, or, where
// leases are not granted (a file of another owner), the writers' own lock (flock). Once read,
// it is deleted, exactly the file that was read, or it is given its name back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host_paths.h"
#include "platform/stop_signals.h"
#include "platform/waits.h"

namespace quarn::platform {

class TakenReport {
 public:
  // Refusals set `extended` to their extended-error answer and name host paths as `paths` makes
  // them; `waiting` is told as a wait for writers begins.
  TakenReport(const HostPaths& paths, StopSignals& stop, std::uint8_t& extended, const WaitWatcher& waiting)
      : paths_(paths), stop_(stop), extended_(extended), waiting_(waiting) {}
  ~TakenReport() { release(); }
  TakenReport(const TakenReport&) = delete;
  TakenReport& operator=(const TakenReport&) = delete;

  // reader: the descriptor the report is read through; name: where writers find it;
  // private_name: where it goes (or already is, taken by an earlier run). As the services'
  // take_report.
  // leases: false to go without them, as where none is granted.
  void take(int reader, const HostName& name, const HostName& private_name, std::chrono::milliseconds wait,
            bool leases = true);
  bool taken() const { return fd_ >= 0; }
  // Whether the file system of the report grants no leases at all, so that the last take
  // waited only for writers who lock it.
  bool without_leases() const { return without_leases_; }
  // Where it is now: the private name once taken.
  const HostName& private_name() const { return private_; }
  // The reader has met the end of the file at `offset`.
  void saw_end(off_t offset) {
    end_ = offset;
    end_seen_ = true;
  }
  // As the services' drop_report; `wait` bounds how long a writer that was opening it may take.
  void drop(std::chrono::milliseconds wait);
  // As the services' return_report.
  void give_back() noexcept;
  // Lets go of it, under whatever name it has now; one that was dropped is held until here, so
  // that a writer who was still opening it is seen later still.
  void release() noexcept;

 private:
  enum class Hold { none, lease, lock };
  // Access denied, for a rule of the take's own: the request (or the call that showed it), the
  // file's name, the extended answer and the reason; error: the errno that showed it, if one did.
  [[noreturn]] void refuse(const char* call, const HostName& name, std::uint8_t extended, const std::string& reason,
                           int error = 0);
  // A host call on the file of `name` that failed with the errno `error`.
  [[noreturn]] void fail(const char* call, int error, const HostName& name);
  bool still_named() const;
  // A writer who was opening it as it went, seen by the broken lease: what it writes is kept
  // under the private name for the next run.
  void rescue_if_opened() noexcept;

  const HostPaths& paths_;
  StopSignals& stop_;
  std::uint8_t& extended_;
  const WaitWatcher& waiting_;
  int fd_ = -1;  // our own descriptor on it, which holds the lease or the lock
  Hold hold_ = Hold::none;
  HostName name_;
  HostName private_;
  bool without_leases_ = false;
  off_t end_ = 0;
  bool end_seen_ = false;
  bool dropped_ = false;
  off_t kept_to_ = 0;  // what has been kept for the next run reaches this far
  bool kept_ = false;  // a file has been made for it
  mode_t mode_ = 0644;
  std::chrono::milliseconds wait_{0};
};

}  // namespace quarn::platform
