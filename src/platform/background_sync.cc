#include "platform/background_sync.h"

#include <fcntl.h>

#include <cerrno>

namespace quarn::platform {

void BackgroundSync::request() noexcept {
  // The whole file: pages already on their way, or clean, are passed over.
  if (::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0) return;
  int error = errno;
  // A file that cannot be synced (a pipe, a device, a read-only file system) is not a failure.
  if (error != EINVAL && error != ESPIPE && error != EROFS && failure_ == 0) failure_ = error;
}

int BackgroundSync::finish() noexcept {
  int failure = failure_;
  failure_ = 0;
  return failure;
}

}  // namespace quarn::platform
