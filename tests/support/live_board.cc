/*
 * Sets up boards for the tests and checks what a run left in them. The archive and the pending
 * reports are read from the board, parsed by writer_lines and handed to the order and loss checks;
 * failures are reported through EXPECT, so later checks still run. PrintingTest supplies boards
 * tied to its own print queue.
 */
#include "support/live_board.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "support/prerequisite.h"

namespace quarn::live_board {

std::string writer_report(int writer, int count, int first) {
  std::string out;
  for (int s = first; s < first + count; ++s) out += testing::registrant_line(writer, s) + "\r\n";
  return out;
}

void Board::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Board::exists(const std::string& name) const {
  struct stat st {};
  // lstat also finds a symbolic link whose target is missing.
  return ::lstat(path(name).c_str(), &st) == 0;
}

Launch Board::launch(std::vector<std::string> args) const {
  return Launch{.dir = dir, .args = std::move(args), .env = env, .output = output, .user = user};
}

std::vector<LineId> archive_lines(const Board& b) {
  std::string archive = b.read("newuser.rep");
  EXPECT_EQ(archive.substr(0, kOldArchive.size()), kOldArchive);
  std::string error;
  // substr throws if it starts past the end; the min gives an empty text when the archive is
  // shorter than the old entries.
  auto lines = testing::writer_lines(archive.substr(std::min(archive.size(), kOldArchive.size())), false, error);
  EXPECT_EQ(error, "") << "archive";
  return lines;
}

std::vector<LineId> expect_lines_kept(const Board& b, const std::vector<int>& written) {
  std::vector<LineId> archive = archive_lines(b);
  EXPECT_EQ(testing::in_order_once(archive), "");
  std::vector<LineId> pending;
  // A file that is absent reads as "" and adds no lines. A line found both here and in the archive
  // is accepted, since none_lost only asks that it be somewhere.
  for (const char* name : {"quarnu.rep.taken", "quarnu.rep"}) {
    std::string error;
    auto lines = testing::writer_lines(b.read(name), true, error);
    EXPECT_EQ(error, "") << name;
    pending.insert(pending.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(testing::none_lost(archive, pending, written), "");
  return archive;
}

void PrintingTest::SetUp() {
  ::chmod(scratch.root().c_str(), 0755);
  queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue");
  QUARN_REQUIRE(queue->started(), queue->why_not());
}

Board PrintingTest::board_in(const std::string& dir, const std::string& output) const {
  // Needs the queue made in SetUp, so it cannot be called from a test's constructor.
  return Board{.dir = dir, .env = queue->env(), .date = testing::today_text(), .output = output};
}

}  // namespace quarn::live_board
