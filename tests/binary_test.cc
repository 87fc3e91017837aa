// The real binary on scratch BBS directories, printing through a real print scheduler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/small_disk.h"

namespace quarn {
namespace {

using testing::Launch;
using testing::PrivatePrintQueue;
using testing::Scratch;

// The 100-character line is wider than the 80 columns of the listing, so it prints as 80 and 20,
// while the archive keeps it whole. The last line has no CR LF, so tests can see that the run
// supplies one both on paper and in the archive.
const std::string kReport =
    "Alice Smith, 12 Elm St, Springfield\r\n"
    "Bob Jones, 4 Oak Ave, Shelbyville\r\n"
    + std::string(100, 'L') + "\r\n"
    "Last Line Without End";

// The rule of 51 signs is as long as the sentence above it when the date has ten characters: 25
// before the date, 10, and 16 after it.
std::string run_entry(const std::string& date) {
  return "\r\nNew User Registrants for " + date + " were processed.\r\n" + std::string(51, '=') + "\r\n";
}

class Binary : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(scratch.root().c_str(), 0755); }
  // Sets no environment of its own, so a test that uses this directly gives the run no print
  // queue. Standard output goes to a file that out() reads back.
  Launch launch(std::vector<std::string> args = {}) {
    return Launch{.dir = scratch.dir(), .args = std::move(args), .output = scratch.root() + "/stdout"};
  }
  std::string out() const { return testing::file_bytes(scratch.root() + "/stdout"); }
  // A launch that prints through the private queue.
  Launch printing() {
    // Needs start_queue() first: the queue pointer is null until then.
    Launch l = launch();
    l.env = queue->env();
    return l;
  }
  void start_queue() {
    queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue");
    if (!queue->started()) GTEST_SKIP() << queue->why_not();
  }
  Scratch scratch;
  // Declared after the scratch directory and so destroyed before it, because the queue's own
  // directory lies inside the scratch root. Stays null in tests that print nothing.
  std::unique_ptr<PrivatePrintQueue> queue;
};

TEST_F(Binary, AWholeRunPrintsThroughThePrintScheduler) {
  start_queue();
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kReport);
  // The old archive ends in the DOS end-of-file mark, 0x1A. The archive expected below has no such
  // byte: the new lines must take its place, since text after a mark would not be read.
  scratch.write("newuser.rep", "Old Entry\r\n\x1a");
  EXPECT_EQ(run_quarn(printing()), 0);
  std::string date = testing::today_text();
  std::string printed = queue->printed(1);
  EXPECT_EQ(printed, "\r\nNew Registrants for " + date + "\r\n" + std::string(30, '=') + "\r\n" +
                         "Alice Smith, 12 Elm St, Springfield\r\nBob Jones, 4 Oak Ave, Shelbyville\r\n" +
                         std::string(80, 'L') + "\r\n" + std::string(20, 'L') + "\r\nLast Line Without End\r\n");
  EXPECT_EQ(*scratch.read("newuser.rep"), "Old Entry\r\n" + kReport + "\r\n");
  EXPECT_EQ(*scratch.read("process.log"), run_entry(date));
  EXPECT_FALSE(scratch.exists("quarnu.rep"));
  EXPECT_EQ(out(), "Running QUARN.EXE Version 1.0 (C) 1990 THE SYSOP\r\n");
}

TEST_F(Binary, AReportOfManyOfThePrintersPiecesPrintsWhole) {
  // Lines of every length from 0 to 199, eleven times over: about 230 KB, so that the print
  // queue's pieces of 64 KB end inside printable runs, line ends and line breaks.
  start_queue();
  scratch.write("process.log", "");
  std::string report;
  std::string printed = "\r\nNew Registrants for " + testing::today_text() + "\r\n" + std::string(30, '=') + "\r\n";
  for (int round = 0; round < 11; ++round) {
    for (std::size_t n = 0; n < 200; ++n) {
      // The letter shifts with both length and round, so a piece that is lost, repeated or out of
      // order changes the text and not just its size.
      std::string line(n, static_cast<char>('A' + (n + round) % 26));
      report += line + "\r\n";
      // Full pieces of 80 first, then what remains, even if that is nothing. A line of 199 gives
      // 80, 80 and 39; a line of exactly 80 gives itself and then an empty line; an empty line
      // gives one empty line.
      for (std::size_t i = 0; i + 80 <= n; i += 80) printed += line.substr(i, 80) + "\r\n";
      printed += line.substr(n / 80 * 80) + "\r\n";
    }
  }
  scratch.write("quarnu.rep", report);
  EXPECT_EQ(run_quarn(printing()), 0);
  EXPECT_EQ(queue->printed(1), printed);
  EXPECT_EQ(*scratch.read("newuser.rep"), report);
}

TEST_F(Binary, NoPendingReportPrintsNothing) {
  start_queue();
  scratch.write("process.log", "");
  EXPECT_EQ(run_quarn(printing()), 0);
  // A job that should not exist cannot be waited for, so a stray one gets a fixed time to turn up
  // before the count is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(queue->jobs_done(), 0);
  EXPECT_NE(scratch.read("process.log")->find("No entries to process"), std::string::npos);
  EXPECT_FALSE(scratch.exists("newuser.rep"));
}

TEST_F(Binary, AStoppedSchedulerStopsTheRunAtTheFirstPrint) {
  start_queue();
  queue->stop();
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kReport);
  scratch.write("newuser.rep", "Old Entry\r\n");
  // The exit status is 0 even for an aborted run; only the log tells the two apart. The report and
  // the archive must both be as they were, so that the next run can start over.
  EXPECT_EQ(run_quarn(printing()), 0);
  EXPECT_EQ(*scratch.read("newuser.rep"), "Old Entry\r\n");
  EXPECT_EQ(*scratch.read("quarnu.rep"), kReport);
  EXPECT_NE(scratch.read("process.log")->find("Error  68  occurred <Aborted Process>."), std::string::npos);
}

