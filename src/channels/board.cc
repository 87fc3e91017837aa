// The live board: the run's hold on its board directory and on the pending report, the
// directories made durable, which file a channel is on, and the end of the report confirmed.
#include "channels/canonical_name.h"
#include "channels/channels.h"
#include "channels/guarded.h"
#include "platform/dos_text.h"

namespace quarn {

namespace {

// Shared by both checks in confirm_end, so the error reads the same whether the stray byte was
// already buffered or came from a later read.
constexpr char kPastTheMark[] = "more than end-of-file marks after its end-of-file mark";

// Stops at the first byte that is no mark; for n == 0 it answers true.
bool only_marks(const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != kEndOfFileMark) return false;
  }
  return true;
}
}  // namespace

// Hands back the name alone: the pattern flag is dropped, so a name with "*" or "?" passes here
// without a sign.
std::string Channels::canonical(std::string_view name, Where where) {
  return guarded(where, [&] { return canonical_name(os_, name).name; });
}

// Does not throw: a number with no open channel gets a default FileId.
platform::FileId Channels::file_id(int number) const {
  const Channel* ch = channel(number);
  return ch == nullptr ? platform::FileId{} : ch->id;
}

// The pattern of the board requests here: the system's refusal or critical failure is caught
// inside guarded and handed to requests_ to be raised as an error located at `where`.
void Channels::lock_board(Where where) {
  guarded(where, [&] {
    try {
      os_.lock_board();
    } catch (const platform::Refusal& r) {
      requests_.refuse_on_board(r);
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
  });
}

// Swallows whatever the system throws, since an exception leaving a noexcept function would end
// the program.
void Channels::release_board() noexcept {
  try {
    os_.release_board();
  } catch (...) {
  }
}

// The channel must be a file open for reading. Number 0, the printer's, counts as not open because
// numbered() hides it. Both names are made canonical before the request, so a bad one fails with
// nothing asked of the system.
void Channels::take_report(int number, std::string_view name, std::string_view private_name, Where where) {
  guarded(where, [&] {
    Channel* found = table_.numbered(number);
    if (found == nullptr) throw Error(err::bad_file_name_or_number);
    Channel& ch = *found;
    if (ch.kind != Kind::file || ch.writing()) throw Error(err::bad_file_mode);
    std::string from = canonical_name(os_, name).name;
    std::string to = canonical_name(os_, private_name).name;
    try {
      os_.take_report(ch.handle, from, to);
    } catch (const platform::Refusal& r) {
      // Tested before the refusal is translated: with a stop requested, the caller gets the stop
      // and not a board error.
      if (os_.stop_requested()) throw Error::stop();
      requests_.refuse_on_board(r);
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
  });
}

void Channels::drop_report(std::string_view journal, Where where) {
  guarded(where, [&] {
    // An empty journal name has to skip canonical_name, which would turn it into the current
    // directory's path.
    std::string canonical = journal.empty() ? std::string() : canonical_name(os_, journal).name;
    try {
      os_.drop_report(canonical);
    } catch (const platform::Refusal& r) {
      requests_.refuse_on_board(r);
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
  });
}

void Channels::return_report() noexcept {
  try {
    os_.return_report();
  } catch (...) {
  }
}

void Channels::sync_directory(std::string_view name, Where where) {
  guarded(where, [&] {
    std::string canonical = canonical_name(os_, name).name;
    try {
      os_.sync_directory(canonical);
    } catch (const platform::Refusal& r) {
      requests_.refuse_on_board(r);
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
  });
}

void Channels::keep_journal(std::string_view name, const std::string& bytes, Where where) {
  guarded(where, [&] {
    std::string canonical = canonical_name(os_, name).name;
    std::size_t taken = 0;
    try {
      // Answers how many bytes were taken, which may be fewer than given without any exception.
      taken = os_.keep_journal(canonical, bytes);
    } catch (const platform::Refusal& r) {
      requests_.refuse_on_board(r);
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
    // With 300 of 512 bytes taken, this raises disk full under the canonical name.
    if (taken != bytes.size()) throw Error(err::disk_full).concerning(canonical, "the disk took only part of it");
  });
}

// An empty optional from the system passes through unchanged. Both handlers must throw, as no
// return follows them.
std::optional<std::string> Channels::read_journal(std::string_view name, Where where) {
  return guarded(where, [&]() -> std::optional<std::string> {
    std::string canonical = canonical_name(os_, name).name;
    try {
      return os_.read_journal(canonical);
    } catch (const platform::Refusal& r) {
      requests_.refuse_on_board(r);
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
  });
}

void Channels::drop_journal(std::string_view name, Where where) {
  guarded(where, [&] {
    std::string canonical = canonical_name(os_, name).name;
    try {
      os_.drop_journal(canonical);
    } catch (const platform::Refusal& r) {
      requests_.refuse_on_board(r);
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
  });
}

void Channels::confirm_end(int number, Where where) {
  guarded(where, [&] {
    Channel& ch = reading_channel(number, err::bad_file_mode);
    // Nothing to confirm for a device, for a channel not yet read to its end, or when no byte is
    // left in the buffer.
    if (ch.character_device || ch.data_available || ch.position >= ch.count) return;
    // Reading stopped at an end-of-file mark, which is the next byte: what follows it is read
    // here, straight from the file.
    if (!only_marks(ch.data + ch.position, ch.count - ch.position)) {
      // The bytes checked begin with the mark itself: at position 500 of 512, twelve are looked
      // at. This has to precede the next read, after which `data` may no longer hold if it points
      // into the system's memory.
      throw Error(err::input_past_end).concerning(ch.canonical, kPastTheMark);
    }
    // Counts the checked bytes as consumed before reading on, so a read that throws leaves none of
    // them to be delivered.
    ch.position = ch.count;
    for (;;) {
      std::size_t got = naming(ch, [&] { return requests_.read(ch.handle, ch.buffer.data(), ch.buffer_size, false); });
      // `data` may have pointed into the system's memory until now; the new bytes are in the
      // channel's own buffer.
      ch.data = ch.buffer.data();
      ch.count = got;
      // Position equals count after each pass, so the channel never offers these bytes as input.
      // Only a read of 0 bytes ends the loop well.
      ch.position = got;
      if (got == 0) return;
      if (!only_marks(ch.buffer.data(), got)) throw Error(err::input_past_end).concerning(ch.canonical, kPastTheMark);
    }
  });
}

}  // namespace quarn
