// The command line as Linux tools take it: --help and --version answer on standard output and
// touch nothing; --check asks for the check (check_test.cc); any other argument that begins
// with "-" is a usage error that touches nothing either, and "--" ends the options, so that an
// archive whose name begins with "-" can still be named.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <map>

#include "support/board_state.h"
#include "support/log_text.h"
#include "support/prerequisite.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"

namespace quarn {
namespace {

using testing::Launch;
using testing::Scratch;
using Ask = CommandLine::Ask;

using testing::log_text::kBanner;

CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "quarn");
  return command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, OptionsTailAndUsageErrors) {
  struct Case {
    std::vector<const char*> args;
    Ask ask;
    std::string tail;
    std::string wrong;
  };
  const Case cases[] = {
      {{}, Ask::run, "", ""},
      {{"new.rep"}, Ask::run, " new.rep", ""},
      {{"new", "rep"}, Ask::run, " new rep", ""},  // joined as DOS joins a command tail
      {{""}, Ask::run, " ", ""},
      {{"--help"}, Ask::help, "", ""},
      {{"--version"}, Ask::version, "", ""},
      {{"--help", "extra"}, Ask::help, "", ""},
      {{"--help", "--bogus"}, Ask::help, "", ""},  // answered as it is met
      {{"--check"}, Ask::check, "", ""},
      {{"--check", "new.rep"}, Ask::check, " new.rep", ""},
      {{"new.rep", "--check"}, Ask::check, " new.rep", ""},
      {{"--", "-n"}, Ask::run, " -n", ""},
      {{"--", "--help"}, Ask::run, " --help", ""},
      {{"--check", "--", "-n"}, Ask::check, " -n", ""},
      {{"-n"}, Ask::usage_error, "", "-n"},
      {{"-h"}, Ask::usage_error, "", "-h"},
      {{"-"}, Ask::usage_error, "", "-"},
      {{"--HELP"}, Ask::usage_error, "", "--HELP"},
      {{"--dry-run"}, Ask::usage_error, "", "--dry-run"},
      {{"new.rep", "--bogus"}, Ask::usage_error, "", "--bogus"},
      {{"--bogus", "--help"}, Ask::usage_error, "", "--bogus"},
      {{" --help"}, Ask::run, "  --help", ""},  // a blank first: no option, as before
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const char* a : c.args) shown += std::string("[") + a + "]";
    SCOPED_TRACE(shown.empty() ? "(none)" : shown);
    CommandLine line = parse(c.args);
    EXPECT_EQ(line.ask, c.ask);
    EXPECT_EQ(line.tail, c.tail);
    EXPECT_EQ(line.wrong, c.wrong);
  }
  EXPECT_EQ(usage_text().rfind("Usage: quarn [--check] [--] [ARCHIVE]\n", 0), 0u);
  EXPECT_EQ(version_text(), "quarn " QUARN_VERSION "\n");
}

// Each of these, on a board where a run would move, print and delete, answers and touches
// nothing: the board's bytes, inodes and times stay, and the scheduler takes no job.
TEST(CommandLine, TheBinaryAnswersAndTouchesNothing) {
  Scratch scratch;
  ::chmod(scratch.root().c_str(), 0755);
  testing::PrivatePrintQueue queue(scratch.root() + "/queue");
  QUARN_REQUIRE(queue.started(), queue.why_not());
  scratch.write("quarnu.rep", "Alice Smith, 12 Elm St, Springfield\r\n");
  scratch.write("process.log", "\r\nold entry\r\n=========\r\n");
  const auto before = testing::board_state(scratch.dir());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // standard output, exactly
    std::string err;  // standard error, exactly
  };
  const std::string usage = usage_text();
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, version_text(), ""},
      {{"--help", "extra"}, 0, usage, ""},
      {{"-n"}, 2, "", "quarn: unknown option -n\n" + usage},
      {{"-h"}, 2, "", "quarn: unknown option -h\n" + usage},
      {{"--dry-run"}, 2, "", "quarn: unknown option --dry-run\n" + usage},
      {{"--bogus", "new.rep"}, 2, "", "quarn: unknown option --bogus\n" + usage},
      {{"new.rep", "--HELP"}, 2, "", "quarn: unknown option --HELP\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Launch launch{.dir = scratch.dir(),
                  .args = c.args,
                  .env = queue.env(),
                  .output = scratch.root() + "/stdout",
                  .errors = scratch.root() + "/stderr"};
    EXPECT_EQ(testing::run_quarn(launch), c.status);
    EXPECT_EQ(testing::file_bytes(scratch.root() + "/stdout"), c.out);
    EXPECT_EQ(testing::file_bytes(scratch.root() + "/stderr"), c.err);
    EXPECT_EQ(testing::board_state(scratch.dir()), before);
  }
  EXPECT_EQ(queue.jobs_taken(), 0);
}

TEST(CommandLine, AnAnswerThatCannotBeWrittenIsAFailure) {
  Scratch scratch;
  for (const char* argument : {"--help", "--version"}) {
    EXPECT_EQ(testing::run_quarn(Launch{.dir = scratch.dir(), .args = {argument}, .output = "/dev/full"}), 1)
        << argument;
  }
}

// After "--", an argument that begins with "-" is the archive's name, as before: the night's
// lines go there.
TEST(CommandLine, AfterTheOptionsADashIsAnArchiveName) {
  Scratch scratch;
  ::chmod(scratch.root().c_str(), 0755);
  testing::PrivatePrintQueue queue(scratch.root() + "/queue");
  QUARN_REQUIRE(queue.started(), queue.why_not());
  const std::string report = "Alice Smith, 12 Elm St, Springfield\r\n";
  scratch.write("process.log", "");
  scratch.write("quarnu.rep", report);
  Launch launch{.dir = scratch.dir(), .args = {"--", "-n"}, .env = queue.env(), .output = scratch.root() + "/stdout"};
  EXPECT_EQ(testing::run_quarn(launch), 0);
  EXPECT_EQ(testing::file_bytes(scratch.root() + "/stdout"), kBanner);
  EXPECT_EQ(scratch.read("-n"), report);  // "-N", made in lower case as every new file
  EXPECT_FALSE(scratch.exists("quarnu.rep"));
  EXPECT_NE(queue.printed(1).find("Alice Smith"), std::string::npos);
}

}  // namespace
}  // namespace quarn
