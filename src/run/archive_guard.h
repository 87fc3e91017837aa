// A run that does not end normally leaves the archive as it found it, as long as the pending
// report is still there: the next run moves every line again, and each reaches the archive once.
#pragma once

#include <optional>
#include <string_view>

#include "channels/channels.h"

namespace quarn {

class ArchiveGuard {
 public:
  ArchiveGuard(Channels& channels, std::string_view pending_report)
      : channels_(channels), pending_report_(pending_report) {}

  // From the archive's opening on channel: what it was before the run.
  void watch(int channel) { snapshot_ = channels_.snapshot(channel); }
  // The pending report has been deleted: this run's lines exist in the archive alone now.
  void release() { snapshot_.reset(); }

  // Puts the archive back, once, if the run is being abandoned while the pending report still
  // exists. A failure here is raised like any other.
  void put_back_if_needed();

 private:
  Channels& channels_;
  std::string_view pending_report_;
  std::optional<AppendSnapshot> snapshot_;
};

}  // namespace quarn
