#include "support/accounts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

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
  return Account{found->pw_name, found->pw_uid, found->pw_gid};
}

}  // namespace

std::optional<Account> test_account(const std::string& name, const std::optional<Account>& group) {
  if (::geteuid() != 0) return std::nullopt;
  if (!look_up(name) &&
      !run_tool({"useradd", "--system", "--user-group", "--no-create-home", "--shell", "/usr/sbin/nologin", name})) {
    return std::nullopt;
  }
  if (group && !run_tool({"usermod", "--append", "--groups", group->name, name})) return std::nullopt;
  return look_up(name);
}

bool as_account(const Account& account, const std::function<bool()>& what) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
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

}  // namespace quarn::testing
