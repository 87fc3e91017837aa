// A lock that only those who may write the board, or the archive, can hold: an exclusive
// byte-range lock on a working file beside what it guards (".lock"), which the run makes with the
// write access of what it guards and nobody else may open. An account that may only read the
// board's files can neither take it nor keep a run waiting; and a byte-range lock is one that a
// network file system carries to its server, so that runs on several machines sharing one
// directory take turns too.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/diagnostics.h"
#include "channels/requests.h"
#include "platform/board_services.h"

namespace quarn::board {

// Who holds a lock, for a person: "another run of QUARN (process 1234 of user 999 (bbs))",
// "process 1234 (logrotate) of user 0 (root)", or "another program" where the system does not say.
std::string holder_text(const platform::LockHolder& holder);

class LockFile {
 public:
  LockFile(platform::BoardServices& board, const Requests& requests, Diagnostics& diagnostics)
      : board_(board), requests_(requests), diagnostics_(diagnostics) {}
  ~LockFile() { let_go(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Held for this run: the lock beside the file of a canonical name (model: the file whose writers
  // may hold it; empty: the board directory), waited for while another holds it, up to the wait's
  // bound; then 70, naming the holder and what it keeps (`what`: "the board", "the archive"); a
  // stop meanwhile raises the stop. Something under the lock's name that is no file (a link, a
  // directory, a FIFO) is no lock of anyone's: it is removed, and said. Already held: nothing.
  void take(const std::string& name, const platform::Beside& beside, const std::string& model, platform::Wait wait,
            std::string_view what);
  // What taking it would meet before any wait, found without making or opening its file: the
  // refusal that take would raise; nothing where take would hold it, wait for it, or go on
  // without it.
  std::optional<Error> refusal(const std::string& name, const platform::Beside& beside) const;
  bool held() const { return handle_ >= 0; }
  // Whether it is held on that very file.
  bool holds(const platform::FileId& file) const { return held() && file.known() && file == file_; }
  // Lets go of it (the file stays, for the next run). Never fails.
  void let_go() noexcept;

 private:
  platform::Handle open(const std::string& name, const platform::Beside& beside, const std::string& model);
  // Whether a run goes on without the lock after this failure to open it: a disk with no room
  // for its file, where there is none yet.
  bool goes_on_without(const Error& e, const std::string& name, const platform::Beside& beside) const;

  platform::BoardServices& board_;
  const Requests& requests_;
  Diagnostics& diagnostics_;
  platform::Handle handle_ = -1;
  platform::FileId file_;
};

}  // namespace quarn::board
