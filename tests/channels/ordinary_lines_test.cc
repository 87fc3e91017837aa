// Finding the ordinary lines at the start of a run of text, against the same found one line at
// a time: lines of every length around the 64-byte words and the 512-byte spans the flags are
// found in, with the bytes that end the walk (a control byte in the text, CR without LF, a
// line as long as the width, the run's end inside a line) at every place.
#include "channels/ordinary_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quarn {
namespace {

LineRun line_by_line(const std::vector<std::uint8_t>& bytes, std::size_t n, std::size_t width, std::size_t most) {
  LineRun run;
  while (run.lines < most) {
    std::size_t end = run.bytes;
    while (end < n && bytes[end] >= 0x20) ++end;
    std::size_t text = end - run.bytes;
    if (text == 0 || text >= width || end + 2 > n || bytes[end] != 0x0D || bytes[end + 1] != 0x0A) break;
    run.bytes = end + 2;
    ++run.lines;
  }
  return run;
}

// Ordinary lines of 1 to `longest` printable bytes, cut at `size` bytes.
std::vector<std::uint8_t> text_of(std::mt19937& random, std::size_t size, std::size_t longest) {
  std::vector<std::uint8_t> bytes;
  std::uniform_int_distribution<std::size_t> length(1, longest);
  while (bytes.size() < size) {
    std::size_t n = length(random);
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(0x20 + random() % 224));
    bytes.push_back(0x0D);
    bytes.push_back(0x0A);
  }
  bytes.resize(size);
  return bytes;
}

TEST(OrdinaryLines, AsFoundOneLineAtATime) {
  std::mt19937 random(1987);
  const std::uint8_t stoppers[] = {0x00, 0x0A, 0x0D, 0x09, 0x1A, 0x1F};
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = random() % 1600;
    const std::size_t longest = round % 3 == 0 ? 3 : round % 3 == 1 ? 70 : 300;
    std::vector<std::uint8_t> bytes = text_of(random, size, longest);
    if (size > 0 && round % 4 != 0) bytes[random() % size] = stoppers[random() % std::size(stoppers)];
    for (std::size_t n : {size, size - std::min<std::size_t>(size, random() % 80)}) {
      for (std::size_t width : {std::size_t{80}, std::size_t{255}, std::size_t{2}}) {
        for (std::size_t most : {std::size_t{1000}, std::size_t{1} + random() % 20}) {
          // Exactly the n bytes, so that a look past them is an error under the sanitizers.
          std::vector<std::uint8_t> run(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
          LineRun expected = line_by_line(bytes, n, width, most);
          LineRun found = ordinary_lines(run.data(), n, width, most);
          ASSERT_EQ(found.bytes, expected.bytes) << "round " << round << ", " << n << " bytes, width " << width;
          ASSERT_EQ(found.lines, expected.lines) << "round " << round << ", " << n << " bytes, width " << width;
        }
      }
    }
  }
}

TEST(OrdinaryLines, LinesAcrossTheWordsAndSpansOfTheFlags) {
  // One line ending at each place around 64 and 512, between lines of 61, 62 or 254 bytes.
  for (std::size_t filler : {std::size_t{62}, std::size_t{61}, std::size_t{254}}) {
    for (std::size_t at = 1; at < 1100; ++at) {
      std::vector<std::uint8_t> bytes;
      auto line = [&](std::size_t n) {
        bytes.insert(bytes.end(), n, 'x');
        bytes.push_back(0x0D);
        bytes.push_back(0x0A);
      };
      while (bytes.size() + filler + 2 <= at) line(filler);
      if (bytes.size() < at) line(at - bytes.size());
      line(filler);
      for (std::size_t n = bytes.size() - 3; n <= bytes.size(); ++n) {
        LineRun expected = line_by_line(bytes, n, 255, 1000);
        LineRun found = ordinary_lines(bytes.data(), n, 255, 1000);
        ASSERT_EQ(found.bytes, expected.bytes) << filler << ", " << at << ", " << n;
        ASSERT_EQ(found.lines, expected.lines) << filler << ", " << at << ", " << n;
      }
    }
  }
}

}  // namespace
}  // namespace quarn
