// Whole runs in scratch BBS directories: the normal run, and every way a run can stop, with
// what each leaves in the log, the archive, the pending report, on the printer and the console.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "board/journal.h"
#include "support/log_text.h"
#include "support/prerequisite.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::Fault;
using testing::World;
namespace text = testing::log_text;
namespace crit = platform::critical;

const std::string kOldLog = "\r\nearlier entries\r\n===============\r\n";
const std::string kReport = "Alice Smith, Springfield\r\nBob Jones, Shelbyville\r\n";
const std::string kOldArchive = "Zed Old, Ogdenville\r\n";
using text::kBanner;
const std::string kListing = text::kHeading + kReport;

struct RunCase {
  std::string what;
  std::string tail;
  std::function<void(World&)> setup;
  int status;
  std::string log_added;  // appended to the old log
  bool moved;             // the archive holds the report's lines after the old ones
  bool report_kept;
  std::string printed;
  std::string console;        // "" and a status of 255: the report's first text line is checked apart
  std::string board = "bbs";  // the BBS directory below the scratch root
  // A disk of its own for the BBS directory, mounted before the files are put there.
  std::function<std::unique_ptr<testing::SmallDisk>(const std::string& dir)> disk;
};

// A board directory 4,000 bytes deep, with blanks, bytes from 0x80 up and mixed case.
std::string deep_board() {
  std::string board;
  for (int level = 0; board.size() < 4000; ++level) {
    std::string part = "Board Level " + std::to_string(level) + " \xe4\xf6\xfc\x80\xff";
    part.resize(std::min<std::size_t>(190, 4000 - board.size()), 'x');
    board += (board.empty() ? "" : "/") + part;
  }
  return board;
}

// A line's "{dir}" as the board's host path.
std::string on_board(std::string text, const World& w) {
  char real[PATH_MAX];
  std::string dir = ::realpath(w.scratch.dir().c_str(), real) != nullptr ? real : w.scratch.dir();
  for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) text.replace(at, 5, dir);
  return text;
}

Fault critical_write(const std::string& name, std::uint8_t code, bool disk, int nth = 1) {
  return Fault{.op = "write", .name = name, .nth = nth, .kind = Fault::Kind::critical, .code = code, .disk = disk};
}

// A disk that takes the bytes and turns out full only as they are made durable: the journal,
// the first file made durable, or the archive's close meets it, depending on how much of the disk's
// backing the writes before took. Either way the run is disk full, with nothing moved.
TEST(Runs, AFullDiskFoundOnlyAsBytesAreMadeDurable) {
  World w;
  auto disk = testing::SmallDisk::mount_late_full(w.scratch.dir(), 8 << 20);
  QUARN_REQUIRE(disk, testing::kNeedsRoot);
  w.restart();
  w.scratch.write("process.log", kOldLog);
  w.scratch.write("quarnu.rep", kReport);
  w.scratch.write("newuser.rep", kOldArchive);
  disk->fill_backing();
  EXPECT_EQ(w.run(" new.txt"), 1);
  std::string log = w.log();
  ASSERT_GE(log.size(), kOldLog.size());
  std::string added = log.substr(kOldLog.size());
  EXPECT_TRUE(added == text::unexpected(61) || added == text::kRun + text::unexpected(61)) << added;
  EXPECT_FALSE(w.scratch.exists("new.txt"));  // made by the run, and removed again as it held nothing
  EXPECT_EQ(w.scratch.read("quarnu.rep"), kReport);
  EXPECT_EQ(w.scratch.console(), kBanner);
}

