// Signals ignored for as long as the object lives; the dispositions they had are given back when
// it goes. Dispositions belong to the whole process: the object that ignored them is the one that
// gives them back, so objects that do so must end in the reverse order of their making.
#pragma once

#include <csignal>
#include <initializer_list>
#include <utility>
#include <vector>

namespace quarn::platform {

class IgnoredSignals {
 public:
  explicit IgnoredSignals(std::initializer_list<int> signals);
  ~IgnoredSignals();
  IgnoredSignals(const IgnoredSignals&) = delete;
  IgnoredSignals& operator=(const IgnoredSignals&) = delete;

 private:
  std::vector<std::pair<int, struct sigaction>> saved_;
};

}  // namespace quarn::platform
