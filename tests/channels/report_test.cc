// Error texts, the fatal error report and the end steps.
#include <gtest/gtest.h>

#include <cctype>

#include "channels/catalogue.h"
#include "channels/fatal_report.h"
#include "channels/runtime.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::World;

// Checks what a user meets when a run ends in an error: the message texts, the exact bytes of the
// fatal report, and the steps of Runtime that follow. A Runtime is started with start_up, ended
// through fatal or normal_end, and then finish gives the exit status. The World supplies the
// system underneath and captures the console and standard error for comparison.
TEST(Catalogue, Texts) {
  EXPECT_STREQ(message_text(53), "File not found");
  EXPECT_STREQ(message_text(61), "Disk full");
  EXPECT_STREQ(message_text(75), "Path/File access error");
  EXPECT_STREQ(message_text(255), "Unprintable error");
  EXPECT_STREQ(message_text(100), "Unprintable error");
  EXPECT_STREQ(message_text(4096), "Unprintable error");
  EXPECT_STREQ(message_text(32767), "Unprintable error");
  // Numbers above 32767 are looked up as unsigned values; one without a text, such as 0xFFFE, gets
  // the same fallback as 100 or 255.
  EXPECT_STREQ(message_text(0x8006), "Press any key to return to system");
  EXPECT_STREQ(message_text(0x9804), "Far heap corrupt");
  EXPECT_STREQ(message_text(0xFFFE), "Unprintable error");
}

struct ReportCase {
  std::uint16_t number;
  std::string expected;
};

TEST(FatalReport, ExactBytes) {
  // The address is segment and offset as four uppercase hex digits each, zero-filled, so 0x00CD
  // prints as 00CD. The three spaces after the module name are part of the expected bytes.
  const std::string tail = " in line 0 of module VIVUVE   at address 12AB:00CD\r\n";
  // The report has three shapes: text with the whole tail, text followed directly by the module
  // and address for 0x9400, and text with only a line end for 0x9803.
  const ReportCase cases[] = {
      {53, "\r\nFile not found" + tail},
      {61, "\r\nDisk full" + tail},
      {255, "\r\nUnprintable error" + tail},
      {100, "\r\nUnprintable error" + tail},
      {4096, "\r\nUnprintable error" + tail},
      {0x9007, "\r\nOut of stack space" + tail},
      {0x9400, "\r\nUnprintable errormodule VIVUVE   at address 12AB:00CD\r\n"},
      {0x9803, "\r\nMS-DOS memory-arena error\r\n"},
  };
  for (const auto& c : cases) {
    World w(false);
    write_fatal_report(*w.os, c.number, Location{0x12AB, 0x00CD});
    EXPECT_EQ(w.scratch.console(), c.expected) << c.number;
  }
}

TEST(FatalReport, LocationsNameTheCallSite) {
  // A default argument is evaluated where the lambda is called, so Site::current() describes the
  // caller's position, not this line.
  auto here = [](Site s = Site::current()) { return Location::of(s); };
  Location a = here();
  Location b = here();
  EXPECT_FALSE(a == b);
  Location again[2];
  // One call site run twice must give equal locations, whereas a and b come from two separate
  // calls and must differ.
  for (auto& l : again) l = here();
  EXPECT_EQ(again[0], again[1]);
}

TEST(EndSteps, NoKeyWaitWhenRedirected) {
  // 0 leaves both ends on the console, 1 redirects the input and 2 the output. An information word
  // of 0 lacks the character device bit, as for a file.
  for (int redirected : {0, 1, 2}) {
    World w(false);
    const std::uint16_t console = platform::device_bits::character_device | platform::device_bits::console_input |
                                  platform::device_bits::console_output;
    w.os->input_info = redirected == 1 ? 0 : console;
    w.os->output_info = redirected == 2 ? 0 : console;
    Channels ch(*w.os);
    Diagnostics diagnostics(*w.os, *w.os);
    Runtime rt(*w.os, *w.os, ch, diagnostics);
    rt.start_up();
    rt.fatal(Error(53));
    EXPECT_EQ(rt.finish(), 255);
    // The key wait needs both ends on the console; redirecting either one is enough to skip it.
    // The exit status and the restoring of interrupts stay the same in all three cases.
    EXPECT_EQ(w.os->count("wait_key"), redirected == 0 ? 1 : 0);
    if (redirected == 0) {
      EXPECT_NE(w.scratch.console().find("\r\nPress any key to return to system\r\n"), std::string::npos);
    }
    EXPECT_EQ(w.os->count("restore_interrupts"), 1);
  }
}

TEST(EndSteps, AFailureWhileClosingIsReportedAndTheOthersStillClose) {
  World w(false);
  Channels ch(*w.os);
  Diagnostics diagnostics(*w.os, *w.os);
  Runtime rt(*w.os, *w.os, ch, diagnostics);
  rt.start_up();
  ch.open("one.txt", 1, kDefaultRecordLength, Mode::append);
  ch.open("two.txt", 2, kDefaultRecordLength, Mode::append);
  ch.select(1);
  ch.write_line("one");
  ch.select(2);
  ch.write_line("two");
  // Both short lines are still held in their 512-byte buffers, so this fault meets the write made
  // at closing. It accepts 2 of the 5 bytes of "two\r\n", which leaves "tw" in the file.
  w.os->fail({.op = "write", .name = "TWO.TXT", .kind = testing::Fault::Kind::short_write, .accept = 2});
  rt.normal_end();
  EXPECT_EQ(rt.finish(), 255);
  // 11 characters are the CR LF and the nine of "Disk full".
  EXPECT_EQ(w.scratch.console().substr(0, 11), "\r\nDisk full");
  // The report's line on standard error names the file that filled, whatever the host calls it.
  std::string errors = w.scratch.errors();
  // rfind with position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(errors.rfind("quarn: error 61 (Disk full) closing ", 0), 0u) << errors;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  for (char& c : errors) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(errors.find("two.txt: the disk took only part of the bytes"), std::string::npos) << errors;
  // The failure on channel 2 must not cost channel 1 its buffered line.
  EXPECT_EQ(*w.scratch.read("one.txt"), "one\r\n");
  EXPECT_EQ(*w.scratch.read("two.txt"), "tw");
  EXPECT_EQ(ch.channel(1), nullptr);
}

}  // namespace
}  // namespace quarn
