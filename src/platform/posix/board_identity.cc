/*
 * Decides whether a process with effective user 0 may work in the board directory, and as whom. A
 * directory that root owns is accepted if no other account may write it and the way up to "/"
 * passes a like test; one that another account owns makes the process become that account. Each
 * refusal is thrown as BoardRefused before the caller goes on, and any other effective user passes
 * straight through.
 */
#include "platform/posix/board_identity.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/host_paths.h"
#include "platform/posix/robust_calls.h"
#include "platform/posix/write_access.h"

namespace quarn::platform {

namespace {

[[noreturn]] void refuse(const std::string& why) { throw BoardRefused(why); }
[[noreturn]] void refuse_below(const std::string& parent, const std::string& where, const std::string& writer);

// Every directory above the board up to "/": one that another account may write lets that
// account put another directory in the board's place, unless it is sticky and the entry in it
// is root's (as in /tmp).
void refuse_an_open_way(int board, const struct stat& board_st, const std::string& where, Accounts& accounts) {
  // A duplicate, because the loop closes `here` on every round and the caller's handle must stay
  // open.
  int here = ::dup(board);
  struct stat here_st = board_st;
  std::string path = where;
  while (here >= 0) {
    int up = robust_openat(here, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat up_st {};
    bool looked = up >= 0 && ::fstat(up, &up_st) == 0;
    // The parent of "/" is "/" itself, so the same device and inode one step up means that the
    // climb is over.
    bool top = looked && up_st.st_dev == here_st.st_dev && up_st.st_ino == here_st.st_ino;
    std::string writer = looked && !top ? other_writer(up, up_st, 0, accounts) : std::string();
    bool guarded = (up_st.st_mode & S_ISVTX) != 0 && here_st.st_uid == 0;
    ::close(here);
    // The parent's handle becomes the next round's `here`, which closes it; on the last round it
    // is closed below instead.
    here = top || !looked ? -1 : up;
    if (top || !looked) {
      if (up >= 0) ::close(up);
      if (!looked) refuse("the directories above the board directory " + where + " cannot be looked at");
      return;
    }
    std::string parent = parent_of(path).empty() ? "/" : parent_of(path);
    if (!writer.empty() && !guarded) {
      ::close(up);
      refuse_below(parent, where, writer);
    }
    here_st = up_st;
    path = parent;
  }
}

[[noreturn]] void refuse_below(const std::string& parent, const std::string& where, const std::string& writer) {
  std::string why = "the directory " + parent;
  why += " above the board directory " + where;
  why += " may be written by " + writer;
  why +=
      ", who could put another directory in the board's place: a run as root works in no such board; give the "
      "board to its own account (chown), or take the others' write access away from ";
  why += parent;
  refuse(why);
}

}  // namespace

int open_working_directory() {
  int fd = robust_open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fd = robust_open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);  // one this account may only pass through
  return fd;
}

void take_board_identity(int board, const std::string& where) {
  if (::geteuid() != 0) return;
  struct stat st {};
  if (board < 0 || ::fstat(board, &st) != 0) {
    // A handle below 0 comes with no failed call here, so EBADF stands in for an errno that would
    // be unrelated.
    refuse("the board directory " + where + " cannot be looked at: " + std::strerror(board < 0 ? EBADF : errno));
  }
  Accounts accounts;
  if (st.st_uid == 0) {
    if (std::string writer = other_writer(board, st, 0, accounts); !writer.empty()) {
      refuse("the board directory " + where + " is root's, and other accounts may write it (" + writer +
             "): a run as root would act on what they leave there; give the directory to the board's own account "
             "(chown), or take the others' write access away (chmod go-w, and setfacl -b for an ACL)");
    }
    refuse_an_open_way(board, st, where, accounts);
    return;  // root's own board
  }
  // The owner's account: its groups, as a login of its own would have them.
  uid_t uid = st.st_uid;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* account = nullptr;
  ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &account);
  // A null account, whether no entry was found or the lookup itself failed, ends in a refusal, so
  // the run never goes on as root.
  if (account == nullptr) {
    refuse("the board directory " + where + " belongs to user " + std::to_string(uid) +
           ", which has no account here (no passwd entry): a run as root cannot take an identity for it; give the "
           "directory to the board's own account (chown)");
  }
  auto failed = [&](const char* step) {
    refuse("the identity of the board's owner (" + accounts.account_text(uid) + ") could not be taken (" + step +
           "): " + std::strerror(errno));
  };
  gid_t gid = account->pw_gid;
  // The groups are set first, while the process is still root: after setuid it would no longer
  // have the right to change them, and root's groups would stay.
  if (::initgroups(account->pw_name, gid) != 0) failed("initgroups");
  if (::setgid(gid) != 0) failed("setgid");
  if (::setuid(uid) != 0) failed("setuid");
  // For good: root's identity cannot be had back.
  if (::setuid(0) == 0 || ::geteuid() != uid || ::getegid() != gid) {
    // When setuid(0) succeeds, errno says nothing of the trouble; EPERM gives the message its
    // words.
    errno = EPERM;
    failed("setuid");
  }
  ::setenv("HOME", account->pw_dir, 1);
  ::setenv("USER", account->pw_name, 1);
  ::setenv("LOGNAME", account->pw_name, 1);
}

}  // namespace quarn::platform
