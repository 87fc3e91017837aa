// What the archive holds of a run that was killed while it moved its lines: its journal says
// where the archive ended as that run found it, and its report (still there) says what that run
// wrote after it; the archive's bytes from there on are compared with those lines. Only where
// they are exactly the killed run's own lines, or a part of them, is the archive put back; where
// they hold every line of it and more after them (someone appended meanwhile), or anything else,
// they stay.
#pragma once

#include <cstdint>
#include <string>

#include "board/journal.h"
#include "channels/channels.h"
#include "channels/requests.h"
#include "platform/handle_services.h"

namespace quarn::board {

struct Verdict {
  enum class Kind : std::uint8_t {
    put_back,  // the archive's end is the killed run's lines or a part of them: cut back
    all_in,    // every line of the killed run is in the archive: they stay, and its report goes
    left,      // the archive's end is something else: it stays as it is
  };
  Kind kind = Kind::left;
  std::uint64_t written = 0;  // how many bytes of the killed run's lines the archive holds
  bool more = false;          // all_in: more follows them
  std::string why;            // left: why, for the notice
};

// The archive read on `archive` (a handle of its own, for reading), `size` bytes now, against
// the lines that the report open on channel `report` gives (read from its start, as a run reads
// them) after record.snapshot.start. printed: the killed run's listing was whole, so that lines
// that all reached the archive and end it are kept rather than moved and printed again.
Verdict judge_killed_run(Channels& channels, int report, const Requests& requests, platform::Handle archive,
                         std::uint64_t size, const JournalRecord& record, bool printed);

}  // namespace quarn::board
