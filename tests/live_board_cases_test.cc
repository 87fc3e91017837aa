// What may happen beside a run on a live board, each once, on the real binary with the private
// print scheduler: another run, the logon program writing, a shutdown's signal, a kill, twin
// names, the board directory moved, links, huge files, a report that is no file, lines after an
// end-of-file mark. Each case says what it does beside the run and checks what the board holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/held_run.h"
#include "support/live_board.h"

namespace quarn::live_board {
namespace {

// An entry in the table of cases. The text goes into the trace, so a failed check names its case.
// An ASSERT that fails inside a body leaves that body alone, and the loop goes on to the next case
// with another board.
struct Case {
  std::string beside;  // what happened beside the run
  std::function<void(Board&)> body;
};

class LiveBoardCases : public PrintingTest {
 protected:
  // One board of its own for a case.
  Board board(const std::string& name) {
    // The run's output is kept next to the board directory, not in it, so it never counts among
    // the board's files. The log and the archive start with known bytes, which lets a case compare
    // whole files: old content plus exactly what the run should have added. Names must differ
    // between cases, since an existing directory would be used again as it is.
    Board b = board_in(scratch.root() + "/" + name, scratch.root() + "/" + name + ".out");
    std::filesystem::create_directories(b.dir);
    b.write("process.log", kOldLog);
    b.write("newuser.rep", kOldArchive);
    return b;
  }
};

TEST_F(LiveBoardCases, WhateverRunsBesideARun) {
  const Case cases[] = {
      {"a second run started a few milliseconds after the first",
       [](Board& b) {
         std::string report = writer_report(60, 20000);
         b.write("quarnu.rep", report);
         pid_t first = testing::start_quarn(b.launch());
         // Five milliseconds make it likely, not certain, that the first run gets the board first.
         // The log check below therefore takes the two entries in either order, but demands
         // exactly one run that moved the lines and one that found nothing.
         std::this_thread::sleep_for(5ms);
         pid_t second = testing::start_quarn(b.launch());
         EXPECT_EQ(testing::wait_quarn(first), 0);
         EXPECT_EQ(testing::wait_quarn(second), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report);
         std::string log = b.read("process.log");
         EXPECT_TRUE(log == kOldLog + b.dated(text::kRun + text::kNothing) ||
                     log == kOldLog + b.dated(text::kNothing + text::kRun))
             << log;
         EXPECT_TRUE(b.clean());
       }},
      {"the logon program appends a line at a time (open, one line, close) during runs",
       [](Board& b) {
         Writers writers(b.dir);
         writers.start(WriterSpec{.id = 1, .kind = WriterKind::per_line, .lines = 300, .pause_us = 1000});
         for (int i = 0; i < 3; ++i) {
           EXPECT_EQ(b.run(), 0);
           // The written count is taken before the files are looked at, so it can only be too low.
           // A line appended in between is one more on the board, never one that seems lost.
           expect_lines_kept(b, writers.written_all());
         }
         writers.wait();
         // No writer is left by now, so this run must leave nothing pending. Inside the loop that
         // could not be asked, as the writer may make quarnu.rep anew right after a run took it.
         EXPECT_EQ(b.run(), 0);
         expect_lines_kept(b, writers.written_all());
         EXPECT_FALSE(b.exists("quarnu.rep"));
         EXPECT_TRUE(b.clean());
       }},
      {"the writer keeps quarnu.rep open over several lines, and writes lines in two pieces",
       [](Board& b) {
         // One writer at a time: two that write lines in pieces without the lock interleave
         // their pieces in the report itself.
         for (WriterKind kind : {WriterKind::keep_open, WriterKind::two_pieces}) {
           Writers writers(b.dir);
           // The archive is not emptied between the two kinds, so each writer has its own id to
           // keep its lines apart from the other's.
           writers.start(WriterSpec{.id = kind == WriterKind::keep_open ? 2 : 3,
                                    .kind = kind,
                                    .lines = 40,
                                    .pause_us = 20000,
                                    .lines_per_open = 5});
           // At 20 ms a line, 40 lines take about 0.8 s, while the four sleeps add up to 240 ms.
           // The runs thus tend to fall while the writer is still at work.
           for (int i = 0; i < 4; ++i) {
             std::this_thread::sleep_for(60ms);
             EXPECT_EQ(b.run(), 0);
             expect_lines_kept(b, writers.written_all());
           }
           writers.wait();
           EXPECT_EQ(b.run(), 0);
           expect_lines_kept(b, writers.written_all());
           EXPECT_FALSE(b.exists("quarnu.rep"));
         }
       }},
      {"SIGTERM, or SIGHUP, during a run",
       [](Board& b) {
         for (int sig : {SIGTERM, SIGHUP}) {
           SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
           std::string report = writer_report(60, 50);
           // Log and report are set afresh for each signal, and the archive at the end of the
           // loop, because the checks compare whole files and the second signal uses the same
           // board.
           b.write("process.log", kOldLog);
           b.write("quarnu.rep", report);
           // A writer has the report open: the run, held as it has taken the report, is
           // stopped before it is done waiting for the writer.
           int fd = ::open(b.path("quarnu.rep").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
           testing::HeldRun run(b.launch(), {"renameat2"}, b.dir + ".trace");
           ASSERT_TRUE(run.reached()) << run.trace();
           ASSERT_TRUE(b.exists("quarnu.run"));
           // The signal is sent while the run is still held, so it is already waiting when the run
           // goes on. Resuming first would leave it to chance how far the run gets.
           run.signal(sig);
           run.resume();
           // Status 1 means the run caught the signal and ended by its own doing; a run the signal
           // had ended would give 128 plus its number, as in the SIGKILL case.
           EXPECT_EQ(run.wait(), 1);
           ::close(fd);
           EXPECT_EQ(b.read("process.log"), kOldLog + b.dated("\r\n" + text::kStopped));
           EXPECT_NE(b.out().find("\nquarn: run stopped, as asked, while taking the pending report\n"),
                     std::string::npos)
               << b.out();
           EXPECT_EQ(b.read("newuser.rep"), kOldArchive);
           EXPECT_EQ(b.read("quarnu.rep"), report);
           EXPECT_TRUE(b.clean());
           // The stop must cost nothing: with the writer's descriptor closed and the report back
           // under its name, an ordinary run moves every line.
           EXPECT_EQ(b.run(), 0);
           EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report);
           b.write("newuser.rep", kOldArchive);
         }
       }},
      {"SIGKILL once the archive has every line, before the report is deleted",
       [](Board& b) {
         std::string report = writer_report(60, 2000);
         b.write("quarnu.rep", report);
         // strace holds the run as the archive's last bytes are made durable, before its
         // journal takes the report's name.
         std::string archive = std::filesystem::canonical(b.dir).string() + "/newuser.rep";
         // The archive is named because it is not the first file a run syncs: the campaign's first
         // fsync finds the archive still untouched. A hold there would come too early for this
         // case.
         testing::HeldRun run(b.launch(), {"fsync", 1, archive}, b.dir + ".trace");
         ASSERT_TRUE(run.reached()) << run.trace();
         run.signal(SIGKILL);
         EXPECT_EQ(run.wait(), 128 + SIGKILL) << b.out();
         // These two checks prove that the kill fell in the window, with the lines archived and
         // the journal left behind. Without them the next run's result would say nothing about
         // lines being added twice.
         ASSERT_EQ(b.read("newuser.rep"), kOldArchive + report);  // killed in the window
         ASSERT_TRUE(b.exists("quarnu.jnl"));
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report);  // once
         EXPECT_FALSE(b.exists("quarnu.rep"));
         EXPECT_TRUE(b.clean());
       }},
      {"quarnu.rep and QUARNU.REP both present",
       [](Board& b) {
         b.write("quarnu.rep", "Lower Lou, Lowell\r\n");
         b.write("QUARNU.REP", "Upper Ursula, Utica\r\n");
         // On a file system that tells case apart these are two files. A run takes one of them,
         // the lower-case name first, and the other waits whole for the next run.
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + "Lower Lou, Lowell\r\n");
         EXPECT_FALSE(b.exists("quarnu.rep"));
         EXPECT_EQ(b.read("QUARNU.REP"), "Upper Ursula, Utica\r\n");  // not deleted unread
         EXPECT_EQ(b.run(), 0);
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive + "Lower Lou, Lowell\r\nUpper Ursula, Utica\r\n");
         EXPECT_FALSE(b.exists("QUARNU.REP"));
       }},
      {"the board directory moved aside, and a new one made in its place, during a run",
       [](Board& b) {
         b.write("quarnu.rep", "Moving Mo, Milton\r\n");
         // The run waits for the board, which this test keeps, as another run would.
         int lock = ::open(b.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
         ASSERT_EQ(::flock(lock, LOCK_EX), 0);
         pid_t pid = testing::start_quarn(b.launch());
         // The rename must wait until the run has started, or the run would find the new directory
         // under the old path. The flock belongs to the opened directory, not to its name, so it
         // still holds the run back after the rename.
         ASSERT_TRUE(testing::wait_until([&] { return b.out().find("Running QUARN") != std::string::npos; }));
         std::string moved = b.dir + ".moved";
         ASSERT_EQ(std::rename(b.dir.c_str(), moved.c_str()), 0);
         std::filesystem::create_directories(b.dir);
         // Written before the lock is let go, so a run that looked its files up by path again
         // would pick up Nell's line instead of Mo's.
         b.write("quarnu.rep", "New Nell, Newton\r\n");
         ::close(lock);
         EXPECT_EQ(testing::wait_quarn(pid), 0);
         EXPECT_EQ(testing::file_bytes(moved + "/newuser.rep"), kOldArchive + "Moving Mo, Milton\r\n");
         EXPECT_EQ(testing::file_bytes(moved + "/process.log"), kOldLog + b.dated(text::kRun));
         EXPECT_FALSE(std::filesystem::exists(moved + "/quarnu.rep"));
         EXPECT_EQ(b.read("quarnu.rep"), "New Nell, Newton\r\n");  // the new board's, untouched
         EXPECT_FALSE(b.exists("newuser.rep"));
         EXPECT_FALSE(b.exists("process.log"));
       }},
      {"the archive a symbolic or hard link to quarnu.rep or process.log",
       [](Board& b) {
         for (std::string target : {"quarnu.rep", "process.log"}) {
           for (bool symbolic : {true, false}) {
             SCOPED_TRACE(target + (symbolic ? " symbolic" : " hard"));
             b.write("process.log", kOldLog);
             b.write("quarnu.rep", "Linked Lin, Lincoln\r\n");
             // The link from the pass before must go first, since symlink and link both fail on a
             // name that exists. The symbolic target is a bare name and resolves in the link's own
             // directory, so it means the board's file.
             std::remove(b.path("link.rep").c_str());
             int made = symbolic ? ::symlink(target.c_str(), b.path("link.rep").c_str())
                                 : ::link(b.path(target).c_str(), b.path("link.rep").c_str());
             ASSERT_EQ(made, 0);
             EXPECT_EQ(b.run({"link.rep"}), 1);
             EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::unexpected(55)));
             EXPECT_EQ(b.read("quarnu.rep"), "Linked Lin, Lincoln\r\n");
             EXPECT_TRUE(b.clean());
           }
         }
       }},
      {"an archive, or a log, of 4 GiB or more",
       [](Board& b) {
         const off_t four = off_t{1} << 32;
         b.write("quarnu.rep", "Big Bertha, Bigelow\r\n");
         // The file is extended without writing data, so it needs hardly any disk space. Its size
         // is 4294967296 + 100 bytes, which cut to 32 bits would read as 100, a small and
         // harmless-looking archive.
         ASSERT_EQ(::truncate(b.path("newuser.rep").c_str(), four + 100), 0);
         EXPECT_EQ(b.run(), 1);
         EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::unexpected(63)));
         struct stat st {};
         ::stat(b.path("newuser.rep").c_str(), &st);
         EXPECT_EQ(st.st_size, four + 100);
         ::truncate(b.path("newuser.rep").c_str(), 0);
         // The archive is back to zero length here, so the log's size alone decides this run. With
         // the log unusable, the error is looked for in the run's output.
         ASSERT_EQ(::truncate(b.path("process.log").c_str(), four + 100), 0);
         EXPECT_EQ(b.run(), 255);
         EXPECT_NE(b.out().find("Bad record number in line 0 of module VIVUVE"), std::string::npos);
         ::stat(b.path("process.log").c_str(), &st);
         EXPECT_EQ(st.st_size, four + 100);
         EXPECT_EQ(b.read("quarnu.rep"), "Big Bertha, Bigelow\r\n");
         ::truncate(b.path("process.log").c_str(), 0);
       }},
      {"quarnu.rep a FIFO or a device",
       [](Board& b) {
         for (std::string kind : {"fifo", "/dev/zero", "/dev/urandom"}) {
           SCOPED_TRACE(kind);
           b.write("process.log", kOldLog);
           std::remove(b.path("quarnu.rep").c_str());
           int made = kind == "fifo" ? ::mkfifo(b.path("quarnu.rep").c_str(), 0644)
                                     : ::symlink(kind.c_str(), b.path("quarnu.rep").c_str());
           ASSERT_EQ(made, 0);
           auto start = std::chrono::steady_clock::now();
           EXPECT_EQ(b.run(), 1);
           // Opening a FIFO for reading can block until a writer comes, and the two devices never
           // reach an end. The time limit shows that the run refused them without waiting or
           // reading on.
           EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
           EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::unexpected(75)));
           EXPECT_EQ(b.read("newuser.rep"), kOldArchive);
           EXPECT_TRUE(b.clean());
         }
         std::remove(b.path("quarnu.rep").c_str());
       }},
      {"quarnu.rep holding lines after an end-of-file mark",
       [](Board& b) {
         // The hex escape ends at the L, which is no hex digit. A name starting with A to F there
         // would become part of the escape and change the byte.
         const std::string report = "Dos Dora, Dover\r\n\x1aLinux Lina, Lindon\r\n";
         b.write("quarnu.rep", report);
         EXPECT_EQ(b.run(), 1);
         EXPECT_EQ(b.read("process.log"), kOldLog + b.dated(text::kRun + text::unexpected(62)));
         // Not even Dora's line, which stands before the mark, may reach the archive. The report
         // is refused as a whole and stays as it was, so no line is split off from the rest.
         EXPECT_EQ(b.read("newuser.rep"), kOldArchive);
         EXPECT_EQ(b.read("quarnu.rep"), report);
         EXPECT_TRUE(b.clean());
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beside);
    Board b = board("board" + std::to_string(n++));
    c.body(b);
  }
}

}  // namespace
}  // namespace quarn::live_board