TEST(Runs, EveryEnd) {
  auto none = [](World&) {};
  auto few_entries = [](const std::string& dir) { return testing::SmallDisk::mount(dir, 1 << 20, 16); };
  auto small_disk = [](const std::string& dir) { return testing::SmallDisk::mount(dir, 64 << 10); };
  const RunCase cases[] = {
      {"normal", "", none, 0, text::kRun, true, false, kListing, kBanner},
      {"a named archive", " new.txt", none, 0, text::kRun, false, false, kListing, kBanner},
      {"no pending report", "", [](World& w) { std::remove(w.scratch.path("quarnu.rep").c_str()); }, 0, text::kNothing,
       false, false, "", kBanner},
      {"empty pending report", "", [](World& w) { w.scratch.write("quarnu.rep", ""); }, 0, text::kRun, false, false,
       text::kHeading, kBanner},
      {"read-only pending report", "", [](World& w) { w.scratch.chmod("quarnu.rep", 0444); }, 1,
       text::kRun + text::unexpected(75), false, true, kListing, kBanner},
      {"missing directory", " nodir\\x.rep", none, 1, text::unexpected(76), false, true, "", kBanner},
      {"plus sign", " a+b.rep", none, 1, text::unexpected(64), false, true, "", kBanner},
      {"invalid drive", " q:x.rep", none, 1, text::unexpected(68), false, true, "", kBanner},
      {"printer device", " LPT1:", none, 1, text::unexpected(54), false, true, "", kBanner},
      {"pipe device", " pipe:", none, 1, text::unexpected(80), false, true, "", kBanner},
      {"the pending report as archive", " QUARNU.REP", none, 1, text::unexpected(55), false, true, "", kBanner},
      {"the log as archive", " process.log", none, 1, text::unexpected(55), false, true, "", kBanner},
      {"13 bytes", " abcdefghijklm", none, 0, text::kRun, false, false, kListing, kBanner},
      {"14 bytes", " abcdefghijklmn", none, 1, text::kBadOutput, false, true, "", ""},
      {"printer fault in the heading", "",
       [](World& w) { w.os->fail(critical_write("LPT1", crit::write_fault, false, 40)); }, 1,
       text::kRun + text::kPrinterProblems, false, true, kListing.substr(0, 39), kBanner},
      {"out of paper", "", [](World& w) { w.os->fail(critical_write("LPT1", crit::out_of_paper, false)); }, 1,
       text::kRun + text::unexpected(27), false, true, "", kBanner},
      {"printer timeout", "", [](World& w) { w.os->fail(critical_write("LPT1", crit::not_ready, false)); }, 1,
       text::kRun + text::unexpected(24), false, true, "", kBanner},
      {"printer I/O error", "", [](World& w) { w.os->fail(critical_write("LPT1", crit::general_failure, false, 50)); },
       1, text::kRun + text::unexpected(57), false, true, kListing.substr(0, 49), kBanner},
      {"write fault on the archive's disk", "",
       [](World& w) { w.os->fail(critical_write("NEWUSER.REP", crit::write_fault, true)); }, 1,
       text::kRun + text::unexpected(25), false, true, kListing, kBanner},
      {"sharing violation on the archive", "",
       [](World& w) {
         w.os->extended_answer = platform::extended::sharing_violation;
         w.os->fail({.op = "write", .name = "NEWUSER.REP"});
       },
       1, text::kRun + text::unexpected(70), false, true, kListing, kBanner},
      {"disk full as the archive goes out", "",
       [](World& w) {
         w.os->fail({.op = "write", .name = "NEWUSER.REP", .kind = Fault::Kind::short_write, .accept = 9});
       },
       1, text::kRun + text::unexpected(61), false, true, kListing, kBanner},
      {"disk full as the log goes out", "",
       [](World& w) {
         w.os->fail({.op = "write", .name = "PROCESS.LOG", .kind = Fault::Kind::short_write, .accept = 10});
       },
       1, text::kRun.substr(0, 10) + text::unexpected(61), false, true, kListing, kBanner},
      {"the pending report vanishing before its deletion", "",
       [](World& w) {
         w.os->fail({.op = "remove_beside", .name = "quarnu.rep.taken", .code = platform::refusal::file_not_found});
       },
       1, text::kRun + text::unexpected(53), false, true, kListing, kBanner},
      {"a separator at the end of the name", " sub\\", none, 1, text::unexpected(76), false, true, "", kBanner},
      {"a directory that cannot take another entry", " new.txt", [](World& w) { w.disk->use_up_entries(); }, 1,
       text::unexpected(67), false, true, "", kBanner, "bbs", few_entries},
      {"no entry left for the journal", "", [](World& w) { w.disk->use_up_entries(); }, 1, text::unexpected(67), false,
       true, "", kBanner, "bbs", few_entries},
      {"a disk too full for the journal and the lines", "", [](World& w) { w.disk->fill("filler", 0); }, 1,
       text::unexpected(61), false, true, "", kBanner, "bbs", small_disk},
      {"the console with no terminal", " CON", none, 1, text::unexpected(68), false, true, "", kBanner},
      {"a printer port that is not there", " LPT3", none, 1, text::unexpected(68), false, true, "", kBanner},
      {"a board in a 200-byte directory", "", none, 0, text::kRun, true, false, kListing, kBanner,
       std::string(100, 'a') + "/" + std::string(99, 'b')},
      {"a board 4,000 bytes deep", "", none, 0, text::kRun, true, false, kListing, kBanner, deep_board()},
  };
  // What each stop says on standard error ({dir} the board); every other end says nothing. The
  // faults made here carry no account of the host's, which the real services give.
  const std::map<std::string, std::string> said = {
      {"read-only pending report",
       "error 75 (Path/File access error) deleting the pending report {dir}/quarnu.rep.taken: a read-only file"},
      {"missing directory",
       "error 76 (Path not found) opening the archive {dir}/nodir/x.rep: No such file or directory"},
      {"plus sign", "error 64 (Bad file name) opening the archive \"A+B.REP\": not a DOS file name"},
      {"invalid drive", "error 68 (Device unavailable) opening the archive \"Q:X.REP\": there is no such drive here"},
      {"printer device", "error 54 (Bad file mode) opening the archive \"LPT1:\": a device that cannot be opened so"},
      {"pipe device", "error 80 (Feature removed) opening the archive \"PIPE:\": the PIPE: device is no more"},
      {"the pending report as archive",
       "error 55 (File already open) opening the archive {dir}/quarnu.rep: the run has it open already, as another of "
       "its files"},
      {"the log as archive",
       "error 55 (File already open) opening the archive {dir}/process.log: the run has it open already, as another "
       "of its files"},
      {"14 bytes", "bad output file: the archive name \"abcdefghijklmn\" is longer than 13 bytes; nothing was done"},
      {"printer fault in the heading", "error 25 (Device fault) printing the heading"},
      {"out of paper", "error 27 (Out of paper) printing the heading"},
      {"printer timeout", "error 24 (Device timeout) printing the heading"},
      {"printer I/O error", "error 57 (Device I/O error) printing the heading"},
      {"write fault on the archive's disk", "error 25 (Device fault) closing {dir}/newuser.rep"},
      {"sharing violation on the archive", "error 70 (Permission denied) closing {dir}/newuser.rep"},
      {"disk full as the archive goes out",
       "error 61 (Disk full) closing {dir}/newuser.rep: the disk took only part of the bytes"},
      {"disk full as the log goes out",
       "error 61 (Disk full) closing {dir}/process.log: the disk took only part of the bytes"},
      {"the pending report vanishing before its deletion",
       "error 53 (File not found) deleting the pending report {dir}/quarnu.rep"},
      {"a separator at the end of the name",
       "error 76 (Path not found) opening the archive {dir}/sub/: No such file or directory"},
      {"a directory that cannot take another entry",
       "error 67 (Too many files) opening the archive {dir}/new.txt: No space left on device"},
      {"no entry left for the journal",
       "error 67 (Too many files) making the archive's journal {dir}/newuser.rep.journal: its file system can take "
       "no other file"},
      {"a disk too full for the journal and the lines",
       "error 61 (Disk full) making the archive's journal {dir}/newuser.rep.journal: its disk has 0 bytes left, and "
       "the journal and the report's lines need " +
           std::to_string(2 * ::sysconf(_SC_PAGESIZE))},  // a block (a page of a tmpfs) for each
      {"the console with no terminal",
       "error 68 (Device unavailable) opening the archive CON: there is no controlling terminal"},
      {"a printer port that is not there",
       "error 68 (Device unavailable) opening the archive /dev/lp2: No such file or directory"},
  };
  std::string left_out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(true, c.board);
    if (c.disk && !(w.disk = c.disk(w.scratch.dir()))) {
      if (testing::prerequisites_required()) ADD_FAILURE() << "missing prerequisite: " << testing::kNeedsRoot;
      left_out += " \"" + c.what + "\"";
      continue;
    }
    if (w.disk) w.restart();
    w.scratch.write("process.log", kOldLog);
    w.scratch.write("quarnu.rep", kReport);
    w.scratch.write("newuser.rep", kOldArchive);
    c.setup(w);
    EXPECT_EQ(w.run(c.tail), c.status);
    EXPECT_EQ(w.log(), kOldLog + c.log_added);
    EXPECT_EQ(*w.scratch.read("newuser.rep"), c.moved ? kOldArchive + kReport : kOldArchive);
    EXPECT_EQ(w.scratch.exists("quarnu.rep"), c.report_kept);
    EXPECT_EQ(w.printed(), c.printed);
    EXPECT_EQ(w.scratch.console(), c.console);
    auto line = said.find(c.what);
    EXPECT_EQ(w.scratch.errors(), line == said.end() ? "" : "quarn: " + on_board(line->second, w) + "\n");
  }
  if (!left_out.empty()) GTEST_SKIP() << "left out:" << left_out << ": " << testing::kNeedsRoot;
}

