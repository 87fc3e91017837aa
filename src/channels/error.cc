#include "channels/error.h"

#include <string_view>

#include "channels/fnv1a.h"

namespace quarn {

Location Location::of(const Site& site) {
  // The file's base name only, so that the same program built in another folder reports the
  // same locations.
  std::string_view file = site.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const std::uint32_t hash = Fnv1a().add(file).value();
  auto segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
  auto offset = static_cast<std::uint16_t>(((site.line() & 0x3FF) << 6) | (site.column() & 0x3F));
  return Location{segment, offset};
}

}  // namespace quarn
