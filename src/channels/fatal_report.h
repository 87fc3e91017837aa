// The fatal error report on standard output.
#pragma once

#include <cstdint>

#include "channels/error.h"
#include "platform/console_services.h"

namespace quarn {

// Writes the report for number (an error number or a fatal-only message id) at where, one byte at
// a time through the direct console output. Allocates nothing.
void write_fatal_report(platform::ConsoleServices& console, std::uint16_t number, Location where);

// Writes a catalogue text, byte by byte.
void write_console_text(platform::ConsoleServices& console, const char* text);

}  // namespace quarn
