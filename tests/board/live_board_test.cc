// The live board through the real services, in this process, with their waits made short: a
// second run waits for the board and gives up after its bound; a writer who has the report open
// is waited for, and one who keeps it open past the bound stops the run with 70; a writer who was
// opening the report as it went has its line kept for the next run; the journal puts the archive
// back after a run that could not; names that are links of one file conflict; the end-of-file
// mark and the 4 GiB limit; a stop asked for at each safe point.
#include "support/live_board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "board/journal.h"
#include "board/live_board.h"
#include "channels/channels.h"
#include "support/expect_error.h"
#include "support/held_lock.h"
#include "support/held_run.h"
#include "support/patience.h"
#include "support/world.h"

namespace quarn::live_board {
namespace {

using testing::error_of;
using testing::Fault;
using testing::World;

const std::string kLiveReport = "Alice Smith, Springfield\r\nBob Jones, Shelbyville\r\n";

void short_waits(platform::PosixOptions& o) {
  o.board_wait = 300ms;
  o.writer_wait = 300ms;
}

void a_board(World& w) {
  w.scratch.write("process.log", kOldLog);
  w.scratch.write("quarnu.rep", kLiveReport);
  w.scratch.write("newuser.rep", kOldArchive);
}

// A process that has the file open for writing (appending), writes the first half of `bytes`,
// lets the test know, and writes the rest and closes the file once told to go on (go()).
class HeldOpen {
 public:
  HeldOpen(const std::string& path, const std::string& bytes) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      std::size_t half = bytes.size() / 2;
      char c = 'x';
      if (fd < 0 || ::write(fd, bytes.data(), half) < 0 || ::write(ready[1], &c, 1) != 1) _exit(1);
      if (::read(go[0], &c, 1) != 1) _exit(1);
      if (::write(fd, bytes.data() + half, bytes.size() - half) < 0) _exit(1);
      ::close(fd);
      _exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c;
    if (::read(ready[0], &c, 1) != 1) pid_ = -1;
    ::close(ready[0]);
    go_ = go[1];
  }
  ~HeldOpen() {
    go();
    wait();
  }
  void go() {
    if (go_ < 0) return;
    char c = 'g';
    if (::write(go_, &c, 1) != 1) ADD_FAILURE() << "the writer is gone";
    ::close(go_);
    go_ = -1;
  }
  // Its exit status; 0 when it wrote every byte.
  int wait() {
    if (pid_ > 0) {
      ::waitpid(pid_, &status_, 0);
      pid_ = -1;
    }
    return status_;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  int status_ = -1;
};

// Whether the system is breaking a lease on the file at `path` (someone's open waits for it).
bool lease_breaking(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("BREAKING") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(LiveBoard, ASecondRunWaitsForTheBoardAndGivesUpAfterItsBound) {
  World w(true, short_waits);
  a_board(w);
  testing::HeldLock other(w.scratch.path("quarnu.rep.lock"));  // another run has the board
  ASSERT_TRUE(other.held());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w.run(), 255);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // Nothing touched: the log belongs to the other run.
  EXPECT_EQ(w.log(), kOldLog);
  EXPECT_EQ(*w.scratch.read("quarnu.rep"), kLiveReport);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive);
  EXPECT_EQ(w.printed(), "");
  std::string console = w.scratch.console();
  EXPECT_NE(console.find("\r\nPermission denied in line 0 of module VIVUVE   at address "), std::string::npos)
      << console;

  // The other run ends while this one waits for it: this one goes on.
  int waits = 0;
  w.options.board_wait = testing::kPatience;
  w.options.waiting = [&](platform::Wait what) {
    if (what != platform::Wait::board) return;
    ++waits;
    other.let_go();
  };
  w.restart();
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(w.log(), kOldLog + text::kRun);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive + kLiveReport);
}

