// The waits of a run for another program: for another run that has the board or the archive,
// or for a writer who has the pending report open. Whoever set the services up may be told as
// each begins.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace quarn::platform {

enum class Wait { board, file, writer };

// How long a run waits, unless its services are set otherwise: for another run to let go of the
// board or the archive, and for the writers to close the pending report.
inline constexpr std::chrono::milliseconds kBoardWait{60000};
inline constexpr std::chrono::milliseconds kWriterWait{10000};

// Told once as a wait begins, after the first attempt that found the other program still there.
using WaitWatcher = std::function<void(Wait)>;

// A wait's bound as a person reads it: "60 seconds", "1 second", "0.25 seconds".
inline std::string seconds_text(std::chrono::milliseconds wait) {
  char text[32];
  long long ms = wait.count();
  if (ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%lld second%s", ms / 1000, ms == 1000 ? "" : "s");
  } else {
    std::snprintf(text, sizeof text, "%g seconds", static_cast<double>(ms) / 1000.0);
  }
  return text;
}

}  // namespace quarn::platform
