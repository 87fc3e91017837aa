// Deleting files by name and by pattern.
#include <gtest/gtest.h>

#include "channels/channels.h"
#include "support/expect_error.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::error_of;
using testing::World;

TEST(Deleting, ByName) {
  World w(false);
  w.scratch.write("Quarnu.Rep", "x");
  Channels ch(*w.os);
  ch.remove_files("quarnu.rep");
  EXPECT_FALSE(w.scratch.exists("Quarnu.Rep"));
  // The first call took the file although its case differed; a name that now matches nothing
  // raises 53, and so does a missing directory.
  EXPECT_EQ(error_of([&] { ch.remove_files("quarnu.rep"); }), 53);
  EXPECT_EQ(error_of([&] { ch.remove_files("nodir\\quarnu.rep"); }), 53);
  EXPECT_EQ(error_of([&] { ch.remove_files("q:quarnu.rep"); }), 68);
  // A plus sign is a byte no name may hold, so this fails as a bad name, not as a missing file.
  EXPECT_EQ(error_of([&] { ch.remove_files("a+b"); }), 64);
}

TEST(Deleting, APatternInDirectoryOrderStoppingAtAReadOnlyFile) {
  World w(false);
  for (const char* name : {"a.rep", "b.rep", "c.rep", "d.rep", "keep.txt", ".hidden.rep", "long.report"}) {
    w.scratch.write(name, "x");
  }
  w.scratch.mkdir("dir.rep");
  // POSIX unlink ignores the file's own mode, so the 75 depends on a check made before it.
  w.scratch.chmod("c.rep", 0444);
  Channels ch(*w.os);
  EXPECT_EQ(error_of([&] { ch.remove_files("*.rep"); }), 75);
  EXPECT_FALSE(w.scratch.exists("a.rep"));
  EXPECT_FALSE(w.scratch.exists("b.rep"));
  EXPECT_TRUE(w.scratch.exists("c.rep"));
  // Files go one at a time and the failure undoes nothing: a and b are gone, d was not reached.
  EXPECT_TRUE(w.scratch.exists("d.rep"));
  EXPECT_TRUE(w.scratch.exists("keep.txt"));
  EXPECT_TRUE(w.scratch.exists(".hidden.rep"));
  EXPECT_TRUE(w.scratch.exists("long.report"));
  w.scratch.chmod("c.rep", 0644);
  ch.remove_files("?.REP");
  EXPECT_FALSE(w.scratch.exists("d.rep"));
  EXPECT_TRUE(w.scratch.exists("dir.rep"));
}

TEST(Deleting, AnOpenFileStays) {
  World w(false);
  w.scratch.write("quarnu.rep", "x");
  Channels ch(*w.os);
  ch.open("quarnu.rep", 2, kDefaultRecordLength, Mode::read);
  // POSIX would unlink an open file; here the open channel blocks it until closed.
  EXPECT_EQ(error_of([&] { ch.remove_files("quarnu.rep"); }), 55);
  EXPECT_TRUE(w.scratch.exists("quarnu.rep"));
  ch.close({2});
  ch.remove_files("quarnu.rep");
  EXPECT_FALSE(w.scratch.exists("quarnu.rep"));
}

}  // namespace
}  // namespace quarn
