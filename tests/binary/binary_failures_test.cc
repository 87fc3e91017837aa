// The real binary stopping for every reason that can be made for real, with a running print
// scheduler: the exit status, what the log gains, what the archive holds, whether the pending
// report stays, what was printed, what standard output shows and the one line on standard error
// that says why, where and what the host said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>

#include "support/held_run.h"
#include "support/log_text.h"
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
namespace text = testing::log_text;

const std::string kFailingOldLog = "\r\nold entry\r\n=========\r\n";
const std::string kFailingReport = "Dora Diaz, Ames\r\nEd Ellis, Enid\r\n";
const std::string kFailingOldArchive = "Al Able, Akron\r\n";
using text::kBanner;

class BinaryFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(scratch.root().c_str(), 0755);
    queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue");
    QUARN_REQUIRE(queue->started(), queue->why_not());
    date = testing::today_text();
    char real[PATH_MAX];
    ASSERT_NE(::realpath(scratch.dir().c_str(), real), nullptr);
    board = real;
  }
  Launch launch(std::vector<std::string> args, std::optional<unsigned long> limit = std::nullopt) {
    return Launch{.dir = scratch.dir(),
                  .args = std::move(args),
                  .env = queue->env(),
                  .output = scratch.root() + "/stdout",
                  .errors = scratch.root() + "/stderr",
                  .file_size_limit = limit};
  }
  int run(std::vector<std::string> args, std::optional<unsigned long> limit = std::nullopt) {
    return run_quarn(launch(std::move(args), limit));
  }
  std::string out() const { return testing::file_bytes(scratch.root() + "/stdout"); }
  std::string err() const { return testing::file_bytes(scratch.root() + "/stderr"); }
  // A text's "{dir}" as the board's host path.
  std::string on_board(std::string text) const {
    for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) text.replace(at, 5, board);
    return text;
  }
  std::string listing() const { return text::dated(text::kHeading, date) + kFailingReport; }
  // What reached the printer: waits for the job when one is expected, else for every job the
  // scheduler took (none, if the run printed nothing).
  std::string printed(bool expect_job) { return queue->printed(expect_job ? 1 : queue->jobs_taken()); }

  Scratch scratch;
  std::unique_ptr<PrivatePrintQueue> queue;
  std::string date;
  std::string board;  // the board's directory as the host resolves it
};

struct FailureCase {
  std::string what;
  std::vector<std::string> args;
  std::string log_added;  // for 12-23-2026
  bool report_kept;
  bool printed;
  std::string said;  // on standard error, after "quarn: " ({dir}: the board); "": nothing, status 0
};

