// Accounts of their own for the tests that need more than one user on a board: the board's
// own account, and another in its group that leaves things in the board. Made with useradd on
// first use (root only), and kept.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace quarn::testing {

struct Account {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;  // its own group
};

// The account of that name, made if it is not there yet, a member of `group`'s group as well
// where one is given; nullopt where it cannot be had (not root, no useradd).
std::optional<Account> test_account(const std::string& name, const std::optional<Account>& group = std::nullopt);

// Runs what in a child process with the account's identity (its groups too); answers whether
// it returned without a failure of its own (it answers false for one).
bool as_account(const Account& account, const std::function<bool()>& what);

// A process with the account's identity that does `what` and then stays, holding whatever it
// took (locks, open files), until let go of.
class AccountProcess {
 public:
  AccountProcess(const Account& account, const std::function<bool()>& what);
  ~AccountProcess() { let_go(); }
  AccountProcess(const AccountProcess&) = delete;
  AccountProcess& operator=(const AccountProcess&) = delete;

  // Whether `what` answered true, and the process now stays.
  bool ok() const { return ok_; }
  void let_go();

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool ok_ = false;
};

}  // namespace quarn::testing
