// Opening channels on real files and devices: every refusal that the host can really produce,
// the conflict rule, and where appending starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include "channels/channels.h"
#include "support/expect_error.h"
#include "support/prerequisite.h"
#include "support/small_disk.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::error_of;
using testing::World;

// One row of the table below: opening name in mode on channel 3 must end with error, where 0 means
// that it succeeds.
struct OpenCase {
  std::string what;
  std::string name;
  Mode mode;
  int error;
};

TEST(Opening, RefusalsMadeForReal) {
  World w(false);
  w.scratch.write("readonly.txt", "data\r\n");
  w.scratch.chmod("readonly.txt", 0444);
  w.scratch.mkdir("adir");
  w.scratch.write("here.txt", "x");
  // A directory on a disk of its own that has no entries left to make.
  w.scratch.mkdir("full");
  // The mount goes onto the directory just made, so the mkdir must come first. When mounting is
  // not possible full is empty and the test goes on without it. Being declared after w, it is
  // destroyed before the World whose scratch directory it sits in.
  auto full = testing::SmallDisk::mount(w.scratch.path("full"), 64 * 1024, 16);
  // With no entry left, append and write to a new name there must give 67. Reading makes nothing,
  // so it reports a plain missing file, 53, which also shows that the two refused opens before it
  // left no file behind.
  if (full) full->use_up_entries();
  const OpenCase cases[] = {
      {"missing file, read", "missing.txt", Mode::read, 53},
      {"missing directory, read", "nodir\\x.txt", Mode::read, 76},
      {"missing directory, append", "nodir\\x.txt", Mode::append, 76},
      {"missing directory, write", "nodir\\x.txt", Mode::write, 76},
      {"read-only, read", "readonly.txt", Mode::read, 0},
      {"read-only, append", "readonly.txt", Mode::append, 75},
      {"read-only, write", "readonly.txt", Mode::write, 75},
      {"directory, read", "adir", Mode::read, 75},
      {"directory, append", "adir", Mode::append, 75},
      {"a file as a directory", "here.txt\\x", Mode::append, 76},
      {"a separator at the end, append", "sub\\", Mode::append, 76},
      {"a separator at the end, write", "sub/", Mode::write, 76},
      {"a separator at the end, read", "sub\\", Mode::read, 76},
      {"a directory with a separator at the end", "adir\\", Mode::append, 75},
      {"a file with a separator at the end", "here.txt\\", Mode::append, 76},
      {"a directory that cannot take another entry, append", "full\\new.txt", Mode::append, 67},
      {"a directory that cannot take another entry, write", "full\\new.txt", Mode::write, 67},
      {"a directory that cannot take another entry, read", "full\\new.txt", Mode::read, 53},
      {"invalid drive", "q:x.txt", Mode::append, 68},
      {"plus sign", "a+b.txt", Mode::append, 64},
      {"pattern", "*.txt", Mode::read, 64},
      {"PRN with a colon", "PRN:", Mode::append, 64},
      {"LPT1 with a colon, append", "LPT1:", Mode::append, 54},
      {"KYBD with a colon, append", "kybd:", Mode::append, 54},
      {"PIPE", "PIPE:", Mode::read, 80},
      {"PIPE, append", "pipe:", Mode::append, 80},
      {"network name", "\\\\server\\share\\x", Mode::append, 76},
      {"NUL as the archive", "NUL", Mode::append, 0},
      {"NUL with an extension", "nul.rep", Mode::append, 0},
      {"a device that is not there", "LPT3", Mode::append, 68},
      {"the console with no terminal", "CON", Mode::append, 68},
      {"the console with no terminal, an extension", "con.rep", Mode::write, 68},
      {"empty name", "", Mode::read, 52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // rfind from position 0 can match only at the start, so this picks the rows whose name begins
    // with the full directory. Without the mount that directory is an ordinary one with room, and
    // the 67 could not arise.
    if (!full && c.name.rfind("full\\", 0) == 0) {
      if (testing::prerequisites_required()) ADD_FAILURE() << "missing prerequisite: " << testing::kNeedsRoot;
      continue;
    }
    // A new Channels for each row keeps channel 3 free. Otherwise a row that succeeds, such as
    // "read-only, read", would leave it taken and the next row would get 55.
    Channels ch(*w.os);
    // The record length -1 is accepted, unlike 0 and -2, which ChannelNumbersAndRecordLengths
    // expects to be refused with 5.
    EXPECT_EQ(error_of([&] { ch.open(c.name, 3, -1, c.mode); }), c.error);
    EXPECT_EQ(ch.channel(3) != nullptr, c.error == 0);
  }
  // Checked once after all the rows: a refused open must not touch the read-only file, a device
  // name with an extension must not become a file, and a name ending in a separator must not
  // create one.
  EXPECT_EQ(*w.scratch.read("readonly.txt"), "data\r\n");
  EXPECT_FALSE(w.scratch.exists("nul.rep"));
  EXPECT_FALSE(w.scratch.exists("sub"));
  // GTEST_SKIP returns from the test, so it stands last, after the other rows and the checks on
  // the disk have run.
  if (!full) GTEST_SKIP() << "the full directory's rows: " << testing::kNeedsRoot;
}

TEST(Opening, ChannelNumbersAndRecordLengths) {
  World w(false);
  Channels ch(*w.os);
  EXPECT_EQ(error_of([&] { ch.open("a.txt", 256, kDefaultRecordLength, Mode::append); }), 52);
  EXPECT_EQ(error_of([&] { ch.open("a.txt", -1, kDefaultRecordLength, Mode::append); }), 52);
  EXPECT_EQ(error_of([&] { ch.open("a.txt", 0, kDefaultRecordLength, Mode::append); }), 52);
  EXPECT_EQ(error_of([&] { ch.open("a.txt", 1, 0, Mode::append); }), 5);
  EXPECT_EQ(error_of([&] { ch.open("a.txt", 1, -2, Mode::append); }), 5);
  // This succeeds on channel 1 after two refusals there, so a refused open must not leave its
  // channel taken.
  ch.open("a.txt", 1, kDefaultRecordLength, Mode::append);
  // The file is a different one, so 55 here comes from the channel number being in use, not from a
  // conflict over a file.
  EXPECT_EQ(error_of([&] { ch.open("b.txt", 1, kDefaultRecordLength, Mode::append); }), 55);
}

TEST(Opening, OneFileIsReadByManyOrWrittenByOne) {
  World w(false);
  w.scratch.write("process.log", "");
  Channels ch(*w.os);
  ch.open("process.log", 1, kDefaultRecordLength, Mode::read);
  // Reading a missing file gives 53, so success here also shows that case and trailing spaces do
  // not keep the name from reaching process.log.
  ch.open("PROCESS.LOG  ", 2, kDefaultRecordLength, Mode::read);  // two readers are fine
  EXPECT_EQ(error_of([&] { ch.open("process.log", 3, kDefaultRecordLength, Mode::append); }), 55);
  // Both readers must go before the append below can succeed.
  ch.close({1, 2});
  ch.open("process.log", 1, kDefaultRecordLength, Mode::append);
  EXPECT_EQ(error_of([&] { ch.open("process.log", 2, kDefaultRecordLength, Mode::read); }), 55);
  // The conflict goes by the file reached, not by the spelling: a path through the current
  // directory still meets the writer on channel 1.
  EXPECT_EQ(error_of([&] { ch.open(".\\process.log", 2, kDefaultRecordLength, Mode::write); }), 55);
}

TEST(Opening, DevicesAreRawUnbufferedAndAppendMeansWrite) {
  World w(false);
  Channels ch(*w.os);
  ch.open("nul", 3, kDefaultRecordLength, Mode::append);
  const Channel* c = ch.channel(3);
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->character_device);
  EXPECT_EQ(c->buffer_size, 1u);
  EXPECT_EQ(c->mode, Mode::write);
  // Counted before anything is written, so the single call belongs to the opening.
  auto sets = w.os->calls_of("set_device_info");
  ASSERT_EQ(sets.size(), 1u);
  ch.select(3);
  ch.write_line("into the void");
  EXPECT_EQ(ch.snapshot(3), std::nullopt);  // nothing to put back on a device
}

