// Opening a channel's file: the open, and after a refusal the file made or the error number that
// the refusal means in the channel's mode.
#include "channels/file_opening.h"

namespace quarn {

namespace {

using platform::Access;
using platform::CriticalFailure;
using platform::Refusal;
namespace refusal = platform::refusal;

// A refusal's own account for an error that the channels' rules chose and that names none.
template <class Request>
platform::Handle accounted(const Refusal& r, Request&& request) {
  // request picks the error that r means in the mode. The system's account of r is added when that
  // error carries neither a call nor a reason, so the cause is not lost; an error that already
  // tells one of them keeps its own.
  try {
    return request();
  } catch (Error& e) {
    if (e.account().call.empty() && e.account().reason.empty()) e.because(r.account());
    throw;
  }
}

// The access that a channel's mode opens its file for.
Access access_for(Mode mode) {
  // Appending asks for reading too, because the file's tail is read to find where writing starts.
  switch (mode) {
    case Mode::read: return Access::read;
    case Mode::write: return Access::write;
    case Mode::append: return Access::read_write;
  }
  // Reached by a value outside the three modes alone, since the switch returns for each of them.
  return Access::read;
}

}  // namespace

platform::Handle FileOpening::open(const std::string& canonical, Mode mode, bool& made) {
  return open_as(canonical, mode, made, false);
}

void FileOpening::probe(const std::string& canonical, Mode mode) {
  bool made = false;
  open_as(canonical, mode, made, true);
}

platform::Handle FileOpening::open_as(const std::string& canonical, Mode mode, bool& made, bool probing) {
  try {
    // A refusal of this first request need not end in an error: after_refusal may still return a
    // handle, as when a missing file is made for writing.
    return request(canonical, access_for(mode), probing);
  } catch (const Refusal& r) {
    return accounted(r, [&] { return after_refusal(canonical, mode, r.code(), made, probing); });
  } catch (const CriticalFailure& c) {
    // Nothing is returned after this call, so raise_critical has to leave by throwing.
    requests_.raise_critical(c);
  }
}

platform::Handle FileOpening::request(const std::string& canonical, Access access, bool probing) {
  if (!probing) return files_.open(canonical, access);
  files_.probe(canonical, access);
  // No handle exists after a probe. The -1 keeps after_refusal from closing one, and probe drops
  // the result.
  return -1;
}

platform::Handle FileOpening::open_device(const char* host, Mode mode) {
  try {
    return files_.open(host, access_for(mode));
  } catch (const Refusal& r) {
    throw Error(err::device_unavailable).because(r.account());
  } catch (const CriticalFailure& c) {
    throw Error(err::device_unavailable).because(c.account());
  }
}

platform::Handle FileOpening::open_to_put_back(const std::string& canonical) {
  try {
    return files_.open(canonical, Access::read_write);
  } catch (const Refusal& r) {
    // Unlike open, this makes no missing file: there would be nothing in it to put back.
    std::uint16_t number = r.code() == refusal::path_not_found   ? err::path_not_found
                           : r.code() == refusal::file_not_found ? err::file_not_found
                           : r.code() == refusal::access_denied  ? requests_.sharing_rule()
                                                                 : err::path_file_access_error;
    throw Error(number).because(r.account()).concerning(canonical);
  } catch (const CriticalFailure& c) {
    requests_.raise_critical(c);
  }
}

std::uint16_t FileOpening::device_bits(platform::Handle handle) const {
  try {
    // Either kind of failure ends in 0. With no bits set, file_channel_on goes on as for a plain
    // file instead of failing the opening.
    return handles_.device_info(handle);
  } catch (const Refusal&) {
  } catch (const CriticalFailure&) {
  }
  return 0;
}

void FileOpening::set_raw_mode(platform::Handle handle, std::uint16_t bits, const std::string& canonical) const {
  try {
    // The new bits are derived from those passed in, so the caller must have read them with
    // device_bits first. Whatever is thrown here, of any type, becomes error 57.
    handles_.set_device_info(handle, with_raw_mode(bits));
  } catch (...) {
    throw Error(err::device_io_error).concerning(canonical, "the device refused raw mode");
  }
}

// Throws the number that code means in this mode, or returns what a further request gives. The
// errors thrown bare here get their account from accounted, around the calls in open_as and
// create.
platform::Handle FileOpening::after_refusal(const std::string& canonical, Mode mode, std::uint8_t code, bool& made,
                                            bool probing) {
  switch (code) {
    case refusal::path_not_found: throw Error(err::path_not_found);
    case refusal::too_many_open_files: throw Error(err::too_many_files);
    case refusal::file_not_found:
      if (mode == Mode::read) throw Error(err::file_not_found);
      return create(canonical, mode, made, probing);
    case refusal::access_denied:
      if (mode != Mode::append) throw Error(requests_.sharing_rule());
      // Appending needs to read the file: one that opens only for writing is refused.
      try {
        // This second request tells two causes apart. If writing alone is granted, reading was
        // what the system refused, and the error is 75; if it is denied as well, the sharing rule
        // gives the number.
        platform::Handle written = request(canonical, Access::write, probing);
        if (written >= 0) requests_.close_quietly(written);
        throw Error(err::path_file_access_error).concerning(canonical, "it can be written but not read");
      } catch (const Refusal& again) {
        if (again.code() == refusal::access_denied) throw Error(requests_.sharing_rule()).because(again.account());
        // The code is not access_denied here, so this call cannot re-enter the case it stands in.
        // If the file vanished between the two requests, for example, file_not_found leads on to
        // create.
        return after_refusal(canonical, mode, again.code(), made, probing);
      } catch (const CriticalFailure& c) {
        requests_.raise_critical(c);
      }
    default:
      throw Error(mode == Mode::read    ? err::file_not_found
                  : mode == Mode::write ? err::too_many_files
                                        : err::path_file_access_error);
  }
}

platform::Handle FileOpening::create(const std::string& canonical, Mode mode, bool& made, bool probing) {
  // The number for refusals that have no meaning of their own below; it matches what
  // after_refusal's default gives for writing and appending.
  std::uint16_t other = mode == Mode::write ? err::too_many_files : err::path_file_access_error;
  try {
    if (probing) {
      files_.probe_create(canonical);
      // Set although nothing was made; probe passes a local variable for it and ignores the value.
      made = true;
      return -1;  // a file made new opens in any mode
    }
    platform::Handle created = files_.create(canonical);
    // Set before the close, so that the file counts as made even if closing it fails.
    made = true;
    // A made file is open for writing alone: it is opened again below, in the channel's mode.
    handles_.close(created);
  } catch (const Refusal& r) {
    if (r.code() == refusal::access_denied) {
      throw Error(requests_.create_refused()).because(r.account());
    }
    throw Error(r.code() == refusal::file_not_found ? err::file_not_found : other).because(r.account());
  } catch (const CriticalFailure& c) {
    requests_.raise_critical(c);
  }
  try {
    return files_.open(canonical, access_for(mode));
  } catch (const Refusal& r) {
    return accounted(r, [&]() -> platform::Handle {
      // The new file may be refused in the channel's mode, as when appending may not read it;
      // after_refusal then finds the number. Probing is false because a probe has already returned
      // above.
      if (r.code() == refusal::access_denied) return after_refusal(canonical, mode, r.code(), made, false);
      throw Error(r.code() == refusal::file_not_found ? err::file_not_found : other);
    });
  } catch (const CriticalFailure& c) {
    requests_.raise_critical(c);
  }
}

}  // namespace quarn
