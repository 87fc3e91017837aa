// A run killed (SIGKILL) at a random point, then run again: every line of the pending report is
// in the archive exactly once. A kill can leave lines of the killed run in the archive file (the
// 256 KB pieces that its 512-byte writes are gathered into, as they fill; all of them once it is
// closed); its journal makes the next run take them out again first. How many kills found the
// archive written to is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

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

  int killed = 0, written_to = 0, completed = 0;
  for (int trial = 0; trial < 40; ++trial) {
    scratch.write("process.log", "");
    scratch.write("newuser.rep", old);
    scratch.write("quarnu.rep", report);
    auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole.count() * 5 / 4)(rng));
    pid_t pid = testing::start_quarn(launch);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    int status = testing::wait_quarn(pid);
    if (status == 128 + SIGKILL)
      ++killed;
    else
      ++completed;
    bool pending = scratch.exists("quarnu.rep") || scratch.exists("quarnu.run");
    if (status == 128 + SIGKILL && pending && scratch.read("newuser.rep")->size() > old.size()) ++written_to;
    ASSERT_EQ(run_quarn(launch), 0);
    SCOPED_TRACE("trial " + std::to_string(trial) + " killed after " + std::to_string(delay.count()) + " us");
    ASSERT_FALSE(scratch.exists("quarnu.rep") || scratch.exists("quarnu.run") || scratch.exists("quarnu.jnl"));
    EXPECT_EQ(*scratch.read("newuser.rep"), old + report);  // every line once
  }
  std::cout << "crash check: " << killed << " runs killed, " << completed << " completed before the kill, "
            << written_to << " killed with lines of theirs in the archive, taken out by the next run\n";
}

}  // namespace
}  // namespace quarn
