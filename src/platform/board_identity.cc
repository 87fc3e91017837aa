/*
 * Drops a root process to the account that owns the board directory, in an order that matters: the
 * directory is checked first, then groups, group and user are changed, then the change is tested,
 * and the environment follows last. A failing step throws BoardRefused through refuse, which may
 * leave the identity partly changed, so the caller must not carry on after it.
 */
#include "platform/board_identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quarn::platform {

namespace {

std::string where(const std::string& directory) {
  if (!directory.empty()) return directory;
  std::vector<char> path(4096);
  return ::getcwd(path.data(), path.size()) != nullptr ? std::string(path.data())
                                                       : std::string("the working directory");
}

[[noreturn]] void refuse(const std::string& why) { throw BoardRefused(why); }

}  // namespace

void take_board_identity(const std::string& directory) {
  if (::geteuid() != 0) return;
  struct stat board {};
  if (::stat(directory.empty() ? "." : directory.c_str(), &board) != 0) {
    refuse("the board directory " + where(directory) + " cannot be looked at: " + std::strerror(errno));
  }
  if (board.st_uid == 0) {
    // Group write counts only when the group is not root's: mode 0775 passes with group 0 but is
    // refused with group 50, and 0777 is refused with either.
    bool others_write = (board.st_mode & S_IWOTH) != 0 || ((board.st_mode & S_IWGRP) != 0 && board.st_gid != 0);
    if (others_write) {
      refuse("the board directory " + where(directory) +
             " is root's, and other accounts may write it: a run as root would act on what they leave there; "
             "give the directory to the board's own account (chown), or take the others' write access away "
             "(chmod go-w)");
    }
    return;  // root's own board
  }
  // The owner's account: its groups, as a login of its own would have them.
  uid_t uid = board.st_uid;
  gid_t gid = board.st_gid;
  // The strings of entry point into this buffer, so it must outlive the setenv calls at the end.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* account = nullptr;
  ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &account);
  auto failed = [&](const char* step) {
    refuse("the identity of the board's owner (user " + std::to_string(uid) + ") could not be taken (" + step +
           "): " + std::strerror(errno));
  };
  if (account != nullptr) {
    gid = account->pw_gid;
    if (::initgroups(account->pw_name, gid) != 0) failed("initgroups");
  } else if (::setgroups(0, nullptr) != 0) {
    failed("setgroups");
  }
  // The user goes last: once setuid has given root up, the process may no longer change its
  // groups.
  if (::setgid(gid) != 0) failed("setgid");
  if (::setuid(uid) != 0) failed("setuid");
  // For good: root's identity cannot be had back.
  if (::setuid(0) == 0 || ::geteuid() != uid || ::getegid() != gid) {
    // A setuid(0) that succeeds sets no errno, so the message is given one.
    errno = EPERM;
    failed("setuid");
  }
  if (account != nullptr) {
    ::setenv("HOME", account->pw_dir, 1);
    ::setenv("USER", account->pw_name, 1);
    ::setenv("LOGNAME", account->pw_name, 1);
  }
}

}  // namespace quarn::platform
