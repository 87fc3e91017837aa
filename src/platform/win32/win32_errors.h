// What a Win32 error code means to the channel layer: the DOS refusal code, the extended-error
// answer, or a critical failure. Win32 keeps DOS's own numbers for most of them; one table says
// which.
#pragma once

#include <cstdint>

namespace quarn::platform::win32 {

struct ErrorMeaning {
  std::uint8_t refusal;   // the code of the Refusal
  std::uint8_t extended;  // the extended-error answer
  int critical;           // a critical-failure code, or -1 for a plain refusal
};

// `error` is a GetLastError() code; on_create: the request makes an entry.
ErrorMeaning error_meaning(unsigned long error, bool on_create = false);

// Throws what the error means (a CriticalFailure or a Refusal), after setting `extended`.
[[noreturn]] void refuse(unsigned long error, std::uint8_t& extended, bool on_create = false);

}  // namespace quarn::platform::win32
