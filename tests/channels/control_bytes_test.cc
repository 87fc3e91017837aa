// Finding the first control byte in a run of text: both ways of looking, at every length around
// the sizes they take at a time, for every byte value at every place; and the copy that looks
// for one as it goes.
#include "channels/control_bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarn {
namespace {

std::size_t byte_by_byte(const std::vector<std::uint8_t>& bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && bytes[i] >= 0x20) ++i;
  return i;
}

TEST(ControlBytes, TheFirstBelow0x20WhereverItIs) {
  // Every byte value up to 40 bytes, the edges of the range above that: past 64 and 128, where
  // the search takes whole blocks and then the rest.
  const int edges[] = {0x00, 0x0D, 0x1F, 0x20, 0x7F, 0x80, 0xFF};
  for (std::size_t n = 0; n <= 150; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {  // at == n: none
      for (int k = 0; k < (n <= 40 ? 256 : 7); ++k) {
        int value = n <= 40 ? k : edges[k];
        // Printable bytes of all kinds around it, a second control byte after it.
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(0x20 + (i * 37 + value) % 224);
        if (at < n) bytes[at] = static_cast<std::uint8_t>(value);
        if (at + 3 < n) bytes[at + 3] = 0x0D;
        std::size_t expected = byte_by_byte(bytes);
        ASSERT_EQ(printable_prefix(bytes.data(), n), expected) << n << " bytes, " << value << " at " << at;
        ASSERT_EQ(printable_prefix_by_words(bytes.data(), n), expected) << n << " bytes, " << value << " at " << at;
      }
    }
  }
}

TEST(ControlBytes, AllPrintableOrNot) {
  const int values[] = {0x00, 0x09, 0x0D, 0x1F, 0x20, 0x7E, 0x80, 0xFF};
  for (std::size_t n = 0; n <= 100; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {  // at == n: all printable
      for (int value : values) {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(0x20 + (i * 53) % 224);
        if (at < n) bytes[at] = static_cast<std::uint8_t>(value);
        ASSERT_EQ(all_printable(bytes.data(), n), byte_by_byte(bytes) == n) << n << " bytes, " << value << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace quarn
