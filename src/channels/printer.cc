// The printer channel: "LPT1:", opened by the first print, one write request per byte, the line
// broken after the printer's width.
#include <new>

#include "channels/channels.h"
#include "channels/guarded.h"

namespace quarn {

namespace {
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr std::uint8_t kBackspace = 0x08;
}  // namespace

void Channels::print_line(std::string_view text, Where where) {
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
    close_quietly(handle);
    throw Error(err::device_unavailable);
  }
  try {
    os_.set_device_info(handle, static_cast<std::uint16_t>((bits | platform::device_bits::raw) & 0x00FF));
  } catch (...) {
  }
  // Whether the machine has the port or a network printer is the platform's own check: it hands
  // out a printer only where a print queue or the parallel port is there to take the bytes.
  ch->handle = handle;
  table_[kPrinter] = std::move(ch);
}

// The printer's answers become error numbers here, once for the whole text; each byte is still
// a request of its own.
void Channels::put_on_printer(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
  platform::Services& os = os_;
  const std::uint8_t* const end = bytes + n;
  const std::uint8_t* at = bytes;
  const std::uint8_t* run = nullptr;  // where the printable run under way began
  try {
    while (at < end) {
      // The common case: printable bytes, each with room after it on the line. Their column
      // count and line break are settled for the whole run.
      std::size_t room = printer_.column + 1 < printer_.width ? printer_.width - 1 - printer_.column : 0;
      const std::uint8_t* stop = static_cast<std::size_t>(end - at) < room ? end : at + room;
      run = at;
      for (; at < stop && *at >= 0x20; ++at) os.write(handle, at, 1);  // the count is not examined
      std::ptrdiff_t sent = at - run;
      run = nullptr;
      if (sent > 0) {
        printer_.column = static_cast<std::uint8_t>(printer_.column + sent);
        printer_.lf_sent = false;
      } else {
        put_on_printer(handle, *at++);  // a byte with rules of its own
      }
    }
  } catch (const platform::Refusal&) {
    counted_up_to_failure(run, at);
    throw Error(err::device_unavailable);
  } catch (const platform::CriticalFailure& c) {
    counted_up_to_failure(run, at);
    raise_critical(c, true);
  }
}

// The column counts the byte whose request failed, as if each byte had been counted before its
// request.
void Channels::counted_up_to_failure(const std::uint8_t* run, const std::uint8_t* failed) {
  if (run != nullptr) printer_.column = static_cast<std::uint8_t>(printer_.column + (failed - run) + 1);
}

void Channels::put_on_printer(platform::Handle handle, std::uint8_t byte) {
  if (byte >= 0x20) {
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
  } else if (byte >= 0x20 && printer_.column >= printer_.width) {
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
