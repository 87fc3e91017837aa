// Finding the ordinary lines at the start of a run of text: lines of printable bytes, shorter
// than the printer's width, each ended by CR LF, which copying and printing can take together.
//
// The control bytes of up to 512 bytes are found first, all at once, as flags one bit a byte;
// the lines are then walked from flag to flag, clearing each line's two. Looking line by line
// instead, each look would wait for the one before it to find where the line ends: the flags
// are found without waiting, and a step of the walk is a few instructions that wait for little.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos_text.h"

namespace quarn {

struct LineRun {
  std::size_t bytes = 0;  // the lines' text and line ends
  std::size_t lines = 0;
};

namespace ordinary_lines_detail {

// Bit i set where byte i of the 64 from `at` is a control byte.
[[gnu::always_inline]] inline std::uint64_t control_flags_64(const std::uint8_t* at) {
#if defined(__SSE2__)
  const __m128i limit = _mm_set1_epi8(kLastControl);
  auto sixteen = [&](std::size_t from) -> std::uint64_t {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes)));
  };
  return sixteen(0) | sixteen(16) << 16 | sixteen(32) << 32 | sixteen(48) << 48;
#else
  std::uint64_t flags = 0;
  for (std::size_t i = 0; i < 64; ++i) flags |= std::uint64_t{at[i] < kFirstPrintable} << i;
  return flags;
#endif
}

// The same for the k bytes from `at` (0 < k < 64) when no more may be read; the bits from k up
// are set, as if control bytes followed.
inline std::uint64_t control_flags_short(const std::uint8_t* at, std::size_t k) {
  std::uint64_t flags = ~std::uint64_t{0} << k;
#if defined(__SSE2__)
  if (k >= 16) {
    // Four sixteens, the last ending at the last byte, overlapping as the length needs.
    const __m128i limit = _mm_set1_epi8(kLastControl);
    auto sixteen = [&](std::size_t from) -> std::uint64_t {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + from));
      return static_cast<std::uint64_t>(
                 static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, limit), bytes))))
             << from;
    };
    std::size_t last = k - 16;
    return flags | sixteen(0) | sixteen(std::min<std::size_t>(16, last)) | sixteen(std::min<std::size_t>(32, last)) |
           sixteen(last);
  }
#endif
  for (std::size_t i = 0; i < k; ++i) flags |= std::uint64_t{at[i] < kFirstPrintable} << i;
  return flags;
}

}  // namespace ordinary_lines_detail

// The whole ordinary lines at the start of the n bytes from `at`, at most `most` of them: each
// 1 to width - 1 printable bytes and CR LF, all within the n bytes.
inline LineRun ordinary_lines(const std::uint8_t* at, std::size_t n, std::size_t width, std::size_t most) {
  using namespace ordinary_lines_detail;
  constexpr std::size_t kWords = 8;
  constexpr std::size_t kSpan = kWords * 64;
  LineRun run;
  while (run.lines < most) {
    const std::uint8_t* const base = at + run.bytes;
    const std::size_t left = n - run.bytes;
    const std::size_t len = std::min(left, kSpan);
    if (len < 3) break;
    // Flags of the span, and set ones past its end, where every walk stops.
    std::uint64_t flags[kWords + 1];
    const std::size_t full = len / 64;
    for (std::size_t w = 0; w < full; ++w) flags[w] = control_flags_64(base + 64 * w);
    std::size_t words = full;
    if (std::size_t k = len % 64; k != 0) {
      flags[full] = len >= 64 ? control_flags_64(base + len - 64) >> (64 - k) | ~std::uint64_t{0} << k
                              : control_flags_short(base, k);
      ++words;
    }
    flags[words] = ~std::uint64_t{0};

    std::size_t from = 0;  // where the next line begins
    bool across = false;   // the walk stopped at a line that runs on past the span
    std::size_t w = 0;
    std::uint64_t bits = flags[0];  // the flags of word w not yet walked past
    for (;;) {
      while (bits == 0) bits = flags[++w];
      const std::size_t end = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      const std::size_t text = end - from;
      if (text >= width) break;
      if (end + 2 > len) {
        across = true;
        break;
      }
      if (text == 0 || base[end] != kCR || base[end + 1] != kLF) break;
      from = end + 2;
      if (++run.lines == most) break;
      // Past the CR's flag and the LF's, which may be the next word's first. The next step
      // waits only for these two, not for where the line ended.
      bits &= bits - 1;
      if (bits == 0) bits = flags[++w];
      bits &= bits - 1;
    }
    run.bytes += from;
    // A line that runs on past a span that is not the last is looked at again from its start.
    if (!across || len == left || from == 0) break;
  }
  return run;
}

}  // namespace quarn
