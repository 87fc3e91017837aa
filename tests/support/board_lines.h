// The lines of the live board's tests, checked against what the writers wrote: in the archive
// every line once, whole, in its writer's order; every line written whole either in the archive
// or still pending; a printout that lists exactly the lines its run moved.
#pragma once

#include <string>
#include <vector>

namespace quarn::testing {

struct LineId {
  int writer = 0;
  int seq = 0;
  friend bool operator==(const LineId&, const LineId&) = default;
};

// The lines of text, each ended by CR LF, as writers' lines. With last_may_be_cut, a last line
// without its line end (a writer still at it) is left out; otherwise it is a fault. Anything
// that is not a writer's line whole is a fault; `error` says which, and is empty otherwise.
std::vector<LineId> writer_lines(const std::string& text, bool last_may_be_cut, std::string& error);

// Each writer's lines in order, none twice: "" or what is wrong.
std::string in_order_once(const std::vector<LineId>& archive);

// Every line that writer w had written whole (its first written[w] lines) is in the archive or
// in one of the pending reports: "" or the first that is missing.
std::string none_lost(const std::vector<LineId>& archive, const std::vector<LineId>& pending,
                      const std::vector<int>& written);

// A printed listing: the heading for date, then the lines as the printer shows them (none is
// wider than 80 columns).
std::string listing(const std::string& date, const std::vector<LineId>& lines);

}  // namespace quarn::testing
