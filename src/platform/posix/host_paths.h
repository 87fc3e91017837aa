// How canonical names reach the host's files: one drive, C:, whose root is "/"; the part of a
// name that is the current directory is the working directory itself, reached through a handle
// taken when the run starts, so that a board directory moved or replaced during a run does not
// send the run elsewhere; every other component is looked up in its directory ignoring case;
// DOS's device names are devices in any directory.
//
// Every directory on a name's way is reached through the handle of the one before it (never by
// a path that someone could change in between), once: its handle is kept for the rest of the
// run, so that the archive, its journal and its lock are all in the very directory first found.
// A symbolic link on the way is followed only where it is this user's or root's; a run as root
// goes through no directory that another account may write (mode or ACL), unless it is sticky
// and the entry in it is root's, as /tmp is: the name is then refused, with the reason.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "platform/failures.h"
#include "platform/posix/write_access.h"

namespace quarn::platform {

struct HostName {
  std::string path;  // the entry in `at` ("" for at itself); its last component ends in "/" for a directory's name
  bool device = false;
  bool console = false;  // CON: the controlling terminal
  int at = AT_FDCWD;     // a directory handle of HostPaths' own, open while it lasts
  std::string where;     // the host path of `at`, for a person to read
  // Why the name cannot be reached. error: the errno that stopped the way there (ENOENT: a
  // directory on it is missing), path then holding the rest of the way; refused: a rule of the
  // run's own (a link or a directory that another account controls), as words.
  int error = 0;
  std::string refused;
  bool reachable() const { return error == 0 && refused.empty(); }
};

// Why a link is not followed: the refusal's reason.
inline constexpr const char* kForeignLink = "a symbolic link that another account made";

class HostPaths {
 public:
  // directory: the working directory's host path, or empty for the process's own; board: a
  // handle on it already open (the run's own, taken once at its start), which HostPaths keeps,
  // or -1 to open it here. With a handle, an absolute `directory` is taken as its path as it is.
  explicit HostPaths(const std::string& directory, int board = -1);
  ~HostPaths();
  HostPaths(const HostPaths&) = delete;
  HostPaths& operator=(const HostPaths&) = delete;

  const std::string& directory() const { return directory_; }
  // Whether the working directory could be had; the current-directory query is refused if not.
  bool known() const { return !directory_.empty(); }
  // Why it could not: the call that failed, its errno and the directory asked for.
  const HostAccount& unknown_why() const { return unknown_why_; }
  // The names of the accounts that own and may write what the paths reach, asked once each.
  Accounts& accounts() const { return accounts_; }
  // The working directory as DOS text: capitals, backslashes, no leading separator.
  const std::string& directory_text() const { return directory_text_; }
  // The handle on the working directory (-1 when it could not be opened).
  int board() const { return board_; }

  // A network name, or one on another drive: Refusal path_not_found, naming it. Anything else
  // answers, reachable or not (HostName::reachable).
  HostName resolve(const std::string& canonical) const;
  // The name as an absolute host path, for messages and tests.
  std::string absolute(const HostName& name) const;
  // A working file beside the file of a canonical name: in the directory of the file that the
  // name reaches (a link of this user's followed), that file's name in lower case and then
  // `suffix` (".taken", ".journal"). Two dots make no 8.3 name, so no DOS name reaches it.
  // Refusal as resolve.
  // through_links: the file that a link of the name leads to (the archive's journal goes beside
  // the archive itself); else beside the name's own entry (the pending report's).
  HostName beside(const std::string& canonical, const std::string& suffix, bool through_links) const;
  // An absolute host path (a place a journal keeps), reached as a canonical name is, its
  // components taken as written and its last one as an entry (not followed); through the board's
  // handle where it lies in the board.
  HostName reach_host_path(const std::string& path) const;
  // The directory of a canonical name that ends in a separator, reached as a directory.
  HostName directory_of(const std::string& canonical_directory) const;
  // Where the entry of name leads when it is a symbolic link that may be followed: the name of
  // what it points to, reached as any name is; name itself when it is no link; unreachable (with
  // the reason) when it may not be followed. Links after links are followed, up to the system's
  // own bound (40).
  HostName follow(const HostName& name) const;
  // Why a run as root may not use the directory that holds name for an entry owned by
  // entry_owner (a new file of its own: 0): "" where it may, and for any other run.
  std::string container_refusal(const HostName& name, uid_t entry_owner) const;

  // The DOS names of the regular files in the directory of pattern whose names are valid 8.3
  // names matching its last component, in byte order of their host names. The directory cannot
  // be read: the errno. directory: its host path, for the account of a failure.
  std::vector<std::string> matching(const std::string& pattern, int& error, std::string& directory) const;

 private:
  // A directory reached: its handle (O_PATH, kept) and its host path.
  struct Reached {
    int fd = -1;
    std::string path;
  };
  // The directory that the components lead to from `from`, each looked up ignoring case when
  // `canonical` (else taken as written, as a link's target is); the answer's `at` and `where`
  // are the last directory reached, and missing or refused say why it went no further.
  HostName walk(const Reached& from, const std::vector<std::string>& components, bool canonical, int& links_left) const;
  // One step from directory `in` into its entry `name`: the directory it is, after any links.
  HostName step(const Reached& in, const std::string& name, int& links_left) const;
  // Whether a run as root may use directory `in` (its handle) for an entry owned by `entry_owner`;
  // the reason when it may not.
  std::string refusal_for(const Reached& in, uid_t entry_owner) const;
  Reached keep(int fd, std::string path) const;

  std::string directory_;
  std::string directory_text_;
  HostAccount unknown_why_;
  int board_ = -1;
  int root_ = -1;
  uid_t acting_ = 0;  // the account the run acts as
  // Every directory handle taken, kept until the end; and the directories of canonical names,
  // by their canonical text, as first reached.
  mutable std::vector<int> kept_;
  mutable std::map<std::string, HostName> directories_;
  mutable Accounts accounts_;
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
