// The printer channel: "LPT1:", opened by the first print, one write request per byte, the line
// broken after the printer's width.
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
    printer_.put_line(ch->handle, bytes, text.size());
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

void Channels::finish_printing(Where where) {
  guarded(where, [&] {
    if (!table_[kPrinter]) return;
    platform::Handle handle = table_[kPrinter]->handle;
    table_[kPrinter].reset();
    if (current_ == kPrinter) current_ = -1;
    printer_.finish(handle);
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
  ch->handle = printer_.open_for_channel();
  table_[kPrinter] = std::move(ch);
}

}  // namespace quarn
