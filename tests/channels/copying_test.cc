// Copying lines together: the same requests, the same bytes and the same failures as the lines
// one at a time, for reports of every kind of line, with a failure at each request in turn.
#include <gtest/gtest.h>

#include <random>

#include "channels/channels.h"
#include "channels/error.h"
#include "platform/posix/posix_services.h"
#include "platform/posix/read_ahead.h"
#include "support/fault_services.h"
#include "support/scratch.h"

namespace quarn {
namespace {

using testing::Fault;
using testing::FaultServices;

// Ordinary lines of every length around the printer's width, mostly, and among them empty
// lines, control bytes, a CR or an LF of its own, bytes from 0x80 up, and at times the
// end-of-file mark with more after it.
std::string random_report(std::mt19937& rng, std::size_t size) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string text;
  while (text.size() < size) {
    int kind = pick(20);
    int length = pick(6) == 0 ? 75 + pick(10) : 1 + pick(70);
    std::string line;
    for (int k = 0; k < length; ++k) line += static_cast<char>(0x20 + pick(95));
    if (kind == 0) line.clear();
    if (kind == 1) line[static_cast<std::size_t>(pick(length))] = "\t\x01\x1a\n"[pick(4)];
    if (kind == 2) line[static_cast<std::size_t>(pick(length))] = static_cast<char>(0x80 + pick(128));
    text += line;
    text += kind == 3 ? "\r" : "\r\n";
  }
  if (pick(3) == 0) text += "\x1a";
  return text;
}

struct Outcome {
  int error = 0;
  Location where;
  std::vector<std::string> requests;  // method, handle and count of each call
  std::size_t requests_moving = 0;    // those before the closing
  std::string archive;
  std::string printed;
  int column = 0;
  std::size_t report_position = 0;
  std::size_t report_count = 0;
};

class Copying : public ::testing::Test {
 protected:
  // The loop of the run: each line read, written to the archive and printed, after a heading;
  // together where copy_lines takes them when `together`, else one at a time.
  Outcome move(const std::string& report, bool together, const Fault* fault, std::size_t most) {
    scratch_.write("QUARNU.REP", report);
    scratch_.write("NEWUSER.REP", "Old\r\n");
    FaultServices os(posix_);
    if (fault != nullptr) os.fail(*fault);
    Outcome out;
    {
      Channels ch(os);
      const Channels::CopySites sites{
          .read = Channels::Where::current(),
          .write = Channels::Where::current(),
          .print = Channels::Where::current(),
      };
      const Channels::Where& print_site = sites.print;
      std::string spare;
      auto one_line = [&] {
        std::string_view line = ch.read_line(2, spare, sites.read);
        ch.select(3);
        ch.write_line(line, sites.write);
        ch.print_line(line, sites.print);
      };
      try {
        ch.open("QUARNU.REP", 2, kDefaultRecordLength, Mode::read);
        ch.open("NEWUSER.REP", 3, kDefaultRecordLength, Mode::append);
        ch.print_line("New Registrants", print_site);
        while (!ch.at_end(2)) {
          if (!together || ch.copy_lines(2, 3, most, sites) == 0) one_line();
        }
      } catch (const Error& e) {
        out.error = e.number();
        out.where = e.where();
      }
      out.column = ch.printer_column();
      if (const Channel* report_channel = ch.channel(2)) {
        out.report_position = report_channel->position;
        out.report_count = report_channel->count;
      }
      out.requests_moving = os.calls.size();
      os.clear_faults();
      // Going on from there: an LF first, which is sent only if the flag was left clear.
      if (ch.channel(Channels::kPrinter) != nullptr) {
        ch.print_line("\nafter", print_site);
        out.printed = os.written[ch.channel(Channels::kPrinter)->handle];
      }
      try {
        ch.close_all();
      } catch (const Error&) {
      }
    }
    for (const auto& call : os.calls) {
      out.requests.push_back(std::string(platform::method_name(call.op)) + " " + std::to_string(call.handle) + " " +
                             std::to_string(call.count));
    }
    out.archive = scratch_.read("NEWUSER.REP").value_or("<none>");
    return out;
  }

