// Which file a handle is on, and whether an identity kept on the disk is still that file's.
#pragma once

#include <cstdint>

namespace quarn::platform {

// Which file a handle is on, so that two names of one file (links) are told apart from two
// files; the birth time tells a file from a later one that was given the same number. All zero
// where it is not known (devices, the printer).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t born = 0;  // nanoseconds since 1970, 0 where the file system does not keep it
  bool known() const { return inode != 0; }
  friend bool operator==(const FileId&, const FileId&) = default;
};

// Whether two identities, one of them kept on the disk by an earlier run, are one file: its
// number and its birth time, which the file system keeps with the file, and not the device
// number, which a disk that comes back after a reboot may have changed.
inline bool same_file_kept(const FileId& a, const FileId& b) {
  return a.known() && a.inode == b.inode && a.born == b.born;
}

}  // namespace quarn::platform
