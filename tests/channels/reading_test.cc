// Reading lines and the end-of-file test, over real files.
#include <gtest/gtest.h>

#include "channels/channels.h"
#include "support/expect_error.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::World;

// Drives the line reader of Channels over real scratch files and compares the lines it gives, the
// error numbers it raises and the read requests it makes. Tests build a fresh World and a Channels
// on its os, then open a channel and call at_end and read_line on it. The table's cases share one
// reading loop, error_of turns a failure into its number, and the last test examines the calls
// that the os recorded.
struct LinesCase {
  std::string name;
  std::string bytes;
  std::vector<std::string> lines;
};

// Asks at_end before every read_line, because a read at the end raises error 62; an empty file
// therefore gives an empty list. Channel 2 must be closed on entry and is closed again on return.
std::vector<std::string> read_all(World& w, Channels& ch, const std::string& bytes) {
  w.scratch.write("in.txt", bytes);
  ch.open("in.txt", 2, kDefaultRecordLength, Mode::read);
  std::vector<std::string> lines;
  while (!ch.at_end(2)) lines.push_back(ch.read_line(2));
  ch.close({2});
  return lines;
}

// A CR ends a line and takes a directly following LF with it, while an LF alone is data. A CR
// right after an LF is data too: "A\n\n\rB\rC" splits only at its second CR.
TEST(LineReading, Table) {
  // The lengths near 512 place the line end on a buffer's edge: 511 letters make the CR byte 512,
  // so its LF arrives with the next request and must not start the next line.
  const LinesCase cases[] = {
      {"crlf", "AB\r\nCD\r\n", {"AB", "CD"}},
      {"last line without end", "AB\r\nCD", {"AB", "CD"}},
      {"empty file", "", {}},
      {"mark first",
       "\x1a"
       "AB\r\n",
       {}},
      {"mark ends the data",
       "AB\x1a"
       "CD\r\n",
       {"AB"}},
      {"cr cr lf", "\r\r\n", {"", ""}},
      {"empty line after", "AB\r\n\r\n", {"AB", ""}},
      {"lf only", "AB\nCD\n", {"AB\nCD\n"}},
      {"lf then cr", "AB\n\rCD\r\n", {"AB\n\rCD"}},
      {"lfs then cr then cr", "A\n\n\rB\rC", {"A\n\n\rB", "C"}},
      {"nul dropped", std::string("A\0B\r\n", 5), {"AB"}},
      {"lone cr", "AB\rCD", {"AB", "CD"}},
      {"bytes from 0x80 up", "\x80\xfe\xff\r\n", {"\x80\xfe\xff"}},
      {"255", std::string(255, 'x') + "\r\n", {std::string(255, 'x')}},
      {"256", std::string(256, 'y') + "\r\n", {std::string(256, 'y')}},
      {"straddles the buffer",
       std::string(510, 'a') + "\r\n" + std::string(600, 'b') + "\r\n",
       {std::string(510, 'a'), std::string(600, 'b')}},
      {"32766", std::string(32766, 'z'), {std::string(32766, 'z')}},
      {"cr last in the buffer, its lf in the next", std::string(511, 'a') + "\r\nB\r\n", {std::string(511, 'a'), "B"}},
      {"cr last in the buffer, no lf", std::string(511, 'a') + "\rB\r\n", {std::string(511, 'a'), "B"}},
      {"cr lf last in the buffer", std::string(510, 'a') + "\r\nB", {std::string(510, 'a'), "B"}},
      {"cr then the mark",
       "AB\r\x1a"
       "CD\r\n",
       {"AB"}},
      {"a tab inside", "A\tB\r\nC\r\n", {"A\tB", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w(false);
    Channels ch(*w.os);
    EXPECT_EQ(read_all(w, ch, c.bytes), c.lines);
  }
}

TEST(LineReading, Failures) {
  // The limit lies between 32766 characters, which the table reads, and 32767, which raises 5. The
  // 40000 bytes have no line end, so the error does not depend on finding one.
  const std::pair<std::string, int> cases[] = {
      {"\x1a", 62},                           // a read at the end
      {std::string(32767, 'q') + "\r\n", 5},  // too long for a string
      {std::string(40000, 'q'), 5},
  };
  for (const auto& [bytes, error] : cases) {
    World w(false);
    Channels ch(*w.os);
    w.scratch.write("in.txt", bytes);
    ch.open("in.txt", 2, kDefaultRecordLength, Mode::read);
    EXPECT_EQ(testing::error_of([&] { ch.read_line(2); }), error);
  }
}

TEST(LineReading, WrongChannels) {
  World w(false);
  Channels ch(*w.os);
  ch.open("out.txt", 3, kDefaultRecordLength, Mode::append);
  auto number_of = testing::error_of;
  // 0 and 256 are no channel numbers, and 4 is valid but not open. Channel 3 is open for append,
  // where read_line raises 62 but at_end raises 54.
  EXPECT_EQ(number_of([&] { ch.read_line(0); }), 52);
  EXPECT_EQ(number_of([&] { ch.read_line(256); }), 52);
  EXPECT_EQ(number_of([&] { ch.read_line(4); }), 52);
  EXPECT_EQ(number_of([&] { ch.read_line(3); }), 62);
  EXPECT_EQ(number_of([&] { ch.at_end(4); }), 52);
  EXPECT_EQ(number_of([&] { ch.at_end(3); }), 54);
}

TEST(LineReading, AsksTheSystemFor512BytesAtATime) {
  World w(false);
  Channels ch(*w.os);
  // 3684 bytes: seven full requests, an eighth that gets 100 bytes and a ninth that gets none.
  const std::size_t size = 512 * 7 + 100;
  std::string bytes;
  while (bytes.size() < size) bytes += "0123456789abcde\r\n";
  // Lines of 17 bytes do not divide 512, so line ends fall at shifting places in the buffer. The
  // cut leaves 216 whole lines and a last one of 12 characters without an end.
  bytes.resize(size);
  w.scratch.write("in.txt", bytes);
  ch.open("in.txt", 2, kDefaultRecordLength, Mode::read);
  int tests_with_data = 0;
  while (!ch.at_end(2)) {
    ch.read_line(2);
    ++tests_with_data;
  }
  auto reads = w.os->calls_of("read");
  ASSERT_EQ(reads.size(), 9u);  // 8 that give bytes, one that answers 0
  // The count is what was asked for, so it stays 512 even where only 100 bytes or none came back.
  for (const auto& r : reads) EXPECT_EQ(r.count, 512u);
  EXPECT_GT(tests_with_data, 9);  // most end-of-file tests cost no call
}

}  // namespace
}  // namespace quarn
