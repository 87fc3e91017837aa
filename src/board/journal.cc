/*
 * Turns a journal record into checked lines of text and reads such text back, judging how much of
 * it can be relied on. Writing goes through one list of lines, which ends with a checksum of those
 * before it; the printed mark repeats that checksum, so it fits only its own journal. Reading
 * splits the text at CR LF, finds the check line, parses what stands up to it and then examines
 * what follows. The outcome is whole, cut short or damaged, and a record is handed over only when
 * whole. The earlier header's layout is still read but not written.
 */
#include "board/journal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "channels/fnv1a.h"

namespace quarn::board {

namespace {

constexpr std::string_view kHeader = "QUARN journal 2";
constexpr std::string_view kEarlierHeader = "QUARN journal 1";
constexpr std::string_view kHeaderStart = "QUARN journal ";

// Values that may hold any byte are kept as hex, so that a CR LF or a blank inside one cannot
// break the line layout: "A" and LF become "410A".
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
  // Both digits of a pair must be consumed: "4G" stops after the 4 and is refused. Empty text is
  // valid and gives an empty string.
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out += static_cast<char>(value);
  }
  return out;
}

// Each line is hashed with an LF after it, not the CR LF of the text, so that bytes moved from one
// line to the next change the sum. Changing this would make existing journals fail their check.
std::uint32_t check_of(const std::vector<std::string>& lines, std::size_t n) {
  Fnv1a hash;
  for (std::size_t i = 0; i < n; ++i) hash.add(lines[i]).add('\n');
  return hash.value();
}

// Which file, by what survives a reboot: the number and the birth time.
std::string id_text(const platform::FileId& id) { return std::to_string(id.inode) + " " + std::to_string(id.born); }

// "key value": the value, when the line has that key.
std::optional<std::string_view> value_of(const std::string& line, std::string_view key) {
  // The blank after the key is required: "size 12" gives "12", "size " gives an empty value and
  // "size" gives none. The result points into the line, which must outlive it.
  if (line.size() < key.size() + 1 || line.compare(0, key.size(), key) != 0 || line[key.size()] != ' ') {
    return std::nullopt;
  }
  return std::string_view(line).substr(key.size() + 1);
}

// Takes one number and at most one blank off the front, so that calls can follow one another: "12
// 34" gives 12 and leaves "34". A number too large for its type fails. Callers must test for
// leftovers themselves.
template <class Number>
bool parse_number(std::string_view& text, Number& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return true;
}

// "INODE BORN", or the earlier version's "DEVICE INODE BORN", whose device number is not kept.
std::optional<platform::FileId> parse_id(std::string_view text, bool earlier) {
  platform::FileId id;
  std::uint64_t device = 0;
  // With earlier set, "5 77 1000" gives inode 77 and born 1000; without it, the third number is
  // left over and the text is refused.
  if ((earlier && !parse_number(text, device)) || !parse_number(text, id.inode) || !parse_number(text, id.born) ||
      !text.empty()) {
    return std::nullopt;
  }
  return id;
}

std::optional<std::string> hex_value(const std::string& line, std::string_view key) {
  auto value = value_of(line, key);
  return value ? unhex(*value) : std::nullopt;
}

template <class Number>
bool number_value(const std::string& line, std::string_view key, Number& out) {
  auto value = value_of(line, key);
  return value && parse_number(*value, out) && value->empty();
}

// The order is the format: parse_lines finds each line by its index and counts nine with the check
// line, so a change here needs the same change there.
std::vector<std::string> journal_lines(const JournalRecord& r) {
  std::vector<std::string> lines = {
      std::string(kHeader),
      "archive " + id_text(r.snapshot.id),
      "size " + std::to_string(r.snapshot.size),
      "start " + std::to_string(r.snapshot.start),
      "bytes " + hex(r.snapshot.overwritable),
      "report " + id_text(r.report),
      "place " + hex(r.report_place),
      "print " + hex(r.print_job),
  };
  lines.push_back("check " + std::to_string(check_of(lines, lines.size())));
  return lines;
}

bool checked(const std::vector<std::string>& lines) {
  std::uint32_t expected = 0;
  // Needs at least one line; parse_lines tests the count first.
  return number_value(lines.back(), "check", expected) && expected == check_of(lines, lines.size() - 1);
}

