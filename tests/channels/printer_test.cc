// The printer channel: the bytes that reach the printer for a printed line, one write request
// per byte, and every failure with what was sent before it.
#include <gtest/gtest.h>

#include <random>

#include "channels/channels.h"
#include "support/expect_error.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::error_of;
using testing::Fault;
using testing::World;

const std::string kCRLF = "\r\n";

struct PrintCase {
  std::string what;
  std::string text;
  std::string sent;
};

TEST(Printing, ByteStream) {
  std::string a80(80, 'a');
  std::string b80(80, 'b');
  std::string high;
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
    EXPECT_EQ(ch.channel(Channels::kPrinter), nullptr);
  }
  EXPECT_EQ(w.printed(), "x\r\n");
}

TEST(Printing, NoPrinterIs68AndNothingIsSent) {
  World w(false);
  Channels ch(*w.os);
  EXPECT_EQ(error_of([&] { ch.print_line("x"); }), 68);
  EXPECT_EQ(ch.channel(Channels::kPrinter), nullptr);
  EXPECT_EQ(error_of([&] { ch.print_line("x"); }), 68);  // tried again at the next print
  EXPECT_EQ(w.os->count("open_printer"), 2);
}

struct PrinterFault {
  std::string what;
  Fault fault;
  int error;
  bool printer_fault;
};

TEST(Printing, Failures) {
  namespace crit = platform::critical;
  const Fault::Kind critical = Fault::Kind::critical;
  const PrinterFault cases[] = {
      {"write fault", {.op = "write", .nth = 6, .kind = critical, .code = crit::write_fault, .disk = false}, 25, true},
      {"out of paper",
       {.op = "write", .nth = 6, .kind = critical, .code = crit::out_of_paper, .disk = false},
       27,
       true},
      {"not ready", {.op = "write", .nth = 6, .kind = critical, .code = crit::not_ready, .disk = false}, 24, true},
      {"not ready, reported as a disk's",
       {.op = "write", .nth = 6, .kind = critical, .code = crit::not_ready, .disk = false, .attribute = 0x8000 | 0x80},
       71,
       false},
      {"other code",
       {.op = "write", .nth = 6, .kind = critical, .code = crit::general_failure, .disk = false},
       57,
       true},
      {"invalid unit",
       {.op = "write", .nth = 6, .kind = critical, .code = crit::invalid_unit, .disk = false},
       68,
       true},
      {"write-protected",
       {.op = "write", .nth = 6, .kind = critical, .code = crit::write_protected, .disk = false},
       70,
       true},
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
    EXPECT_NE(ch.channel(Channels::kPrinter), nullptr);  // stays open until the end
    EXPECT_EQ(ch.printer_column(), 6);                   // the failed byte was counted before its request
    ch.close_all();
    EXPECT_EQ(w.printed(), "01234");  // the bytes before the fault; no line end
  }
}

TEST(Printing, AFailureAtTheLineEndLeavesTheColumnAtItsStart) {
  World w;
  Channels ch(*w.os);
  w.os->fail({.op = "write", .nth = 11});  // the CR after ten bytes
  EXPECT_EQ(error_of([&] { ch.print_line("0123456789"); }), 68);
  EXPECT_EQ(ch.printer_column(), 0);
  ch.close_all();
  EXPECT_EQ(w.printed(), "0123456789");
}

// The steps of putting bytes on the printer, byte by byte, as a model: what is sent, the column
// and the LF-sent flag, and the request (counted from 1) that fails, if any.
struct PrinterModel {
  struct Failed {};
  std::string sent;
  int column = 0;
  bool lf_sent = false;
  int requests = 0;
  int fail_at = 0;  // 0: none

  void send(char byte) {
    if (++requests == fail_at) throw Failed{};
    sent += byte;
  }
  void put(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20) {
      ++column;
    } else if (byte == '\r') {
      column = 0;
    } else if (byte == '\b' && column > 0) {
      --column;
    }
    if (!(byte == '\n' && lf_sent)) send(c);
    lf_sent = false;
    if (byte == '\r') {
      send('\n');
      lf_sent = true;
    } else if (byte >= 0x20 && column >= 80) {
      column = 0;
      send('\r');
      send('\n');
      lf_sent = true;
    }
  }
  // Print a string and end the line: the room check, the string, CR LF.
  void print_line(const std::string& text) {
    bool fits = text.size() < 256 && text.size() <= static_cast<std::size_t>(80 - column);
    if (!fits && column != 0) {
      put('\r');
      put('\n');
    }
    for (char c : text) put(c);
    put('\r');
    put('\n');
  }
};

