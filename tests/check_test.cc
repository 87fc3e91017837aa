// quarn --check on the real binary: what it says of a board, and that it touches nothing (the
// board's bytes, inodes and times stay, the scheduler takes no job, nothing is said on standard
// error); and that what it says is what a run then does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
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

namespace quarn {
namespace {

using testing::Launch;
using testing::PrivatePrintQueue;
using testing::Scratch;

// The byte counts in the expected output follow from this text: 26 bytes for Alice's line and 24
// for Bob's, each counting its CR and LF, give the "50 bytes, 2 lines to move" that AReadyBoard
// compares. Change the text and that number must change with it.
const std::string kCheckedReport = "Alice Smith, Springfield\r\nBob Jones, Shelbyville\r\n";
// 19 characters with CR and LF make the "21 bytes" that AReadyBoard expects. It holds no
// end-of-file mark, so a run's lines land right behind it and the result is a plain concatenation.
const std::string kCheckedOldArchive = "Zed Old, Ogdenville\r\n";
const std::string kCheckedOldLog = "\r\nold entry\r\n=========\r\n";

// Each test gets its own scratch board and its own print queue. The tests ask check() for the
// verdict, compare the text, and some then launch a real run on the same board to see whether the
// verdict holds.
class Check : public ::testing::Test {
 protected:
  // The order matters: the queue is made under the scratch root and must have started before a
  // test goes on, and reset() comes last so that the board is complete when the test body begins.
  void SetUp() override {
    ::chmod(scratch.root().c_str(), 0755);
    queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue");
    QUARN_REQUIRE(queue->started(), queue->why_not());
    // The expected lines are built from the resolved path, since quarn prints the directory that
    // way; with a symbolic link in the scratch path, the unresolved name would not match.
    char real[PATH_MAX];
    ASSERT_NE(::realpath(scratch.dir().c_str(), real), nullptr);
    board = real;
    reset();
  }
  // The board as each test begins: a log, a pending report and an archive, all writable.
  void reset() {
    // An earlier case may have left one of these files read-only, which could make the writes
    // below fail, so the mode goes back first. A case may also have deleted the file, hence the
    // test for existence.
    for (const char* name : {"process.log", "quarnu.rep", "newuser.rep"}) {
      if (scratch.exists(name)) scratch.chmod(name, 0644);
    }
    // A leftover taken report would go before quarnu.rep and change the next case's outcome. Where
    // there is none, remove() merely fails, and that is ignored.
    std::remove(scratch.path("quarnu.run").c_str());
    scratch.write("process.log", kCheckedOldLog);
    scratch.write("quarnu.rep", kCheckedReport);
    scratch.write("newuser.rep", kCheckedOldArchive);
  }
  Launch launch(std::vector<std::string> args, std::map<std::string, std::string> env) {
    // Output and errors go to the scratch root rather than to the board's directory, because
    // check() compares that directory before and after and would take new files there for a
    // change.
    return Launch{.dir = scratch.dir(),
                  .args = std::move(args),
                  .env = std::move(env),
                  .output = scratch.root() + "/stdout",
                  .errors = scratch.root() + "/stderr"};
  }
  // Runs quarn --check ARGS; answers its exit status, its standard output in `said`, and checks
  // that it touched nothing.
  int check(std::vector<std::string> args, const std::map<std::string, std::string>& env, std::string& said) {
    // Both snapshots must be taken before the launch; they are what the board and the queue's job
    // count are compared with afterwards.
    const auto before = testing::board_state(scratch.dir());
    const int jobs = queue->jobs_taken();
    args.insert(args.begin(), "--check");
    int status = run_quarn(launch(std::move(args), env));
    said = testing::file_bytes(scratch.root() + "/stdout");
    // These are EXPECTs because GoogleTest's ASSERT macros need a function that returns void, and
    // this one returns the status.
    EXPECT_EQ(testing::board_state(scratch.dir()), before) << "the check touched the board";
    EXPECT_EQ(queue->jobs_taken(), jobs) << "the check printed";
    EXPECT_EQ(testing::file_bytes(scratch.root() + "/stderr"), "");
    return status;
  }
  // One trailing newline is dropped first, or the last line would come out empty: "a\nb\n" becomes
  // "a\nb" and gives "b". Without any newline left, rfind gives npos, npos + 1 wraps to 0, and the
  // whole text is returned.
  static std::string last_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }

