// Writing and closing: the exact bytes a file receives, the 512-byte buffer's requests, and
// every failure with what it leaves open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include "channels/channels.h"
#include "support/expect_error.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::error_of;
using testing::Fault;
using testing::World;

std::string written(const std::function<void(Channels&)>& body) {
  World w(false);
  Channels ch(*w.os);
  ch.open("out.txt", 3, kDefaultRecordLength, Mode::write);
  body(ch);
  ch.close({3});
  return *w.scratch.read("out.txt");
}

TEST(Writing, ExactBytes) {
  EXPECT_EQ(written([](Channels& ch) {
              ch.select(3);
              ch.write_line("");
            }),
            "\r\n");
  EXPECT_EQ(written([](Channels& ch) {
              ch.select(3);
              ch.write("Error ");
              ch.write_number(61);
              ch.write_line(" occurred <Aborted Process>.");
            }),
            "Error  61  occurred <Aborted Process>.\r\n");
  std::string long_line(600, 'L');
  EXPECT_EQ(written([&](Channels& ch) {
              ch.select(3);
              ch.write_line(long_line);
            }),
            long_line + "\r\n");
  std::string raw = std::string("\x1a\0\r\x80\xff", 5);
  EXPECT_EQ(written([&](Channels& ch) {
              ch.select(3);
              ch.write_line(raw);
            }),
            raw + "\r\n");
}

TEST(Writing, NumberTexts) {
  const std::pair<std::int16_t, std::string> cases[] = {
      {0, " 0 "}, {61, " 61 "}, {-5, "-5 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
  for (const auto& [value, text] : cases) {
    // A plain variable for the lambda: clang before 16 cannot capture a structured binding.
    const std::int16_t number = value;
    EXPECT_EQ(written([&](Channels& ch) {
                ch.select(3);
                ch.write_number(number);
                ch.write_line("");
              }),
              text + "\r\n");
  }
}

TEST(Writing, LinesAcrossBufferBoundariesAreNeitherSplitNorRepeated) {
  std::string expected;
  std::string got = written([&](Channels& ch) {
    for (int i = 0; i < 300; ++i) {
      std::string line(static_cast<std::size_t>(i * 7 % 97), static_cast<char>('a' + i % 26));
      expected += line + "\r\n";
      ch.select(3);
      ch.write_line(line);
    }
  });
  EXPECT_EQ(got, expected);
}

TEST(Writing, OneRequestPer512BytesAndOneAtClose) {
  World w(false);
  Channels ch(*w.os);
  ch.open("out.txt", 3, kDefaultRecordLength, Mode::append);
  std::size_t total = 0;
  for (int i = 0; i < 100; ++i) {  // 100 lines of 48 bytes: 4800 bytes
    ch.select(3);
    ch.write_line(std::string(46, 'x'));
    total += 48;
  }
  ch.close({3});
  auto writes = w.os->calls_of("write");
  ASSERT_EQ(writes.size(), total / 512 + 1);
  for (std::size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i].count, 512u);
  EXPECT_EQ(writes.back().count, total % 512);
}

TEST(Writing, ALineThatFillsTheBufferExactlyWaitsForTheNextByte) {
  World w(false);
  Channels ch(*w.os);
  ch.open("out.txt", 3, kDefaultRecordLength, Mode::append);
  for (int i = 0; i < 8; ++i) {  // 8 lines of 62 bytes and CR LF: 512 bytes
    ch.select(3);
    ch.write_line(std::string(62, static_cast<char>('a' + i)));
  }
  EXPECT_EQ(w.os->count("write"), 0);  // full, and held
  ch.select(3);
  ch.write_line("z");
  auto writes = w.os->calls_of("write");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].count, 512u);
  ch.select(3);
  ch.write_line(std::string(508, 'q'));  // 3 held and 510: one byte over, the request at 512
  writes = w.os->calls_of("write");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].count, 512u);
  ch.close({3});
  std::string expected;
  for (int i = 0; i < 8; ++i) expected += std::string(62, static_cast<char>('a' + i)) + "\r\n";
  EXPECT_EQ(*w.scratch.read("out.txt"), expected + "z\r\n" + std::string(508, 'q') + "\r\n");
}

TEST(Writing, ATextFindingTheBufferFullGoesOutInOneRequest) {
  World w(false);
  Channels ch(*w.os);
  ch.open("out.txt", 3, kDefaultRecordLength, Mode::append);
  ch.select(3);
  ch.write(std::string(512, 'a'));  // fills the buffer, which stays full
  EXPECT_EQ(w.os->count("write"), 0);
  ch.write(std::string(2000, 'b'));
  auto writes = w.os->calls_of("write");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].count, 512u);
  EXPECT_EQ(writes[1].count, 2000u);  // handed over without copying
  ch.write_line("");
  ch.close({3});
  EXPECT_EQ(*w.scratch.read("out.txt"), std::string(512, 'a') + std::string(2000, 'b') + "\r\n");
}

TEST(Writing, WriteModeEmptiesTheFileAppendKeepsIt) {
  World w(false);
  w.scratch.write("w.txt", "old data");
  w.scratch.write("a.txt", "old data");
  Channels ch(*w.os);
  ch.open("w.txt", 1, kDefaultRecordLength, Mode::write);
  ch.open("a.txt", 2, kDefaultRecordLength, Mode::append);
  EXPECT_EQ(*w.scratch.read("w.txt"), "old data");  // not until the first write-out
  ch.close({1, 2});
  EXPECT_EQ(*w.scratch.read("w.txt"), "");
  EXPECT_EQ(*w.scratch.read("a.txt"), "old data");
}

