#include "platform/posix/report_hold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "platform/posix/robust_calls.h"

namespace quarn::platform {

bool ReportHold::hold(int reader, bool leases) {
  if (fd_ < 0) {
    fd_ = ::fcntl(reader, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return true;  // nothing to hold it with: as where nothing holds it
    kind_ = Kind::none;
    without_leases_ = false;
  }
  if (kind_ != Kind::none) return true;
  if (leases) {
    if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
      kind_ = Kind::lease;
      return true;
    }
    if (errno == EAGAIN) return false;
    // Not the file's owner (EACCES), or a file system that grants none (EINVAL): the lock.
    without_leases_ = errno == EINVAL;
  }
  if (robust_flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    kind_ = Kind::lock;
    return true;
  }
  return errno != EWOULDBLOCK;  // no locks either: held by nothing
}

void ReportHold::let_go(const HostName* keep_as, std::uint64_t read_to, std::chrono::milliseconds wait) noexcept {
  if (fd_ < 0) return;
  struct stat st {};
  bool deleted = ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
  if (deleted && keep_as != nullptr && kind_ == Kind::lease && ::fcntl(fd_, F_GETLEASE) != F_RDLCK) {
    keep_late_bytes(*keep_as, read_to, wait);
  }
  if (kind_ == Kind::lease) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
  ::close(fd_);  // the lock goes with it
  fd_ = -1;
  kind_ = Kind::none;
}

void ReportHold::keep_late_bytes(const HostName& keep_as, std::uint64_t read_to,
                                 std::chrono::milliseconds wait) noexcept {
  const auto from = static_cast<off_t>(read_to);
  ::fcntl(fd_, F_SETLEASE, F_UNLCK);  // the writer goes on
  // It has the file open until it is done; the lease is granted again once it has closed it.
  keep_trying(stop_, std::chrono::steady_clock::now() + wait, false,
              [&] { return ::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0 || errno != EAGAIN; });
  // Read straight into memory of its own: a run may have little stack.
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  std::vector<char> rest;
  for (off_t at = std::max<off_t>(from, 0);;) {
    std::size_t had = rest.size();
    try {
      rest.resize(had + kPiece);
    } catch (const std::bad_alloc&) {
      rest.resize(had);
      break;
    }
    ssize_t n = robust_pread(fd_, rest.data() + had, kPiece, at);
    rest.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) break;
    at += n;
  }
  if (rest.empty() || !keep_as.reachable()) return;
  struct stat st {};
  mode_t mode = ::fstat(fd_, &st) == 0 ? st.st_mode & 07777 : 0644;
  // A file of its own: whatever else has the name is not added to.
  int out = robust_openat(keep_as.at, keep_as.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) return;
  std::size_t done = 0;
  while (done < rest.size()) {
    ssize_t n = robust_write(out, rest.data() + done, rest.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::fsync(out);
  ::close(out);
  sync_parent_directory(keep_as.at, keep_as.path);
}

}  // namespace quarn::platform
