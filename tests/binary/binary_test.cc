// The real binary on scratch BBS directories, printing through a real print scheduler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "support/held_lock.h"
#include "support/log_text.h"
#include "support/patience.h"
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

const std::string kBinaryReport =
    "Alice Smith, 12 Elm St, Springfield\r\n"
    "Bob Jones, 4 Oak Ave, Shelbyville\r\n" +
    std::string(100, 'L') +
    "\r\n"
    "Last Line Without End";

std::string run_entry(const std::string& date) {
  return "\r\nNew User Registrants for " + date + " were processed.\r\n" + std::string(51, '=') + "\r\n";
}

class Binary : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(scratch.root().c_str(), 0755); }
  Launch launch(std::vector<std::string> args = {}) {
    return Launch{.dir = scratch.dir(),
                  .args = std::move(args),
                  .output = scratch.root() + "/stdout",
                  .errors = scratch.root() + "/stderr"};
  }
  std::string out() const { return testing::file_bytes(scratch.root() + "/stdout"); }
  std::string err() const { return testing::file_bytes(scratch.root() + "/stderr"); }
  // A launch that prints through the private queue.
  Launch printing() {
    Launch l = launch();
    l.env = queue->env();
    return l;
  }
  Scratch scratch;
  std::unique_ptr<PrivatePrintQueue> queue;
};

// Runs that print: the private print scheduler is started before the test body, which does not
// run without it.
class BinaryPrinting : public Binary {
 protected:
  void SetUp() override {
    Binary::SetUp();
    queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue");
    QUARN_REQUIRE(queue->started(), queue->why_not());
  }
};

TEST_F(BinaryPrinting, AWholeRunPrintsThroughThePrintScheduler) {
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kBinaryReport);
  scratch.write("newuser.rep", "Old Entry\r\n\x1a");
  EXPECT_EQ(run_quarn(printing()), 0);
  std::string date = testing::today_text();
  std::string printed = queue->printed(1);
  EXPECT_EQ(printed, "\r\nNew Registrants for " + date + "\r\n" + std::string(30, '=') + "\r\n" +
                         "Alice Smith, 12 Elm St, Springfield\r\nBob Jones, 4 Oak Ave, Shelbyville\r\n" +
                         std::string(80, 'L') + "\r\n" + std::string(20, 'L') + "\r\nLast Line Without End\r\n");
  EXPECT_EQ(*scratch.read("newuser.rep"), "Old Entry\r\n" + kBinaryReport + "\r\n");
  EXPECT_EQ(*scratch.read("process.log"), run_entry(date));
  EXPECT_FALSE(scratch.exists("quarnu.rep"));
  EXPECT_EQ(out(), testing::log_text::kBanner);
  EXPECT_EQ(err(), "");  // a run that went through says nothing there
}

// A queue that is stopped (cupsdisable) takes the job and holds it: the run goes through, as the
// job was done, and says on standard error that the listing waits there, which nobody would
// see otherwise; --check says so beforehand. Started again, the queue prints the listing whole.
TEST_F(BinaryPrinting, AStoppedQueueHoldsTheListingAndTheRunSaysSo) {
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kBinaryReport);
  const std::string server = "CUPS_SERVER=" + queue->socket();
  ASSERT_TRUE(testing::run_tool({"env", server, "cupsdisable", "quarn"}));
  Launch check = printing();
  check.args = {"--check"};
  EXPECT_EQ(run_quarn(check), 0);
  EXPECT_NE(out().find("\nprinter:  the print queue quarn, stopped: the job waits until it is started again: takes "
                       "jobs\n"),
            std::string::npos)
      << out();
  EXPECT_EQ(run_quarn(printing()), 0);
  EXPECT_EQ(err(),
            "quarn: the print queue quarn is stopped: the listing waits there until the queue is started again "
            "(cupsenable quarn)\n");
  EXPECT_FALSE(scratch.exists("quarnu.rep"));
  EXPECT_EQ(*scratch.read("newuser.rep"), kBinaryReport + "\r\n");
  EXPECT_EQ(queue->jobs_done(), 0);  // held
  ASSERT_TRUE(testing::run_tool({"env", server, "cupsenable", "quarn"}));
  EXPECT_EQ(queue->printed(1), "\r\nNew Registrants for " + testing::today_text() + "\r\n" + std::string(30, '=') +
                                   "\r\nAlice Smith, 12 Elm St, Springfield\r\nBob Jones, 4 Oak Ave, Shelbyville\r\n" +
                                   std::string(80, 'L') + "\r\n" + std::string(20, 'L') +
                                   "\r\nLast Line Without End\r\n");
  EXPECT_EQ(queue->jobs_taken(), 1);
}

