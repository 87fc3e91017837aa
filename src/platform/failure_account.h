// What a failure of the services carries for whoever reads or debugs it, on both systems: a
// Refusal made from the account of what failed, a request on a handle run so that a failure
// that names no file names the handle's, and a failure held to be answered later.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/failures.h"

namespace quarn::platform {

// The refusal `code`, with the account kept whole: the host call (or, for a rule of the services'
// own, the request) that refused, its error (0 for such a rule), the host path and the reason.
[[noreturn]] inline void refuse_as(std::uint8_t code, const HostAccount& account) {
  throw Refusal(code, account.call, account.error, account.path, account.reason);
}

// Runs the request; a Refusal or CriticalFailure that names no file is given `path`.
template <class Request>
decltype(auto) placed(const std::string& path, Request&& request) {
  try {
    return request();
  } catch (Refusal& r) {
    r.place(path);
    throw;
  } catch (CriticalFailure& c) {
    c.place(path);
    throw;
  }
}

// Runs the request, a Refusal or CriticalFailure that it throws kept rather than thrown: answers
// the failure, to be thrown when it can be answered, or nullptr.
template <class Request>
std::exception_ptr held(Request&& request) {
  try {
    request();
  } catch (const Refusal&) {
    return std::current_exception();
  } catch (const CriticalFailure&) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace quarn::platform
