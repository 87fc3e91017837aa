// The printer channel: "LPT1:", opened by the first print, one write request per byte, the line
// broken after the printer's width.
#include <algorithm>
#include <new>

#include "channels/channels.h"
#include "channels/control_bytes.h"
#include "channels/guarded.h"

namespace quarn {

void Channels::print_line(std::string_view text, Where where) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const Channel* ch = table_[kPrinter].get();
  if (ch == nullptr || printer_.column() != 0 || text.size() >= printer_.width() ||
      !all_printable(bytes, text.size())) {
    print_line_by_steps(text, where);
    return;
  }
  // The common case: printable bytes that leave room on the line, then the line end.
  guarded(where, [&] {
    current_ = kPrinter;
    on_printer([&] {
      printer_.put_printable_run(ch->handle, bytes, text.size());
      printer_.put_line_end(ch->handle);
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
  ch->width = printer_.width();
  ch->buffer_size = 0;
  platform::Handle handle;
  try {
    handle = os_.open_printer();
  } catch (const platform::Refusal& r) {
    throw Error(err::device_unavailable).because(r.account());
  } catch (const platform::CriticalFailure& c) {
    throw Error(err::device_unavailable).because(c.account());
  }
  std::uint16_t bits = 0;
  try {
    bits = os_.device_info(handle);
  } catch (...) {
  }
  if ((bits & platform::device_bits::character_device) == 0) {
    requests_.close_quietly(handle);
    throw Error(err::device_unavailable).because({"", 0, "", "the printer is no character device"});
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

void Channels::put_on_printer(platform::Handle handle, const std::uint8_t* bytes, std::size_t n) {
  on_printer([&] { printer_.put(handle, bytes, n); });
}

}  // namespace quarn
