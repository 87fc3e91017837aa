/*
 * Wraps one ReadFile call as a signed count, so that a pipe whose writer has gone ends the data
 * rather than failing.
 */
#include "platform/win32/win32_read_ahead.h"

#include <windows.h>

namespace quarn::platform::win32 {

std::ptrdiff_t HandleRead::operator()(std::uint8_t* into, std::size_t count) const {
  DWORD got = 0;
  if (ReadFile(static_cast<HANDLE>(handle), into, static_cast<DWORD>(count), &got, nullptr)) return got;
  DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  SetLastError(error);
  return -1;
}

}  // namespace quarn::platform::win32
