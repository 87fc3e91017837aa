// One open channel: what it was opened as and what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_id.h"
#include "platform/handle.h"

namespace quarn {

enum class Mode : std::uint8_t { read = 1, write = 2, append = 8 };

// The record length that asks for no record length of its own: the channel gets the
// kDefaultBufferSize-byte buffer.
inline constexpr int kDefaultRecordLength = -1;
inline constexpr std::size_t kDefaultBufferSize = 512;
// The width of a channel whose lines are never broken.
inline constexpr std::uint8_t kUnlimitedWidth = 255;

// The device word as set_device_info takes it, raw mode set: its low byte only, the high byte
// being the system's own.
inline std::uint16_t with_raw_mode(std::uint16_t bits) {
  constexpr std::uint16_t kSettableBits = 0x00FF;
  return static_cast<std::uint16_t>((bits | platform::device_bits::raw) & kSettableBits);
}

// file: everything opened through the operating system, character devices included. The others
// are the device names of the device form ("LPT1:").
enum class Kind : std::uint8_t { file, kybd, scrn, cons, com1, com2, lpt1, lpt2, lpt3, pipe };

struct Channel {
  int number = 0;
  Mode mode = Mode::read;
  Kind kind = Kind::file;
  platform::Handle handle = -1;
  std::uint8_t width = kUnlimitedWidth;
  std::uint8_t column = 0;

  bool data_available = true;
  bool character_device = false;
  bool truncate_pending = false;
  std::uint16_t device_bits = 0;  // as the system reported them, for a character device

  std::size_t buffer_size = kDefaultBufferSize;
  std::size_t count = 0;     // reading: the bytes read, at `data`
  std::size_t position = 0;  // reading: next byte; writing: bytes held
  std::vector<std::uint8_t> buffer;
  // Reading: where the `count` bytes are, the buffer or the system's own memory, which stays as
  // it is until the handle is next read, moved or closed.
  const std::uint8_t* data = nullptr;
  std::string canonical;
  platform::FileId id;  // which file it is, for the conflicts that names cannot show (links)

  // An append channel on a file: where its writing started and the bytes that it may write
  // over, so that the file can be put back as it was found.
  std::uint32_t size_at_open = 0;
  std::uint32_t append_start = 0;
  std::string overwritable;
  bool written_out = false;  // whether any write request has reached the file
  bool made = false;         // the opening made the file: it was not there before

  void size_buffer(std::size_t n) {
    buffer_size = n;
    buffer.resize(n);
  }

  bool writing() const { return mode == Mode::write || mode == Mode::append; }
  bool console_output() const { return character_device && (device_bits & platform::device_bits::console_output) != 0; }
};

}  // namespace quarn
