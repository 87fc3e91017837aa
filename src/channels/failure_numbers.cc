// The system's requests as the channels make them: each refusal and critical failure turned into
// its error number.
#include "channels/channels.h"

namespace quarn {

using platform::CriticalFailure;
using platform::Refusal;

std::uint16_t Channels::sharing_rule() {
  if (version_.at_least(3, 0)) {
    std::uint8_t ext = os_.extended_error();
    if (ext == platform::extended::sharing_violation || ext == platform::extended::lock_violation) {
      return err::permission_denied;
    }
  }
  return err::path_file_access_error;
}

void Channels::raise_critical(const CriticalFailure& failure, bool printer) {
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

// A read, write or close: refused on a character device 57; on a file 61 for a disk that has
// turned out full (a full disk is 61 wherever it is found), else by the sharing rule; a
// critical failure by its table.
template <class Request>
decltype(auto) Channels::transfer(bool device, Request&& request) {
  try {
    return request();
  } catch (const Refusal& r) {
    if (device) throw Error(err::device_io_error);
    throw Error(r.code() == platform::refusal::disk_full ? err::disk_full : sharing_rule());
  } catch (const CriticalFailure& c) {
    raise_critical(c);
  }
}

std::size_t Channels::read_request(platform::Handle handle, std::uint8_t* into, std::size_t n, bool device) {
  return transfer(device, [&] { return os_.read(handle, into, n); });
}

std::size_t Channels::write_request(platform::Handle handle, const std::uint8_t* bytes, std::size_t n, bool device) {
  return transfer(device, [&] { return os_.write(handle, bytes, n); });
}

void Channels::close_request(platform::Handle handle, bool device) {
  transfer(device, [&] { os_.close(handle); });
}

std::uint32_t Channels::seek_request(platform::Handle handle, platform::Origin origin, std::uint32_t offset) {
  try {
    return os_.seek(handle, origin, static_cast<std::int32_t>(offset));
  } catch (const Refusal&) {
    throw Error(err::bad_record_number);
  } catch (const CriticalFailure& c) {
    raise_critical(c);
  }
}

void Channels::close_quietly(platform::Handle handle) noexcept {
  try {
    os_.close(handle);
  } catch (...) {
  }
}

}  // namespace quarn