// A wait that ends says who kept the board, as far as the system tells: another run of QUARN
// (held by strace just after it took the board), or another program (this test).
TEST(LiveBoard, AWaitThatEndsNamesWhoKeptTheBoard) {
  World w(true, short_waits);
  a_board(w);
  const std::string dir = std::filesystem::canonical(w.scratch.dir()).string();
  {
    testing::HeldRun other(testing::Launch{.dir = w.scratch.dir(), .output = w.scratch.root() + "/other.out"},
                           {"fcntl", 1, dir + "/quarnu.rep.lock"}, w.scratch.root() + "/trace");
    ASSERT_TRUE(other.reached()) << other.trace();
    EXPECT_EQ(w.run(), 255);
    EXPECT_EQ(w.scratch.errors(), "quarn: error 70 (Permission denied) waiting for the board " + dir +
                                      "/quarnu.rep.lock: another run of QUARN (process " +
                                      std::to_string(other.quarn()) +
                                      " of user 0 (root)) kept the board for more "
                                      "than 0.3 seconds\n");
    other.resume();
    other.wait();
  }
  testing::LockHolderProcess held(w.scratch.path("quarnu.rep.lock"));
  ASSERT_TRUE(held.held());
  const std::size_t said = w.scratch.errors().size();
  EXPECT_EQ(w.run(), 255);
  EXPECT_EQ(w.scratch.errors().substr(said), "quarn: error 70 (Permission denied) waiting for the board " + dir +
                                                 "/quarnu.rep.lock: process " + std::to_string(held.process()) +
                                                 " (hold-lock) of user 0 (root) kept the board for more than 0.3 "
                                                 "seconds\n");
}

// A job that the sysop runs under flock(1) on the board's lock (the log's rotation) holds the
// board as another run does: a run waits for it, names it where it keeps the board past the
// wait, and goes on as soon as it ends.
TEST(LiveBoard, AJobUnderFlockHoldsTheBoard) {
  World w(true, short_waits);
  a_board(w);
  const std::string dir = std::filesystem::canonical(w.scratch.dir()).string();
  testing::LockHolderProcess job({"flock", w.scratch.path("quarnu.rep.lock"), "sh", "-c", "echo held && exec cat"});
  ASSERT_TRUE(job.held());
  EXPECT_EQ(w.run(), 255);
  EXPECT_EQ(w.scratch.errors(), "quarn: error 70 (Permission denied) waiting for the board " + dir +
                                    "/quarnu.rep.lock: process " + std::to_string(job.process()) +
                                    " (flock) of user 0 (root) kept the board for more than 0.3 seconds\n");
  EXPECT_EQ(w.log(), kOldLog);

  int waits = 0;
  w.options.board_wait = testing::kPatience;
  w.options.waiting = [&](platform::Wait what) {
    if (what != platform::Wait::board) return;
    ++waits;
    job.let_go();
  };
  w.restart();
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(w.log(), kOldLog + text::kRun);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive + kLiveReport);
}

TEST(LiveBoard, AWriterWhoHasTheReportOpenIsWaitedFor) {
  // A line in two pieces, the second once the run waits for the writer: it moves the line whole.
  int waits = 0;
  std::optional<HeldOpen> writer;
  World w(true, [&](platform::PosixOptions& o) {
    o.writer_wait = testing::kPatience;
    o.waiting = [&](platform::Wait what) {
      if (what != platform::Wait::writer) return;
      ++waits;
      writer->go();
    };
  });
  a_board(w);
  writer.emplace(w.scratch.path("quarnu.rep"), "Carl Cole, Centerville\r\n");
  ASSERT_TRUE(writer->started());
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(writer->wait(), 0);
  EXPECT_EQ(w.log(), kOldLog + text::kRun);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive + kLiveReport + "Carl Cole, Centerville\r\n");
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
  EXPECT_FALSE(w.scratch.exists("quarnu.rep.taken"));
  EXPECT_FALSE(w.scratch.exists("newuser.rep.journal"));
}

