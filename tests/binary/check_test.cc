// quarn --check on the real binary: what it says of a board, and that it touches nothing (the
// board's bytes, inodes and times stay, the scheduler takes no job, nothing is said on standard
// error); and that what it says is what a run then does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>

#include "support/board_state.h"
#include "support/held_lock.h"
#include "support/prerequisite.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/small_disk.h"

namespace quarn {
namespace {

using testing::Launch;
using testing::PrivatePrintQueue;
using testing::Scratch;

const std::string kCheckedReport = "Alice Smith, Springfield\r\nBob Jones, Shelbyville\r\n";
const std::string kCheckedOldArchive = "Zed Old, Ogdenville\r\n";
const std::string kCheckedOldLog = "\r\nold entry\r\n=========\r\n";

class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(scratch.root().c_str(), 0755);
    queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue");
    QUARN_REQUIRE(queue->started(), queue->why_not());
    char real[PATH_MAX];
    ASSERT_NE(::realpath(scratch.dir().c_str(), real), nullptr);
    board = real;
    reset();
  }
  // The board as each test begins: a log, a pending report and an archive, all writable.
  void reset() {
    for (const char* name : {"process.log", "quarnu.rep", "newuser.rep"}) {
      if (scratch.exists(name)) scratch.chmod(name, 0644);
    }
    std::remove(scratch.path("quarnu.run").c_str());
    scratch.write("process.log", kCheckedOldLog);
    scratch.write("quarnu.rep", kCheckedReport);
    scratch.write("newuser.rep", kCheckedOldArchive);
  }
  Launch launch(std::vector<std::string> args, std::map<std::string, std::string> env) {
    return launch(scratch, std::move(args), std::move(env));
  }
  static Launch launch(const Scratch& where, std::vector<std::string> args, std::map<std::string, std::string> env) {
    return Launch{.dir = where.dir(),
                  .args = std::move(args),
                  .env = std::move(env),
                  .output = where.root() + "/stdout",
                  .errors = where.root() + "/stderr"};
  }
  // Runs quarn --check ARGS; answers its exit status, its standard output in `said`, and checks
  // that it touched nothing.
  int check(std::vector<std::string> args, const std::map<std::string, std::string>& env, std::string& said) {
    return check(scratch, std::move(args), env, said);
  }
  int check(const Scratch& where, std::vector<std::string> args, const std::map<std::string, std::string>& env,
            std::string& said) {
    const auto before = testing::board_state(where.dir());
    const int jobs = queue->jobs_taken();
    args.insert(args.begin(), "--check");
    int status = run_quarn(launch(where, std::move(args), env));
    said = testing::file_bytes(where.root() + "/stdout");
    EXPECT_EQ(testing::board_state(where.dir()), before) << "the check touched the board";
    EXPECT_EQ(queue->jobs_taken(), jobs) << "the check printed";
    EXPECT_EQ(testing::file_bytes(where.root() + "/stderr"), "");
    return status;
  }
  static std::string last_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }

  Scratch scratch;
  std::unique_ptr<PrivatePrintQueue> queue;
  std::string board;  // the board's directory as the host resolves it
};

TEST_F(Check, AReadyBoard) {
  std::string said;
  EXPECT_EQ(check({}, queue->env(), said), 0);
  EXPECT_EQ(said, "board:    " + board +
                      "\n"
                      "lock:     no other run has the board\n"
                      "log:      " +
                      board +
                      "/process.log: can be appended to\n"
                      "report:   " +
                      board +
                      "/quarnu.rep: 50 bytes, 2 lines to move\n"
                      "archive:  " +
                      board +
                      "/newuser.rep: 21 bytes, can be appended to\n"
                      "printer:  the print queue quarn: takes jobs\n"
                      "A run would go through.\n");
  // And so it does.
  EXPECT_EQ(run_quarn(launch({}, queue->env())), 0);
  EXPECT_EQ(scratch.read("newuser.rep"), kCheckedOldArchive + kCheckedReport);
}

