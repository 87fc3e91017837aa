// Whole runs in scratch BBS directories: the normal run, and every way a run can stop, with
// what each leaves in the log, the archive, the pending report, on the printer and the console.
#include <gtest/gtest.h>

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
// Two lines of 26 and 24 bytes, line ends included. The printer faults are placed by byte count,
// so a change of length here can move where they strike.
const std::string kReport = "Alice Smith, Springfield\r\nBob Jones, Shelbyville\r\n";
const std::string kOldArchive = "Zed Old, Ogdenville\r\n";
const std::string& kBanner = text::kBanner;
// Must stay below kReport: objects in one file are initialized in the order of their definitions,
// and this one copies the report's text.
const std::string kListing = text::kHeading + kReport;

// One run from start to end: what is changed beforehand, the command tail, and all that must be
// found afterwards. The cases fill it by position, so a new field belongs at the end with a
// default, as board and disk have, or every row has to change.
struct RunCase {
  std::string what;
  // Handed to the run as it stands, with the blank that parts it from the program's name; empty
  // means the default archive.
  std::string tail;
  std::function<void(World&)> setup;
  int status;
  std::string log_added;  // appended to the old log
  // Speaks of newuser.rep alone. A run into another archive, such as new.txt, has false here and
  // false in report_kept, since the lines left the report but went elsewhere.
  bool moved;             // the archive holds the report's lines after the old ones
  bool report_kept;
  // The exact bytes that reached the printer, which for a printer fault is the listing cut off
  // just before the failing byte.
  std::string printed;
  std::string console;        // "" and a status of 255: the report's first text line is checked apart
  std::string board = "bbs";  // the BBS directory below the scratch root
  // A disk of its own for the BBS directory, mounted before the files are put there.
  std::function<std::unique_ptr<testing::SmallDisk>(const std::string& dir)> disk;
};

// A board directory 4,000 bytes deep, with blanks, bytes from 0x80 up and mixed case.
std::string deep_board() {
  std::string board;
  // Level 0 gives 190 bytes and each later level adds a slash and up to 190 more, so level 19 ends
  // at 3,819. Level 20 is cut to the 181 bytes that remain, and its slash brings the path to
  // 4,001.
  for (int level = 0; board.size() < 4000; ++level) {
    std::string part = "Board Level " + std::to_string(level) + " \xe4\xf6\xfc\x80\xff";
    // Pads a short part with x and cuts the last one. The template argument is spelled out because
    // 190 is an int and the other operand a size_t, which std::min would not accept together.
    part.resize(std::min<std::size_t>(190, 4000 - board.size()), 'x');
    board += (board.empty() ? "" : "/") + part;
  }
  return board;
}

// Builds a fault that strikes the nth write to the named file or device with a critical error.
// Printer writes count byte by byte: with nth 40, the first 39 bytes of the listing still come
// out.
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
  // Follows the mount and precedes the first file, as in EveryEnd, so that the world and its files
  // are on the new disk.
  w.restart();
  w.scratch.write("process.log", kOldLog);
  w.scratch.write("quarnu.rep", kReport);
  w.scratch.write("newuser.rep", kOldArchive);
  // Comes after the three files are in place, since they need room on the same disk.
  disk->fill_backing();
  EXPECT_EQ(w.run(" new.txt"), 0);
  std::string log = w.log();
  // Guards the substr below, which throws if the log has become shorter than the old text.
  ASSERT_GE(log.size(), kOldLog.size());
  std::string added = log.substr(kOldLog.size());
  // The run entry may or may not have reached the log before the disk proved full, so both endings
  // are accepted.
  EXPECT_TRUE(added == text::unexpected(61) || added == text::kRun + text::unexpected(61)) << added;
  // The fallback value lets a missing file pass as well as an empty one; only leftover lines fail.
  EXPECT_EQ(w.scratch.read("new.txt").value_or(""), "");  // made by the run, and put back empty
  EXPECT_EQ(w.scratch.read("quarnu.rep"), kReport);
  EXPECT_EQ(w.scratch.console(), kBanner);
}

