// What the live-board tests share: the names they use, the board's earlier entries, a board
// directory that the real binary runs in, the check that every line a writer wrote whole is
// kept, and a fixture with a private print scheduler of its own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/board_lines.h"
#include "support/log_text.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/writers.h"

namespace quarn::live_board {

using testing::Launch;
using testing::LineId;
using testing::PrivatePrintQueue;
using testing::Scratch;
using testing::WriterKind;
using testing::Writers;
using testing::WriterSpec;
namespace text = testing::log_text;
using namespace std::chrono_literals;

// What the board holds from before: an entry in the log, a line in the archive.
inline const std::string kOldLog = "\r\nearlier entries\r\n===============\r\n";
inline const std::string kOldArchive = "Zed Old, Ogdenville\r\n";

// `count` lines of writer `writer`, from its line `first` on, each ended by CR LF.
std::string writer_report(int writer, int count, int first = 0);

// One board directory, run in by the real binary.
struct Board {
  std::string dir;
  std::map<std::string, std::string> env;  // the print queue's
  std::string date;                        // today's, as the log and the printout write it
  std::string output;                      // where the runs' standard output goes
  std::optional<unsigned> user;            // the user the runs are made as, if not this one

  std::string path(const std::string& name) const { return dir + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const { return testing::file_bytes(path(name)); }  // "" if none
  bool exists(const std::string& name) const;
  Launch launch(std::vector<std::string> args = {}) const;
  int run(std::vector<std::string> args = {}) const { return testing::run_quarn(launch(std::move(args))); }
  std::string out() const { return testing::file_bytes(output); }
  std::string dated(const std::string& entry) const { return text::dated(entry, date); }
  // Nothing of a run is left behind: no report taken, no journal.
  bool clean() const { return !exists("quarnu.rep.taken") && !exists("newuser.rep.journal"); }
};

// The archive's lines after kOldArchive, which must all be writers' lines whole.
std::vector<LineId> archive_lines(const Board& b);
// After a run that ended: the archive holds each writer's lines once, whole, in order, and every
// line written whole by then (the first written[w] of writer w) is in it or still pending (the
// report taken, or the report). Answers the archive's lines.
std::vector<LineId> expect_lines_kept(const Board& b, const std::vector<int>& written);

// A test with a private print scheduler of its own in its scratch root, which is open to all so
// that a run made as another user reaches its boards.
class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // A board in dir, printing to the test's queue; its runs' output goes to `output`.
  Board board_in(const std::string& dir, const std::string& output) const;

  Scratch scratch;
  std::unique_ptr<PrivatePrintQueue> queue;
};

}  // namespace quarn::live_board
