// Opening the names of a board, where other accounts may have left things: the name is reached
// as HostPaths reaches it (its directories by their handles, links followed only where they are
// this user's or root's, a run as root kept out of directories that others may write); what it
// is, is found out before it is opened for data, so that a FIFO never makes a run wait for its
// other end while a regular file is opened the ordinary, waiting way (an open that a lease
// holder must first let go of waits for it).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/posix/host_paths.h"

namespace quarn::platform {

// A name looked up without opening its file for data (O_PATH): what it is, and then the file
// itself opened for data through it, so that the name cannot come to stand for another file in
// between.
class FoundName {
 public:
  // Looks the name up, through links that may be followed. found() false with the errno, or
  // with refused() saying why the way there was not taken.
  FoundName(const HostPaths& paths, const HostName& name);
  ~FoundName();
  FoundName(const FoundName&) = delete;
  FoundName& operator=(const FoundName&) = delete;

  bool found() const { return fd_ >= 0; }
  int error() const { return error_; }
  const std::string& refused() const { return name_.refused; }
  // The name reached, after its links.
  const HostName& name() const { return name_; }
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

// Opens the file that name reaches, making it where it is missing (O_CREAT without O_TRUNC: a
// file that appeared meanwhile keeps its bytes); `st` is what it is. -1 and errno on a
// failure, or with `refused` set to why the way there was not taken.
int create_in_board(const HostPaths& paths, const HostName& name, int flags, mode_t mode, struct stat& st,
                    std::string& refused);

// A working file of the run's own, made anew and never through a link: O_CREAT | O_EXCL, with
// `mode` (readable and writable by this user alone unless more is asked). -1 and errno (EEXIST:
// something has the name already).
int create_private(const HostName& name, int flags, mode_t mode = 0600);

// Opens a working file for reading without following a link; `st` is what it is. -1 and errno
// (ELOOP: a link).
int open_private(const HostName& name, struct stat& st);

}  // namespace quarn::platform