TEST(Runs, EveryEnd) {
  auto none = [](World&) {};
  // The table holds a function and not a mounted disk, because the scratch directory to mount on
  // exists only once the case's world has been made.
  auto few_entries = [](const std::string& dir) { return testing::SmallDisk::mount(dir, 1 << 20, 16); };
  // Every row starts from the same log, report and archive. All of them expect status 0, even
  // where the run stops early, so the entry added to the log is what tells one end from another.
  // The rows of 13 and 14 bytes mark the limit on the archive's name, not counting the leading
  // blank: the longer one is refused before the banner appears.
  const RunCase cases[] = {
      {"normal", "", none, 0, text::kRun, true, false, kListing, kBanner},
      {"a named archive", " new.txt", none, 0, text::kRun, false, false, kListing, kBanner},
      {"no pending report", "", [](World& w) { std::remove(w.scratch.path("quarnu.rep").c_str()); }, 0, text::kNothing,
       false, false, "", kBanner},
      {"empty pending report", "", [](World& w) { w.scratch.write("quarnu.rep", ""); }, 0, text::kRun, false, false,
       text::kHeading, kBanner},
      {"read-only pending report", "", [](World& w) { w.scratch.chmod("quarnu.rep", 0444); }, 0,
       text::kRun + text::unexpected(75), false, true, kListing, kBanner},
      {"missing directory", " nodir\\x.rep", none, 0, text::unexpected(76), false, true, "", kBanner},
      {"plus sign", " a+b.rep", none, 0, text::unexpected(64), false, true, "", kBanner},
      {"invalid drive", " q:x.rep", none, 0, text::unexpected(68), false, true, "", kBanner},
      {"printer device", " LPT1:", none, 0, text::unexpected(54), false, true, "", kBanner},
      {"pipe device", " pipe:", none, 0, text::unexpected(80), false, true, "", kBanner},
      {"the pending report as archive", " QUARNU.REP", none, 0, text::unexpected(55), false, true, "", kBanner},
      {"the log as archive", " process.log", none, 0, text::unexpected(55), false, true, "", kBanner},
      {"13 bytes", " abcdefghijklm", none, 0, text::kRun, false, false, kListing, kBanner},
      {"14 bytes", " abcdefghijklmn", none, 0, text::kBadOutput, false, true, "", ""},
      {"printer fault in the heading", "",
       [](World& w) { w.os->fail(critical_write("LPT1", crit::write_fault, false, 40)); }, 0,
       text::kRun + text::kPrinterProblems, false, true, kListing.substr(0, 39), kBanner},
      {"out of paper", "", [](World& w) { w.os->fail(critical_write("LPT1", crit::out_of_paper, false)); }, 0,
       text::kRun + text::unexpected(27), false, true, "", kBanner},
      {"printer timeout", "", [](World& w) { w.os->fail(critical_write("LPT1", crit::not_ready, false)); }, 0,
       text::kRun + text::unexpected(24), false, true, "", kBanner},
      {"printer I/O error", "", [](World& w) { w.os->fail(critical_write("LPT1", crit::general_failure, false, 50)); },
       0, text::kRun + text::unexpected(57), false, true, kListing.substr(0, 49), kBanner},
      {"write fault on the archive's disk", "",
       [](World& w) { w.os->fail(critical_write("NEWUSER.REP", crit::write_fault, true)); }, 0,
       text::kRun + text::unexpected(25), false, true, kListing, kBanner},
      {"sharing violation on the archive", "",
       [](World& w) {
         // The fault below names neither a kind nor a code, so this answer is what makes the
         // failure a sharing violation, logged as error 70.
         w.os->extended_answer = platform::extended::sharing_violation;
         w.os->fail({.op = "write", .name = "NEWUSER.REP"});
       },
       0, text::kRun + text::unexpected(70), false, true, kListing, kBanner},
      {"disk full as the archive goes out", "",
       [](World& w) {
         // Nine bytes of the lines get into the archive before the disk is full. The archive must
         // still equal its old text afterwards, so the run has to take them back.
         w.os->fail({.op = "write", .name = "NEWUSER.REP", .kind = Fault::Kind::short_write, .accept = 9});
       },
       0, text::kRun + text::unexpected(61), false, true, kListing, kBanner},
      {"disk full as the log goes out", "",
       [](World& w) {
         // The first 10 bytes of the run entry stay in the log, and the disk full entry follows
         // them directly, which is why the expected text joins a cut entry to a whole one.
         w.os->fail({.op = "write", .name = "PROCESS.LOG", .kind = Fault::Kind::short_write, .accept = 10});
       },
       0, text::kRun.substr(0, 10) + text::unexpected(61), false, true, kListing, kBanner},
      {"the pending report vanishing before its deletion", "",
       [](World& w) { w.os->fail({.op = "drop_report", .code = platform::refusal::file_not_found}); }, 0,
       text::kRun + text::unexpected(53), false, true, kListing, kBanner},
      {"a separator at the end of the name", " sub\\", none, 0, text::unexpected(76), false, true, "", kBanner},
      {"a directory that cannot take another entry", " new.txt", [](World& w) { w.disk->use_up_entries(); }, 0,
       text::unexpected(67), false, true, "", kBanner, "bbs", few_entries},
      {"no entry left for the journal", "", [](World& w) { w.disk->use_up_entries(); }, 0, text::unexpected(67), false,
       true, "", kBanner, "bbs", few_entries},
      {"the console with no terminal", " CON", none, 0, text::unexpected(68), false, true, "", kBanner},
      {"a printer port that is not there", " LPT3", none, 0, text::unexpected(68), false, true, "", kBanner},
      {"a board in a 200-byte directory", "", none, 0, text::kRun, true, false, kListing, kBanner,
       std::string(100, 'a') + "/" + std::string(99, 'b')},
      {"a board 4,000 bytes deep", "", none, 0, text::kRun, true, false, kListing, kBanner, deep_board()},
  };
  std::string left_out;
  // A world for each case keeps faults, files and mounts from reaching the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(true, c.board);
    // Kept in the world so that the case's setup can reach the disk, as the rows that use up its
    // entries do. A null result means that the mount could not be made.
    if (c.disk && !(w.disk = c.disk(w.scratch.dir()))) {
      // Where prerequisites are demanded, a missing one fails the test; elsewhere the case is only
      // named in the skip message at the end.
      if (testing::prerequisites_required()) ADD_FAILURE() << "missing prerequisite: " << testing::kNeedsRoot;
      left_out += " \"" + c.what + "\"";
      continue;
    }
    if (w.disk) w.restart();
    w.scratch.write("process.log", kOldLog);
    w.scratch.write("quarnu.rep", kReport);
    w.scratch.write("newuser.rep", kOldArchive);
    // Runs after the files are written, because setups delete, empty or protect them, or leave the
    // disk no room for more.
    c.setup(w);
    EXPECT_EQ(w.run(c.tail), c.status);
    EXPECT_EQ(w.log(), kOldLog + c.log_added);
    // Compares the whole archive, so lines moved twice or a half-written line fail as well as
    // missing ones.
    EXPECT_EQ(*w.scratch.read("newuser.rep"), c.moved ? kOldArchive + kReport : kOldArchive);
    EXPECT_EQ(w.scratch.exists("quarnu.rep"), c.report_kept);
    EXPECT_EQ(w.printed(), c.printed);
    EXPECT_EQ(w.scratch.console(), c.console);
  }
  // Has to wait until the loop is done: GTEST_SKIP returns from the test, and the cases after a
  // skipped one would not run.
  if (!left_out.empty()) GTEST_SKIP() << "left out:" << left_out << ": " << testing::kNeedsRoot;
}

