#pragma once

#include <functional>

#include "channels/error.h"

namespace quarn::testing {

// The error number that op raised, or 0 when it completed.
inline int error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

}  // namespace quarn::testing
