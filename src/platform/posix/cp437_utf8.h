// DOS text as the text of today's printers: the bytes of code page 437 as UTF-8. The bytes from
// 0x80 up become the characters they stand for (é, ü, £, the box-drawing and block characters);
// those below are ASCII and pass unchanged, the control bytes among them (CR, LF, form feed,
// backspace, tab, escape), so that they do on paper what they did.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdint>

namespace quarn::platform {

class Cp437ToUtf8 {
 public:
  // The most bytes that one byte's character takes in UTF-8.
  static constexpr std::size_t kGrowth = 3;

  // Refusal (access denied) where the C library has no conversion from code page 437.
  Cp437ToUtf8();
  ~Cp437ToUtf8();
  Cp437ToUtf8(const Cp437ToUtf8&) = delete;
  Cp437ToUtf8& operator=(const Cp437ToUtf8&) = delete;

  // The n bytes as UTF-8 into `out`, which has room for kGrowth * n bytes; answers how many it
  // wrote. Every byte has a character, so nothing is refused or lost.
  std::size_t convert(const std::uint8_t* in, std::size_t n, char* out);

 private:
  iconv_t cd_;
};

}  // namespace quarn::platform
