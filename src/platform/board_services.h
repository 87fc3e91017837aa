// One role of the services (services.h): the live board.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/failures.h"
#include "platform/file_id.h"
#include "platform/handle.h"
#include "platform/look.h"

namespace quarn::platform {

// A working file that an earlier version of the program left in the board.
struct LeftFile {
  std::string bytes;  // its start, as much as a working file holds
  bool own = false;   // this user's alone, as a journal must be (see read_journal)
};

// The live board: other runs, the logon program's writers, a stop asked for.
class BoardServices {
 public:
  virtual ~BoardServices() = default;

  // The board (the working directory) is kept for this run alone: waits while another run
  // keeps it. After the wait bound, or when a stop is asked for meanwhile: Refusal
  // access_denied with the extended answer sharing_violation, and nothing has been touched. On a
  // file system without locks it goes on unlocked.
  virtual void lock_board() = 0;
  // Lets go of whatever the run still holds: the pending report it took (it stays under the
  // name it has now) and the board. Never fails.
  virtual void release_board() = 0;
  // The pending report at `name` opened for reading: the one an earlier run took and could not
  // finish, under the private name beside name that no DOS name can reach, if it is there; else
  // one that an earlier version took and left at `left` (not empty), given the private name
  // first; else the file at name. Refusal as open (file_not_found where none is there); a
  // private name held by what is no report (not a regular file of one name: a directory, a
  // link, a FIFO): Refusal access_denied, naming it.
  virtual Handle open_report(const std::string& name, const std::string& left) = 0;
  // Takes the report that reader reads (opened by open_report): one found at name is renamed to
  // its private name, so that writers who open it by name from now on make a new one; then it is
  // held so that no program has it open for writing (a read lease; where leases are not granted,
  // the writers' lock), waiting while one has. Not a regular file, or the private name taken by
  // another file: Refusal access_denied. A writer that keeps it open past the wait bound, or a
  // stop asked for meanwhile: Refusal access_denied with the extended answer sharing_violation.
  // A take that fails leaves the report where it was.
  virtual void take_report(Handle reader, const std::string& name) = 0;
  // Whether the report was taken where the file system grants no leases (a ramfs): then only
  // writers who lock the report (flock) were waited for, and what one that does not lock writes
  // after the run has read the report is lost with it. Never fails.
  virtual bool taken_without_leases() = 0;
  // Whether the file system that holds the file of a canonical name is one known to grant no
  // leases (a ramfs), asked without opening anything. Never fails.
  virtual bool grants_no_leases(const std::string& name) = 0;
  // Where the taken report lies, as text a journal keeps ("" when none is taken), and whether the
  // file at such a place is still the one of that identity. Neither fails.
  virtual std::string taken_report_place() = 0;
  virtual bool still_there(const std::string& place, const FileId& id) = 0;
  // Deletes the taken report, exactly the file that was read, once every byte of it has been
  // read through the reader and nothing can reach it any more, and makes that durable before it
  // answers. While something may still arrive: Refusal access_denied with sharing_violation, and
  // the report stays taken. A writer that was already opening it when it went has what it writes
  // kept under the private name for the next run.
  virtual void drop_report() = 0;
  // Gives the taken report its name back where that name is free again; otherwise it stays under
  // its private name, for the next run. Never fails.
  virtual void return_report() = 0;
  // The file open on handle held for this run alone while it appends to it: waits while another
  // run holds it (one archive shared by several boards), up to the board's wait bound; then, or
  // when a stop is asked for meanwhile, Refusal access_denied with the extended answer
  // lock_violation. Held until the handle is closed. On a file system without locks it goes on
  // unheld.
  virtual void lock_file(Handle handle) = 0;
  // The journal of the file of a canonical name, beside it under a name of its own that no DOS
  // name can reach, so that whoever opens the file next finds it. keep_journal makes it anew (never
  // through a link, readable by this user alone), writes it whole and answers once it is durable
  // with its directory entry, with how many bytes it took (fewer: a full disk); anything already
  // under the name: Refusal access_denied naming it. read_journal answers nullopt when there is
  // none, and its bytes when it is this user's own: a regular file of one name that nobody else
  // may write; anything else under the name: Refusal access_denied naming it. drop_journal
  // deletes it, durably; there being none is no failure. Each refuses for the journal's name as
  // open, create and remove do for theirs.
  virtual std::size_t keep_journal(const std::string& name, const std::string& bytes) = 0;
  virtual std::optional<std::string> read_journal(const std::string& name) = 0;
  virtual void drop_journal(const std::string& name) = 0;
  // What the working file beside the file of a canonical name is (suffix: kTakenSuffix,
  // kJournalSuffix), as look answers. Never fails.
  virtual Look look_beside(const std::string& name, const std::string& suffix) = 0;
  // A working file that an earlier version left under the canonical name: its start, and whether
  // it is this user's own as a journal must be; nullopt when there is none, or what is there is no
  // regular file of one name (no working file of an earlier version's either).
  virtual std::optional<LeftFile> read_left_file(const std::string& name) = 0;
  // Whether a stop (SIGTERM, SIGHUP) has been asked for since start-up; the run stops at the
  // next point where it can stop cleanly. Never fails.
  virtual bool stop_requested() = 0;
  // Whether another run keeps the board now, asked without keeping it or waiting. Never fails.
  virtual bool board_kept() = 0;
};

}  // namespace quarn::platform
