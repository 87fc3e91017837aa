/*
 * Turns a JournalRecord into eight lines of text and back, accepting on the way in only a text
 * that is whole. Writing goes through journal_lines, which appends a check computed over the seven
 * lines before it; reading splits at CR LF and hands the lines to parse_lines, which tests count,
 * header and check before it looks at a field. The two directions share the key names and their
 * fixed order, so a change to one needs the same change in the other. Nothing here touches a file
 * or keeps state.
 */
#include "run/journal.h"

#include <charconv>
#include <cstdint>

namespace quarn {

namespace {

constexpr std::string_view kHeader = "QUARN journal 1";

// Two digits a byte, so CR LF becomes "0D0A" and no byte of a name or of the archive can break a
// line. The loop takes unsigned char because a negative char would index before kDigits.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::optional<std::string> unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // Both digits must be used: "4G" stops after the 4 and is refused.
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out += static_cast<char>(value);
  }
  return out;
}

// The newline mixed in after each line makes the check depend on where lines end: "ab", "c" and
// "a", "bc" differ. The product wraps at 32 bits.
std::uint32_t check_of(const std::vector<std::string>& lines, std::size_t n) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) {
    for (unsigned char c : lines[i]) hash = (hash ^ c) * 16777619u;
    hash = (hash ^ '\n') * 16777619u;
  }
  return hash;
}

std::string id_text(const platform::FileId& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " + std::to_string(id.born);
}

// "key value": the value, when the line has that key.
std::optional<std::string_view> value_of(const std::string& line, std::string_view key) {
  // The space must follow the key directly, but the value may be empty: "bytes " gives "", which
  // unhex turns into no bytes. The view points into the line, which has to outlive it.
  if (line.size() < key.size() + 1 || line.compare(0, key.size(), key) != 0 || line[key.size()] != ' ') {
    return std::nullopt;
  }
  return std::string_view(line).substr(key.size() + 1);
}

// Eats the number and one space after it: "12 34" gives 12 and leaves "34". Callers test for
// leftover text themselves.
template <class Number>
bool parse_number(std::string_view& text, Number& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return true;
}

std::optional<platform::FileId> parse_id(std::string_view text) {
  platform::FileId id;
  if (!parse_number(text, id.device) || !parse_number(text, id.inode) || !parse_number(text, id.born) ||
      !text.empty()) {
    return std::nullopt;
  }
  return id;
}

std::vector<std::string> journal_lines(const JournalRecord& r) {
  std::vector<std::string> lines = {
      std::string(kHeader),
      "archive " + hex(r.archive),
      "file " + id_text(r.snapshot.id),
      "size " + std::to_string(r.snapshot.size),
      "start " + std::to_string(r.snapshot.start),
      "bytes " + hex(r.snapshot.overwritable),
      "report " + id_text(r.report),
  };
  // The check is computed before the line is added, so it covers seven lines, as parse_lines
  // expects.
  lines.push_back("check " + std::to_string(check_of(lines, lines.size())));
  return lines;
}

std::optional<JournalRecord> parse_lines(const std::vector<std::string>& lines) {
  if (lines.size() != 8 || lines[0] != kHeader) return std::nullopt;
  auto check = value_of(lines[7], "check");
  std::uint32_t expected = 0;
  if (!check || !parse_number(*check, expected) || !check->empty() || expected != check_of(lines, 7)) {
    return std::nullopt;
  }
  JournalRecord r;
  auto archive = value_of(lines[1], "archive");
  auto file = value_of(lines[2], "file");
  auto size = value_of(lines[3], "size");
  auto start = value_of(lines[4], "start");
  auto bytes = value_of(lines[5], "bytes");
  auto report = value_of(lines[6], "report");
  if (!archive || !file || !size || !start || !bytes || !report) return std::nullopt;
  std::optional<std::string> name = unhex(*archive);
  std::optional<std::string> overwritable = unhex(*bytes);
  std::optional<platform::FileId> file_id = parse_id(*file);
  std::optional<platform::FileId> report_id = parse_id(*report);
  if (!name || !overwritable || !file_id || !report_id || !parse_number(*size, r.snapshot.size) || !size->empty() ||
      !parse_number(*start, r.snapshot.start) || !start->empty()) {
    return std::nullopt;
  }
  r.archive = *name;
  r.snapshot.overwritable = *overwritable;
  r.snapshot.id = *file_id;
  r.report = *report_id;
  return r;
}

}  // namespace

std::string journal_text(const JournalRecord& record) {
  std::string out;
  for (const std::string& line : journal_lines(record)) out += line + "\r\n";
  return out;
}

std::optional<JournalRecord> parse_journal(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return parse_lines(lines);
}

}  // namespace quarn
