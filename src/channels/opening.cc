// Opening a channel on a file or a device.
#include <algorithm>
#include <new>

#include "channels/canonical_name.h"
#include "channels/channels.h"
#include "channels/guarded.h"
#include "channels/open_handle.h"
#include "platform/dos_text.h"
#include "platform/services.h"

namespace quarn {

namespace {

constexpr std::size_t kTailLooked = 128;

// Tells whether a device can be opened in the mode. Printers, screen and console take write alone,
// so append is refused for them; the serial devices take all three modes. File and pipe are never
// accepted.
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

// opening_ keeps references to files, handles and requests_, so the services passed in must
// outlive this object.
Channels::Channels(platform::FileServices& files, platform::HandleServices& handles, platform::ConsoleServices& console,
                   platform::PrinterServices& printer)
    : files_(files),
      requests_(files, handles),
      opening_(files, handles, requests_),
      printer_(printer, handles, requests_),
      console_(console) {}

Channels::Channels(platform::Services& os) : Channels(os, os, os, os) {}

// Runs from the highest number down to the printer's, both included. discard must not let an
// exception out: one that left a destructor would end the program.
Channels::~Channels() {
  for (int n = ChannelTable::kHighest; n >= ChannelTable::kPrinter; --n) discard(n);
}

void Channels::open(std::string_view name, int number, int record_length, Mode mode, Where where) {
  guarded(where, [&] { open_channel(name, number, record_length, mode); });
}

void Channels::open_on(int number, platform::Handle handle, Mode mode, const std::string& canonical, Where where) {
  guarded(where, [&] {
    // Owned before the first check, so a bad or occupied number closes the caller's handle too.
    OpenHandle owned(requests_, handle);
    if (!ChannelTable::in_range(number) || number == 0) throw Error(err::bad_file_name_or_number);
    if (table_[number]) throw Error(err::file_already_open);
    // file_channel_on wraps the same handle in an owner of its own. Without this release, a
    // failure there would close the handle twice, and a success would close it under the new
    // channel.
    owned.release();
    try {
      file_channel_on(handle, canonical, number, kDefaultBufferSize, mode, false);
    } catch (Error& e) {
      // A handle may come without a name; the error then names no file.
      if (!canonical.empty()) e.concerning(canonical);
      throw;
    }
  });
}

void Channels::probe_open(std::string_view name, Mode mode, Where where) {
  guarded(where, [&] {
    if (name.empty()) throw Error(err::bad_file_name_or_number);
    // A device is checked by its form and mode alone: nothing asks the system whether it is there,
    // so open may still fail with device_unavailable.
    if (std::optional<Kind> device = device_form(name)) {
      if (*device == Kind::pipe) throw Error(err::feature_removed).because({"", 0, "", "the PIPE: device is no more"});
      if (!accepts(*device, mode)) {
        throw Error(err::bad_file_mode).because({"", 0, "", "a device that cannot be opened so"});
      }
      return;
    }
    CanonicalName canonical = canonical_name(files_, name);
    if (canonical.pattern) throw Error(err::bad_file_name).because({"", 0, "", "a pattern, not a file name"});
    try {
      // Any open channel on the file stands in the way of writing or appending; for reading, only
      // one that writes does.
      auto conflicts = [&](const Channel& other) { return mode != Mode::read || other.writing(); };
      if (table_.find_file(canonical.name, conflicts) != nullptr) {
        throw Error(err::file_already_open)
            .concerning(canonical.name, "the run has it open already, as another of its files");
      }
      opening_.probe(canonical.name, mode);
    } catch (Error& e) {
      e.concerning(canonical.name);
      throw;
    }
  });
}

std::string Channels::canonical(std::string_view name, Where where) {
  return guarded(where, [&] { return canonical_name(files_, name).name; });
}

// A number with no channel gives a default FileId rather than an error.
platform::FileId Channels::file_id(int number) const {
  const Channel* ch = channel(number);
  return ch == nullptr ? platform::FileId{} : ch->id;
}

platform::Handle Channels::handle(int number) const {
  const Channel* ch = channel(number);
  return ch == nullptr ? -1 : ch->handle;
}

// Two failures are kept apart: no channel on the number is a bad number, while a channel on a
// device is a bad mode.
Channel& Channels::file_channel(int number) {
  Channel* found = table_.numbered(number);
  if (found == nullptr) throw Error(err::bad_file_name_or_number);
  if (found->kind != Kind::file) throw Error(err::bad_file_mode);
  return *found;
}

void Channels::open_channel(std::string_view name, int number, int record_length, Mode mode) {
  // The order of these checks decides which error is raised when several apply. The name is
  // examined before number 0 is refused, so a pattern given with number 0 raises bad_file_name.
  // All of them come before the opening, which may make a file.
  if (!ChannelTable::in_range(number)) throw Error(err::bad_file_name_or_number);
  if (name.empty()) throw Error(err::bad_file_name_or_number);
  std::optional<Kind> device = device_form(name);
  CanonicalName canonical;
  if (!device) {
    canonical = canonical_name(files_, name);
    if (canonical.pattern) throw Error(err::bad_file_name).because({"", 0, "", "a pattern, not a file name"});
  }
  if (number == 0) throw Error(err::bad_file_name_or_number);
  if (table_[number]) throw Error(err::file_already_open);
  std::size_t buffer_size = kDefaultBufferSize;
  // Any length but the default must be positive and becomes the buffer's size: 300 gives 300
  // bytes, while -1 is an illegal function call. For a device the length is checked all the same,
  // but the buffer holds one byte.
  if (record_length != kDefaultRecordLength) {
    if (record_length <= 0) throw Error(err::illegal_function_call);
    buffer_size = static_cast<std::size_t>(record_length);
  }

  if (device) {
    open_device_channel(number, *device, mode);
  } else {
    try {
      open_file_channel(canonical.name, number, buffer_size, mode);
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
    // Turned into out_of_memory here; left alone, the bad_alloc would reach located and come out
    // as out_of_string_space.
    throw Error(err::out_of_memory);
  }
  ch->number = number;
  // A device has no end to look for, so appending is plain writing. Of the devices, accepts lets
  // only the serial ones get here with append.
  ch->mode = mode == Mode::append ? Mode::write : mode;
  ch->kind = device;
  ch->size_buffer(1);
  // The channel enters the table after its device is open, so a failure leaves the number free.
  open_device(*ch);
  table_[number] = std::move(ch);
}

void Channels::open_file_channel(const std::string& canonical, int number, std::size_t buffer_size, Mode mode) {
  // A file is open for reading on any number of channels, or on one channel otherwise.
  auto conflicts = [&](const Channel& other) { return mode != Mode::read || other.writing(); };
  // Looked up before the opening, so that a conflict found by name neither opens nor makes a file.
  if (table_.find_file(canonical, conflicts) != nullptr) {
    throw Error(err::file_already_open).concerning(canonical, "the run has it open already, as another of its files");
  }
  bool made = false;
  platform::Handle handle = opening_.open(canonical, mode, made);
  file_channel_on(handle, canonical, number, buffer_size, mode, made);
}

void Channels::file_channel_on(platform::Handle opened, const std::string& canonical, int number,
                               std::size_t buffer_size, Mode mode, bool made) {
  // Takes the handle over at once: a throw from any step before the release closes it.
  OpenHandle handle(requests_, opened);
  auto conflicts = [&](const Channel& other) { return mode != Mode::read || other.writing(); };
  // Repeated for open_on, which comes here without the check by name. An empty name is skipped and
  // left to the check by file id.
  if (!canonical.empty() && table_.find_file(canonical, conflicts) != nullptr) {
    throw Error(err::file_already_open).concerning(canonical, "the run has it open already, as another of its files");
  }
  // Two names of one file (a link) conflict as one name does.
  platform::FileId id = requests_.file_id(handle.get());
  // The id is read from the open handle, so this check cannot come earlier. Example: a file is
  // being read on channel 1 and a link to it is opened for writing on channel 2; the names differ,
  // the ids agree, and the second opening fails.
  if (table_.find_same_file(id, conflicts) != nullptr) {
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
    throw Error(err::out_of_memory);
  }
  ch->number = number;
  ch->mode = mode;
  ch->handle = handle.get();
  ch->made = made;

  std::uint16_t bits = opening_.device_bits(handle.get());
  // A name without a device form can still turn out to be a character device. It is then handled
  // byte by byte, whatever buffer size was asked for, and appending becomes writing.
  if (bits & platform::device_bits::character_device) {
    ch->character_device = true;
    ch->device_bits = bits;
    opening_.set_raw_mode(handle.get(), bits, canonical);
    ch->size_buffer(1);
    if (ch->mode == Mode::append) ch->mode = Mode::write;
  } else if (mode == Mode::write) {
    // Opening does not shorten the file; the flag records that the cut is still to be made.
    ch->truncate_pending = true;
  } else if (mode == Mode::append) {
    // Needs the channel's handle and buffer, both set above, because it reads the file's tail
    // through them.
    append_positioning(*ch);
  }
  // Released after the last step that can fail. Earlier, a throw from append_positioning would
  // leave the handle without an owner; left out, the handle would be closed on return while the
  // channel still used it.
  handle.release();  // the channel's from here on
  table_[number] = std::move(ch);
}

// Writing starts at the first end-of-file mark among the last 128 bytes, or at the end. The
// bytes from there to the end are kept: they are what appending may write over.
void Channels::append_positioning(Channel& ch) {
  auto seek = [&](platform::Origin origin, std::uint32_t offset) { return requests_.seek(ch.handle, origin, offset); };
  // Seeking to the end gives the size. For an empty file nothing is read and writing starts at 0.
  std::uint32_t size = seek(platform::Origin::end, 0);
  std::uint32_t p = 0;
  if (size != 0) {
    // A file of 1000 bytes is looked at from 872, one of 128 bytes or fewer from 0. The test keeps
    // the unsigned subtraction from wrapping.
    std::uint32_t first = size >= kTailLooked ? size - static_cast<std::uint32_t>(kTailLooked) : 0;
    p = first;
    // p stops at the first mark, or at the file's end when no byte is left. With 1000 bytes and a
    // mark at 990, p goes from 872 to 990.
    for (;;) {
      seek(platform::Origin::start, p);
      std::optional<std::uint8_t> b = read_byte(ch);
      if (!b || *b == kEndOfFileMark) break;
      ++p;
    }
    // The buffer holds what the first read gave from `first` on.
    std::size_t from = p - first;
    // In that example from is 118, and with 128 bytes in the buffer the last 10, mark included,
    // are kept. Without a mark from reaches 128 and nothing is kept.
    if (from < ch.count)
      ch.overwritable.assign(ch.buffer.begin() + static_cast<std::ptrdiff_t>(from),
                             ch.buffer.begin() + static_cast<std::ptrdiff_t>(ch.count));
    // Reading has moved the file's position past p; writing has to start there.
    seek(platform::Origin::start, p);
  }
  ch.size_at_open = size;
  ch.append_start = p;
  // Empties the buffer, so the bytes read in the search are not taken for the channel's own data.
  ch.position = 0;
  ch.count = 0;
}

// Device names reach the system as its own device names; the screen and the console need no
// handle.
void Channels::open_device(Channel& ch) {
  switch (ch.kind) {
    // Capped at kUnlimitedWidth before the cast, so that a wide console does not wrap round in the
    // byte that holds the width.
    case Kind::scrn: ch.width = static_cast<std::uint8_t>(std::min(console_.columns(), int{kUnlimitedWidth})); return;
    case Kind::cons: return;
    case Kind::lpt1:
    case Kind::lpt2:
    case Kind::lpt3:
      ch.width = printer_.width();
      ch.handle = printer_.open();
      return;
    default: break;
  }
  // Only the keyboard and the two serial devices come this far: accepts has turned file and pipe
  // away, and the other kinds returned above.
  const char* host = ch.kind == Kind::kybd ? "C:\\CON" : ch.kind == Kind::com1 ? "C:\\COM1" : "C:\\COM2";
  ch.handle = opening_.open_device(host, ch.mode);
  ch.character_device = true;
}

}  // namespace quarn
