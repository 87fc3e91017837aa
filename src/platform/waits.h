// The waits of a run for another program: for another run that has the board or the archive,
// or for a writer who has the pending report open. Whoever set the services up may be told as
// each begins.
#pragma once

#include <functional>

namespace quarn::platform {

enum class Wait { board, file, writer };

// Told once as a wait begins, after the first attempt that found the other program still there.
using WaitWatcher = std::function<void(Wait)>;

}  // namespace quarn::platform
