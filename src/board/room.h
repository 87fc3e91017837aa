// Room on the archive's disk for what a run writes there: its journal and the report's lines,
// looked at before the journal is made, so that a disk too full for them stops the run before
// anything of the archive is touched, and --check, which asks the same, says so beforehand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "channels/error.h"
#include "platform/board_services.h"

namespace quarn::board {

// What a journal takes at most (its lines, the hexadecimal of the 128 bytes that appending may
// write over, the report's place).
inline constexpr std::uint64_t kJournalMost = 1024;

// The failure a run raises where the file system of the archive's journal (archive: its
// canonical name) has too little room for a journal and `report_bytes` more in the archive: 61
// for the bytes, 67 where it can take no other entry; nothing where it has, or where the system
// does not say.
std::optional<Error> room_refusal(platform::BoardServices& board, const std::string& archive,
                                  std::uint64_t report_bytes);

}  // namespace quarn::board