TEST(Opening, AppendingToAMissingFileCreatesItInLowerCase) {
  World w(false);
  Channels ch(*w.os);
  ch.open("NEW.TXT", 3, kDefaultRecordLength, Mode::append);
  ch.select(3);
  ch.write_line("first");
  ch.close({3});
  EXPECT_EQ(*w.scratch.read("new.txt"), "first\r\n");
}

TEST(Opening, AFileFoundInAnotherCaseIsThatFile) {
  World w(false);
  w.scratch.write("NewUser.Rep", "old\r\n");
  Channels ch(*w.os);
  ch.open("newuser.rep", 3, kDefaultRecordLength, Mode::append);
  ch.select(3);
  ch.write_line("new");
  ch.close({3});
  EXPECT_EQ(*w.scratch.read("NewUser.Rep"), "old\r\nnew\r\n");
  // On a host that tells case apart, a second file under the typed name could otherwise take the
  // new line unnoticed.
  EXPECT_FALSE(w.scratch.exists("newuser.rep"));
}

struct AppendCase {
  std::string what;
  std::string before;
  std::string written;  // written without a line end, then the channel closed
  std::string after;
  // What the snapshot must hold: the bytes from where appending starts to the old end of the file,
  // empty when it starts at the end.
  std::string overwritable;
};

