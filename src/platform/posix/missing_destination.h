// Why the print queue route has nothing to print to, in the words a sysop is told, as lp tells
// them: the print scheduler could not be reached, or has no queue at all, and where it was looked
// for; or it has queues but no default destination; or LPDEST, PRINTER or an lpoptions file
// names one that it does not have, and which of them names it.
#pragma once

#include <string>

namespace quarn::platform {

struct MissingDestination {
  // No destination at all (no scheduler answers, or it has no queue): the parallel port's turn.
  bool none_at_all = false;
  // The destination as a person names it ("the print queue office"); empty: none is named.
  std::string name;
  std::string why;
};

// What libcups found in the way of the default destination, asked right after it gave none;
// `said`: its own words for that, which stand where the settings name a queue the scheduler has.
MissingDestination missing_destination(const std::string& said);

}  // namespace quarn::platform
