// What a Win32 error code means to the channel layer: the DOS refusal code, the extended-error
// answer, or a critical failure. Win32 keeps DOS's own numbers for most of them; one table says
// which.
#pragma once

#include <cstdint>
#include <string>

namespace quarn::platform::win32 {

struct ErrorMeaning {
  std::uint8_t refusal;   // the code of the Refusal
  std::uint8_t extended;  // the extended-error answer
  int critical;           // a critical-failure code, or -1 for a plain refusal
};

// `error` is a GetLastError() code; on_create: the request makes an entry.
ErrorMeaning error_meaning(unsigned long error, bool on_create = false);

// Throws what the error means (a CriticalFailure or a Refusal), after setting `extended`; its
// account names the call, the path and the system's own words for the error.
[[noreturn]] void refuse(unsigned long error, std::uint8_t& extended, bool on_create = false,
                         const std::string& path = {}, const char* call = "");

// The system's own words for a GetLastError() code, on one line.
std::string error_words(unsigned long error);

}  // namespace quarn::platform::win32
