// The two rules that every file name passes before the operating system sees it: the device
// form ("LPT1:"), and the canonical name, an absolute upper-case 8.3 path such as
// "C:\BBS\NEWUSER.REP" that also tells two channels on one file apart from two files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/channel.h"
#include "platform/file_services.h"

namespace quarn {

// The device that a name of the device form names: at least five bytes, the fifth a colon, the
// first four (in any case) one of KYBD, SCRN, CONS, COM1, COM2, LPT1, LPT2, LPT3, PIPE.
std::optional<Kind> device_form(std::string_view name);

struct CanonicalName {
  std::string name;
  bool pattern = false;  // the last component holds "*" or "?"
};

// Throws Error 64 for a name that cannot be a file name, 68 for a drive that cannot be used.
// A name that ends in a separator keeps it: it names a directory, which no file opening takes.
CanonicalName canonical_name(platform::FileServices& files, std::string_view given);

// The longest canonical name, not counting what it still holds of the current directory that
// a relative name begins with (the bytes after "C:\"): a name may add as much in any directory
// as at the root.
inline constexpr std::size_t kCanonicalLimit = 129;

}  // namespace quarn
