// What follows a report's end-of-file mark: looked at before its lines are moved, and again once
// they are, so that no data after the mark goes unread.
#include <cstring>
#include <vector>

#include "channels/channels.h"
#include "channels/guarded.h"
#include "platform/dos_text.h"

namespace quarn {

namespace {

constexpr char kPastTheMark[] = "data after its end-of-file mark, which would never be read";

// What may follow a text file's end-of-file mark without being data: more marks, and what DOS
// tools pad a file to its record with (NUL, CR, LF, blanks and tabs).
bool only_padding(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t b = bytes[i];
    if (b != kEndOfFileMark && b != 0 && b != kCR && b != kLF && b != ' ' && b != '\t') return false;
  }
  return true;
}

}  // namespace

void Channels::check_past_mark(int number, Where where) {
  guarded(where, [&] {
    Channel& ch = reading_channel(number, err::bad_file_mode);
    // Only a file not yet read: what it holds is looked at here, straight from the file, and
    // reading then starts at its beginning.
    if (ch.character_device || ch.count != 0) return;
    constexpr std::size_t kPiece = std::size_t{64} * 1024;
    std::vector<std::uint8_t> piece(kPiece);  // on the heap: a run may have little stack
    bool past_mark = false;
    for (;;) {
      std::size_t got = 0;
      const std::uint8_t* at = requests_.read_in_place(ch.handle, piece.data(), kPiece, false, got);
      if (got == 0) break;
      const std::uint8_t* rest = at;
      if (!past_mark) {
        rest = static_cast<const std::uint8_t*>(std::memchr(at, kEndOfFileMark, got));
        past_mark = rest != nullptr;
        if (rest == nullptr) rest = at + got;
      }
      if (!only_padding(rest, static_cast<std::size_t>(at + got - rest)))
        throw Error(err::input_past_end).concerning(ch.canonical, kPastTheMark);
    }
    requests_.seek(ch.handle, platform::Origin::start, 0);
    ch.position = 0;
    ch.count = 0;
  });
}

void Channels::confirm_end(int number, Where where) {
  guarded(where, [&] {
    Channel& ch = reading_channel(number, err::bad_file_mode);
    if (ch.character_device || ch.data_available || ch.position >= ch.count) return;
    // Reading stopped at an end-of-file mark, which is the next byte: what follows it is read
    // here, straight from the file.
    if (!only_padding(ch.data + ch.position, ch.count - ch.position)) {
      throw Error(err::input_past_end).concerning(ch.canonical, kPastTheMark);
    }
    ch.position = ch.count;
    for (;;) {
      std::size_t got = naming(ch, [&] { return requests_.read(ch.handle, ch.buffer.data(), ch.buffer_size, false); });
      ch.data = ch.buffer.data();
      ch.count = got;
      ch.position = got;
      if (got == 0) return;
      if (!only_padding(ch.buffer.data(), got)) throw Error(err::input_past_end).concerning(ch.canonical, kPastTheMark);
    }
  });
}

}  // namespace quarn
