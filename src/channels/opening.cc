// Opening a channel on a file or a device.
#include <new>

#include "channels/canonical_name.h"
#include "channels/channels.h"
#include "channels/guarded.h"
#include "platform/dos_text.h"

namespace quarn {

namespace {

using platform::Access;
using platform::CriticalFailure;
using platform::Refusal;
namespace refusal = platform::refusal;

constexpr std::size_t kTailLooked = 128;

Access access_for(Mode mode) {
  switch (mode) {
    case Mode::read: return Access::read;
    case Mode::write: return Access::write;
    case Mode::append: return Access::read_write;
  }
  return Access::read;
}

bool accepts(Kind kind, Mode mode) {
  switch (kind) {
    case Kind::kybd: return mode == Mode::read;
    case Kind::scrn:
    case Kind::cons:
    case Kind::lpt1:
    case Kind::lpt2:
    case Kind::lpt3: return mode == Mode::write;
    case Kind::com1:
    case Kind::com2: return true;
    case Kind::file:
    case Kind::pipe: return false;
  }
  return false;
}

}  // namespace

Channels::Channels(platform::Services& os) : os_(os), requests_(os), printer_(os) {}

Channels::~Channels() {
  for (int n = ChannelTable::kHighest; n >= ChannelTable::kPrinter; --n) discard(n);
}

void Channels::open(std::string_view name, int number, int record_length, Mode mode, Where where) {
  guarded(where, [&] { open_channel(name, number, record_length, mode); });
}

void Channels::open_report(std::string_view name, std::string_view left, int number, Where where) {
  guarded(where, [&] {
    std::string earlier = left.empty() ? std::string() : canonical_name(os_, left).name;
    open_channel(name, number, kDefaultRecordLength, Mode::read, earlier);
  });
}

void Channels::open_held(std::string_view name, int number, Where where) {
  guarded(where, [&] { open_channel(name, number, kDefaultRecordLength, Mode::append, std::nullopt, true); });
}

void Channels::open_channel(std::string_view name, int number, int record_length, Mode mode,
                            const std::optional<std::string>& left, bool hold) {
  if (!ChannelTable::in_range(number)) throw Error(err::bad_file_name_or_number);
  if (name.empty()) throw Error(err::bad_file_name_or_number);
  std::optional<Kind> device = device_form(name);
  CanonicalName canonical;
  if (!device) {
    canonical = canonical_name(os_, name);
    if (canonical.pattern) throw Error(err::bad_file_name).because({"", 0, "", "a pattern, not a file name"});
  }
  if (number == 0) throw Error(err::bad_file_name_or_number);
  if (table_[number]) throw Error(err::file_already_open);
  std::size_t buffer_size = kDefaultBufferSize;
  if (record_length != kDefaultRecordLength) {
    if (record_length <= 0) throw Error(err::illegal_function_call);
    buffer_size = static_cast<std::size_t>(record_length);
  }

  if (device) {
    if (left) throw Error(err::bad_file_mode);  // a report is a file
    open_device_channel(number, *device, mode);
  } else {
    try {
      open_file_channel(canonical.name, number, buffer_size, mode, left, hold);
    } catch (Error& e) {
      e.concerning(canonical.name);  // the host's name for it, where the host named none
      throw;
    }
  }
}

void Channels::open_device_channel(int number, Kind device, Mode mode) {
  if (device == Kind::pipe) throw Error(err::feature_removed).because({"", 0, "", "the PIPE: device is no more"});
  if (!accepts(device, mode)) {
    throw Error(err::bad_file_mode).because({"", 0, "", "a device that cannot be opened so"});
  }
  std::unique_ptr<Channel> ch;
  try {
    ch = std::make_unique<Channel>();
  } catch (const std::bad_alloc&) {
    throw Error(err::out_of_memory);
  }
  ch->number = number;
  ch->mode = mode == Mode::append ? Mode::write : mode;
  ch->kind = device;
  ch->size_buffer(1);
  open_device(*ch);
  table_[number] = std::move(ch);
}

void Channels::open_file_channel(const std::string& canonical, int number, std::size_t buffer_size, Mode mode,
                                 const std::optional<std::string>& left, bool hold) {
  // A file is open for reading on any number of channels, or on one channel otherwise.
  auto conflicts = [&](const Channel& other) { return mode != Mode::read || other.writing(); };
  if (table_.find_file(canonical, conflicts) != nullptr) {
    throw Error(err::file_already_open).concerning(canonical, "the run has it open already, as another of its files");
  }

  bool made = false;
  platform::Handle handle = open_file(canonical, mode, left, made);
  // Two names of one file (a link) conflict as one name does.
  platform::FileId id;
  try {
    id = requests_.file_id(handle);
  } catch (...) {
    requests_.close_quietly(handle);
    throw;
  }
  if (table_.find_same_file(id, conflicts) != nullptr) {
    requests_.close_quietly(handle);
    throw Error(err::file_already_open)
        .concerning(canonical, "another name of a file that the run has open already, as another of its files");
  }
  std::unique_ptr<Channel> ch;
  try {
    ch = std::make_unique<Channel>();
    ch->size_buffer(buffer_size);
    ch->canonical = canonical;
    ch->id = id;
  } catch (const std::bad_alloc&) {
    requests_.close_quietly(handle);
    throw Error(err::out_of_memory);
  }
  ch->number = number;
  ch->mode = mode;
  ch->handle = handle;
  ch->made = made;

  std::uint16_t bits = 0;
  try {
    bits = os_.device_info(handle);
  } catch (const Refusal&) {
  } catch (const CriticalFailure&) {
  }
  if (bits & platform::device_bits::character_device) {
    ch->character_device = true;
    ch->device_bits = bits;
    try {
      os_.set_device_info(handle, with_raw_mode(bits));
    } catch (...) {
      requests_.close_quietly(handle);
      throw Error(err::device_io_error).concerning(canonical, "the device refused raw mode");
    }
    ch->size_buffer(1);
    if (ch->mode == Mode::append) ch->mode = Mode::write;
  } else if (mode == Mode::write) {
    ch->truncate_pending = true;
  } else if (mode == Mode::append) {
    try {
      if (hold) on_board([&] { os_.lock_file(handle); });
      append_positioning(*ch);
    } catch (...) {
      requests_.close_quietly(handle);
      throw;
    }
  }
  table_[number] = std::move(ch);
}

platform::Handle Channels::open_file(const std::string& canonical, Mode mode, const std::optional<std::string>& left,
                                     bool& made) {
  try {
    return left ? os_.open_report(canonical, *left) : os_.open(canonical, access_for(mode));
  } catch (const Refusal& r) {
    try {
      return after_refusal(canonical, mode, r.code(), made);
    } catch (Error& e) {
      if (e.account().call.empty() && e.account().reason.empty()) e.because(r.account());
      throw;
    }
  } catch (const CriticalFailure& c) {
    requests_.raise_critical(c);
  }
}

platform::Handle Channels::after_refusal(const std::string& canonical, Mode mode, std::uint8_t code, bool& made) {
  switch (code) {
    case refusal::path_not_found: throw Error(err::path_not_found);
    case refusal::too_many_open_files: throw Error(err::too_many_files);
    case refusal::file_not_found:
      if (mode == Mode::read) throw Error(err::file_not_found);
      return create_file(canonical, mode, made);
    case refusal::access_denied:
      if (mode != Mode::append) throw Error(requests_.sharing_rule());
      // Appending needs to read the file: one that opens only for writing is refused.
      try {
        requests_.close_quietly(os_.open(canonical, Access::write));
        throw Error(err::path_file_access_error).concerning(canonical, "it can be written but not read");
      } catch (const Refusal& again) {
        if (again.code() == refusal::access_denied) throw Error(requests_.sharing_rule()).because(again.account());
        return after_refusal(canonical, mode, again.code(), made);
      } catch (const CriticalFailure& c) {
        requests_.raise_critical(c);
      }
    default:
      throw Error(mode == Mode::read    ? err::file_not_found
                  : mode == Mode::write ? err::too_many_files
                                        : err::path_file_access_error);
  }
}

platform::Handle Channels::create_file(const std::string& canonical, Mode mode, bool& made) {
  std::uint16_t other = mode == Mode::write ? err::too_many_files : err::path_file_access_error;
  try {
    platform::Handle created = os_.create(canonical);
    made = true;
    os_.close(created);
  } catch (const Refusal& r) {
    if (r.code() == refusal::access_denied) {
      throw Error(requests_.create_refused()).because(r.account());
    }
    throw Error(r.code() == refusal::file_not_found ? err::file_not_found : other).because(r.account());
  } catch (const CriticalFailure& c) {
    requests_.raise_critical(c);
  }
  try {
    return os_.open(canonical, access_for(mode));
  } catch (const Refusal& r) {
    try {
      if (r.code() == refusal::access_denied) return after_refusal(canonical, mode, r.code(), made);
      throw Error(r.code() == refusal::file_not_found ? err::file_not_found : other);
    } catch (Error& e) {
      if (e.account().call.empty() && e.account().reason.empty()) e.because(r.account());
      throw;
    }
  } catch (const CriticalFailure& c) {
    requests_.raise_critical(c);
  }
}

// Writing starts at the first end-of-file mark among the last 128 bytes, or at the end. The
// bytes from there to the end are kept: they are what appending may write over.
void Channels::append_positioning(Channel& ch) {
  auto seek = [&](platform::Origin origin, std::uint32_t offset) { return requests_.seek(ch.handle, origin, offset); };
  std::uint32_t size = seek(platform::Origin::end, 0);
  std::uint32_t p = 0;
  if (size != 0) {
    std::uint32_t first = size >= kTailLooked ? size - static_cast<std::uint32_t>(kTailLooked) : 0;
    p = first;
    for (;;) {
      seek(platform::Origin::start, p);
      std::optional<std::uint8_t> b = read_byte(ch);
      if (!b || *b == kEndOfFileMark) break;
      ++p;
    }
    // The buffer holds what the first read gave from `first` on.
    std::size_t from = p - first;
    if (from < ch.count)
      ch.overwritable.assign(ch.buffer.begin() + static_cast<std::ptrdiff_t>(from),
                             ch.buffer.begin() + static_cast<std::ptrdiff_t>(ch.count));
    seek(platform::Origin::start, p);
  }
  ch.size_at_open = size;
  ch.append_start = p;
  ch.position = 0;
  ch.count = 0;
}

// Device names reach the system as its own device names; the screen and the console need no
// handle.
void Channels::open_device(Channel& ch) {
  switch (ch.kind) {
    case Kind::scrn: ch.width = static_cast<std::uint8_t>(std::min(os_.screen_columns(), 255)); return;
    case Kind::cons: return;
    case Kind::lpt1:
    case Kind::lpt2:
    case Kind::lpt3:
      ch.width = printer_.width();
      try {
        ch.handle = os_.open_printer();
      } catch (const Refusal& r) {
        throw Error(err::device_unavailable).because(r.account());
      } catch (const CriticalFailure& c) {
        throw Error(err::device_unavailable).because(c.account());
      }
      return;
    default: break;
  }
  const char* host = ch.kind == Kind::kybd ? "C:\\CON" : ch.kind == Kind::com1 ? "C:\\COM1" : "C:\\COM2";
  try {
    ch.handle = os_.open(host, access_for(ch.mode));
  } catch (const Refusal& r) {
    throw Error(err::device_unavailable).because(r.account());
  } catch (const CriticalFailure& c) {
    throw Error(err::device_unavailable).because(c.account());
  }
  ch.character_device = true;
}

}  // namespace quarn
