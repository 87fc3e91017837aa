// Disks that run out, mounted for a test when the tests run as root, else nothing (the caller
// falls back to a file-size limit, or cannot make the case): a small tmpfs that fills or has no
// entries left, and a disk that finds itself full only when written bytes reach it.
#pragma once

#include <memory>
#include <string>

namespace quarn::testing {

class SmallDisk {
 public:
  // Mounts a tmpfs of `bytes` on dir (which must exist and be empty), with room for `inodes`
  // files and directories if that is not 0; nullptr where that fails.
  static std::unique_ptr<SmallDisk> mount(const std::string& dir, std::size_t bytes, std::size_t inodes = 0);
  // Mounts on dir an ext4 file system that believes it has 64 MB, on a loop device whose backing
  // file lies sparse on a tmpfs of `backing` bytes (made in a directory beside dir). Once
  // fill_backing has run, a write is taken as usual, and the sync or close that makes it durable
  // meets a full disk (ENOSPC). nullptr where that cannot be made.
  static std::unique_ptr<SmallDisk> mount_late_full(const std::string& dir, std::size_t backing);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Fills all free space but `leave` bytes with a file of the given name.
  void fill(const std::string& filler, std::size_t leave) const;
  // Makes empty files until the file system can make no more entries.
  void use_up_entries() const;
  // Mounts the disk again read-only, as it holds what it holds; answers whether it could.
  bool make_read_only() const;
  // A late-full disk: makes what it holds so far durable, then takes the rest of its backing
  // store, so that only blocks written before stay writable.
  void fill_backing() const;

 private:
  explicit SmallDisk(std::string dir, std::string backing = "") : dir_(std::move(dir)), backing_(std::move(backing)) {}
  std::string dir_;
  std::string backing_;  // the tmpfs under a late-full disk's loop device
  bool mounted_ = false;
};

// Why a disk could not be mounted.
inline constexpr const char* kNeedsRoot = "a disk of its own needs root (mount, loop devices)";

// For a test that stands in for a small disk when it cannot have one: fails where prerequisites
// are required (use it inside ASSERT_NO_FATAL_FAILURE), else says what the test does instead.
void small_disk_missing();

}  // namespace quarn::testing
