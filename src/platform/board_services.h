// One role of the services (services.h): the few primitives on handles that the live board
// stands on. The board's rules (which working file a run trusts, how the report is taken, what
// the journal holds, what is put back after a kill) are written once above them, in src/board/;
// each system gives only these.
//
// A working file lies beside the file of a canonical name, in that file's directory (reached once
// and kept, as every directory of a run is), under the file's name in lower case and a suffix;
// two dots make no 8.3 name, so no DOS name reaches it. Nothing here follows a link at the
// working file's own name.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/failures.h"
#include "platform/file_id.h"
#include "platform/handle.h"
#include "platform/waits.h"

namespace quarn::platform {

// Where a working file lies: beside the file of a canonical name, under `suffix` (".taken",
// ".journal", ".lock"; "" for the name's own entry). through_links: beside the file that the
// name's links lead to (the archive's working files, so that every board that names the archive
// finds them), else beside the name's own entry (the pending report's).
struct Beside {
  std::string suffix;
  bool through_links = false;
  // With no suffix: the entry of exactly this name in that directory, rather than the one the
  // name finds (a report given back under the very name it was taken from).
  std::string entry;
};

// What a file is, as the board's rules judge it.
struct FileFacts {
  enum class Kind : std::uint8_t { missing, file, directory, link, other };
  Kind kind = Kind::missing;
  FileId id;
  FileId directory;  // which directory holds it
  std::uint64_t size = 0;
  std::uint32_t names = 0;  // its links
  bool own = false;         // the run's account owns it
  std::string owner;        // its owner, as the system names accounts ("1001", a SID)
  std::string owner_text;   // the same for a person: "user 1001 (evil)"
  // Another account than its owner and the system's own that may write it (its mode, its ACL),
  // for a person; empty where none may.
  std::string other_writer;
  bool read_only = false;  // its owner may not write it either (DOS's read-only attribute)
  std::string path;        // its host path, for a person; a missing file's too
};

// Who holds a lock, as far as the system tells: its process (0: not told), the program and the
// account that runs it (empty: not told).
struct LockHolder {
  long process = 0;
  std::string program;
  std::string account;
};

// What a file system has left for the run's account: bytes (root's reserve counted for root)
// and entries (new files), and the size of its blocks.
struct Room {
  std::uint64_t bytes = 0;
  std::uint64_t entries = 0;
  std::uint64_t block = 512;
};

// Whether a removal is on the disk before it is answered (its directory synced), or reaches it
// with whatever the system writes next: a file that may come back after a power cut, and is
// harmless then.
enum class Removal : std::uint8_t { durable, lazy };

// Who a working file that a run makes is for, besides the run's own account: those who may
// write its model (the board directory, or the archive) may read it, or read and write it.
enum class Grant : std::uint8_t { read, write };

// How a working file is opened.
enum class Opening : std::uint8_t {
  read,    // as it is (a FIFO or a device without waiting for its other end)
  append,  // a file of the run's own, to add to
  lock,    // for reading and writing, made where it is missing (the model's writers granted write)
  make,    // made anew, never through a link (the model's writers granted read); anything there
           // already: Refusal access_denied
};

// The live board's primitives.
class BoardServices {
 public:
  virtual ~BoardServices() = default;