TEST(LiveBoard, AWriterWhoKeepsTheReportOpenPastTheBoundStopsTheRunWith70) {
  int waits = 0;
  World w(true, [&](platform::PosixOptions& o) {
    short_waits(o);
    o.waiting = [&](platform::Wait what) { waits += what == platform::Wait::writer; };
  });
  a_board(w);
  // The writer finishes its line only after the run has given up on it. The run made the
  // archive, and it goes again.
  std::remove(w.scratch.path("newuser.rep").c_str());
  HeldOpen writer(w.scratch.path("quarnu.rep"), "Carl Cole, Centerville\r\n");
  ASSERT_TRUE(writer.started());
  EXPECT_EQ(w.run(), 1);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(w.log(), kOldLog + text::unexpected(70));
  // Which file, under the name it has again, and that it was a writer who kept it.
  const std::string said = w.scratch.errors();
  EXPECT_EQ(said.rfind("quarn: error 70 (Permission denied) taking the pending report ", 0), 0u) << said;
  EXPECT_NE(said.find("/quarnu.rep: a writer kept it open for more than 0.3 seconds\n"), std::string::npos) << said;
  EXPECT_FALSE(w.scratch.exists("newuser.rep"));
  EXPECT_FALSE(w.scratch.exists("newuser.rep.journal"));
  writer.go();
  EXPECT_EQ(writer.wait(), 0);
  // The report went back under its name, with the writer's line whole in it.
  EXPECT_EQ(*w.scratch.read("quarnu.rep"), kLiveReport + "Carl Cole, Centerville\r\n");
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kLiveReport + "Carl Cole, Centerville\r\n");
}

// The board's part of a run, over a world's services, step by step.
struct BoardSteps {
  explicit BoardSteps(World& w)
      : channels(*w.os), diagnostics(*w.os, *w.os), board(channels, *w.os, diagnostics, "quarnu.rep") {}
  // As far as a run goes before it moves its lines: the report taken, the journal made.
  void take() {
    board.name_archive("newuser.rep");
    board.lock();
    board.open_report(2);
    board.open_archive(3);
    board.take_report();
    board.make_journal();
  }
  // The report's lines read, to its end or the first `most` of them.
  void read(std::size_t most = SIZE_MAX) {
    std::string spare;
    for (std::size_t n = 0; n < most && !channels.at_end(2); ++n) channels.read_line(2, spare);
    board.report_read();
  }
  Channels channels;
  Diagnostics diagnostics;
  board::LiveBoard board;
};

TEST(LiveBoard, AWriterOpeningTheReportAsItIsDeletedHasItsLineKeptForTheNextRun) {
  World w(false, short_waits);
  w.scratch.write("quarnu.rep", kLiveReport);
  BoardSteps run(w);
  run.take();
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
  // A writer who found the report under its name just before it was taken: its open waits for
  // the run's lease.
  pid_t writer = ::fork();
  if (writer == 0) {
    int fd = ::open(w.scratch.path("quarnu.rep.taken").c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::write(fd, "Late Larry, Lakeside\r\n", 22) != 22) _exit(1);
    ::close(fd);
    _exit(0);
  }
  // Its open waits for the run's lease from here.
  ASSERT_TRUE(testing::wait_until([&] { return lease_breaking(w.scratch.path("quarnu.rep.taken")); }));
  run.read();
  run.channels.close({2});
  run.channels.commit(3);
  run.board.finish();
  run.board.release();
  EXPECT_EQ(wait_for(writer), 0);
  EXPECT_EQ(w.scratch.read("quarnu.rep.taken").value_or("<none>"), "Late Larry, Lakeside\r\n");
}

TEST(LiveBoard, TheReportIsDeletedOnlyOnceEveryByteWasRead) {
  // As where leases are not granted (a report of another owner), so that a writer who does not
  // lock can write while the run has the report.
  World w(false, [](platform::PosixOptions& o) {
    short_waits(o);
    o.leases = false;
  });
  w.scratch.write("quarnu.rep", kLiveReport);
  BoardSteps run(w);
  run.take();
  run.read(1);
  EXPECT_EQ(testing::error_of([&] { run.board.finish(); }), 70);  // not read to its end
  run.read();
  // Something reached it after the reader met its end: it stays.
  int fd = ::open(w.scratch.path("quarnu.rep.taken").c_str(), O_WRONLY | O_APPEND);
  EXPECT_EQ(::write(fd, "More\r\n", 6), 6);
  ::close(fd);
  EXPECT_EQ(testing::error_of([&] { run.board.finish(); }), 70);
  EXPECT_TRUE(w.scratch.exists("quarnu.rep.taken"));
  run.board.put_back_if_needed();
  EXPECT_EQ(*w.scratch.read("quarnu.rep"), kLiveReport + "More\r\n");
  EXPECT_FALSE(w.scratch.exists("newuser.rep.journal"));
}

