/*
 * Turns an error number or message id into its text by a linear search of one constant table.
 * Error numbers and message ids share that table: errors are moved up to begin at 0x1000, while
 * the msg ids stand as they are. A number that finds no entry gets the text of the unprintable
 * error, so callers need not check for null.
 */
#include "channels/catalogue.h"

#include "channels/error.h"

namespace quarn {

namespace {

// The text is a string literal, so a pointer to it stays good for the whole run.
struct Entry {
  std::uint16_t id;
  const char* text;
};

// Must agree with the sum in message_text: error 62 is stored and looked up as 0x103E.
constexpr std::uint16_t error_id(std::uint16_t n) { return static_cast<std::uint16_t>(0x1000 + n); }

// In catalogue order; the search stops at the last entry, 0xFFFF.
constexpr Entry kCatalogue[] = {
    {error_id(err::illegal_function_call), "Illegal function call"},
    {error_id(err::out_of_memory), "Out of memory"},
    {error_id(err::out_of_string_space), "Out of string space"},
    {error_id(err::no_resume), "No RESUME"},
    {error_id(err::device_timeout), "Device timeout"},
    {error_id(err::device_fault), "Device fault"},
    {error_id(err::out_of_paper), "Out of paper"},
    {error_id(err::bad_file_name_or_number), "Bad file name or number"},
    {error_id(err::file_not_found), "File not found"},
    {error_id(err::bad_file_mode), "Bad file mode"},
    {error_id(err::file_already_open), "File already open"},
    {error_id(err::device_io_error), "Device I/O error"},
    {error_id(err::disk_full), "Disk full"},
    {error_id(err::input_past_end), "Input past end of file"},
    {error_id(err::bad_record_number), "Bad record number"},
    {error_id(err::bad_file_name), "Bad file name"},
    {error_id(err::too_many_files), "Too many files"},
    {error_id(err::device_unavailable), "Device unavailable"},
    {error_id(err::permission_denied), "Permission denied"},
    {error_id(err::disk_not_ready), "Disk not ready"},
    {error_id(err::disk_media_error), "Disk-media error"},
    {error_id(err::path_file_access_error), "Path/File access error"},
    {error_id(err::path_not_found), "Path not found"},
    {error_id(err::feature_removed), "Feature removed"},
    {error_id(err::unprintable_error), "Unprintable error"},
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
  // Wider than the parameter, to have room for a value that no 16-bit entry can equal.
  std::uint32_t id = number;
  if (number < 4096) {
    id = 0x1000u + number;
  } else if (number < 32768) {
    // Without this, 4158 (0x103E) would be taken for the id of error 62 and show its text.
    id = 0x10000;  // no id: falls through to "Unprintable error"
  }
  for (const Entry& e : kCatalogue) {
    // Tested before the comparison, so that asking for 0xFFFF itself gets the fallback and not the
    // last entry's empty text.
    if (e.id == 0xFFFF) break;
    if (e.id == id) return e.text;
  }
  // Goes one call deep: the table holds an entry for this number, which that call finds.
  return message_text(err::unprintable_error);
}

}  // namespace quarn
