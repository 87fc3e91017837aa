// Closing channels: one, a list in reverse order, or all of them.
#include <string>

#include "channels/channels.h"
#include "channels/guarded.h"

namespace quarn {

void Channels::close(std::initializer_list<int> numbers, Where where) {
  guarded(where, [&] {
    // An empty list also takes in the printer channel, number 0, which a list cannot name.
    if (numbers.size() == 0) {
      for (int n = ChannelTable::kHighest; n >= ChannelTable::kPrinter; --n) {
        if (table_[n]) close_channel(n);
      }
    }
    for (auto it = std::rbegin(numbers); it != std::rend(numbers); ++it) {
      int n = *it;
      // Numbers that are out of range, 0 or not open are skipped. A repeated number is harmless:
      // {1, 2, 1} closes 1, then 2, and finds the slot of 1 empty.
      if (table_.numbered(n) != nullptr) close_channel(n);
    }
    // Writes go back to the screen even when the current channel was not among those closed.
    current_ = -1;
  });
}

void Channels::close_all(Where where) {
  guarded(where, [&] {
    // A failing close leaves the loop, so channels with lower numbers stay open.
    for (int n = ChannelTable::kHighest; n >= ChannelTable::kPrinter; --n) {
      if (table_[n]) close_channel(n);
    }
    current_ = -1;
  });
}

void Channels::commit(int number, Where where) {
  guarded(where, [&] {
    Channel& ch = file_channel(number);
    if (ch.character_device || !ch.writing()) return;
    const std::string file = ch.canonical;  // a write accepted short closes the channel
    try {
      write_out(ch);
      // Follows write_out, so that the bytes held in the buffer are in the file when it is made
      // durable.
      requests_.commit(ch.handle, false);
    } catch (Error& e) {
      e.concerning(file);
      throw;
    }
  });
}

// The slot must be occupied, which callers check first.
void Channels::close_channel(int number) {
  Channel& ch = *table_[number];
  if (number == kPrinter) {
    discard(number);  // the close's answer is not examined; nothing is sent
    return;
  }
  if (ch.kind == Kind::file && !ch.character_device && ch.writing()) {
    try {
      write_out(ch);
    } catch (Error& e) {
      e.concerning(ch.canonical);
      discard(number);  // closed and released before the failure is reported
      throw;
    } catch (...) {
      discard(number);
      throw;
    }
  }
  // What the close still needs is taken out first, since the reset destroys the channel. The slot
  // is emptied before the system is asked, so a failing close still leaves the number free.
  platform::Handle handle = ch.handle;
  bool device = ch.character_device;
  std::string file = std::move(ch.canonical);
  table_[number].reset();
  if (current_ == number) current_ = -1;
  if (handle >= 0) {
    try {
      requests_.close(handle, device);
    } catch (Error& e) {
      e.concerning(file);
      throw;
    }
  }
}

// Drops the channel with any bytes it still holds. An empty slot is left as it is, but the number
// must be within 0 to 255, because the slot is indexed unchecked.
void Channels::discard(int number) noexcept {
  if (!table_[number]) return;
  platform::Handle handle = table_[number]->handle;
  table_[number].reset();
  if (current_ == number) current_ = -1;
  if (handle >= 0) requests_.close_quietly(handle);
}

const Channel* Channels::channel(int number) const { return table_.at(number); }

}  // namespace quarn
