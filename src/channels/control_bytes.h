// Finding the first control byte (below 0x20) in a run of text, many bytes at a time: the bytes
// that the printer and line reading treat by rules of their own are all control bytes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_text.h"

namespace quarn {

// The same as printable_prefix, eight bytes at a time in a plain word, on any machine.
inline std::size_t printable_prefix_by_words(const std::uint8_t* at, std::size_t n) {
  // A word's flags mark each byte below 0x20 that has none below it; the bytes above the first
  // may be flagged wrongly (by its borrow), so only the lowest flag is taken.
  auto below_space = [](const std::uint8_t* p) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word - kOnes * kFirstPrintable) & ~word & kHighs;
  };
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (n >= 8) {
      for (; i + 8 <= n; i += 8) {
        if (std::uint64_t flags = below_space(at + i)) return i + std::countr_zero(flags) / 8;
      }
      if (i == n) return n;
      std::size_t last = n - 8;  // overlapping bytes already known to be printable
      std::uint64_t flags = below_space(at + last);
      return flags == 0 ? n : last + std::countr_zero(flags) / 8;
    }
  }
  while (i < n && at[i] >= kFirstPrintable) ++i;
  return i;
}

// How many of the n bytes from `at` on are 0x20 or above before the first that is not.
[[gnu::always_inline]] inline std::size_t printable_prefix(const std::uint8_t* at, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    // Sixty-four at a time, as the flags of four sixteens in one word: a byte is below 0x20
    // where it equals its minimum with kLastControl (0x1F). Lines are mostly shorter than that,
    // so that the search seldom branches on their length.
    const __m128i limit = _mm_set1_epi8(kLastControl);
    auto flags = [&](std::size_t from) -> std::uint64_t {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from));
      return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes)));
    };
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
      std::uint64_t found = flags(i) | flags(i + 16) << 16 | flags(i + 32) << 32 | flags(i + 48) << 48;
      if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found));
    }
    if (i == n) return n;
    // The rest in four sixteens that end at the last byte, overlapping each other or bytes
    // already known to be printable.
    std::size_t from = i == 0 ? 0 : n - 64;
    std::size_t last = n - 16;
    std::size_t b = std::min(from + 16, last), c = std::min(from + 32, last);
    std::uint64_t found = flags(from) | flags(b) << (b - from) | flags(c) << (c - from) | flags(last) << (last - from);
    return found == 0 ? n : from + static_cast<std::size_t>(std::countr_zero(found));
  }
#endif
  return printable_prefix_by_words(at, n);
}

// Whether all n bytes are printable. From 16 to 64 bytes (with SSE2) without a branch on where
// a control byte might be: four sixteens from 0, t, x - t and x (x = n - 16, t a third of x
// rounded up), which overlap as the length needs.
[[gnu::always_inline]] inline bool all_printable(const std::uint8_t* at, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16 && n <= 64) {
    std::size_t x = n - 16;
    std::size_t t = (x + 2) / 3;
    const __m128i limit = _mm_set1_epi8(kLastControl);
    auto below_space = [&](std::size_t from) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from));
      return _mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes);
    };
    __m128i any =
        _mm_or_si128(_mm_or_si128(below_space(0), below_space(t)), _mm_or_si128(below_space(x - t), below_space(x)));
    return _mm_movemask_epi8(any) == 0;
  }
#endif
  return printable_prefix(at, n) == n;
}

}  // namespace quarn
