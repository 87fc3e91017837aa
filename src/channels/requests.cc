// The system's requests as the channels make them: each refusal and critical failure turned into
// its error number.
#include "channels/requests.h"

namespace quarn {

using platform::CriticalFailure;
using platform::Refusal;

std::uint16_t Requests::sharing_rule() const {
  if (version_.at_least(3, 0)) {
    std::uint8_t ext = files_.extended_error();
    if (ext == platform::extended::sharing_violation || ext == platform::extended::lock_violation) {
      return err::permission_denied;
    }
  }
  return err::path_file_access_error;
}

std::uint16_t Requests::create_refused() const {
  bool directory_full = !version_.at_least(3, 0) || files_.extended_error() == platform::extended::cannot_make_entry;
  return directory_full ? err::too_many_files : err::path_file_access_error;
}

void Requests::raise_critical(const CriticalFailure& failure, bool printer) const {
  namespace crit = platform::critical;
  // A write-protected disk would have the disk reset first; the host has nothing to reset.
  bool sharing = false;
  if (version_.at_least(3, 0)) {
    std::uint8_t ext = files_.extended_error();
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
    number = failure.code() == crit::not_ready            ? err::disk_not_ready
             : failure.code() == crit::unrecognised_media ? err::disk_media_error
                                                          : err::device_io_error;
  } else {
    number = failure.code() == crit::not_ready ? err::device_timeout : err::device_io_error;
  }
  throw Error(number, {}, printer && !failure.disk()).because(failure.account());
}

void Requests::refuse_on_board(const Refusal& refusal) const {
  std::uint16_t number = err::path_file_access_error;
  switch (refusal.code()) {
    case platform::refusal::file_not_found: number = err::file_not_found; break;
    case platform::refusal::path_not_found: number = err::path_not_found; break;
    // A full disk is 61 wherever it is found; a directory that cannot take another entry is 67,
    // as for any file made there.
    case platform::refusal::disk_full: number = err::disk_full; break;
    case platform::refusal::access_denied:
      number = version_.at_least(3, 0) && files_.extended_error() == platform::extended::cannot_make_entry
                   ? err::too_many_files
                   : sharing_rule();
      break;
    default: break;
  }
  throw Error(number).because(refusal.account());
}

// A read, write or close: refused on a character device 57; on a file 61 for a disk that has
// turned out full (a full disk is 61 wherever it is found), else by the sharing rule; a
// critical failure by its table.
template <class Request>
decltype(auto) Requests::transfer(bool device, Request&& request) const {
  try {
    return request();
  } catch (const Refusal& r) {
    if (device) throw Error(err::device_io_error).because(r.account());
    throw Error(r.code() == platform::refusal::disk_full ? err::disk_full : sharing_rule()).because(r.account());
  } catch (const CriticalFailure& c) {
    raise_critical(c);
  }
}

std::size_t Requests::read(platform::Handle handle, std::uint8_t* into, std::size_t n, bool device) const {
  return transfer(device, [&] { return handles_.read(handle, into, n); });
}

const std::uint8_t* Requests::read_in_place(platform::Handle handle, std::uint8_t* into, std::size_t n, bool device,
                                            std::size_t& got) const {
  return transfer(device, [&] { return handles_.read_in_place(handle, into, n, got); });
}

std::size_t Requests::write(platform::Handle handle, const std::uint8_t* bytes, std::size_t n, bool device) const {
  return transfer(device, [&] { return handles_.write(handle, bytes, n); });
}

void Requests::close(platform::Handle handle, bool device) const {
  transfer(device, [&] { handles_.close(handle); });
}

void Requests::commit(platform::Handle handle, bool device) const {
  transfer(device, [&] { handles_.commit(handle); });
}

std::uint32_t Requests::seek(platform::Handle handle, platform::Origin origin, std::uint32_t offset) const {
  try {
    return handles_.seek(handle, origin, static_cast<std::int32_t>(offset));
  } catch (const Refusal& r) {
    throw Error(err::bad_record_number).because(r.account());
  } catch (const CriticalFailure& c) {
    raise_critical(c);
  }
}

platform::FileId Requests::file_id(platform::Handle handle) const {
  try {
    return handles_.file_id(handle);
  } catch (const Refusal& r) {
    throw Error(sharing_rule()).because(r.account());
  } catch (const CriticalFailure& c) {
    raise_critical(c);
  }
}

void Requests::close_quietly(platform::Handle handle) const noexcept {
  try {
    handles_.close(handle);
  } catch (...) {
  }
}

}  // namespace quarn
