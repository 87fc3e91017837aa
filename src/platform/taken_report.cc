#include "platform/taken_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/errno_mapping.h"
#include "platform/failure_account.h"
#include "platform/failures.h"
#include "platform/robust_calls.h"

namespace quarn::platform {

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

constexpr const char* kAnotherFiles = "its private name is another file's";
constexpr const char* kNameTaken = "another file took its name meanwhile";

}  // namespace

void TakenReport::refuse(const char* call, const HostName& name, std::uint8_t extended, const std::string& reason,
                         int error) {
  extended_ = extended;
  refuse_as(refusal::access_denied, HostAccount{call, error, paths_.absolute(name), reason});
}

void TakenReport::fail(const char* call, int error, const HostName& name) {
  std::string path = paths_.absolute(name);
  throw_if_critical(error, true, false, call, path);
  if (error == EEXIST) refuse(call, name, refusal::access_denied, kAnotherFiles, error);
  refuse_errno(call, error, path, extended_, is_directory(name.at, parent_of(name.path)));
}

void TakenReport::take(int reader, const HostName& name, const HostName& private_name, std::chrono::milliseconds wait,
                       bool leases) {
  release();
  without_leases_ = false;
  auto deadline = std::chrono::steady_clock::now() + wait;
  struct stat read {};
  // A FIFO or a device never ends, or ends when another program pleases: not a report.
  if (::fstat(reader, &read) != 0) {
    int error = errno;
    refuse("fstat", name, refusal::access_denied, errno_account("fstat", error).reason, error);
  }
  if (!S_ISREG(read.st_mode)) refuse("take_report", name, refusal::access_denied, "not a regular file");
  name_ = name;
  private_ = private_name;
  struct stat there {};
  bool already = ::fstatat(private_.at, private_.path.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
  if (already && !same_file(there, read)) refuse("take_report", private_, refusal::access_denied, kAnotherFiles);
  if (!already) {
    if (int error = rename_keeping(name_, private_); error != 0) fail("rename", error, name_);
    if (::fstatat(private_.at, private_.path.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(there, read)) {
      // The name had come to stand for another file since the report was opened.
      rename_keeping(private_, name_);
      refuse("take_report", name_, extended::sharing_violation, kNameTaken);
    }
  }
  fd_ = robust_openat(private_.at, private_.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0 || ::fstat(fd_, &there) != 0 || !same_file(there, read)) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!already) rename_keeping(private_, name_);
    refuse("take_report", name_, extended::sharing_violation, kNameTaken);
  }
  // Held once no writer has it open; a writer that keeps it open past the bound keeps it.
  auto lease = [&] {
    if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
      hold_ = Hold::lease;
      return true;
    }
    if (errno == EAGAIN) return false;
    // Not the file's owner (EACCES), or a file system that grants none (EINVAL).
    without_leases_ = errno == EINVAL;
    leases = false;
    return true;
  };
  auto lock = [&] {
    if (robust_flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      hold_ = Hold::lock;
      return true;
    }
    return errno != EWOULDBLOCK;  // no locks either: held by nothing
  };
  auto waiting = [&] {
    if (waiting_) waiting_(Wait::writer);
  };
  bool held = !leases || keep_trying(stop_, deadline, true, lease, waiting);
  if (held && !leases) held = keep_trying(stop_, deadline, true, lock, waiting);
  if (!held) {
    give_back();
    if (stop_.requested()) {
      refuse("take_report", name_, extended::sharing_violation, "a stop was asked for while a writer had it open");
    }
    refuse("take_report", name_, extended::sharing_violation,
           "a writer kept it open for more than " + seconds_text(wait));
  }
  end_seen_ = false;
}

bool TakenReport::still_named() const {
  struct stat mine {
  }, named{};
  return ::fstat(fd_, &mine) == 0 && ::fstatat(private_.at, private_.path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(mine, named);
}

void TakenReport::drop(std::chrono::milliseconds wait) {
  if (fd_ < 0) refuse("drop_report", private_, refusal::access_denied, "no report was taken");
  struct stat st {};
  if (::fstat(fd_, &st) != 0) fail("fstat", errno, private_);
  // Bytes that reached it after the reader met its end would go unread.
  if (!end_seen_ || st.st_size != end_ || !still_named()) {
    refuse("drop_report", private_, extended::sharing_violation, "more was written to it after it was read");
  }
  // The owner-write bit is DOS's read-only attribute: a read-only report is read, not deleted.
  if ((st.st_mode & S_IWUSR) == 0) refuse("drop_report", private_, refusal::access_denied, "a read-only file");
  if (::unlinkat(private_.at, private_.path.c_str(), 0) != 0) fail("unlink", errno, private_);
  // Gone on the disk before the run goes on: the archive's journal goes next, and one that went
  // first would, after a power cut, leave the report's lines to be moved a second time.
  sync_parent_directory(private_.at, private_.path);
  // Held still until the run lets go of it: a writer who was already opening it waits for the
  // lease, and what it writes goes into the file just deleted; it is kept for the next run.
  dropped_ = true;
  kept_ = false;
  kept_to_ = st.st_size;
  mode_ = st.st_mode;
  wait_ = wait;
  rescue_if_opened();
}

void TakenReport::rescue_if_opened() noexcept {
  if (hold_ != Hold::lease || ::fcntl(fd_, F_GETLEASE) == F_RDLCK) return;
  ::fcntl(fd_, F_SETLEASE, F_UNLCK);  // the writer goes on
  // It has the file open until it is done; the lease is granted again once it has closed it.
  bool again = keep_trying(stop_, std::chrono::steady_clock::now() + wait_, false,
                           [&] { return ::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0 || errno != EAGAIN; });
  if (!again || ::fcntl(fd_, F_GETLEASE) != F_RDLCK) hold_ = Hold::none;
  // Read straight into memory of its own: a run may have little stack.
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  std::vector<char> rest;
  for (off_t at = kept_to_;;) {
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
  if (rest.empty()) return;
  kept_to_ += static_cast<off_t>(rest.size());
  // A file of its own: the first time a new one (whatever else has the name is not added to),
  // then more of the same.
  int flags =
      kept_ ? O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC : O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int out = robust_openat(private_.at, private_.path.c_str(), flags, mode_ & 07777);
  if (out < 0) return;
  kept_ = true;
  std::size_t done = 0;
  while (done < rest.size()) {
    ssize_t n = robust_write(out, rest.data() + done, rest.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::fsync(out);
  ::close(out);
  sync_parent_directory(private_.at, private_.path);
}

void TakenReport::give_back() noexcept {
  if (fd_ < 0 || dropped_) return;
  if (still_named()) rename_keeping(private_, name_);
  release();
}

void TakenReport::release() noexcept {
  if (fd_ < 0) return;
  if (dropped_) rescue_if_opened();
  if (hold_ == Hold::lease) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
  ::close(fd_);  // the lock goes with it
  fd_ = -1;
  hold_ = Hold::none;
  end_seen_ = false;
  dropped_ = false;
}

}  // namespace quarn::platform
