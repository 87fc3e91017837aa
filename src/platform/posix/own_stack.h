// The run with a stack of a size of its own: a process started under a small stack limit (ulimit
// -s 64) runs it on a thread of its own, and still has room for the print scheduler's library,
// whose requests need more than that. The stop signals (SIGTERM, SIGHUP) are held back on the process's own
// thread first, so that only the run's thread meets them.
#pragma once

#include <cstddef>
#include <functional>

namespace quarn::platform {

// Runs body on a thread whose stack has `bytes`, and answers what it answered; runs it here where
// the process's stack may grow that far (its limit, ulimit -s, is as large), or where no thread
// can be made.
int run_on_own_stack(const std::function<int()>& body, std::size_t bytes = std::size_t{8} << 20);

}  // namespace quarn::platform