  Scratch scratch;
  // Declared after the scratch directory, so it is destroyed before it: the queue lives under the
  // scratch root.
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
  // Both texts are whole and in order, the old archive first, which shows that the run appended
  // and did not overwrite.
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

// Whatever would stop a run is said with the error the run would meet, the first of them in the
// verdict; and a run then stops (exit status 1, or 255 where it could not log why), while one
// that the check lets through ends normally.
TEST_F(Check, WhatWouldStopARun) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(Scratch&)> setup;
    // False launches with an empty map of settings instead of the queue's.
    bool with_printer;
    // The exit status of the real run. The check itself answers only 0 or 1, so a 255 here is
    // expected as 1 from the check.
    int status;
    // Left empty where only the start of the line, "A run would stop: error ", is compared.
    std::string verdict;  // the last line
  };
  auto none = [](Scratch&) {};
  // Two of the names, "no printer" and "a queue the scheduler does not have", are also compared in
  // the loop below to adjust the case, so renaming them here alone would change what is tested.
  const Case cases[] = {
      {"no printer", {}, none, false, 1, ""},
      {"a queue the scheduler does not have", {}, none, true, 1, ""},
      {"a read-only archive",
       {},
       [](Scratch& s) { s.chmod("newuser.rep", 0444); },
       true,
       1,
       "A run would stop: error 75 (Path/File access error): read-only, cannot be appended to (the archive " + board +
           "/newuser.rep)"},
      {"an archive in a missing directory", {"nodir\\new.rep"}, none, true, 1, ""},
      {"a plus sign in the archive's name",
       {"new+.rep"},
       none,
       true,
       1,
       "A run would stop: error 64 (Bad file name): not a DOS file name (the archive \"NEW+.REP\")"},
      {"the log as the archive",
       {"process.log"},
       none,
       true,
       1,
       "A run would stop: error 55 (File already open): the log or the pending report itself (the archive " + board +
           "/process.log)"},
      {"an archive name too long",
       {"abcdefghijklmn"},
       none,
       true,
       1,
       "A run would stop: Bad Output File: the archive name is longer than 13 bytes"},
      {"lines after the end-of-file mark",
       {},
       [](Scratch& s) {
         // The mark stands in a literal of its own because a hex escape takes every hex digit that
         // follows: in "\x1aCarl" the C and the a would become part of the escape.
         s.write("quarnu.rep", kCheckedReport +
                                   "\x1a"
                                   "Carl\r\n");
       },
       true,
       1,
       "A run would stop: error 62 (Input past end of file) reading the pending report " + board +
           "/quarnu.rep: data after its end-of-file mark, which would never be read"},
      {"a read-only pending report",
       {},
       [](Scratch& s) { s.chmod("quarnu.rep", 0444); },
       true,
       1,
       "A run would stop: error 75 (Path/File access error): the pending report " + board +
           "/quarnu.rep is read-only and cannot be deleted; a run would move and print its lines, then put the "
           "archive back"},
      {"a read-only log",
       {},
       [](Scratch& s) { s.chmod("process.log", 0444); },
       true,
       255,
       "A run would stop: the fatal error report error 75 (Path/File access error): the log " + board +
           "/process.log cannot be appended to"},
      {"no pending report, and no printer either",
       {},
       [](Scratch& s) { std::remove(s.path("quarnu.rep").c_str()); },
       false,
       0,
       "A run would go through: there are no entries to process."},
      {"a report taken by an earlier run",
       {},
       [](Scratch& s) { s.write("quarnu.run", "Early Bird\r\n"); },
       true,
       0,
       "A run would go through."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    c.setup(scratch);
    std::map<std::string, std::string> env = c.with_printer ? queue->env() : std::map<std::string, std::string>{};
    if (c.what == "a queue the scheduler does not have") env["PRINTER"] = "elsewhere";
    if (c.what == "no printer" && ::access("/dev/lp0", F_OK) == 0) continue;  // the machine has a port
    std::string said;
    EXPECT_EQ(check(c.args, env, said), c.status == 0 ? 0 : 1) << said;
    if (!c.verdict.empty()) {
      EXPECT_EQ(last_line(said), c.verdict) << said;
    } else {
      // rfind with position 0 can match only at the very start, so this is a test for the prefix.
      EXPECT_EQ(last_line(said).rfind("A run would stop: error ", 0), 0u) << said;
    }
    // What a run then does.
    EXPECT_EQ(run_quarn(launch(c.args, env)), c.status) << said;
  }
}

TEST_F(Check, WhatANoPrinterBoardSays) {
  if (::access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "this machine has a parallel port";
  std::string said;
  EXPECT_EQ(check({}, {}, said), 1);
  // The scheduler that the launch names (CUPS_SERVER), where nobody listens.
  const std::string why = "/dev/lp0: the print scheduler could not be reached at " + scratch.dir() +
                          "/no-scheduler.sock (CUPS_SERVER), and there is no parallel port";
  EXPECT_NE(said.find("printer:  " + why + "\n"), std::string::npos) << said;
  EXPECT_EQ(last_line(said), "A run would stop: error 68 (Device unavailable) at the first print: " + why);
}

TEST_F(Check, ATakenReportGoesFirst) {
  // reset() has left quarnu.rep in place, so both reports are there: the taken one is counted (10
  // characters with CR and LF, 12 bytes) and the other is named as waiting.
  scratch.write("quarnu.run", "Early Bird\r\n");
  std::string said;
  EXPECT_EQ(check({}, queue->env(), said), 0);
  EXPECT_NE(said.find("report:   " + board +
                      "/quarnu.run, taken by an earlier run that could not finish: it goes first: 12 bytes, 1 line "
                      "to move\n"
                      "          " +
                      board + "/quarnu.rep waits for the run after that\n"),
            std::string::npos)
      << said;
}

// Another run has the board: the check says so at once, without waiting for it or taking it.
TEST_F(Check, ALockedBoard) {
  auto held = std::make_unique<testing::HeldLock>(scratch.path("quarnu.rep.lock"));
  ASSERT_TRUE(held->held());
  std::string said;
  EXPECT_EQ(check({}, queue->env(), said), 1);
  const std::string holder = "process " + std::to_string(::getpid()) + " (quarn_tests) of user 0 (root)";
  EXPECT_NE(said.find("lock:     " + holder + " has the board now; a run would wait for it, up to 60 seconds\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(last_line(said),
            "A run would stop: " + holder +
                " has the board; a run would wait up to 60 seconds for it, and then end in the fatal error report "
                "error 70 (Permission denied)");
  // Still held by this test alone: the check took nothing.
  held.reset();
  EXPECT_FALSE(testing::HeldLock::held_by_another(scratch.path("quarnu.rep.lock")));
  EXPECT_EQ(check({}, queue->env(), said), 0) << said;
}

}  // namespace
}  // namespace quarn
