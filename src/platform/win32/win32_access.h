// Who owns a file and who may write it on Windows, from the owner and the DACL of its security
// descriptor, asked on a handle; and the DACL that a working file is made with, which grants it
// to those who may write what it belongs to (the board directory, or the archive) and to nobody
// who may only read that. Internal to the Win32 services.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/board_services.h"

namespace quarn::platform::win32 {

// The rights by which a file's bytes or a directory's entries are changed, or who may change them.
inline constexpr DWORD kWriting =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Who owns a file, and who else may write it.
struct Ownership {
  bool own = false;          // this user's, or the owner this user's files get by default
  std::string owner;         // its owner's SID as text ("S-1-5-21-...-1001"); empty where none is kept
  std::string owner_text;    // the same for a person: "user S-1-5-21-...-1001 (HOST\bbs)"
  std::string other_writer;  // another account than its owner and the system's own that may write it
};

// Asked on h, which was opened with READ_CONTROL. A file system that keeps no owners (FAT) lets
// everyone write everything: there every file counts as this user's own, and nobody else's to
// write.
Ownership ownership_of(HANDLE h);

// Whether the account of the SID (as text) may write what h is open on: the ACEs for it, for
// OWNER RIGHTS where it owns the file, and for the groups it is in as far as they can be known
// (those every account is in; for this user, its token's). Never fails.
bool may_write(HANDLE h, const std::string& sid);

// Whether this process would be granted `rights` (FILE_GENERIC_WRITE, FILE_ADD_FILE, ...) on what
// h is open on, as the system grants an open: its security descriptor checked against this
// process's token (AccessCheck). True where the file system keeps no security (FAT), or where it
// cannot be asked: the open itself says then. h needs no access of its own. Never fails.
bool granted_here(HANDLE h, DWORD rights);

// The DACL of a working file: this user may read, write and delete it; each account and group that
// `model` (what the working file belongs to) lets write is granted reading, or reading and
// writing; nobody else is granted anything. OWNER RIGHTS in the model stands for model_owner.
// Answers the ACL, empty where it cannot be made.
std::vector<std::uint8_t> working_acl(const ACL* model, PSID model_owner, PSID user, Grant grant);

// The security descriptor of a working file that the run makes: its owner this user, the DACL
// above for the model as it stands now, nothing inherited from its directory.
class WorkingSecurity {
 public:
  // model: a handle on what the working file belongs to, opened with READ_CONTROL. Where its
  // DACL cannot be had (a file system without them), the file is this user's alone.
  WorkingSecurity(HANDLE model, Grant grant);
  WorkingSecurity(const WorkingSecurity&) = delete;
  WorkingSecurity& operator=(const WorkingSecurity&) = delete;

  // For CreateFileW; nullptr where nothing could be described (the system's default then).
  SECURITY_ATTRIBUTES* attributes() { return described_ ? &attributes_ : nullptr; }
  // An existing working file of this user's given that DACL, as the model stands now. Never fails.
  void apply(HANDLE file);

 private:
  std::vector<std::uint8_t> user_;  // this process's TOKEN_USER
  std::vector<std::uint8_t> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool described_ = false;
};

}  // namespace quarn::platform::win32
