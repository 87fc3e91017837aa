// The archive's journal: what a run keeps beside the archive, made durable before the first
// byte of its lines reaches it, so that whoever opens the archive next after a killed run
// (SIGKILL, a power cut), from this board or another that shares the archive, can put it back
// as the killed run found it; the killed run's board then moves every line again. It names the
// archive by what survives a reboot (the file's number and birth time), the archive's size and
// the bytes appending may write over, the report whose lines it moved (which file, and where it
// lay: a report that is gone was deleted by the killed run after its lines were safe in the
// archive, and then the archive stays), and the print job the killed run was sending. Text
// lines; the last carries a check of the others, so that a journal cut short by the kill (which
// then had not reached the disk whole, and the archive had not been touched) is told from one
// whose bytes were changed. Once the listing is whole at the print scheduler, a mark is added
// after it: a killed run's lines that all reached the archive are then not printed again.
//
// An earlier version kept its journal in the board under "quarnu.jnl", and the report it took
// under "quarnu.run"; such a journal is still read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/channels.h"

namespace quarn::board {

// An earlier version's working files in the board, recovered once.
inline constexpr std::string_view kEarlierJournal = "quarnu.jnl";
inline constexpr std::string_view kEarlierTakenReport = "quarnu.run";

struct JournalRecord {
  AppendSnapshot snapshot;   // its id: which file the archive is
  platform::FileId report;   // the report whose lines the run moved
  std::string report_place;  // where that report lay, as the services said
  std::string print_job;     // the run's job at the print scheduler, if any
  std::string archive_name;  // an earlier version's journal: the archive's name as given
};

// What a journal's bytes are.
struct ReadJournal {
  enum class State : std::uint8_t {
    whole,      // a journal, of this version or the earlier one: `record` holds it
    cut_short,  // the start of one, cut short as it was written: its run never touched the archive
    damaged,    // its check does not hold, or more follows it: nothing of it can be trusted
  };
  State state = State::cut_short;
  JournalRecord record;
  bool printed = false;  // the listing of its run was whole at the print scheduler
};

// Lines ended by CR LF.
std::string journal_text(const JournalRecord& record);
// The mark added after a journal once its run's listing is whole.
std::string printed_mark(const JournalRecord& record);
ReadJournal read_journal(std::string_view text);
// Whether the bytes are the start of a journal at all, whole or cut short.
bool looks_like_journal(std::string_view bytes);

}  // namespace quarn::board
