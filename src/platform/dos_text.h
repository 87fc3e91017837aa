// The vocabulary of DOS text and names, shared by every layer: the end-of-file mark, the line
// end, the control bytes, ASCII case, the path separators, the wildcards and the bytes that no
// file name may hold. It lives with the platform, the lowest layer, so that the services and the
// channels above them read text and names by the same rules.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarn {

inline constexpr std::uint8_t kEndOfFileMark = 0x1A;  // a file's text ends before it
inline constexpr std::uint8_t kCR = 0x0D;
inline constexpr std::uint8_t kLF = 0x0A;
inline constexpr std::uint8_t kBackspace = 0x08;
inline constexpr std::uint8_t kCRLF[2] = {kCR, kLF};  // a line end
// Bytes below it are control bytes, kLastControl the highest of them.
inline constexpr std::uint8_t kFirstPrintable = 0x20;
inline constexpr std::uint8_t kLastControl = kFirstPrintable - 1;

// Case as the system knows it in names: the ASCII letters only.
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The separator that canonical names are written with; '/' is taken as one too.
inline constexpr char kSeparator = '\\';
inline constexpr std::string_view kSeparators = "\\/";
constexpr bool is_separator(char c) { return c == kSeparator || c == '/'; }

// "*" and "?", which make a name a pattern.
constexpr bool is_wildcard(char c) { return c == '*' || c == '?'; }

// The bytes that a component of a file name may not hold (control bytes, " + , : ; < = > [ ] |).
// The wildcards, the separators and '.' pass here: where a name is taken apart, each is
// decided on where it stands.
constexpr bool forbidden_in_name(unsigned char c) {
  if (c < kFirstPrintable) return true;
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|': return true;
    default: return false;
  }
}

}  // namespace quarn
