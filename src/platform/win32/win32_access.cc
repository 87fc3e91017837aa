#include "platform/win32/win32_access.h"

#include <aclapi.h>
#include <sddl.h>

#include "platform/win32/win32_services_internal.h"

namespace quarn::platform::win32 {

namespace {

// What the working file's own account may do with it, and what the model's writers are granted.
constexpr DWORD kOwnersRights = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
constexpr DWORD kGranted[] = {FILE_GENERIC_READ, FILE_GENERIC_READ | FILE_GENERIC_WRITE};  // by Grant

// What this process's token says of it (TokenUser: the TOKEN_USER structure; TokenOwner: the
// TOKEN_OWNER one, the owner of the files it makes without saying; TokenGroups), empty where it
// cannot be had.
std::vector<std::uint8_t> token_says(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<std::uint8_t> answer(size);
  if (size == 0 || !GetTokenInformation(token, what, answer.data(), size, &size)) answer.clear();
  CloseHandle(token);
  return answer;
}

PSID user_of(std::vector<std::uint8_t>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// Whether a file's owner is this user: the user, or the owner the user's files get by default
// (an administrator's are the Administrators').
bool owned_here(PSID owner) {
  std::vector<std::uint8_t> user = token_says(TokenUser);
  if (!user.empty() && EqualSid(owner, user_of(user))) return true;
  std::vector<std::uint8_t> by_default = token_says(TokenOwner);
  return !by_default.empty() && EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(by_default.data())->Owner);
}

// A well-known SID of the system's own making.
class WellKnown {
 public:
  explicit WellKnown(WELL_KNOWN_SID_TYPE type) {
    DWORD size = sizeof bytes_;
    made_ = CreateWellKnownSid(type, nullptr, bytes_, &size) != 0;
  }
  PSID sid() { return made_ ? static_cast<PSID>(bytes_) : nullptr; }

 private:
  BYTE bytes_[SECURITY_MAX_SID_SIZE]{};
  bool made_ = false;
};

bool is(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != 0; }

// The groups that every account is in, whatever else it is.
bool everyones_group(PSID sid) {
  return is(sid, WinWorldSid) || is(sid, WinAuthenticatedUserSid) || is(sid, WinBuiltinUsersSid);
}

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an account";
  std::string out = narrow(text);
  LocalFree(text);
  return out;
}

// An account or group for a person: "user S-1-5-21-...-1001 (HOST\bbs)", "every account".
std::string account_text(PSID sid) {
  if (is(sid, WinWorldSid)) return "every account";
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use = SidTypeUnknown;
  bool named = LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use) != 0;
  std::string text = (named && use != SidTypeUser ? "group " : "user ") + sid_text(sid);
  if (named) text += " (" + (domain[0] != 0 ? narrow(domain) + "\\" : std::string()) + narrow(name) + ")";
  return text;
}

// Each ACE of the DACL that concerns the object itself (not one only inherited by what it
// holds), in order: each(allows, mask, sid). Object ACEs, which files do not carry, are passed by.
template <class Each>
void each_ace(const ACL* dacl, Each&& each) {
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &ace)) return;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    bool denies = header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE;
    if (!allows && !denies) continue;
    // The allowed and the denied kinds share one layout: the mask, then the SID.
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    each(allows, entry->Mask, static_cast<PSID>(&entry->SidStart));
  }
}

// The rights that the DACL grants whoever `applies` to, its ACEs taken in order as Windows takes
// them: what an earlier one denies, a later one does not grant.
template <class Applies>
DWORD granted(const ACL* dacl, Applies&& applies) {
  DWORD allowed = 0, denied = 0;
  each_ace(dacl, [&](bool allows, DWORD mask, PSID sid) {
    if (!applies(sid)) return;
    if (allows) {
      allowed |= mask & ~denied;
    } else {
      denied |= mask;
    }
  });
  return allowed;
}

// The distinct SIDs that the DACL lets write, OWNER RIGHTS standing for `owner`; those that stand
// for nobody on the object itself (CREATOR OWNER, CREATOR GROUP) are left out.
std::vector<PSID> writers_of(const ACL* dacl, PSID owner) {
  std::vector<PSID> writers;
  each_ace(dacl, [&](bool allows, DWORD mask, PSID sid) {
    if (!allows || (mask & kWriting) == 0) return;
    if (is(sid, WinCreatorOwnerSid) || is(sid, WinCreatorGroupSid)) return;
    PSID who = is(sid, WinCreatorOwnerRightsSid) ? owner : sid;
    if (who == nullptr) return;
    for (PSID known : writers) {
      if (EqualSid(known, who)) return;
    }
    const bool owns = owner != nullptr && EqualSid(who, owner);
    if ((granted(dacl, [&](PSID x) { return EqualSid(x, who) || (owns && is(x, WinCreatorOwnerRightsSid)); }) &
         kWriting) != 0) {
      writers.push_back(who);
    }
  });
  return writers;
}

// Who may write a file besides its owner without making it any less the owner's own: the
// system's own accounts, and the owner under the name every owner has.
bool trusted_writer(PSID who, PSID owner) {
  return EqualSid(who, owner) || is(who, WinLocalSystemSid) || is(who, WinBuiltinAdministratorsSid) ||
         is(who, WinCreatorOwnerRightsSid);
}

