// The channel table: the open channels under their numbers, 0 (the printer channel) to 255.
// The range of numbers and the look-up of an open file by its canonical name or by its identity
// are answered here alone.
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "channels/channel.h"

namespace quarn {

class ChannelTable {
 public:
  static constexpr int kPrinter = 0;
  static constexpr int kHighest = 255;

  // Whether a channel could stand under the number (the printer's 0 among them).
  static constexpr bool in_range(int number) { return number >= kPrinter && number <= kHighest; }

  // The open channel under the number, 0 to 255; nullptr when none or out of range.
  Channel* at(int number) const { return in_range(number) ? slots_[number].get() : nullptr; }
  // The same for the numbers that a program names, 1 to 255: never the printer channel.
  Channel* numbered(int number) const { return number != kPrinter ? at(number) : nullptr; }

  // The slot under a number known to be in range, for putting a channel in or taking it out.
  std::unique_ptr<Channel>& operator[](int number) { return slots_[number]; }

  // The first open channel on a file (not a device form) of that canonical name for which
  // `also` holds, from the lowest number up; nullptr when none.
  template <class Also>
  Channel* find_file(std::string_view canonical, Also&& also) const {
    for (const auto& ch : slots_) {
      if (ch && ch->kind == Kind::file && ch->canonical == canonical && also(*ch)) return ch.get();
    }
    return nullptr;
  }
  Channel* find_file(std::string_view canonical) const {
    return find_file(canonical, [](const Channel&) { return true; });
  }

  // The same by the file's identity, for the names of one file that differ (links); an unknown
  // identity finds nothing.
  template <class Also>
  Channel* find_same_file(const platform::FileId& id, Also&& also) const {
    if (!id.known()) return nullptr;
    for (const auto& ch : slots_) {
      if (ch && ch->kind == Kind::file && ch->id.device == id.device && ch->id.inode == id.inode && also(*ch)) {
        return ch.get();
      }
    }
    return nullptr;
  }

 private:
  std::array<std::unique_ptr<Channel>, kHighest + 1> slots_{};
};

}  // namespace quarn
