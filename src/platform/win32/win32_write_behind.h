// Write-behind for a regular file over a Win32 handle, as a disk cache does it: write requests
// are gathered and reach the file in large pieces through WriteFile, at the handle's place.
// Windows has no way to set room aside that tells a full disk at the very request (an allocation
// size is not promised room on every file system), so a disk that fills is met as the gathered
// bytes go out: at a later request on the handle, or at its close, and reported then as a full
// disk (the Refusal disk_full), anything else as a write fault, as the POSIX build reports a
// write-out that fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace quarn::platform::win32 {

class Win32WriteBehind {
 public:
  // As the POSIX build's: large pieces cost the system less than their bytes in small ones.
  static constexpr std::size_t kSize = std::size_t{256} * 1024;

  // write: what writes bytes out, given the handle, WriteFile by default (a test puts a failing
  // one in its place, its own object for the handle): answers whether it succeeded, with the
  // bytes taken in `done` and the error for GetLastError.
  using Write = bool (*)(void* handle, const std::uint8_t* bytes, std::size_t count, unsigned long& done);
  explicit Win32WriteBehind(void* handle, Write write = nullptr);

  // Whether the request was taken in; when it was not (larger than the room), what was held has
  // gone out first and the request is the caller's to make. A write-out that fails throws.
  bool take(const std::uint8_t* bytes, std::size_t count);
  // Writes out what is held, at the handle's place. A file that will not take it throws, the
  // rest of what was held dropped: a full disk the Refusal disk_full, anything else a write fault
  // (CriticalFailure).
  void flush();
  // A flush where nothing can be answered (a request on another handle): a failure is kept, and
  // the next flush throws it.
  void settle() noexcept;
  bool holding() const { return !held_.empty(); }

 private:
  void* handle_;
  Write write_;
  std::vector<std::uint8_t> held_;
  std::exception_ptr fault_;  // what a settle met
};

}  // namespace quarn::platform::win32
