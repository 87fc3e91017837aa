// The message catalogue: every text that the program can show, under its message id.
#pragma once

#include <cstdint>

namespace quarn {

namespace msg {
inline constexpr std::uint16_t press_any_key = 0x8006;
inline constexpr std::uint16_t in = 0x8008;
inline constexpr std::uint16_t of = 0x8009;
inline constexpr std::uint16_t line = 0x800A;
inline constexpr std::uint16_t module = 0x800B;
inline constexpr std::uint16_t at_address = 0x800C;
inline constexpr std::uint16_t string_space_corrupt = 0x9000;
inline constexpr std::uint16_t out_of_stack_space = 0x9007;
inline constexpr std::uint16_t initialization_error = 0x9801;
inline constexpr std::uint16_t out_of_memory = 0x9802;
inline constexpr std::uint16_t memory_arena_error = 0x9803;
inline constexpr std::uint16_t far_heap_corrupt = 0x9804;
inline constexpr std::uint16_t stack_overflow = 0x9A00;
inline constexpr std::uint16_t dos_version_required = 0x9A04;
inline constexpr std::uint16_t run_time_error = 0x9AFF;

// Where a failure's report stops naming its place: a number below first_without_line reports the
// line, module and address; one below first_without_address the module and address; the rest
// (the failures of starting up and of memory) only their text, and no key is waited for.
inline constexpr std::uint16_t first_without_line = 0x9400;
inline constexpr std::uint16_t first_without_address = 0x9800;
}  // namespace msg

// The text of an error number or message id; never empty. An error number n below 4096 has the
// id 0x1000 + n; 4096 to 32767 have no text; ids from 32768 up are used as they are. Anything
// without an entry shows "Unprintable error". The text lives in read-only storage.
const char* message_text(std::uint16_t number);

}  // namespace quarn