TEST(Closing, ListInReverseOrderPassingOverClosedChannels) {
  World w(false);
  Channels ch(*w.os);
  ch.open("two.txt", 2, kDefaultRecordLength, Mode::append);
  ch.open("three.txt", 3, kDefaultRecordLength, Mode::append);
  w.os->calls.clear();
  ch.close({1, 2, 3});
  auto closes = w.os->calls_of("close");
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_NE(closes[0].name.find("THREE.TXT"), std::string::npos);
  EXPECT_NE(closes[1].name.find("TWO.TXT"), std::string::npos);
  EXPECT_EQ(error_of([&] { ch.close({1, 2, 3}); }), 0);
  EXPECT_EQ(error_of([&] { ch.select(3); }), 52);
}

TEST(Selecting, Refusals) {
  World w(false);
  w.scratch.write("in.txt", "");
  Channels ch(*w.os);
  ch.open("in.txt", 2, kDefaultRecordLength, Mode::read);
  EXPECT_EQ(error_of([&] { ch.select(0); }), 52);
  EXPECT_EQ(error_of([&] { ch.select(256); }), 52);
  EXPECT_EQ(error_of([&] { ch.select(1); }), 52);
  EXPECT_EQ(error_of([&] { ch.select(2); }), 54);
  EXPECT_NE(ch.channel(2), nullptr);
}

struct WriteFault {
  std::string what;
  Fault fault;
  int error;
  bool still_open;
  std::string left;  // what the file holds after the failure and closing all
};

TEST(Writing, Failures) {
  const std::string bytes(600, 'w');
  const WriteFault cases[] = {
      {"accepted short",
       {.op = "write", .kind = Fault::Kind::short_write, .accept = 100},
       61,
       false,
       std::string(100, 'w')},
      {"refused", {.op = "write", .code = platform::refusal::access_denied}, 75, true, ""},
      {"write fault",
       {.op = "write", .kind = Fault::Kind::critical, .code = platform::critical::write_fault},
       25,
       true,
       ""},
      {"write-protected",
       {.op = "write", .kind = Fault::Kind::critical, .code = platform::critical::write_protected},
       70,
       true,
       ""},
      {"not ready",
       {.op = "write", .kind = Fault::Kind::critical, .code = platform::critical::not_ready},
       71,
       true,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(false);
    Channels ch(*w.os);
    ch.open("out.txt", 3, kDefaultRecordLength, Mode::append);
    w.os->fail(c.fault);
    ch.select(3);
    EXPECT_EQ(error_of([&] { ch.write_line(bytes); }), c.error);
    EXPECT_EQ(ch.channel(3) != nullptr, c.still_open);
    EXPECT_EQ(error_of([&] { ch.write("x"); }), 0);  // nothing is current: the screen
    EXPECT_EQ(error_of([&] { ch.close_all(); }), 0);
    // The failed request's bytes are lost, and the rest of the text was never put.
    EXPECT_EQ(*w.scratch.read("out.txt"), c.left);
  }
}

TEST(Writing, SharingViolationIs70) {
  World w(false);
  Channels ch(*w.os);
  ch.open("out.txt", 3, kDefaultRecordLength, Mode::append);
  w.os->extended_answer = platform::extended::sharing_violation;
  w.os->fail({.op = "write"});
  ch.select(3);
  ch.write_line(std::string(100, 'x'));
  EXPECT_EQ(error_of([&] { ch.close({3}); }), 70);
  EXPECT_EQ(ch.channel(3), nullptr);  // a close that fails still closes
}

TEST(Writing, AFullDiskForReal) {
  // The file-size limit makes the disk "fill" at 1000 bytes.
  World w(false);
  Channels ch(*w.os);
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  ch.open("full.txt", 3, kDefaultRecordLength, Mode::append);
  int error = 0;
  for (int i = 0; i < 100 && error == 0; ++i) {
    error = error_of([&] {
      ch.select(3);
      ch.write_line(std::string(98, 'f'));
    });
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(error, 61);
  EXPECT_EQ(ch.channel(3), nullptr);
  EXPECT_EQ(w.scratch.read("full.txt")->size(), 1000u);  // what the disk took stays
  EXPECT_EQ(error_of([&] { ch.close({3}); }), 0);
}

// A write request to the console output that reports one byte fewer than asked has done its
// work (DOS's console counts so); one byte fewer on any other device, or two on the console, is
// a device that failed (57).
TEST(Writing, TheConsoleTakesOneByteFewerForAWholeWrite) {
  struct Case {
    std::string what;
    std::string device;  // the channel's name
    std::size_t accept;  // what the second request (one byte) is accepted for
    int error;
  };
  const Case cases[] = {
      {"the console, one byte fewer", "CON", 0, 0},
      {"another device, one byte fewer", "NUL", 0, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    World w(false, [&](platform::PosixOptions& o) { o.terminal = ::ptsname(terminal); });
    Channels ch(*w.os);
    ch.open(c.device, 3, kDefaultRecordLength, Mode::write);
    // A character device's channel hands each byte over in a request of its own.
    w.os->fail({.op = "write", .nth = 2, .kind = Fault::Kind::short_write, .accept = c.accept});
    ch.select(3);
    EXPECT_EQ(error_of([&] { ch.write_line("ABC"); }), c.error);
    EXPECT_EQ(ch.channel(3) != nullptr, c.error == 0);
    ch.close_all();
    ::close(terminal);
  }
}

}  // namespace
}  // namespace quarn