// A process started under a small stack limit (ulimit -s 64) runs as any other: the run has a
// stack of its own, which the print scheduler's library needs.
TEST_F(BinaryPrinting, ASmallStackLimitEndsAsAnyRun) {
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kBinaryReport);
  Launch l = printing();
  l.stack_limit = 64 * 1024;
  EXPECT_EQ(run_quarn(l), 0) << out();
  EXPECT_EQ(*scratch.read("newuser.rep"), kBinaryReport + "\r\n");
  EXPECT_EQ(queue->jobs_taken(), 1);
  EXPECT_FALSE(scratch.exists("quarnu.rep"));
}

// What a whole run asks of the system that costs time, counted in strace's account (counts, not
// times): the syncs that durability needs (the journal, the directory that holds it and the
// taken report, the log, the archive, the directory again once the report is gone), the print
// scheduler's requests (the destination, the job, its document) and no thread besides the
// process's own. A change that adds one, or takes one away, changes the figures here.
TEST_F(BinaryPrinting, WhatARunAsksOfTheSystem) {
  struct Case {
    std::string what;
    std::size_t report_bytes;  // none: no pending report
    int syncs;
    int requests;
    int threads;
  };
  const Case cases[] = {
      {"a report of 1 KB", 1024, 5, 3, 0},
      {"a report of 1 MB", 1 << 20, 5, 3, 0},
      {"no pending report", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(scratch.path("quarnu.rep").c_str());
    scratch.write("process.log", "\r\nearlier\r\n=======\r\n");
    scratch.write("newuser.rep", "Old Entry\r\n");
    if (c.report_bytes > 0) {
      std::string report;
      while (report.size() < c.report_bytes) report += "Registrant " + std::to_string(report.size()) + ", Elm St\r\n";
      scratch.write("quarnu.rep", report);
    }
    const std::string trace = scratch.root() + "/trace";
    Launch l = printing();
    const std::string calls = "trace=fsync,fdatasync,syncfs,sync_file_range,msync,clone,clone3,sendto,write,writev";
    l.wrapper = {"strace", "-qq", "-f", "-s", "8", "-o", trace, "-e", calls};
#if defined(QUARN_SANITIZED)
    l.env["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak check traces the process itself, as strace does
#endif
    ASSERT_EQ(run_quarn(l), 0) << err();
    ASSERT_FALSE(scratch.exists("quarnu.rep"));
    int syncs = 0, requests = 0, threads = 0;
    std::istringstream lines(testing::file_bytes(trace));
    QUARN_REQUIRE(lines.peek() != EOF, "strace (scripts/setup installs it)");
    for (std::string line; std::getline(lines, line);) {
      // After the process id, which strace pads with blanks.
      const std::size_t after_pid = line.find_first_not_of(' ', line.find(' '));
      const std::string call = after_pid == std::string::npos ? line : line.substr(after_pid);
      auto is = [&](const char* name) { return call.rfind(std::string(name) + "(", 0) == 0; };
      if (is("fsync") || is("fdatasync") || is("syncfs") || is("sync_file_range") || is("msync")) ++syncs;
      if ((is("clone") || is("clone3")) && call.find("CLONE_THREAD") != std::string::npos) ++threads;
      const std::size_t data = call.find(", \"");
      if ((is("sendto") || is("write") || is("writev")) && data != std::string::npos &&
          (call.compare(data + 3, 5, "POST ") == 0 || call.compare(data + 3, 4, "GET ") == 0)) {
        ++requests;
      }
    }
    EXPECT_EQ(syncs, c.syncs);
    EXPECT_EQ(requests, c.requests);
    EXPECT_EQ(threads, c.threads);
    EXPECT_GT(syncs, 0) << "the trace holds no sync at all:\n" << testing::file_bytes(trace).substr(0, 1500);
  }
}

// A board may stand in any directory that the host can name: long, deep, with blanks, bytes
// from 0x80 up and mixed case, as DOS's 64-byte directories never were.
TEST(BinaryBoards, AWholeRunInAnyDirectory) {
  std::string deep;
  for (int level = 0; deep.size() < 4000; ++level) {
    std::string part = "Board Level " + std::to_string(level) + " \xe4\xf6\x80\xff";
    part.resize(std::min<std::size_t>(190, 4000 - deep.size()), 'x');
    deep += (deep.empty() ? "" : "/") + part;
  }
  const std::pair<std::string, std::string> boards[] = {
      {"200 bytes", std::string(100, 'a') + "/" + std::string(99, 'b')},
      {"4,000 bytes deep", deep},
  };
  for (const auto& [what, board] : boards) {
    SCOPED_TRACE(what);
    Scratch scratch(board);
    ::chmod(scratch.root().c_str(), 0755);
    PrivatePrintQueue queue(scratch.root() + "/queue");
    QUARN_REQUIRE(queue.started(), queue.why_not());
    scratch.write("process.log", "");
    scratch.write("quarnu.rep", kBinaryReport);
    scratch.write("newuser.rep", "Old Entry\r\n");
    Launch l{.dir = scratch.dir(), .env = queue.env(), .output = scratch.root() + "/stdout"};
    EXPECT_EQ(run_quarn(l), 0);
    std::string date = testing::today_text();
    EXPECT_EQ(*scratch.read("newuser.rep"), "Old Entry\r\n" + kBinaryReport + "\r\n");
    EXPECT_EQ(*scratch.read("process.log"), run_entry(date));
    EXPECT_FALSE(scratch.exists("quarnu.rep"));
    EXPECT_NE(queue.printed(1).find("Last Line Without End\r\n"), std::string::npos);
    EXPECT_EQ(testing::file_bytes(scratch.root() + "/stdout"), testing::log_text::kBanner);
  }
}

// Deeper than the host can name, the working directory cannot be had: the run ends in the fatal
// report before it touches a file, rather than standing anywhere else.
TEST(BinaryBoards, ADirectoryBeyondThePathLimitIsNoBoard) {
  Scratch scratch;
  std::string board = scratch.dir();
  int fd = ::open(board.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const std::string part(200, 'z');
  while (board.size() <= 4200) {
    ASSERT_EQ(::mkdirat(fd, part.c_str(), 0755), 0);
    int below = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(below, 0);
    fd = below;
    board += "/" + part;
  }
  auto put = [&](const char* name, const std::string& bytes) {
    int f = ::openat(fd, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(::write(f, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(f);
  };
  put("quarnu.rep", kBinaryReport);
  put("process.log", "");
  auto exists_at_root = [](const char* name) { return ::access((std::string("/") + name).c_str(), F_OK) == 0; };
  bool before[] = {exists_at_root("process.log"), exists_at_root("quarnu.rep"), exists_at_root("newuser.rep")};
  Launch l{.dir = board, .output = scratch.root() + "/stdout"};
  EXPECT_EQ(run_quarn(l), 255);
  std::string out = testing::file_bytes(scratch.root() + "/stdout");
  EXPECT_NE(out.find("\r\nDevice unavailable in line 0 of module VIVUVE   at address "), std::string::npos) << out;
  EXPECT_EQ(exists_at_root("process.log"), before[0]);
  EXPECT_EQ(exists_at_root("quarnu.rep"), before[1]);
  EXPECT_EQ(exists_at_root("newuser.rep"), before[2]);
  struct stat st {};
  EXPECT_EQ(::fstatat(fd, "quarnu.rep", &st, 0), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(kBinaryReport.size()));
  EXPECT_EQ(::fstatat(fd, "newuser.rep", &st, 0), -1);
  ::close(fd);
  // Deeper than the path limit, the scratch directory's own clean-up cannot reach it.
  EXPECT_EQ(testing::run_tool({"rm", "-rf", scratch.dir()}), true);
}

TEST_F(BinaryPrinting, AReportOfManyOfThePrintersPiecesPrintsWhole) {
  // Lines of every length from 0 to 199, eleven times over: about 230 KB, so that the print
  // queue's pieces of 64 KB end inside printable runs, line ends and line breaks.
  scratch.write("process.log", "");
  std::string report;
  std::string printed = "\r\nNew Registrants for " + testing::today_text() + "\r\n" + std::string(30, '=') + "\r\n";
  for (int round = 0; round < 11; ++round) {
    for (std::size_t n = 0; n < 200; ++n) {
      std::string line(n, static_cast<char>('A' + (n + round) % 26));
      report += line + "\r\n";
      for (std::size_t i = 0; i + 80 <= n; i += 80) printed += line.substr(i, 80) + "\r\n";
      printed += line.substr(n / 80 * 80) + "\r\n";
    }
  }
  scratch.write("quarnu.rep", report);
  EXPECT_EQ(run_quarn(printing()), 0);
  EXPECT_EQ(queue->printed(1), printed);
  EXPECT_EQ(*scratch.read("newuser.rep"), report);
}

TEST_F(BinaryPrinting, AStoppedSchedulerStopsTheRunAtTheFirstPrint) {
  queue->stop();
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kBinaryReport);
  scratch.write("newuser.rep", "Old Entry\r\n");
  EXPECT_EQ(run_quarn(printing()), 1);
  EXPECT_EQ(*scratch.read("newuser.rep"), "Old Entry\r\n");
  EXPECT_EQ(*scratch.read("quarnu.rep"), kBinaryReport);
  EXPECT_NE(scratch.read("process.log")->find("Error  68  occurred <Aborted Process>."), std::string::npos);
  // No scheduler answers: the printer would be the parallel port, which this machine may lack.
  EXPECT_EQ(err().rfind("quarn: error 68 (Device unavailable) printing the heading on /dev/lp0: ", 0), 0u) << err();
}

TEST_F(BinaryPrinting, TheQueueThatTakesTheJob) {
  // The queue named for the user: a queue of the scheduler's, an instance of it that the user's
  // options define (which only the destinations know), or a name that the scheduler does not
  // have, which refuses the printer to the run.
  struct Case {
    const char* name;
    std::string printer;
    bool prints;
  };
  const Case cases[] = {
      {"the scheduler's queue", "quarn", true},
      {"an instance of it in the user's options", "quarn/second", true},
      {"a queue the scheduler does not have", "elsewhere", false},
  };
  int printed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch.mkdir(".cups");  // HOME is the board
    scratch.write(".cups/lpoptions", "Dest quarn/second\n");
    scratch.write("process.log", "");
    scratch.write("quarnu.rep", kBinaryReport);
    scratch.write("newuser.rep", "Old Entry\r\n");
    Launch l = printing();
    l.env["PRINTER"] = c.printer;
    EXPECT_EQ(run_quarn(l), c.prints ? 0 : 1);
    if (c.prints) {
      EXPECT_FALSE(scratch.exists("quarnu.rep"));
      EXPECT_NE(queue->printed(++printed).find("Last Line Without End\r\n"), std::string::npos);
      EXPECT_EQ(err(), "");
    } else {
      EXPECT_EQ(*scratch.read("quarnu.rep"), kBinaryReport);
      EXPECT_NE(scratch.read("process.log")->find("Error  68  occurred <Aborted Process>."), std::string::npos);
      // The queue that PRINTER names, and that it is not there.
      EXPECT_EQ(err(),
                "quarn: error 68 (Device unavailable) printing the heading on the print queue elsewhere: PRINTER names "
                "it, and the print scheduler has no such queue\n");
    }
  }
  EXPECT_EQ(queue->jobs_taken(), printed);
}

// Where standard output is the system journal's stream (JOURNAL_STREAM names its device and
// inode, as systemd names it for a service), the banner's and the fatal error report's lines end
// in LF: the journal keeps a line with a CR in it as binary data. Anywhere else, a file or a pipe
// that the variable does not name, they keep CR LF. Standard error ends its lines in LF anyway.
TEST_F(Binary, OnlyTheJournalGetsLinesEndedInLF) {
  auto id = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  };
  const std::string output = scratch.root() + "/stdout", errors = scratch.root() + "/stderr";
  const std::string other = scratch.root() + "/elsewhere";
  for (const std::string& file : {output, errors, other}) ASSERT_TRUE(testing::write_file(file, ""));
  struct Case {
    const char* what;
    std::optional<std::string> named;  // JOURNAL_STREAM
    bool journal;                      // whether standard output is the journal's stream
  };
  const std::string device = id(output).substr(0, id(output).find(':'));
  const Case cases[] = {
      {"JOURNAL_STREAM names standard output", id(output), true},
      {"it names another file: the unit's output redirected", id(other), false},
      {"it names standard error alone", id(errors), false},
      {"it is not set", std::nullopt, false},
      {"the device alone", device + ":", false},
      {"no numbers", "journal:stream", false},
      {"the inode followed by more", id(output) + " ", false},
  };
  const std::string banner = testing::log_text::kBanner.substr(0, testing::log_text::kBanner.size() - 2);
  const std::string report = "Path/File access error in line 0 of module VIVUVE   at address ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string end = c.journal ? "\n" : "\r\n";
    Launch l = launch();
    if (c.named) l.env["JOURNAL_STREAM"] = *c.named;
    // A good night: the banner alone.
    for (const char* name : {"process.log", "quarnu.rep"}) ::unlink(scratch.path(name).c_str());
    ASSERT_EQ(run_quarn(l), 0);
    EXPECT_EQ(out(), banner + end);
    EXPECT_EQ(err(), "");
    // A fatal error report: the banner, an empty line, the report; its line on standard error.
    scratch.write("process.log", "kept\r\n");
    scratch.chmod("process.log", 0444);
    scratch.write("quarnu.rep", kBinaryReport);
    ASSERT_EQ(run_quarn(l), 255);
    const std::string text = out();
    const std::string head = banner + end + end + report;
    EXPECT_EQ(text.substr(0, head.size()), head);
    ASSERT_EQ(text.size(), head.size() + 9 + end.size()) << text;
    EXPECT_EQ(text[head.size() + 4], ':');
    EXPECT_EQ(text.substr(head.size() + 9), end);
    EXPECT_EQ(err().find('\r'), std::string::npos) << err();
    EXPECT_EQ(err().rfind("quarn: error 75 (Path/File access error) opening the log ", 0), 0u) << err();
    scratch.chmod("process.log", 0644);
  }
}

TEST_F(Binary, ATooLongNameIsABadOutputFile) {
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kBinaryReport);
  EXPECT_EQ(run_quarn(launch({"abcdefghijklmn"})), 1);
  EXPECT_EQ(out(), "");  // not even the banner
  EXPECT_EQ(err(),
            "quarn: bad output file: the archive name \"abcdefghijklmn\" is longer than 13 bytes; nothing was "
            "done\n");
  std::string date = testing::today_text();
  EXPECT_EQ(*scratch.read("process.log"),
            run_entry(date) + "Bad Output File <Aborted Process> " + date + ".\r\n" + std::string(45, '=') + "\r\n");
}

TEST_F(BinaryPrinting, TheDiskFillingWhileTheArchiveGoesOut) {
  // A small disk (as root) or a file-size limit: the archive cannot grow by the whole report.
  scratch.mkdir("disk");
  auto disk = testing::SmallDisk::mount(scratch.path("disk"), 64 * 1024);
  if (!disk) {
    ASSERT_NO_FATAL_FAILURE(testing::small_disk_missing());
  }
  std::string bbs = disk ? scratch.path("disk") : scratch.dir();
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen((bbs + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  std::string old(3000, 'o');
  std::string report;
  for (int i = 0; i < 100; ++i) report += "Registrant number " + std::to_string(i) + "\r\n";
  put("process.log", std::string(100, '-'));  // a block of its own, with room for the entries
  put("newuser.rep", old);
  put("quarnu.rep", report);
  Launch l = printing();
  l.dir = bbs;
  if (disk) {
    disk->fill("filler", 0);
  } else {
    l.file_size_limit = 3600;
  }
  EXPECT_EQ(run_quarn(l), 1);
  EXPECT_EQ(testing::file_bytes(bbs + "/newuser.rep"), old);  // put back as it was found
  EXPECT_EQ(testing::file_bytes(bbs + "/quarnu.rep"), report);
  EXPECT_NE(testing::file_bytes(bbs + "/process.log").find("Error  61  occurred"), std::string::npos);
  EXPECT_EQ(err().rfind("quarn: error 61 (Disk full) ", 0), 0u) << err();
}

TEST_F(Binary, CtrlCDoesNotEndARun) {
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", "Slow Registrant\r\n");
  // The board is kept by another run (this test): the run waits for it.
  testing::HeldLock board(scratch.path("quarnu.rep.lock"));
  ASSERT_TRUE(board.held());
  pid_t pid = testing::start_quarn(launch());
  // Its banner shown, it waits for the board: Ctrl-C and Ctrl-\ meet the run itself.
  ASSERT_TRUE(testing::wait_until(
      [&] { return testing::file_bytes(scratch.root() + "/stdout").find("Running QUARN") != std::string::npos; }));
  ::kill(pid, SIGINT);
  ::kill(pid, SIGQUIT);
  ::kill(pid, SIGINT);
  board.let_go();                          // the run goes on
  EXPECT_EQ(testing::wait_quarn(pid), 1);  // ended by itself (no printer), not by the signals
  EXPECT_NE(scratch.read("process.log")->find("were processed."), std::string::npos);
}

}  // namespace
}  // namespace quarn
