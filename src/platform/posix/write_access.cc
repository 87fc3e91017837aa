/*
 * Reduces the permissions of an open file to a flat list of who may write, and answers two
 * questions from it. extended_acl and entries_of read the ACL through libacl; grants_of bounds its
 * entries by the mask or, without an ACL, builds the same kind of list from the mode bits.
 * other_writer walks the list for the first writer that is neither root nor the acting account,
 * while may_write looks for the entries that decide for one account. Names and group lists come
 * from the caller's Accounts, which keeps its answers, so one object should serve a whole series
 * of calls.
 */
#include "platform/posix/write_access.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace quarn::platform {

namespace {

// The access ACL of what fd is open on, where it says more than the mode; nullptr otherwise
// (no ACL, or one that the file system does not keep).
acl_t extended_acl(int fd) {
  acl_t acl = ::acl_get_fd(fd);
  if (acl == nullptr && errno == EBADF) {  // an O_PATH handle: through the process's own view of it
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    acl = ::acl_get_file(self.c_str(), ACL_TYPE_ACCESS);
  }
  if (acl == nullptr) return nullptr;
  // 0 means that the ACL holds just the owner, group and others entries, which the mode expresses
  // as well. Any other ACL is handed to the caller, who must acl_free it.
  if (::acl_equiv_mode(acl, nullptr) == 0) {
    ::acl_free(acl);
    return nullptr;
  }
  return acl;
}

struct AclEntry {
  acl_tag_t tag = ACL_UNDEFINED_TAG;
  // Stays 0 for the owner, the owning group, the mask and the others, which is why may_write looks
  // those up with id 0.
  id_t id = 0;  // the account or group of a named entry
  bool write = false;
};

std::vector<AclEntry> entries_of(acl_t acl) {
  std::vector<AclEntry> out;
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    AclEntry e;
    acl_permset_t permset = nullptr;
    if (::acl_get_tag_type(entry, &e.tag) != 0 || ::acl_get_permset(entry, &permset) != 0) continue;
    e.write = ::acl_get_perm(permset, ACL_WRITE) == 1;
    if (e.tag == ACL_USER || e.tag == ACL_GROUP) {
      void* qualifier = ::acl_get_qualifier(entry);
      if (qualifier == nullptr) continue;
      // The qualifier is an allocated uid_t or gid_t, depending on the tag, so it is read through
      // the matching type and then freed.
      e.id = e.tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
      ::acl_free(qualifier);
    }
    out.push_back(e);
  }
  return out;
}

// What a file grants: its ACL's entries where it has one, else the three of its mode.
std::vector<AclEntry> grants_of(int fd, const struct stat& st) {
  if (acl_t acl = extended_acl(fd)) {
    std::vector<AclEntry> entries = entries_of(acl);
    ::acl_free(acl);
    // The mask bounds every entry but the owner's and the others'.
    auto mask = std::find_if(entries.begin(), entries.end(), [](const AclEntry& e) { return e.tag == ACL_MASK; });
    // With user:1001:rw- and mask::r--, account 1001 ends up without write. An ACL that has no
    // mask entry bounds nothing.
    bool mask_writes = mask == entries.end() || mask->write;
    for (AclEntry& e : entries) {
      if (e.tag == ACL_USER || e.tag == ACL_GROUP || e.tag == ACL_GROUP_OBJ) e.write = e.write && mask_writes;
    }
    return entries;
  }
  // Mode 0664, for example, gives write to the first two entries and not to the third.
  return {{ACL_USER_OBJ, 0, (st.st_mode & S_IWUSR) != 0},
          {ACL_GROUP_OBJ, 0, (st.st_mode & S_IWGRP) != 0},
          {ACL_OTHER, 0, (st.st_mode & S_IWOTH) != 0}};
}

}  // namespace

const std::string& Accounts::account_text(uid_t uid) {
  // try_emplace inserts an empty text only for a new uid, so made marks the first asking. The
  // reference returned stays valid while the map grows, since std::map does not move its elements.
  auto [known, made] = accounts_.try_emplace(uid);
  if (made) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* account = nullptr;
    ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &account);
    known->second =
        "user " + std::to_string(uid) + (account != nullptr ? " (" + std::string(account->pw_name) + ")" : "");
  }
  return known->second;
}