TEST_F(BinaryFailures, ArchiveNamesAndFiles) {
  std::vector<FailureCase> cases = {
      {"missing directory",
       {"nodir\\new.rep"},
       text::unexpected(76),
       true,
       false,
       "error 76 (Path not found) opening the archive {dir}/nodir/new.rep: No such file or directory"},
      {"a plus sign",
       {"new+.rep"},
       text::unexpected(64),
       true,
       false,
       "error 64 (Bad file name) opening the archive \"NEW+.REP\": not a DOS file name"},
      {"drive Q:",
       {"q:new.rep"},
       text::unexpected(68),
       true,
       false,
       "error 68 (Device unavailable) opening the archive \"Q:NEW.REP\": there is no such drive here"},
      {"a device name",
       {"LPT1:"},
       text::unexpected(54),
       true,
       false,
       "error 54 (Bad file mode) opening the archive \"LPT1:\": a device that cannot be opened so"},
      {"the null device", {"nul"}, text::kRun, false, true, ""},
      {"a separator at the end",
       {"sub\\"},
       text::unexpected(76),
       true,
       false,
       "error 76 (Path not found) opening the archive {dir}/sub/: No such file or directory"},
      {"the console with no controlling terminal",
       {"CON"},
       text::unexpected(68),
       true,
       false,
       "error 68 (Device unavailable) opening the archive /dev/tty: there is no controlling terminal"},
  };
  // The printer port where the machine has none.
  if (::access("/dev/lp0", F_OK) != 0) {
    cases.push_back({"PRN, not there",
                     {"PRN"},
                     text::unexpected(68),
                     true,
                     false,
                     "error 68 (Device unavailable) opening the archive /dev/lp0: No such file or directory"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.write("process.log", kFailingOldLog);
    scratch.write("quarnu.rep", kFailingReport);
    scratch.write("newuser.rep", kFailingOldArchive);
    int jobs_before = queue->jobs_taken();
    EXPECT_EQ(run(c.args), c.said.empty() ? 0 : 1);
    EXPECT_EQ(err(), c.said.empty() ? "" : "quarn: " + on_board(c.said) + "\n");
    EXPECT_EQ(*scratch.read("process.log"), kFailingOldLog + text::dated(c.log_added, date));
    EXPECT_EQ(*scratch.read("newuser.rep"), kFailingOldArchive);
    EXPECT_EQ(scratch.exists("quarnu.rep"), c.report_kept);
    if (c.printed) {
      std::string all = queue->printed(jobs_before + 1);
      EXPECT_EQ(all.substr(all.size() - std::min(all.size(), listing().size())), listing());
    } else {
      EXPECT_EQ(queue->jobs_taken(), jobs_before);
      EXPECT_EQ(queue->jobs_done(), jobs_before);
    }
    EXPECT_EQ(out(), kBanner);
  }
  EXPECT_FALSE(scratch.exists("sub"));
}

// Every kind of end, on the real binary: the exit status, and standard error, which has one line
// for a stop and one for each fatal report, and nothing after a run that went through. (A fault
// that the printer itself reports, "Printer Problems", cannot be made without a printer; the
// whole runs over the fault-injecting services show it.)
TEST_F(BinaryFailures, EachKindOfEnd) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::function<void(Scratch&)> setup;
    bool stopped_by_signal;  // SIGTERM as the run waits for a writer of the report it took
    int status;
    std::string said;  // every line, "quarn: " before each ({dir}: the board)
  };
  auto none = [](Scratch&) {};
  const Case cases[] = {
      {"a run that went through", {}, none, false, 0, ""},
      {"no entries to process", {}, [](Scratch& s) { std::remove(s.path("quarnu.rep").c_str()); }, false, 0, ""},
      {"a new log", {}, [](Scratch& s) { std::remove(s.path("process.log").c_str()); }, false, 0, ""},
      {"an error number: a read-only archive",
       {},
       [](Scratch& s) { s.chmod("newuser.rep", 0444); },
       false,
       1,
       "quarn: error 75 (Path/File access error) opening the archive {dir}/newuser.rep: a read-only file\n"},
      {"Bad Output File",
       {"abcdefghijklmn"},
       none,
       false,
       1,
       "quarn: bad output file: the archive name \"abcdefghijklmn\" is longer than 13 bytes; nothing was done\n"},
      {"Run Stopped", {}, none, true, 1, "quarn: run stopped, as asked, while taking the pending report\n"},
      {"the fatal error report: a read-only log",
       {},
       [](Scratch& s) { s.chmod("process.log", 0444); },
       false,
       255,
       "quarn: error 75 (Path/File access error) opening the log {dir}/process.log: a read-only file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"process.log", "quarnu.rep", "newuser.rep"}) scratch.chmod(name, 0644);
    scratch.write("process.log", kFailingOldLog);
    scratch.write("quarnu.rep", kFailingReport);
    scratch.write("newuser.rep", kFailingOldArchive);
    c.setup(scratch);
    int status = 0;
    if (c.stopped_by_signal) {
      // The test has the report open for writing: the run, held as it has taken the report, then
      // waits for the writer, and the stop ends that wait.
      int writer = ::open(scratch.path("quarnu.rep").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      testing::HeldRun run(launch(c.args), {"renameat2"}, scratch.root() + "/trace");
      ASSERT_TRUE(run.reached()) << run.trace();
      run.signal(SIGTERM);
      run.resume();
      status = run.wait();
      ::close(writer);
    } else {
      status = run(c.args);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err(), on_board(c.said));
    EXPECT_EQ(scratch.exists("quarnu.rep"), c.status != 0);  // only a run that went through deletes it
  }
}

TEST_F(BinaryFailures, AReadOnlyPendingReportIsMovedPrintedAndPutBack) {
  scratch.write("process.log", kFailingOldLog);
  scratch.write("quarnu.rep", kFailingReport);
  scratch.chmod("quarnu.rep", 0444);
  scratch.write("newuser.rep", kFailingOldArchive);
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(err(), on_board("quarn: error 75 (Path/File access error) deleting the pending report "
                            "{dir}/quarnu.rep.taken: a read-only file\n"));
  EXPECT_EQ(*scratch.read("process.log"), kFailingOldLog + text::dated(text::kRun + text::unexpected(75), date));
  EXPECT_EQ(*scratch.read("newuser.rep"), kFailingOldArchive);
  EXPECT_EQ(*scratch.read("quarnu.rep"), kFailingReport);
  EXPECT_EQ(printed(true), listing());
  EXPECT_EQ(out(), kBanner);
}

TEST_F(BinaryFailures, TheDiskFillsWhileTheLogGoesOut) {
  // A disk with a nearly full log and no room for another block: the run entry cannot go out
  // when the log is closed, nor can the unexpected-error entry after it.
  scratch.mkdir("disk");
  auto disk = testing::SmallDisk::mount(scratch.path("disk"), 64 * 1024);
  std::string bbs = scratch.path("disk");
  std::optional<unsigned long> limit;
  std::string old_log(4000, '-');
  if (!disk) {
    ASSERT_NO_FATAL_FAILURE(testing::small_disk_missing());
    limit = 4050;
  }
  auto put = [&](const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen((bbs + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  put("process.log", old_log);
  put("quarnu.rep", kFailingReport);
  put("newuser.rep", kFailingOldArchive);
  if (disk) disk->fill("filler", 0);
  Launch l = launch({}, limit);
  l.dir = bbs;
  EXPECT_EQ(run_quarn(l), 255);
  // The run stopped when the log would not take its entry; nor did it take the stop's: two lines.
  std::string said = err();
  EXPECT_EQ(said.rfind("quarn: error 61 (Disk full) ", 0), 0u) << said;
  EXPECT_NE(said.find("\nquarn: error 61 (Disk full) recording the stop in the log "), std::string::npos) << said;
  std::string shown = out();
  EXPECT_EQ(shown.substr(0, kBanner.size() + 11), kBanner + "\r\nDisk full");
  EXPECT_EQ(testing::file_bytes(bbs + "/newuser.rep"), kFailingOldArchive);  // put back
  EXPECT_EQ(testing::file_bytes(bbs + "/quarnu.rep"), kFailingReport);
  std::string log = testing::file_bytes(bbs + "/process.log");
  EXPECT_EQ(log.substr(0, old_log.size()), old_log);  // the old bytes stay
  EXPECT_LT(log.size(), old_log.size() + 200);
}

TEST_F(BinaryFailures, TheDiskFillsAsTheLastBytesGoOutAtTheEnd) {
  // No pending report: the nothing-to-process entry waits in the log's buffer until the end
  // closes every channel, and the disk is full then: the report, exit status 255.
  scratch.write("process.log", std::string(5000, '-'));
  EXPECT_EQ(run({}, 5010), 255);
  EXPECT_EQ(out().substr(0, kBanner.size() + 11), kBanner + "\r\nDisk full");
  EXPECT_EQ(scratch.read("process.log")->size(), 5010u);
  // No stop: only the fatal report's line.
  EXPECT_EQ(err(),
            on_board("quarn: error 61 (Disk full) closing {dir}/process.log: the disk took only part of the bytes\n"));
}

}  // namespace
}  // namespace quarn
