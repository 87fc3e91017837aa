/*
 * Turns an error number or message id into its text by a linear walk over one constant table.
 * Small numbers are first shifted into the table's own id range, so error texts and other messages
 * share one search. A number without an entry ends at the text for error 255, which is why that
 * entry has to stay in the table.
 */
#include "channels/catalogue.h"

namespace quarn {

namespace {

struct Entry {
  std::uint16_t id;
  const char* text;
};

// Keeps the table readable by plain error number: 53 is stored as 0x1035, the id that message_text
// computes for it.
constexpr std::uint16_t error_id(std::uint16_t n) { return static_cast<std::uint16_t>(0x1000 + n); }

// In catalogue order; the search stops at the last entry, 0xFFFF.
constexpr Entry kCatalogue[] = {
    {error_id(5), "Illegal function call"},
    {error_id(7), "Out of memory"},
    {error_id(14), "Out of string space"},
    {error_id(19), "No RESUME"},
    {error_id(24), "Device timeout"},
    {error_id(25), "Device fault"},
    {error_id(27), "Out of paper"},
    {error_id(52), "Bad file name or number"},
    {error_id(53), "File not found"},
    {error_id(54), "Bad file mode"},
    {error_id(55), "File already open"},
    {error_id(57), "Device I/O error"},
    {error_id(61), "Disk full"},
    {error_id(62), "Input past end of file"},
    {error_id(63), "Bad record number"},
    {error_id(64), "Bad file name"},
    {error_id(67), "Too many files"},
    {error_id(68), "Device unavailable"},
    {error_id(70), "Permission denied"},
    {error_id(71), "Disk not ready"},
    {error_id(72), "Disk-media error"},
    {error_id(75), "Path/File access error"},
    {error_id(76), "Path not found"},
    {error_id(80), "Feature removed"},
    {error_id(255), "Unprintable error"},
    {msg::press_any_key, "Press any key to return to system"},
    {msg::in, " in "},
    {msg::of, " of "},
    {msg::line, "line "},
    {msg::module, "module "},
    {msg::at_address, " at address "},
    {msg::string_space_corrupt, "String space corrupt"},
    {msg::out_of_stack_space, "Out of stack space"},
    {msg::initialization_error, "Error during run-time initialization"},
    {msg::out_of_memory, "Out of memory"},
    {msg::memory_arena_error, "MS-DOS memory-arena error"},
    {msg::far_heap_corrupt, "Far heap corrupt"},
    {msg::stack_overflow, "R6000\r\n- stack overflow\r\n"},
    {msg::dos_version_required, "R6004\r\n- MS-DOS 2.10 or later required"},
    {msg::run_time_error, "\r\nrun-time error "},
    {0xFFFF, ""},
};

}  // namespace

const char* message_text(std::uint16_t number) {
  // Wider than the 16-bit table ids, to have room for a value that no entry can hold.
  std::uint32_t id = number;
  if (number < 4096) {
    id = 0x1000u + number;
  } else if (number < 32768) {
    // Without this, 4149 (0x1035) would be taken as an id and answer "File not found".
    id = 0x10000;  // no id: falls through to "Unprintable error"
  }
  for (const Entry& e : kCatalogue) {
    // Tested before the comparison, so asking for 0xFFFF itself gets the fallback and not the
    // empty text of the end mark.
    if (e.id == 0xFFFF) break;
    if (e.id == id) return e.text;
  }
  // Goes one call deep: 255 becomes 0x10FF, which is found.
  return message_text(255);
}

}  // namespace quarn