TEST(Runs, NoLogStartsANewOneAndGoesOn) {
  World w;
  w.scratch.write("quarnu.rep", kReport);
  EXPECT_EQ(w.run(), 0);
  // The new log's opening entry comes first and the run entry follows in the same run, with the
  // report moved as usual.
  EXPECT_EQ(w.log(), text::kLogStart + text::kRun);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kReport);
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
  EXPECT_EQ(w.os->calls_of("open_printer").size(), 1u);
}

TEST(Runs, NoPendingReportCreatesNoArchiveAndPrintsNothing) {
  World w(false);  // no printer is needed either
  // An empty log is enough to keep the run from starting a new one.
  w.scratch.write("process.log", "");
  EXPECT_EQ(w.run(), 0);
  EXPECT_FALSE(w.scratch.exists("newuser.rep"));
  // The count covers attempts to open the printer, so even a failed attempt would show.
  EXPECT_EQ(w.os->count("open_printer"), 0);
}

TEST(Runs, NoPrinterLeavesTheArchiveUntouched) {
  World w(false);
  w.scratch.write("process.log", kOldLog);
  w.scratch.write("quarnu.rep", kReport);
  EXPECT_EQ(w.run(), 0);
  // The run entry comes before error 68, so the missing printer is met only once the run has been
  // logged.
  EXPECT_EQ(w.log(), kOldLog + text::kRun + text::unexpected(68));
  EXPECT_EQ(*w.scratch.read("quarnu.rep"), kReport);
  // There was no archive beforehand, so either no file or an empty one will do.
  EXPECT_EQ(w.scratch.read("newuser.rep").value_or(""), "");
}

