// quarn --check: what a run in this board would do, and whether it would go through, found
// without touching anything: no file is made, opened for writing, renamed or locked, and nothing
// is printed. It names the board's directory, the pending report (or the one an earlier run
// took), the archive and the log by their host names, whether another run has the board, and
// the printer a run would use; each thing that would stop a run is said with the error a run
// would meet there, the first of them in the verdict.
#pragma once

#include <string>
#include <string_view>

#include "platform/services.h"

namespace quarn {

struct CheckAnswer {
  std::string text;          // lines ended by "\n", the verdict last
  bool goes_through = true;  // a run now would end normally (or find nothing to process)
};

// tail: the command tail, as a run takes it.
CheckAnswer check_run(platform::Services& os, std::string_view tail);

}  // namespace quarn