std::optional<JournalRecord> parse_lines(const std::vector<std::string>& lines) {
  JournalRecord r;
  if (lines.size() == 9 && lines[0] == kHeader && checked(lines)) {
    auto archive = value_of(lines[1], "archive");
    auto report = value_of(lines[5], "report");
    auto bytes = hex_value(lines[4], "bytes");
    auto place = hex_value(lines[6], "place");
    auto print = hex_value(lines[7], "print");
    auto archive_id = archive ? parse_id(*archive, false) : std::nullopt;
    auto report_id = report ? parse_id(*report, false) : std::nullopt;
    if (!archive_id || !report_id || !bytes || !place || !print || !number_value(lines[2], "size", r.snapshot.size) ||
        !number_value(lines[3], "start", r.snapshot.start)) {
      return std::nullopt;
    }
    r.snapshot.id = *archive_id;
    r.snapshot.overwritable = *bytes;
    r.report = *report_id;
    r.report_place = *place;
    r.print_job = *print;
    return r;
  }
  // The earlier version's: the archive by its name as given, and which files by their devices too.
  if (lines.size() == 8 && lines[0] == kEarlierHeader && checked(lines)) {
    auto name = hex_value(lines[1], "archive");
    auto file = value_of(lines[2], "file");
    auto bytes = hex_value(lines[5], "bytes");
    auto report = value_of(lines[6], "report");
    auto archive_id = file ? parse_id(*file, true) : std::nullopt;
    auto report_id = report ? parse_id(*report, true) : std::nullopt;
    if (!name || !archive_id || !bytes || !report_id || !number_value(lines[3], "size", r.snapshot.size) ||
        !number_value(lines[4], "start", r.snapshot.start)) {
      return std::nullopt;
    }
    // Only this layout fills archive_name; report_place and print_job stay as a new record has
    // them.
    r.archive_name = *name;
    r.snapshot.id = *archive_id;
    r.snapshot.overwritable = *bytes;
    r.report = *report_id;
    return r;
  }
  return std::nullopt;
}

}  // namespace

std::string journal_text(const JournalRecord& record) {
  std::string out;
  for (const std::string& line : journal_lines(record)) out += line + "\r\n";
  return out;
}

std::string printed_mark(const JournalRecord& record) {
  std::vector<std::string> lines = journal_lines(record);
  return "printed " + std::to_string(check_of(lines, lines.size() - 1)) + "\r\n";
}

ReadJournal read_journal(std::string_view text) {
  ReadJournal read;
  std::vector<std::string> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    // What is left in rest is then the unfinished line, which is judged below as a possible start
    // of the mark.
    if (end == std::string_view::npos) break;  // the last line cut short
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  // Where its check line is: everything before it is the journal, and a mark may follow it.
  auto check = std::find_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.compare(0, 6, "check ") == 0; });
  // Without a check line, text that begins like a header is a journal whose writing was
  // interrupted; anything else, empty text included, is damaged.
  if (check == lines.end()) {
    read.state = looks_like_journal(text) ? ReadJournal::State::cut_short : ReadJournal::State::damaged;
    return read;
  }
  std::vector<std::string> journal(lines.begin(), check + 1);
  std::optional<JournalRecord> record = parse_lines(journal);
  if (!record) {
    read.state = ReadJournal::State::damaged;
    return read;
  }
  // After it, the mark alone, whole or cut short by a power cut (then it was never made durable).
  const std::string mark = "printed " + std::to_string(check_of(journal, journal.size() - 1));
  std::vector<std::string> after(check + 1, lines.end());
  // An empty rest passes, and so does "prin" or the whole mark with only its CR.
  bool rest_is_mark_start = rest.size() < mark.size() + 2 && (mark + "\r\n").compare(0, rest.size(), rest) == 0;
  // At most one complete line may follow, it must be this journal's own mark, and nothing may come
  // after it.
  if (after.size() > 1 || (after.size() == 1 && after[0] != mark) || (!after.empty() && !rest.empty()) ||
      !rest_is_mark_start) {
    read.state = ReadJournal::State::damaged;
    return read;
  }
  read.state = ReadJournal::State::whole;
  read.record = *record;
  // A mark cut short still leaves the journal whole, but counts as not printed.
  read.printed = after.size() == 1;
  return read;
}

bool looks_like_journal(std::string_view bytes) {
  // Compares only as many bytes as there are, so "QUA" passes as a header cut short, while empty
  // text does not. The version number is not looked at.
  std::size_t n = std::min(bytes.size(), kHeaderStart.size());
  return n > 0 && bytes.substr(0, n) == kHeaderStart.substr(0, n);
}

}  // namespace quarn::board