// A device as the archive: the console, a terminal here. Its lines reach it whole before the
// report goes, as a file's are made durable first.
TEST(Runs, TheConsoleAsTheArchiveGetsEveryLine) {
  testing::PrinterPty terminal;
  World w(true, [&](platform::PosixOptions& o) { o.terminal = terminal.device(); });
  w.scratch.write("quarnu.rep", kReport);
  EXPECT_EQ(w.run(" CON"), 0);
  EXPECT_EQ(w.log(), text::kLogStart + text::kRun);
  EXPECT_NE(terminal.printed().find(kReport), std::string::npos) << terminal.printed();
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
}

// An archive that was there when a run stopped before it moved anything stays as it was, its
// times too (one that the run made goes again: see the ends in ends_test.cc).
TEST(Runs, AnArchiveThatWasThereStaysAsItWasWithItsTimes) {
  World w(false);
  w.scratch.write("process.log", kOldLog);
  w.scratch.write("quarnu.rep", kReport);
  w.scratch.write("newuser.rep", "");
  struct stat before {};
  ASSERT_EQ(::stat(w.scratch.path("newuser.rep").c_str(), &before), 0);
  EXPECT_EQ(w.run(), 1);
  struct stat after {};
  ASSERT_EQ(::stat(w.scratch.path("newuser.rep").c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A run that made its archive and moved lines into it before it stopped: the archive is put back
// to nothing and goes; once the lines are only in the archive (the report was deleted meanwhile)
// it stays with them.
TEST(Runs, AMadeArchiveGoesOnlyWhenItHoldsNothing) {
  for (bool report_deleted : {false, true}) {
    SCOPED_TRACE(report_deleted ? "the report deleted meanwhile" : "the report still there");
    World w;
    w.scratch.write("process.log", "");
    w.scratch.write("quarnu.rep", kReport);
    w.os->fail(critical_write("LPT1", crit::write_fault, false, 70));  // in the second line
    if (report_deleted) w.os->when_fired = [&] { std::remove(w.scratch.path("quarnu.rep.taken").c_str()); };
    EXPECT_EQ(w.run(" made.rep"), 1);
    EXPECT_EQ(w.scratch.exists("made.rep"), report_deleted);
    if (report_deleted) {  // the lines moved before the stop, which are nowhere else now
      std::string kept = w.scratch.read("made.rep").value_or("");
      EXPECT_FALSE(kept.empty());
      EXPECT_EQ(kReport.compare(0, kept.size(), kept), 0) << kept;
    }
  }
}

TEST(Runs, AFailedRunThenAGoodOneLeaveEveryLineOnce) {
  World w;
  std::string report;
  for (int i = 0; i < 40; ++i) report += "Registrant " + std::to_string(i) + ", Capital City\r\n";
  w.scratch.write("process.log", "");
  w.scratch.write("quarnu.rep", report);
  w.scratch.write("newuser.rep", kOldArchive + "\x1a");
  // The printer fails well into the listing, after many lines went to the archive's buffer
  // and some of its buffers reached the disk.
  w.os->fail(critical_write("LPT1", crit::write_fault, false, 1200));
  EXPECT_EQ(w.run(), 1);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive + "\x1a");
  World again;
  again.scratch.write("process.log", "");
  again.scratch.write("quarnu.rep", *w.scratch.read("quarnu.rep"));
  again.scratch.write("newuser.rep", *w.scratch.read("newuser.rep"));
  EXPECT_EQ(again.run(), 0);
  EXPECT_EQ(*again.scratch.read("newuser.rep"), kOldArchive + report);
}

TEST(Runs, AnArchiveWhosePendingReportVanishedKeepsTheLines) {
  World w;
  w.scratch.write("process.log", "");
  w.scratch.write("quarnu.rep", kReport);
  w.os->fail(critical_write("LPT1", crit::write_fault, false, 100));  // in the second line
  // Somebody deleted the report the run had taken: its lines are in the archive alone now.
  w.os->when_fired = [&] { std::remove(w.scratch.path("quarnu.rep.taken").c_str()); };
  EXPECT_EQ(w.run(), 1);
  EXPECT_EQ(w.log(), text::kRun + text::kPrinterProblems);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kReport);
}

TEST(Runs, AFailureWhileTheEndClosesTheLogIsReported) {
  World w(false);
  w.scratch.write("process.log", kOldLog);
  w.os->fail({.op = "write", .name = "PROCESS.LOG", .kind = Fault::Kind::short_write, .accept = 0});
  EXPECT_EQ(w.run(), 255);
  EXPECT_EQ(w.scratch.console().substr(kBanner.size(), 11), "\r\nDisk full");
  EXPECT_EQ(w.log(), kOldLog);
}

TEST(Runs, APendingReportOfDosTextMovesByteForByte) {
  World w;
  w.scratch.write("process.log", "");
  w.scratch.write("quarnu.rep", "AB\r\nCD");
  w.scratch.write("newuser.rep", "X\r\n");
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), "X\r\nAB\r\nCD\r\n");
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
}

}  // namespace
}  // namespace quarn
