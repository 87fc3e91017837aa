// Writing: selecting the output channel, strings, numbers and line ends, the room check, and
// putting bytes through a file channel's buffer.
#include <algorithm>
#include <cstring>

#include "channels/channels.h"
#include "channels/guarded.h"
#include "platform/dos_text.h"
#include "platform/short_copy.h"

namespace quarn {

namespace {
bool is_printer(Kind kind) { return kind == Kind::lpt1 || kind == Kind::lpt2 || kind == Kind::lpt3; }
}  // namespace

Channel* Channels::current() { return table_.at(current_); }

// A refused number leaves the earlier selection standing, because current_ changes only after both
// tests. The selection lasts until a line is finished or reset_routing drops it.
void Channels::select(int number, Where where) {
  if (const Channel* ch = table_.numbered(number); ch != nullptr && ch->writing()) {
    current_ = number;
    return;
  }
  guarded(where, [&] {
    const Channel* ch = table_.numbered(number);
    if (ch == nullptr) throw Error(err::bad_file_name_or_number);
    if (!ch->writing()) throw Error(err::bad_file_mode);
    current_ = number;
  });
}

// The whole text is measured before its first byte goes out, so a line end that room_check finds
// necessary comes ahead of the text, not inside it.
void Channels::write(std::string_view text, Where where) {
  guarded(where, [&] {
    room_check(text.size());
    put_text(text);
  });
}

void Channels::write_number(std::int16_t value, Where where) {
  guarded(where, [&] {
    // The longest text is 7 bytes: a sign, five digits and the closing space, as for -32768.
    char text[8];
    std::size_t n = 0;
    text[n++] = value < 0 ? '-' : ' ';
    char digits[5];
    std::size_t d = 0;
    // Widened before negating, since 32768 does not fit in 16 bits. The digits come out lowest
    // first and are then turned round: -120 gives 0, 2, 1 and is written as "-120 ".
    std::int32_t magnitude = value < 0 ? -static_cast<std::int32_t>(value) : value;
    do {
      digits[d++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    while (d > 0) text[n++] = digits[--d];
    text[n++] = ' ';
    room_check(n);
    put_text(std::string_view(text, n));
  });
}

void Channels::write_line(std::string_view text, Where where) {
  // The common case: a line that fits in a file channel's buffer, with its line end. Nothing
  // reaches the system, as on the way below, which would find the same.
  if (Channel* ch = current(); ch != nullptr && ch->kind == Kind::file && !ch->character_device &&
                               ch->width == kUnlimitedWidth && text.size() + 2 <= ch->buffer_size - ch->position) {
    std::uint8_t* to = ch->buffer.data() + ch->position;
    platform::copy_short(to, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    to[text.size()] = kCR;
    to[text.size() + 1] = kLF;
    // This may fill the buffer exactly: with 512 bytes and position 500, a text of 10 and its line
    // end take the last 12. The full buffer is written out once another byte needs room.
    ch->position += text.size() + 2;
    current_ = -1;
    return;
  }
  write_line_by_steps(text, where);
}

void Channels::write_line_by_steps(std::string_view text, Where where) {
  guarded(where, [&] {
    room_check(text.size());
    put_text(text);
    end_line();
    end_sequence();
  });
}

void Channels::room_check(std::size_t length) {
  Channel* ch = current();
  std::uint8_t width = kUnlimitedWidth;
  std::uint8_t column = 0;
  if (ch == nullptr || ch->kind == Kind::scrn) {
    width = console_.width();
    column = console_.column();
  } else if (is_printer(ch->kind)) {
    width = ch->width;
    column = printer_.column();
  } else {
    width = ch->width;
    column = ch->column;
  }
  if (width == kUnlimitedWidth) return;
  // Testing column against width first keeps the subtraction from going negative, which the cast
  // would turn into a huge room. With width 80 and column 70, 10 bytes fit and 11 start a new
  // line. At column 0 a text too long is put as it is, since a line end would gain nothing.
  bool fits = length < 256 && column <= width && length <= static_cast<std::size_t>(width - column);
  if (!fits && column != 0) end_line();
}

void Channels::put_text(std::string_view text) { put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }

void Channels::put(const std::uint8_t* bytes, std::size_t n) {
  Channel* ch = current();
  if (ch == nullptr || ch->kind == Kind::scrn) {
    for (std::size_t i = 0; i < n; ++i) console_.put(bytes[i]);
  } else if (ch->kind == Kind::cons) {
    for (std::size_t i = 0; i < n; ++i) console_.put_direct(bytes[i]);
  } else if (is_printer(ch->kind)) {
    printer_.put(ch->handle, bytes, n);
  } else {
    put_on_file(*ch, bytes, n);
  }
}

void Channels::end_line() {
  Channel* ch = current();
  bool cr_alone = ch == nullptr || ch->kind == Kind::scrn || ch->kind == Kind::com1 || ch->kind == Kind::com2;
  put(kCRLF, cr_alone ? 1 : 2);
}

void Channels::end_sequence() {
  Channel* ch = current();
  // Dropped before write_out, which may throw, so that a failure does not leave the channel
  // selected.
  current_ = -1;
  // Nothing waits in a character device after a line.
  if (ch != nullptr && ch->number > 0 && ch->character_device) write_out(*ch);
}

void Channels::put_on_file(Channel& ch, const std::uint8_t* bytes, std::size_t n) {
  if (ch.character_device) {
    for (std::size_t i = 0; i < n; ++i) {
      if (bytes[i] == kEndOfFileMark) continue;
      if (ch.position == ch.buffer_size) write_out(ch);
      ch.buffer[ch.position++] = bytes[i];
    }
    return;
  }
  // With a 512-byte buffer at position 500, 100 bytes go in as 12, a write, then 88; of 1000
  // bytes, the 988 left after the write go straight to the file. Writing the buffer out first
  // keeps the bytes in order.
  std::size_t i = 0;
  while (i < n) {
    if (ch.position < ch.buffer_size) {
      std::size_t k = std::min(ch.buffer_size - ch.position, n - i);
      std::memcpy(ch.buffer.data() + ch.position, bytes + i, k);
      ch.position += k;
      i += k;
      continue;
    }
    write_out(ch);
    // A text with a whole buffer's worth or more still to go is handed over without copying.
    if (n - i >= ch.buffer_size) {
      write_to_file(ch, bytes + i, n - i);
      return;
    }
  }
}

void Channels::write_out(Channel& ch) {
  if (!ch.writing()) return;
  // The write of no bytes cuts the file at its current position, so it must come before the
  // buffered data.
  if (ch.truncate_pending) {
    ch.truncate_pending = false;
    write_to_file(ch, nullptr, 0);
  }
  std::size_t n = ch.position;
  // Emptied before the write, so that bytes whose write failed are not offered again.
  ch.position = 0;
  if (n == 0) return;
  write_to_file(ch, ch.buffer.data(), n);
}

void Channels::write_to_file(Channel& ch, const std::uint8_t* bytes, std::size_t n) {
  std::size_t got = naming(ch, [&] { return requests_.write(ch.handle, bytes, n, ch.character_device); });
  // Set even when the write falls short: put_back restores the file of an open channel only if
  // this flag is set, and a write of no bytes counts because it changes the file's size.
  if (got > 0 || n == 0) ch.written_out = true;
  if (got == n || (ch.console_output() && got + 1 == n)) return;
  // Accepted for fewer bytes than asked: what was taken stays, the channel is closed.
  bool device = ch.character_device;
  // Copied before discard, as the error still needs the name once the channel is given up.
  std::string file = ch.canonical;
  discard(ch.number);
  throw Error(device ? err::device_io_error : err::disk_full)
      .concerning(file, device ? "the device took only part of the bytes" : "the disk took only part of the bytes");
}

// Device bytes still waiting get one try at going out, and a failure is swallowed. A file's bytes
// stay in its buffer for later writes.
void Channels::reset_routing() noexcept {
  Channel* ch = current();
  if (ch != nullptr && ch->number > 0 && ch->character_device && ch->position > 0) {
    try {
      write_out(*ch);
    } catch (...) {
    }
  }
  current_ = -1;
}

void Channels::clear_screen() { console_.clear(); }

}  // namespace quarn
