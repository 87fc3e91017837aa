// Copying lines from one channel to another and printing each: the lines that lie whole in the
// input's buffer and fit in the output's room take no request but the printer's, so that a
// number of them go together. The line that runs across the end of either buffer goes on its
// own between them, with the read and the write request that it needs made where reading and
// writing it by itself would make them. Text and line ends are then the same bytes in the
// input, the output and the printout.
#include <algorithm>
#include <cstring>

#include "channels/channels.h"
#include "channels/control_bytes.h"
#include "channels/guarded.h"
#include "channels/ordinary_lines.h"
#include "platform/dos_text.h"

namespace quarn {

std::size_t Channels::copy_lines(int from, int to, std::size_t most, const CopySites& sites) {
  Channel* in = open_for_reading(from);
  Channel* out = table_.numbered(to);
  const Channel* printer = table_[kPrinter].get();
  if (in == nullptr || in->kind != Kind::file || in->character_device || out == nullptr || !out->writing() ||
      out->kind != Kind::file || out->character_device || out->width != kUnlimitedWidth || printer == nullptr) {
    return 0;
  }
  std::size_t lines = 0;
  while (lines < most && in->data_available && printer_.column() == 0) {
    lines += copy_whole_lines(*in, *out, printer->handle, most - lines, sites.print);
    if (lines == most || !carry_line(*in, *out, to, printer->handle, sites)) break;
    ++lines;
  }
  return lines;
}

std::size_t Channels::copy_whole_lines(Channel& in, Channel& out, platform::Handle printer, std::size_t most,
                                       Where print_site) {
  const std::uint8_t* const start = in.data + in.position;
  const std::size_t room = out.buffer_size - out.position;
  const LineRun run = ordinary_lines(start, std::min(in.count - in.position, room), printer_.width(), most);
  if (run.lines == 0) return 0;

  const std::size_t bytes = run.bytes;
  const std::size_t in_position = in.position;
  const std::size_t out_position = out.position;
  std::memcpy(out.buffer.data() + out_position, start, bytes);
  in.position += bytes;
  out.position += bytes;
  std::size_t done = 0;
  try {
    guarded(print_site, [&] {
      current_ = kPrinter;
      printer_.put_lines(printer, start, bytes, done);
      current_ = -1;
    });
  } catch (...) {
    // The line of the failed byte was read and written; the lines after it were not.
    const void* lf = std::memchr(start + done, kLF, bytes - done);
    auto line_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - start) + 1;
    in.position = in_position + line_end;
    out.position = out_position + line_end;
    throw;
  }
  current_ = -1;
  return run.lines;
}

bool Channels::carry_line(Channel& in, Channel& out, int to, platform::Handle printer, const CopySites& sites) {
  // A line whose text begins as an ordinary line's does: whole in the input but too long for the
  // output's room, or running on past the input buffer's end.
  const std::uint8_t* const at = in.data + in.position;
  const std::size_t left = in.count - in.position;
  const std::size_t n = left == 0 ? 0 : printable_prefix(at, left);
  if (n == 0 || n >= printer_.width()) return false;
  CarriedLine line;
  if (n + 2 <= left && at[n] == kCR && at[n + 1] == kLF) {
    line = {.text = std::string_view(reinterpret_cast<const char*>(at), n), .line_end_follows = true};
    in.position += n + 2;
  } else if (n == left || (n + 1 == left && at[n] == kCR)) {
    line = read_across(in, n, sites.read);
  } else {
    return false;
  }
  // Written as write_line writes a line on a file channel whose lines are never broken: the
  // text, then the line end, through the buffer (in one piece where they stand together).
  const auto* text = reinterpret_cast<const std::uint8_t*>(line.text.data());
  guarded(sites.write, [&] {
    current_ = to;
    if (line.line_end_follows) {
      put_on_file(out, text, line.text.size() + 2);
    } else {
      put_on_file(out, text, line.text.size());
      put_on_file(out, kCRLF, 2);
    }
    current_ = -1;
  });
  // Printed as print_line prints a line of printable bytes that leaves room on the line.
  if (line.line_end_follows && line.text.size() < printer_.width()) {
    guarded(sites.print, [&] {
      current_ = kPrinter;
      std::size_t done = 0;
      printer_.put_lines(printer, text, line.text.size() + 2, done);
      current_ = -1;
    });
  } else {
    print_line(line.text, sites.print);
  }
  return true;
}

CarriedLine Channels::read_across(Channel& in, std::size_t n, Where where) {
  return guarded(where, [&]() -> CarriedLine {
    const bool text_at_end = in.position + n == in.count;
    carried_.start(in.data + in.position, n);
    in.position += n;
    // At the buffer's end, the request for the next: the same one that reading the line byte by
    // byte makes here.
    std::optional<std::uint8_t> b = read_byte(in);
    if (text_at_end && b) {
      // The common case: the rest of the text and CR LF at the start of the new buffer, which
      // are kept with the text so far.
      const std::uint8_t* rest = in.data;
      std::size_t m = printable_prefix(rest, in.count);
      if (m + 2 <= in.count && rest[m] == kCR && rest[m + 1] == kLF && carried_.takes(m)) {
        in.position = m + 2;
        return carried_.end_with(rest, m);
      }
    }
    std::string& line = carried_.any_line();
    read_rest_of_line(in, line, b);
    return {.text = line, .line_end_follows = false};
  });
}

}  // namespace quarn
