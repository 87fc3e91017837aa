#include "platform/dos_names.h"

#include <array>
#include <utility>

#include "platform/dos_text.h"

namespace quarn::platform {

namespace {

// A name listed from a directory must be one that can be asked for again as it stands, a
// single 8.3 component: beyond the bytes that no name may hold, it refuses the wildcards (a
// listed name is no pattern), the separators and '.' (the name part and the extension are
// checked apart) and blanks (the matching pads both parts with them).
bool unlisted(char c) {
  return forbidden_in_name(static_cast<unsigned char>(c)) || is_wildcard(c) || is_separator(c) || c == '.' || c == ' ';
}

// Splits an 8.3 name into its name part and extension, each padded with blanks, as the find
// area of DOS holds them.
std::pair<std::string, std::string> padded_parts(std::string_view name) {
  auto dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string ext(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1));
  base.resize(8, ' ');
  ext.resize(3, ' ');
  return {base, ext};
}

// "*" fills the rest of the field with "?".
std::string expand_field(std::string_view field, std::size_t width) {
  std::string out;
  for (char c : field) {
    if (out.size() == width) break;
    if (c == '*') {
      out.resize(width, '?');
      break;
    }
    out.push_back(c);
  }
  out.resize(width, ' ');
  return out;
}

bool field_matches(const std::string& pattern, const std::string& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace

std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

std::string dos_listing_name(std::string_view host_name) {
  auto dot = host_name.find('.');
  std::string_view base = host_name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : host_name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return {};
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return {};
  for (char c : base)
    if (unlisted(c)) return {};
  for (char c : ext)
    if (unlisted(c)) return {};
  return to_upper_ascii(host_name);
}

bool matches_pattern(std::string_view pattern, std::string_view name) {
  auto dot = pattern.find('.');
  std::string_view pbase = pattern.substr(0, dot);
  std::string_view pext = dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1);
  auto [nbase, next] = padded_parts(name);
  return field_matches(expand_field(pbase, 8), nbase) && field_matches(expand_field(pext, 3), next);
}

std::string_view reserved_device(std::string_view component) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> devices{{
      {"NUL", "/dev/null"},
      {"CON", console_device},
      {"AUX", "/dev/ttyS0"},
      {"COM1", "/dev/ttyS0"},
      {"COM2", "/dev/ttyS1"},
      {"COM3", "/dev/ttyS2"},
      {"COM4", "/dev/ttyS3"},
      {"PRN", "/dev/lp0"},
      {"LPT1", "/dev/lp0"},
      {"LPT2", "/dev/lp1"},
      {"LPT3", "/dev/lp2"},
      {"", ""},
  }};
  std::string_view base = component.substr(0, component.find('.'));
  for (const auto& [name, path] : devices) {
    if (!name.empty() && equal_ignoring_ascii_case(base, name)) return path;
  }
  return {};
}

}  // namespace quarn::platform
