/*
 * Each signal's former disposition is saved as SIG_IGN replaces it, then put back on destruction.
 */
#include "platform/posix/ignored_signals.h"

namespace quarn::platform {

IgnoredSignals::IgnoredSignals(std::initializer_list<int> signals) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : signals) {
    struct sigaction before {};
    sigaction(signal, &ignore, &before);
    saved_.emplace_back(signal, before);
  }
}

IgnoredSignals::~IgnoredSignals() {
  // Backwards, so that a signal listed twice ends with its first saved disposition, not SIG_IGN.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) sigaction(it->first, &it->second, nullptr);
}

}  // namespace quarn::platform
