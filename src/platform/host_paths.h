// How canonical names reach the host's files: one drive, C:, whose root is "/"; the part of a
// name that is the current directory is the working directory itself, reached through a handle
// taken when the services start, so that a board directory moved or replaced during a run does
// not send the run elsewhere; every other component is looked up in its directory ignoring case;
// DOS's device names are devices in any directory.
#pragma once

#include <fcntl.h>

#include <string>
#include <vector>

#include "platform/failures.h"

namespace quarn::platform {

struct HostName {
  std::string path;  // relative to `at` when at is the working directory's handle
  bool device = false;
  bool console = false;  // CON: the controlling terminal
  int at = AT_FDCWD;
};

class HostPaths {
 public:
  // directory: the working directory's host path, or empty for the process's own.
  explicit HostPaths(const std::string& directory);
  ~HostPaths();
  HostPaths(const HostPaths&) = delete;
  HostPaths& operator=(const HostPaths&) = delete;

  const std::string& directory() const { return directory_; }
  // Whether the working directory could be had; the current-directory query is refused if not.
  bool known() const { return !directory_.empty(); }
  // Why it could not: the call that failed, its errno and the directory asked for.
  const HostAccount& unknown_why() const { return unknown_why_; }
  // The working directory as DOS text: capitals, backslashes, no leading separator.
  const std::string& directory_text() const { return directory_text_; }
  // The handle on the working directory (-1 when it could not be opened: its path is used).
  int board() const { return board_; }

  // A network name, or one on another drive: Refusal path_not_found, naming it. A name that
  // ends in a separator gives a host path that ends in "/".
  HostName resolve(const std::string& canonical) const;
  // The name as an absolute host path, for messages and tests.
  std::string absolute(const HostName& name) const;
  // A working file beside the file of a canonical name: in its directory, the name's last
  // component in lower case and then `suffix` (".taken", ".journal"). Two dots make no 8.3
  // name, so no DOS name reaches it. Refusal as resolve.
  HostName beside(const std::string& canonical, const std::string& suffix) const;

  // The DOS names of the regular files in the directory of pattern whose names are valid 8.3
  // names matching its last component, in byte order of their host names. The directory cannot
  // be read: the errno. directory: its host path, for the account of a failure.
  std::vector<std::string> matching(const std::string& pattern, int& error, std::string& directory) const;

 private:
  std::string directory_;
  std::string directory_text_;
  HostAccount unknown_why_;
  int board_ = -1;
};

// Whether the path, relative to at, is a directory; the empty path is at itself.
bool is_directory(int at, const std::string& path);
// The directory part of a path: "" for a bare name (the directory it is relative to).
std::string parent_of(const std::string& path);
// Makes the entries of the directory that holds path (relative to at) durable; answers the
// errno of a failure, else 0.
int sync_parent_directory(int at, const std::string& path);
// Renames from to to, never replacing a file; where the file system cannot promise that itself,
// the name is looked at first. Answers 0, or the errno (EEXIST: to is taken).
int rename_keeping(const HostName& from, const HostName& to);
// The empty path as the directory itself, for the calls that need a name.
inline const char* here_if_empty(const std::string& path) { return path.empty() ? "." : path.c_str(); }

}  // namespace quarn::platform
