// The pending report held against writers while a run has it (POSIX): a read lease, which the
// system grants only while no program has the file open for writing and breaks when one opens
// it, or, where leases are not granted (a file of another owner, a file system without them),
// the writers' own lock (flock). The hold is on a descriptor of its own, so that it outlasts the
// reader's close; a writer that was already opening the report as it was deleted (the lease
// broken) has what it writes kept, beside it, for the next run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include "platform/posix/host_paths.h"
#include "platform/posix/stop_signals.h"

namespace quarn::platform {

class ReportHold {
 public:
  explicit ReportHold(StopSignals& stop) : stop_(stop) {}
  ~ReportHold() { let_go(nullptr, 0, {}); }
  ReportHold(const ReportHold&) = delete;
  ReportHold& operator=(const ReportHold&) = delete;

  // One attempt at holding the file open on reader (not waiting): false while a writer has it
  // open. leases: false to go without them, as where none is granted.
  bool hold(int reader, bool leases);
  bool without_leases() const { return without_leases_; }
  // Lets go. Where the file was deleted meanwhile and its lease was broken by a writer who was
  // opening it, that writer is waited for (up to `wait`) and what it wrote past read_to is kept
  // in a new file at keep_as (nullptr: nowhere). Never fails.
  void let_go(const HostName* keep_as, std::uint64_t read_to, std::chrono::milliseconds wait) noexcept;

 private:
  enum class Kind { none, lease, lock };
  void keep_late_bytes(const HostName& keep_as, std::uint64_t read_to, std::chrono::milliseconds wait) noexcept;

  StopSignals& stop_;
  int fd_ = -1;  // our own descriptor on it, which holds it
  Kind kind_ = Kind::none;
  bool without_leases_ = false;
};

}  // namespace quarn::platform
