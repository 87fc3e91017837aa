// Write-behind for a regular file, as a disk cache does it: write requests are gathered and reach
// the file in large pieces. A request is taken in only where the file system has already set
// aside the room it needs and the size limit allows it, so that a full disk still answers the
// very request that meets it: otherwise what is held goes out first and the request goes to the
// file itself. What has been written is made durable in the background as the file grows.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/posix/background_sync.h"

namespace quarn::platform {

class WriteBehind {
 public:
  // Large pieces cost the host less than their number of bytes in smaller ones would: fewer
  // calls, and larger pages in its cache.
  static constexpr std::size_t kSize = std::size_t{256} * 1024;

  explicit WriteBehind(int fd) : fd_(fd) {}

  // Whether the request was taken in. When it was not, nothing is held any more and the request
  // is the caller's to make. A flush that fails throws (see flush).
  bool take(const std::uint8_t* bytes, std::size_t count);

  // Writes out what is held, at the handle's place. A file that will not take it, which the room
  // set aside makes rare, throws, the rest of what was held dropped: a full disk the Refusal
  // disk_full, anything else a write fault (CriticalFailure).
  void flush();
  // A flush where nothing can be answered (a request on another handle): a failure is kept, and
  // the next flush throws it.
  void settle() noexcept;

  // Gives back the room set aside past the file's end; for a close or a cut. Never throws.
  void release() noexcept;
  // Stops making the written data durable in the background, for the close's own sync; answers
  // the errno of a background sync that failed, else 0.
  int stop_syncing() noexcept { return sync_ ? sync_->finish() : 0; }

 private:
  // Makes room for a request that does not simply go on from the one before: what is held
  // written out where the piece is full, its place and the room set aside found. False: not
  // taken in (nothing is held then).
  bool make_room(std::size_t count);
  bool reserve(off_t at, std::size_t count);
  void write_out();

  int fd_;
  std::vector<std::uint8_t> room_;  // kSize bytes, all touched, from the first request taken in
  std::size_t held_ = 0;            // the bytes held, from the start of room_
  off_t start_ = 0;                 // the file offset of the first byte held
  off_t place_ = -1;                // the handle's place after a write-out of ours; -1: to be asked
  off_t reserved_from_ = 0;         // the room set aside: [reserved_from_, reserved_to_)
  off_t reserved_to_ = 0;
  off_t furthest_reserved_ = 0;  // for giving the room back
  std::size_t unsynced_ = 0;     // written since the last background sync was asked for
  std::unique_ptr<BackgroundSync> sync_;
  bool direct_ = false;       // the file system sets no room aside: every request goes to the file
  std::exception_ptr fault_;  // what a settle met
};

}  // namespace quarn::platform
