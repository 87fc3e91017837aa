/*
 * Opens a working file beside what it guards and tries for its lock until the wait's bound passes.
 * The handle is kept only once the lock is held, so handle_ alone tells whether this object has
 * it. Taking and the look beforehand share one rule for going on without a lock, so their answers
 * agree.
 */
#include "board/lock_file.h"

#include "board/waiting.h"
#include "channels/error.h"
#include "channels/open_handle.h"

namespace quarn::board {

namespace {

using platform::FileFacts;

std::string seconds(std::chrono::milliseconds wait) { return platform::seconds_text(wait); }

}  // namespace

// Process 0 or below means that the holder is unknown. Process 12 with program "cron" and no
// account gives "process 12 (cron)"; an empty program or account just drops out of the text.
std::string holder_text(const platform::LockHolder& holder) {
  if (holder.process <= 0) return "another program (the system does not say which)";
  std::string whose = holder.account.empty() ? "" : " of " + holder.account;
  if (holder.program == "quarn" || holder.program == "quarn.exe") {
    return "another run of QUARN (process " + std::to_string(holder.process) + whose + ")";
  }
  std::string program = holder.program.empty() ? "" : " (" + holder.program + ")";
  return "process " + std::to_string(holder.process) + program + whose;
}

platform::Handle LockFile::open(const std::string& name, const platform::Beside& beside, const std::string& model) {
  try {
    return requests_.on_board([&] { return board_.open_beside(name, beside, platform::Opening::lock, model); });
  } catch (const Error&) {
    // What is there may be something that no run made: not a file at all.
    FileFacts there = board_.look_beside(name, beside);
    // Where nothing or a plain file is there, the first failure goes on unchanged, since take
    // reads its number to decide whether to go on without the lock.
    if (there.kind == FileFacts::Kind::missing || there.kind == FileFacts::Kind::file) throw;
    requests_.on_board([&] { board_.remove_beside(name, beside, there.id, platform::Removal::durable); });
    diagnostics_.notice("removed " + there.path + ", which was no lock of QUARN's (" +
                        (there.kind == FileFacts::Kind::link ? std::string("a symbolic link") : "not a file") + ", " +
                        there.owner_text + "'s)");
    // Tried once more only, outside the try: a second failure reaches the caller, and nothing else
    // is removed.
    return requests_.on_board([&] { return board_.open_beside(name, beside, platform::Opening::lock, model); });
  }
}

void LockFile::take(const std::string& name, const platform::Beside& beside, const std::string& model,
                    platform::Wait wait, std::string_view what) {
  if (held()) return;
  platform::Handle handle = -1;
  try {
    handle = open(name, beside, model);
  } catch (const Error& e) {
    // Returns with handle_ still -1: the run goes on, but held() and holds() answer false.
    if (goes_on_without(e, name, beside)) return;
    throw;
  }
  OpenHandle lock(requests_, handle);
  const FileFacts facts = requests_.on_board([&] { return board_.facts(lock.get()); });
  // The file's id is stored together with the handle, as holds() compares against it.
  if (wait_for(board_, wait, [&] { return board_.try_lock(lock.get()); })) {
    file_ = facts.id;
    handle_ = lock.release();
    return;
  }
  const std::string path = facts.path;
  requests_.close_quietly(lock.release());
  // wait_for answers false for a stop as well as for a bound that has passed, so the stop is
  // looked at before anyone is blamed for holding the lock.
  if (board_.stop_requested()) throw Error::stop();
  std::optional<platform::LockHolder> holder = board_.lock_holder(name, beside);
  std::string who = holder ? holder_text(*holder) : "another program";
  throw Error(err::permission_denied)
      .because(platform::HostAccount{
          "lock", 0, path, who + " kept " + std::string(what) + " for more than " + seconds(board_.wait_bound(wait))});
}

bool LockFile::goes_on_without(const Error& e, const std::string& name, const platform::Beside& beside) const {
  // As on a file system that keeps no locks; the run stops where it needs room itself.
  const bool no_room = e.number() == err::disk_full || e.number() == err::too_many_files;
  // Lack of room excuses the lock only while its file is missing; one already there may be locked
  // by another run, so the failure stands.
  return no_room && board_.look_beside(name, beside).kind == FileFacts::Kind::missing;
}

std::optional<Error> LockFile::refusal(const std::string& name, const platform::Beside& beside) const {
  // What is no file at all is removed, and the lock made in its place.
  const FileFacts there = board_.look_beside(name, beside);
  if (there.kind != FileFacts::Kind::missing && there.kind != FileFacts::Kind::file) return std::nullopt;
  try {
    requests_.on_board([&] { board_.probe_beside(name, beside, platform::Opening::lock); });
  } catch (const Error& e) {
    // The same test as in take, so that a full disk without a lock file is no refusal here either.
    if (goes_on_without(e, name, beside)) return std::nullopt;
    return e;
  }
  return std::nullopt;
}

void LockFile::let_go() noexcept {
  // Makes a second call harmless, as when the destructor follows an explicit release.
  if (handle_ < 0) return;
  requests_.close_quietly(handle_);
  handle_ = -1;
}

}  // namespace quarn::board