  void expect_same(const Outcome& together, const Outcome& alone) {
    EXPECT_EQ(together.error, alone.error);
    EXPECT_TRUE(together.where == alone.where);
    EXPECT_EQ(together.requests, alone.requests);
    EXPECT_EQ(together.requests_moving, alone.requests_moving);
    EXPECT_EQ(together.archive, alone.archive);
    EXPECT_EQ(together.printed, alone.printed);
    EXPECT_EQ(together.column, alone.column);
    EXPECT_EQ(together.report_position, alone.report_position);
    EXPECT_EQ(together.report_count, alone.report_count);
  }

  testing::Scratch scratch_;
  platform::PosixServices posix_{{.directory = scratch_.dir(),
                                  .input_fd = -1,
                                  .output_fd = scratch_.console_fd(),
                                  .terminal = "",
                                  .parallel_port = "/dev/null",
                                  .print_scheduler = false}};
};

TEST_F(Copying, TheSameAsOneLineAtATime) {
  std::mt19937 rng(20261223);
  for (int i = 0; i < 40; ++i) {
    // Some longer than the pieces the report is read in, which the lines are read from in place.
    std::string report = random_report(rng, (i % 8 == 0 ? 140000 : 200) + rng() % 2000);
    std::size_t most = 1 + rng() % 70;
    SCOPED_TRACE(::testing::Message() << "report " << i << " of " << report.size() << " bytes, at most " << most);
    Outcome alone = move(report, false, nullptr, most);
    Outcome together = move(report, true, nullptr, most);
    ASSERT_EQ(alone.error, 0);
    expect_same(together, alone);
  }
}

TEST_F(Copying, EveryFailureWhereTheLinesOneAtATimeMeetIt) {
  // Each write request in turn refused (the printer's bytes and the archive's buffers), each read
  // in turn, and the printer failing as a device: the run stops at the same request, with the
  // same lines read, written and printed, and the printer's column where the steps leave it.
  std::mt19937 rng(19900101);
  for (int i = 0; i < 2; ++i) {
    std::string report = random_report(rng, 1000);
    Outcome clean = move(report, false, nullptr, 64);
    int writes = 0;
    int reads = 0;
    for (std::size_t k = 0; k < clean.requests_moving; ++k) {
      writes += clean.requests[k].starts_with("write ") ? 1 : 0;
      reads += clean.requests[k].starts_with("read ") ? 1 : 0;
    }
    std::vector<Fault> faults;
    for (int n = 1; n <= writes; ++n) faults.push_back({.op = "write", .nth = n});
    for (int n = 1; n <= writes; n += 7) {
      faults.push_back({.op = "write",
                        .nth = n,
                        .kind = Fault::Kind::critical,
                        .code = platform::critical::out_of_paper,
                        .disk = false});
    }
    for (int n = 1; n <= reads; ++n) faults.push_back({.op = "read", .nth = n});
    for (const Fault& fault : faults) {
      SCOPED_TRACE(::testing::Message() << "report " << i << ", " << platform::method_name(fault.op.method) << " "
                                        << fault.nth << " fails");
      Outcome alone = move(report, false, &fault, 64);
      Outcome together = move(report, true, &fault, 64);
      ASSERT_NE(alone.error, 0);
      expect_same(together, alone);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Ordinary lines (of 38 bytes and CR LF, the last one shorter) filling exactly n bytes.
std::string filler(std::size_t n) {
  std::string text;
  while (n - text.size() >= 40 + 3) text += std::string(38, 'A') + "\r\n";
  if (n > text.size()) text += std::string(n - text.size() - 2, 'B') + "\r\n";
  return text;
}

TEST_F(Copying, LinesAcrossTheEndOfTheReportsBuffer) {
  // A line that begins in the report's first 512 bytes and runs on into the next, in every way
  // that its rest can go on; each read and the archive's write in turn fails, and each printed
  // byte from the read that brings the rest. Then the same line across the end of the first
  // piece the report is read from.
  struct Case {
    const char* name;
    std::string before;  // the line's bytes in the first buffer
    std::string after;   // and in the next
  };
  const Case cases[] = {
      {"the text split", "Alpha Bra", "vo Charlie\r\nNext\r\n"},
      {"the text at the end, CR LF next", "Alpha Bravo", "\r\nNext\r\n"},
      {"one byte of the text at the end", "A", "lpha\r\nNext\r\n"},
      {"CR the last byte, LF next", "Alpha\r", "\nNext\r\n"},
      {"CR the last byte, no LF after it", "Alpha\r", "Next\r\n"},
      {"CR the last byte, the file ends", "Alpha\r", ""},
      {"the file ends in the text", "Alpha Bravo", ""},
      {"an end-of-file mark after the text", "Alpha", "\x1a"},
      {"an end-of-file mark in the rest", "Alpha", "Bra\x1avo\r\n"},
      {"a control byte in the rest", "Alpha", "Bra\tvo\r\nNext\r\n"},
      {"NUL in the rest", "Alpha", "Bra\x00vo\r\nNext\r\n"},
      {"a CR of its own in the rest", "Alpha", "Bravo\rCharlie\r\nNext\r\n"},
      {"an LF of its own in the rest", "Alpha", "Bra\nvo\r\nNext\r\n"},
      {"LF LF after the rest", "Alpha", "Bravo\r\n\nNext\r\n"},
      {"as long as the printer's width across", std::string(50, 'W'), std::string(30, 'w') + "\r\nNext\r\n"},
      {"longer than a buffer across two ends", std::string(40, 'L'), std::string(600, 'l') + "\r\nNext\r\n"},
      {"the rest a whole buffer of text", "Alpha", std::string(512, 'r')},
  };
  for (const Case& c : cases) {
    const std::string report = filler(512 - c.before.size()) + c.before + c.after + filler(200);
    SCOPED_TRACE(c.name);
    Outcome clean = move(report, false, nullptr, 64);
    ASSERT_EQ(clean.error, 0);
    expect_same(move(report, true, nullptr, 64), clean);
    // The same across the end of the first piece the system reads the report in, where the
    // lines are read from in place: what was read of the line must be kept before the next read.
    const std::size_t piece = platform::ReadAhead::kPiece;
    const std::string across_piece = filler(piece - c.before.size()) + c.before + c.after + filler(piece);
    expect_same(move(across_piece, true, nullptr, 64), move(across_piece, false, nullptr, 64));
    // The writes before the second read: the printer's bytes and the archive's buffers up to the
    // line across.
    int reads = 0;
    int archive_writes = 0;  // the printer's requests are a byte each
    for (std::size_t k = 0; k < clean.requests_moving; ++k) {
      reads += clean.requests[k].starts_with("read ") ? 1 : 0;
      archive_writes += clean.requests[k].starts_with("write ") && !clean.requests[k].ends_with(" 1") ? 1 : 0;
    }
    int writes_before = 0;
    for (std::size_t k = 0, seen = 0; k < clean.requests_moving && seen < 2; ++k) {
      seen += clean.requests[k].starts_with("read ") ? 1 : 0;
      writes_before += clean.requests[k].starts_with("write ") && seen < 2 ? 1 : 0;
    }
    std::vector<Fault> faults;
    for (int n = 1; n <= reads; ++n) faults.push_back({.op = "read", .nth = n});
    for (int n = 1; n <= archive_writes; ++n) faults.push_back({.op = "write", .name = "NEWUSER", .nth = n});
    for (int n = writes_before + 1; n <= writes_before + static_cast<int>(c.before.size() + 40); ++n) {
      faults.push_back({.op = "write", .nth = n});
    }
    for (const Fault& fault : faults) {
      SCOPED_TRACE(::testing::Message() << platform::method_name(fault.op.method) << " " << fault.name << " "
                                        << fault.nth << " fails");
      Outcome alone = move(report, false, &fault, 64);
      Outcome together = move(report, true, &fault, 64);
      ASSERT_NE(alone.error, 0);
      expect_same(together, alone);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace quarn
