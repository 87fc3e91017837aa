// The live board's locks, the pending report's hold and the waits over Win32: LockFileEx on the
// lock files, with the mark by which a run that holds one is seen without taking it; a second
// handle on the report that shares no writing; pauses that a stop cuts short.
#include <windows.h>

#include <algorithm>

#include "platform/win32/win32_printer.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_services_internal.h"

namespace quarn::platform::win32 {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The mark of a lock held: it shares everything but deleting, which only a look asks for.
constexpr DWORD kMarkShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A look that meets a sharing violation is gone again at once: the mark is asked for again a
// few times, a millisecond apart.
constexpr int kMarkTries = 50;

}  // namespace

bool Win32Services::try_lock(Handle handle) {
  handles_.settle_behind();
  OpenHandle& h = handles_.entry(handle, "try_lock");
  if (h.printer || !h.regular || !h.handle) return true;  // a device is nobody's to share
  if (h.locked) return true;
  OVERLAPPED whole{};
  if (!LockFileEx(as_handle(h.handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    DWORD error = GetLastError();
    return error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING;  // no locks here: it goes on unlocked
  }
  h.locked = true;
  for (int tries = 0; tries < kMarkTries; ++tries) {
    HANDLE mark = ReOpenFile(as_handle(h.handle), FILE_READ_DATA, kMarkShare, 0);
    if (mark != INVALID_HANDLE_VALUE) {
      h.mark = mark;
      break;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(1);
  }
  return true;
}

std::optional<LockHolder> Win32Services::lock_holder(const std::string& name, const Beside& beside) {
  handles_.settle_behind();
  const std::wstring place = place_of(name, beside);
  if (place.empty()) return std::nullopt;
  // Asking to delete it meets the mark's sharing, and takes nothing: the handle is gone at once.
  HANDLE look =
      CreateFileW(place.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (look != INVALID_HANDLE_VALUE) {
    CloseHandle(look);
    return std::nullopt;
  }
  if (GetLastError() != ERROR_SHARING_VIOLATION) return std::nullopt;
  return LockHolder{};
}

bool Win32Services::hold_report(Handle held) {
  handles_.settle_behind();
  OpenHandle& h = handles_.entry(held, "hold_report");
  if (h.printer || !h.regular || !h.handle) return true;
  if (h.hold) return true;
  HANDLE hold = ReOpenFile(as_handle(h.handle), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, 0);
  if (hold == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;  // nothing to hold it with
  h.hold = hold;
  return true;
}

void Win32Services::let_go_report(Handle held, std::uint64_t, const std::string&, const Beside&) {
  OpenHandle* h = handles_.find(held);
  if (h == nullptr || !h->hold) return;
  CloseHandle(as_handle(h->hold));
  h->hold = nullptr;
}

bool Win32Services::pause(std::chrono::microseconds time) {
  using std::chrono::steady_clock;
  const auto until = steady_clock::now() + time;
  // The stop comes on a thread of Windows's own, as a flag: looked at every few milliseconds.
  while (!events_.stop_requested()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - steady_clock::now()).count();
    if (left <= 0) return false;
    Sleep(static_cast<DWORD>(std::min<long long>(left, 10)));
  }
  return true;
}

std::chrono::milliseconds Win32Services::wait_bound(Wait wait) {
  return wait == Wait::writer ? options_.writer_wait : options_.board_wait;
}

void Win32Services::wait_begins(Wait wait) {
  if (options_.waiting) options_.waiting(wait);
}

}  // namespace quarn::platform::win32
