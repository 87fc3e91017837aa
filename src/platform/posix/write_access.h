// Who may write a file or a directory: its mode, and its access ACL where it has one, which can
// grant write to accounts and groups that the mode does not show (setfacl -m u:other:rwx).
// Answered from the handle, never from a name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::platform {

// The names of accounts and groups, and the groups of accounts, asked of the system once each
// for as long as it lives (a run): each asking reads the system's account files anew.
class Accounts {
 public:
  // The account's name for a person: "user 1001 (evil)", or "user 4242" where it has none.
  const std::string& account_text(uid_t uid);
  // "group 100 (users)", or "group 4242".
  const std::string& group_text(gid_t gid);
  // The account's groups, as a login of its own would have them; nullopt where the system does
  // not know the account.
  const std::optional<std::vector<gid_t>>& groups_of(uid_t uid);

 private:
  std::map<uid_t, std::string> accounts_;
  std::map<gid_t, std::string> groups_;
  std::map<uid_t, std::optional<std::vector<gid_t>>> memberships_;
};

// Another account than root and `acting` that may write what fd is open on (st: its fstat), as
// words for the operator ("user 1001 (evil)", "group 100 (users)", "every account"); empty when
// none may. The owner counts where it is neither, and the owning group where it is not root's.
// fd may be an O_PATH handle.
std::string other_writer(int fd, const struct stat& st, uid_t acting, Accounts& accounts);

// Whether the account `uid` (with its groups, as its passwd entry and the group file give them)
// may write what fd is open on (st: its fstat), by its mode and its ACL. An account unknown to
// the system counts by its number alone.
bool may_write(int fd, const struct stat& st, uid_t uid, Accounts& accounts);

}  // namespace quarn::platform
