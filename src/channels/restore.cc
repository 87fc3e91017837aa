// Putting an appended file back as it was found.
#include "channels/channels.h"
#include "channels/guarded.h"

namespace quarn {

std::optional<AppendSnapshot> Channels::snapshot(int number) const {
  const Channel* ch = channel(number);
  if (ch == nullptr || ch->kind != Kind::file || ch->character_device || ch->mode != Mode::append) {
    return std::nullopt;
  }
  return AppendSnapshot{ch->canonical, ch->size_at_open, ch->append_start, ch->overwritable};
}

void Channels::put_back(const AppendSnapshot& snapshot, Where where) {
  guarded(where, [&] {
    platform::Handle handle = -1;
    bool own = false;
    for (auto& ch : table_) {
      if (!ch || ch->kind != Kind::file || ch->canonical != snapshot.canonical || !ch->writing()) continue;
      // What the channel still holds never reaches the file.
      ch->position = 0;
      ch->truncate_pending = false;
      if (!ch->written_out) return;
      handle = ch->handle;
    }
    if (handle < 0) {
      try {
        handle = os_.open(snapshot.canonical, platform::Access::read_write);
      } catch (const platform::Refusal& r) {
        switch (r.code()) {
          case platform::refusal::path_not_found: throw Error(err::path_not_found);
          case platform::refusal::file_not_found: throw Error(err::file_not_found);
          case platform::refusal::access_denied: throw Error(sharing_rule());
          default: throw Error(err::path_file_access_error);
        }
      } catch (const platform::CriticalFailure& c) {
        raise_critical(c);
      }
      own = true;
    }
    auto release = [&] {
      if (!own) return;
      own = false;
      os_.close(handle);
    };
    try {
      try {
        os_.seek(handle, platform::Origin::start, static_cast<std::int32_t>(snapshot.start));
      } catch (const platform::Refusal&) {
        throw Error(err::bad_record_number);
      }
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(snapshot.overwritable.data());
      std::size_t n = snapshot.overwritable.size();
      if (n > 0 && os_.write(handle, bytes, n) != n) throw Error(err::disk_full);
      os_.write(handle, nullptr, 0);  // cut the file where it ended
      release();
    } catch (const platform::Refusal&) {
      if (own) try { os_.close(handle); } catch (...) {}
      throw Error(err::path_file_access_error);
    } catch (const platform::CriticalFailure& c) {
      if (own) try { os_.close(handle); } catch (...) {}
      raise_critical(c);
    } catch (...) {
      if (own) try { os_.close(handle); } catch (...) {}
      throw;
    }
  });
}

}  // namespace quarn
