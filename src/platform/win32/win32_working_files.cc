#include "platform/win32/win32_working_files.h"

#include <aclapi.h>

#include <cstdint>
#include <vector>

#include "platform/working_names.h"

namespace quarn::platform::win32 {

namespace {

// The rights by which a file's bytes, or who may write them, are changed.
constexpr DWORD kWriting = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::wstring last_of(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

wchar_t lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool ends_with(const std::wstring& name, const char* suffix) {
  std::wstring tail(suffix, suffix + std::char_traits<char>::length(suffix));
  if (name.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (lower(name[name.size() - tail.size() + i]) != tail[i]) return false;
  }
  return true;
}

// What this process's token says of it (TokenUser: the TOKEN_USER structure; TokenOwner: the
// TOKEN_OWNER one, the owner of the files it makes without saying), empty where it cannot be
// had.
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

std::vector<std::uint8_t> token_user() { return token_says(TokenUser); }

PSID sid_of(std::vector<std::uint8_t>& user) { return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid; }

// Whether a file's owner is this user: the user, or the owner the user's files get by default
// (an administrator's are the Administrators').
bool owned_here(PSID owner) {
  std::vector<std::uint8_t> user = token_user();
  if (!user.empty() && EqualSid(owner, sid_of(user))) return true;
  std::vector<std::uint8_t> by_default = token_says(TokenOwner);
  return !by_default.empty() && EqualSid(owner, reinterpret_cast<TOKEN_OWNER*>(by_default.data())->Owner);
}

// Who may write a working file besides its owner: the system's own accounts, and the owner under
// the name every owner has.
bool trusted_writer(PSID who, PSID owner) {
  return EqualSid(who, owner) || IsWellKnownSid(who, WinLocalSystemSid) ||
         IsWellKnownSid(who, WinBuiltinAdministratorsSid) || IsWellKnownSid(who, WinCreatorOwnerRightsSid);
}

}  // namespace

std::wstring beside(const std::wstring& path, const char* suffix) {
  std::size_t at = path.find_last_of(L"\\/") + 1;
  std::wstring out = path.substr(0, at);
  for (std::size_t i = at; i < path.size(); ++i) out.push_back(lower(path[i]));
  for (const char* c = suffix; *c; ++c) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  return out;
}

bool working_name(const std::wstring& name) {
  std::wstring last = last_of(name);
  return ends_with(last, kTakenSuffix) || ends_with(last, kJournalSuffix);
}

std::wstring long_name(const std::wstring& path) {
  DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring out(size, L'\0');
  DWORD n = GetLongPathNameW(path.c_str(), out.data(), size);
  if (n == 0 || n >= size) return path;
  out.resize(n);
  return out;
}

std::wstring long_name_of(HANDLE h) {
  constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD size = GetFinalPathNameByHandleW(h, nullptr, 0, kFlags);
  if (size == 0) return {};
  std::wstring out(size, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), size, kFlags);
  if (n == 0 || n >= size) return {};
  out.resize(n);
  return out;
}

HANDLE create_private(const std::wstring& path) {
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_WRITE_THROUGH;
  std::vector<std::uint8_t> user = token_user();
  if (user.empty()) return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, kFlags, nullptr);
  // Owned by this user, who alone is allowed anything; nothing inherited from the directory.
  PSID sid = sid_of(user);
  DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  std::vector<std::uint8_t> acl_bytes(acl_size);
  auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
  SECURITY_DESCRIPTOR sd{};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &sd, FALSE};
  bool described = InitializeAcl(acl, acl_size, ACL_REVISION) &&
                   AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE, sid) &&
                   InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION) &&
                   SetSecurityDescriptorOwner(&sd, sid, FALSE) && SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE) &&
                   SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  return CreateFileW(path.c_str(), GENERIC_WRITE, 0, described ? &attributes : nullptr, CREATE_NEW, kFlags, nullptr);
}

HANDLE open_as_it_is(const std::wstring& path, DWORD share) {
  return CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool one_regular_file(HANDLE h, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) return false;
  constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((info.dwFileAttributes & kNotRegular) != 0 || info.nNumberOfLinks != 1) return false;
  // Where the system follows a link all the same (Wine follows the host's symbolic links), the
  // file it reached carries a name of its own.
  std::wstring reached = long_name_of(h);
  return reached.empty() ||
         CompareStringOrdinal(last_of(reached).c_str(), -1, last_of(long_name(path)).c_str(), -1, TRUE) == CSTR_EQUAL;
}

bool this_users_own(HANDLE h) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD asked = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &sd);
  if (asked == ERROR_NOT_SUPPORTED || asked == ERROR_INVALID_FUNCTION) return true;  // no owners kept here
  if (asked != ERROR_SUCCESS) return false;
  if (owner == nullptr) {
    LocalFree(sd);
    return true;  // no owners kept here either
  }
  bool own = dacl != nullptr && owned_here(owner);
  for (DWORD i = 0; own && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      own = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    if (!allows || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if ((allowed->Mask & kWriting) != 0 && !trusted_writer(&allowed->SidStart, owner)) own = false;
  }
  LocalFree(sd);
  return own;
}

}  // namespace quarn::platform::win32
