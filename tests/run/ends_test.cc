// The ends of a run that two levels show alike, in one table run at both: the run built in the
// test over the fault-injecting services (a world of its own, its date fixed), and the real
// binary on a scratch board, printing through a real print scheduler.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/log_text.h"
#include "support/prerequisite.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::Scratch;
namespace text = testing::log_text;

const std::string kOldLog = "\r\nearlier entries\r\n===============\r\n";
const std::string kReport = "Alice Smith, Springfield\r\nBob Jones, Shelbyville\r\n";

struct End {
  std::string what;
  std::function<void(const Scratch&)> setup;
  bool printer;  // a printer that takes the job
  int status;
  std::optional<std::string> log;  // as dated 12-23-2026; nullopt: no log
  bool archive_made;               // newuser.rep is there afterwards
  bool report_kept;
  bool printed;       // a job reached the printer
  std::string said;   // standard error, {dir} the board's host path
  bool said_exactly;  // else the beginning of it
  bool fatal_report;  // standard output is the banner and the fatal error report
};

const std::string kFatal = "\r\nPath/File access error in line 0 of module VIVUVE   at address ";

const std::vector<End>& ends() {
  static const std::vector<End> table = {
      {"a read-only log: the fatal error report",
       [](const Scratch& s) {
         s.write("process.log", kOldLog);
         s.chmod("process.log", 0444);
         s.write("quarnu.rep", kReport);
       },
       true, 255, kOldLog, false, true, false,
       "quarn: error 75 (Path/File access error) opening the log {dir}/process.log: a read-only file\n", true, true},
      {"no pending report: nothing made, nothing printed", [](const Scratch& s) { s.write("process.log", kOldLog); },
       true, 0, kOldLog + text::kNothing, false, false, false, "", true, false},
      {"no printer: the archive the run made goes again",
       [](const Scratch& s) {
         s.write("process.log", kOldLog);
         s.write("quarnu.rep", kReport);
       },
       false, 1, kOldLog + text::kRun + text::unexpected(68), false, true, false,
       "quarn: error 68 (Device unavailable) printing the heading", false, false},
      {"no log and no report: a new log", [](const Scratch&) {}, true, 0, text::kLogStart + text::kNothing, false,
       false, false, "", true, false},
      {"no log: a new log, and the run goes on", [](const Scratch& s) { s.write("quarnu.rep", kReport); }, true, 0,
       text::kLogStart + text::kRun, true, false, true, "", true, false},
  };
  return table;
}

std::string host_dir(const Scratch& s) {
  char real[PATH_MAX];
  return ::realpath(s.dir().c_str(), real) != nullptr ? real : s.dir();
}

// What a run left, checked the same at both levels; date: the date the run wrote.
void expect_end(const End& c, const Scratch& s, const std::string& date, const std::string& out, const std::string& err,
                bool printed) {
  std::optional<std::string> log = s.read("process.log");
  EXPECT_EQ(log.has_value(), c.log.has_value());
  if (log && c.log) {
    EXPECT_EQ(*log, text::dated(*c.log, date));
  }
  EXPECT_EQ(s.exists("newuser.rep"), c.archive_made);
  if (c.archive_made) {
    EXPECT_EQ(s.read("newuser.rep").value_or(""), kReport);
  }
  EXPECT_EQ(s.exists("quarnu.rep"), c.report_kept);
  EXPECT_EQ(printed, c.printed);
  std::string said = c.said;
  for (auto at = said.find("{dir}"); at != std::string::npos; at = said.find("{dir}")) said.replace(at, 5, host_dir(s));
  if (c.said_exactly) {
    EXPECT_EQ(err, said);
  } else {
    EXPECT_EQ(err.rfind(said, 0), 0u) << err;
  }
  const std::string banner = text::kBanner;
  EXPECT_EQ(out.substr(0, banner.size()), banner);
  if (c.fatal_report) {
    // The error's text and where it happened (nine characters), CR LF, and no key wait: input
    // is no terminal.
    EXPECT_EQ(out.substr(banner.size(), kFatal.size()), kFatal);
    EXPECT_EQ(out.size(), banner.size() + kFatal.size() + 9 + 2) << out;
  } else {
    EXPECT_EQ(out, banner);
  }
}

TEST(Ends, TheRunBuiltInTheTest) {
  for (const End& c : ends()) {
    SCOPED_TRACE(c.what);
    testing::World w(c.printer);
    c.setup(w.scratch);
    EXPECT_EQ(w.run(), c.status);
    expect_end(c, w.scratch, testing::kToday, w.scratch.console(), w.scratch.errors(), !w.printed().empty());
    if (c.status == 0 && !c.printed) {
      EXPECT_EQ(w.os->count("open_printer"), 0);  // nothing to print: the printer is not even asked for
    }
  }
}

TEST(Ends, TheBinary) {
  Scratch holder;
  ::chmod(holder.root().c_str(), 0755);  // the scheduler's programs reach the queue's directory
  auto queue = std::make_unique<testing::PrivatePrintQueue>(holder.root() + "/queue");
  QUARN_REQUIRE(queue->started(), queue->why_not());
  for (const End& c : ends()) {
    SCOPED_TRACE(c.what);
    if (!c.printer && ::access("/dev/lp0", F_OK) == 0) continue;  // the machine has a port: no "no printer"
    Scratch s;
    ::chmod(s.root().c_str(), 0755);
    c.setup(s);
    const int jobs = queue->jobs_taken();
    testing::Launch l{.dir = s.dir(), .output = s.root() + "/stdout", .errors = s.root() + "/stderr"};
    if (c.printer) l.env = queue->env();
    const std::string before = testing::today_text();
    EXPECT_EQ(run_quarn(l), c.status);
    const std::string after = testing::today_text();
    std::optional<std::string> log = s.read("process.log");
    // A run across midnight wrote one of the two dates.
    const std::string date = log && c.log && *log != text::dated(*c.log, before) ? after : before;
    expect_end(c, s, date, testing::file_bytes(s.root() + "/stdout"), testing::file_bytes(s.root() + "/stderr"),
               c.printer && queue->jobs_taken() > jobs);
  }
}

}  // namespace
}  // namespace quarn
