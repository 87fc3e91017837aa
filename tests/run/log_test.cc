// The processing log's entries, byte for byte, and how they join an existing log.
#include <gtest/gtest.h>

#include "channels/channels.h"
#include "run/process_log.h"
#include "support/log_text.h"
#include "support/world.h"

namespace quarn {
namespace {

using testing::World;
namespace text = testing::log_text;

// Pairs one writer of the processing log with the exact bytes it must leave in the file. The text
// in what only labels a failing case.
struct EntryCase {
  std::string what;
  std::function<void(ProcessLog&)> write;
  std::string bytes;
};

TEST(ProcessLog, EntriesByteForByte) {
  const EntryCase cases[] = {
      {"log start", [](ProcessLog& l) { l.write_log_start(); }, text::kLogStart},
      {"run", [](ProcessLog& l) { l.write_run(); }, text::kRun},
      {"nothing to process", [](ProcessLog& l) { l.write_nothing_to_process(); }, text::kNothing},
      {"bad output file", [](ProcessLog& l) { l.write_bad_output_file(); }, text::kBadOutput},
      {"printer problems", [](ProcessLog& l) { l.write_printer_problems(); }, text::kPrinterProblems},
      {"unexpected 61", [](ProcessLog& l) { l.write_unexpected_error(61); }, text::unexpected(61)},
      {"unexpected 5", [](ProcessLog& l) { l.write_unexpected_error(5); }, text::unexpected(5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh world for each case keeps the log down to the one entry under test, so the whole
    // file can be compared.
    World w(false);
    Channels ch(*w.os);
    ProcessLog log(ch, *w.os);
    ch.open("process.log", 1, kDefaultRecordLength, Mode::append);
    c.write(log);
    // The file is read back only after its channel is closed, so the comparison sees the finished
    // entry.
    ch.close({1});
    EXPECT_EQ(w.log(), c.bytes);
  }
  // The search starts at offset 2 to pass over the line end that opens the entry. A match at
  // offset 40 less those 2 bytes gives the 38.
  EXPECT_EQ(text::unexpected(61).find("\r\n", 2) - 2, 38u);  // 38 bytes before the line end
}

TEST(ProcessLog, EveryDatedLineTakesTheDateAfresh) {
  World w(false);
  Channels ch(*w.os);
  ProcessLog log(ch, *w.os);
  ch.open("process.log", 1, kDefaultRecordLength, Mode::append);
  log.write_bad_output_file();
  // One bad output entry must ask the system for the date twice, so a date kept from the first
  // line would fail here.
  EXPECT_EQ(w.os->count("date"), 2);
}

TEST(ProcessLog, StartingANewLogEmptiesIt) {
  World w(false);
  w.scratch.write("process.log", "stale bytes that must go");
  Channels ch(*w.os);
  // No channel is opened beforehand: start_new has to open the log by itself, and the null channel
  // 1 below shows that it is closed again.
  ProcessLog(ch, *w.os).start_new();
  EXPECT_EQ(w.log(), text::kLogStart);
  EXPECT_EQ(ch.channel(1), nullptr);
}

TEST(ProcessLog, AnExistingLogKeepsEveryByte) {
  const std::string old = "\r\nsome old entry\r\n=====\r\n";
  World w;
  w.scratch.write("process.log", old);
  // An empty pending report still counts as a run, so exactly one run entry is expected after the
  // old bytes.
  w.scratch.write("quarnu.rep", "");
  EXPECT_EQ(w.run(), 0);
  EXPECT_EQ(w.log(), old + text::kRun);
}

TEST(ProcessLog, AnEndOfFileMarkNearTheEndIsWrittenOver) {
  const std::string old = "\r\nold entry\r\n=========\r\n";
  World w;
  // The mark is the last byte of the file. The expected log has the new entry in its place, with
  // nothing lost before it.
  w.scratch.write("process.log", old + "\x1a");
  w.scratch.write("quarnu.rep", "");
  w.run();
  EXPECT_EQ(w.log(), old + text::kRun);
}

}  // namespace
}  // namespace quarn
