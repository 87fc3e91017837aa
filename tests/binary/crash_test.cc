// A run killed (SIGKILL) at a random point, then run again: every line of the pending report is
// in the archive exactly once. A kill can leave lines of the killed run in the archive file (the
// 256 KB pieces that its 512-byte writes are gathered into, as they fill; all of them once it is
// closed); its journal makes the next run take them out again first. Half the kills come at a
// random moment, half as a random one of the archive's writes returns (the run held there), so
// that lines of the killed run are in the archive for certain.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "support/held_run.h"
#include "support/prerequisite.h"
#include "support/print_queue.h"
#include "support/process.h"
#include "support/scratch.h"

namespace quarn {
namespace {

using testing::Launch;
using testing::PrivatePrintQueue;
using testing::Scratch;

TEST(Crash, AKilledRunLosesNoLine) {
  Scratch scratch;
  ::chmod(scratch.root().c_str(), 0755);
  PrivatePrintQueue queue(scratch.root() + "/queue");
  QUARN_REQUIRE(queue.started(), queue.why_not());
  std::string report;
  for (int i = 0; i < 15000; ++i) report += "Registrant " + std::to_string(100000 + i) + ", Some Street, Some Town\r\n";
  const std::string old = "Old Registrant, Old Town\r\n";
  std::mt19937 rng(20261223);
  Launch launch{.dir = scratch.dir(), .env = queue.env(), .output = scratch.root() + "/stdout"};

  // How long a whole run takes here, to spread the kills over it.
  scratch.write("quarnu.rep", report);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_quarn(launch), 0);
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

  // How many writes the archive takes in a whole run.
  scratch.write("process.log", "");
  scratch.write("newuser.rep", old);
  scratch.write("quarnu.rep", report);
  const std::string archive = std::filesystem::canonical(scratch.dir()).string() + "/newuser.rep";
  int archive_writes = 0;
  {
    // strace's largest count, which the run never reaches: it goes on to its end.
    testing::HeldRun counted(launch, {"write", 65535, archive}, scratch.root() + "/trace");
    ASSERT_EQ(counted.wait(), 0);
    std::string trace = counted.trace();
    for (std::size_t at = 0; (at = trace.find(" write(", at)) != std::string::npos; ++at) ++archive_writes;
  }
  ASSERT_GE(archive_writes, 2) << "the archive is written in one piece: no kill can find it half written";

  int killed = 0, written_to = 0, completed = 0, held = 0;
  for (int trial = 0; trial < 40; ++trial) {
    scratch.write("process.log", "");
    scratch.write("newuser.rep", old);
    scratch.write("quarnu.rep", report);
    std::string at;
    int status = 0;
    if (trial % 2 == 0) {
      auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole.count() * 5 / 4)(rng));
      at = "killed after " + std::to_string(delay.count()) + " us";
      pid_t pid = testing::start_quarn(launch);
      std::this_thread::sleep_for(delay);
      ::kill(pid, SIGKILL);
      status = testing::wait_quarn(pid);
    } else {
      int nth = std::uniform_int_distribution<int>(1, archive_writes)(rng);
      at = "killed as the archive's write " + std::to_string(nth) + " returned";
      testing::HeldRun run(launch, {"write", nth, archive}, scratch.root() + "/trace");
      ASSERT_TRUE(run.reached()) << at << ": never got there; strace: " << run.trace();
      run.signal(SIGKILL);
      status = run.wait();
      ++held;
      // A run that was not killed tells why: what it printed, and the end of strace's account.
      std::string trace = run.trace();
      EXPECT_EQ(status, 128 + SIGKILL) << at << "\nthe run's output: " << testing::file_bytes(launch.output)
                                       << "\nstrace: " << trace.substr(trace.size() > 2000 ? trace.size() - 2000 : 0);
      EXPECT_GT(scratch.read("newuser.rep")->size(), old.size()) << at;
    }
    SCOPED_TRACE("trial " + std::to_string(trial) + " " + at);
    if (status == 128 + SIGKILL)
      ++killed;
    else
      ++completed;
    bool pending = scratch.exists("quarnu.rep") || scratch.exists("quarnu.rep.taken");
    if (status == 128 + SIGKILL && pending && scratch.read("newuser.rep")->size() > old.size()) ++written_to;
    ASSERT_EQ(run_quarn(launch), 0);
    for (const char* left : {"quarnu.rep", "quarnu.rep.taken", "newuser.rep.journal"}) {
      ASSERT_FALSE(scratch.exists(left)) << left << " is left; the log: " << scratch.read("process.log").value_or("");
    }
    EXPECT_EQ(*scratch.read("newuser.rep"), old + report);  // every line once
  }
  // Every held run was killed with lines of its own in the archive, which the next run took out.
  EXPECT_GE(killed, held);
  EXPECT_GE(written_to, held);
  std::cout << "crash check: " << killed << " runs killed, " << completed << " completed before the kill, "
            << written_to << " killed with lines of theirs in the archive, taken out by the next run\n";
}

}  // namespace
}  // namespace quarn
