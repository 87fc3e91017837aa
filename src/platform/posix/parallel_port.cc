// The parallel-port route, through the Linux printer driver.
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/failure_account.h"
#include "platform/failures.h"
#include "platform/posix/errno_mapping.h"
#include "platform/posix/printer_port.h"
#include "platform/posix/robust_calls.h"
#include "platform/printer_services.h"

namespace quarn::platform {

namespace {

// A port that is not there: why there is no print queue either, and that.
std::string no_port(const std::string& no_queue) { return no_queue + ", and there is no parallel port"; }
constexpr const char* kNotAPort = "not a printer port";

class ParallelPort final : public PrinterPort {
 public:
  ParallelPort(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    // By default the driver retries a stuck printer for ever; have it report the error instead.
    // The setting belongs to the device, not to this handle, so the old one is given back.
    int flags = 0;
    if (ioctl(fd_, LPGETFLAGS, &flags) == 0) {
      had_abort_ = (flags & LP_ABORT) != 0;
      changed_abort_ = ioctl(fd_, LPABORT, 1) == 0;
    }
  }
  ~ParallelPort() override { finish(); }

  bool remote() const override { return false; }

  std::optional<HostAccount> finish() noexcept override {
    if (fd_ < 0) return std::nullopt;
    if (changed_abort_) ioctl(fd_, LPABORT, had_abort_ ? 1 : 0);
    ::close(fd_);
    fd_ = -1;
    return std::nullopt;  // every byte was written by itself
  }

 private:
  // No window is offered: every byte is a write of its own, so that a printer fault shows at
  // the byte that met it.
  void overflow(std::uint8_t byte) override {
    ssize_t n = robust_write(fd_, &byte, 1);
    if (n == 1) return;
    int error = n < 0 ? errno : 0;
    int status = -1;
    if (error == EIO && ioctl(fd_, LPGETSTATUS, &status) != 0) status = -1;
    throw CriticalFailure(
        parallel_port_failure(error, status), false,
        error != 0 ? errno_account("write", error, path_) : HostAccount{"write", 0, path_, "the printer took nothing"});
  }

  int fd_;
  std::string path_;
  bool had_abort_ = false;
  bool changed_abort_ = false;
};

}  // namespace

std::unique_ptr<PrinterPort> open_parallel_port(const std::string& path, const std::string& no_queue) {
  int fd = robust_open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    HostAccount account = errno_account("open", errno, path);
    if (account.error == ENOENT) account.reason = no_port(no_queue);
    refuse_as(refusal::access_denied, account);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    HostAccount account = errno_account("fstat", errno, path);
    ::close(fd);
    refuse_as(refusal::access_denied, account);
  }
  if (!S_ISCHR(st.st_mode)) {
    ::close(fd);
    refuse_as(refusal::access_denied, HostAccount{"open", 0, path, kNotAPort});
  }
  // Opened without blocking so that a busy port refuses at once; the writes themselves wait.
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return std::make_unique<ParallelPort>(fd, path);
}

PrinterLook look_parallel_port(const std::string& path, const std::string& no_queue) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int error = errno;
    return PrinterLook{path, false, error == ENOENT ? no_port(no_queue) : errno_account("stat", error).reason};
  }
  if (!S_ISCHR(st.st_mode)) return PrinterLook{path, false, kNotAPort};
  if (::access(path.c_str(), W_OK) != 0) return PrinterLook{path, false, errno_account("access", errno).reason};
  return PrinterLook{path, true, ""};
}

}  // namespace quarn::platform
