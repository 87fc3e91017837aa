// Power cuts, on the real binary, on a board whose disk is an ext4 file system of its own: a run
// killed in each of its windows loses, at that moment, whatever the file system had not yet
// written to the disk; the disk comes back after the "reboot" under another device number. The
// next run must leave every line of the report in the archive once, and nothing behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/held_run.h"
#include "support/live_board.h"
#include "support/power_cut_disk.h"
#include "support/prerequisite.h"
#include "support/small_disk.h"

namespace quarn::live_board {
namespace {

class LiveBoardPowerCuts : public PrintingTest {};

TEST_F(LiveBoardPowerCuts, EveryLineOnceAfterACutInEveryWindowOnADiskBackUnderAnotherNumber) {
  const std::string mount = scratch.root() + "/disk";
  std::filesystem::create_directories(mount);
  std::unique_ptr<testing::PowerCutDisk> disk = testing::PowerCutDisk::mount(mount);
  QUARN_REQUIRE(disk != nullptr, testing::kNeedsRoot);
  Board b = board_in(mount + "/bbs", scratch.root() + "/bbs.out");
  std::filesystem::create_directories(b.dir);
  const std::string report = writer_report(70, 20000);  // a megabyte: the archive takes several writes
  const std::string dir = std::filesystem::canonical(b.dir).string();
  struct Window {
    std::string what;
    testing::Step step;
  };
  const std::vector<Window> windows = {
      {"the report taken, no journal yet", {"renameat2"}},
      {"the journal made, the archive untouched", {"fsync", 1, dir + "/newuser.rep.journal"}},
      {"lines on their way to the archive", {"write", 2, dir + "/newuser.rep"}},
      {"the archive whole, the report not yet deleted", {"fsync", 1, dir + "/newuser.rep"}},
      {"the report deleted, the journal not yet", {"unlinkat", 1}},
  };
  int cuts = 0;
  for (const Window& w : windows) {
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(w.what + ", round " + std::to_string(round));
      b.write("process.log", kOldLog);
      b.write("newuser.rep", kOldArchive);
      b.write("quarnu.rep", report);
      for (const char* left : {"quarnu.rep.taken", "newuser.rep.journal"}) std::remove(b.path(left).c_str());
      testing::sync_file_system(b.dir);  // the board as it starts is on the disk
      {
        testing::HeldRun run(b.launch(), w.step, scratch.root() + "/trace");
        ASSERT_TRUE(run.reached()) << run.trace();
        dev_t before = disk->device();
        // The power goes: the run with it, and what the disk had not been given yet.
        run.signal(SIGKILL);
        EXPECT_EQ(run.wait(), 128 + SIGKILL);
        ASSERT_TRUE(disk->cut());
        ASSERT_NE(disk->device(), before) << "the disk came back under its old number";
        ++cuts;
      }
      EXPECT_EQ(b.run(), 0) << b.out();
      EXPECT_EQ(b.read("newuser.rep"), kOldArchive + report) << "not every line once";
      EXPECT_FALSE(b.exists("quarnu.rep") || b.exists("quarnu.rep.taken") || b.exists("newuser.rep.journal"));
      if (HasFatalFailure()) return;
    }
  }
  std::cout << "power cuts: " << cuts << ", each followed by the disk back under another number\n";
}

}  // namespace
}  // namespace quarn::live_board
