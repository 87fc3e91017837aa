// The journal "quarnu.jnl": what a run keeps in the board directory, made durable before the
// first byte of its lines reaches the archive, so that the run after a killed one (SIGKILL, a
// power cut) can put the archive back as the killed run found it, and move every line again.
// It names the archive as the run was given it, the archive's size and the bytes appending may
// write over, and which files the archive and the taken report were: a report that is gone
// was deleted by the killed run after its lines were safe in the archive, and then the archive
// stays. Text lines; the last carries a check of the others, so that a journal cut short by the
// kill (which then had not reached the disk whole, and the archive had not been touched) is
// known as such.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/channels.h"

namespace quarn {

inline constexpr std::string_view kJournal = "quarnu.jnl";

struct JournalRecord {
  std::string archive;  // the archive's name as the run was given it
  AppendSnapshot snapshot;
  platform::FileId report;
};

// Lines ended by CR LF.
std::string journal_text(const JournalRecord& record);
// nullopt: not a whole journal.
std::optional<JournalRecord> parse_journal(std::string_view text);

}  // namespace quarn