// Appending starts at the first 0x1A within the last 128 bytes, or at the end if there is none.
// Later bytes are overwritten in place and the file is not cut: with two marks, "c" replaces the
// first and the "b" and second mark stay.
TEST(AppendPositioning, Table) {
  std::string two_hundred(200, 'p');
  // In 200 bytes the last 128 begin at index 72, so a mark at index 9 is not seen and "Z" lands at
  // 200.
  two_hundred[9] = '\x1a';
  // The literal is split because a hex escape takes in every hex digit after it, and "12345" would
  // become part of it. The mark is at index 4, so "abc" replaces the mark, "1" and "2", leaving
  // "345".
  std::string tail6 =
      "head\x1a"
      "12345";
  const AppendCase cases[] = {
      {"empty file", "", "new", "new", ""},
      {"mark at the end", "X\r\n\x1a", "Y\r\n", "X\r\nY\r\n", "\x1a"},
      {"mark before the last 128 bytes", two_hundred, "Z", two_hundred + "Z", ""},
      {"mark then five bytes, three written", tail6, "abc", "headabc345",
       "\x1a"
       "12345"},
      {"no mark", "line\r\n", "more", "line\r\nmore", ""},
      {"two marks",
       std::string("a\x1a"
                   "b\x1a",
                   4),
       "c", "acb\x1a",
       "\x1a"
       "b\x1a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(false);
    w.scratch.write("arch.txt", c.before);
    Channels ch(*w.os);
    ch.open("arch.txt", 3, kDefaultRecordLength, Mode::append);
    // Taken before the write, so that size and overwritable describe the file as it was found. The
    // size is that of the whole file, not the place where appending starts.
    auto snap = ch.snapshot(3);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->size, c.before.size());
    EXPECT_EQ(snap->overwritable, c.overwritable);
    ch.select(3);
    ch.write(c.written);
    ch.close({3});
    EXPECT_EQ(*w.scratch.read("arch.txt"), c.after);
  }
}

TEST(AppendPositioning, LooksAtTheLast128BytesWithOneSeekPerByte) {
  World w(false);
  // With no mark the walk runs its full length, and with more than 128 bytes the window is what
  // limits it: it covers 872 to 999.
  w.scratch.write("arch.txt", std::string(1000, 'x'));
  Channels ch(*w.os);
  ch.open("arch.txt", 3, kDefaultRecordLength, Mode::append);
  EXPECT_EQ(w.os->count("read"), 2);    // the last 128 bytes, then the end
  EXPECT_EQ(w.os->count("seek"), 131);  // the end; one per byte, and one at the end of the data; the start
  // Asked for after the counts, so that nothing the snapshot does can add to them.
  EXPECT_EQ(ch.snapshot(3)->start, 1000u);
}

TEST(AppendPositioning, AFailureClosesTheChannel) {
  namespace p = platform;
  struct Case {
    std::string what;
    testing::Fault fault;
    int error;
  };
  const Case cases[] = {
      {"read fault",
       {.op = "read", .name = "ARCH.TXT", .kind = testing::Fault::Kind::critical, .code = p::critical::read_fault},
       57},
      {"seek refused", {.op = "seek", .code = p::refusal::seek_error}, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(false);
    w.scratch.write("arch.txt", "abc");
    // Set before the open, because the reads and seeks that look for the mark happen inside it.
    w.os->fail(c.fault);
    Channels ch(*w.os);
    EXPECT_EQ(error_of([&] { ch.open("arch.txt", 3, kDefaultRecordLength, Mode::append); }), c.error);
    EXPECT_EQ(ch.channel(3), nullptr);
    // The file was already open when the fault struck, so its handle must be given back exactly
    // once: 0 would be a leak, 2 a second close of the same handle.
    EXPECT_EQ(w.os->count("close"), 1);
  }
}

}  // namespace
}  // namespace quarn
