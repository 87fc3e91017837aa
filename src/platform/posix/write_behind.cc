#include "platform/posix/write_behind.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/failure_account.h"
#include "platform/failures.h"
#include "platform/posix/errno_mapping.h"
#include "platform/posix/robust_calls.h"

namespace quarn::platform {

namespace {
// How much written data may wait in the page cache before a background sync is asked for: each
// sync also writes the file's metadata and flushes the disk's cache, which cost more than the data
// when asked often.
constexpr std::size_t kSyncStep = 4 << 20;
constexpr off_t kReserveAhead = 1 << 20;
}  // namespace

bool WriteBehind::take(const std::uint8_t* bytes, std::size_t count) {
  // A request that goes on from the one before, into room both held and set aside, is its copy.
  bool continues = held_ != 0 && count <= kSize - held_ && start_ >= reserved_from_ &&
                   start_ + static_cast<off_t>(held_ + count) <= reserved_to_ && !fault_;
  if (!continues && !make_room(count)) return false;
  std::memcpy(room_.data() + held_, bytes, count);
  held_ += count;
  return true;
}

bool WriteBehind::make_room(std::size_t count) {
  if (fault_ || direct_ || count > kSize) {
    flush();
    return false;
  }
  if (held_ + count > kSize) write_out();
  if (held_ == 0) {
    start_ = place_ >= 0 ? place_ : ::lseek(fd_, 0, SEEK_CUR);
    if (start_ < 0) return false;
  }
  off_t at = start_ + static_cast<off_t>(held_);
  auto end = at + static_cast<off_t>(count);
  if ((at < reserved_from_ || end > reserved_to_) && !reserve(at, count)) {
    flush();
    return false;
  }
  place_ = -1;  // known again once what is held has been written
  if (!sync_) {
    // The room, all of it touched, is made at the first request taken in, so that the memory a
    // run takes does not depend on how much it writes; the thread that syncs starts with the
    // first sync asked for, which a file of less than a sync's step never needs.
    room_.resize(kSize);
    sync_ = std::make_unique<BackgroundSync>(fd_);
  }
  return true;
}

bool WriteBehind::reserve(off_t at, std::size_t count) {
  off_t need = at + static_cast<off_t>(count);
  off_t most = std::numeric_limits<off_t>::max();
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    most = static_cast<off_t>(limit.rlim_cur);
    if (need > most) return false;
  }
  // Room well ahead, so that it is seldom asked for; near a full disk, room for the rest of the
  // piece that begins at start_.
  for (off_t end : {at + kReserveAhead, std::max(start_ + static_cast<off_t>(kSize), need)}) {
    end = std::min(std::max(end, need), most);
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, at, end - at) == 0) {
      reserved_from_ = at;
      reserved_to_ = end;
      furthest_reserved_ = std::max(furthest_reserved_, end);
      return true;
    }
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      direct_ = true;
      return false;
    }
  }
  return false;
}

void WriteBehind::flush() {
  write_out();
  place_ = -1;  // the request that follows may move the handle's place
}

void WriteBehind::write_out() {
  if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
  std::size_t done = 0;
  while (done < held_) {
    ssize_t n = robust_write(fd_, room_.data() + done, held_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      int error = n < 0 ? errno : EIO;
      held_ = 0;
      throw_late_write_failure(error, true);
    }
  }
  held_ = 0;
  place_ = start_ + static_cast<off_t>(done);
  unsynced_ += done;
  if (unsynced_ >= kSyncStep) {
    unsynced_ = 0;
    sync_->start();
    sync_->request();
  }
}

void WriteBehind::settle() noexcept {
  fault_ = held([this] { flush(); });
}

void WriteBehind::release() noexcept {
  struct stat st {};
  if (furthest_reserved_ == 0 || ::fstat(fd_, &st) != 0 || furthest_reserved_ <= st.st_size) return;
  // Some file systems free the room past the end only on a hole punched there, others only on
  // a cut at the end.
  ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, furthest_reserved_ - st.st_size);
  if (::ftruncate(fd_, st.st_size) != 0) return;
  furthest_reserved_ = 0;
  reserved_from_ = reserved_to_ = 0;
}

}  // namespace quarn::platform
