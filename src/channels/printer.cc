// The printer channel: "LPT1:", opened by the first print, one write request per byte, the line
// broken after the printer's width.
#include <algorithm>
#include <new>

#include "channels/channels.h"
#include "channels/dos_text.h"
#include "channels/control_bytes.h"
#include "channels/guarded.h"

namespace quarn {

void Channels::print_line(std::string_view text, Where where) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const Channel* ch = table_[kPrinter].get();
  if (ch == nullptr || printer_.column != 0 || text.size() >= printer_.width || !all_printable(bytes, text.size())) {
    print_line_by_steps(text, where);
    return;
  }
  // The common case: printable bytes that leave room on the line, then the line end.
  guarded(where, [&] {
    current_ = kPrinter;
    on_printer([&] {
      put_printable_run(ch->handle, bytes, text.size());
      put_line_end(ch->handle);
    });
    current_ = -1;
  });
}

void Channels::print_line_by_steps(std::string_view text, Where where) {
  guarded(where, [&] {
    if (!table_[kPrinter]) open_printer_channel();
    current_ = kPrinter;
    room_check(text.size());
    put_text(text);
    end_line();
    end_sequence();
  });
}

void Channels::open_printer_channel() {
  std::unique_ptr<Channel> ch;
  try {
    ch = std::make_unique<Channel>();
  } catch (const std::bad_alloc&) {
    throw Error(err::out_of_memory);
  }
  ch->number = kPrinter;
  ch->kind = Kind::lpt1;
  ch->mode = Mode::write;
  ch->width = printer_.width;
  ch->buffer_size = 0;
  platform::Handle handle;
  try {
    handle = os_.open_printer();
  } catch (const platform::Refusal&) {
    throw Error(err::device_unavailable);
  } catch (const platform::CriticalFailure&) {
    throw Error(err::device_unavailable);
  }
  std::uint16_t bits = 0;
  try {
    bits = os_.device_info(handle);
  } catch (...) {
  }
  if ((bits & platform::device_bits::character_device) == 0) {
    requests_.close_quietly(handle);
    throw Error(err::device_unavailable);
  }
  try {
    os_.set_device_info(handle, with_raw_mode(bits));
  } catch (...) {
  }
  // Whether the machine has the port or a network printer is the platform's own check: it hands
  // out a printer only where a print queue or the parallel port is there to take the bytes.
  ch->handle = handle;
  table_[kPrinter] = std::move(ch);
}

// The printer's answers become error numbers here; each byte is still a request of its own.
template <class Requests>
void Channels::on_printer(Requests&& requests) {
  try {
    requests();
  } catch (const platform::Refusal&) {
    throw Error(err::device_unavailable);
  } catch (const platform::CriticalFailure& c) {
    requests_.raise_critical(c, true);
  }
}

void Channels::put_on_printer(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
  on_printer([&] { put_printer_bytes(handle, bytes, n); });
}

void Channels::put_printer_bytes(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
  const std::uint8_t* const end = bytes + n;
  const std::uint8_t* at = bytes;
  while (at < end) {
    if (*at < kFirstPrintable) {
      if (*at == kCR && end - at >= 2 && at[1] == kLF) {
        put_line_end(handle);
        at += 2;
      } else {
        put_on_printer(handle, *at++);  // CR without LF, LF, backspace or another control byte
      }
      continue;
    }
    // The common case: printable bytes, each with room after it on the line. Their column count
    // and line break are settled for the whole run, and their requests made together.
    std::size_t room = printer_.column + 1 < printer_.width ? printer_.width - 1 - printer_.column : 0;
    std::size_t run = printable_prefix(at, std::min(static_cast<std::size_t>(end - at), room));
    if (run == 0) {
      put_on_printer(handle, *at++);  // the byte that fills the line
      continue;
    }
    put_printable_run(handle, at, run);
    at += run;
  }
}

// A run of printable bytes that all leave room on the line.
void Channels::put_printable_run(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
  if (n == 0) return;
  std::size_t done = 0;
  try {
    os_.write_each(handle, bytes, n, done);
  } catch (...) {
    // The bytes before the failed one went through every step; the failed byte was counted
    // before its request, and the flag is left as the byte before it left it.
    printer_.column = static_cast<std::uint8_t>(printer_.column + done + 1);
    if (done > 0) printer_.lf_sent = false;
    throw;
  }
  printer_.column = static_cast<std::uint8_t>(printer_.column + n);
  printer_.lf_sent = false;
}

// CR LF, the two bytes through the steps of putting bytes on the printer: the CR sets the column
// to 0 and is sent with an LF behind it; the LF that follows stands for that one and is not sent,
// and clears the flag that was set for it.
void Channels::put_line_end(platform::Handle handle) {
  printer_.column = 0;
  std::size_t done = 0;  // the CR's request and the LF's
  try {
    os_.write_each(handle, kCRLF, 2, done);
  } catch (...) {
    if (done > 0) printer_.lf_sent = false;  // as the CR left it
    throw;
  }
  printer_.lf_sent = false;
}

void Channels::put_on_printer(platform::Handle handle, std::uint8_t byte) {
  if (byte >= kFirstPrintable) {
    ++printer_.column;
  } else if (byte == kCR) {
    printer_.column = 0;
  } else if (byte == kBackspace && printer_.column > 0) {
    --printer_.column;
  }
  // The LF of a line end CR LF has already gone out behind the CR.
  if (!(byte == kLF && printer_.lf_sent)) send_to_printer(handle, byte);
  printer_.lf_sent = false;
  if (byte == kCR) {
    send_to_printer(handle, kLF);
    printer_.lf_sent = true;
  } else if (byte >= kFirstPrintable && printer_.column >= printer_.width) {
    // The line break: a CR put through the same steps, which sends CR LF.
    printer_.column = 0;
    send_to_printer(handle, kCR);
    send_to_printer(handle, kLF);
    printer_.lf_sent = true;
  }
}

void Channels::send_to_printer(platform::Handle handle, std::uint8_t byte) {
  os_.write(handle, &byte, 1);  // the count answered is not examined
}

}  // namespace quarn
