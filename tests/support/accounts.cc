/*
 * Finds or makes system accounts and runs test code under their identity in forked children.
 * test_account needs root and works under a lock file shared between processes. as_account waits
 * for its child to finish, while AccountProcess keeps one alive between two pipes: one carries a
 * single byte saying whether the work succeeded, the other ends when let_go closes it.
 */
#include "support/accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/process.h"

namespace quarn::testing {

namespace {

std::optional<Account> look_up(const std::string& name) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  // The name is copied out here because pw_name points into buffer, which goes when this function
  // returns.
  return Account{found->pw_name, found->pw_uid, found->pw_gid};
}

// Held while accounts are made: tests that run at once would otherwise meet in useradd and
// usermod, which refuse to change the account files while another process has them locked.
class AccountsLock {
 public:
  AccountsLock() : fd_(::open("/tmp/quarn-test-accounts.lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~AccountsLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  AccountsLock(const AccountsLock&) = delete;
  AccountsLock& operator=(const AccountsLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::optional<Account> test_account(const std::string& name, const std::optional<Account>& group) {
  if (::geteuid() != 0) return std::nullopt;
  AccountsLock held;
  // Looked up under the lock, so of two tests that want the same new name the second finds it
  // made.
  if (!look_up(name) &&
      !run_tool({"useradd", "--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin", name})) {
    return std::nullopt;
  }
  // --append keeps the groups that the account is already in.
  if (group && !run_tool({"usermod", "--append", "--groups", group->name, name})) return std::nullopt;
  return look_up(name);
}

bool as_account(const Account& account, const std::function<bool()>& what) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The user goes last: once root is given up, the groups can no longer be set.
    if (::initgroups(account.name.c_str(), account.gid) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0) {
      ::_exit(2);
    }
    ::_exit(what() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

AccountProcess::AccountProcess(const Account& account, const std::function<bool()>& what) {
  int ready[2], go[2];
  if (::pipe(ready) != 0) return;
  if (::pipe(go) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return;
  }
  pid_ = ::fork();
  // Each side closes the ends it does not use: with go[1] left open here, the child's own copy
  // would keep its read from ending.
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    char c = 'n';
    if (::initgroups(account.name.c_str(), account.gid) == 0 && ::setgid(account.gid) == 0 &&
        ::setuid(account.uid) == 0 && what()) {
      c = 'y';
    }
    if (::write(ready[1], &c, 1) != 1 || c != 'y') ::_exit(1);
    while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  go_ = go[1];
  char c = 'n';
  // A child that dies before it writes leaves the pipe at its end, so the read gives 0 and ok_ is
  // false.
  ok_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
  ::close(ready[0]);
}

void AccountProcess::let_go() {
  if (go_ >= 0) ::close(go_);  // its read answers the end: it goes
  go_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

}  // namespace quarn::testing
