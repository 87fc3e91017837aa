// Copying lines from one channel to another and printing each: the lines that lie whole in the
// input's buffer and fit in the output's room take no request but the printer's, so that a
// number of them go together. Text and line ends are then the same bytes in the input, the
// output and the printout.
#include <cstring>

#include "channels/channels.h"
#include "channels/control_bytes.h"
#include "channels/guarded.h"
#include "platform/dos_text.h"

namespace quarn {

std::size_t Channels::copy_lines(int from, int to, std::size_t most, Where print_site) {
  Channel* in = open_for_reading(from);
  Channel* out = table_.numbered(to);
  const Channel* printer = table_[kPrinter].get();
  if (in == nullptr || in->kind != Kind::file || in->character_device || !in->data_available || out == nullptr ||
      !out->writing() || out->kind != Kind::file || out->character_device || out->width != kUnlimitedWidth ||
      printer == nullptr || printer_.column() != 0) {
    return 0;
  }
  // Each line: bytes from 0x20 up, fewer than the printer's width, then CR LF, all of them in
  // the input's buffer and in the output's room. A file's end-of-file mark is a control byte,
  // so the lines stop before it.
  const std::uint8_t* const start = in->buffer.data() + in->position;
  const std::uint8_t* const end = in->buffer.data() + in->count;
  const std::size_t room = out->buffer_size - out->position;
  const std::size_t width = printer_.width();
  const std::uint8_t* at = start;
  std::size_t lines = 0;
  while (lines < most) {
    auto left = static_cast<std::size_t>(end - at);
    std::size_t n = printable_prefix(at, left);
    if (n == 0 || n >= width || n + 2 > left || at[n] != kCR || at[n + 1] != kLF ||
        static_cast<std::size_t>(at + n + 2 - start) > room) {
      break;
    }
    at += n + 2;
    ++lines;
  }
  if (lines == 0) return 0;

  auto bytes = static_cast<std::size_t>(at - start);
  const std::size_t in_position = in->position;
  const std::size_t out_position = out->position;
  std::memcpy(out->buffer.data() + out_position, start, bytes);
  in->position += bytes;
  out->position += bytes;
  std::size_t done = 0;
  try {
    guarded(print_site, [&] {
      current_ = kPrinter;
      on_printer([&] { printer_.put_lines(printer->handle, start, bytes, done); });
      current_ = -1;
    });
  } catch (...) {
    // The line of the failed byte was read and written; the lines after it were not.
    const void* lf = std::memchr(start + done, kLF, bytes - done);
    auto line_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - start) + 1;
    in->position = in_position + line_end;
    out->position = out_position + line_end;
    throw;
  }
  current_ = -1;
  return lines;
}

}  // namespace quarn
