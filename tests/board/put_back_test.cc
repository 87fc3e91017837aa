// The archive put back by the next run after one that could not: the live board's journal, read
// by services of the next run's own, on both systems.
#include <gtest/gtest.h>

#include <string>

#include "support/fault_services.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::Fault;
using testing::World;

// A run that could not put the archive back (its printer failed late, when the archive has had
// 64 KB pieces written; then the write that puts back the mark appending wrote over, the second
// write there) ends in the fatal report with the archive half written, the report taken and the
// journal, as a killed run leaves them; the next run finds the report and the archive by the
// identities the journal kept, puts the archive back, says so, and moves every line once.
TEST(PutBack, AFailedPutBackIsFinishedByTheNextRunFromItsJournal) {
  const std::string old_archive = "Old Timer, Oldtown\r\n";
  World w;
  std::string report;
  for (int i = 0; i < 3000; ++i) report += "Registrant " + std::to_string(i) + ", Capital City\r\n";
  w.scratch.write("process.log", "");
  w.scratch.write("quarnu.rep", report);
  w.scratch.write("newuser.rep", old_archive + "\x1a");
  w.os->fail({.op = "write",
              .name = "LPT1",
              .nth = 90000,
              .kind = Fault::Kind::critical,
              .code = platform::critical::write_fault,
              .disk = false});
  w.os->fail({.op = "write",
              .name = "NEWUSER.REP",
              .nth = 2,
              .crossing = old_archive.size(),
              .kind = Fault::Kind::critical,
              .code = platform::critical::write_fault});
  EXPECT_EQ(w.run(), 255) << w.log() << w.scratch.console();
  ASSERT_TRUE(w.scratch.exists("newuser.rep.journal"));
  ASSERT_TRUE(w.scratch.exists("quarnu.rep.taken"));
  EXPECT_GT(w.scratch.read("newuser.rep")->size(), old_archive.size() + 1);
  w.restart();  // the next run's services, without the faults
  EXPECT_EQ(w.run(), 0) << w.log() << w.scratch.errors();
  EXPECT_EQ(*w.scratch.read("newuser.rep"), old_archive + report);
  EXPECT_FALSE(w.scratch.exists("newuser.rep.journal"));
  EXPECT_FALSE(w.scratch.exists("quarnu.rep.taken"));
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
  std::string said = w.scratch.errors();
  EXPECT_NE(said.find("put the archive "), std::string::npos) << said;
}

}  // namespace
}  // namespace quarn