TEST_F(Binary, NoPrinterAtAll) {
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kReport);
  EXPECT_EQ(run_quarn(launch()), 0);
  EXPECT_NE(scratch.read("process.log")->find("Error  68  occurred"), std::string::npos);
  // Accepts an archive that is missing as well as one that is empty; what matters is that no line
  // reached it.
  EXPECT_EQ(scratch.read("newuser.rep").value_or(""), "");
  EXPECT_TRUE(scratch.exists("quarnu.rep"));
}

TEST_F(Binary, NoLogAndNoReport) {
  EXPECT_EQ(run_quarn(launch()), 0);
  std::string date = testing::today_text();
  EXPECT_EQ(*scratch.read("process.log"),
            "\r\nBegan new VIVUVE log " + date + ".\r\n" + std::string(32, '=') + "\r\n" + "\r\nNo entries to process " +
                date + ".\r\n" + std::string(33, '=') + "\r\n");
}

TEST_F(Binary, AReadOnlyLogIsAFatalError) {
  scratch.write("process.log", "kept\r\n");
  scratch.chmod("process.log", 0444);
  scratch.write("quarnu.rep", kReport);
  EXPECT_EQ(run_quarn(launch()), 255);
  EXPECT_EQ(*scratch.read("process.log"), "kept\r\n");
  std::string text = out();
  std::string banner = "Running QUARN.EXE Version 1.0 (C) 1990 THE SYSOP\r\n";
  ASSERT_GT(text.size(), banner.size());
  std::string report = text.substr(banner.size());
  const std::string line = "\r\nPath/File access error in line 0 of module VIVUVE   at address ";
  EXPECT_EQ(report.substr(0, line.size()), line);
  // The location is nine characters, four on each side of a colon, which is why the colon is
  // looked for at index 4. The digits themselves are not compared.
  EXPECT_EQ(report.size(), line.size() + 9 + 2);  // the location, CR LF; no key wait with input redirected
  EXPECT_EQ(report[line.size() + 4], ':');
}

TEST_F(Binary, ATooLongNameIsABadOutputFile) {
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", kReport);
  EXPECT_EQ(run_quarn(launch({"abcdefghijklmn"})), 0);
  EXPECT_EQ(out(), "");  // not even the banner
  std::string date = testing::today_text();
  // The run's entry is already in the log when the name is refused, and this one follows it
  // without a blank line. Its rule again fits a ten-character date: 34 + 10 + 1 = 45.
  EXPECT_EQ(*scratch.read("process.log"), run_entry(date) + "Bad Output File <Aborted Process> " + date + ".\r\n" +
                                               std::string(45, '=') + "\r\n");
}

TEST_F(Binary, TheDiskFillingWhileTheArchiveGoesOut) {
  start_queue();
  // A small disk (as root) or a file-size limit: the archive cannot grow by the whole report.
  scratch.mkdir("disk");
  auto disk = testing::SmallDisk::mount(scratch.path("disk"), 64 * 1024);
  std::string bbs = disk ? scratch.path("disk") : scratch.dir();
  // Writes under whichever directory was chosen above, which scratch.write() would not do when the
  // small disk is in use.
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen((bbs + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  std::string old(3000, 'o');
  std::string report;
  // Comes to 2190 bytes: ten lines of 21 and ninety of 22. With the 3000 old bytes the archive
  // would need 5190.
  for (int i = 0; i < 100; ++i) report += "Registrant number " + std::to_string(i) + "\r\n";
  put("process.log", std::string(100, '-'));  // a block of its own, with room for the entries
  put("newuser.rep", old);
  put("quarnu.rep", report);
  Launch l = printing();
  l.dir = bbs;
  if (disk) {
    // Filled only now, after the three files have their space; filled earlier, the disk could not
    // take them.
    disk->fill("filler", 0);
  } else {
    // Leaves room for 600 bytes past the old 3000, so the archive can grow by part of the report
    // before a write fails, and that part has to be taken off again.
    l.file_size_limit = 3600;
  }
  EXPECT_EQ(run_quarn(l), 0);
  EXPECT_EQ(testing::file_bytes(bbs + "/newuser.rep"), old);  // put back as it was found
  EXPECT_EQ(testing::file_bytes(bbs + "/quarnu.rep"), report);
  EXPECT_NE(testing::file_bytes(bbs + "/process.log").find("Error  61  occurred"), std::string::npos);
}

TEST_F(Binary, CtrlCDoesNotEndARun) {
  std::string fifo = scratch.path("quarnu.rep");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  scratch.write("process.log", "");
  pid_t pid = testing::start_quarn(launch());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(pid, SIGINT);
  ::kill(pid, SIGQUIT);
  // Opening a FIFO for writing blocks until a reader has it open, so getting past this line shows
  // that the run outlived the first two signals.
  int writer = ::open(fifo.c_str(), O_WRONLY);  // the run is waiting for its pending report
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "Slow Registrant\r\n", 17), 17);
  // Gives the run time to take in the line, so that the next signal comes while the report is
  // still open at this end.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGINT);
  ::close(writer);
  EXPECT_EQ(testing::wait_quarn(pid), 0);  // ended by itself (no printer), not by the signals
  EXPECT_NE(scratch.read("process.log")->find("were processed."), std::string::npos);
}

}  // namespace
}  // namespace quarn
