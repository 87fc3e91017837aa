// Waiting for a condition, never for a fixed time: each wait polls what it waits for, with a
// bound that only a broken program reaches, however busy the machine is.
#pragma once

#include <chrono>
#include <functional>

namespace quarn::testing {

using namespace std::chrono_literals;

// How long a condition wait waits at most: far beyond what a run takes on a busy machine.
inline constexpr std::chrono::milliseconds kPatience = 120s;

// Polls `done` until it answers true; false if `most` passed first.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds most = kPatience);

}  // namespace quarn::testing
