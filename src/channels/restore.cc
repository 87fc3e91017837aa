// Putting an appended file back as it was found.
#include "channels/channels.h"
#include "channels/guarded.h"

namespace quarn {

std::optional<AppendSnapshot> Channels::snapshot(int number) const {
  const Channel* ch = channel(number);
  if (ch == nullptr || ch->kind != Kind::file || ch->character_device || ch->mode != Mode::append) {
    return std::nullopt;
  }
  return AppendSnapshot{ch->canonical, ch->size_at_open, ch->append_start, ch->overwritable, ch->id, ch->made};
}

void Channels::remove_if_made_empty(const AppendSnapshot& snapshot) noexcept {
  if (!snapshot.made || table_.find_file(snapshot.canonical) != nullptr) return;
  try {
    platform::Look now = os_.look(snapshot.canonical);
    // Only the very file that was made: the name may stand for another file by now.
    bool same = now.id.device == snapshot.id.device && now.id.inode == snapshot.id.inode;
    if (now.kind == platform::Look::Kind::file && now.size == 0 && snapshot.id.known() && same) {
      os_.remove(snapshot.canonical);
    }
  } catch (...) {
  }
}

void Channels::write_back(platform::Handle handle, bool device, const AppendSnapshot& snapshot) {
  // Writing back the bytes that appending may have written over, then cutting the file at its
  // old size.
  requests_.seek(handle, platform::Origin::start, snapshot.start);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(snapshot.overwritable.data());
  std::size_t n = snapshot.overwritable.size();
  if (n > 0 && requests_.write(handle, bytes, n, device) != n) {
    throw Error(err::disk_full).concerning(snapshot.canonical, "the disk took only part of the bytes");
  }
  requests_.write(handle, nullptr, 0, device);
}

void Channels::write_back(int number, const AppendSnapshot& snapshot, Where where) {
  guarded(where, [&] {
    Channel& ch = file_channel(number);
    if (ch.mode != Mode::append || ch.character_device) throw Error(err::bad_file_mode);
    write_back(ch.handle, false, snapshot);
  });
}

void Channels::put_back(const AppendSnapshot& snapshot, Where where) {
  guarded(where, [&] {
    auto restore = [&](platform::Handle handle, bool device) { write_back(handle, device, snapshot); };
    if (Channel* ch = table_.find_file(snapshot.canonical, [](const Channel& c) { return c.writing(); })) {
      // What the channel still holds never reaches the file.
      ch->position = 0;
      ch->truncate_pending = false;
      if (ch->written_out) restore(ch->handle, ch->character_device);
      return;
    }
    platform::Handle handle;
    try {
      handle = os_.open(snapshot.canonical, platform::Access::read_write);
    } catch (const platform::Refusal& r) {
      std::uint16_t number = r.code() == platform::refusal::path_not_found   ? err::path_not_found
                             : r.code() == platform::refusal::file_not_found ? err::file_not_found
                             : r.code() == platform::refusal::access_denied  ? requests_.sharing_rule()
                                                                             : err::path_file_access_error;
      throw Error(number).because(r.account()).concerning(snapshot.canonical);
    } catch (const platform::CriticalFailure& c) {
      requests_.raise_critical(c);
    }
    try {
      // Opened by name: the name may stand for another file by now (an archive replaced, a
      // board moved), which is not ours to cut.
      if (snapshot.id.known()) {
        platform::FileId now = requests_.file_id(handle);
        if (now.device != snapshot.id.device || now.inode != snapshot.id.inode ||
            (now.born != 0 && snapshot.id.born != 0 && now.born != snapshot.id.born)) {
          requests_.close(handle, false);
          return;
        }
      }
      restore(handle, false);
    } catch (...) {
      requests_.close_quietly(handle);
      throw;
    }
    requests_.close(handle, false);
  });
}

}  // namespace quarn
