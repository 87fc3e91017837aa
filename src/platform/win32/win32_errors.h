// What a Win32 error code means to the channel layer: the DOS refusal code, the extended-error
// answer, or a critical failure. Win32 keeps DOS's own numbers for most of them; one table says
// which.
#pragma once

#include <cstdint>
#include <string>

#include "platform/failures.h"

namespace quarn::platform::win32 {

struct ErrorMeaning {
  std::uint8_t refusal;   // the code of the Refusal
  std::uint8_t extended;  // the extended-error answer
  int critical;           // a critical-failure code, or -1 for a plain refusal
};

// `error` is a GetLastError() code; on_create: the request makes an entry.
ErrorMeaning error_meaning(unsigned long error, bool on_create = false);

// The system's own words for a GetLastError() code, on one line.
std::string error_words(unsigned long error);

// What the system said of a failed call: the call, its GetLastError() code and the system's own
// words for it, on the path ("" where the services place it afterwards: a request on a handle).
HostAccount error_account(const char* call, unsigned long error, const std::string& path = {});

// The one way a failed call becomes the services' failure on Windows: throws what the error
// means (a CriticalFailure or a Refusal), after setting `extended`, the call's account kept in it.
[[noreturn]] void refuse(const char* call, unsigned long error, const std::string& path, std::uint8_t& extended,
                         bool on_create = false);

}  // namespace quarn::platform::win32