TEST(Runs, AReadOnlyLogEndsInTheFatalReport) {
  World w;
  w.scratch.write("process.log", kOldLog);
  w.scratch.chmod("process.log", 0444);
  w.scratch.write("quarnu.rep", kReport);
  // The error cannot go into a log that refuses writing, so it goes to the console and the status
  // is 255 instead of 0.
  EXPECT_EQ(w.run(), 255);
  EXPECT_EQ(w.log(), kOldLog);
  std::string console = w.scratch.console();
  // The 24 bytes are the line end (2) and the message (22).
  EXPECT_EQ(console.substr(0, kBanner.size() + 24), kBanner + "\r\nPath/File access error");
  // Stops short of the address itself, whose value is left unchecked.
  EXPECT_NE(console.find(" in line 0 of module VIVUVE   at address "), std::string::npos);
  EXPECT_TRUE(w.scratch.exists("quarnu.rep"));
}

TEST(Runs, AFailedRunThenAGoodOneLeaveEveryLineOnce) {
  World w;
  std::string report;
  // Ten lines of 28 bytes and thirty of 29 make 1,150. The fault below is placed by byte count, so
  // changing the text or the number of lines shifts where it strikes.
  for (int i = 0; i < 40; ++i) report += "Registrant " + std::to_string(i) + ", Capital City\r\n";
  w.scratch.write("process.log", "");
  w.scratch.write("quarnu.rep", report);
  w.scratch.write("newuser.rep", kOldArchive + "\x1a");
  // The printer fails well into the listing, after many lines went to the archive's buffer
  // and some of its buffers reached the disk.
  w.os->fail(critical_write("LPT1", crit::write_fault, false, 1200));
  EXPECT_EQ(w.run(), 0);
  // The failed run must give back the archive exactly, its end-of-file mark included.
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kOldArchive + "\x1a");
  // The second world has no fault set and starts from the report and archive that the first run
  // left.
  World again;
  again.scratch.write("process.log", "");
  again.scratch.write("quarnu.rep", *w.scratch.read("quarnu.rep"));
  again.scratch.write("newuser.rep", *w.scratch.read("newuser.rep"));
  EXPECT_EQ(again.run(), 0);
  // The good run writes over the mark, and each line appears once, with none left from the failed
  // attempt.
  EXPECT_EQ(*again.scratch.read("newuser.rep"), kOldArchive + report);
}

TEST(Runs, AnArchiveWhosePendingReportVanishedKeepsTheLines) {
  World w;
  w.scratch.write("process.log", "");
  w.scratch.write("quarnu.rep", kReport);
  w.os->fail(critical_write("LPT1", crit::write_fault, false, 100));  // in the second line
  // Somebody deleted the report the run had taken: its lines are in the archive alone now.
  w.os->still_there_answer = false;
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(w.log(), text::kRun + text::kPrinterProblems);
  // Elsewhere a printer fault puts the archive back as it was. Here that would destroy the last
  // copy, so the lines stay.
  EXPECT_EQ(*w.scratch.read("newuser.rep"), kReport);
}

TEST(Runs, AFailureWhileTheEndClosesTheLogIsReported) {
  // With no pending report the run needs no printer and has little to do but write its log entry.
  World w(false);
  w.scratch.write("process.log", kOldLog);
  // With accept at 0 not one byte of the entry gets in, so the log must equal its old text.
  w.os->fail({.op = "write", .name = "PROCESS.LOG", .kind = Fault::Kind::short_write, .accept = 0});
  // The log is already being closed when the write fails, so the failure shows on the console with
  // status 255, not as an entry.
  EXPECT_EQ(w.run(), 255);
  EXPECT_EQ(w.scratch.console().substr(kBanner.size(), 11), "\r\nDisk full");
  EXPECT_EQ(w.log(), kOldLog);
}

TEST(Runs, APendingReportOfDosTextMovesByteForByte) {
  World w;
  w.scratch.write("process.log", "");
  // The last line has no line end. The archive must gain one after CD, so that later lines start
  // on a line of their own.
  w.scratch.write("quarnu.rep", "AB\r\nCD");
  w.scratch.write("newuser.rep", "X\r\n");
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(*w.scratch.read("newuser.rep"), "X\r\nAB\r\nCD\r\n");
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
}

}  // namespace
}  // namespace quarn
