// The board's own data: the maker's notice in the banner and the contact lines of the support
// notice that the processing log carries after an unexpected error. A sysop who rebuilds QUARN
// for a board changes them here and nowhere else.
#pragma once

#include <string_view>

namespace quarn::contact {

// Follows "Running QUARN.EXE Version 1.0 " in the banner.
inline constexpr std::string_view kMakersNotice = "(C) 1990 THE SYSOP";

// Written in capitals after "... leave E-Mail to ".
inline constexpr std::string_view kName = "THE SYSOP";
// The support board and its telephone number, ending with ".".
inline constexpr std::string_view kBoardLine = "on THE EXAMPLE BOARD BBS at (555) 555-0123.";
// The street address, ending with ",".
inline constexpr std::string_view kStreet = "100 Main Street,";
// City, state and postal code, ending with ".".
inline constexpr std::string_view kCity = "Exampleville, XX 00000.";

}  // namespace quarn::contact
