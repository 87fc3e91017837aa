// One role of the services (services.h): what is done on a handle once it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/failures.h"
#include "platform/file_id.h"
#include "platform/handle.h"

namespace quarn::platform {

// The size of the files that a DOS file position reaches the end of: 4 GiB. A file that large
// cannot be appended to, and the refusal of a place past it says why in these words.
inline constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << 32;
inline constexpr const char* kPastAPosition = "4 GiB or more, past what a DOS file position reaches";

// What is done on a handle once it is open: its bytes, its place, its device bits, which file it
// is on, its close.
class HandleServices {
 public:
  virtual ~HandleServices() = default;

  // Answers how many bytes were read into `into`, 0 at the end. Refusal invalid_handle for a
  // handle that is not open, access_denied for one that cannot be read (the printer). After a
  // failure the handle stays open and where it stands is unknown.
  virtual std::size_t read(Handle handle, std::uint8_t* into, std::size_t count) = 0;
  // The same request, the bytes read left where the system holds them where it can: answers
  // where they are, `into` or memory of the system's own that stays as it is until the handle is
  // next read, moved or closed; `got` is set to how many were read.
  virtual const std::uint8_t* read_in_place(Handle handle, std::uint8_t* into, std::size_t count, std::size_t& got) = 0;
  // Answers how many bytes were taken, which may be fewer than asked (a full disk). A count of 0
  // cuts the file at the handle's current place. Refusal invalid_handle, access_denied; what a
  // request took before it failed stays taken and is answered as a short count instead.
  virtual std::size_t write(Handle handle, const std::uint8_t* bytes, std::size_t count) = 0;
  // n write requests of one byte each, bytes[0] first, whose counts are not examined (the
  // printer's). `done` counts the requests that have been answered; a request that fails throws
  // as its write would, and `done` then names it. An implementation may serve the requests
  // together as long as each byte meets what its own request would have met.
  virtual void write_each(Handle handle, const std::uint8_t* bytes, std::size_t n, std::size_t& done) {
    for (done = 0; done < n; ++done) write(handle, bytes + done, 1);
  }
  // From the start the offset counts as unsigned, as DOS takes it. A place that 32 bits cannot
  // express (a file of 4 GiB or more) is refused with seek_error, never answered cut short; so is
  // a seek on the printer. Refusal invalid_handle. After a failure the place is unchanged.
  virtual std::uint32_t seek(Handle handle, Origin origin, std::int32_t offset) = 0;
  // Writes out what the handle still holds, makes a written file durable and closes it. The
  // handle is gone afterwards even when the close is refused. Refusal invalid_handle; bytes
  // that could not be written out: Refusal disk_full (a full disk) or a CriticalFailure
  // write_fault.
  virtual void close(Handle handle) = 0;
  // Writes out what the handle still holds and makes a written file durable, as close does; the
  // handle stays open, and what it holds (the file's lock) stays held. Failures as for close,
  // the handle open after them.
  virtual void commit(Handle handle) = 0;
  // The handle's device-information word (device_bits; 0 for a file). Refusal invalid_handle.
  virtual std::uint16_t device_info(Handle handle) = 0;
  // Sets the device's bits (raw mode). Refusal invalid_handle; nothing changes on a failure.
  virtual void set_device_info(Handle handle, std::uint16_t bits) = 0;
  // Whether the handle is redirected to a network (asked on version 3.0 and later only).
  // Refusal invalid_handle.
  virtual bool remote(Handle handle) = 0;
  // Which file the handle is on (all zero for devices and the printer). Refusal invalid_handle.
  virtual FileId file_id(Handle handle) = 0;
  // Where the handle stands in its file: after reads to the end, how far the file reached then.
  // Refusal invalid_handle.
  virtual std::uint64_t position(Handle handle) = 0;
};

// read, for services whose reads can leave their bytes in place: read_in_place, the bytes then
// copied into `into` where they were left elsewhere.
inline std::size_t read_by_copy(HandleServices& handles, Handle handle, std::uint8_t* into, std::size_t count) {
  std::size_t got = 0;
  const std::uint8_t* at = handles.read_in_place(handle, into, count, got);
  if (at != into && got > 0) std::memcpy(into, at, got);
  return got;
}

}  // namespace quarn::platform