const std::string& Accounts::group_text(gid_t gid) {
  auto [known, made] = groups_.try_emplace(gid);
  if (made) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
    known->second = "group " + std::to_string(gid) + (found != nullptr ? " (" + std::string(found->gr_name) + ")" : "");
  }
  return known->second;
}

const std::optional<std::vector<gid_t>>& Accounts::groups_of(uid_t uid) {
  auto [known, made] = memberships_.try_emplace(uid);
  if (!made) return known->second;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* account = nullptr;
  ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &account);
  // The entry just made stays nullopt, so an unknown account is not looked up again.
  if (account == nullptr) return known->second;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // When the buffer is too small, n comes back as the number needed. With 100 groups, the first
  // call fails with n = 100, the buffer grows to 164, and the second call sets n to 100, to which
  // the list is then cut.
  while (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n) + 64);
    n = static_cast<int>(groups.size());
  }
  groups.resize(static_cast<std::size_t>(n));
  known->second = std::move(groups);
  return known->second;
}

std::string other_writer(int fd, const struct stat& st, uid_t acting, Accounts& accounts) {
  auto another = [&](uid_t uid) { return uid != 0 && uid != acting; };
  for (const AclEntry& e : grants_of(fd, st)) {
    if (!e.write) continue;
    switch (e.tag) {
      case ACL_USER_OBJ:
        if (another(st.st_uid)) return accounts.account_text(st.st_uid);
        break;
      case ACL_USER:
        if (another(static_cast<uid_t>(e.id))) return accounts.account_text(static_cast<uid_t>(e.id));
        break;
      case ACL_GROUP_OBJ:
        // A group is judged by its number alone; its members are not looked up, so a group that
        // acting itself belongs to is reported too.
        if (st.st_gid != 0) return accounts.group_text(st.st_gid);
        break;
      case ACL_GROUP:
        if (e.id != 0) return accounts.group_text(static_cast<gid_t>(e.id));
        break;
      case ACL_OTHER: return "every account";
      default: break;
    }
  }
  return {};
}

bool may_write(int fd, const struct stat& st, uid_t uid, Accounts& accounts) {
  if (uid == 0) return true;
  std::vector<AclEntry> grants = grants_of(fd, st);
  auto granted = [&](acl_tag_t tag, id_t id) {
    return std::any_of(grants.begin(), grants.end(),
                       [&](const AclEntry& e) { return e.tag == tag && e.id == id && e.write; });
  };
  auto has = [&](acl_tag_t tag, id_t id) {
    return std::any_of(grants.begin(), grants.end(), [&](const AclEntry& e) { return e.tag == tag && e.id == id; });
  };
  // As the system decides: the owner by its own entry, a named account by its entry, then its
  // groups (any group entry that matches and grants), then everyone else.
  if (uid == st.st_uid) return granted(ACL_USER_OBJ, 0);
  // A named entry decides even when it refuses: with user:1001:r-- and other::rw-, account 1001
  // may not write.
  if (has(ACL_USER, uid)) return granted(ACL_USER, uid);
  // An unknown account gets an empty list here, matches no group and falls through to the entry
  // for everyone else.
  const std::vector<gid_t> groups = accounts.groups_of(uid).value_or(std::vector<gid_t>{});
  bool in_a_group = false;
  for (gid_t gid : groups) {
    bool owning = gid == st.st_gid;
    if (owning || has(ACL_GROUP, gid)) in_a_group = true;
    if ((owning && granted(ACL_GROUP_OBJ, 0)) || granted(ACL_GROUP, gid)) return true;
  }
  // A matching group without write shuts out the others' entry: under mode 0606 a member of the
  // owning group may not write, though a stranger may.
  if (in_a_group) return false;
  return granted(ACL_OTHER, 0);
}

}  // namespace quarn::platform
