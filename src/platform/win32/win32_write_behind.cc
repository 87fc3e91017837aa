#include "platform/win32/win32_write_behind.h"

#include <windows.h>

#include <utility>

#include "platform/failure_account.h"
#include "platform/failures.h"
#include "platform/win32/win32_errors.h"

namespace quarn::platform::win32 {

namespace {

bool write_file(void* handle, const std::uint8_t* bytes, std::size_t count, unsigned long& done) {
  DWORD n = 0;
  BOOL ok = WriteFile(static_cast<HANDLE>(handle), bytes, static_cast<DWORD>(count), &n, nullptr);
  done = n;
  return ok != 0;
}

}  // namespace

Win32WriteBehind::Win32WriteBehind(void* handle, Write write) : handle_(handle), write_(write ? write : write_file) {}

bool Win32WriteBehind::take(const std::uint8_t* bytes, std::size_t count) {
  if (fault_ || count > kSize) {
    flush();
    return false;
  }
  if (held_.size() + count > kSize) flush();
  // The room, all of it, at the first request taken in, so that the memory a run takes does not
  // depend on how much it writes.
  if (held_.capacity() < kSize) held_.reserve(kSize);
  held_.insert(held_.end(), bytes, bytes + count);
  return true;
}

void Win32WriteBehind::flush() {
  if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
  std::size_t done = 0;
  while (done < held_.size()) {
    unsigned long n = 0;
    bool ok = write_(handle_, held_.data() + done, held_.size() - done, n);
    done += n;
    if (ok && n > 0) continue;
    // Nothing more taken: a disk that filled reports itself so, or with a count that stops.
    DWORD error = ok ? ERROR_DISK_FULL : GetLastError();
    held_.clear();
    HostAccount account = error_account("WriteFile", error);
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) refuse_as(refusal::disk_full, account);
    throw CriticalFailure(critical::write_fault, true, account);
  }
  held_.clear();
}

void Win32WriteBehind::settle() noexcept {
  fault_ = held([this] { flush(); });
}

}  // namespace quarn::platform::win32
