// Opening the names of a board, where other accounts may have left things: a symbolic link on
// the way to a file is followed only where it cannot be another account's trick (it is this
// user's own, root's, or made by the owner of the directory that holds it, as the kernel's
// protected links rule has it); what a name is, is found out before it is opened for data, so
// that a FIFO never makes a run wait for its other end while a regular file is opened the
// ordinary, waiting way (an open that a lease holder must first let go of waits for it).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "platform/host_paths.h"

namespace quarn::platform {

// A name looked up without opening its file for data (O_PATH): what it is, and then the file
// itself opened for data through it, so that the name cannot come to stand for another file in
// between.
class FoundName {
 public:
  // Looks the name up; found() false, with the errno, when it cannot be (ELOOP: a link that is
  // not to be followed).
  explicit FoundName(const HostName& name);
  ~FoundName();
  FoundName(const FoundName&) = delete;
  FoundName& operator=(const FoundName&) = delete;

  bool found() const { return fd_ >= 0; }
  int error() const { return error_; }
  const struct stat& st() const { return st_; }
  // The file opened with flags (open's, without O_CREAT): a FIFO, a socket or a device without
  // waiting for its other end. -1 and errno on a failure.
  int open(int flags) const;

 private:
  HostName name_;
  int fd_ = -1;
  int error_ = 0;
  struct stat st_ {};
};

// Opens the file, making it where it is missing (O_CREAT without O_TRUNC: a file that appeared
// meanwhile keeps its bytes); `st` is what it is. -1 and errno on a failure (ELOOP: a link that is not to be followed).
int create_in_board(const HostName& name, int flags, mode_t mode, struct stat& st);

// A working file of the run's own, made anew and never through a link: O_CREAT | O_EXCL, readable
// and writable by this user alone. -1 and errno (EEXIST: something has the name already).
int create_private(const HostName& name, int flags);

// Opens a working file for reading without following a link; `st` is what it is. -1 and errno
// (ELOOP: a link).
int open_private(const HostName& name, struct stat& st);

// Whether a working file found at a name is one this user's run made: a regular file of this
// user's with one name, which nobody else may write.
bool private_to_this_user(const struct stat& st);

}  // namespace quarn::platform