TEST_F(Check, ANewArchiveAndANewLog) {
  std::remove(scratch.path("process.log").c_str());
  std::string said;
  EXPECT_EQ(check({"new.rep"}, queue->env(), said), 0);
  EXPECT_NE(said.find("log:      " + board + "/process.log: none yet; a run would start a new one\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("archive:  " + board + "/new.rep: a new file, which a run would make\n"), std::string::npos)
      << said;
  EXPECT_EQ(last_line(said), "A run would go through.");
}

// Each board state through --check and then through a run: the check's verdict is the run's
// end. "A run would stop: X" is a run that stops (status 1) and says "quarn: X"; "A run would
// end in the fatal error report: X" one that ends in it (255) and says the same; a run that the
// check lets through ends normally (0).
TEST_F(Check, WhatItSaysIsWhatTheRunDoes) {
  // Where the case's files lie: the board itself, or a disk of its own below it.
  enum class Disk : std::uint8_t { none, full, read_only_below, read_only_board, no_entries };
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(const std::string& dir)> setup;
    int status;  // the run's, which the case is there to show
    Disk disk = Disk::none;
    bool printer = true;
    bool as_root = false;  // the state needs root to be made (another account's file, a mount)
  };
  auto none = [](const std::string&) {};
  auto put = [](std::string name, std::string bytes) {
    return [=](const std::string& dir) { ASSERT_TRUE(testing::write_file(dir + "/" + name, bytes)); };
  };
  auto mode = [](std::string name, mode_t bits) {
    return [=](const std::string& dir) { ASSERT_EQ(::chmod((dir + "/" + name).c_str(), bits), 0); };
  };
  auto gone = [](std::string name) {
    return [=](const std::string& dir) { ASSERT_EQ(std::remove((dir + "/" + name).c_str()), 0); };
  };
  const Case cases[] = {
      {"a ready board", {}, none, 0},
      {"a new archive and a new log", {"new.rep"}, gone("process.log"), 0},
      {"no pending report, and no printer", {}, gone("quarnu.rep"), 0, Disk::none, false},
      {"an empty pending report", {}, put("quarnu.rep", ""), 0},
      {"a report a run took and could not finish", {}, put("quarnu.rep.taken", "Early Bird\r\n"), 0},
      {"no printer", {}, none, 1, Disk::none, false},
      {"a queue the scheduler does not have", {}, none, 1},
      {"a read-only log", {}, mode("process.log", 0444), 255},
      {"a read-only archive", {}, mode("newuser.rep", 0444), 1},
      {"a read-only pending report", {}, mode("quarnu.rep", 0444), 1},
      {"a directory as the archive",
       {"sub"},
       [](const std::string& dir) { ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0); },
       1},
      {"a FIFO as the pending report",
       {},
       [](const std::string& dir) {
         ASSERT_EQ(std::remove((dir + "/quarnu.rep").c_str()), 0);
         ASSERT_EQ(::mkfifo((dir + "/quarnu.rep").c_str(), 0644), 0);
       },
       1},
      {"lines after the end-of-file mark", {}, put("quarnu.rep", kCheckedReport + "\x1a" + "Carl\r\n"), 1},
      {"an archive in a missing directory", {"nodir\\new.rep"}, none, 1},
      {"a plus sign in the archive's name", {"new+.rep"}, none, 1},
      {"the log as the archive", {"process.log"}, none, 1},
      {"an earlier version's working name as the archive", {"quarnu.run"}, none, 1},
      {"an archive name too long", {"abcdefghijklmn"}, none, 1},
      {"a taken report of another account's",
       {},
       [](const std::string& dir) {
         ASSERT_TRUE(testing::write_file(dir + "/quarnu.rep.taken", "Forged\r\n"));
         ASSERT_EQ(::chown((dir + "/quarnu.rep.taken").c_str(), 65534, 65534), 0);
       },
       1,
       Disk::none,
       true,
       true},
      {"a full disk", {"disk\\new.rep"}, none, 1, Disk::full, true, true},
      {"an archive on a read-only mount",
       {"disk\\new.rep"},
       put("disk/new.rep", kCheckedOldArchive),
       1,
       Disk::read_only_below,
       true,
       true},
      {"a board on a read-only mount", {}, none, 255, Disk::read_only_board, true, true},
      {"a disk that can take no other file", {"disk\\new.rep"}, none, 1, Disk::no_entries, true, true},
      {"no entry left for the archive's journal",
       {"disk\\new.rep"},
       put("disk/new.rep", kCheckedOldArchive),
       1,
       Disk::no_entries,
       true,
       true},
  };
  std::string left_out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.what == "no printer" && ::access("/dev/lp0", F_OK) == 0) continue;  // the machine has a port
    if (c.as_root && ::geteuid() != 0) {
      if (testing::prerequisites_required()) ADD_FAILURE() << "missing prerequisite: " << testing::kNeedsRoot;
      left_out += " \"" + c.what + "\"";
      continue;
    }
    Scratch here;
    std::unique_ptr<testing::SmallDisk> disk;
    const std::string below = here.path("disk");
    if (c.disk == Disk::read_only_board) {
      disk = testing::SmallDisk::mount(here.dir(), 1 << 20);
    } else if (c.disk != Disk::none) {
      here.mkdir("disk");
      disk = testing::SmallDisk::mount(below, c.disk == Disk::full ? 64 << 10 : 1 << 20,
                                       c.disk == Disk::no_entries ? 16 : 0);
    }
    ASSERT_TRUE(c.disk == Disk::none || disk) << "a disk of its own";
    here.write("process.log", kCheckedOldLog);
    here.write("quarnu.rep", kCheckedReport);
    here.write("newuser.rep", kCheckedOldArchive);
    c.setup(here.dir());
    if (c.disk == Disk::full) disk->fill("filler", 0);
    if (c.disk == Disk::no_entries) disk->use_up_entries();
    if (c.disk == Disk::read_only_board || c.disk == Disk::read_only_below) {
      ASSERT_TRUE(disk->make_read_only());
    }

    std::map<std::string, std::string> env = c.printer ? queue->env() : std::map<std::string, std::string>{};
    if (c.what == "a queue the scheduler does not have") env["PRINTER"] = "elsewhere";
    std::string said;
    const int checked = check(here, c.args, env, said);
    const std::string verdict = last_line(said);

    const int status = run_quarn(launch(here, c.args, env));
    const std::string errors = testing::file_bytes(here.root() + "/stderr");
    EXPECT_EQ(status, c.status) << errors;
    static const std::string kStop = "A run would stop: ";
    static const std::string kFatal = "A run would end in the fatal error report: ";
    if (status == 0) {
      EXPECT_EQ(checked, 0) << said;
      EXPECT_EQ(verdict.rfind("A run would go through", 0), 0u) << said;
    } else {
      EXPECT_EQ(checked, 1) << said;
      const std::string& start = status == 255 ? kFatal : kStop;
      ASSERT_EQ(verdict.rfind(start, 0), 0u) << said << "\nthe run said:\n" << errors;
      EXPECT_NE(errors.find("quarn: " + verdict.substr(start.size()) + "\n"), std::string::npos)
          << "the check's verdict: " << verdict << "\nthe run said:\n"
          << errors;
    }
  }
  if (!left_out.empty()) GTEST_SKIP() << "left out:" << left_out << ": " << testing::kNeedsRoot;
}

