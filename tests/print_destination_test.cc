// The destination a run prints to, as lp chooses it: LPDEST, then PRINTER, then the default of
// the user's lpoptions and then of the system's, then the print scheduler's default, an instance
// as well as a queue; and the destination's own options from lpoptions go with the job. Each run
// is the real binary with a private HOME and a private system lpoptions (CUPS_SERVERROOT),
// checked by the queue of the private scheduler that took its job and the options it carried.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/prerequisite.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"

namespace quarn {
namespace {

using testing::Launch;
using testing::PrivatePrintQueue;
using testing::Scratch;

const std::string kPrintedReport = "Alice Smith, 12 Elm St, Springfield\r\n";

// The user's and the system's lpoptions as a sysop would leave them with lpoptions -p and -d.
const std::string kUserDests =
    "Dest first/wide cpi=12 page-left=36\n"
    "Dest second lpi=8\n";

class PrintDestination : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(scratch.root().c_str(), 0755);
    queue = std::make_unique<PrivatePrintQueue>(scratch.root() + "/queue");
    QUARN_REQUIRE(queue->started(), queue->why_not());
    for (const char* name : {"first", "second", "third"}) queue->add_queue(name);
    scratch.mkdir(".cups");  // HOME is the board
    ::mkdir((scratch.root() + "/etc-cups").c_str(), 0755);
  }

  // A run with these settings; answers the job it made, or nullopt when it made none.
  std::optional<PrivatePrintQueue::Job> run(const std::map<std::string, std::string>& names, const std::string& user,
                                            const std::string& system) {
    scratch.write(".cups/lpoptions", user);
    std::ofstream(scratch.root() + "/etc-cups/lpoptions", std::ios::trunc) << system;
    scratch.write("process.log", "");
    scratch.write("quarnu.rep", kPrintedReport);
    const std::size_t before = queue->settled_job_records().size();
    Launch l{.dir = scratch.dir(), .output = scratch.root() + "/stdout"};
    l.env = {{"CUPS_SERVER", queue->socket()}, {"CUPS_SERVERROOT", scratch.root() + "/etc-cups"}};
    l.env.insert(names.begin(), names.end());
    int status = testing::run_quarn(l);
    std::vector<PrivatePrintQueue::Job> jobs = queue->settled_job_records();
    if (jobs.size() == before) {
      EXPECT_EQ(status, 1);  // stopped at the first print
      EXPECT_EQ(*scratch.read("quarnu.rep"), kPrintedReport);
      return std::nullopt;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(jobs.size(), before + 1);
    EXPECT_FALSE(scratch.exists("quarnu.rep"));
    return jobs.back();
  }

  Scratch scratch;
  std::unique_ptr<PrivatePrintQueue> queue;
};

TEST_F(PrintDestination, TheOrderOfTheNamesAndTheOptionsTheJobCarries) {
  queue->make_default("third");
  struct Case {
    const char* what;
    std::map<std::string, std::string> names;  // LPDEST and PRINTER
    std::string user;                          // ~/.cups/lpoptions
    std::string system;                        // $CUPS_SERVERROOT/lpoptions
    std::string queue;                         // the queue that takes the job
    std::map<std::string, std::string> carried;
  };
  const std::map<std::string, std::string> none;
  const Case cases[] = {
      {"LPDEST before everything else",
       {{"LPDEST", "first"}, {"PRINTER", "second"}},
       kUserDests + "Default second\n",
       "Default third\n",
       "first",
       none},
      {"PRINTER before the lpoptions defaults",
       {{"PRINTER", "second"}},
       kUserDests + "Default first/wide\n",
       "Default third\n",
       "second",
       {{"lpi", "8"}}},
      {"PRINTER=lp, which names no destination",
       {{"PRINTER", "lp"}},
       kUserDests,
       "Default second\n",
       "second",
       {{"lpi", "8"}}},
      {"an instance named in PRINTER",
       {{"PRINTER", "first/wide"}},
       kUserDests,
       "",
       "first",
       {{"cpi", "12"}, {"page-left", "36"}}},
      {"the user's default, an instance with options of its own",
       none,
       kUserDests + "Default first/wide\n",
       "Default second\n",
       "first",
       {{"cpi", "12"}, {"page-left", "36"}}},
      {"the system's default where the user has none, with the user's options for it",
       none,
       kUserDests,
       "Default second\n",
       "second",
       {{"lpi", "8"}}},
      {"the system's options for a destination",
       none,
       "",
       "Dest third/tall lpi=4\nDefault third/tall\n",
       "third",
       {{"lpi", "4"}}},
      {"the scheduler's default where no one names one", none, kUserDests, "", "third", none},
      {"LPDEST naming a queue the scheduler does not have", {{"LPDEST", "elsewhere"}}, kUserDests, "", "", none},
      {"a default in lpoptions that the scheduler does not have", none, "Default gone\n", "", "", none},
  };
  const char* options[] = {"cpi", "lpi", "page-left"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<PrivatePrintQueue::Job> job = run(c.names, c.user, c.system);
    if (c.queue.empty()) {
      EXPECT_FALSE(job);
      EXPECT_NE(scratch.read("process.log")->find("Error  68  occurred <Aborted Process>."), std::string::npos);
      continue;
    }
    ASSERT_TRUE(job);
    EXPECT_EQ(job->queue, c.queue);
    for (const char* option : options) {
      auto want = c.carried.find(option);
      auto got = job->attributes.find(option);
      if (want == c.carried.end()) {
        EXPECT_EQ(got, job->attributes.end()) << option;
      } else {
        EXPECT_EQ(got != job->attributes.end() ? got->second : "(none)", want->second) << option;
      }
    }
  }
}

// With queues to print to but none named for the user, nor by the scheduler, lp refuses to print,
// and so does the run: the printer is unavailable (68), the report kept for the next run.
TEST_F(PrintDestination, NoDefaultWhileQueuesExistIsNoPrinter) {
  EXPECT_FALSE(run({}, kUserDests, ""));
  EXPECT_NE(scratch.read("process.log")->find("Error  68  occurred <Aborted Process>."), std::string::npos);
}

}  // namespace
}  // namespace quarn
