/*
 * Compares a descriptor's device and inode, as fstat gives them, with the pair parsed from the
 * text; a failure to parse or to stat counts as no match.
 */
#include "platform/posix/journal_stream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace quarn::platform {

namespace {

// A whole decimal number, nothing before or after it.
bool decimal(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit: "12a" yields 12 without an error, and only the end
  // check rejects it.
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string journal_stream_named() {
  const char* named = std::getenv("JOURNAL_STREAM");
  return named != nullptr ? named : "";
}

bool is_journal_stream(int fd, std::string_view named) {
  std::size_t colon = named.find(':');
  std::uint64_t device = 0, inode = 0;
  // "8:1234" gives device 8 and inode 1234; in "8:12:3" the second colon fails the inode's parse.
  if (colon == std::string_view::npos || !decimal(named.substr(0, colon), device) ||
      !decimal(named.substr(colon + 1), inode)) {
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == device && static_cast<std::uint64_t>(st.st_ino) == inode;
}

}  // namespace quarn::platform
