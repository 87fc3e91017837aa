/*
 * Compares the free space beside the archive with the most that a journal and the report's lines
 * can take, and words the shortage as an error.
 */
#include "board/room.h"

#include "platform/working_names.h"

namespace quarn::board {

namespace {

// Rounds up to whole blocks: with 4096, 5000 bytes become 8192 and 4096 stay 4096. Block 0 leaves
// the count as it is and avoids dividing by zero.
std::uint64_t in_blocks(std::uint64_t bytes, std::uint64_t block) {
  return block == 0 ? bytes : (bytes + block - 1) / block * block;
}

}  // namespace

std::optional<Error> room_refusal(platform::BoardServices& board, const std::string& archive,
                                  std::uint64_t report_bytes) {
  const platform::Beside journal{platform::kJournalSuffix, true, {}};
  std::optional<platform::Room> room = board.room_beside(archive, journal);
  if (!room) return std::nullopt;
  const std::string where = board.look_beside(archive, journal).path;
  if (room->entries == 0) {
    return Error(err::too_many_files)
        .because(platform::HostAccount{"statvfs", 0, where, "its file system can take no other file"});
  }
  // Rounded apart, since they go into two files: a 5000-byte report and 4096-byte blocks need 4096
  // + 8192 = 12288.
  const std::uint64_t needed = in_blocks(kJournalMost, room->block) + in_blocks(report_bytes, room->block);
  if (room->bytes >= needed) return std::nullopt;
  return Error(err::disk_full)
      .because(platform::HostAccount{"statvfs", 0, where,
                                     "its disk has " + std::to_string(room->bytes) +
                                         " bytes left, and the journal and the report's lines need " +
                                         std::to_string(needed)});
}

}  // namespace quarn::board
