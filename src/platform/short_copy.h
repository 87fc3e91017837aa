// Copying the short runs of bytes that lines are made of. From 16 to 64 bytes it is four copies
// of sixteen that overlap as the length needs, without a branch on the length: a general copy
// chooses its way by the length, and lines of varying lengths keep it guessing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarn::platform {

[[gnu::always_inline]] inline void copy_short(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n > 64) {
    std::memcpy(to, from, n);
    return;
  }
  if (n < 16) {
    // Two words that overlap as the length needs, or the first, middle and last byte.
    if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
    return;
  }
  // Four sixteens from 0, t, x - t and x, where x = n - 16 and t is a third of x rounded up: no
  // two are more than 16 apart, and none passes the end.
  std::size_t x = n - 16;
  std::size_t t = (x + 2) / 3;
  std::size_t b = t;
  std::size_t c = x - t;
  std::size_t d = x;
  std::uint8_t first[16], second[16], third[16], fourth[16];
  std::memcpy(first, from, 16);
  std::memcpy(second, from + b, 16);
  std::memcpy(third, from + c, 16);
  std::memcpy(fourth, from + d, 16);
  std::memcpy(to, first, 16);
  std::memcpy(to + b, second, 16);
  std::memcpy(to + c, third, 16);
  std::memcpy(to + d, fourth, 16);
}

}  // namespace quarn::platform
