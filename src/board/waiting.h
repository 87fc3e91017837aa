// The live board's waits: for another run that holds the board or the archive, for a writer who
// has the pending report open. Each tries again with growing pauses until its bound, and a stop
// asked for meanwhile ends it.
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/board_services.h"

namespace quarn::board {

// Repeats attempt (which answers whether it is done) until it is done, the wait's bound has
// passed or a stop arrives; answers whether it is done. The services are told once, as the wait
// begins (after the first attempt that was not done).
template <class Attempt>
bool wait_for(platform::BoardServices& board, platform::Wait wait, Attempt&& attempt) {
  using std::chrono::microseconds;
  const auto deadline = std::chrono::steady_clock::now() + board.wait_bound(wait);
  microseconds pause{500};
  for (bool first = true;; first = false) {
    if (attempt()) return true;
    if (first) board.wait_begins(wait);
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || board.stop_requested()) return false;
    auto step = std::min(pause, std::chrono::duration_cast<microseconds>(deadline - now));
    if (board.pause(step)) return false;
    pause = std::min(pause * 2, microseconds{20000});
  }
}

}  // namespace quarn::board
