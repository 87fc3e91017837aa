// A line that copying reads across the end of the input's buffer, and the room it is kept in
// until it has been written and printed: an ordinary line with its line end in room of its own,
// any other line, which may be longer, in a string. The room is used again from line to line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quarn {

struct CarriedLine {
  std::string_view text;
  bool line_end_follows = false;  // CR LF stand right after the text
};

class CarriedRoom {
 public:
  // The line's text so far, the n bytes before the end of the buffer (fewer than an ordinary
  // line holds).
  void start(const std::uint8_t* text, std::size_t n) {
    std::memcpy(ordinary_.data(), text, n);
    size_ = n;
  }
  // Whether m more bytes of text and the line end still fit in the room of an ordinary line.
  bool takes(std::size_t m) const { return size_ + m < ordinary_.size() - 2; }
  // The line ended by the m bytes of text and CR LF at `rest`, which takes them.
  CarriedLine end_with(const std::uint8_t* rest, std::size_t m) {
    std::memcpy(ordinary_.data() + size_, rest, m + 2);
    return {.text = std::string_view(reinterpret_cast<const char*>(ordinary_.data()), size_ + m),
            .line_end_follows = true};
  }
  // The text so far, as the start of a line of any length, for the rest of it to be added to.
  std::string& any_line() {
    other_.assign(reinterpret_cast<const char*>(ordinary_.data()), size_);
    return other_;
  }

 private:
  std::array<std::uint8_t, 256> ordinary_{};
  std::size_t size_ = 0;
  std::string other_;
};

}  // namespace quarn
