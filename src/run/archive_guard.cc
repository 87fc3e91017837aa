#include "run/archive_guard.h"

namespace quarn {

void ArchiveGuard::put_back_if_needed() {
  if (!snapshot_) return;
  AppendSnapshot snapshot = std::move(*snapshot_);
  snapshot_.reset();
  if (!channels_.exists(pending_report_)) return;
  channels_.put_back(snapshot);
}

}  // namespace quarn