  // The board directory itself (the working directory, as the run opened it at its start).
  // Never fails.
  virtual FileFacts board_facts() = 0;
  // What is at the working file's place, its own entry looked at (a link is a link). Never
  // fails: a place that cannot be reached is missing.
  virtual FileFacts look_beside(const std::string& name, const Beside& beside) = 0;
  // The working file opened. model: for lock and make, the canonical name of the file whose
  // writers are granted (empty: the board directory). Refusals as open's and create's (a link, a
  // directory for anything but read: access_denied).
  virtual Handle open_beside(const std::string& name, const Beside& beside, Opening how,
                             const std::string& model = {}) = 0;
  // What open_beside would refuse, found by the same steps and thrown as it would throw it;
  // nothing where it would succeed. Makes nothing and opens nothing for writing (a run's check
  // of what it would meet).
  virtual void probe_beside(const std::string& name, const Beside& beside, Opening how) = 0;
  // Renames the entry at `from` to `to` (both beside name), never replacing what is at `to`, and
  // only while `from` is still the file `expected`: answers false where `to` is taken. Refusal:
  // file_not_found where `from` is gone or is another file now. Not made durable here.
  virtual bool rename_beside(const std::string& name, const Beside& from, const Beside& to, const FileId& expected) = 0;
  // Deletes the working file, only while it is still the file `expected` (an empty id: whatever
  // is there, a directory too, where it is empty), and, where `removal` says so, makes that
  // durable. Refusal: file_not_found where it is gone or is another file now, access_denied where
  // it may not go.
  virtual void remove_beside(const std::string& name, const Beside& beside, const FileId& expected,
                             Removal removal) = 0;
  // What the file system that holds the working file's place has left; nullopt where the system
  // does not say. Never fails.
  virtual std::optional<Room> room_beside(const std::string& name, const Beside& beside) = 0;
  // The entries of the working file's directory made durable (a rename there). A disk's failure:
  // CriticalFailure write_fault; a file system that syncs no directory: nothing.
  virtual void sync_beside(const std::string& name, const Beside& beside) = 0;

  // What is at a host path that a journal keeps (a killed run's report), reached as any name is
  // but with its components as written. Never fails.
  virtual FileFacts look_place(const std::string& place) = 0;
  // That file opened for reading. Refusals as open's.
  virtual Handle open_place(const std::string& place) = 0;
  // That file deleted, as remove_beside deletes a working file.
  virtual void remove_place(const std::string& place, const FileId& expected) = 0;

  // What the handle is on. Refusal invalid_handle.
  virtual FileFacts facts(Handle handle) = 0;
  // Whether the account `owner` (as FileFacts::owner names it) may write what `file` is on, its
  // groups counted. Never fails.
  virtual bool may_write_it(Handle file, const std::string& owner) = 0;

  // An exclusive lock on the whole of the file (a byte-range lock, which a network file system
  // carries to its server), not waiting: false while another holds it; true where the file
  // system keeps no locks. Held until the handle is closed.
  virtual bool try_lock(Handle handle) = 0;
  // Who holds a lock on the file at the working file's place, asked without locking anything:
  // nullopt where nobody does (or nothing is there). Never fails.
  virtual std::optional<LockHolder> lock_holder(const std::string& name, const Beside& beside) = 0;

  // The report open on `held` held so that no program has it open for writing (a read lease,
  // or where none is granted the writers' own lock, flock), not waiting: false while a writer
  // has it open. Where the system keeps writers out by itself (Windows' sharing), true at once.
  virtual bool hold_report(Handle held) = 0;
  // Whether the last hold went without a lease on a file system that grants none (a ramfs):
  // then only writers who lock the report were kept out. Never fails.
  virtual bool held_without_leases() = 0;
  // Lets go of the hold. Where the report was deleted meanwhile and a writer was already opening
  // it (the lease was broken), what that writer wrote past read_to (where the run's reading
  // ended) is kept under the working file beside name for the next run. Never fails.
  virtual void let_go_report(Handle held, std::uint64_t read_to, const std::string& name, const Beside& keep_as) = 0;
  // Whether the file system that holds the file of a canonical name is one known to grant no
  // leases (a ramfs), asked without opening anything. Never fails.
  virtual bool grants_no_leases(const std::string& name) = 0;

  // The waits: whether a stop (SIGTERM, SIGHUP) has been asked for since start-up; a pause of up
  // to `time` that a stop cuts short (answers whether one did); the bound of a wait; and the
  // moment one begins, for whoever set the services up. Never fail.
  virtual bool stop_requested() = 0;
  virtual bool pause(std::chrono::microseconds time) = 0;
  virtual std::chrono::milliseconds wait_bound(Wait wait) = 0;
  virtual void wait_begins(Wait wait) = 0;
};

}  // namespace quarn::platform
