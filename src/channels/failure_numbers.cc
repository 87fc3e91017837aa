// The error numbers for what the operating system answered: the sharing rule for refusals and
// the table for critical failures.
#include "channels/channels.h"

namespace quarn {

std::uint16_t Channels::sharing_rule() {
  if (version_.at_least(3, 0)) {
    std::uint8_t ext = os_.extended_error();
    if (ext == platform::extended::sharing_violation || ext == platform::extended::lock_violation) {
      return err::permission_denied;
    }
  }
  return err::path_file_access_error;
}

void Channels::raise_critical(const platform::CriticalFailure& failure, bool printer) {
  namespace crit = platform::critical;
  // A write-protected disk would have the disk reset first; the host has nothing to reset.
  bool sharing = false;
  if (version_.at_least(3, 0)) {
    std::uint8_t ext = os_.extended_error();
    sharing = ext == platform::extended::sharing_violation || ext == platform::extended::lock_violation;
  }
  std::uint16_t number;
  if (sharing || failure.code() == crit::write_protected) {
    number = err::permission_denied;
  } else if (failure.code() == crit::invalid_unit) {
    number = err::device_unavailable;
  } else if (failure.code() == crit::out_of_paper) {
    number = err::out_of_paper;
  } else if (failure.code() == crit::write_fault) {
    number = err::device_fault;
  } else if (failure.disk()) {
    number = failure.code() == crit::not_ready           ? err::disk_not_ready
             : failure.code() == crit::unrecognised_media ? err::disk_media_error
                                                          : err::device_io_error;
  } else {
    number = failure.code() == crit::not_ready ? err::device_timeout : err::device_io_error;
  }
  throw Error(number, {}, printer && !failure.disk());
}

}  // namespace quarn
