// Copying short runs: every length up to well past the four sixteens, the bytes copied exactly
// and nothing around them touched.
#include "platform/short_copy.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarn {
namespace {

TEST(ShortCopy, EveryLengthExactlyAndNothingAroundIt) {
  for (std::size_t n = 0; n <= 200; ++n) {
    std::vector<std::uint8_t> from(n), to(n + 32, 0xEE);
    for (std::size_t i = 0; i < n; ++i) from[i] = static_cast<std::uint8_t>(i * 7 + 1);
    platform::copy_short(to.data() + 16, from.data(), n);
    for (std::size_t i = 0; i < 16; ++i) ASSERT_EQ(to[i], 0xEE) << n;
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(to[16 + i], from[i]) << n << " at " << i;
    for (std::size_t i = 16 + n; i < to.size(); ++i) ASSERT_EQ(to[i], 0xEE) << n;
  }
}

}  // namespace
}  // namespace quarn
