// The destination a run prints to, as lp chooses it: LPDEST, then PRINTER, then the default of
// the user's lpoptions and then of the system's, then the print scheduler's default, an instance
// as well as a queue; and the destination's own options from lpoptions go with the job. Each run
// is the real binary with a private HOME and a private system lpoptions (CUPS_SERVERROOT),
// checked by the queue of the private scheduler that took its job and the options it carried.
// Where there is nothing to print to, the run's line on standard error and --check's printer
// line say why, word for word: which setting names a queue that is not there, no default
// destination, a scheduler that could not be reached or has no queue, and where it was sought.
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

  // A run with these settings; answers the job it made, or nullopt when it made none. First
  // --check, whose printer line is left in `looked`; the run's standard error in `said`.
  std::optional<PrivatePrintQueue::Job> run(const std::map<std::string, std::string>& names, const std::string& user,
                                            const std::string& system) {
    scratch.write(".cups/lpoptions", user);
    std::ofstream(scratch.root() + "/etc-cups/lpoptions", std::ios::trunc) << system;
    scratch.write("process.log", "");
    scratch.write("quarnu.rep", kPrintedReport);
    const std::size_t before = queue->settled_job_records().size();
    Launch l{.dir = scratch.dir(), .output = scratch.root() + "/stdout", .errors = scratch.root() + "/stderr"};
    l.env = {{"CUPS_SERVER", queue->socket()}, {"CUPS_SERVERROOT", scratch.root() + "/etc-cups"}};
    for (const auto& [name, value] : names) l.env[name] = value;
    looked = printer_line(l);
    int status = testing::run_quarn(l);
    said = testing::file_bytes(l.errors);
    std::vector<PrivatePrintQueue::Job> jobs = queue->settled_job_records();
    if (jobs.size() == before) {
      EXPECT_EQ(status, 1);  // stopped at the first print
      EXPECT_EQ(*scratch.read("quarnu.rep"), kPrintedReport);
      return std::nullopt;
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(jobs.size(), before + 1);
    EXPECT_FALSE(scratch.exists("quarnu.rep"));
    return jobs.back();
  }

  // What --check says of the printer in these settings: its printer line.
  std::string printer_line(Launch l) {
    l.args = {"--check"};
    testing::run_quarn(l);
    std::string text = testing::file_bytes(l.output);
    std::size_t at = text.find("\nprinter:  ");
    if (at == std::string::npos) return "(no printer line in: " + text + ")";
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  }

  // The line of a run that stopped at the heading, and --check's printer line, for a printer
  // named as the run names it ("the print queue gone", "/dev/lp0"; empty for none) and why.
  void expect_words(const std::string& printer, const std::string& why) const {
    EXPECT_EQ(said, "quarn: error 68 (Device unavailable) printing the heading" +
                        (printer.empty() ? ": no default destination" : " on " + printer) + ": " + why + "\n");
    EXPECT_EQ(looked, "printer:  " + (printer.empty() ? "no default destination" : printer) + ": " + why);
  }

  std::string said;
  std::string looked;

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
    // Where no queue takes it: the destination the run names, and why it cannot print there.
    std::string refused;
    std::string why;
  };
  const std::string user_file = scratch.dir() + "/.cups/lpoptions (lpoptions -d)";
  const std::string system_file = scratch.root() + "/etc-cups/lpoptions";
  const std::string missing = " names it, and the print scheduler has no such queue";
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
      {"LPDEST naming a queue the scheduler does not have",
       {{"LPDEST", "elsewhere"}, {"PRINTER", "second"}},
       kUserDests,
       "",
       "",
       none,
       "the print queue elsewhere",
       "LPDEST" + missing},
      {"PRINTER naming a queue the scheduler does not have",
       {{"PRINTER", "elsewhere/wide"}},
       kUserDests + "Default second\n",
       "",
       "",
       none,
       "the print queue elsewhere/wide",
       "PRINTER" + missing},
      {"a default in the user's lpoptions that the scheduler does not have", none, "Default gone\n", "Default second\n",
       "", none, "the print queue gone", user_file + missing},
      {"a default in the system's lpoptions that the scheduler does not have", none, kUserDests,
       "Dest gone/tall lpi=4\nDefault gone/tall\n", "", none, "the print queue gone/tall", system_file + missing},
  };
  const char* options[] = {"cpi", "lpi", "page-left"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<PrivatePrintQueue::Job> job = run(c.names, c.user, c.system);
    if (c.queue.empty()) {
      EXPECT_FALSE(job);
      EXPECT_NE(scratch.read("process.log")->find("Error  68  occurred <Aborted Process>."), std::string::npos);
      expect_words(c.refused, c.why);
      continue;
    }
    // --check names the same destination, an instance with its queue.
    EXPECT_EQ(looked.rfind("printer:  the print queue " + c.queue, 0), 0u) << looked;
    EXPECT_TRUE(looked.ends_with(": takes jobs")) << looked;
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
  expect_words("",
               "the print scheduler has print queues, but LPDEST, PRINTER and lpoptions -d name none, and it has "
               "no default of its own (lpadmin -d)");
}

// Where no print scheduler answers, or the one that answers has no queue at all, the printer is
// the parallel port; without one, the words say which it was and where the scheduler was sought.
TEST_F(PrintDestination, NoSchedulerOrNoQueueIsTheParallelPortsTurn) {
  if (::access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "this machine has a parallel port, which the run prints on";
  const std::string down = scratch.root() + "/down/cups.sock";  // nobody listens there
  EXPECT_FALSE(run({{"CUPS_SERVER", down}}, kUserDests, ""));
  expect_words("/dev/lp0",
               "the print scheduler could not be reached at " + down + " (CUPS_SERVER), and there is no parallel port");
  for (const char* name : {"quarn", "first", "second", "third"}) {
    EXPECT_TRUE(testing::run_tool({"env", "CUPS_SERVER=" + queue->socket(), "lpadmin", "-x", name})) << name;
  }
  EXPECT_FALSE(run({}, kUserDests, ""));
  expect_words("/dev/lp0", "the print scheduler at " + queue->socket() +
                               " (CUPS_SERVER) has no print queue, and there is no parallel port");
}

}  // namespace
}  // namespace quarn