std::vector<std::uint8_t> acl_granting(PSID user, const std::vector<PSID>& writers, Grant grant) {
  DWORD size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(user);
  for (PSID who : writers) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(who);
  std::vector<std::uint8_t> bytes(size);
  auto* acl = reinterpret_cast<PACL>(bytes.data());
  if (!InitializeAcl(acl, size, ACL_REVISION) || !AddAccessAllowedAce(acl, ACL_REVISION, kOwnersRights, user))
    return {};
  for (PSID who : writers) {
    if (EqualSid(who, user)) continue;
    if (!AddAccessAllowedAce(acl, ACL_REVISION, kGranted[static_cast<int>(grant)], who)) return {};
  }
  return bytes;
}

}  // namespace

Ownership ownership_of(HANDLE h) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD asked = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &sd);
  if (asked == ERROR_NOT_SUPPORTED || asked == ERROR_INVALID_FUNCTION) return Ownership{.own = true};
  if (asked != ERROR_SUCCESS) return Ownership{};
  Ownership found;
  if (owner == nullptr) {
    found.own = true;  // no owners kept here either
  } else {
    found.own = owned_here(owner);
    found.owner = sid_text(owner);
    found.owner_text = account_text(owner);
    if (dacl == nullptr) {
      found.other_writer = "every account";  // a NULL DACL lets everyone do anything
    } else {
      for (PSID who : writers_of(dacl, owner)) {
        if (trusted_writer(who, owner)) continue;
        found.other_writer = account_text(who);
        break;
      }
    }
  }
  LocalFree(sd);
  return found;
}

bool may_write(HANDLE h, const std::string& sid) {
  std::wstring text(sid.begin(), sid.end());
  PSID who = nullptr;
  if (sid.empty() || !ConvertStringSidToSidW(text.c_str(), &who)) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD asked = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &sd);
  bool may = asked == ERROR_NOT_SUPPORTED || asked == ERROR_INVALID_FUNCTION;  // no ACLs: everyone writes
  if (asked == ERROR_SUCCESS) {
    std::vector<std::uint8_t> user = token_says(TokenUser);
    std::vector<std::uint8_t> groups;
    if (!user.empty() && EqualSid(who, user_of(user))) groups = token_says(TokenGroups);
    auto in_groups = [&](PSID x) {
      if (groups.empty()) return false;
      const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
      for (DWORD i = 0; i < list->GroupCount; ++i) {
        bool counts = (list->Groups[i].Attributes & SE_GROUP_ENABLED) != 0 &&
                      (list->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) == 0;
        if (counts && EqualSid(x, list->Groups[i].Sid)) return true;
      }
      return false;
    };
    bool owns = owner != nullptr && EqualSid(owner, who);
    may = dacl == nullptr || (granted(dacl,
                                      [&](PSID x) {
                                        return EqualSid(x, who) || everyones_group(x) ||
                                               (owns && is(x, WinCreatorOwnerRightsSid)) || in_groups(x);
                                      }) &
                              kWriting) != 0;
    LocalFree(sd);
  }
  LocalFree(who);
  return may;
}

bool granted_here(HANDLE h, DWORD rights) {
  // A handle of its own that may read the security descriptor, which the one given need not (a
  // directory's too).
  HANDLE reader =
      ReOpenFile(h, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_BACKUP_SEMANTICS);
  if (reader == INVALID_HANDLE_VALUE) return true;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD asked = GetSecurityInfo(reader, SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, nullptr, nullptr, &sd);
  CloseHandle(reader);
  if (asked != ERROR_SUCCESS) return true;
  // AccessCheck asks an impersonation token: this process's own, as it stands.
  HANDLE token = nullptr, identity = nullptr;
  bool may = true;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token) &&
      DuplicateToken(token, SecurityIdentification, &identity)) {
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD wanted = rights;
    MapGenericMask(&wanted, &mapping);
    std::uint8_t privileges[256]{};
    DWORD privileges_size = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (AccessCheck(sd, identity, wanted, &mapping, reinterpret_cast<PRIVILEGE_SET*>(privileges), &privileges_size,
                    &granted, &status)) {
      may = status != FALSE;
    }
  }
  if (identity) CloseHandle(identity);
  if (token) CloseHandle(token);
  LocalFree(sd);
  return may;
}

std::vector<std::uint8_t> working_acl(const ACL* model, PSID model_owner, PSID user, Grant grant) {
  // A NULL DACL lets every account write what it guards.
  WellKnown everyone(WinWorldSid);
  std::vector<PSID> writers;
  if (model != nullptr) {
    writers = writers_of(model, model_owner);
  } else if (everyone.sid() != nullptr) {
    writers.push_back(everyone.sid());
  }
  return acl_granting(user, writers, grant);
}

WorkingSecurity::WorkingSecurity(HANDLE model, Grant grant) : user_(token_says(TokenUser)) {
  if (user_.empty()) return;
  PSID user = user_of(user_);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD asked = model == nullptr || model == INVALID_HANDLE_VALUE
                    ? ERROR_INVALID_HANDLE
                    : GetSecurityInfo(model, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &sd);
  acl_ = asked == ERROR_SUCCESS ? working_acl(dacl, owner, user, grant) : acl_granting(user, {}, grant);
  if (asked == ERROR_SUCCESS) LocalFree(sd);
  if (acl_.empty()) return;
  described_ = InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorOwner(&descriptor_, user, FALSE) &&
               SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(acl_.data()), FALSE) &&
               SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, &descriptor_, FALSE};
}

void WorkingSecurity::apply(HANDLE file) {
  if (!described_) return;
  // A handle of its own that may change the DACL, which the file's owner always may.
  HANDLE changer = ReOpenFile(file, WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (changer == INVALID_HANDLE_VALUE) return;
  SetSecurityInfo(changer, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                  nullptr, reinterpret_cast<PACL>(acl_.data()), nullptr);
  CloseHandle(changer);
}

}  // namespace quarn::platform::win32