TEST(LiveBoard, TheReportMustBeAFile) {
  for (const char* what : {"fifo", "zero", "urandom", "directory"}) {
    SCOPED_TRACE(what);
    World w(true, short_waits);
    a_board(w);
    std::string path = w.scratch.path("quarnu.rep");
    std::remove(path.c_str());
    std::string kind = what;
    int made = 0;
    if (kind == "fifo") made = ::mkfifo(path.c_str(), 0644);
    if (kind == "zero") made = ::symlink("/dev/zero", path.c_str());
    if (kind == "urandom") made = ::symlink("/dev/urandom", path.c_str());
    if (kind == "directory") w.scratch.mkdir("quarnu.rep");
    ASSERT_EQ(made, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(w.run(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(w.log(), kOldLog + text::unexpected(75));
    EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive);
    EXPECT_TRUE(w.scratch.exists("quarnu.rep"));
    EXPECT_FALSE(w.scratch.exists("quarnu.rep.taken"));
  }
}

// A journal beside the archive that tells nothing goes, and the archive is not cut: cut short as
// it was written (its run never touched the archive), no journal at all, one whose report was
// deleted since (its lines are safe in the archive), one whose bytes were changed in their middle
// (its check does not hold: said), one of another file of the archive's name (said).
// What an earlier version left in the board: a journal under the report's name, whole or cut
// short, is no report and goes; a file of the sysop's named as its journal was stays.
TEST(LiveBoard, JournalsThatTellNothingAreDropped) {
  struct Case {
    std::string what;
    std::string journal;
    std::string under;  // where it is found
    bool stays;         // it is not this version's to drop
    std::string said;   // on standard error
  };
  board::JournalRecord record{AppendSnapshot{"", 0, 0, "", {1, 2, 3}}, platform::FileId{4, 5, 6}, "/nowhere", "", ""};
  const std::string whole = board::journal_text(record);
  std::string damaged = whole;
  damaged[damaged.find("size 0") + 5] = '7';
  const std::string earlier =
      "QUARN journal 1\r\narchive 6E65777573657272\r\nfile 1 2 3\r\nsize 0\r\nstart 0\r\nbytes \r\nreport 4 5 6\r\n";
  const Case cases[] = {
      {"cut short as it was written", whole.substr(0, whole.size() - 5), "newuser.rep.journal", false, ""},
      {"not one at all", "garbage\r\n", "newuser.rep.journal", false, "is damaged (its check does not hold)"},
      {"changed in its middle", damaged, "newuser.rep.journal", false, "is damaged (its check does not hold)"},
      {"of a report deleted since, and of another archive", whole, "newuser.rep.journal", false,
       "was written for another file of the name"},
      {"an earlier version's journal, left under the report's name as the report went", earlier, "quarnu.run", false,
       ""},
      {"the same cut short by a power cut", earlier.substr(0, 30), "quarnu.run", false, ""},
      {"a file of the sysop's under the earlier journal's name", "my notes\r\n", "quarnu.jnl", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    a_board(w);
    w.scratch.write(c.under, c.journal);
    ::chmod(w.scratch.path(c.under).c_str(), 0600);
    EXPECT_EQ(w.run(), 0);
    EXPECT_EQ(w.scratch.exists(c.under), c.stays);
    EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive + kLiveReport);  // not cut, no journal moved
    EXPECT_TRUE(w.scratch.exists("quarnu.rep") == false);
    if (c.said.empty()) {
      EXPECT_EQ(w.scratch.errors(), "");
    } else {
      EXPECT_NE(w.scratch.errors().find(c.said), std::string::npos) << w.scratch.errors();
      EXPECT_NE(w.scratch.errors().find("the archive " + w.scratch.path("newuser.rep") + " is left as it is"),
                std::string::npos)
          << w.scratch.errors();
    }
  }
}

TEST(LiveBoard, ARunThatCannotReachItsJournalStopsBeforeTheArchiveIsTouched) {
  struct Case {
    std::string what;
    Fault fault;
    int error;
  };
  const Case cases[] = {
      {"the disk full",
       {.op = "write", .name = "newuser.rep.journal", .kind = Fault::Kind::short_write, .accept = 10},
       61},
      {"refused", {.op = "open_beside", .name = "newuser.rep.journal", .code = platform::refusal::access_denied}, 75},
      {"its directory not durable",
       {.op = "sync_beside",
        .name = "newuser.rep.journal",
        .kind = Fault::Kind::critical,
        .code = platform::critical::write_fault},
       25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    a_board(w);
    w.os->fail(c.fault);
    EXPECT_EQ(w.run(), 1);
    EXPECT_EQ(w.log(), kOldLog + text::unexpected(c.error));
    EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive);
    EXPECT_EQ(*w.scratch.read("quarnu.rep"), kLiveReport);
    EXPECT_FALSE(w.scratch.exists("newuser.rep.journal"));
  }
}

TEST(LiveBoard, TwoNamesOfOneFileConflict) {
  struct Case {
    std::string what;
    std::string target;  // what the archive is a link to
    bool symbolic;
  };
  const Case cases[] = {
      {"a hard link to the report", "quarnu.rep", false},
      {"a symbolic link to the report", "quarnu.rep", true},
      {"a hard link to the log", "process.log", false},
      {"a symbolic link to the log", "process.log", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    a_board(w);
    std::remove(w.scratch.path("newuser.rep").c_str());
    std::string link = w.scratch.path("newuser.rep");
    if (c.symbolic) {
      ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
    } else {
      ASSERT_EQ(::link(w.scratch.path(c.target).c_str(), link.c_str()), 0);
    }
    EXPECT_EQ(w.run(), 1);
    std::string log = w.log();
    EXPECT_EQ(log.substr(log.size() - text::unexpected(55).size()), text::unexpected(55));
    EXPECT_EQ(*w.scratch.read("quarnu.rep"), kLiveReport);
    EXPECT_EQ(w.printed(), "");
  }
}

// Whatever follows a report's end-of-file mark is looked at before anything is printed or moved:
// marks and padding are no data; anything else is data that would never be read, and stops
// the run (62) with the report left as it is.
TEST(LiveBoard, LinesAfterTheEndOfFileMarkAreNeverDeletedUnread) {
  struct Case {
    std::string what;
    std::string report;
    bool moved;
  };
  const Case cases[] = {
      {"lines after the mark",
       "Ann\r\n\x1a"
       "Ben\r\n",
       false},
      {"more marks after the mark", "Ann\r\n\x1a\x1a\x1a", true},
      {"marks past the first read", "Ann\r\n" + std::string(70000, '\x1a'), true},
      {"a line far past the first read", "Ann\r\n" + std::string(70000, '\x1a') + "Ben\r\n", false},
      {"padding after the mark, as DOS tools pad a file to its record",
       "Ann\r\n\x1a" + std::string("\0\0\0\r\n \t\x1a", 9) + std::string(500, '\0'), true},
      {"a byte of data after the padding", "Ann\r\n\x1a" + std::string(600, '\0') + "B", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    a_board(w);
    w.scratch.write("quarnu.rep", c.report);
    EXPECT_EQ(w.run(), c.moved ? 0 : 1);
    EXPECT_EQ(w.log(), kOldLog + text::kRun + (c.moved ? "" : text::unexpected(62)));
    EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive + (c.moved ? "Ann\r\n" : ""));
    EXPECT_EQ(w.scratch.exists("quarnu.rep"), !c.moved);
    EXPECT_EQ(w.scratch.read("quarnu.rep").value_or(""), c.moved ? "" : c.report);
    // Found before anything is printed: the listing is not printed night after night.
    EXPECT_EQ(w.printed(), c.moved ? text::kHeading + "Ann\r\n" : "");
  }
}

TEST(LiveBoard, AStopAskedForEndsTheRunAtItsNextSafePoint) {
  struct Case {
    std::string what;
    int nth;  // which safe point
    std::string log_added;
    bool printed;
    std::string doing;  // as standard error says it
  };
  const Case cases[] = {
      {"before the log is opened", 1, "\r\n" + text::kStopped, false, "opening the log"},
      {"before the report is taken", 7, "\r\n" + text::kStopped, false, "taking the pending report"},
      {"before the journal is made", 8, "\r\n" + text::kStopped, false, "making the archive's journal"},
      {"before the heading", 11, text::kRun + text::kStopped, false, "printing the heading"},
      {"before the archive is closed", 14, text::kRun + text::kStopped, true, "closing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    a_board(w);
    w.os->fail({.op = "stop_requested", .nth = c.nth});
    EXPECT_EQ(w.run(), 1);
    EXPECT_EQ(w.log(), kOldLog + c.log_added);
    EXPECT_EQ(w.scratch.errors(), "quarn: run stopped, as asked, while " + c.doing + "\n");
    EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive);
    EXPECT_EQ(*w.scratch.read("quarnu.rep"), kLiveReport);
    EXPECT_FALSE(w.scratch.exists("quarnu.rep.taken"));
    EXPECT_FALSE(w.scratch.exists("newuser.rep.journal"));
    EXPECT_EQ(w.printed(), c.printed ? text::kHeading + kLiveReport : "");
  }
}

// While the lines move, a stop is looked for every 256 lines: the 257th is not printed, and the
// archive is put back as it was.
TEST(LiveBoard, AStopAskedForWhileTheLinesMoveEndsTheRunAfterTheNext256) {
  World w;
  a_board(w);
  std::string report, first;
  for (int i = 0; i < 600; ++i) {
    std::string line = "Registrant " + std::to_string(i) + ", Capital City\r\n";
    report += line;
    if (i < 256) first += line;
  }
  w.scratch.write("quarnu.rep", report);
  // The first safe point within the moving, after the step's own.
  w.os->fail({.op = "stop_requested", .nth = 13});
  EXPECT_EQ(w.run(), 1);
  EXPECT_EQ(w.scratch.errors(), "quarn: run stopped, as asked, while moving the lines\n");
  EXPECT_EQ(w.log(), kOldLog + text::kRun + text::kStopped);
  EXPECT_EQ(w.printed(), text::kHeading + first);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive);
  EXPECT_EQ(*w.scratch.read("quarnu.rep"), report);
}

TEST(LiveBoard, FilesThatADosPositionCannotExpress) {
  World w;
  a_board(w);
  // An archive of 4 GiB and more: nothing is written over its old bytes; one of 3 GiB is
  // appended to as any other.
  const off_t four = off_t{1} << 32;
  ASSERT_EQ(::truncate(w.scratch.path("newuser.rep").c_str(), four + 10), 0);
  EXPECT_EQ(w.run(), 1);
  EXPECT_EQ(w.log(), kOldLog + text::unexpected(63));
  struct stat st {};
  ::stat(w.scratch.path("newuser.rep").c_str(), &st);
  EXPECT_EQ(st.st_size, four + 10);
  EXPECT_EQ(*w.scratch.read("quarnu.rep"), kLiveReport);

  ASSERT_EQ(::truncate(w.scratch.path("newuser.rep").c_str(), 3 * (four / 4)), 0);
  EXPECT_EQ(w.run(), 0);
  ::stat(w.scratch.path("newuser.rep").c_str(), &st);
  EXPECT_EQ(st.st_size, 3 * (four / 4) + static_cast<off_t>(kLiveReport.size()));
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
  ::truncate(w.scratch.path("newuser.rep").c_str(), 0);

  // A log of 4 GiB: not even its entry can be written; the fatal report says why.
  ASSERT_EQ(::truncate(w.scratch.path("process.log").c_str(), four), 0);
  w.scratch.write("quarnu.rep", kLiveReport);
  EXPECT_EQ(w.run(), 255);
  ::stat(w.scratch.path("process.log").c_str(), &st);
  EXPECT_EQ(st.st_size, four);
  EXPECT_NE(w.scratch.console().find("Bad record number in line 0"), std::string::npos);
  EXPECT_EQ(*w.scratch.read("quarnu.rep"), kLiveReport);
  ::truncate(w.scratch.path("process.log").c_str(), 0);
}

}  // namespace
}  // namespace quarn::live_board
