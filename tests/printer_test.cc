// The printer channel: the bytes that reach the printer for a printed line, one write request
// per byte, and every failure with what was sent before it.
#include <gtest/gtest.h>

#include "channels/channels.h"
#include "support/expect_error.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::error_of;
using testing::Fault;
using testing::World;

// A std::string rather than a bare literal, so that the table can join it to literals such as
// "ab\r\ncd" with +.
const std::string kCRLF = "\r\n";

struct PrintCase {
  std::string what;
  std::string text;
  // Everything the printer holds after close_all, the line end of print_line included.
  std::string sent;
};

// The break comes as soon as column 80 is filled, not when an 81st byte arrives, so 80 bytes end
// in two CR LF pairs: the break's and the line's own. A tab takes no column and a backspace gives
// one back: 79 c's, a backspace and "de" go 79, 78, 79, 80 and break after the e. A CR gains an LF
// unless the text supplies it, and an LF right after a break is dropped, so 80 bytes and LF print
// like 80 alone.
TEST(Printing, ByteStream) {
  std::string a80(80, 'a');
  std::string b80(80, 'b');
  std::string high;
  // The counter is an int because a char type could not pass 0xFF to end the loop. The 128 bytes
  // take one column each and split as 80 and 48.
  for (int c = 0x80; c <= 0xFF; ++c) high.push_back(static_cast<char>(c));
  const PrintCase cases[] = {
      {"empty", "", kCRLF},
      {"80", a80, a80 + kCRLF + kCRLF},
      {"81", a80 + "z", a80 + kCRLF + "z" + kCRLF},
      {"160", a80 + b80, a80 + kCRLF + b80 + kCRLF + kCRLF},
      {"tab and 80", "\t" + a80, "\t" + a80 + kCRLF + kCRLF},
      {"cr inside", "ab\rcd", "ab\r\ncd" + kCRLF},
      {"crlf inside", "ab\r\ncd", "ab\r\ncd" + kCRLF},
      {"lone lf inside", "ab\ncd", "ab\ncd" + kCRLF},
      {"80 then lf", a80 + "\n", a80 + kCRLF + kCRLF},
      {"bytes from 0x80 up", high, high.substr(0, 80) + kCRLF + high.substr(80) + kCRLF},
      {"backspace", std::string(79, 'c') + "\b" + "de", std::string(79, 'c') + "\bde" + kCRLF + kCRLF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new world for each case, so the column starts at 0 and printed() holds this case's bytes
    // alone.
    World w;
    Channels ch(*w.os);
    ch.print_line(c.text);
    ch.close_all();
    EXPECT_EQ(w.printed(), c.sent);
  }
}

TEST(Printing, OneRequestPerByte) {
  World w;
  Channels ch(*w.os);
  ch.print_line(std::string(10, 'x'));
  EXPECT_EQ(w.os->count("write"), 12);
  ch.print_line(std::string(170, 'y'));  // two breaks
  // The count runs on from the first line's 12: 170 bytes and their line end make 172, and two
  // breaks of CR LF add 4.
  EXPECT_EQ(w.os->count("write"), 12 + 172 + 4);
  for (const auto& call : w.os->calls_of("write")) EXPECT_EQ(call.count, 1u);
  EXPECT_EQ(w.os->count("open_printer"), 1);  // opened by the first print only
}

TEST(Printing, NothingIsSentAtOpeningOrClosing) {
  World w;
  {
    Channels ch(*w.os);
    ch.print_line("x");
    ch.close_all();
    EXPECT_FALSE(ch.is_open(Channels::kPrinter));
  }
  // Read once the channels are destroyed, so a byte sent by their destruction would show here too.
  EXPECT_EQ(w.printed(), "x\r\n");
}

TEST(Printing, NoPrinterIs68AndNothingIsSent) {
  World w(false);
  Channels ch(*w.os);
  EXPECT_EQ(error_of([&] { ch.print_line("x"); }), 68);
  EXPECT_FALSE(ch.is_open(Channels::kPrinter));
  EXPECT_EQ(error_of([&] { ch.print_line("x"); }), 68);  // tried again at the next print
  // A failed opening leaves the channel closed, so each print asks for the printer anew.
  EXPECT_EQ(w.os->count("open_printer"), 2);
}

struct PrinterFault {
  std::string what;
  Fault fault;
  int error;
  // Expected beside the number because the number alone does not settle it: 68 comes with true for
  // an invalid unit and with false for a plain refusal.
  bool printer_fault;
};

TEST(Printing, Failures) {
  namespace crit = platform::critical;
  const Fault::Kind critical = Fault::Kind::critical;
  // The sixth write carries the '5' of "0123456789", so each case fails with five bytes already
  // sent. The two not-ready cases share a code and differ in the attribute alone, which turns 24
  // into 71 and clears the printer's flag.
  const PrinterFault cases[] = {
      {"write fault", {.op = "write", .nth = 6, .kind = critical, .code = crit::write_fault, .disk = false}, 25,
       true},
      {"out of paper", {.op = "write", .nth = 6, .kind = critical, .code = crit::out_of_paper, .disk = false}, 27,
       true},
      {"not ready", {.op = "write", .nth = 6, .kind = critical, .code = crit::not_ready, .disk = false}, 24, true},
      {"not ready, reported as a disk's",
       {.op = "write", .nth = 6, .kind = critical, .code = crit::not_ready, .disk = false, .attribute = 0x8000 | 0x80},
       71, false},
      {"other code", {.op = "write", .nth = 6, .kind = critical, .code = crit::general_failure, .disk = false}, 57,
       true},
      {"invalid unit", {.op = "write", .nth = 6, .kind = critical, .code = crit::invalid_unit, .disk = false}, 68,
       true},
      {"write-protected", {.op = "write", .nth = 6, .kind = critical, .code = crit::write_protected, .disk = false},
       70, true},
      {"refused", {.op = "write", .nth = 6}, 68, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    Channels ch(*w.os);
    w.os->fail(c.fault);
    try {
      ch.print_line("0123456789");
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.error);
      EXPECT_EQ(e.printer_fault(), c.printer_fault);
    }
    EXPECT_TRUE(ch.is_open(Channels::kPrinter));  // stays open until the end
    EXPECT_EQ(ch.printer_column(), 6);              // the failed byte was counted before its request
    ch.close_all();
    EXPECT_EQ(w.printed(), "01234");  // the bytes before the fault; no line end
  }
}

TEST(Printing, AFailureAtTheLineEndLeavesTheColumnAtItsStart) {
  World w;
  Channels ch(*w.os);
  w.os->fail({.op = "write", .nth = 11});  // the CR after ten bytes
  // The column goes back to 0 before the CR is requested, so the refusal finds it there although
  // no line end was sent.
  EXPECT_EQ(error_of([&] { ch.print_line("0123456789"); }), 68);
  EXPECT_EQ(ch.printer_column(), 0);
  ch.close_all();
  EXPECT_EQ(w.printed(), "0123456789");
}

TEST(Printing, OpeningFailures) {
  World w;
  Channels ch(*w.os);
  w.os->fail({.op = "open_printer"});
  EXPECT_EQ(error_of([&] { ch.print_line("x"); }), 68);
  w.os->fail({.op = "device_info", .name = "LPT1"});
  EXPECT_EQ(error_of([&] { ch.print_line("x"); }), 68);
  // Each fault strikes once. This print gets through with nothing left over from the two failed
  // openings, so "y" is all the printer receives.
  ch.print_line("y");
  ch.close_all();
  EXPECT_EQ(w.printed(), "y\r\n");
}

}  // namespace
}  // namespace quarn
