// "--help" and "--version" as the only argument: the text on standard output, exit status 0,
// and not one file touched nor a page printed; every other command line is still a run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "run/info_request.h"
#include "support/log_text.h"
#include "support/prerequisite.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"

namespace quarn {
namespace {

using testing::Launch;
using testing::Scratch;

const std::string& kBanner = testing::log_text::kBanner;

// Puts the program name in front, as argv[0], so callers pass just what a user would type. An
// empty optional means the command line asks for a run.
std::optional<std::string> request(std::vector<const char*> args) {
  args.insert(args.begin(), "quarn");
  return info_request(static_cast<int>(args.size()), args.data());
}

TEST(InfoRequest, OnlyTheExactArgumentAlone) {
  ASSERT_TRUE(request({"--help"}));
  // Searching backwards from position 0 can match only at the very start, so this checks the first
  // line and leaves the rest of the help text free to change.
  EXPECT_EQ(request({"--help"})->rfind("Usage: quarn [ARCHIVE]\n", 0), 0u);
  EXPECT_EQ(request({"--version"}), "quarn " QUARN_VERSION "\n");
  // Near misses, each of which must come back empty: other capitals, short forms, a stray space on
  // either side, a second argument even when both are known ones, an empty argument, and none at
  // all.
  const std::vector<std::vector<const char*>> archives = {
      {},          {"--HELP"},      {"--Version"},           {"-h"},          {"-V"}, {" --help"},
      {"--help "}, {"--help", "x"}, {"--version", "--help"}, {"newuser.rep"}, {""},
  };
  for (const auto& args : archives) {
    EXPECT_FALSE(request(args)) << (args.empty() ? "(none)" : args[0]) << ", " << args.size() << " arguments";
  }
}

// Every entry of the board: its bytes, its mode and its modification time.
std::map<std::string, std::string> board_state(const std::string& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    // The time goes down to nanoseconds, so a file rewritten with the same bytes still shows as
    // changed. The access time is left out, since reading the bytes here may itself move it.
    state[entry.path().filename()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                     std::to_string(st.st_mtim.tv_nsec) + " " + testing::file_bytes(entry.path());
  }
  return state;
}

TEST(InfoRequest, TheBinaryAnswersAndTouchesNothing) {
  Scratch scratch;
  ::chmod(scratch.root().c_str(), 0755);
  testing::PrivatePrintQueue queue(scratch.root() + "/queue");
  QUARN_REQUIRE(queue.started(), queue.why_not());
  // A run here would make process.log and newuser.rep, print, and delete quarnu.rep.
  scratch.write("quarnu.rep", "Alice Smith, 12 Elm St, Springfield\r\n");
  const auto before = board_state(scratch.dir());
  for (const char* argument : {"--help", "--version"}) {
    // Standard output goes to the scratch root and not to the board's directory, where it would
    // show up as a new entry in the comparison below.
    Launch launch{.dir = scratch.dir(), .args = {argument}, .env = queue.env(), .output = scratch.root() + "/stdout"};
    EXPECT_EQ(testing::run_quarn(launch), 0) << argument;
    EXPECT_EQ(testing::file_bytes(scratch.root() + "/stdout"), *request({argument})) << argument;
    EXPECT_EQ(board_state(scratch.dir()), before) << argument;
  }
  // Both counts are checked, so that a job handed to the queue but not finished is noticed too.
  EXPECT_EQ(queue.jobs_taken(), 0);
  EXPECT_EQ(queue.jobs_done(), 0);
}

TEST(InfoRequest, AnAnswerThatCannotBeWrittenIsAFailure) {
  Scratch scratch;
  for (const char* argument : {"--help", "--version"}) {
    // Every write to /dev/full fails for lack of space, so the binary must notice the failed
    // output and exit with 1 instead of 0.
    EXPECT_EQ(testing::run_quarn(Launch{.dir = scratch.dir(), .args = {argument}, .output = "/dev/full"}), 1)
        << argument;
  }
}

TEST(InfoRequest, AnyOtherArgumentIsStillTheArchiveName) {
  const std::vector<std::vector<std::string>> cases = {{"--HELP"}, {"--Version"}, {"-h"}, {"--help", "x"}};
  for (const auto& args : cases) {
    // A new directory for each case, so the log line looked for below cannot be left over from the
    // case before.
    Scratch scratch;
    Launch launch{.dir = scratch.dir(), .args = args, .output = scratch.root() + "/stdout"};
    EXPECT_EQ(testing::run_quarn(launch), 0) << args[0];
    EXPECT_EQ(testing::file_bytes(scratch.root() + "/stdout"), kBanner) << args[0];
    // With no report in the directory, a run that really started logs this. A log that was not
    // made reads as empty text and fails the check.
    EXPECT_NE(scratch.read("process.log").value_or("").find("No entries to process"), std::string::npos) << args[0];
  }
}

}  // namespace
}  // namespace quarn
