// Reading: a byte through the channel's buffer, the end-of-file test, a line.
#include "channels/channels.h"
#include "channels/control_bytes.h"
#include "channels/guarded.h"
#include "platform/dos_text.h"

namespace quarn {

namespace {
constexpr std::size_t kLongestLine = 32766;  // a string holds at most 32,766 bytes
}  // namespace

std::optional<std::uint8_t> Channels::read_byte(Channel& ch) {
  if (!ch.data_available) return std::nullopt;
  if (ch.position == ch.count) {
    // A channel open for reading reads its bytes where the system holds them; one that appends
    // looks at its file's tail through its own buffer, across the moves it makes there.
    std::size_t got = 0;
    const std::uint8_t* data = ch.buffer.data();
    naming(ch, [&] {
      if (ch.writing()) {
        got = requests_.read(ch.handle, ch.buffer.data(), ch.buffer_size, ch.character_device);
      } else {
        data = requests_.read_in_place(ch.handle, ch.buffer.data(), ch.buffer_size, ch.character_device, got);
      }
    });
    if (got == 0) {
      ch.data_available = false;
      return std::nullopt;
    }
    ch.data = data;
    ch.count = got;
    ch.position = 0;
  }
  std::uint8_t b = ch.data[ch.position++];
  if (!ch.character_device && b == kEndOfFileMark) {
    // The mark stays the next byte; the data ends here for good.
    --ch.position;
    ch.data_available = false;
    return std::nullopt;
  }
  return b;
}

Channel& Channels::reading_channel(int number, std::uint16_t if_writing) {
  Channel* found = table_.numbered(number);
  if (found == nullptr) throw Error(err::bad_file_name_or_number);
  Channel& ch = *found;
  if (ch.writing()) throw Error(if_writing);
  return ch;
}

Channel* Channels::open_for_reading(int number) {
  Channel* ch = table_.numbered(number);
  return ch != nullptr && !ch->writing() ? ch : nullptr;
}

bool Channels::at_end(int number, Where where) {
  // The common case: an ordinary byte waiting in the buffer.
  if (const Channel* ch = open_for_reading(number);
      ch != nullptr && ch->data_available && ch->position < ch->count &&
      (ch->character_device || ch->data[ch->position] != kEndOfFileMark)) {
    return false;
  }
  return guarded(where, [&] {
    Channel& ch = reading_channel(number, err::bad_file_mode);
    if (!ch.data_available) return true;
    if (!read_byte(ch)) return true;
    --ch.position;
    return false;
  });
}

std::string Channels::read_line(int number, Where where) {
  std::string line;
  return std::string(read_line(number, line, where));
}

// The common case of reading a line: bytes from 0x20 up and the CR that ends them, all in the
// buffer with the byte after the CR, which tells whether an LF goes with it, so that nothing can
// fail. Anything else is left to the byte-by-byte way.
std::optional<std::string_view> Channels::whole_line_in_buffer(Channel& ch) {
  if (!ch.data_available || ch.position >= ch.count) return std::nullopt;
  const std::uint8_t* from = ch.data + ch.position;
  std::size_t n = printable_prefix(from, ch.count - ch.position);
  std::size_t after = ch.position + n + 1;  // behind the CR
  if (n == 0 || after >= ch.count || from[n] != kCR) return std::nullopt;
  if (ch.kind == Kind::file) {
    if (ch.data[after] == kLF) {
      ++after;
    } else if (ch.data[after] == kEndOfFileMark && !ch.character_device) {
      return std::nullopt;
    }
  }
  // Shorter than a buffer, so than a string's limit.
  ch.position = after;
  return std::string_view(reinterpret_cast<const char*>(from), n);
}

std::string_view Channels::read_line(int number, std::string& spare, Where where) {
  if (Channel* ch = open_for_reading(number); ch != nullptr) {
    if (std::optional<std::string_view> line = whole_line_in_buffer(*ch)) return *line;
  }
  std::string& line = spare;
  guarded(where, [&] {
    Channel& ch = reading_channel(number, err::input_past_end);
    std::optional<std::uint8_t> b = read_byte(ch);
    if (!b) throw Error(err::input_past_end);
    line.clear();
    read_rest_of_line(ch, line, b);
  });
  return line;
}

void Channels::read_rest_of_line(Channel& ch, std::string& line, std::optional<std::uint8_t> b) {
  auto keep = [&](const std::uint8_t* bytes, std::size_t n) {
    if (line.size() + n > kLongestLine) {
      throw Error(err::illegal_function_call).concerning(ch.canonical, "a line of 32,767 bytes or more");
    }
    line.append(reinterpret_cast<const char*>(bytes), n);
  };
  // The bytes that need a decision of their own (CR, LF, NUL, and in a file the end-of-file
  // mark) are all control bytes; the bytes before the next control byte are simply part of the
  // line, and any other control byte is kept as it is, on its own.
  bool after_lf = false;
  for (; b; b = read_byte(ch)) {
    if (*b == kCR && !after_lf) {
      if (ch.kind == Kind::file) {
        std::optional<std::uint8_t> next = read_byte(ch);
        if (next && *next != kLF) --ch.position;
      }
      break;
    }
    if (*b != 0) {
      after_lf = *b == kLF;
      keep(&*b, 1);
    }
    // The ordinary bytes that follow in the buffer are taken in one piece.
    std::size_t end = ch.position + printable_prefix(ch.data + ch.position, ch.count - ch.position);
    if (end > ch.position) {
      keep(ch.data + ch.position, end - ch.position);
      ch.position = end;
      after_lf = false;
    }
  }
}

}  // namespace quarn