TEST_F(Check, WhatANoPrinterBoardSays) {
  if (::access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "this machine has a parallel port";
  std::string said;
  EXPECT_EQ(check({}, {}, said), 1);
  // The scheduler that the launch names (CUPS_SERVER), where nobody listens.
  const std::string why = "/dev/lp0: the print scheduler could not be reached at " + scratch.dir() +
                          "/no-scheduler.sock (CUPS_SERVER), and there is no parallel port";
  EXPECT_NE(said.find("printer:  " + why + "\n"), std::string::npos) << said;
  EXPECT_EQ(last_line(said), "A run would stop: error 68 (Device unavailable) printing the heading on " + why);
}

TEST_F(Check, ATakenReportGoesFirst) {
  scratch.write("quarnu.rep.taken", "Early Bird\r\n");
  std::string said;
  EXPECT_EQ(check({}, queue->env(), said), 0);
  EXPECT_NE(
      said.find("report:   " + board +
                "/quarnu.rep.taken, taken by an earlier run that could not finish: it goes first: 12 bytes, 1 line "
                "to move\n"
                "          " +
                board + "/quarnu.rep waits for the run after that\n"),
      std::string::npos)
      << said;
}

// Another run has the board: the check says so at once, without waiting for it or taking it, and
// that a run would wait for it.
TEST_F(Check, ALockedBoard) {
  auto held = std::make_unique<testing::HeldLock>(scratch.path("quarnu.rep.lock"));
  ASSERT_TRUE(held->held());
  std::string said;
  EXPECT_EQ(check({}, queue->env(), said), 0);
  const std::string holder = "process " + std::to_string(::getpid()) + " (quarn_tests) of user 0 (root)";
  EXPECT_NE(said.find("lock:     a run would wait for " + holder +
                      " to let go of the board, up to 60 seconds; past that it ends in the fatal error report, error "
                      "70 (Permission denied)\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(last_line(said),
            "A run would wait for " + holder + " to let go of the board, up to 60 seconds, and then go through.");
  // Still held by this test alone: the check took nothing.
  held.reset();
  EXPECT_FALSE(testing::HeldLock::held_by_another(scratch.path("quarnu.rep.lock")));
  EXPECT_EQ(check({}, queue->env(), said), 0) << said;
  EXPECT_EQ(last_line(said), "A run would go through.");
}

}  // namespace
}  // namespace quarn
