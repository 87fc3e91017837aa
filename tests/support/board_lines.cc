/*
 * Turns report text back into writer and sequence numbers and checks those against what the
 * writers are known to have written. writer_lines parses, and its result feeds in_order_once,
 * which looks for repeats and disorder, and none_lost, which looks for gaps. listing goes the
 * other way and builds the expected printout from the same ids.
 */
#include "support/board_lines.h"

#include <cstdio>
#include <map>
#include <set>

#include "support/writers.h"

namespace quarn::testing {

std::vector<LineId> writer_lines(const std::string& text, bool last_may_be_cut, std::string& error) {
  std::vector<LineId> out;
  error.clear();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      if (!last_may_be_cut) error = "a last line without its line end: \"" + text.substr(at) + "\"";
      break;
    }
    std::string line = text.substr(at, end - at);
    at = end + 2;
    int w = -1, s = -1;
    // The scan only picks out the numbers, 2 and 7 from a line that begins "W2 7 "; building the
    // line anew and comparing catches damage anywhere else in it. Lines accepted before a bad one
    // are still returned.
    if (std::sscanf(line.c_str(), "W%d %d ", &w, &s) != 2 || w < 0 || s < 0 || registrant_line(w, s) != line) {
      error = "not a writer's line whole: \"" + line + "\"";
      break;
    }
    out.push_back(LineId{w, s});
  }
  return out;
}

std::string in_order_once(const std::vector<LineId>& archive) {
  std::map<int, int> last;
  for (const LineId& id : archive) {
    auto it = last.find(id.writer);
    // Compared per writer, so writers may interleave, and gaps pass: 0, 2, 5 is in order, while 0,
    // 2, 2 is a repeat.
    if (it != last.end() && id.seq <= it->second) {
      return "writer " + std::to_string(id.writer) + ": line " + std::to_string(id.seq) + " after line " +
             std::to_string(it->second) + (id.seq == it->second ? " (twice)" : " (out of order)");
    }
    last[id.writer] = id.seq;
  }
  return "";
}

std::string none_lost(const std::vector<LineId>& archive, const std::vector<LineId>& pending,
                      const std::vector<int>& written) {
  std::set<std::pair<int, int>> seen;
  for (const LineId& id : archive) seen.insert({id.writer, id.seq});
  for (const LineId& id : pending) seen.insert({id.writer, id.seq});
  for (std::size_t w = 0; w < written.size(); ++w) {
    for (int s = 0; s < written[w]; ++s) {
      if (!seen.count({static_cast<int>(w), s})) {
        return "writer " + std::to_string(w) + ": line " + std::to_string(s) + " was written and is nowhere";
      }
    }
  }
  return "";
}

std::string listing(const std::string& date, const std::vector<LineId>& lines) {
  std::string heading = "New Registrants for " + date;
  std::string out = "\r\n" + heading + "\r\n" + std::string(heading.size(), '=') + "\r\n";
  for (const LineId& id : lines) out += registrant_line(id.writer, id.seq) + "\r\n";
  return out;
}

}  // namespace quarn::testing
