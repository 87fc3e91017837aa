// The DOS side of names on the host: 8.3 validity, wildcard matching, and the reserved device
// names that DOS finds in any directory.
#pragma once

#include <string>
#include <string_view>

namespace quarn::platform {

// A host entry name as DOS would list it: upper-cased, when that is a valid 8.3 name
// (1 to 8 bytes, optionally "." and 1 to 3 bytes, no forbidden bytes); otherwise empty.
std::string dos_listing_name(std::string_view host_name);

// Whether an 8.3 name matches an 8.3 pattern with "*" and "?", both in capitals, as DOS's
// find services match them (name part and extension matched apart, each padded with blanks).
bool matches_pattern(std::string_view pattern, std::string_view name);

// The host device behind a reserved DOS device name (NUL, CON, AUX, COM1 to COM4, PRN, LPT1 to
// LPT3), with or without an extension, or empty for any other component.
// "CON" answers the marker below; the services use their controlling terminal for it.
std::string_view reserved_device(std::string_view component);
inline constexpr std::string_view console_device = "CON";

std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace quarn::platform
