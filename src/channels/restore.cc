// Putting an appended file back as it was found.
#include "channels/channels.h"
#include "channels/guarded.h"
#include "channels/open_handle.h"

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
    platform::Look now = files_.look(snapshot.canonical);
    // Only the very file that was made: the name may stand for another file by now.
    bool same = now.id.device == snapshot.id.device && now.id.inode == snapshot.id.inode;
    if (now.kind == platform::Look::Kind::file && now.size == 0 && snapshot.id.known() && same) {
      files_.remove(snapshot.canonical);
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
    OpenHandle handle(requests_, opening_.open_to_put_back(snapshot.canonical));
    // Opened by name: the name may stand for another file by now (an archive replaced, a board
    // moved), which is not ours to cut.
    if (snapshot.id.known()) {
      platform::FileId now = requests_.file_id(handle.get());
      if (now.device != snapshot.id.device || now.inode != snapshot.id.inode ||
          (now.born != 0 && snapshot.id.born != 0 && now.born != snapshot.id.born)) {
        handle.close(false);
        return;
      }
    }
    restore(handle.get(), false);
    handle.close(false);
  });
}

}  // namespace quarn