// Texts of printable runs of every length around the line's width, with the control bytes that
// have rules of their own among them, and the bytes from 0x80 up.
std::vector<std::vector<std::string>> random_prints(std::uint32_t seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string controls = "\r\n\t\b\x01\x1a";
  std::vector<std::vector<std::string>> out;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> prints;
    for (int n = 1 + pick(4); n > 0; --n) {
      std::string text;
      int length = pick(4) == 0 ? pick(8) : pick(180);
      for (int k = 0; k < length; ++k) {
        int kind = pick(100);
        if (kind < 88) {
          text += static_cast<char>(0x20 + pick(95));
        } else if (kind < 94) {
          text += static_cast<char>(0x80 + pick(128));
        } else {
          text += controls[static_cast<std::size_t>(pick(static_cast<int>(controls.size())))];
        }
      }
      prints.push_back(text);
    }
    out.push_back(prints);
  }
  return out;
}

TEST(Printing, EveryRequestAsTheStepsMakeItAndEveryFailureWhereTheyMeetIt) {
  // Printable runs are served together below the channels, yet every request is the one that the
  // byte-by-byte steps make: the same bytes, and a failure at any of them leaves the column and
  // the flag where the steps leave them, as the print that follows shows. The requests are
  // watched at the services, so the port may be one that keeps nothing.
  testing::Scratch scratch;
  platform::PosixServices posix({.directory = scratch.dir(),
                                 .input_fd = -1,
                                 .output_fd = scratch.console_fd(),
                                 .terminal = "",
                                 .parallel_port = "/dev/null",
                                 .print_scheduler = false});
  testing::FaultServices os(posix);
  for (const auto& prints : random_prints(20261223, 60)) {
    PrinterModel whole;
    for (const auto& text : prints) whole.print_line(text);
    for (int fail_at = 1; fail_at <= whole.requests + 1; ++fail_at) {
      SCOPED_TRACE(::testing::Message() << "request " << fail_at << " of " << whole.requests << ", first text \""
                                        << prints[0] << "\"");
      os.calls.clear();
      os.written.clear();
      os.clear_faults();
      os.fail({.op = "write", .nth = fail_at});
      Channels ch(os);
      PrinterModel model;
      model.fail_at = fail_at;
      int error = 0;
      for (const auto& text : prints) {
        bool model_failed = false;
        try {
          model.print_line(text);
        } catch (const PrinterModel::Failed&) {
          model_failed = true;
        }
        error = testing::error_of([&] { ch.print_line(text); });
        ASSERT_EQ(error, model_failed ? 68 : 0);
        if (model_failed) break;
      }
      platform::Handle printer = ch.channel(Channels::kPrinter)->handle;
      ASSERT_EQ(os.written[printer], model.sent);
      ASSERT_EQ(static_cast<int>(ch.printer_column()), model.column);
      // Going on from there: an LF first, which is sent only if the flag was left clear.
      os.clear_faults();
      model.fail_at = 0;
      model.print_line("\nafter");
      ch.print_line("\nafter");
      ASSERT_EQ(os.written[printer], model.sent);
      ASSERT_EQ(static_cast<int>(ch.printer_column()), model.column);
    }
  }
}

TEST(Printing, TheBytesThatReachThePrinter) {
  // The same over the real printer port, without faults: what it receives is what the steps send.
  World w;
  Channels ch(*w.os);
  PrinterModel model;
  for (const auto& prints : random_prints(1990, 40)) {
    for (const auto& text : prints) {
      model.print_line(text);
      ch.print_line(text);
    }
  }
  ch.close_all();
  EXPECT_EQ(w.printed(), model.sent);
}

TEST(Printing, OpeningFailures) {
  World w;
  Channels ch(*w.os);
  w.os->fail({.op = "open_printer"});
  EXPECT_EQ(error_of([&] { ch.print_line("x"); }), 68);
  w.os->fail({.op = "device_info", .name = "LPT1"});
  EXPECT_EQ(error_of([&] { ch.print_line("x"); }), 68);
  ch.print_line("y");
  ch.close_all();
  EXPECT_EQ(w.printed(), "y\r\n");
}

}  // namespace
}  // namespace quarn
